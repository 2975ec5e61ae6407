/*
 * Sends SCSI commands, sector reads and writes, and tape cluster transfers through one open raw
 * device. Initialize must succeed first, because driverFd is shared by the command and sector
 * paths and both answer err::NoSCSIDevice while it is negative. DoSCSI builds a request, Send
 * issues it, and a check condition passes through ShouldRetry, which may lead to one final attempt
 * in Retry. Sector transfers skip that path and use positioned reads and writes on the same
 * descriptor. Backup and restore combine the two: theStorage moves the disk side, DoSCSI the tape
 * side, one cluster at a time.
 */
#include "storage/StorageSCSI.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/RawScsi.h"
#include "platform/Status.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "storage/Storage.h"

namespace {
// SCSI status bytes, compared with scsiStatus once a request has been sent. They are apart from
// Send's own result, which only tells whether the request could be issued.
constexpr uint8_t kGood = 0, kCheckCondition = 2, kBusy = 8;

bool SilentDiskMode() { return theStorage && theStorage->SilentDiskMode(); }

// The sense says the command may work a second time: key 3 or 4.
bool Retryable(const unsigned char *sense) { return sense[2] == 3 || sense[2] == 4; }
// Byte 2 is compared whole, flag bits included. A tape read that stops at a filemark with key 0
// gives 0x80 there, so it does not count as empty sense and is not sent again.
bool NoSense(const unsigned char *sense)
{
    return sense[2] == 0 && platform::SenseCodeOf(sense) == 0 && platform::SenseQualifierOf(sense) == 0;
}

// The system's text of an open failure.
const char *OpenErrorText(int status)
{
    switch (status) {
    case err::EntryNotFound: return "No such file or directory";
    case err::PermissionDenied: return "Permission denied";
    case err::NoMoreFDs: return "Too many open files";
    default: return "General system error";
    }
}

// Prints all sixteen command bytes in two rows of eight, so DoSCSI calls it only for 16-byte
// commands.
void PrintBlock(const platform::RawScsiRequest &r)
{
    for (int line = 0; line < 2; ++line) {
        const uint8_t *c = r.command + 8 * line;
        Printf("  %02x %02x %02x %02x %02x %02x %02x %02x\n", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
}
}  // namespace

StorageSCSI::StorageSCSI(int id, int padTo12) : StorageDevice(id), padTo12(padTo12) {}

StorageSCSI::~StorageSCSI()
{
    if (driverFd >= 0)
        RTXDriver::Close(driverFd);
}

err::Code StorageSCSI::Initialize(const char *path)
{
    // The old descriptor is closed and cleared before the path is looked at, so every failure
    // below leaves the device closed instead of still using the previous one.
    if (driverFd >= 0) {
        RTXDriver::Close(driverFd);
        driverFd = -1;
    }
    if (!path || !*path)
        return err::Failed;
    std::snprintf(devicePath, sizeof devicePath, "%s", path);
    int fd = RTXDriver::Open(devicePath, 2, 0, 0);
    // A negative result is itself the open status, so the same value picks the message text and
    // becomes the returned code.
    if (fd < 0) {
        Printf("***Open Error: %d '%s' (%s)", id, devicePath, OpenErrorText(fd));
        return err::ToCode(fd);  // the platform's open status
    }
    driverFd = fd;
    return err::NoError;
}

err::Code StorageSCSI::Shutdown()
{
    // Clearing driverFd makes a second call do nothing and keeps the destructor from closing the
    // descriptor again.
    if (driverFd >= 0) {
        RTXDriver::Close(driverFd);
        driverFd = -1;
        Printf("Storage: Driver closed (device 0x%X)\n", id);
    }
    return err::NoError;
}

// The opcode's range fixes the length: 0x12 gives 6, 0x28 gives 10, 0x88 gives 16 and 0xA8 gives
// 12. DoSCSI copies that many bytes from the caller's command, so the caller's array must be at
// least that long.
int StorageSCSI::CommandLength(unsigned char opcode)
{
    if (opcode < 0x20)
        return 6;
    if (opcode < 0x80)
        return 10;
    if (opcode < 0xA0)
        return 16;
    return 12;
}

err::Code StorageSCSI::Send(void *request)
{
    // Success here means only that the request was issued. The device's verdict is in the
    // request's scsiStatus, which the caller must still check.
    int status = RTXDriver::Control(driverFd, platform::kRawScsiCommand, request, sizeof(platform::RawScsiRequest));
    if (status != 0) {
        Printf("SCSI: Error issuing command to ID=%d (stat = %x)\n", id, unsigned(status));
        return err::NoSCSIDevice;
    }
    return err::NoError;
}

namespace {
void PrintStatuses(const platform::RawScsiRequest &r)
{
    Printf("SCSI: Command Cam  Status = %02x\n", r.transportStatus);
    Printf("SCSI: Command Scsi Status = %02x\n", r.scsiStatus);
}

void PrintRetry(const unsigned char *sense, unsigned char opcode)
{
    Printf("SCSI: Received Check Condition (K%02x C%02x Q%02x) for command %02x--retrying command\n", sense[2],
           platform::SenseCodeOf(sense), platform::SenseQualifierOf(sense), opcode);
}
}  // namespace

// After a check condition: true when the command is to be sent once more
// (key 3 or 4, or no sense even after REQUEST SENSE); a sense fetched with
// REQUEST SENSE otherwise replaces the empty one.
bool StorageSCSI::ShouldRetry(unsigned char *sense, unsigned char opcode, int64_t timeoutUs)
{
    if (Retryable(sense)) {
        PrintRetry(sense, opcode);
        return true;
    }
    // Any other key, such as 5 for an illegal request, is final, and the caller's sense already
    // describes it.
    if (!NoSense(sense))
        return false;
    unsigned char fetched[32] = {};
    unsigned char fetchSense[32] = {};
    platform::RawScsiRequest rs;
    // REQUEST SENSE for 32 bytes, the size of the buffer. It goes through Send and not DoSCSI, so
    // a check condition on this command cannot start another round of retries.
    rs.command[0] = 0x03;
    rs.command[4] = 32;
    rs.length = uint8_t(padTo12 ? 12 : 6);
    rs.direction = platform::RawScsiRequest::DataIn;
    rs.data = fetched;
    rs.dataLength = sizeof fetched;
    rs.sense = fetchSense;
    rs.senseLength = sizeof fetchSense;
    rs.timeoutUs = timeoutUs;
    // Without usable sense there is no ground for a retry. The caller then gets
    // err::SCSICheckCondition with its sense still empty.
    if (Send(&rs) != 0 || rs.scsiStatus != kGood)
        return false;
    if (Retryable(fetched)) {
        PrintRetry(fetched, opcode);
        return true;
    }
    if (NoSense(fetched)) {
        Printf("SCSI: Received Check Condition with no sense for command %02x--retrying command\n", opcode);
        return true;
    }
    std::memcpy(sense, fetched, 32);
    return false;
}

err::Code StorageSCSI::Retry(void *request, unsigned char *sense, int target)
{
    auto &r = *static_cast<platform::RawScsiRequest *>(request);
    // The request is reused with its data, direction and timeout, so what the first attempt left
    // in the sense and statuses is cleared. Otherwise a retry that works would return the old
    // error's sense.
    std::memset(sense, 0, 32);
    r.scsiStatus = r.transportStatus = 0;
    if (Send(&r) != 0)
        return err::NoSCSIDevice;
    switch (r.scsiStatus) {
    case kGood: Printf("SCSI: That time it worked!\n"); return err::NoError;
    case kCheckCondition:
        Printf("SCSI: Check Condition (K%02x C%02x Q%02x) from ID=%d (command %02x)\n", sense[2],
               platform::SenseCodeOf(sense), platform::SenseQualifierOf(sense), target, r.command[0]);
        return err::SCSICheckCondition;
    case kBusy: Printf("SCSI: Busy\n"); return err::SCSIDeviceBusy;
    default: PrintStatuses(r); return err::SCSIError;
    }
}

// The target id appears only in the printed messages; the command goes to whatever device driverFd
// has open. The count carries two things: the kDataOut flag for the direction and, under
// kCountMask, the number of bytes.
err::Code StorageSCSI::DoSCSI(unsigned char target, unsigned char *cdb, unsigned long count, unsigned char *data,
                              unsigned char *sense, int timeout, int option)
{
    if (option)
        return err::NoError;  // a transfer negotiation: the host driver does its own
    if (!cdb)
        return err::SCSIError;
    // The retry decision reads the sense, so a caller that passes none still needs a buffer behind
    // the request.
    unsigned char scratch[32];
    if (!sense)
        sense = scratch;
    int length = CommandLength(cdb[0]);
    platform::RawScsiRequest r;
    std::memcpy(r.command, cdb, size_t(length));
    // Padding only lengthens: with padTo12 set, a 6- or 10-byte command goes out as 12 bytes,
    // while a 16-byte one keeps its length.
    r.length = uint8_t(padTo12 && length < 12 ? 12 : length);
    r.direction = (count & kDataOut) ? platform::RawScsiRequest::DataOut : platform::RawScsiRequest::DataIn;
    r.data = data;
    r.dataLength = data ? (count & kCountMask) : 0;
    r.sense = sense;
    r.senseLength = 32;
    // Seconds to microseconds, widened before multiplying: 3600 seconds becomes 3600000000, more
    // than a 32-bit int holds.
    r.timeoutUs = int64_t(timeout) * 1000000;
    std::memset(sense, 0, 32);

    if (driverFd < 0)
        return err::NoSCSIDevice;
    if (!SilentDiskMode())
        ++activity;
    if (length == 16) {
        Printf("SCSI: Issuing command (%d) to ID=%d\n", length, int(target));
        PrintBlock(r);
    }
    if (Send(&r) != 0)
        return err::NoSCSIDevice;
    switch (r.scsiStatus) {
    case kGood: return err::NoError;
    // Busy is returned at once; only a check condition can lead to a second attempt.
    case kBusy: return err::SCSIDeviceBusy;
    case kCheckCondition: break;
    default: PrintStatuses(r); return err::SCSIError;
    }
    if (length == 16)
        Printf("SCSI: Check Condition (K%02x C%02x Q%02x) from ID=%d (command %02x)\n", sense[2],
               platform::SenseCodeOf(sense), platform::SenseQualifierOf(sense), int(target), cdb[0]);
    if (!ShouldRetry(sense, cdb[0], r.timeoutUs))
        return err::SCSICheckCondition;
    // The second attempt's outcome is final, even if it is another check condition, so a command
    // is sent at most twice.
    return Retry(&r, sense, int(target));
}

err::Code StorageSCSI::Transfer(bool write, unsigned long lba, unsigned short count, unsigned char *data,
                                unsigned short size)
{
    if (driverFd < 0)
        return err::NoSCSIDevice;
    if (!SilentDiskMode())
        ++activity;
    unsigned long bytes = (unsigned long)count * size;
    // The byte offset is widened before multiplying so that it can pass 4 GB: sector 10000000 of
    // 512 bytes starts at 5120000000.
    long long offset = (long long)lba * size;
    long moved =
        write ? RTXDriver::WritePos(driverFd, offset, data, bytes) : RTXDriver::ReadPos(driverFd, offset, data, bytes);
    // A short transfer counts as a failure, though some of the bytes may already have been moved.
    if (moved < 0 || (unsigned long)moved != bytes) {
        if (write)
            Printf("WriteSectors: Write error at sector %08lx\n", lba);
        else
            Printf("ReadSectors: Read error at sector %08lx\n", lba);
        return err::SCSIError;
    }
    return err::NoError;
}

// A size of 0 means this device's own sector size. The id, sense and timeout are not used, so a
// failed read leaves the caller's sense as it was.
err::Code StorageSCSI::ReadSectors(unsigned char, unsigned long lba, unsigned short count, unsigned char *data,
                                   unsigned char *, unsigned short size, int)
{
    return Transfer(false, lba, count, data, size ? size : (unsigned short)sectorSize);
}

err::Code StorageSCSI::WriteSectors(unsigned char, unsigned long lba, unsigned short count, unsigned char *data,
                                    unsigned char *sense, unsigned short size, int timeout)
{
    err::Code rc = Transfer(true, lba, count, data, size ? size : (unsigned short)sectorSize);
    // The mirror is written at the same sector, and only after this disk's write has succeeded.
    // From then on the result is the mirror's, so an error can mean that this disk already holds
    // the new data.
    if (rc == 0 && mirrorDevice && mirrorDest >= 0 && mirrorDest <= 35)
        rc = mirrorDevice->WriteSectors((unsigned char)mirrorDest, lba, count, data, sense, size, timeout);
    return rc;
}

err::Code StorageSCSI::CopyClusters(ClusterID *, ClusterID *, unsigned short, unsigned char *, int)
{
    return err::NotSupported;
}

err::Code StorageSCSI::ZeroClusters(ClusterID *, unsigned short, unsigned char *, int) { return err::NotSupported; }

// ------------------------------------------------------------ tape transfers

namespace {
// The sectors of one cluster moved between its disk and the tape.
struct TapeMove {
    int disk;
    unsigned long lba;
    unsigned short sectors;
};

bool ClusterMove(const ClusterID &c, unsigned short partialSectors, TapeMove *move)
{
    StorageDevice *d = theStorage ? theStorage->Device(int(c.DiskID())) : nullptr;
    if (!d)
        return false;
    int spc = d->SectorsPerCluster();
    move->disk = int(c.DiskID());
    // With 64 sectors per cluster, raw cluster 10 starts at sector 640.
    move->lba = c.RawCluster() * (unsigned long)spc;
    // A partial count can only shorten the move: with 64 sectors per cluster, 40 gives 40, while 0
    // or 100 gives the whole 64.
    move->sectors = (unsigned short)(partialSectors && partialSectors < spc ? partialSectors : spc);
    // A device with no cluster size set is refused, and the transfer ends with err::NoSCSIDevice.
    return spc > 0;
}
// A tape transfer's clusters, one move each (the count's top bit asks for
// one partial cluster of the low bits' sectors): `step` moves one cluster
// through the buffer, `done` counts the clusters moved. The first failure
// ends the transfer.
template <class Step>
err::Code MoveClusters(ClusterID *clusters, unsigned short count, unsigned short *done, Step step)
{
    // Zeroed before anything can fail, so after an error *done is also the index of the cluster
    // that failed.
    if (done)
        *done = 0;
    // A count of 0x8028 moves one cluster of 40 sectors, while 0x0028 moves 40 whole clusters.
    bool partial = count & 0x8000;
    int n = partial ? 1 : count;
    std::vector<unsigned char> buffer;
    for (int i = 0; i < n; ++i) {
        TapeMove m;
        if (!ClusterMove(clusters[i], partial ? (unsigned short)(count & 0x7FFF) : 0, &m))
            return err::NoSCSIDevice;
        // Sized anew for each cluster, since the clusters may lie on disks with different cluster
        // sizes. Sectors are 512 bytes here, on disk and tape alike.
        buffer.assign(size_t(m.sectors) * 512, 0);
        if (err::Code rc = step(m, buffer); rc != err::NoError)
            return rc;
        if (done)
            ++*done;
    }
    return err::NoError;
}

// The tape's fixed-block read (0x08) or write (0x0A) of `sectors` blocks.
void TapeCDB(unsigned char op, unsigned short sectors, unsigned char (&cdb)[6])
{
    cdb[0] = op;
    // The fixed bit makes the length a number of blocks, not bytes. The length follows with its
    // high byte first: 300 sectors give 00 01 2C.
    cdb[1] = 0x01;
    cdb[2] = (unsigned char)(sectors >> 16);
    cdb[3] = (unsigned char)(sectors >> 8);
    cdb[4] = (unsigned char)sectors;
    cdb[5] = 0;
}
}  // namespace

err::Code StorageSCSI::BackupClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count,
                                      unsigned short *done, unsigned char *sense, int timeout)
{
    return MoveClusters(clusters, count, done, [&](const TapeMove &m, std::vector<unsigned char> &buffer) {
        // The disk is read first, so a cluster that cannot be read puts nothing on the tape.
        // Clusters written before it stay there.
        err::Code rc =
            theStorage->ReadSectors((unsigned char)m.disk, m.lba, m.sectors, buffer.data(), sense, 512, timeout);
        if (rc != err::NoError)
            return rc;
        unsigned char cdb[6];
        TapeCDB(0x0A, m.sectors, cdb);
        return DoSCSI(tapeId, cdb, buffer.size() | kDataOut, buffer.data(), sense, timeout, 0);
    });
}

err::Code StorageSCSI::RestoreClusters(unsigned char tapeId, ClusterID *clusters, unsigned short count,
                                       unsigned short *done, unsigned char *sense, int timeout)
{
    return MoveClusters(clusters, count, done, [&](const TapeMove &m, std::vector<unsigned char> &buffer) {
        unsigned char cdb[6];
        TapeCDB(0x08, m.sectors, cdb);
        // Without kDataOut in the count, the transfer runs from the tape into the buffer.
        err::Code rc = DoSCSI(tapeId, cdb, buffer.size(), buffer.data(), sense, timeout, 0);
        if (rc != err::NoError)
            return rc;  // a cluster cut short by a filemark or the end of data is not written
        // The disk's sense is the caller's only when its write fails.
        unsigned char scratch[32];
        rc = theStorage->WriteSectors((unsigned char)m.disk, m.lba, m.sectors, buffer.data(), scratch, 512, timeout);
        if (rc != err::NoError && sense)
            std::memcpy(sense, scratch, 32);
        return rc;
    });
}
