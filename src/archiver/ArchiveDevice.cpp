// The archiver's device layer: choosing the archive device, waiting for and
// locking a medium, recognising what it holds, formatting it, moving on a
// tape between its catalog and data partitions, the end of data, skipping,
// the room left and the change to the next medium. The tape and disk
// commands are the file system manager's.
#include <cstdio>
#include <cstring>

#include "archiver/Archiver.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "file/TarHeader.h"
#include "filelib/Directory.h"
#include "model/Prefs.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

#include "control/Controller.h"

namespace {

// The media format codes.
enum MediaFormatCode {
    // GetFormat() starts from this value, so a path that recognises nothing leaves it as the
    // answer.
    kUnusable = 0,
    kBlank = 1,
    kLegacyTape = 2,
    kArchiveMedium = 3,
    kUDF = 4,
    kHostDisk = 5,
    kAudioDisk = 6,
    kMacDisk = 7,
    kFat32Disk = 9,
};

constexpr int kCatalogPartition = 1;
// Passed to CreateTapePartition() in kilobytes: 20480 KB is 20 MB, or 40960 blocks of 512 bytes.
constexpr int kCatalogKBytes = 20480;
// The largest signed 32-bit number. TapeBlocksLeft() returns it when the room can't be read, so
// that a caller comparing sizes sees plenty of room and not a full medium.
constexpr long long kUnknownBlocksLeft = 2147483647;
constexpr int kDVDBusyTicks = 1455;
// Disks have no tape position to ask for, so SpaceEOD() hands out this fixed block for them.
constexpr unsigned long kDiskDataEnd = 4;
constexpr unsigned char kFolderAttribute = 32;

// The tape number of a start marker's name ("!TAPE", a point and the
// number); false when the name is no such marker.
bool MarkerNumber(const char *name, int *number)
{
    // The format is itself built by a format: the doubled percent sign comes out as one, giving
    // "!TAPE.%d". The name "!TAPE.7" then stores 7 and returns true. Text after the digits is not
    // looked at, and the number stays untouched when nothing matches.
    char format[32];
    std::snprintf(format, sizeof format, "%s.%%d", Archiver::StartHeader());
    return std::sscanf(name, format, number) == 1;
}

}  // namespace

// ---------------------------------------------------------------- choosing

void Archiver::ResetDevice()
{
    if (State() != kIdle) {
        RTXDebug::Printf("Archiver::ResetDevice(): NOT IDLE! (device %d kept)\n", Device());
        return;
    }
    // A negative number means that no device is chosen; the code below tests for id >= 0 before it
    // turns the number into a drive letter or a volume.
    device.store(-1, std::memory_order_relaxed);
    deviceResets.fetch_add(1, std::memory_order_relaxed);
}

// A running job works on the maps, catalog and buffers the reset empties:
// the change waits for IDLE (it is refused before), and the reset runs on
// the archiver task between passes, never beside a handler.
void Archiver::Device(int volume)
{
    if (State() != kIdle) {
        RTXDebug::Printf("Archiver::Device(%d): NOT IDLE! (device %d kept)\n", volume, Device());
        return;
    }
    // Has to be tested before the new number is stored below, since Device() would then already
    // return it. The flag is raised only when going from no device to one, not when changing
    // between two devices.
    if (Device() < 0)
        newDevice.store(1, std::memory_order_relaxed);
    // A negative status counts as busy. The wait is one fixed sleep: the status is not read again,
    // and the change goes on afterwards whatever it is by then.
    if (DVD_status < 0) {
        RTXDebug::Printf("DVD is busy with status %ld\n", (long)DVD_status);
        RTXClock::Sleep((long long)kDVDBusyTicks * RTXClock::kTickMicros);
    }
    device.store(volume, std::memory_order_relaxed);
    (void)Reset();  // refused only by an archiver that could not be made, which has nothing to reset
}

// ---------------------------------------------------------------- helpers

