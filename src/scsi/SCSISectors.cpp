// SCSI, sectors and clusters: sector transfers, the drive check before a
// mount, cluster copies and zeroing, removable media and the RAID
// enclosure's mode.
#include <algorithm>
#include <cstring>

#include "file/FileSystem.h"
#include "model/FileID.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "scsi/DeviceLock.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"
#include "scsi/SDevice.h"
#include "scsi/SensePage.h"
#include "settings/Options.h"
#include "storage/Storage.h"

namespace {
// Moves sectors between memory and a drive, prepares a drive for use, hands cluster copies and
// zeroing to theStorage, and locks, ejects or loads removable media. Sector calls in both
// directions run through Transfer, which holds the device lock while it cuts the request into
// chunks; Chunk sends one of them and judges the outcome from the sense data. Cluster calls carry
// no device id and share ClusterResult for their errors. CheckDrive ends by giving theStorage the
// sector size and the tagging choice, and the locked state lives on the SDevice object.
constexpr unsigned long kMaxTransfer = 131072;

// Id 3 becomes 0x08. Ids of 8 and above do not fit the byte and give 0, so the mask then names no
// device.
unsigned char DeviceBit(unsigned int id) { return (unsigned char)(id < 8 ? 1u << id : 0); }

// The low four bits of sense byte 2 are the sense key, and key 1 means the command completed after
// the device's own recovery. The mask drops the flag bits above the key.
bool RecoveredError(const unsigned char *sense) { return (sense[2] & 0x0F) == 1; }

// One direction of a sector transfer.
struct Direction {
    // The flag picks the storage call and the counters in SendChunk. The three texts are Printf
    // formats whose placeholders must keep their order: issue takes id, lba and sector count,
    // cardError the error text, failed takes id, lba and result.
    bool write;
    const char *issue, *cardError, *failed;
    // Transfer returns this for a failed chunk whatever the chunk's own code was, so the exact
    // cause is found only in the log and the saved sense.
    err::Code failure;
};
const Direction kRead{false, "SCSI READ[%d,%08lxH,%04xH]\n", "SCSI Card READ ERROR: %s\n",
                      "SCSI READ[%d,%08lxH]: ERR=%04xH\n", err::FileReadError};
const Direction kWrite{true, "SCSI WRITE[%d,%08lxH,%04xH]\n", "SCSI Card WRITE ERROR: %s\n",
                       "SCSI WRITE[%d,%08lxH]: ERR=%04xH\n", err::FileWriteError};

err::Code SendChunk(const Direction &d, unsigned int id, unsigned long lba, unsigned short n, unsigned char *buffer,
                    unsigned char *sense, unsigned short size)
{
    if (d.write) {
        // Issue is counted before the call and either done or error after it. A chunk that is sent
        // again counts twice, and a recovered error counts as an error here although Chunk accepts
        // it.
        ++SCSI::scsiWriteIssueCount;
        err::Code rc = theStorage->WriteSectors((unsigned char)id, lba, n, buffer, sense, size, 45);
        ++(rc == 0 ? SCSI::scsiWriteDoneCount : SCSI::scsiWriteErrorCount);
        return rc;
    }
    ++SCSI::scsiReadIssueCount;
    err::Code rc = theStorage->ReadSectors((unsigned char)id, lba, n, buffer, sense, size, 45);
    ++(rc == 0 ? SCSI::scsiReadDoneCount : SCSI::scsiReadErrorCount);
    return rc;
}

// A chunk's outcome after the sense filter: only a recovered error counts
// as transferred; a medium change (which the filter also passes) is sent
// once more, so no chunk is taken as done that the device did not do.
err::Code Chunk(const Direction &d, unsigned int id, unsigned long lba, unsigned short n, unsigned char *buffer,
                unsigned short size)
{
    // Starts as zeros, so a failure that delivers no sense reads as key 0 and is not mistaken for
    // a recovered error.
    unsigned char sense[32] = {};
    err::Code rc = SendChunk(d, id, lba, n, buffer, sense, size);
    if (rc == 0)
        return err::NoError;
    err::Code filtered = SCSI::FilterError(rc, int(id), sense);
    if (filtered == 0 && rc == err::SCSICheckCondition && !RecoveredError(sense)) {
        // Without this, a second attempt that delivers no sense would be judged by the bytes of
        // the first.
        std::memset(sense, 0, sizeof sense);
        rc = SendChunk(d, id, lba, n, buffer, sense, size);
        if (rc == 0)
            return err::NoError;
        filtered = SCSI::FilterError(rc, int(id), sense);
        // There is no third attempt. An error the filter passes again, and that is not a recovered
        // one, becomes a check condition, so Transfer stops instead of stepping over this chunk.
        if (filtered == 0 && !RecoveredError(sense))
            filtered = err::SCSICheckCondition;
    }
    if (filtered == err::SCSICheckCondition)
        SCSI::LastSense(DeviceBit(id), sense);
    else if (filtered != 0)
        Printf(d.cardError, ErrorText(filtered));
    return filtered;
}

err::Code Transfer(const Direction &d, unsigned int id, unsigned char *buffer, unsigned long lba, unsigned short size,
                   int count)
{
    if (!SCSI::InitFlag())
        return err::NoVolume;
    if (!theStorage)
        return d.failure;
    if (size == 0)
        return err::SectorSize;
    // With 512-byte sectors one request holds 131072 / 512 = 256 of them, with 2048-byte sectors
    // 64. A 600-sector read at 512 bytes goes out as 256, 256 and 88.
    unsigned long perRequest = std::max<unsigned long>(1, kMaxTransfer / size);
    err::Code result = err::NoError;
    {
        // Held across the whole loop, so no other holder of this device's lock gets in between two
        // chunks. The block ends before the failure is logged.
        DeviceLock lock{long(id)};
        while (count > 0) {
            unsigned short n = (unsigned short)std::min<unsigned long>(perRequest, (unsigned long)count);
            Printf(FILESYS_DebugFlag, d.issue, int(id), lba, unsigned(n));
            result = Chunk(d, id, lba, n, buffer, size);
            // Leaves before lba moves on, so the message below names the first sector of the
            // failed chunk. Chunks before it have already been transferred.
            if (result != 0)
                break;
            buffer += (unsigned long)n * size;
            lba += n;
            count -= n;
        }
    }
    if (result == 0)
        return err::NoError;
    Printf(FILESYS_DebugFlag, d.failed, int(id), lba, unsigned(result));
    return d.failure;
}

// Tagged commands: allowed by the option, off while record mirroring runs,
// and only for a device that offers them.
int UseTags(int offered) { return MORVA_tagsFlag && !FileSystem::MirrorActive() && offered ? 1 : 0; }

// Sends the cluster requests (copy in one, zeroing in pieces) and maps the
// outcome.
err::Code ClusterResult(err::Code result, const char *what, const unsigned char *sense)
{
    if (result == 0)
        return err::NoError;
    Printf("SCSI::%s() = %04xH\n", what, unsigned(result));
    Printf("SCSI Card ERROR: %s\n", ErrorText(result));
    // No single device id is known here, so 0xFF stands in its place, both for the filter and for
    // the saved sense.
    err::Code filtered = SCSI::FilterError(result, 0xFF, sense);
    if (filtered == err::SCSICheckCondition) {
        SCSI::LastSense(0xFF, sense);
        return filtered;
    }
    return filtered == 0 ? err::NoError : err::FileWriteError;
}
}  // namespace

