/*
 * Sends SCSI commands to the devices behind theStorage and turns their sense data into error
 * codes. The main path is Do, which calls DoOnce and repeats it after a check condition; DoOnce
 * holds a DeviceLock for the transfer, then filters the result and records the sense bytes.
 * Negotiation, transfer resets and TestUnitReady call theStorage directly, each under a DeviceLock
 * of its own. Init has to make the semaphores first, or those locks guard nothing. GetDeviceType
 * and WaitForDevice are built on top: one identifies a device and settles its transfer mode, the
 * other polls until it is ready.
 */
#include "scsi/SCSI.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "scsi/DeviceLock.h"
#include "scsi/SCSICommands.h"
#include "settings/Options.h"
#include "storage/Storage.h"

// While this is 0, Do and WaitForDevice answer NoVolume and TestUnitReady answers NoSCSIDevice.
// Init and Quit both leave it 0, so Init alone does not open the command path.
std::atomic<int> SCSI::initFlag{0};
// Each value is atomic by itself, not the set: a reader running beside LastSense can see the key
// of one failure with the code of another.
std::atomic<unsigned char> SCSI::lastID{0}, SCSI::lastKey{0}, SCSI::lastCode{0}, SCSI::lastQualifier{0};
std::atomic<unsigned long> SCSI::lastLBA{0};
std::atomic<uint32_t> SCSI::scsiReadIssueCount{0}, SCSI::scsiReadDoneCount{0}, SCSI::scsiReadErrorCount{0};
std::atomic<uint32_t> SCSI::scsiWriteIssueCount{0}, SCSI::scsiWriteDoneCount{0}, SCSI::scsiWriteErrorCount{0};

namespace {
// Null before Init and after Quit. Semaphore() picks between the two by card index.
std::atomic<RTXSemaphore *> M_SCSISem{nullptr};
std::atomic<RTXSemaphore *> M_SCSISem1{nullptr};
std::atomic<uint32_t> scsiDoIssueCount{0}, scsiDoDoneCount{0}, scsiDoErrorCount{0};

// How long the devices of a bus just reset are given to come back.
constexpr long long kBusResetSettleMicros = 500000;

// Id 3 gives 0x08; an id of 8 or more has no bit in the byte and gives 0, so lastID cannot tell
// such devices apart.
unsigned char DeviceBit(unsigned int id) { return (unsigned char)(id < 8 ? 1u << id : 0); }

// Turns benign sense data into success.
err::Code M_FilterError(err::Code result, int id, const unsigned char *sense)
{
    // Sense bytes mean something only with a check condition, so any other result passes through
    // before they are looked at.
    if (result != err::SCSICheckCondition)
        return result;
    unsigned char key = platform::SenseKeyOf(sense), asc = platform::SenseCodeOf(sense),
                  ascq = platform::SenseQualifierOf(sense);
    // Key 6 is a unit attention. The result is the same as at the end of the function; this branch
    // only adds the log line. Code 29 with qualifier 02, a bus reset, is left out and passes
    // without a message.
    if (key == 6 && (asc == 0x00 || (asc == 0x29 && ascq != 0x02))) {
        Printf("Power-on-reset %x-%x detected for device %X\n", asc, ascq, unsigned(id));
        return err::SCSICheckCondition;
    }
    // Key 1 is a recovered error: the device completed the command after correcting the data, so
    // the caller may use it.
    if (key == 1 && (asc == 0x17 || asc == 0x18)) {
        Printf("Ignoring recovered error for device %X: K=%02x C=%02x Q=%02x LBA=%08lx\n", unsigned(id), key, asc, ascq,
               Be32(&sense[3]));
        return err::NoError;
    }
    if (key == 6 && asc == 0x28) {
        Printf("Ignoring new media detection for device %X\n", unsigned(id));
        return err::NoError;
    }
    // Only logged. The check condition stands, so Do sends the command a second time.
    if (key == 0x0B && asc == 0x44)
        Printf("Aborted Command %x-%x detected for device %X: Switched between SATA & PATA\n", asc, ascq, unsigned(id));
    return err::SCSICheckCondition;
}

// The ERR/OK report of the debug log; a code other than 0 becomes 12.
err::Code Report(unsigned int id, int result)
{
    if (result)
        Printf(FILESYS_DebugFlag, "SCSI[%d]: ERR=%04xH\n", int(id), unsigned(result));
    else
        Printf(FILESYS_DebugFlag, "SCSI[%d]: OK\n", int(id));
    Printf(FILESYS_DebugFlag, "\n");
    // The particular code survives only in the log: a busy device and an absent one both reach the
    // caller as SCSIError.
    return result ? err::SCSIError : err::NoError;
}
}  // namespace