// Logs nothing itself: the caller has logged the failure with its text.
err::Code Archiver::DeviceFailure(err::Code code, const char *message)
{
    // A null message leaves the display as it is. The text goes through "%s" so that a percent
    // sign in it is not taken for a format.
    if (message)
        Message("%s", message);
    CheckSense(code);
    // The code is recorded and then returned unchanged, so a caller can report and leave in one
    // return statement.
    ErrorCode(code);
    return code;
}

// Called first by the steps that exist for tape only: rewinding, erasing and skipping blocks.
void Archiver::AssertTapeDrive()
{
    if (DiskBackupFlag())
        AssertFailedLine("!diskBackupFlag", "archiver/archtape", __LINE__, 0);
}

// ---------------------------------------------------------------- waiting

void Archiver::WaitForTape()
{
    if (State() != kWaitingForTape)
        State(kWaitingForTape);
    const int id = Device();
    // On a fixed drive no other medium can be put in, so the wait would never end and the job is
    // aborted instead. A negative device number passes this test and goes on to the prompt.
    if (id >= 0 && (!theFileSystem || !theFileSystem->IsRemovable(id, 1))) {
        RTXDebug::Printf("Error: waiting for non-removable drive %c:\n",
                         id >= 0 ? FileSystem::VolumeToLetter(id) : '-');
        DoAbort();
        return;
    }
    // A particular medium takes precedence over the mode. Numbers count from 0 inside and from 1
    // on the display, so wantedTape 1 reads "INSERT TAPE 2"; -1 means that no particular one is
    // wanted.
    if (wantedTape != -1) {
        char text[32];
        std::snprintf(text, sizeof text, "INSERT TAPE %d", wantedTape + 1);
        Status("%s", TranslateText(text));
    } else if (Mode() == kBackup) {
        // GetNextTape() sets firstTape to the number of the continuing medium, so a non-zero value
        // means a backup under way that needs a new tape. With zero the backup is at its start,
        // and the catalog is emptied without a prompt.
        if (firstTape != 0)
            Status("%s", TranslateText("INSERT NEWTAPE"));
        else
            catalog->Reset();
    }
}

err::Code Archiver::LockTape()
{
    State(kLoadingTape);
    // A disk needs no lock here and counts as loaded; only the state has changed.
    if (DiskBackupFlag() || !theFileSystem)
        return err::NoError;
    const err::Code code = theFileSystem->Lock(Device(), nullptr);
    if (code == err::NoError)
        return code;
    RTXDebug::Printf("Can't lock tape [%s]\n", ErrorText(code));
    return DeviceFailure(code, "CAN'T LOAD TAPE");
}

// Unlike LockTape() this has no early return for disks, and a missing file system manager is
// reported as a failure.
err::Code Archiver::UnlockTape(int eject, int wait)
{
    State(kUnloadingTape);
    const err::Code code = theFileSystem ? theFileSystem->Unlock(Device(), eject, wait) : err::NoSCSIDevice;
    if (code == err::NoError)
        return code;
    RTXDebug::Printf("Can't unlock tape [%s]\n", ErrorText(code));
    return DeviceFailure(code, "CANT UNLOAD TAPE");
}

err::Code Archiver::RewindTape()
{
    AssertTapeDrive();
    State(kRewindingTape);
    const err::Code code = theFileSystem ? theFileSystem->RewindTape(Device(), 0) : err::NoSCSIDevice;
    if (code == err::NoError)
        return code;
    RTXDebug::Printf("Can't rewind tape [%s]\n", ErrorText(code));
    return DeviceFailure(code, "CANT REWIND TAPE");
}

// Leaves the state as it finds it, unlike RewindTape(), so a caller that wants an erase shown sets
// the state itself.
err::Code Archiver::EraseTape()
{
    AssertTapeDrive();
    const err::Code code = theFileSystem ? theFileSystem->EraseTape(Device()) : err::NoSCSIDevice;
    if (code == err::NoError)
        return code;
    RTXDebug::Printf("Can't erase tape [%s]\n", ErrorText(code));
    return DeviceFailure(code, "CANT ERASE TAPE");
}

