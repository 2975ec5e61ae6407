// The medium side of the archive task: identifying the medium in the
// archive device and deciding what the running operation may do with it,
// releasing and ejecting it, the capacity rule, the working folders on the
// audio disk and the archive folder on the device, and the project files
// and flattened-file maps the backup, export and restore read and write.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "archiver/Archiver.h"
#include "audio/CardCount.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/Directory.h"
#include "model/FlatMap.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "util/UtilHooks.h"
#include "volume/VolumeKind.h"

namespace {

constexpr unsigned long kProjectVersion = 292;
// Kept apart from the project version because the two kinds of record file are opened with their
// own number, the same one for reading and writing.
constexpr unsigned long kFlatMapVersion = 1;
constexpr int kProjectTracks = 48;
constexpr int kPathSize = 256;
// Blocks kept free on the medium beyond what a backup needs.
constexpr long long kReserveBlocks = 2048;
// Serves twice in CheckRestoreMedium: as the number of sets it makes up and as the highest project
// number it marks in each.
constexpr int kRescueSets = 999;
// Every undo level a project file holds.
constexpr int kAllUndoLevels = 99;

// A record file at dir + "\" + name: the body's status, else the close's;
// err::NoMemory when there is no stream to make. End of file counts as
// success for a reader.
int WithRecordStream(FileVolume *volume, const char *dir, const char *name, unsigned long version, int mode,
                     const std::function<err::Code(FileStream *)> &body)
{
    if (!volume)
        return err::NoMemory;
    char path[kPathSize];
    // A null folder gives a path starting with the backslash, that is, in the root. Longer paths
    // are cut to the buffer size.
    std::snprintf(path, sizeof path, "%s\\%s", dir ? dir : "", name ? name : "");
    std::unique_ptr<TextFileStream> stream(new (std::nothrow) TextFileStream(volume, path, version, mode));
    if (!stream)
        return err::NoMemory;
    // If opening fails, neither the body nor Close runs and the open error is returned.
    err::Code result = stream->Open();
    if (result == err::NoError) {
        result = body(stream.get());
        // Only a reader may run into the end of the file; for a writer the same code remains an
        // error.
        if (result == err::EndOfFile && mode == FileStream::kRead)
            result = err::NoError;
        // Must come before Close, so the stream knows of the failure when it is closed.
        if (result != err::NoError && mode == FileStream::kWrite)
            (void)stream->FailSave(result);  // a half-written file never replaces the old one
        const err::Code closed = stream->Close();
        // The first error wins: a close error is reported only if the body succeeded.
        if (result == err::NoError)
            result = closed;
    }
    return result;
}

}  // namespace

// ---------------------------------------------------------------- settings

int Archiver::ArchiveFormat() const { return theController ? theController->ArchiveFormat() : 0; }
int Archiver::ArchiveWriteMode() const { return theController ? theController->ArchiveWriteMode() : 0; }

int Archiver::BackupMode() const
{
    const ::Prefs *prefs = theController ? theController->Prefs() : nullptr;
    return prefs ? prefs->BackupMode() : 0;
}

bool Archiver::NetworkTransfer() const
{
    const ::Prefs *prefs = theController ? theController->Prefs() : nullptr;
    return prefs && prefs->NetworkTransferProtocolFlag() != 0;
}

// A true result also proves that theFileSystem exists, which CheckTape, Eject and CheckSize rely
// on when they use it without a test of their own.
bool Archiver::IsRemovableDevice() const
{
    const int id = Device();
    return id >= 0 && theFileSystem && theFileSystem->IsRemovable(id, 0);
}

bool Archiver::IsMountedAudioDevice() const
{
    const int id = Device();
    return id >= 0 && theRI8 && theRI8->IsMountedAudioVolume(id) != 0;
}

char Archiver::DeviceLetter() const
{
    const int id = Device();
    return id >= 0 ? FileSystem::VolumeToLetter(id) : '-';
}

// ---------------------------------------------------------------- files

int Archiver::LoadSong(FileVolume *volume, const char *dir, const char *name, Song *song)
{
    if (!song)
        return err::BadValue;
    const int result = WithRecordStream(volume, dir, name, kProjectVersion, FileStream::kRead, [&](FileStream *s) {
        return song->Import(s, kProjectTracks, 0, -1, kAllUndoLevels);
    });
    // Done only after a complete read, so a failed load leaves the engine's file parameters as
    // they were.
    if (result == err::NoError && theRI8)
        theRI8->SetFileParameters(1, 0);
    return result;
}

