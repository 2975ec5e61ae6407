#include "storage/StorageDevice.h"

#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

StorageDevice::StorageDevice(int id) : id(id) {}

StorageDevice::~StorageDevice() = default;

void StorageDevice::Dump(unsigned long flags)
{
    if (flags & 1)
        Printf("   %02d        %04d         %08d          %s      \n", id, sectorSize, clusterBytes,
               allowTags ? "Yes" : "No");
}

int StorageDevice::Initialize(const char *) { return 0; }
int StorageDevice::Shutdown() { return 0; }
int StorageDevice::InitCopyBufferClusters(ClusterID *, int) { return 0; }
int StorageDevice::NumTracks() const { return 48; }
int StorageDevice::IsTrackValid(int track) const { return track < NumTracks() ? 1 : 0; }
int StorageDevice::CanMirrorDisks() const { return 0; }
int StorageDevice::ClusterSize() const { return clusterBytes; }
int StorageDevice::DriverID() const { return -1; }

int StorageDevice::DiskActivity()
{
    return activity.exchange(0);
}

int StorageDevice::SetSampleCount(SampleNumber, SampleNumber, SampleNumber) { return 0; }
int StorageDevice::Direction(unsigned char) { return 0; }
int StorageDevice::XfadeTime(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long, unsigned long)
{
    return 0;
}

int StorageDevice::WriteVerify(int on)
{
    writeVerify = on;
    return 0;
}

int StorageDevice::EnableCompression(int) { return 0; }
int StorageDevice::Cue(unsigned char, unsigned char, unsigned long) { return 0; }
int StorageDevice::Arm(SampleNumber, PhysicalChannelMask, PhysicalChannelMask, PhysicalChannelMask) { return 0; }
int StorageDevice::Go(unsigned long) { return 0; }
int StorageDevice::Pause(SampleNumber) { return 0; }
int StorageDevice::Jog(unsigned long, unsigned long) { return 0; }
int StorageDevice::ScrubbingUpdate(PhysicalChannelMask) { return 0; }
int StorageDevice::Slip(PhysicalChannelMask, int, unsigned short *) { return 0; }
int StorageDevice::AssignChannels(PhysicalChannelMask, PhysicalChannelMask, int) { return 0; }
int StorageDevice::MorePlaylists(unsigned char, const Playlist *, int) { return 0; }
int StorageDevice::MoreClusters(unsigned char, const ClusterID *, int) { return 0; }
int StorageDevice::GroupTracks(unsigned char, PhysicalChannelMask, int) { return 0; }
int StorageDevice::ComputeMungeBlock(const MungeOp *, unsigned short, int) { return 0; }
int StorageDevice::ReverseAudio(Playlist *, ClusterID *, int, int) { return 0; }
int StorageDevice::GainChange(Playlist *, ClusterID *, unsigned long, unsigned long, unsigned long, unsigned long,
                              unsigned long, int)
{
    return 0;
}
int StorageDevice::SetPlaybackFile(int, const char *) { return 0; }
int StorageDevice::SetRecordFile(int, const char *) { return 0; }
int StorageDevice::SetByteRatio(int) { return 0; }

int StorageDevice::DoSCSI(unsigned char, unsigned char *, unsigned long, unsigned char *, unsigned char *, int, int)
{
    return err::NoSCSIDevice;
}

int StorageDevice::ReadSectors(unsigned char, unsigned long, unsigned short, unsigned char *, unsigned char *,
                               unsigned short, int)
{
    return err::NoSCSIDevice;
}

int StorageDevice::ReadCluster(unsigned char id, unsigned long cluster, unsigned char *data, unsigned char *sense,
                               int timeout)
{
    int n = clusterBytes / sectorSize;
    return ReadSectors(id, cluster * (unsigned long)n, (unsigned short)n, data, sense, (unsigned short)sectorSize,
                       timeout);
}

int StorageDevice::WriteSectors(unsigned char, unsigned long, unsigned short, unsigned char *, unsigned char *,
                                unsigned short, int)
{
    return err::NoSCSIDevice;
}

int StorageDevice::WriteCluster(unsigned char id, unsigned long cluster, unsigned char *data, unsigned char *sense,
                                int timeout)
{
    int n = clusterBytes / sectorSize;
    return WriteSectors(id, cluster * (unsigned long)n, (unsigned short)n, data, sense, (unsigned short)sectorSize,
                        timeout);
}

int StorageDevice::CopyClusters(ClusterID *, ClusterID *, unsigned short, unsigned char *, int)
{
    return err::NoSCSIDevice;
}

int StorageDevice::BackupClusters(unsigned char, ClusterID *, unsigned short, unsigned short *, unsigned char *, int)
{
    return err::NoSCSIDevice;
}

int StorageDevice::RestoreClusters(unsigned char, ClusterID *, unsigned short, unsigned short *, unsigned char *, int)
{
    return err::NoSCSIDevice;
}

int StorageDevice::ZeroClusters(ClusterID *, unsigned short, unsigned char *, int) { return err::NoSCSIDevice; }
int StorageDevice::GetSense(unsigned char *) { return 0; }
int StorageDevice::FillMemory(unsigned long) { return 0; }
int StorageDevice::ResetSCSITransfers(int) { return 0; }
int StorageDevice::ResetSCSIQueue() { return 0; }
int StorageDevice::ResetSCSIBus() { return 0; }

int StorageDevice::SetSectorSize(int, unsigned long size, int tags)
{
    if (size == 0)
        return err::SectorSize;
    sectorSize = int(size);
    allowTags = tags;
    sectorsPerCluster = clusterBytes / sectorSize;
    megaClusterSectors = sectorsPerCluster * audioMegaCount;
    return 0;
}

int StorageDevice::SetClusterSize(int, int spc, int first, int mega)
{
    sectorsPerCluster = spc;
    clusterBytes = spc * sectorSize;
    firstClusterSector = first;
    audioMegaCount = mega;
    megaClusterSectors = mega * spc;
    megaClusterBytes = mega * spc * sectorSize;
    return 0;
}

int StorageDevice::SetRecordMirror(int, int dest, StorageDevice *destDevice)
{
    mirrorDest = dest;
    mirrorDevice = destDevice;
    return 0;
}