// ---------------------------------------------------------------- recognising

int Archiver::GetFormat()
{
    // Cleared first so that the code of the previous medium can't survive one of the early returns
    // below.
    mediaFormat = kUnusable;
    if (DiskBackupFlag()) {
        mediaFormat = DiskFormat();
        return mediaFormat;
    }
    const int id = Device();
    const char drive[2] = {id >= 0 ? FileSystem::VolumeToLetter(id) : '-', 0};
    // Every read error ends here, not just that of an empty tape, so kBlank means that no header
    // could be read.
    if (oldHeader->Restore(id) != err::NoError) {
        RTXDebug::Printf("[%s] BLANK TAPE ASSUMED\n", drive);
        mediaFormat = kBlank;
        return mediaFormat;
    }
    if (oldHeader->IsValid()) {
        // A valid header of this older kind is logged but keeps kUnusable; only the other valid
        // headers give kLegacyTape.
        if (oldHeader->IsAlpha()) {
            RTXDebug::Printf("AMAZINGLY OLD FORMAT TAPE v%03xH [ClusterCount %08xH]\n", oldHeader->Version(),
                             oldHeader->ClusterCount());
        } else {
            RTXDebug::Printf("OLD FORMAT TAPE v%03xH [ClusterCount %08xH]\n", oldHeader->Version(),
                             oldHeader->ClusterCount());
            mediaFormat = kLegacyTape;
        }
        return mediaFormat;
    }
    // The block already read is looked at again as a tar header, which saves a second read and
    // leaves the tape where it stands.
    std::memcpy(tarHeader->Buffer(), oldHeader->Buffer(), TarHeader::kBlockSize);
    if (!tarHeader->IsValid()) {
        RTXDebug::Printf("UNKNOWN TAPE FORMAT\n");
        return mediaFormat;
    }
    // Cleared before the name is tested, so a foreign tar tape does not keep the number of the
    // medium before it. The returns above leave both values alone.
    tapeNumber = -1;
    setIdentifier = 0;
    char name[TarHeader::kNameLength + 1];
    tarHeader->NameText(name, sizeof name);
    int number = -1;
    // A first file named "!TAPE.2" gives number 2, which is the third medium of a set, as the
    // numbers start at 0.
    if (!MarkerNumber(name, &number)) {
        RTXDebug::Printf("UNKNOWN TAR TAPE [first file is %s]\n", name);
        return mediaFormat;
    }
    tapeNumber = number;
    RTXDebug::Printf("TAPE #%03d DETECTED [ID=%08lxH]\n", tapeNumber, setIdentifier);
    mediaFormat = kArchiveMedium;
    return mediaFormat;
}

// The file-system type of the archive volume: the kind the file system
// manager gave the volume when it made it (a FAT disk on a host bus is
// served by the host, so its volume is a host volume whatever its boot
// sector says; a stand-in volume has no device to read). Only a volume
// whose kind was never found is asked of the medium itself; there a host
// answer is the manager's name for a medium it could not read (no host
// serves a volume of our own device's), so the kind stays unknown and the
// mount tells a blank disc from an unreadable one.
int Archiver::DiskKind(FileVolume *volume) const
{
    // DiskFormat() passes null when there is no device or it has no volume; the unknown kind then
    // leads it on to the mount check, which ends in kUnusable.
    if (!volume)
        return kUnknownVolume;
    const int kind = volume->FileSysType();
    if (kind != kUnknownVolume || !theFileSystem || !theFileSystem->DeviceForVolume(volume->VolumeID()))
        return kind;
    const int found = theFileSystem->GetFileSystemType(volume->VolumeID());
    return found == kHostVolume ? kUnknownVolume : found;
}

