// SCSI, tapes: rewind, spacing, position, block transfers and the cluster
// backup and restore, and the tape device object's members over them.
// Tape blocks are 512 bytes in fixed-block mode.
#include <algorithm>
#include <cstring>

#include "file/FileSystem.h"
#include "model/FileID.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"
#include "scsi/SDevice.h"
#include "scsi/SensePage.h"
#include "storage/Storage.h"

namespace {
// Drives tape units: positioning, locking, erasing, partitioning, raw block transfers, and the
// backup and restore of disk clusters through theStorage. Rewind, spacing, position and block
// transfers go through DoTape, which sends once and turns the end of data into EndOfFile; the
// other commands use Do. RewindTape and LocateTape both rely on GetTapePosition, the first to size
// its timeout, the second to judge an end of data. LockTape sets 512-byte blocks in theStorage,
// the size that the block transfers count in. TapeDevice passes its own id to these functions.
constexpr int kPartialBit = 0x8000;
constexpr int kClusterTimeout = 120;
constexpr unsigned char kFilemarkBit = 0x80, kEomBit = 0x40, kIliBit = 0x20;

// Sends a tape command once; the end of data is 27 as for every command.
err::Code DoTape(unsigned int id, SCSICommand *command)
{
    if (!SCSI::InitFlag())
        return err::NoVolume;
    // Spacing, reading and writing start where the tape stands, so a repeat would act on other
    // blocks than the first attempt did.
    err::Code result = SCSI::DoOnce(id, command);
    // Sense code 00h with qualifier 05h means end of data detected. Callers can then test for
    // EndOfFile without looking at sense bytes.
    if (result == err::SCSICheckCondition && command->SenseCode() == 0x00 && command->SenseQualifier() == 0x05)
        return err::EndOfFile;
    return result;
}

unsigned char DeviceBit(unsigned long id) { return (unsigned char)(id < 8 ? 1u << id : 0); }

void PrintList(const char *what, const ClusterID *list, int request)
{
    if (!FILESYS_DebugFlag)
        return;
    // With bit 15 set, the request is one cluster and the low 15 bits are its sector count: 0x8010
    // means 16 sectors of list[0]. Without it, the request is the number of clusters in the list.
    if (request & kPartialBit) {
        Printf("%s 00: %08x [%02x sectors]\n", what, unsigned(list[0].ID()), unsigned(request & 0x7FFF));
        return;
    }
    for (int i = 0; i < request; ++i)
        Printf("%s %02x: %08x\n", what, unsigned(i), unsigned(list[i].ID()));
}

void DumpSense(const char *title, const unsigned char *sense)
{
    Printf("%s:", title);
    for (int i = 0; i < 18; ++i)
        Printf(" %02x", sense[i]);
    Printf("\n");
}

// Gives the number of list entries a request covers: 5 gives 5, and 0x8010 gives 1. The backup and
// restore calls use it to reject empty requests and to keep their index inside the list.
int Clusters(int request) { return (request & kPartialBit) ? 1 : request; }

constexpr unsigned long kRewindBase = 600, kRewindBlocksPerSecond = 30000, kRewindCap = 1800;
constexpr long long kLoadWait = 60000000;  // microseconds
constexpr unsigned long kTapeBlock = 512;
constexpr int kEraseTimeout = 600, kPartitionTimeout = 600;
// Page 11h: the medium recognises formats and partitions; partitions the
// host defines (byte 4 bits 7-5 001b); sizes in megabytes (bits 4-3 10b).
constexpr unsigned char kFormatAndPartitionRecognition = 3;
constexpr unsigned char kInitiatorDefinedPartitions = 1, kSizeUnitMegabytes = 2;
constexpr unsigned char kSupportedLogPages = 0x00, kTapeCapacityLogPage = 0x31;
constexpr unsigned char kBufferedMode = 1;

// Whether the supported-pages log page lists a page.
bool ListsPage(const LogSenseSCSI &pages, unsigned char code)
{
    const unsigned char *list = pages.PageData();
    // The caller asks for 64 bytes, of which 4 are the page header, so at most 60 codes are looked
    // at even if the drive claims a longer page. The 64 must follow the size requested in
    // GetTapeKBytesLeft.
    unsigned long count = std::min<unsigned long>(pages.PageLength(), 64 - 4);
    for (unsigned long i = 0; list && i < count; ++i)
        if ((list[i] & 0x3F) == code)
            return true;
    return false;
}

// The mode header kept with a tape's page gets 512-byte blocks, the
// default density and buffered mode 1 before it is written back. The
// 6-byte form keeps a 4-byte header and one block descriptor; the 10-byte
// form an 8-byte header and the descriptors it counts.
void PrepareTapeHeader(SensePage &page)
{
    unsigned char *h = page.Header();
    int size = page.HeaderSize();
    if (!h)
        return;
    // 4 header bytes and one 8-byte descriptor make 12, which marks the 6-byte form. The 10-byte
    // form has 8 bytes plus 8 for each descriptor, so it cannot have this size.
    if (size == 12) {
        SenseHeader header(h);
        header.BlockLength(kTapeBlock);
        header.Density(0);
        header.BufferedMode(kBufferedMode);
        return;
    }
    if (size < 8)
        return;
    // Bits 6 to 4 hold the buffered mode. The mask 0x8F keeps the write-protect bit and the speed,
    // so 0x83 becomes 0x93.
    h[3] = (unsigned char)((h[3] & 0x8F) | (kBufferedMode << 4));
    // Without a descriptor there is no density or block length to set. With one, the density is
    // its first byte, and the block length its last three, written as 00 02 00 for 512.
    if (size >= 16) {
        h[8] = 0;
        PutBe24(&h[8 + 5], kTapeBlock);
    }
}
}  // namespace