int Archiver::SaveSong(FileVolume *volume, const char *dir, const char *name, Song *song)
{
    if (!song)
        return err::BadValue;
    return WithRecordStream(volume, dir, name, kProjectVersion, FileStream::kWrite,
                            [&](FileStream *s) { return song->Export(s, kProjectTracks, 0, 1, kAllUndoLevels); });
}

// Takes ownership and frees the map held before; passing null drops it. Because this method bears
// the type's name, members must write ::FlatMap to mean the type.
void Archiver::FlatMap(std::unique_ptr<::FlatMap> map) { flatMap = std::move(map); }

int Archiver::LoadFlatMap(FileVolume *volume, const char *dir, const char *name)
{
    // Reading creates the map if there is none, while SaveFlatMap refuses with err::BadValue when
    // there is nothing to write.
    if (!flatMap)
        flatMap = std::make_unique<::FlatMap>();
    return WithRecordStream(volume, dir, name, kFlatMapVersion, FileStream::kRead,
                            [&](FileStream *s) { return flatMap->Import(s); });
}

int Archiver::SaveFlatMap(FileVolume *volume, const char *dir, const char *name)
{
    if (!flatMap)
        return err::BadValue;
    return WithRecordStream(volume, dir, name, kFlatMapVersion, FileStream::kWrite,
                            [&](FileStream *s) { return flatMap->Export(s); });
}

// ---------------------------------------------------------------- the check

// Confirms with the format-first and overwrite flags; a format asked for
// on a disk the engine records on ends as a failed format instead: one
// YES would otherwise format the recording disk under the running engine.
void Archiver::ConfirmMedium(int format, int overwrite)
{
    if (format && IsMountedAudioDevice()) {
        RTXDebug::Printf("Won't format mounted audio disk %c:\n", DeviceLetter());
        // The error is set before Eject, which ends in DoAbort; the confirming state is not
        // entered on this path.
        ErrorCode(err::NoVolume);
        Message("CANT FORMAT DISK");
        Eject(0);
        return;
    }
    // Both flags are stored before the state changes, so whatever acts on kConfirming finds the
    // values for this medium.
    formatFirst = format;
    overwritePrompt = overwrite;
    State(kConfirming);
}

// Logs the reason, shows the translated message if there is one and aborts through Eject, so
// callers return straight after it.
void Archiver::RejectMedium(const char *line, const char *message)
{
    RTXDebug::Printf("%s\n", line);
    if (message)
        Message("%s", TranslateText(message));
    Eject(0);
}

// The catalog of the medium; false when it cannot be read.
bool Archiver::ReadCatalog()
{
    // An installed hook replaces the whole read, for tape and disk alike.
    if (hooks.readCatalog)
        return hooks.readCatalog(*catalog) == err::NoError;
    if (!DiskBackupFlag()) {
        // A tape's catalog partition is not read yet: it reads as holding
        // no sets.
        StandIn("ReadCatalog");
        return true;
    }
    return ReadMediumCatalog() == err::NoError;
}

// Entry point of the medium check: lock, look for an unusable disc, read the format, then let the
// check for the running mode decide. Those checks end by asking for confirmation, by rejecting the
// medium or by leaving the state as it is.
void Archiver::CheckTape()
{
    (void)LockTape();  // a lock that fails is posted; the format read then finds no medium
    const int id = Device();
    const int m = Mode();
    // Only modes that write need a writable disc; restore and the others go straight on to the
    // format.
    if (IsRemovableDevice() && (m == kBackup || m == kExport) && FileSystem::IsHostConnectedDVD(id)) {
        // Emptiness is tested first, so an open or empty drive asks for a disc instead of
        // reporting the wrong type.
        if (theFileSystem->IsEmpty(id)) {
            Message(" DRIVE IS EMPTY\n   INSERT DISK");
            Eject(0);
            return;
        }
        if (!theFileSystem->IsWriteableDisk(id)) {
            Message("WRONG MEDIA TYPE\n  INSERT DISK");
            Eject(0);
            return;
        }
    }
    State(kChecking);
    (void)GetFormat();
    switch (m) {
    case kBackup:
    case kExport: CheckBackupMedium(); break;
    case kRestore: CheckRestoreMedium(); break;
    case kDiscard:
    case kSalvage: CheckDiscardMedium(); break;
    // An import has no catalog to examine, so it goes to confirmation whatever the format.
    case kImport: State(kConfirming); break;
    default: break;
    }
}