err::Code SCSI::ReadSectors(unsigned int id, void *buffer, unsigned long lba, unsigned short sectorSize, int count)
{
    return Transfer(kRead, id, static_cast<unsigned char *>(buffer), lba, sectorSize, count);
}

err::Code SCSI::WriteSectors(unsigned int id, const void *data, unsigned long lba, unsigned short sectorSize, int count)
{
    // The streaming engine takes a non-const buffer; it only reads it.
    return Transfer(kWrite, id, static_cast<unsigned char *>(const_cast<void *>(data)), lba, sectorSize, count);
}

err::Code SCSI::GetDriveSize(unsigned int id, unsigned long *count, unsigned long *size)
{
    ReadCapacitySCSI capacity;
    err::Code result = Do(id, &capacity);
    if (result != 0)
        return result;
    // The command reports the address of the last block, so the count is one more. Widening first
    // keeps FFFFFFFFh + 1 from wrapping to 0 where long has 32 bits.
    unsigned long long blocks = (unsigned long long)capacity.BlockCount() + 1;
    unsigned long length = capacity.BlockLength();
    // A last block of FFFFFFFFh says the disk is larger than the 10-byte
    // answer can tell: the 16-byte command gives the whole address.
    if (capacity.BlockCount() == 0xFFFFFFFFul) {
        ReadCapacity16SCSI wide;
        if ((result = Do(id, &wide)) != 0)
            return result;
        blocks = wide.LastBlock() + 1;
        length = wide.BlockLength();
    }
    if (count)
        *count = (unsigned long)blocks;
    if (size)
        *size = length;
    Printf(FILESYS_DebugFlag, "Device %X: COUNT=%08llxH SIZE=%08lxH\n", id, blocks, length);
    return result;
}