err::Code SCSI::RewindTape(unsigned int id, int immediate)
{
    // A rewind takes longer the further the tape stands from the start:
    // 600 s and one more for every 30,000 blocks, at most 1,800 s.
    unsigned char partition = 0;
    unsigned long block = 0;
    // The position is needed for the timeout, so a drive that cannot report it gets no rewind and
    // the caller sees that error.
    err::Code result = GetTapePosition(id, &partition, &block, nullptr);
    if (result != 0)
        return result;
    RewindSCSI rewind(immediate);
    // At block 3,000,000 this gives 600 + 100 = 700 seconds. The cap is reached at block
    // 36,000,000.
    rewind.Timeout(int(std::min<unsigned long>(kRewindBase + block / kRewindBlocksPerSecond, kRewindCap)));
    return DoTape(id, &rewind);
}

int SCSI::TapeStatus(unsigned int id)
{
    TestUnitReadySCSI tur;
    int result = Do(id, &tur);
    if (result == 0)
        return TapeReady;
    if (result == err::SCSIDeviceBusy)
        return TapeNotReady;
    // Sense key 2 is "not ready", and the code pair tells why: 3Ah/00h no medium, 04h/01h becoming
    // ready, 04h/00h no cause given. Another pair, such as 3Ah/01h, falls through to the log line
    // and TapeUnknown.
    if (result == err::SCSICheckCondition && tur.SenseKey() == 0x02) {
        unsigned char asc = tur.SenseCode(), ascq = tur.SenseQualifier();
        if (asc == 0x3A && ascq == 0x00)
            return TapeEmpty;
        if (asc == 0x04 && ascq == 0x01)
            return TapeLoading;
        if (asc == 0x04 && ascq == 0x00)
            return TapeNotReady;
    }
    Printf(FILESYS_DebugFlag, "TapeStatus(): UNKNOWN rc=[%s] KEY=%02xH ASC=%02xH ASQ=%02xH INFO=%08xH\n",
           ErrorText(result), tur.SenseKey(), tur.SenseCode(), tur.SenseQualifier(), unsigned(tur.SenseInfo()));
    return TapeUnknown;
}