// Decides between adding to the medium and formatting it first. ConfirmMedium(0, 0) appends, (1,
// 0) formats a blank medium and (1, 1) warns that contents will be overwritten.
void Archiver::CheckBackupMedium()
{
    const int format = ArchiveFormat();
    // The archive formats for which the catalog is read and cluster sizes must agree; other
    // formats skip both steps.
    const bool setFormat = format >= 3 && format <= 6;
    switch (mediaFormat) {
    case 5:
        if (ArchiveWriteMode() == 0 && setFormat) {
            catalog->Reset();
            if (!ReadCatalog()) {
                catalog->Reset();
                return;
            }
            // Read the catalog first: the next free set number comes from the sets it lists.
            dataSetNumber = catalog->NextSetNumber();
        }
        ConfirmMedium(0, 0);
        return;
    case 1: ConfirmMedium(1, 0); return;
    case 0:
    case 4:
        RTXDebug::Printf("Backing up/exporting to format %x not supported - prompt to overwrite\n", mediaFormat);
        ConfirmMedium(1, 1);
        return;
    case 3:
    case 6:
    case 7:
    case 9: break;
    // An unlisted format returns without asking, so no confirmation is offered.
    default: return;
    }
    if (setFormat) {
        if (mediaFormat == 7) {
            RTXDebug::Printf("Backing up to HFS on our bus not supported\n");
            ConfirmMedium(1, 1);
            return;
        }
        FileVolume *save = ChooseSaveVolume();
        const unsigned long a = save ? save->BytesPerCluster() : 0;
        const unsigned long b = archiveVolume ? archiveVolume->BytesPerCluster() : 0;
        // Format 3 needs equal cluster sizes. The other formats accept an archive cluster that
        // divides the audio cluster: 32768 over 8192 leaves no remainder and passes, 32768 over
        // 65536 does not and leads to a format. Testing b for 0 first keeps the modulo from
        // dividing by zero.
        if (a != b) {
            if (format == 3) {
                RTXDebug::Printf("backup disk cluster size %luK differs from audio disk cluster size %luK\n", b / 1024,
                                 a / 1024);
                ConfirmMedium(1, 1);
                return;
            }
            if (b == 0 || a % b != 0) {
                RTXDebug::Printf("archive disk cluster size %luK differs from audio disk cluster size %luK\n", b / 1024,
                                 a / 1024);
                ConfirmMedium(1, 1);
                return;
            }
        }
    }
    // Also fills selectionName, which CheckSize later uses to decide whether a backup may spill
    // over.
    SetArchiveDir();
    const bool overwrite = BackupMode() == 1;
    if (ArchiveWriteMode() == 0 && setFormat && !overwrite) {
        catalog->Reset();
        if (!ReadCatalog()) {  // also a catalog that already holds this backup
            catalog->Reset();
            return;
        }
    }
    // Overwriting skips the catalog read above and empties the catalog, as the old sets will not
    // survive the format.
    if (overwrite) {
        ConfirmMedium(1, 1);
        catalog->Reset();
        return;
    }
    dataSetNumber = catalog->NextSetNumber();
    ConfirmMedium(0, 0);
}

