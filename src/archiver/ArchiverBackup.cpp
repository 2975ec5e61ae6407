// Archiver: the start of a backup once its medium is accepted (formatting
// it first when the medium check asked to), and the backup of one data set
// per Set: the project read, the set's folder made, its files written by
// the set writer and the set recorded in the catalog and on the medium.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"
#include "settings/Options.h"

namespace {

constexpr int kBackupDisk = 3;  // FormatTape: an archive disk with its start marker
constexpr int kDataDisk = 9;    // FormatTape: a FAT32 data disk
constexpr unsigned long kDiskDataEnd = 4;
constexpr int kStatusComplete = 2;
constexpr int kStatusFailed = 3;
constexpr long long kSetPauseTicks = 291;

// The most sets a medium holds: the data-set form numbers its folders
// "DSET00" to "DSET98"; the native forms count to 999.
int MaxSets(int format) { return format == 3 ? 99 : 999; }

}  // namespace

// The optical drive's and the write-protect checks before anything is
// written; false (the medium ejected) when the medium cannot take a backup.
bool Archiver::MediumWritable()
{
    const int id = Device();
    if (theFileSystem && IsRemovableDevice() && FileSystem::IsHostConnectedDVD(id)) {
        if (theFileSystem->IsEmpty(id)) {
            Message(" DRIVE IS EMPTY\n   INSERT DISK");
            Eject(0);
            return false;
        }
        if (!theFileSystem->IsWriteableDisk(id)) {
            Message("WRONG MEDIA TYPE\n  INSERT DISK");
            Eject(0);
            return false;
        }
    }
    if (theFileSystem && id >= 0 && theFileSystem->IsWriteProtected(id)) {
        RTXDebug::Printf("Write Protected\n");
        Message("WRITE PROTECTED");
        Eject(0);
        return false;
    }
    return !Stopping();
}

void Archiver::FormatAndBackup()
{
    if (!MediumWritable())
        return;
    tapeNumber = 0;
    mediumId = backupTime = dataSet->BackupTime();
    dataSetNumber = 0;
    RTXDebug::Printf("Creating %s #%03d [ID=%08lxH]\n", "DISK", tapeNumber, backupTime);
    const int format = ArchiveFormat();
    if (FormatTape(bufferSize, format == 4 || format == 6 ? kDataDisk : kBackupDisk) != err::NoError) {
        Eject(0);
        return;
    }
    endOfData = 0;
    mediumBlocks[0] = mediumBlocks[1] = 0;
    StartBackup();
}

void Archiver::StartBackup()
{
    if (!MediumWritable())
        return;
    const int format = ArchiveFormat();
    if (catalog->SetCount() >= MaxSets(format)) {
        Eject(0);
        Message("%s", TranslateText("  TAPE IS FULL"));
        RTXDebug::Printf("Catalog already contains %d datasets\n", catalog->SetCount());
        return;
    }
    if (Stopping())
        return;
    if (SelectPartition(0, 0) != err::NoError) {
        Eject(0);
        return;
    }
    if (Stopping())
        return;
    State(kBackingUpFiles);
    if (format == 3) {
        err::Code rc = err::NoError;
        if (endOfData != 0) {
            Status("%s", "FINDINGDATAEND");
            unsigned long block = 0;
            rc = SpaceEOD(&block);
        } else {
            rc = BackupStartHeader();
            if (rc == err::NoError)
                rc = MarkEOD();
            if (rc == err::NoError)
                endOfData = kDiskDataEnd;
        }
        if (rc != err::NoError || Stopping()) {
            Eject(0);
            return;
        }
    }
    const unsigned long done = reporter->BlockCount();
    reporter->Reset();
    const unsigned long marked = totalBlockCount;
    const unsigned long total = marked > done ? marked - done : 0;
    reporter->TotalBlocks(total);
    const long long left = TapeBlocksLeft();
    RTXDebug::Printf("Total: %08lx blocks (%lu MB) marked vs %08llx (%lld MB) available\n", total, total / 2048,
                     (unsigned long long)left, left / 2048);
    if (CheckSize(total) != 0)
        return;
    mediumBlocks[0] = endOfData;
    if (format == 6 && theController) {
        ::Prefs *prefs = theController->Prefs();
        if (prefs && prefs->FileNameOption() == 1) {
            const char *name = prefs->FileNameTemplate();
            if (const err::Code rc = theController->LoadFileNameTemplate(name); rc != err::NoError) {
                RTXDebug::Printf("Can't load File Name Template %s rc %d [%s]\n", name, int(rc), ErrorText(rc));
                prefs->FileNameOption(0);
            } else {
                RTXDebug::Printf("Use File Name Template %s\n", name);
            }
        }
        if (prefs && prefs->FileNameOption() == 0)
            RTXDebug::Printf("Use File Name Format %d\n", int(prefs->FileNameFormat()));
    }
}

// Takes the project just written (grouping 1), or every project, off the
// selection of the project list and of the data set.
void Archiver::UnselectWritten()
{
    const int written = Grouping() == 1 ? ProjectNumber() : 0;
    for (CProjectData *entry = projectList.peekHead(); entry; entry = projectList.next(entry))
        if (written == 0 || entry->ProjectNum() == written)
            entry->Unselect();
    UnselectProject(written);
}