int SCSI::IsTapePartitionable(unsigned int id)
{
    MediumPartitionPage page;
    // A page that cannot be read answers 0 as well, so 0 does not prove that the medium lacks
    // partitions.
    return page.Read(id) == 0 && page.MaxPartitions() != 0 && page.Recognition() == kFormatAndPartitionRecognition ? 1
                                                                                                                   : 0;
}

int SCSI::IsTapePartitioned(unsigned int id)
{
    MediumPartitionPage page;
    // The page counts the partitions beyond the first, so any nonzero value means the tape is
    // divided.
    return page.Read(id) == 0 && page.DefinedPartitions() != 0 ? 1 : 0;
}

err::Code SCSI::LockTape(unsigned int id, int immediate)
{
    err::Code result = WaitForDevice(id, kLoadWait, 0);
    // The reset is sent only to a drive that became ready within the 60 seconds of kLoadWait.
    if (result == 0)
        result = ResetDevice(id, nullptr, nullptr);
    // The cartridge is loaded and held whatever the wait said: a drive
    // that was merely slow still gets its tape locked.
    LoadTapeSCSI load(1, immediate);
    err::Code loaded = Do(id, &load);
    PreventRemovalSCSI prevent(1);
    err::Code prevented = Do(id, &prevent);
    // The earliest error wins: a failed wait or reset is returned even when the load and the hold
    // both succeed.
    if (result == 0)
        result = loaded;
    if (result == 0)
        result = prevented;
    if (result != 0)
        return result;
    // Tells theStorage to use 512-byte blocks without tagged commands. The locked flag below is
    // set only if this and the steps before it succeeded.
    result = theStorage ? theStorage->SetSectorSize(int(id), kTapeBlock, 0) : err::NoSCSIDevice;
    Printf("Device %X: sectorSize = %xH\n", id, unsigned(kTapeBlock));
    if (result == 0)
        if (SDevice *d = SDevice::Lookup(id))
            d->LockedFlag(1);
    return result;
}

err::Code SCSI::UnlockTape(unsigned int id, int unload, int immediate)
{
    // Removal is allowed first: a drive refuses to unload a held cartridge.
    PreventRemovalSCSI allow(0);
    err::Code result = Do(id, &allow);
    err::Code second;
    // Without unload the cartridge stays in the drive and is rewound instead. This step runs even
    // if the allow command failed, and the first error is the one returned.
    if (unload) {
        LoadTapeSCSI eject(0, immediate);
        second = Do(id, &eject);
    } else {
        second = RewindTape(id, immediate);
    }
    if (result == 0)
        result = second;
    // The flag is cleared only when both commands succeeded, so after a failure the device object
    // still reads as locked.
    if (result == 0)
        if (SDevice *d = SDevice::Lookup(id))
            d->LockedFlag(0);
    return result;
}

err::Code SCSI::EraseTape(unsigned int id)
{
    EraseTapeSCSI erase(1, 0);
    // The timeout is in seconds, so an erase gets ten minutes.
    erase.Timeout(kEraseTimeout);
    return Do(id, &erase);
}

err::Code SCSI::LocateTape(unsigned int id, unsigned long block, int changePartition, unsigned char partition,
                           int immediate)
{
    err::Code result = err::NoError;
    // A partition change is a separate move to block 0 of the new partition, sent without the
    // immediate option. The second locate passes -1 for the partition and so stays in the one now
    // current.
    if (changePartition) {
        LocateSCSI start(0, partition, 0);
        result = Do(id, &start);
    }
    if (result == 0) {
        LocateSCSI locate(block, -1, immediate);
        result = Do(id, &locate);
    }
    // Success and errors other than the end of data leave here. An end of data from either locate
    // goes on to the position check.
    if (result != err::EndOfFile)
        return result;
    // The drive met the end of data: that is where an append starts, so
    // standing on the wanted block (and partition) is a success.
    unsigned char at = 0;
    unsigned long where = 0;
    err::Code position = GetTapePosition(id, &at, &where, nullptr);
    if (position != 0)
        return position;
    // If the data ends at block 5000 and block 5000 was wanted, the result is NoError. If it ends
    // at 4200, the tape stands short of the target and EndOfFile is returned.
    return where == block && (!changePartition || at == partition) ? err::NoError : err::EndOfFile;
}

