/*
 * Forwards device requests to the driver object behind theTovel, adding the arguments the device
 * interface doesn't carry, such as the sense buffer length and the cluster geometry. Each
 * forwarding call tests the pointer afresh, so a missing driver generally gives NoSCSIDevice
 * instead of a null dereference. Geometry changes take two steps: the base class validates and
 * stores them, then SendGeometry passes the stored fields to the driver. The objects keep no
 * driver state of their own, so everything forwarded here ends up at the same driver whichever
 * device object it came through.
 */
#include "storage/StoragePellucor.h"

#include "audio/Tovel.h"
#include "storage/Storage.h"

// The driver's answer, or that of a device without a driver.
#define CARD_OR_NONE(call) (theTovel ? theTovel->call : err::NoSCSIDevice)

StoragePellucor::StoragePellucor(int id) : StorageDevice(id) {}

// Succeeds without looking at the path or the driver, so success here doesn't mean that a driver
// is present; the first forwarded call shows that.
err::Code StoragePellucor::Initialize(const char *) { return err::NoError; }
err::Code StoragePellucor::Shutdown() { return err::NoError; }
int StoragePellucor::NumTracks() const { return kTracks; }
// Track numbers run from 0 to kTracks - 1; negative numbers are refused as well as those past the
// end.
int StoragePellucor::IsTrackValid(int track) const { return track >= 0 && track < NumTracks() ? 1 : 0; }
// Answers 0 without a driver, since the result is a yes-or-no value and an error code in its place
// could be taken for yes.
int StoragePellucor::CanMirrorDisks() const { return theTovel ? theTovel->CanMirrorDisks() : 0; }