void SCSI::Init()
{
    // A semaphore that exists is kept, so a repeated Init does not swap it under a thread that
    // holds it. Test and store are separate steps, so Init calls must not run side by side.
    if (!M_SCSISem.load())
        M_SCSISem = new RTXSemaphore("SCSISem");
    if (!M_SCSISem1.load())
        M_SCSISem1 = new RTXSemaphore("SCSISem1");
    initFlag = 0;
}

void SCSI::Quit()
{
    // The pointer is cleared before the delete, so a later Semaphore() returns null. A DeviceLock
    // taken earlier still signals the old object when it ends, so no command may be under way
    // here.
    delete M_SCSISem.exchange(nullptr);
    delete M_SCSISem1.exchange(nullptr);
    initFlag = 0;
    // Neither Init nor Quit resets the counters, so the totals run on over several Init and Quit
    // rounds. One snapshot serves all four lines, which makes the total agree with its parts.
    Statistics s = Stats();
    Printf(FILESYS_DebugFlag, "Read : #=%06x OK=%06x ERR=%06x\n", s.readIssue, s.readDone, s.readError);
    Printf(FILESYS_DebugFlag, "Write: #=%06x OK=%06x ERR=%06x\n", s.writeIssue, s.writeDone, s.writeError);
    Printf(FILESYS_DebugFlag, "Do   : #=%06x OK=%06x ERR=%06x\n", s.doIssue, s.doDone, s.doError);
    Printf(FILESYS_DebugFlag, "Total: #=%06x OK=%06x ERR=%06x\n", s.readIssue + s.writeIssue + s.doIssue,
           s.readDone + s.writeDone + s.doDone, s.readError + s.writeError + s.doError);
}

err::Code SCSI::FilterError(err::Code result, int id, const unsigned char *sense)
{
    return M_FilterError(result, id, sense);
}

RTXSemaphore *SCSI::Semaphore(long id)
{
    // Read once, so the count tested below is also the one divided by, and 0 never becomes a
    // divisor.
    int cards = cardCount;
    long index = 0;
    // With two cards, id 4 gives 0 and the first semaphore, id 5 gives 1 and the second. A
    // negative id keeps its sign in the remainder: -1 % 2 is -1, not 0, so it takes the second.
    if (cards > 1)
        index = id < 0 ? id % cards : long((unsigned long)id % (unsigned long)cards);
    return index == 0 ? M_SCSISem.load() : M_SCSISem1.load();
}

SCSI::Statistics SCSI::Stats()
{
    // The values fill the struct by position, so their order must follow its members. Each is
    // loaded separately, and a command under way is counted as issued but not yet as done or
    // failed.
    return {scsiDoIssueCount,   scsiDoDoneCount,     scsiDoErrorCount,   scsiReadIssueCount, scsiReadDoneCount,
            scsiReadErrorCount, scsiWriteIssueCount, scsiWriteDoneCount, scsiWriteErrorCount};
}

void SCSI::LastSense(unsigned char deviceBit, const unsigned char *sense)
{
    lastID = deviceBit;
    lastKey = platform::SenseKeyOf(sense);
    lastCode = platform::SenseCodeOf(sense);
    lastQualifier = platform::SenseQualifierOf(sense);
    // In fixed-format sense data, bytes 3 to 6 are the information field, which holds the block
    // address for disk errors.
    lastLBA = Be32(&sense[3]);
}