err::Code SCSI::CreateTapePartition(unsigned int id, int kilobytes)
{
    if (kilobytes <= 0)
        return err::SCSIError;
    MediumPartitionPage page;
    // The page is read first and then changed, so the fields not set below go back with the
    // drive's own values.
    err::Code result = page.Read(id);
    if (result != 0)
        return result;
    // Rounds up to whole megabytes: 1024 KB gives 1 and 1025 KB gives 2. The page field has 16
    // bits, so 67,107,840 KB (65535 MB) is the largest size accepted.
    unsigned long megabytes = (unsigned long)(kilobytes + 1023) / 1024;
    if (megabytes > 0xFFFF)
        return err::SCSIError;
    page.FormatMode(kInitiatorDefinedPartitions);
    page.SizeUnits(kSizeUnitMegabytes);
    page.PartitionSize((unsigned short)megabytes);
    // One partition beyond the first, so the tape ends up with partitions 0 and 1.
    page.DefinedPartitions(1);
    page.Timeout(kPartitionTimeout);
    PrepareTapeHeader(page);
    return page.Write(id, 0);
}

err::Code SCSI::GetTapeKBytesLeft(unsigned int id, long *left, int partition, int senseMethod)
{
    // -1 stands for "not known" and remains on the error returns, so a caller that ignores the
    // result does not take an old value for the capacity.
    if (left)
        *left = -1;
    SDevice *device = SDevice::Lookup(id);
    if (!device || !left)
        return err::UnknownError;
    if (senseMethod) {
        RequestSenseSCSI sense;
        err::Code result = Do(id, &sense);
        if (result != 0)
            Printf("Can't get tape blocks remaining [%s]\n", ErrorText(result));
        else
            *left = sense.TapeKBytesLeft();
        return result;
    }
    // This drive model is turned away before any log page is requested from it.
    if (std::strstr(device->Vendor(), "CONNER") && std::strstr(device->Product(), "CTT8000"))
        return err::UnknownError;
    LogSenseSCSI pages(kSupportedLogPages, 64);
    // The capacity page is requested only from a drive that lists it. Failure to read the list
    // counts as "not supported", whereas an error from the capacity page itself is returned
    // unchanged.
    if (Do(id, &pages) != 0 || !ListsPage(pages, kTapeCapacityLogPage))
        return err::UnknownError;
    LogSenseSCSI capacity(kTapeCapacityLogPage, 36);
    err::Code result = Do(id, &capacity);
    if (result != 0)
        return result;
    // Parameter 1 is the main partition's remaining capacity, 2 the
    // alternate's; the value is passed on in the drive's own units.
    *left = long(capacity.Parameter((unsigned)(partition == 1 ? 2 : 1)));
    return err::NoError;
}

err::Code SCSI::SkipBlocks(unsigned int id, int count)
{
    // Code 0 spaces over blocks, and code 3 in SkipEOD goes to the end of the recorded data.
    SpaceSCSI space(0, count);
    return DoTape(id, &space);
}

err::Code SCSI::SkipEOD(unsigned int id)
{
    SpaceSCSI space(3, 1);
    return DoTape(id, &space);
}