err::Code SCSI::CheckDrive(unsigned int id, unsigned long *count, unsigned long *size, int *type, int *tagged)
{
    if (!IsDrive(id))
        return err::NoVolume;
    unsigned int t = 0;
    int offered = 0;
    err::Code result = ResetDevice(id, &t, &offered);
    if (result != 0)
        return result;
    // The outputs are filled as soon as they are known, so a caller can receive the type and
    // tagging even when a later step fails.
    if (type)
        *type = int(t);
    if (tagged)
        *tagged = offered;
    // The wait is in microseconds, so this allows 30 seconds after the reset before the capacity
    // is asked for.
    if ((result = WaitForDevice(id, 30000000, 1)) != 0)
        return result;
    unsigned long blocks = 0, blockSize = 0;
    SDevice *device = SDevice::Lookup(id);
    result = device ? device->GetDriveSize(&blocks, &blockSize) : GetDriveSize(id, &blocks, &blockSize);
    if (result != 0)
        return result;
    if (count)
        *count = blocks;
    if (size)
        *size = blockSize;
    // Types 5 and 7 are CD/DVD and optical memory devices. Only they may use 2048-byte sectors; a
    // type 0 disk with that size is refused below.
    bool optical = t == 5 || t == 7;
    if (blockSize != 512 && !(blockSize == 2048 && optical))
        return err::SectorSize;
    // The caller's tagged output keeps what the device offers, while theStorage gets this narrower
    // decision.
    int tags = UseTags(offered);
    Printf("Device %X has sector size %lxH, %stagged commands\n", id, blockSize, tags ? "" : "NO ");
    if (!tags)
        Printf("Device %X: No tagged commands!\n", id);
    return theStorage ? theStorage->SetSectorSize(int(id), blockSize, tags) : err::NoSCSIDevice;
}

err::Code SCSI::CopyClusters(const ClusterID *from, const ClusterID *to, int count)
{
    if (!from || !to || count <= 0)
        return err::NoError;
    for (int i = 0; i < count; ++i)
        Printf(FILESYS_DebugFlag, "COPY %02x: %08lx -> %08lx\n", i, from[i].ID(), to[i].ID());
    unsigned char sense[32] = {};
    err::Code result = theStorage ? theStorage->CopyClusters(const_cast<ClusterID *>(from), const_cast<ClusterID *>(to),
                                                             (unsigned short)count, sense, 60)
                                  : err::NoSCSIDevice;
    return ClusterResult(result, "CopyClusters", sense);
}

err::Code SCSI::ZeroClusters(const ClusterID *clusters, int count)
{
    if (!clusters || count <= 0)
        return err::NoError;
    for (int i = 0; i < count; ++i)
        Printf(FILESYS_DebugFlag, "ZERO %02x: %08lx\n", i, clusters[i].ID());
    unsigned char sense[32] = {};
    err::Code result = theStorage ? err::NoError : err::NoSCSIDevice;
    // If MaxClusters() were 64, a list of 150 would go out as 64, 64 and 22. A missing theStorage
    // has already set result, so the loop body cannot run on a null pointer.
    for (int done = 0; result == 0 && done < count; done += Storage::MaxClusters()) {
        int n = std::min(Storage::MaxClusters(), count - done);
        result = theStorage->ZeroClusters(const_cast<ClusterID *>(clusters + done), (unsigned short)n, sense, 60);
    }
    return ClusterResult(result, "ZeroClusters", sense);
}

