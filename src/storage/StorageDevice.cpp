/*
 * Supplies the default answer to each device request, so that a derived class needs to override
 * only what its hardware can do. Transport and setup calls succeed without doing anything, while
 * raw commands and data transfers report NoSCSIDevice, because a success there would let a caller
 * use a buffer nobody filled. The whole-cluster transfers turn a cluster number into a sector
 * range and go through the virtual sector transfers, so overriding those is enough to make both
 * work. Geometry is real state here: SetSectorSize and SetClusterSize each recompute the fields
 * that depend on them, and the order of the two calls affects the result.
 */
#include "storage/StorageDevice.h"

#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

StorageDevice::StorageDevice(int id) : id(id) {}

// Nothing is released here, mirrorDevice included: that pointer is borrowed, and its target has to
// be kept alive elsewhere for as long as it may be used.
StorageDevice::~StorageDevice() = default;

void StorageDevice::Dump(unsigned long flags)
{
    // Only bit 0 selects this line; other flag bits print nothing. With the default geometry,
    // device 3 shows 03, 0512, 00098304 and Yes.
    if (flags & 1)
        Printf("   %02d        %04d         %08d          %s      \n", id, sectorSize, clusterBytes,
               allowTags ? "Yes" : "No");
}

err::Code StorageDevice::Initialize(const char *) { return err::NoError; }
err::Code StorageDevice::Shutdown() { return err::NoError; }
err::Code StorageDevice::InitCopyBufferClusters(ClusterID *, int) { return err::NoError; }
int StorageDevice::NumTracks() const { return 48; }
// The limit comes from the virtual NumTracks(), so a derived class that changes the count moves
// this check with it. With 48 tracks, 47 is accepted and 48 is not.
int StorageDevice::IsTrackValid(int track) const { return track < NumTracks() ? 1 : 0; }
int StorageDevice::CanMirrorDisks() const { return 0; }
int StorageDevice::ClusterSize() const { return clusterBytes; }
int StorageDevice::DriverID() const { return kNoDriver; }

// An idle device is only looked at: the clearing write (a locked exchange
// on a line the storage thread owns) happens when something was counted.
int StorageDevice::DiskActivity() { return activity.load() == 0 ? 0 : activity.exchange(0); }

err::Code StorageDevice::SetSampleCount(SampleNumber, SampleNumber, SampleNumber) { return err::NoError; }
err::Code StorageDevice::Direction(unsigned char) { return err::NoError; }
err::Code StorageDevice::XfadeTime(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long,
                                   unsigned long)
{
    return err::NoError;
}

err::Code StorageDevice::WriteVerify(int on)
{
    writeVerify = on;
    return err::NoError;
}

err::Code StorageDevice::EnableCompression(int) { return err::NoError; }
err::Code StorageDevice::Cue(unsigned char, unsigned char, unsigned long) { return err::NoError; }
err::Code StorageDevice::Arm(SampleNumber, PhysicalChannelMask, PhysicalChannelMask, PhysicalChannelMask)
{
    return err::NoError;
}
err::Code StorageDevice::Go(unsigned long) { return err::NoError; }
err::Code StorageDevice::Pause(SampleNumber) { return err::NoError; }
err::Code StorageDevice::Jog(unsigned long, unsigned long) { return err::NoError; }
err::Code StorageDevice::ScrubbingUpdate(PhysicalChannelMask) { return err::NoError; }
// Success is reported without writing to the result array, so a caller should set it beforehand if
// it reads it afterwards.
err::Code StorageDevice::Slip(PhysicalChannelMask, int, unsigned short *) { return err::NoError; }
err::Code StorageDevice::AssignChannels(PhysicalChannelMask, PhysicalChannelMask, int) { return err::NoError; }
err::Code StorageDevice::MorePlaylists(unsigned char, const Playlist *, int) { return err::NoError; }
err::Code StorageDevice::MoreClusters(unsigned char, const ClusterID *, int) { return err::NoError; }
err::Code StorageDevice::GroupTracks(unsigned char, PhysicalChannelMask, int) { return err::NoError; }
err::Code StorageDevice::ComputeMungeBlock(const MungeOp *, unsigned short, int) { return err::NoError; }
err::Code StorageDevice::ReverseAudio(Playlist *, ClusterID *, int, int) { return err::NoError; }
err::Code StorageDevice::GainChange(Playlist *, ClusterID *, unsigned long, unsigned long, unsigned long, unsigned long,
                                    unsigned long, int)
{
    return err::NoError;
}
err::Code StorageDevice::SetPlaybackFile(int, const char *) { return err::NoError; }
err::Code StorageDevice::SetRecordFile(int, const char *) { return err::NoError; }
err::Code StorageDevice::SetByteRatio(int) { return err::NoError; }