err::Code SCSI::GetTapePosition(unsigned int id, unsigned char *partition, unsigned long *block, int *eop)
{
    // Partition and block are required, eop may be null. The outputs are written only on success,
    // so callers set their own starting values.
    if (!partition || !block)
        return err::SCSIError;
    ReadPositionSCSI position;
    err::Code result = DoTape(id, &position);
    if (result == 0) {
        *partition = (unsigned char)position.Partition();
        *block = position.Position();
        if (eop)
            *eop = position.IsEOP() ? 1 : 0;
    }
    return result;
}

err::Code SCSI::ReadTape(unsigned int id, unsigned char *buffer, unsigned long blocks)
{
    // The byte count must fit the command's count mask, so the caller has to split larger
    // transfers. Zero blocks is an error here, not an empty success.
    if (!buffer || blocks == 0 || blocks * 512 > SCSICommand::kCountMask)
        return err::SCSIError;
    ReadTapeSCSI read(buffer, blocks);
    return DoTape(id, &read);
}

err::Code SCSI::WriteTape(unsigned int id, const unsigned char *buffer, unsigned long blocks)
{
    if (!buffer || blocks == 0 || blocks * 512 > SCSICommand::kCountMask)
        return err::SCSIError;
    WriteTapeSCSI write(const_cast<unsigned char *>(buffer), blocks);
    return DoTape(id, &write);
}

err::Code SCSI::BackupClusters(unsigned int tape, const ClusterID *list, int request, int *written)
{
    if (written)
        *written = 0;
    if (!list || Clusters(request) <= 0)
        return err::NoError;
    PrintList("BACKUP", list, request);
    unsigned char sense[32] = {};
    unsigned short done = 0;
    err::Code result = theStorage ? theStorage->BackupClusters((unsigned char)tape, const_cast<ClusterID *>(list),
                                                               (unsigned short)request, &done, sense, kClusterTimeout)
                                  : err::NoSCSIDevice;
    // The failing device may be the tape or a disk, so the filter gets 0xFF instead of an id.
    result = FilterError(result, 0xFF, sense);
    if (result == err::SCSICheckCondition) {
        // done is also the index of the entry after the last finished one: with 5 entries and 2
        // done, list[2] is taken. If all 5 are done, the index is held at 4 to stay inside the
        // list.
        int at = done < Clusters(request) ? done : Clusters(request) - 1;
        // Tape 4 and a cluster on disk 1 give 0x10 | 0x02 = 0x12, so the sense is saved for both
        // devices.
        LastSense((unsigned char)(DeviceBit(tape) | DeviceBit(list[at].DiskID())), sense);
        Printf("SCSI::BackupClusters(): UNKNOWN SENSE KEY=%02x ASC=%02x ASCQ=%02x INFO=%08x!\n",
               platform::SenseKeyOf(sense), platform::SenseCodeOf(sense), platform::SenseQualifierOf(sense),
               unsigned(Be32(&sense[3])));
        DumpSense("BACKUP REQ SENSE", sense);
    } else if (result != 0) {
        Printf("BackupClusters() = %04xH\n", unsigned(result));
        Printf("Device %X:SCSI Card ERROR::%s\n", tape, ErrorText(result));
        // The original code is only logged; callers see SCSIError for errors other than a check
        // condition, a missing theStorage included.
        result = err::SCSIError;
    }
    // Filled on failure too, so the caller can tell how far the backup came.
    if (written)
        *written = done;
    return result;
}