err::Code SCSI::DoOnce(unsigned int id, SCSICommand *command)
{
    if (!command)
        return err::SCSIError;
    if (command->AllocationFailed())
        return err::NoMemory;  // the kind's own buffer could not be had: nothing is sent
    // Without storage the function does not return here: the command is still dumped, and
    // NoSCSIDevice passes through the filter and the switch unchanged.
    err::Code result = theStorage ? err::NoError : err::NoSCSIDevice;
    if (FILESYS_DebugFlag) {
        Printf("SCSI[%d]: ", int(id));
        command->DumpCmd();
        if (command->IsWrite())
            command->DumpData();
    }
    unsigned char opcode = command->CDB()[0];
    if (result == 0) {
        DeviceLock lock{long(id)};
        ++scsiDoIssueCount;
        result = theStorage->DoSCSI((unsigned char)id, command->CDB(), command->DataCount(), command->DataBuffer(),
                                    command->SenseBuffer(), command->Timeout(), 0);
        if (result == 0) {
            ++scsiDoDoneCount;
        } else {
            ++scsiDoErrorCount;
            // Opcode 0x12 is INQUIRY and 0x00 TEST UNIT READY. Both are used to probe, so an
            // absent device for the first and a busy one for the second are ordinary answers and
            // are not logged as card errors.
            bool expected = result == err::SCSICheckCondition || (result == err::NoSCSIDevice && opcode == 0x12) ||
                            (result == err::SCSIDeviceBusy && opcode == 0x00);
            if (!expected)
                Printf(FILESYS_DebugFlag, "Device %X:SCSI Card ERROR::%s\n", id, ErrorText(result));
        }
    }
    // A read has its data only now; a write was dumped before it was sent.
    if (FILESYS_DebugFlag && !command->IsWrite())
        command->DumpData();
    // The counters above saw the raw result. A recovered error therefore counts as an error in
    // Stats although the caller gets success.
    result = M_FilterError(result, int(id), command->SenseBuffer());
    switch (result) {
    case err::SCSICheckCondition:
        LastSense(DeviceBit(id), command->SenseBuffer());
        if (FILESYS_DebugFlag)
            DumpBuffer("REQUEST SENSE", command->SenseBuffer(), SCSICommand::kSenseSize);
        break;
    case err::SCSIDeviceBusy: Printf(FILESYS_DebugFlag, "SCSI[%d]: Device busy\n", int(id)); break;
    case err::NoSCSIDevice: Printf(FILESYS_DebugFlag, "SCSI[%d]: No device found\n", int(id)); break;
    case 0: Printf(FILESYS_DebugFlag, "SCSI[%d]: OK\n", int(id)); break;
    // Callers see only success, check condition, busy, no device or SCSIError; any other code from
    // the storage ends up here.
    default:
        Printf(FILESYS_DebugFlag, "SCSI[%d]: ERR=%04xH\n", int(id), unsigned(result));
        result = err::SCSIError;
        break;
    }
    Printf(FILESYS_DebugFlag, "\n");
    return result;
}

err::Code SCSI::Do(unsigned int id, SCSICommand *command)
{
    if (!initFlag)
        return err::NoVolume;
    err::Code result = DoOnce(id, command);
    if (result != err::SCSICheckCondition)
        return result;
    // End of data (00/05) and write protection (27/00) would not change on a second try, so they
    // get codes of their own at once. This is checked after the first try only; the same sense
    // from the second comes back as a plain check condition.
    if (command->SenseCode() == 0x00 && command->SenseQualifier() == 0x05)
        return err::EndOfFile;
    if (command->SenseCode() == 0x27 && command->SenseQualifier() == 0x00)
        return err::WriteProtected;
    // A device reports a unit attention once and then clears it, so the second try normally gets
    // through. The lock is taken anew, so another thread's command may run in between.
    return DoOnce(id, command);
}