err::Code StoragePellucor::InitCopyBufferClusters(ClusterID *clusters, int count)
{
    // The macro expands to a conditional expression, so the arguments are evaluated only when a
    // driver exists.
    return CARD_OR_NONE(InitCopyBufferClusters(clusters, count));
}
err::Code StoragePellucor::SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut)
{
    return CARD_OR_NONE(SetSampleCount(cue, punchIn, punchOut));
}
err::Code StoragePellucor::Direction(unsigned char direction) { return CARD_OR_NONE(Direction(direction)); }
err::Code StoragePellucor::XfadeTime(unsigned long a, unsigned long b, unsigned long c, unsigned long d,
                                     unsigned long e, unsigned long f)
{
    return CARD_OR_NONE(XfadeTime(a, b, c, d, e, f));
}
err::Code StoragePellucor::WriteVerify(int on) { return CARD_OR_NONE(WriteVerify(on)); }
err::Code StoragePellucor::EnableCompression(int on) { return CARD_OR_NONE(EnableCompression(on)); }
err::Code StoragePellucor::Cue(unsigned char track, unsigned char index, unsigned long offset)
{
    return CARD_OR_NONE(Cue(track, index, offset));
}
err::Code StoragePellucor::Arm(SampleNumber sample, PhysicalChannelMask armed, PhysicalChannelMask punchIn,
                               PhysicalChannelMask punchOut)
{
    return CARD_OR_NONE(Arm(sample, armed, punchIn, punchOut));
}
err::Code StoragePellucor::Go(unsigned long word) { return CARD_OR_NONE(Go(word)); }
err::Code StoragePellucor::Pause(SampleNumber sample) { return CARD_OR_NONE(Pause(sample)); }
err::Code StoragePellucor::Jog(unsigned long factor, unsigned long counter)
{
    // The driver's Jog takes a third argument that this interface doesn't have; it is always 0
    // from here.
    return CARD_OR_NONE(Jog(factor, counter, 0));
}
err::Code StoragePellucor::ScrubbingUpdate(PhysicalChannelMask tracks) { return CARD_OR_NONE(ScrubbingUpdate(tracks)); }
err::Code StoragePellucor::Slip(PhysicalChannelMask tracks, int count, unsigned short *result)
{
    return CARD_OR_NONE(Slip(tracks, count, result));
}
err::Code StoragePellucor::AssignChannels(PhysicalChannelMask play, PhysicalChannelMask record, int n)
{
    // The group and disk layout is read from Storage at the time of each call, so a change there
    // affects later assignments but not ones already sent.
    return CARD_OR_NONE(AssignChannels(play, record, Storage::TracksPerGroup(), Storage::ChannelsPerDisk(), n));
}
err::Code StoragePellucor::MorePlaylists(unsigned char track, const Playlist *lists, int flags)
{
    return CARD_OR_NONE(MorePlaylists(track, lists, flags));
}
err::Code StoragePellucor::MoreClusters(unsigned char group, const ClusterID *clusters, int first)
{
    return CARD_OR_NONE(MoreClusters(group, clusters, first));
}
err::Code StoragePellucor::GroupTracks(unsigned char group, PhysicalChannelMask tracks, int reset)
{
    return CARD_OR_NONE(GroupTracks(group, tracks, reset));
}
err::Code StoragePellucor::ComputeMungeBlock(const MungeOp *ops, unsigned short count, int limit)
{
    // The 16 and the 0 are fixed for every block sent through here; only the operations, their
    // count and the limit vary. The limit is converted to unsigned, so it must not be negative.
    return CARD_OR_NONE(ComputeMungeBlock(ops, count, (unsigned long)limit, 16, 0));
}
err::Code StoragePellucor::ReverseAudio(Playlist *source, ClusterID *destination, int count, int samples)
{
    // The sample count becomes unsigned on the way to the driver: a negative value would turn into
    // a huge one, so callers must pass zero or more. GainChange has the same requirement.
    return CARD_OR_NONE(ReverseAudio(source, destination, count, (unsigned long)samples));
}
err::Code StoragePellucor::GainChange(Playlist *source, ClusterID *destination, unsigned long gain, unsigned long spare,
                                      unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count,
                                      int samples)
{
    return CARD_OR_NONE(
        GainChange(source, destination, gain, spare, slopeWhole, slopeFraction, count, (unsigned long)samples));
}
// Unlike its neighbours this reports success even without a driver, and it passes on no result
// from the driver, so a caller can't tell from the return value whether the ratio was delivered.
err::Code StoragePellucor::SetByteRatio(int ratio)
{
    if (theTovel)
        theTovel->SetByteRatio(ratio);
    return err::NoError;
}
err::Code StoragePellucor::DoSCSI(unsigned char id, unsigned char *cdb, unsigned long count, unsigned char *data,
                                  unsigned char *sense, int timeout, int option)
{
    // The count word goes through unchanged, direction bit included. As the interface has no sense
    // length, kSenseLength is supplied here, and the caller's sense buffer must be at least that
    // large.
    return CARD_OR_NONE(DoSCSI(id, cdb, count, data, sense, kSenseLength, timeout, option));
}
err::Code StoragePellucor::ReadSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                                       unsigned char *sense, unsigned short size, int timeout)
{
    // The base ReadCluster also arrives here through its virtual call, with the sector range
    // already worked out: cluster 2 in the default geometry comes in as lba 384, count 192, size
    // 512.
    return CARD_OR_NONE(ReadSectors(id, lba, count, data, sense, kSenseLength, size, timeout));
}
err::Code StoragePellucor::WriteSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                                        unsigned char *sense, unsigned short size, int timeout)
{
    // WriteCluster ends here in the same way, so single-sector and whole-cluster writes share one
    // path to the driver.
    return CARD_OR_NONE(WriteSectors(id, lba, count, data, sense, kSenseLength, size, timeout));
}
err::Code StoragePellucor::CopyClusters(ClusterID *from, ClusterID *to, unsigned short count, unsigned char *sense,
                                        int timeout)
{
    // Cluster ids mean nothing to the driver without a size, so this device's own byte and sector
    // counts go along with them. Source and destination are therefore both treated as having this
    // object's geometry.
    return CARD_OR_NONE(CopyClusters(from, to, count, clusterBytes, sectorsPerCluster, sense, kSenseLength, timeout));
}
err::Code StoragePellucor::BackupClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count,
                                          unsigned short *done, unsigned char *sense, int timeout)
{
    // The geometry sent is that of this disk object, while tapeId names the other end of the
    // transfer. Progress is reported through done.
    return CARD_OR_NONE(
        BackupClusters(tapeId, clusters, count, clusterBytes, sectorsPerCluster, done, sense, kSenseLength, timeout));
}
err::Code StoragePellucor::RestoreClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count,
                                           unsigned short *done, unsigned char *sense, int timeout)
{
    return CARD_OR_NONE(
        RestoreClusters(tapeId, clusters, count, clusterBytes, sectorsPerCluster, done, sense, kSenseLength, timeout));
}
err::Code StoragePellucor::ZeroClusters(ClusterID *clusters, unsigned short count, unsigned char *sense, int timeout)
{
    // Unlike the copy and tape calls this sends no cluster size, so the driver has to rely on
    // geometry it already has, which is what SendGeometry provides.
    return CARD_OR_NONE(ZeroClusters(clusters, count, sense, kSenseLength, timeout));
}
// Without a driver this returns NoSCSIDevice, where the base class would report success, so check
// the code before reading the buffer.
err::Code StoragePellucor::GetSense(unsigned char *sense) { return CARD_OR_NONE(GetSense(sense, kSenseLength)); }
err::Code StoragePellucor::FillMemory(unsigned long value) { return CARD_OR_NONE(FillMemory(value)); }
err::Code StoragePellucor::ResetSCSITransfers(int n) { return CARD_OR_NONE(ResetSCSITransfers(n)); }
err::Code StoragePellucor::ResetSCSIQueue() { return CARD_OR_NONE(ResetSCSIQueue()); }
err::Code StoragePellucor::ResetSCSIBus() { return CARD_OR_NONE(ResetSCSIBus()); }