err::Code SCSI::ZeroMemory() { return theStorage ? theStorage->FillMemory(0) : err::NoError; }

err::Code SCSI::ConfigureRAID(unsigned int id, int mode, int *status)
{
    err::Code result = err::NoError;
    for (int page = 0xFA; page <= 0xFE; ++page) {
        // The page code keeps its low six bits, so 0xFA is asked for as 0x3A. The first three
        // pages have 40 bytes, the last two 16.
        SensePage vendor(page & 0x3F, page <= 0xFC ? 40 : 16);
        ModeSenseSCSI sense(page & 0x3F, vendor.PageSize());
        result = Do(id, &sense);
        if (FILESYS_DebugFlag && sense.DataBuffer())
            DumpBuffer("RAID page", sense.DataBuffer(), int(sense.ReadCount()));
    }
    // Modes 0, 1, 2 and 4 have a code. Another value, such as 3, gives -1, and the call then only
    // reads the pages.
    int code = mode == 0 ? 0xF5 : mode == 1 ? 0xF3 : mode == 2 ? 0xF4 : mode == 4 ? 0xF2 : -1;
    if (result == 0 && code >= 0) {
        CopyRaidSCSI raid((unsigned char)code);
        result = Do(id, &raid);
    }
    if (status)
        *status = 0;
    return result;
}

namespace {
void SetLocked(unsigned int id, int flag)
{
    if (SDevice *d = SDevice::Lookup(id))
        d->LockedFlag(flag);
}
}  // namespace

err::Code SCSI::LockDisk(unsigned int id, int *removable, int wait)
{
    InquirySCSI inquiry;
    err::Code result = Do(id, &inquiry);
    if (result != 0)
        return result;
    int rmb = inquiry.RemovableFlag();
    if (removable)
        *removable = rmb;
    // A fixed disk has nothing to hold, so it returns success without a lock and without touching
    // the locked flag.
    if (!rmb)
        return result;
    PreventRemovalSCSI prevent(1);
    result = Do(id, &prevent);
    if (result == 0) {
        // Set before the wait, because the device already holds the medium. If the wait of a
        // quarter second fails, the disk is still locked and needs UnlockDisk.
        SetLocked(id, 1);
        if (wait)
            result = WaitForDevice(id, 250000, 0);
    }
    return result;
}

err::Code SCSI::UnlockDisk(unsigned int id, int removable)
{
    err::Code result = err::NoError;
    // A removable value of -1 asks the device itself. If that inquiry fails, removable becomes 0
    // and the inquiry's error is returned below without an attempt to unlock.
    if (removable == -1) {
        InquirySCSI inquiry;
        result = Do(id, &inquiry);
        removable = result == 0 ? inquiry.RemovableFlag() : 0;
    }
    if (!removable)
        return result;
    PreventRemovalSCSI allow(0);
    result = Do(id, &allow);
    if (result == 0)
        SetLocked(id, 0);
    return result;
}

err::Code SCSI::EjectMedia(unsigned int id, int immediate)
{
    // Start 0 with load/eject 1 ejects; LoadMedia sends 1 and 1 to load.
    StartUnitSCSI eject(0, 1, immediate);
    return Do(id, &eject);
}

err::Code SCSI::LoadMedia(unsigned int id)
{
    StartUnitSCSI load(1, 1, 0);
    return Do(id, &load);
}

int SCSI::IsDrive(unsigned int id)
{
    SDevice *d = SDevice::Lookup(id);
    // A DVD device counts as a drive only while it holds a writeable disk. An id without a device
    // object is no drive either.
    if (!d || (d->IsDVD() && !d->IsWriteableDisk()))
        return 0;
    unsigned int type = 0;
    if (GetDeviceType(id, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
        return 0;
    return type == 0 || type == 5 || type == 7 ? 1 : 0;
}