err::Code SCSI::DoNegotiate(unsigned int id, unsigned int type, unsigned int period, unsigned int offset,
                            unsigned int width)
{
    if (!theStorage)
        return err::NoSCSIDevice;
    Printf(FILESYS_DebugFlag, "SCSI[%d]: ", int(id));
    Printf(FILESYS_DebugFlag, "Negotiate %02x  ", type);
    Printf(FILESYS_DebugFlag, "SyncPeriod = %02x, ", period);
    Printf(FILESYS_DebugFlag, "SyncOffset = %02x, ", offset);
    Printf(FILESYS_DebugFlag, "Width = %02x\n", width);
    unsigned char message[16] = {};
    if (type == 1) {
        // An extended message: 01, the count of bytes that follow, the message code, then the
        // arguments. Period 25 with offset 15 gives 01 03 01 19 0F; the width message below, for
        // width 1, gives 01 02 03 01.
        const unsigned char m[] = {0x01, 0x03, 0x01, (unsigned char)period, (unsigned char)offset};
        std::memcpy(message, m, sizeof m);
    } else if (type == 3) {
        const unsigned char m[] = {0x01, 0x02, 0x03, (unsigned char)width};
        std::memcpy(message, m, sizeof m);
    } else {
        return Report(id, err::SCSICheckCondition);  // an unknown message: nothing is sent
    }
    unsigned char scratch[32] = {};
    unsigned char sense[32] = {};
    err::Code result;
    {
        DeviceLock lock{long(id)};
        ++scsiDoIssueCount;
        result = theStorage->DoSCSI((unsigned char)id, message, 0, scratch, sense, 60, int(type));
        // Up to 30 sends in all, with 29 pauses of one second between them. The lock is held
        // throughout, so other commands on the same semaphore wait as long, and the issue counter
        // counts the whole series as one.
        for (int sends = 1; result == err::SCSIDeviceBusy && sends < 30; ++sends) {
            Printf("SCSI device %d is busy", int(id));
            RTXTask::Sleepus(1000000);
            result = theStorage->DoSCSI((unsigned char)id, message, 0, scratch, sense, 60, int(type));
        }
        if (result != 0) {
            ++scsiDoErrorCount;
            if (result == err::SCSICheckCondition) {
                unsigned char key = platform::SenseKeyOf(sense), asc = platform::SenseCodeOf(sense),
                              ascq = platform::SenseQualifierOf(sense);
                if (key == 6 && (asc == 0x00 || asc == 0x29))
                    Printf("%sReset %x-%x detected for device %X\n",
                           ascq == 0x01   ? "Power-on "
                           : ascq == 0x02 ? "SCSI Bus "
                                          : "",
                           asc, ascq, id);
                // A check condition does not fail the negotiation: its sense is at most logged and
                // the caller goes on, though the error counter has already risen.
                result = err::NoError;
            } else if (result != err::NoSCSIDevice) {
                Printf(FILESYS_DebugFlag, "Device %X:SCSI Card ERROR::%s\n", id, ErrorText(result));
            }
        } else {
            ++scsiDoDoneCount;
        }
    }
    return Report(id, result);
}

err::Code SCSI::ResetTransfers(int id)
{
    if (!theStorage)
        return err::NoSCSIDevice;
    Printf(FILESYS_DebugFlag, "SCSI[%d]: ResetTranfers\n", id);
    err::Code result;
    {
        DeviceLock lock{id};
        result = theStorage->ResetSCSITransfers(id);
    }
    // With -1, as Scan passes it, finding no device is not logged as a card error. Report still
    // turns it into SCSIError.
    if (result != 0 && !(id == -1 && result == err::NoSCSIDevice))
        Printf(FILESYS_DebugFlag, "Device %X:SCSI Card ERROR::%s\n", unsigned(id), ErrorText(result));
    return Report(unsigned(id), result);
}

void SCSI::Scan()
{
    // A bus that does not reset shows in the scan: its devices do not answer.
    // The devices of a bus just reset get half a second to come back. Only
    // the card resets a bus of its own (its disks); the host's disks are
    // the host's to reset, the reset does nothing there, and there is
    // nothing to wait for.
    if (theStorage) {
        (void)theStorage->ResetSCSIBus();  // see above
        if (theStorage->ResolvedMode() == Storage::CardDrivesDisks)
            RTXTask::Sleepus(kBusResetSettleMicros);
    }
    (void)ResetTransfers(-1);  // a device still busy fails its next command and says so
}