// The disk steps of GetFormat: the code of what the archive volume holds.
int Archiver::DiskFormat()
{
    const int id = Device();
    FileVolume *volume = id >= 0 && theFileSystem ? theFileSystem->Volume(id) : nullptr;
    // Set before anything is recognised, so it points to the device's volume even when the answer
    // is kUnusable, and is null when there is none.
    archiveVolume = volume;
    const int type = DiskKind(volume);
    const char drive[2] = {id >= 0 ? FileSystem::VolumeToLetter(id) : '-', 0};
    // Answered before any mount: a host disk is not searched for a marker and simply gets number
    // 0.
    if (FileSystem::IsNetworkDrive(id) || type == kHostVolume) {
        tapeNumber = 0;
        RTXDebug::Printf("OS disk detected\n");
        return kHostDisk;
    }
    if (type == kUdfVolume) {
        RTXDebug::Printf("UDF disk detected\n");
        return kUDF;
    }
    const err::Code mounted = volume ? volume->Mount(0) : err::NoVolume;
    // Only this mount error can mean a blank disk; the others fall through to the check below. A
    // host-connected DVD that still yields a volume name holds something, so it is reported as
    // unusable and not offered as blank.
    if (mounted == err::InvalidPartition) {
        char name[16] = "";
        if (FileSystem::IsHostConnectedDVD(id))
            (void)theFileSystem->GetHostConnectedDVDVolName(name);  // no name read: a blank disc
        if (name[0]) {
            RTXDebug::Printf("Unknown format '%s' disk detected\n", name);
            return kUnusable;
        }
        RTXDebug::Printf("[%s] BLANK DISK ASSUMED\n", drive);
        return kBlank;
    }
    // Also catches a null volume, for which the code is NoVolume, and the order of the two tests
    // keeps the pointer from being used then. Everything below relies on a volume that exists and
    // is mounted.
    if (mounted != err::NoError || !volume->IsMounted()) {
        RTXDebug::Printf("[%s] Can't mount disk\n", drive);
        return kUnusable;
    }
    if (type == kHfsVolume || type == kHfsPlusVolume) {
        RTXDebug::Printf("Mac HFS disk detected\n");
        return kMacDisk;
    }
    // The marker is looked for before the file system type decides, because an archive disk may
    // have a type that would otherwise be answered as a plain data disk further down.
    if (Directory *root = volume->RootDir()) {
        for (int i = 0; i < root->EntryCount(); ++i) {
            const DirEntry *e = root->Entry(i);
            if (!e || e->IsEmpty() || e->IsLongFilename() || e->IsSubdir() || e->IsVolume())
                continue;
            const std::string name = e->GetFilename();
            // Searching backwards from position 0 can match only at the very start: "!TAPE.1"
            // passes, "MY!TAPE.1" does not.
            if (name.rfind(std::string(StartHeader()) + ".", 0) != 0)
                continue;
            // Cleared for each candidate before its number is read, so a rejected marker leaves
            // nothing over from an earlier medium.
            tapeNumber = -1;
            setIdentifier = 0;
            const int number = BackupDiskNumber(name.c_str());
            // A marker without a usable number does not end the search; a later entry may still be
            // a good one.
            if (number < 0)
                continue;
            tapeNumber = number;
            RTXDebug::Printf("BACKUP disk #%03d detected [ID=%08lxH]\n", tapeNumber, setIdentifier);
            return kArchiveMedium;
        }
    }
    // Must come before the FAT32 test, or a FAT32 disk with this entry would be answered as
    // kFat32Disk.
    if (volume->IsFile("\\AUDIO", kFolderAttribute)) {
        RTXDebug::Printf("AUDIO disk detected\n");
        return kAudioDisk;
    }
    // An audio volume without the entry tested above is treated as a data disk too.
    if (type == kFat32Volume || type == kAudioVolume) {
        RTXDebug::Printf("FAT32 disk detected\n");
        return kFat32Disk;
    }
    if (volume->IsRFSAligned() && type == kAudioVolume)
        RTXDebug::Printf("UNKNOWN (not an archive) DISK FORMAT\n");
    else
        RTXDebug::Printf("UNKNOWN (wrong cluster size?) DISK FORMAT\n");
    return kUnusable;
}

// ---------------------------------------------------------------- formatting