void Archiver::StartDataSetBackup()
{
    // 1. The project of the set, read from the save volume's backup copy:
    // the project the marking named, else the first one selected.
    int project = ProjectNumber();
    for (CProjectData *entry = projectList.peekHead(); project == 0 && entry; entry = projectList.next(entry))
        if (entry->Selected())
            project = entry->ProjectNum();
    for (int n = 1; project == 0 && n < ProjectArray::kEntries; ++n)
        if (IsSelected(n))
            project = n;
    ProjectNumber(project);
    songs[0] = std::make_unique<Song>(SampleNumber(0), 0, "");
    char projectFile[32];
    std::snprintf(projectFile, sizeof projectFile, "PROJ%02d.TXT", project);
    err::Code status = err::Code(LoadSong(saveDirsVolume, "\\BACKUP", projectFile, songs[0].get()));
    if (status != err::NoError)
        RTXDebug::Printf("Can't load %s [%s]\n", projectFile, ErrorText(status));

    const int format = ArchiveFormat();
    const int setFormat = format == 6 ? 4 : format;
    // The number wraps before the folder is named, so the folder and the
    // record carry the same number and the search skips recorded sets.
    if (dataSetNumber >= MaxSets(format)) {
        RTXDebug::Printf("DataSet number overflow\n");
        dataSetNumber = 0;
    }

    // 2. The set's folder on the medium.
    State(kBackingUpFiles);
    MorvaDirExplorer *explorer = theFileSystem ? theFileSystem->DirExplorer(Device()) : nullptr;
    if (explorer)
        (void)explorer->InitSave();  // a place that cannot be kept is started afresh at the end
    const err::Code made = CreateArchiveDir(setFormat);
    if (made != err::NoError) {
        Message("%s", made == err::DuplicateFilename ? "FOUND DUPLICATE" : "CAN'T CREATE DIR");
        ErrorCode(made);
        Eject(0);
        songs[0].reset();
        return;
    }
    if (Stopping()) {
        songs[0].reset();
        return;
    }

    // 4. Its files.
    if (status == err::NoError && !Stopping()) {
        State(kBackingUpFiles);
        mediumId = RTXTime::GetDOSDateTime(nullptr);
        status = BackupMetaData(setFormat, 0);
    }
    if (status == err::NoError && !Stopping())
        status = BackupAudio();
    if (status == err::NoError && !Stopping() && MORVA_grafixWaveFlag) {
        if (theRI8) {
            const err::Code waves = theRI8->BackupWaveClusterData(waveClusters, 0, 0);
            if (waves != err::NoError)
                RTXDebug::Printf("Can't write the waveform backup file [%s]\n", ErrorText(waves));
        }
        status = BackupWaveforms(setFormat);
    }

    // 5 to 7. The record.
    if (status == err::WaitingForTapeOrDisk) {
        // The medium is full: the set goes on on the next medium, recorded
        // here as continued.
        GetNextTape();
    } else if (status != err::NoError || IsAborting()) {
        (void)UpdateCatalog(dataSet.get(), ".TMP", kStatusFailed);
        if (status != err::NoError && ErrorCode() == 0)
            ErrorCode(status);
    } else if (State() == kBackingUpFiles) {
        RecordSet(format);
    }

    // 8.
    if (explorer)
        (void)explorer->InitRestore(archiveVolume);  // a place that is gone starts the explorer at the root
    songs[0].reset();
}

// Step 7: the set in the catalog and recorded complete on the medium; the
// next set starts from a copy of this one's description.
void Archiver::RecordSet(int format)
{
    std::unique_ptr<::DataSet> next(new (std::nothrow)::DataSet(*dataSet));
    const err::Code recorded = UpdateCatalog(dataSet.get(), ".TMP", kStatusComplete);
    if (!next) {
        RTXDebug::Printf("No catalog DATASET memory\n");
        ErrorCode(err::NoMemory);
        Eject(0);
        return;
    }
    const char *folder = theController ? theController->ArchiveDirName() : "";
    if (const err::Code added = catalog->AddSet(std::move(dataSet), dataSetNumber, folder); added != err::NoError)
        RTXDebug::Printf("Can't add DSET%02d to the catalog [%s]\n", dataSetNumber, ErrorText(added));
    dataSet = std::move(next);
    dataSet->StartBlock(0);
    dataSet->TapeStatus(0);
    dataSet->SelectedFlag(0);
    dataSet->ResetAll();
    ++dataSetNumber;
    if (recorded != err::NoError)
        return;  // posted by the catalog; the next Set ends the operation
    if (format == 6) {
        // The same project's broadcast-wave files follow as an export.
        Mode(kExport);
        WaveFormat(1);
        IncludeUndoLevels(0);
        if (theController)
            ArchiveTracks(theController->ValidTracks());
    } else {
        UnselectWritten();
    }
    if (theController)
        theController->ArchiveDirName("");
    FreeWaveClusters();
    RTXClock::Sleep(kSetPauseTicks * RTXClock::kTickMicros);
    if (IsAborting())
        return;
    State(BackgroundModeFlag() ? kIdle : kPreparing);
}