void Archiver::CheckRestoreMedium()
{
    switch (mediaFormat) {
    case 1: RejectMedium("Rejecting blank media", " TAPE IS BLANK"); return;
    case 4: RejectMedium("Rejecting UDF format restore", "INVALID TAPE FMT"); return;
    case 3:
    case 5:
    case 6:
    case 7:
    case 9: break;
    default: RejectMedium("Rejecting unknown format restore", "INVALID TAPE FMT"); return;
    }
    catalog->Reset();
    // Rescue reads no catalog; it makes one up, so that the normal restore path has sets and
    // projects to work through.
    if (RescueFlag()) {
        backupTime = mediumId;
        const unsigned long start = (unsigned long)restoreStartBlock.load(std::memory_order_acquire);
        for (int n = 0; n < kRescueSets; ++n) {
            std::unique_ptr<::DataSet> set(new (std::nothrow)::DataSet());
            if (!set) {
                RTXDebug::Printf("Can't create hack data set\n");
                Eject(0);
                continue;
            }
            set->Name("RECOVERY SET");
            set->StartTape(tapeNumber);
            set->TapeNumber((unsigned long)tapeNumber);
            // The 1s here and below are fillers that make the set look present; the real times and
            // lengths are not known at this point.
            set->BackupTime(1);
            set->BlockCount(1);
            set->SelectedFlag(1);
            set->BackupFormat(3);
            set->TapeStatus(1);
            set->FirstTrack(1);
            set->LastTrack(48);
            // Only the first set knows where to begin, the start block chosen for the rescue; the
            // rest carry 0.
            set->StartBlock(n == 0 ? start : 0);
            for (int p = 1; p <= kRescueSets; ++p)
                if (Project *project = set->Projects()->GetProject(p))
                    project->Time(1);
            (void)catalog->AddSet(std::move(set), n, "");
        }
    } else {
        // SetCount is asked only after a successful read, and a readable catalog without sets is
        // treated like an unreadable one.
        if (!ReadCatalog() || catalog->SetCount() == 0) {
            catalog->Reset();
            (void)Unload(1);
            ErrorCode(err::EndOfFile);
            Message("NO BACKUPS FOUND");
            State(kConfirming);
            return;
        }
        // A negative wantedTape accepts any tape. Otherwise a wrong number ejects the medium,
        // unless the expert flag is on, when the mismatch is only logged.
        if (wantedTape >= 0 && tapeNumber != wantedTape) {
            RTXDebug::Printf("Expecting %s #%03d, but found #%03d\n", TranslateText("TAPE"), wantedTape, tapeNumber);
            if (!MORVA_expertFlag && !RescueFlag()) {
                catalog->Reset();
                Eject(0);
                return;
            }
        }
        if (RestoreSelection() == 0 && !IsSpaceAvailable(nullptr, nullptr, nullptr)) {
            RTXDebug::Printf("Not enough space\n");
            catalog->Reset();
            (void)Unload(1);
            Message("NOT ENOUGH SPACE");
            return;
        }
    }
    // True for the first medium of a restore. When a particular tape was awaited, the method ends
    // here without changing the state or starting a set.
    if (wantedTape < 0) {
        State(kConfirming);
        if (RescueFlag()) {
            // Rescue pins the tape now in the drive as the wanted one before DoSet runs.
            wantedTape = tapeNumber;
            mediumId = backupTime;
            DoSet();
        } else {
            RTXDebug::Printf("Detected %s #%03d\n", TranslateText("TAPE"), tapeNumber);
            // Without a chosen project the operation goes to kPreparing; with one the set is
            // started at once.
            if (ProjectNumber() == 0)
                State(kPreparing);
            else
                DoSet();
        }
    }
}

// Discard and salvage both need at least one set in the catalog. Unlike a restore, they refuse
// format 6, an audio disk.
void Archiver::CheckDiscardMedium()
{
    switch (mediaFormat) {
    case 1: RejectMedium("Rejecting blank media", " TAPE IS BLANK"); return;
    case 4: RejectMedium("UDF disk is not valid", "INVALID TAPE FMT"); return;
    case 6: RejectMedium("Audio disk is not valid", "AUDIO DISK FOUND"); return;
    case 3:
    case 5:
    case 7:
    case 9: break;
    default: RejectMedium("Rejecting unknown format disk", "INVALID TAPE FMT"); return;
    }
    backupTime = mediumId;
    catalog->Reset();
    // An unreadable catalog and an empty one end the same way, through the code below.
    if (ReadCatalog() && catalog->SetCount() > 0) {
        State(kConfirming);
        return;
    }
    catalog->Reset();
    ErrorCode(err::EndOfFile);
    // Discard releases the medium and returns to confirmation; salvage only shows its message and
    // leaves medium and state alone.
    if (Mode() == kDiscard) {
        (void)Unload(1);
        Message("NO BACKUPS FOUND");
        State(kConfirming);
    } else {
        Message("NONE TO RECOVER");
    }
}