// The device's mounted volume becomes the archive volume, browsed from its
// root, with the archive folder set from the browser.
void Archiver::TakeArchiveVolume()
{
    archiveVolume = theFileSystem ? theFileSystem->Volume(Device()) : nullptr;
    if (!archiveVolume)
        return;
    (void)archiveVolume->Mount(0);  // a volume that cannot be read shows in the next step that uses it
    // The manager needs no test here: archiveVolume is not null, so it came from it. The old list
    // entries are dropped before the browser position is restored, and the archive folder is set
    // last because it depends on that position.
    if (MorvaDirExplorer *browser = theFileSystem->DirExplorer(Device())) {
        archiveVolume->ClearFileListEntries();
        (void)browser->InitRestore(archiveVolume);  // a browser that cannot come back starts at the root
    }
    SetArchiveDir();
}

// On a disk, kFat32Disk makes a plain data disk without a start header, and any other format an
// archive disk with one. On a tape the catalog partition is made if needed, and then the start
// header, the end mark and the end footer are written in that order. The new format is stored only
// once the disk or the partition is ready for use.
err::Code Archiver::FormatTape(int clusterBytes, int format)
{
    const int id = Device();
    if (DiskBackupFlag()) {
        FileVolume *volume = theFileSystem ? theFileSystem->Volume(id) : nullptr;
        // The old file system has to be let go before the disk is rewritten under it. If that
        // fails, a data disk returns the code as it is, while an archive disk reports it below as
        // a failed format.
        err::Code code = volume ? volume->Unmount(1) : err::NoVolume;
        if (format == kFat32Disk) {
            if (code != err::NoError)
                return code;
            // A successful unmount above means that the manager and the volume exist, so neither
            // is tested again.
            if (theFileSystem->RequiresFormatting(id)) {
                State(kFormatting);
                if ((code = theFileSystem->FormatDVDDevice(id, 0, nullptr)) != err::NoError) {
                    RTXDebug::Printf("Disk error %d: can't low-level format [%s]\n", int(code), ErrorText(code));
                    Message("%s", "CANT FORMAT DISK");
                    // The caller gets NoVolume for whatever went wrong; the real code is found
                    // only in the log.
                    ErrorCode(err::NoVolume);
                    return err::NoVolume;
                }
            }
            State(kInitializing);
            RI8::DiskSetup setup;
            setup.volume = id;
            setup.clusterBytes = clusterBytes;
            setup.kind = 32;
            code = theRI8 ? theRI8->InitDisk(setup) : err::NoVolume;
            if (code != err::NoError) {
                RTXDebug::Printf("Can't initialize Fat32 data disk [%s]\n", ErrorText(code));
                Message("%s", "CAN'T INIT DISK");
                ErrorCode(err::NoVolume);
                return err::NoVolume;
            }
            mediaFormat = format;
            TakeArchiveVolume();
            return err::NoError;
        }
        // The disk is set up with the current tapeNumber, so that has to be right before the call;
        // GetNextTape() has already counted it up for a continued set.
        if (code == err::NoError)
            code = theRI8 ? theRI8->InitArchiveDisk(id, tapeNumber, clusterBytes) : err::NoVolume;
        if (code != err::NoError) {
            RTXDebug::Printf("Can't initialize archive disk [%s]\n", ErrorText(code));
            Message("%s", "CANT FORMAT DISK");
            ErrorCode(err::NoVolume);
            return err::NoVolume;
        }
        mediaFormat = format;
        // The fresh volume is mounted and its archive folder set before the start header is
        // written.
        TakeArchiveVolume();
        return BackupStartHeader();
    }
    err::Code code;
    // A tape that already has its partitions keeps them, and only its contents are started anew.
    if (!theFileSystem->IsTapePartitioned(id)) {
        if (!theFileSystem->IsTapePartitionable(id)) {
            RTXDebug::Printf("No tape partition support!\n");
            Message("%s", "UNSUPPORTED TAPE\nDRIVE. HIT A KEY");
            ErrorCode(err::NoVolume);
            return err::NoVolume;
        }
        if (RewindTape() == err::NoError) {
            State(kFormatting);
            if ((code = theFileSystem->CreateTapePartition(id, kCatalogKBytes)) != err::NoError) {
                RTXDebug::Printf("Can't create partition [%s]\n", ErrorText(code));
                return DeviceFailure(code, "CANT FORMAT TAPE");
            }
        }
    }
    // The start header belongs at block 0 of the catalog partition, wherever the steps above have
    // left the tape.
    if ((code = SelectPartition(kCatalogPartition, 0)) != err::NoError) {
        RTXDebug::Printf("Can't select partition [%s]\n", ErrorText(code));
        return DeviceFailure(code, "CANT FORMAT TAPE");
    }
    mediaFormat = format;
    if ((code = BackupStartHeader()) != err::NoError) {
        RTXDebug::Printf("Can't backup [%s]\n", ErrorText(code));
        return DeviceFailure(code, "CANT BACKUP");
    }
    // Kept before MarkEOD(), which moves currentBlock on by two: with currentBlock at 10 the
    // footer is given 10, although the tape then stands at 12.
    const unsigned long dataEnd = currentBlock;
    if ((code = MarkEOD()) != err::NoError) {
        RTXDebug::Printf("Can't mark eod [%s]\n", ErrorText(code));
        return DeviceFailure(code, "CANT BACKUP");
    }
    return BackupEndFooter(dataEnd);
}