err::Code SCSI::RestoreClusters(unsigned int tape, const ClusterID *list, int request, int *read)
{
    if (read)
        *read = 0;
    if (!list || Clusters(request) <= 0)
        return err::NoError;
    PrintList("RESTORE", list, request);
    unsigned char sense[32] = {};
    unsigned short done = 0;
    err::Code result = theStorage ? theStorage->RestoreClusters((unsigned char)tape, const_cast<ClusterID *>(list),
                                                                (unsigned short)request, &done, sense, kClusterTimeout)
                                  : err::NoSCSIDevice;
    result = FilterError(result, 0xFF, sense);
    if (result == err::SCSICheckCondition) {
        int at = done < Clusters(request) ? done : Clusters(request) - 1;
        LastSense((unsigned char)(DeviceBit(tape) | DeviceBit(list[at].DiskID())), sense);
        unsigned char key = platform::SenseKeyOf(sense);
        // Flags in sense byte 2 are examined only with key 0. The filemark comes first, so a sense
        // with both filemark and end-of-medium set ends the restore as a success.
        if (key == 0 && (sense[2] & kFilemarkBit)) {
            result = err::NoError;  // a filemark ends the restore
        } else if (key == 0 && (sense[2] & kEomBit)) {
            // The result stays a check condition here, and for a bad length too, so both reach the
            // caller as errors.
            Printf("SCSI::RestoreClusters(): END-OF-TAPE!\n");
        } else if (key == 0 && (sense[2] & kIliBit)) {
            Printf("SCSI::RestoreClusters(): BAD-LENGTH!\n");
        } else if (key == 8) {
            // Key 8 is the blank check a drive gives when it reads past the recorded data. The
            // result is success, so the caller must compare the read count with its request to
            // notice a short restore.
            Printf("SCSI::RestoreClusters(): END-OF-DATA!\n");
            result = err::NoError;
        } else {
            Printf("SCSI::RestoreClusters(): UNKNOWN SENSE KEY=%02x ASC=%02x ASCQ=%02x INFO=%08x!\n", key,
                   platform::SenseCodeOf(sense), platform::SenseQualifierOf(sense), unsigned(Be32(&sense[3])));
            DumpSense("RESTORE REQ SENSE", sense);
        }
    } else if (result != 0) {
        Printf("RestoreClusters() = %04xH\n", unsigned(result));
        Printf("Device %X:SCSI Card ERROR::%s\n", tape, ErrorText(result));
        result = err::SCSIError;
    }
    if (read)
        *read = done;
    return result;
}

// ------------------------------------------------------------ TapeDevice

int TapeDevice::GetTapeStatus() { return SCSI::TapeStatus(id); }
int TapeDevice::IsTapePartitionable() { return SCSI::IsTapePartitionable(id); }
int TapeDevice::IsTapePartitioned() { return SCSI::IsTapePartitioned(id); }
err::Code TapeDevice::EraseTape() { return SCSI::EraseTape(id); }
err::Code TapeDevice::LocateTape(unsigned long block, int changePartition, unsigned char partition, int immediate)
{
    return SCSI::LocateTape(id, block, changePartition, partition, immediate);
}
err::Code TapeDevice::CreateTapePartition(int kilobytes) { return SCSI::CreateTapePartition(id, kilobytes); }
err::Code TapeDevice::GetTapeKBytesLeft(long *left, int partition, int senseMethod)
{
    return SCSI::GetTapeKBytesLeft(id, left, partition, senseMethod);
}
err::Code TapeDevice::RewindTape(int immediate) { return SCSI::RewindTape(id, immediate); }
err::Code TapeDevice::SkipBlocks(int count) { return SCSI::SkipBlocks(id, count); }
err::Code TapeDevice::SkipEOD() { return SCSI::SkipEOD(id); }
err::Code TapeDevice::GetTapePosition(unsigned char *partition, unsigned long *block, int *eop)
{
    return SCSI::GetTapePosition(id, partition, block, eop);
}
err::Code TapeDevice::ReadTapeBuffer(unsigned char *buffer, unsigned long size)
{
    // The size is a number of 512-byte blocks, not bytes: 8 reads 4096 bytes, and the buffer must
    // have room for them. WriteTapeBuffer counts in the same way.
    return SCSI::ReadTape(id, buffer, size);
}
err::Code TapeDevice::WriteTapeBuffer(const unsigned char *buffer, unsigned long size)
{
    return SCSI::WriteTape(id, buffer, size);
}