// ---------------------------------------------------------------- release

int Archiver::Unload(int how)
{
    if (!IsRemovableDevice())
        return 0;
    const int id = Device();
    if (theRI8) {
        const int held = theRI8->IsMountedAudioVolume(id);
        if (held)
            return held;
    }
    if (archiveVolume && archiveVolume->IsMounted()) {
        (void)archiveVolume->Update(0);  // an unmount that follows writes what is left or reports it
        (void)archiveVolume->Unmount(1);
    }
    return UnlockTape(0, how);
}

// Ends the operation in each case, since DoAbort runs even when nothing can be ejected. A disk the
// engine has mounted for audio stays where it is.
void Archiver::Eject(int)
{
    const int id = Device();
    if (IsRemovableDevice()) {
        if (!IsMountedAudioDevice()) {
            if (archiveVolume && archiveVolume->IsMounted()) {
                // Set before the unmount so that the volume already knows of the eject while it is
                // being released.
                archiveVolume->EjectFlag(1);
                (void)archiveVolume->Update(0);
                (void)archiveVolume->Unmount(1);
            }
            archiveVolume = nullptr;  // the manager may replace the slot's volume
            // The listing belonged to the volume just let go.
            archiveListed = false;
            // The disc is pushed out only once the file system has let go of it; if the unmount
            // fails it stays in.
            if (theFileSystem->UnMountRemovableVolume(id) == err::NoError && FileSystem::IsHostConnectedDVD(id))
                (void)theFileSystem->EjectMedia(id, 0, 0);  // a disc that stays in is seen at the next check
        }
    } else if (MORVA_ioDebugFlag) {
        RTXDebug::Printf("can't eject non-SCSI drive %c:\n", DeviceLetter());
    }
    DoAbort();
}

// ---------------------------------------------------------------- capacity

int Archiver::CheckSize(unsigned long blocks)
{
    const long long left = TapeBlocksLeft();
    // Signed 64-bit arithmetic lets the result go negative when there is room. 10000 blocks with
    // 11000 left give 10000 - 11000 + 2048 = 1048 blocks short, shown as 536576 bytes; with 12048
    // left the result is 0 and the backup fits.
    const long long shortfall = (long long)blocks - left + kReserveBlocks;
    const int id = Device();
    const bool removable = IsRemovableDevice();
    if (removable) {
        if (theFileSystem->IsEmpty(id)) {
            Message(" DRIVE IS EMPTY\n   INSERT DISK");
            Eject(0);
            return err::WaitingForTapeOrDisk;
        }
        if (!theFileSystem->IsWriteableDisk(id)) {
            RTXDebug::Printf("invalid DVD media on %c\n", DeviceLetter());
            ErrorCode(err::FormatError);
            Message("WRONG MEDIA TYPE\n  INSERT DISK");
            return err::WaitingForTapeOrDisk;
        }
    }
    // Over the network transfer protocol the free space is not held against the backup.
    if (FileSystem::IsNetworkDrive(id) && NetworkTransfer())
        return 0;
    if (shortfall <= 0)
        return 0;
    char size[32];
    FileSystem::SizeString(size, shortfall * 512);
    // selectionName is empty when SetArchiveDir found no selection or just ".", which counts as
    // the root.
    if (removable && selectionName[0] == '\0')
        return 0;  // from the root the backup runs on until the medium is full
    if (removable)
        RTXDebug::Printf("Spill-over allowed from <root directory> only\n");
    else
        RTXDebug::Printf("Not enough space: %s\n", size);
    ErrorCode(err::DiskFull);
    Message("NOT ENOUGH SPACE");
    Message("%s XTRA REQ'D", size);
    if (removable)
        Message("TO SPILL, SELECT\n<root directory>");
    return err::WaitingForTapeOrDisk;
}

// ---------------------------------------------------------------- folders

// The engine's save volume; with two or more audio cards and a device
// chosen, the engine's volume of the device's group.
FileVolume *Archiver::ChooseSaveVolume() const
{
    if (!theRI8)
        return nullptr;
    // A relaxed load suffices, as only the number itself matters here and no other data is read on
    // the strength of it.
    const int cards = cardCount.load(std::memory_order_relaxed);
    const int id = Device();
    if (cards >= 2 && id >= 0) {
        const int volume = theRI8->CurrentVolume(UnitNumber());
        // If the engine has no such volume, the choice falls through to the ordinary save volume.
        if (FileVolume *v = theRI8->Volume(volume))
            return v;
    }
    return theRI8->SaveVolume();
}