err::Code StorageDevice::DoSCSI(unsigned char, unsigned char *, unsigned long, unsigned char *, unsigned char *, int,
                                int)
{
    return err::NoSCSIDevice;
}

err::Code StorageDevice::ReadSectors(unsigned char, unsigned long, unsigned short, unsigned char *, unsigned char *,
                                     unsigned short, int)
{
    return err::NoSCSIDevice;
}

// Works in the device's current geometry and then calls the virtual ReadSectors, so the error code
// is whatever the derived class returns. In the base class that is NoSCSIDevice.
err::Code StorageDevice::ReadCluster(unsigned char id, unsigned long cluster, unsigned char *data, unsigned char *sense,
                                     int timeout)
{
    // Sectors in one cluster: 98304 / 512 = 192 by default, which makes cluster 2 start at sector
    // 384. The count is narrowed to 16 bits in the call, so a cluster must stay below 65536
    // sectors.
    int n = clusterBytes / sectorSize;
    return ReadSectors(id, cluster * (unsigned long)n, (unsigned short)n, data, sense, (unsigned short)sectorSize,
                       timeout);
}

err::Code StorageDevice::WriteSectors(unsigned char, unsigned long, unsigned short, unsigned char *, unsigned char *,
                                      unsigned short, int)
{
    return err::NoSCSIDevice;
}

// Mirror image of ReadCluster: the same cluster-to-sector arithmetic, ending in the virtual
// WriteSectors. A change to the addressing in one has to be made in the other, or data would be
// read back from a different place than it was written.
err::Code StorageDevice::WriteCluster(unsigned char id, unsigned long cluster, unsigned char *data,
                                      unsigned char *sense, int timeout)
{
    int n = clusterBytes / sectorSize;
    return WriteSectors(id, cluster * (unsigned long)n, (unsigned short)n, data, sense, (unsigned short)sectorSize,
                        timeout);
}

err::Code StorageDevice::CopyClusters(ClusterID *, ClusterID *, unsigned short, unsigned char *, int)
{
    return err::NoSCSIDevice;
}

// The done count is left untouched along with the sense buffer, so after NoSCSIDevice neither
// holds a result.
err::Code StorageDevice::BackupClusters(unsigned char, ClusterID *, unsigned short, unsigned short *, unsigned char *,
                                        int)
{
    return err::NoSCSIDevice;
}

err::Code StorageDevice::RestoreClusters(unsigned char, ClusterID *, unsigned short, unsigned short *, unsigned char *,
                                         int)
{
    return err::NoSCSIDevice;
}

err::Code StorageDevice::ZeroClusters(ClusterID *, unsigned short, unsigned char *, int) { return err::NoSCSIDevice; }
err::Code StorageDevice::GetSense(unsigned char *) { return err::NoError; }
err::Code StorageDevice::FillMemory(unsigned long) { return err::NoError; }
err::Code StorageDevice::ResetSCSITransfers(int) { return err::NoError; }
err::Code StorageDevice::ResetSCSIQueue() { return err::NoError; }
err::Code StorageDevice::ResetSCSIBus() { return err::NoError; }

// Changes the sector size while keeping the cluster's byte size, so the sector counts are what
// gets recomputed. megaClusterBytes needs no update, since it depends only on clusterBytes and
// audioMegaCount.
err::Code StorageDevice::SetSectorSize(int, unsigned long size, int tags)
{
    // Refused before any field changes, because the size is a divisor below and again in
    // ReadCluster and WriteCluster. The old geometry stays in force.
    if (size == 0)
        return err::SectorSize;
    sectorSize = int(size);
    allowTags = tags;
    // Integer division, so the size should divide clusterBytes evenly: 1024 gives 96 sectors,
    // whereas 520 gives 189 and leaves 24 bytes of the cluster uncounted.
    sectorsPerCluster = clusterBytes / sectorSize;
    megaClusterSectors = sectorsPerCluster * audioMegaCount;
    return err::NoError;
}

// Takes the cluster size in sectors and converts it to bytes with the current sectorSize, so set
// the sector size first. From the defaults, sector size 1024 followed by 192 sectors gives
// 196608-byte clusters; the reverse order ends with 98304 bytes and 96 sectors.
err::Code StorageDevice::SetClusterSize(int, int spc, int first, int mega)
{
    sectorsPerCluster = spc;
    clusterBytes = spc * sectorSize;
    firstClusterSector = first;
    audioMegaCount = mega;
    megaClusterSectors = mega * spc;
    megaClusterBytes = mega * spc * sectorSize;
    return err::NoError;
}

// Stores the destination id and device for the accessors and does no copying itself. The source id
// is unused, because the object already stands for the source.
err::Code StorageDevice::SetRecordMirror(int, int dest, StorageDevice *destDevice)
{
    mirrorDest = dest;
    mirrorDevice = destDevice;
    return err::NoError;
}