// ---------------------------------------------------------------- positions

err::Code Archiver::SelectPartition(int partition, unsigned long block)
{
    State(kChangingPartitions);
    // The state and the status text are set before the return for disks, so the display shows the
    // same steps for both kinds of medium.
    if (partition == kCatalogPartition)
        Status("%s", "FINDINGCATALOG");
    else
        Status("%s", Mode() == kBackup ? "FINDINGDATAEND" : "FINDINGDATASET");
    if (DiskBackupFlag())
        return err::NoError;
    const int id = Device();
    unsigned char at = 0;
    unsigned long where = 0;
    err::Code code = theFileSystem ? theFileSystem->GetTapePosition(id, &at, &where, nullptr) : err::NoSCSIDevice;
    // An unreadable position is taken as the start of partition 0, so a request for the catalog
    // partition still sends a locate.
    if (code != err::NoError) {
        RTXDebug::Printf("Can't get current position [%s]\n", ErrorText(code));
        at = 0;
        where = 0;
    }
    // No command goes to the drive when the tape already stands at the wanted place.
    if (at == partition && where == block)
        return code;
    // Tells the drive whether the partition changes as well: from partition 0 to block 0 of
    // partition 1 this is 1, from block 50 to block 0 within partition 1 it is 0.
    const int changes = at != partition ? 1 : 0;
    const err::Code located = theFileSystem->LocateTape(id, block, changes, (unsigned char)partition, 0);
    if (located == err::NoError) {
        currentBlock = block;
        return code;
    }
    RTXDebug::Printf("Can't locate to LBA=%08lx PART=%x [%s]\n", block, partition, ErrorText(located));
    char message[kMessageSize];
    std::snprintf(message, sizeof message, "CAN'T LOCATE P=%x\nLBA=%08lxH", partition, block);
    return DeviceFailure(located, message);
}

err::Code Archiver::MarkEOD()
{
    if (DiskBackupFlag())
        return err::NoError;
    // Writes two blocks just as blockBuffer holds them at this moment; a tar archive ends with two
    // blocks of zeros.
    const err::Code code =
        theFileSystem ? theFileSystem->WriteTapeBuffer(Device(), blockBuffer.get(), 2) : err::NoSCSIDevice;
    if (code == err::NoError) {
        // Moved on only after a successful write, so that currentBlock stays in step with the
        // tape.
        currentBlock += 2;
        return code;
    }
    RTXDebug::Printf("Can't write EOD [%s]\n", ErrorText(code));
    return DeviceFailure(code, "CAN'T MARK TAPE");
}