err::Code SCSI::TestUnitReady(unsigned int id)
{
    if (!initFlag || !theStorage)
        return err::NoSCSIDevice;
    TestUnitReadySCSI tur;
    err::Code result;
    // This probe skips DoOnce, so it leaves the counters and the last sense values alone and is
    // not repeated. Silent mode has to be switched off again on every path, which is why no return
    // stands before that call.
    theStorage->SilentDiskMode(1);
    {
        DeviceLock lock{long(id)};
        result = theStorage->DoSCSI((unsigned char)id, tur.CDB(), tur.DataCount(), tur.DataBuffer(), tur.SenseBuffer(),
                                    tur.Timeout(), 0);
    }
    theStorage->SilentDiskMode(0);
    // Has to come before the key test: a missing medium (code 3A) is reported with key 2 as well
    // and would otherwise be taken for busy.
    if (result == err::SCSICheckCondition && tur.SenseCode() == 0x3A)
        return err::WaitingForTapeOrDisk;
    if (result == err::SCSICheckCondition && tur.SenseKey() == 2)
        return err::SCSIDeviceBusy;
    return result;
}

err::Code SCSI::WaitForDevice(unsigned int id, long long timeout, int start)
{
    if (!initFlag)
        return err::NoVolume;
    long long begin = RTXSystem::Time();
    // Three polls are made whatever the timeout, and none of them ends the loop. With timeout 0
    // the third result decides; otherwise even a ready device is polled a fourth time. Each poll
    // can send the command twice, as Do repeats it.
    int forced = 3;
    err::Code result = err::NoError;
    TestUnitReadySCSI tur;
    while (forced > 0 || RTXSystem::Time() - begin < timeout) {
        if (forced == 0)
            RTXTask::Sleep(1);  // one tick between polls, not back to back
        result = Do(id, &tur);
        if (result == err::SCSICheckCondition)
            Printf(FILESYS_DebugFlag, "***SCSI::WaitForDevice( %d ) = Check Condition (K=%xH C=%02xH Q=%02xH)", int(id),
                   tur.SenseKey(), tur.SenseCode(), tur.SenseQualifier());
        else if (result != 0 && result != err::NoSCSIDevice)
            Printf(FILESYS_DebugFlag, "***SCSI::WaitForDevice( %d ) = %d", int(id), result);
        if (forced > 0) {
            --forced;
            continue;
        }
        // Waiting longer would not help when the device is ready, absent, without a medium (3A) or
        // being formatted (04/04). Anything else, such as busy, is polled until the time is up.
        bool checked = result == err::SCSICheckCondition;
        if (result == 0 || result == err::NoSCSIDevice || (checked && tur.SenseCode() == 0x3A) ||
            (checked && tur.SenseCode() == 0x04 && tur.SenseQualifier() == 0x04))
            break;
    }
    bool checked = result == err::SCSICheckCondition;
    if (checked && tur.SenseCode() == 0x04) {
        if (tur.SenseQualifier() == 0x04)
            return err::FormatError;
        if (start) {
            Printf("Device %X not ready (sense code %02x %02x %02x): Trying to StartUnit", id, tur.SenseKey(),
                   tur.SenseCode(), tur.SenseQualifier());
            StartUnitSCSI startUnit(1);
            err::Code started = Do(id, &startUnit);
            // The second wait passes start as 0, so a unit that stays not ready is started once
            // and the recursion ends there.
            if (started == 0)
                return WaitForDevice(id, 5000000, 0);
            // The failure of the start replaces the check condition, while the message below still
            // prints the sense of the last poll.
            result = started;
        }
    }
    if (checked && tur.SenseCode() == 0x3A) {
        Printf("Device %X is empty", id);
        return err::WaitingForTapeOrDisk;
    }
    if (result != 0)
        Printf("Device %X not ready (sense code %02x %02x %02x)", id, tur.SenseKey(), tur.SenseCode(),
               tur.SenseQualifier());
    return result;
}

namespace {
// Copies a fixed-width text field and terminates it.
void CopyField(char *to, const unsigned char *from, int width)
{
    if (!to)
        return;
    // The target needs width + 1 bytes. Padding blanks are copied as they are.
    std::memcpy(to, from, size_t(width));
    to[width] = 0;
}

// The serial number from the vital product data (disks and tapes).
void ReadSerial(unsigned int id, InquirySCSI &inquiry, char *serial)
{
    serial[0] = 0;
    // Page 0 lists the pages the device supports, so page 0x80, the serial number, is requested
    // only from a device that has it.
    inquiry.SetEvpd(1, 0x00);
    inquiry.ReadCount(36);  // the allocation stays 36 bytes
    inquiry.TransferLength(36);
    if (SCSI::Do(id, &inquiry) != 0)
        return;
    bool listed = false;
    // Of the 36 bytes transferred, 4 are the page header, which leaves at most 32 entries to look
    // at, even if the device states a longer page.
    for (int i = 0; i < inquiry.PageLen() && i < 36 - 4; ++i)
        listed = listed || inquiry.SupportedPage(i) == 0x80;
    if (!listed)
        return;
    inquiry.SetEvpd(1, 0x80);
    inquiry.ReadCount(36);
    inquiry.TransferLength(36);
    if (SCSI::Do(id, &inquiry) != 0)
        return;
    // At most 39 characters and the terminator, so the caller's buffer needs 40 bytes.
    int n = std::min<int>(inquiry.PageLen(), 39);
    std::memcpy(serial, inquiry.SerialData(), size_t(n));
    serial[n] = 0;
    FileSystem::StripLeadingBlanks(serial, n);
}
}  // namespace