// Passes the complete stored geometry each time, whichever part changed, so the driver never gets
// a mix of old and new values. The fields must be up to date before the call. After SetClusterSize
// with 256 sectors, first sector 64 and mega count 4 at 512 bytes, it sends 524288, 131072, 512
// and 64, plus the tag setting.
err::Code StoragePellucor::SendGeometry(int id)
{
    return CARD_OR_NONE(SetSCSIDeviceParameters(id, (unsigned long)megaClusterBytes, (unsigned long)clusterBytes,
                                                (unsigned long)sectorSize, firstClusterSector, allowTags));
}

err::Code StoragePellucor::SetSectorSize(int id, unsigned long size, int tags)
{
    // The base class goes first because SendGeometry reads the fields it updates. A size of 0
    // stops here, so the driver never sees it and both sides keep the previous geometry.
    if (err::Code rc = StorageDevice::SetSectorSize(id, size, tags); rc != err::NoError)
        return rc;
    // With no driver this returns NoSCSIDevice although the new size is already stored; the error
    // doesn't roll the fields back.
    return SendGeometry(id);
}

// Same two steps as SetSectorSize, with the byte sizes computed from the sector size stored
// earlier. When both are to change, call SetSectorSize first; the driver is then sent the geometry
// twice, and the second set is the final one.
err::Code StoragePellucor::SetClusterSize(int id, int spc, int first, int mega)
{
    if (err::Code rc = StorageDevice::SetClusterSize(id, spc, first, mega); rc != err::NoError)
        return rc;
    return SendGeometry(id);
}

err::Code StoragePellucor::SetRecordMirror(int source, int dest, StorageDevice *destDevice)
{
    (void)StorageDevice::SetRecordMirror(source, dest, destDevice);
    // The driver gets only the two ids, as the device pointer is of use just to callers of
    // MirrorDevice(). The pair has been stored by this point, so it stays recorded even when the
    // driver is missing or refuses.
    return CARD_OR_NONE(SetRecordMirror(source, dest));
}