// Moves to the end of the data and then asks the drive where that is, because the skip itself
// returns no position. The block pointer may be null, and on failure its target is left unwritten.
err::Code Archiver::SpaceEOD(unsigned long *block)
{
    if (DiskBackupFlag()) {
        // currentBlock is not changed for a disk.
        if (block)
            *block = kDiskDataEnd;
        return err::NoError;
    }
    const int id = Device();
    err::Code code = theFileSystem ? theFileSystem->SkipEOD(id) : err::NoSCSIDevice;
    if (code == err::NoError) {
        unsigned char at = 0;
        unsigned long where = 0;
        code = theFileSystem->GetTapePosition(id, &at, &where, nullptr);
        if (code == err::NoError) {
            currentBlock = where;
            if (block)
                *block = where;
            return code;
        }
    }
    RTXDebug::Printf("Can't space to EOD [%s]\n", ErrorText(code));
    return DeviceFailure(code, "CAN'T FIND DATA\nEND. HIT A KEY");
}

err::Code Archiver::SkipBlocks(const char *name, int count)
{
    AssertTapeDrive();
    const char *shown = name ? name : "RECOVER.CAT";
    // The count is in blocks and the log shows bytes: 16 blocks appear as 00002000H.
    if (name)
        RTXDebug::Printf("Skipping %s [%08lxH] ...\n", name, (unsigned long)count * 512ul);
    const err::Code code = theFileSystem ? theFileSystem->SkipBlocks(Device(), count) : err::NoSCSIDevice;
    if (code != err::NoError) {
        RTXDebug::Printf("Can't skip %s [%s] %04xH\n", shown, ErrorText(code), unsigned(code));
        // The user knows about their own cancel, so it gets no message, but it is recorded and
        // ejects the tape like any other failure. A caller must not go on with the medium after an
        // error from here.
        if (code != err::UserCancelled)
            Message("CAN'T SKIP FILE\n%.16s", shown);
        ErrorCode(code);
        CheckSense(code);
        Eject(0);
        return code;
    }
    // The total is unsigned, so taking off more than it holds would wrap to a huge number. A skip
    // of 30 from 100 leaves 70; a skip of 100 or more leaves the total as it was.
    if (count > 0 && reporter->TotalBlocks() > (unsigned long)count)
        reporter->TotalBlocks(reporter->TotalBlocks() - (unsigned long)count);
    // A negative count works as well: the unsigned sum wraps around, so block 50 with a count of
    // -10 gives 40.
    currentBlock += (unsigned long)count;
    return code;
}

// Counts in blocks of 512 bytes and is never negative. Room that can't be found out on a tape is
// given as kUnknownBlocksLeft, while a disk without a volume counts as full.
long long Archiver::TapeBlocksLeft()
{
    const int id = Device();
    if (DiskBackupFlag()) {
        const Prefs *prefs = theController ? theController->Prefs() : nullptr;
        // With this preference on, a network device is not asked for its free space at all.
        if (id == FileSystem::kNetworkID && prefs && prefs->NetworkTransferProtocolFlag())
            return kUnknownBlocksLeft;
        FileVolume *volume = theFileSystem ? theFileSystem->Volume(id) : nullptr;
        const long long free = volume ? volume->FreeBytes() : 0;
        // Rounded down to whole blocks: 1500 free bytes are 2 blocks.
        return free > 0 ? free / 512 : 0;
    }
    unsigned char at = 0;
    unsigned long where = 0;
    err::Code code = theFileSystem ? theFileSystem->GetTapePosition(id, &at, &where, nullptr) : err::NoSCSIDevice;
    if (code != err::NoError) {
        RTXDebug::Printf("Can't get current position [%s]\n", ErrorText(code));
        RTXDebug::Printf("TapeBlocksLeft(): JUST A WILD GUESS!\n");
        return kUnknownBlocksLeft;
    }
    // Starts at -1 so that a call which succeeds without filling in a value is still taken as
    // unknown.
    long kilobytes = -1;
    if (at == kCatalogPartition) {
        // The last argument follows the partition, 1 here and 0 for the data partition below. A
        // kilobyte is two blocks, so 300 KB give 600.
        if (theFileSystem->GetTapeKBytesLeft(id, &kilobytes, 0, 1) == err::NoError && kilobytes >= 0)
            return 2LL * kilobytes;
        RTXDebug::Printf("TapeBlocksLeft(): JUST A WILD GUESS!\n");
        return kUnknownBlocksLeft;
    }
    code = theFileSystem->GetTapeKBytesLeft(id, &kilobytes, 0, 0);
    if (code == err::NoError && kilobytes != -1 && kilobytes >= 0)
        return 2LL * kilobytes;
    RTXDebug::Printf("TapeBlocksLeft(): Total#=%08xH curLBA=%08lxH\n", 0u, where);
    RTXDebug::Printf("TapeBlocksLeft(): JUST A WILD GUESS!\n");
    return kUnknownBlocksLeft;
}