void Archiver::InitDirs()
{
    saveDirsVolume = ChooseSaveVolume();
    // Cleared first, so folders of an earlier volume cannot outlive a change to one that is
    // missing or not mounted.
    projectDir = backupDir = catalogDir = nullptr;
    dummyEntry = false;
    if (saveDirsVolume && saveDirsVolume->IsMounted()) {
        // Transfer sizes follow the save volume's clusters; without a mounted volume the former
        // values remain.
        bufferSize = int(saveDirsVolume->BytesPerCluster());
        clusterSamples = int(saveDirsVolume->SamplesPerCluster());
        RTXDebug::Printf("***Archiver using cluster size %xH bytes (%xH samples)\n", unsigned(bufferSize),
                         unsigned(clusterSamples));
        const int id = saveDirsVolume->VolumeID();
        projectDir = theRI8->ProjectDir(id);
        catalogDir = theRI8->RestoreDir(id);
        if (!catalogDir)
            RTXDebug::Printf("AAAAAA! NO CATALOG DIR!\n");
        backupDir = theRI8->BackupDir(id);
        if (backupDir) {
            // Looked for only when the backup folder exists, so the log names the folder, not the
            // entry, as the first thing missing.
            dummyEntry = saveDirsVolume->FindFile("\\BACKUP\\DUMMY", 0) != nullptr;
            if (!dummyEntry)
                RTXDebug::Printf("AAAAAA! NO DUMMY ENTRY!\n");
        } else {
            RTXDebug::Printf("AAAAAA! NO BACKUP DIR!\n");
        }
    } else {
        RTXDebug::Printf("AAAAAA! NO SAVE VOLUME!\n");
    }
    // One test for all four conditions; the lines logged above tell which one failed.
    if (!(projectDir && backupDir && catalogDir && dummyEntry))
        AssertFailedLine("projectDir && backupDir && catalogDir && dummyEntry", "archiver/archiver", __LINE__, 0);
}

// Takes the folder and selection from the device's explorer and prepares the archive volume to
// list that folder. With no explorer it returns early and keeps the previous path and selection.
void Archiver::SetArchiveDir()
{
    const int id = Device();
    if (MORVA_ioDebugFlag)
        RTXDebug::Printf("SetArchiveDir device %c mediaFormat %X\n", DeviceLetter(), unsigned(mediaFormat));
    MorvaDirExplorer *explorer = id >= 0 && theFileSystem ? theFileSystem->DirExplorer(id) : nullptr;
    if (!explorer) {
        RTXDebug::Printf("Can't find device %c:\n", DeviceLetter());
        return;
    }
    // Emptied before the queries, so one that fails leaves an empty string and not the value from
    // the last medium.
    archiveDirPath[0] = '\0';
    selectionName[0] = '\0';
    char *path = nullptr;
    if (explorer->GetCurrentDirPath(path) == err::NoError && path)
        std::snprintf(archiveDirPath, sizeof archiveDirPath, "%s", path);
    char *selected = nullptr;
    // "." means the folder itself, so it is stored as no selection.
    if (explorer->GetSelectionName(selected) == err::NoError && selected && std::strcmp(selected, ".") != 0)
        std::snprintf(selectionName, sizeof selectionName, "%s", selected);
    // This format works through a current folder on the volume, so no search pattern is started
    // for it.
    if (mediaFormat == 7) {
        if (archiveVolume)
            (void)archiveVolume->ChangeDir(archiveDirPath);  // a folder gone is reported by the reads that follow
        return;
    }
    // Stays false unless the search below starts, so a listing from an earlier folder is not taken
    // for this one.
    archiveListed = false;
    if (archiveVolume) {
        char pattern[kArchivePathSize + 8];
        std::snprintf(pattern, sizeof pattern, "%s/*.*", archiveDirPath);
        archiveListed = archiveVolume->InitFindFirst(pattern, 0) == err::NoError;
    }
}