err::Code SCSI::GetDeviceType(unsigned int id, unsigned int *type, char *vendor, char *product, char *revision,
                              char *serial, int *tagged, int *removable)
{
    (void)ResetTransfers(int(id));  // a device still busy fails the inquiry below
    // The serial is read for disks and tapes only; for every other type
    // (and when the inquiry fails) the caller's buffer is left empty, never
    // as it was, so it is always a terminated text.
    if (serial)
        serial[0] = 0;
    // Both agreements are first brought down to the basics, width 0 and offset 0 (asynchronous),
    // so the inquiry does not depend on an older one. A failed width message skips the sync
    // message, but the inquiry is sent anyway and its result replaces this one.
    err::Code result = err::NoError;
    if (MORVA_scsiWide)
        result = DoNegotiate(id, 3, 0, 0, 0);
    if (result == 0 && MORVA_scsiSync)
        result = DoNegotiate(id, 1, 25, 0, 0);

    InquirySCSI inquiry;
    result = Do(id, &inquiry);
    bool sync = false, wide = false;
    int queuing = 0;
    // The type logged when the inquiry fails. The caller's type, texts and flags are not written
    // in that case.
    unsigned int t = 0x1F;
    char v[9] = "", p[17] = "", r[5] = "";
    if (result == 0) {
        const unsigned char *d = inquiry.PageBytes();
        t = inquiry.DeviceType();
        // Byte 7 of the inquiry data holds the abilities: 0x10 synchronous, 0x20 wide, 0x02
        // command queuing. Wide is taken up for disks only, and tagged receives 2, not 1, when
        // queuing is supported.
        sync = d[7] & 0x10;
        wide = t == 0 && (d[7] & 0x20);
        queuing = d[7] & 0x02;
        if (tagged)
            *tagged = queuing;
        if (removable)
            *removable = inquiry.RemovableFlag();
        if (type)
            *type = t;
        // The texts are copied out before ReadSerial, which uses the same inquiry object again for
        // other pages.
        CopyField(v, inquiry.VendorID(), 8);
        CopyField(p, inquiry.ProductID(), 16);
        CopyField(r, inquiry.ProductRev(), 4);
        if (vendor)
            std::memcpy(vendor, v, 9);
        if (product)
            std::memcpy(product, p, 17);
        if (revision)
            std::memcpy(revision, r, 5);
        if ((t == 0 || t == 1) && serial)
            ReadSerial(id, inquiry, serial);
    }
    Printf(FILESYS_DebugFlag, "Device %X: TYPE=%02xH V[%8.8s] P[%16.16s] R[%4.4s] S[%s]%s\n", id, t, v, p, r,
           serial ? serial : "", t == 0 && !queuing ? " (no tagged commands)" : "");
    if (result == 0) {
        // Width comes first because in SCSI a new width agreement cancels the synchronous one.
        // Period 25 stands for 100 ns, 12 for 50 ns. If a message fails here, the caller gets an
        // error although the outputs are already filled.
        if (MORVA_scsiWide && wide)
            result = DoNegotiate(id, 3, 0, 0, 1);
        if (result == 0 && MORVA_scsiSync && sync)
            result = DoNegotiate(id, 1, MORVA_scsiUltra ? 12 : 25, 15, 0);
    }
    return result;
}

int SCSI::UseMMC2(unsigned int id) { return int(id) >= Storage::FirstHostDevice() ? 1 : 0; }