// ---------------------------------------------------------------- next medium

void Archiver::GetNextTape()
{
    RTXDebug::Printf("Archive %s #%03d is full\n", DiskBackupFlag() ? "DISK" : "TAPE", tapeNumber);
    // Modes other than backup, export and restore get only the log line above.
    const int m = Mode();
    if (m == kBackup || m == kExport) {
        // A set is recorded as continued; a plain export writes no set.
        const bool set = m == kBackup || BackupFormat();
        // Has to run while the full medium is still in the drive and the catalog still has its
        // entries; both are given up further down.
        const err::Code code = set ? UpdateCatalog(dataSet.get(), ".TMP", 1) : err::NoError;
        // An abort can arrive with a code of NoError, so the error is recorded only when there is
        // one. Either way the medium is ejected and no further one is asked for.
        if (code != err::NoError || IsAborting()) {
            if (code != err::NoError) {
                RTXDebug::Printf("Update Catalog failed\n");
                ErrorCode(code);
            }
            Eject(0);
            return;
        }
        char text[kMessageSize];
        std::snprintf(text, sizeof text, "TAPE %d IS FULL!", tapeNumber + 1);
        Message("%s", TranslateText(text));
        // Counted up after the message, which names the full medium, and before the wait. From
        // medium 0 both values become 1, and the non-zero firstTape makes WaitForTape() ask for a
        // new tape.
        ++tapeNumber;
        firstTape = tapeNumber;
        catalog->Reset();
        // The full medium goes out before the wait starts, so that the wait is for the one that
        // follows it.
        ReleaseForNextMedium();
        WaitForTape();
        return;
    }
    if (m == kRestore) {
        ReleaseForNextMedium();
        // Set before WaitForTape(), which builds its prompt from it: after medium 0 this is 1 and
        // the display reads "INSERT TAPE 2". tapeNumber itself stays as it is here.
        wantedTape = tapeNumber + 1;
        WaitForTape();
    }
}

// A removable disk the engine does not record on is unmounted; the medium
// is unlocked and taken out. Nothing here ends the operation: the job
// waits in WAITING_FOR_TAPE for the next medium with its error code kept.
void Archiver::ReleaseForNextMedium()
{
    const int id = Device();
    if (!theFileSystem || id < 0)
        return;
    const FileVolume *engineSave = theRI8 ? theRI8->SaveVolume() : nullptr;
    // The medium holding the engine's save volume stays mounted and locked, since the engine still
    // uses it.
    if (engineSave && engineSave->VolumeID() == id)
        return;
    if (DiskBackupFlag()) {
        if (FileVolume *volume = theFileSystem->Volume(id); volume && volume->IsMounted())
            (void)volume->Unmount(1);  // a volume that will not let go is given up with its medium
    }
    if (!theFileSystem->IsRemovable(id, 1))
        return;
    // Goes straight to the manager and not through UnlockTape(), which would change the state and
    // record an error code. A failure here is only logged, and the job goes on to wait.
    const err::Code code = theFileSystem->Unlock(id, 1, 0);
    if (code != err::NoError)
        RTXDebug::Printf("Can't unlock tape [%s]\n", ErrorText(code));
}
