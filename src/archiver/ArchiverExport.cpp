// Archiver: the export of projects as sound files, one or more mono files
// per chosen track, and the broadcast-wave backups (archive formats 5 and 6)
// that write the same files as a set with a flattened copy of the project.
//
// Positions. Every position here is a sample of one physical track (the
// timeline's unit). A logical track at 88.2 kHz or more lives on 2 or 4
// physical tracks that hold its samples in turn; a file holds the logical
// track's samples in time order, so its bytes per position are track ratio
// x bytes per sample, the sub-tracks' samples interleaved one by one.
//
// Sizes. A file's header is written before its samples with the size its
// data will have: the walk of the regions that predicts it is the walk the
// export makes (WalkRegions), counted in whole frames. On a medium that
// seeks the header is set right once more when the file closes, so a file
// cut short (an abort, a full disk) still describes the bytes it holds; the
// FTP server cannot seek, and a short upload there is reported.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/FlatMap.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTime.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

namespace {

// Counts physical tracks. Loops over logical tracks therefore stop at track * trackRatio <
// kTracks: 48 logical tracks at ratio 1, 24 at ratio 2 and 12 at ratio 4.
constexpr int kTracks = 48;
constexpr int kDataDisk = 9;  // FormatTape: a FAT32 data disk
// In blocks of 512 bytes, so 1 MiB of the medium is held back, both in StartExport's check of the
// whole job and in FileRoom's limit for a single file.
constexpr long long kSpareBlocks = 2048;
// Twice kSpareBlocks, so a removable medium that passes this test in CreateArchiveFile still has
// at least 1 MiB left once FileRoom has taken the spare off.
constexpr long long kLeastRemovableBlocks = 4096;
constexpr long long kSetPauseTicks = 291;
constexpr int kStatusFailed = 3;
constexpr int kStatusComplete = 2;
// Flipped, not set, when a sound file is missing under its own id: 00000012 is then tried as
// 00800012, and 00800012 as 00000012.
constexpr unsigned long kLibraryBit = 0x800000ul;
// Compared with "greater than", so ExportZeros reports once the silence written since the last
// report reaches 1048576 bytes.
constexpr unsigned long long kZeroReportBytes = 1048575;
constexpr int kStereoType = 1;
constexpr int kCDAudioType = 2;
constexpr int kCDBits = 16;
constexpr int kCDRate = 44100;
// Gives 17, the number of characters of error text that CloseArchiveFile puts on the second line
// of its message.
constexpr int kFtpErrorText = 33 - 16;

const char *const kAudioDir = "Audio Files";

// In these modes a file begins at the start of the range or of the project's material instead of
// at the track's first region. Mode 1 is in both lists, so it pads both ends, while mode 0 is in
// neither and starts a new file at each gap.
bool FillsFront(int mode) { return mode == 6 || mode == 4 || mode == 1; }
bool FillsBack(int mode) { return mode == 5 || mode == 1; }

// Low byte first, the byte order of RIFF length fields, whatever the order of the processor:
// 0x12345678 is stored as 78 56 34 12.
void PutLE32(unsigned char *at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)(v >> (8 * i));
}

}  // namespace

// The one test that separates a backup set from a plain export. It decides on the flat song and
// map, the mono layout, the records of clusters, the metadata and the catalog entry, so a new
// backup format has to be added here first.
bool Archiver::BackupFormat() const
{
    const int format = ArchiveFormat();
    return format == 5 || format == 6;
}

// ---------------------------------------------------------------- starts

void Archiver::FormatAndExport()
{
    if (!MediumWritable())
        return;
    tapeNumber = newTapes;
    // The first medium alone fixes the time, the medium id and the set number. Media formatted
    // later in the same job skip this, so they carry on with the values of the first.
    if (newTapes == 0) {
        backupTime = BackupFormat() ? dataSet->BackupTime() : RTXTime::GetDOSDateTime(nullptr);
        mediumId = backupTime;
        dataSetNumber = 0;
    }
    RTXDebug::Printf("Creating %s #%03d [ID=%08lxH]\n", "DISK", tapeNumber, mediumId);
    if (FormatTape(bufferSize, kDataDisk) != err::NoError) {
        Eject(0);
        return;
    }
    // The disk has just been formatted, so the old end of data and block counts no longer hold.
    // They are cleared before StartExport asks how much space is left.
    endOfData = 0;
    mediumBlocks[0] = mediumBlocks[1] = 0;
    StartExport();
}

// Checks the medium and the naming choices before the first project, and opens no sound file
// itself. A job that does not fit leaves here early. For a backup CheckSize decides that; for an
// export the marked blocks are first scaled to the target format and then compared with the space
// left.
void Archiver::StartExport()
{
    if (!MediumWritable())
        return;
    if (tapeNumber < 0)
        tapeNumber = newTapes;  // the medium's number, counted from 0
    // Both counts are unsigned, so a plain subtraction would wrap to a huge total once more blocks
    // were written than had been marked. In that case nothing is left to do and the total is 0.
    const unsigned long total = totalBlockCount > writtenBlocks ? totalBlockCount - writtenBlocks : 0;
    const long long left = TapeBlocksLeft();
    RTXDebug::Printf("Total: %08lx blocks (%lu MB) marked vs %08llx (%lld MB) available\n", total, total / 2048,
                     (unsigned long long)left, left / 2048);
    reporter->Reset();
    reporter->TotalBlocks(total);
    ::Prefs *prefs = theController ? theController->Prefs() : nullptr;
    if (BackupFormat()) {
        if (CheckSize(total) != 0)
            return;
    } else {
        unsigned long long marked = total;
        const ::Song *song = theController ? theController->Song() : nullptr;
        // CD audio shrinks the material, so the marked blocks are scaled by bits and then by rate.
        // With 3000 blocks of 24-bit sound at 48000 Hz, 3000 * 16 / 24 gives 2000, and 2000 *
        // 44100 / 48000 gives 1837.
        if (prefs && prefs->ExportType() == kCDAudioType && song) {
            const int bits = song->AudioFormat() == 2 ? 24 : 16;
            if (bits != kCDBits) {
                marked = marked * kCDBits / unsigned(bits);
                RTXDebug::Printf("Adjust blocks marked to %08llx (%llu MB) based on the target bit resolution\n",
                                 marked, marked / 2048);
            }
            if (song->SampleRate() > 0 && song->SampleRate() != kCDRate) {
                marked = marked * kCDRate / (unsigned long long)song->SampleRate();
                RTXDebug::Printf("Adjust blocks marked to %08llx (%llu MB) based on the target sample rate\n", marked,
                                 marked / 2048);
            }
        }
        // A network drive in network transfer is let through without a check of its space. For
        // other media the spare blocks must stay free as well, so a job that would exactly fill
        // the disk is refused.
        if (!(FileSystem::IsNetworkDrive(Device()) && NetworkTransfer()) && (long long)marked > left - kSpareBlocks) {
            ErrorCode(err::DiskFull);
            char size[32] = {};
            // Tells the shortfall with the spare included. With 10000 blocks marked and 9000 left,
            // 1000 + 2048 = 3048 blocks are wanting, which is 1560576 bytes.
            FileSystem::SizeString(size, ((long long)marked - left + kSpareBlocks) * 512);
            Message("NOT ENOUGH SPACE\n%s XTRA REQ'D", size);
            RTXDebug::Printf("Not enough space: %s\n", size);
            return;
        }
    }
    if (prefs && prefs->FileNameOption() == 1 && theController) {
        const char *name = prefs->FileNameTemplate();
        // A template that cannot be loaded does not stop the export. The option goes back to 0, so
        // the test below sees the changed value and logs the file name format that is used
        // instead.
        if (const err::Code rc = theController->LoadFileNameTemplate(name); rc != err::NoError) {
            RTXDebug::Printf("Can't load File Name Template %s rc %d [%s]\n", name, int(rc), ErrorText(rc));
            prefs->FileNameOption(0);
        } else {
            RTXDebug::Printf("Use File Name Template %s\n", name);
        }
    }
    if (prefs && prefs->FileNameOption() == 0)
        RTXDebug::Printf("Use File Name Format %d\n", int(prefs->FileNameFormat()));
    const int wf = WaveFormat();
    const char *what = BackupFormat() ? "BACKUP" : "EXPORT";
    if (wf == 0)
        RTXDebug::Printf(" %s in WAV format\n", what);
    else if (wf == 1)
        RTXDebug::Printf(" %s in BWF format\n", what);
    else
        RTXDebug::Printf(" %s in unknown format\n", what);
}

// The byte count is cleared along with the buffer it describes, because ExportZeros and
// ExportProject use it as the limit when they clear that buffer. StartProjectExport calls this
// before it allocates, since the sample layout may differ from one project to the next.
void Archiver::FreeExportBuffers()
{
    for (auto &buffer : readBuffers)
        buffer.reset();
    exportBuffer.reset();
    exportBufferBytes = 0;
}

// ---------------------------------------------------------------- one project

void Archiver::StartProjectExport()
{
    // The project the marking named while it is still selected, else the
    // first one selected; a project split over files goes on as it was.
    int project = ProjectNumber();
    bool listed = false;
    for (CProjectData *entry = projectList.peekHead(); entry; entry = projectList.next(entry))
        if (entry->ProjectNum() == project && entry->Selected())
            listed = true;
    // Selection is kept in two places, the project list and the array behind IsSelected, and
    // either one is enough to keep the named project. Otherwise the list is searched first and
    // then the numbers from 1 upwards. Project 0 means none.
    if (project == 0 || !(listed || IsSelected(project))) {
        project = 0;
        for (CProjectData *entry = projectList.peekHead(); project == 0 && entry; entry = projectList.next(entry))
            if (entry->Selected())
                project = entry->ProjectNum();
        for (int n = 1; project == 0 && n < ProjectArray::kEntries; ++n)
            if (IsSelected(n))
                project = n;
        ProjectNumber(project);
    }
    const int format = ArchiveFormat();
    const bool backup = BackupFormat();
    const ::Prefs *prefs = theController ? theController->Prefs() : nullptr;
    char name[32];

    // 1. The project's archive copy.
    projectFolderMade = 0;
    songs[0] = std::make_unique<Song>(SampleNumber(0), 0, "");
    std::snprintf(name, sizeof name, "PROJ%02d.TXT", project);
    int status = LoadSong(saveDirsVolume, "\\BACKUP", name, songs[0].get());
    if (status != err::NoError)
        RTXDebug::Printf("Can't load %s [%s]\n", name, ErrorText(status));

    // 2. The flat song and its map of a broadcast-wave backup.
    if (backup) {
        // The flat song receives one region per file written, which CloseArchiveFile adds, and the
        // flat map ties those regions' file ids to file names. The two belong together and are
        // loaded, saved and dropped together.
        songs[1] = std::make_unique<Song>(SampleNumber(0), 0, "");
        flatMap = std::make_unique<::FlatMap>();
        // A valid position or a track other than 0 means an earlier step has already written
        // files. The flat song and map saved by that step are then read back, so that new regions
        // are added behind the earlier ones.
        if (!currentPosition.IsInvalid() || currentTrack != 0) {
            std::snprintf(name, sizeof name, "PROJ%02d.TMP", project);
            (void)LoadSong(saveDirsVolume, "\\BACKUP", name, songs[1].get());  // an empty song starts afresh
            (void)LoadFlatMap(saveDirsVolume, "\\BACKUP", "MAP.TXT");
        } else {
            (void)LoadSong(saveDirsVolume, "\\BACKUP", name, songs[1].get());
            // A fresh backup starts from the project's own copy, since name still holds the .TXT
            // file here. The copy keeps its other settings, but its regions and undo levels are
            // emptied: the regions are to come from the files about to be written.
            for (int t = 0; t < kTracks; ++t)
                if (::RegionList *list = songs[1]->RegionList(t))
                    list->DestroyAll();
            for (int level = 0; level < Song::kUndoLevels; ++level)
                songs[1]->UndoReset(level);
        }
    }

    // 3. The sample layout.
    const ::Song &song = *songs[0];
    exportBytes = song.AudioFormat() == 2 ? 3 : 2;
    const int type = prefs ? prefs->ExportType() : 0;
    exportChannels = !backup && (type == kStereoType || type == kCDAudioType) ? 2 : 1;
    trackRatio = theController ? theController->PhysicalTracksPerLogicalTrack(int(song.SampleRate())) : 1;
    // The ratio is used as an index limit for the read buffers and the sources in ExportAudio, so
    // a value outside 1 to kSubTracks must not get past this point.
    if (trackRatio < 1 || trackRatio > kSubTracks)
        trackRatio = 1;
    // Samples in one cluster of a sound file, rounded down to a multiple of 16. With a bufferSize
    // of 32768, 24-bit sound gives 10922, rounded to 10912 samples or 32736 bytes, and leaves a
    // tail of 32 bytes that holds no samples. At 16 bits the 16384 samples fill the cluster and
    // there is no tail.
    exportClusterSamples = int((unsigned long)(bufferSize / exportBytes) & ~15ul);

    // 4. The buffers.
    FreeExportBuffers();
    // One buffer for each sub-track of each channel. A single read takes at most one cluster
    // including its tail, so bufferSize bytes are enough for it.
    for (int i = 0; i < trackRatio * exportChannels; ++i) {
        readBuffers[i].reset(new (std::nothrow) unsigned char[size_t(bufferSize)]());
        if (!readBuffers[i]) {
            RTXDebug::Printf("Export:  no memory for read buffer\n");
            ErrorCode(err::NoMemory);
            Message(" OUT OF MEMORY");
            return;
        }
    }
    // Large enough for the contents of all the read buffers at once, as interleaving puts them
    // together in this one.
    exportBufferBytes = size_t(exportChannels) * size_t(trackRatio) * size_t(bufferSize);
    exportBuffer.reset(new (std::nothrow) unsigned char[exportBufferBytes]());
    if (!exportBuffer) {
        exportBufferBytes = 0;
        RTXDebug::Printf("Export:  no memory for archive buffer\n");
        ErrorCode(err::NoMemory);
        Message(" OUT OF MEMORY");
        return;
    }

    // 5. The extent of the chosen tracks' material.
    const LogicalChannelMask tracks = ArchiveTracks();
    // The first start is -1 until a track with material turns up, because 0 could not be told from
    // a real position. EndSample is the last sample played, hence the + 1: last is one past the
    // end, as every end position is from here on.
    long long first = -1, last = 0;
    for (int t = 0; t * trackRatio < kTracks; ++t) {
        if (!tracks.Track(t))
            continue;
        const ::RegionList *list = song.RegionList(t * trackRatio);
        if (!list || list->IsEmpty())
            continue;
        const long long start = std::max<long long>(list->StartSample(), SampleNumber::ZeroBias());
        if (first < 0 || start < first)
            first = start;
        last = std::max<long long>(last, (long long)list->EndSample() + 1);
    }
    exportStart = SampleNumber(first < 0 ? SampleNumber::ZeroBias() : first);
    exportEnd = SampleNumber(last);

    // 6. The IN/OUT range.
    const int range = TimeRange();
    // Point -1 is the IN mark and -2 the OUT mark. A missing mark falls back to the extent found
    // above, so the range has both ends in any case; the lack of it is logged only when the user
    // chose the marked range.
    if (const LocatePoint *in = song.Point(-1, 0)) {
        rangeStart = in->SongOffset();
    } else {
        rangeStart = exportStart;
        if (range == kMarkInOut)
            RTXDebug::Printf("Proj %d:  no MARK IN\n", project);
    }
    if (const LocatePoint *out = song.Point(-2, 0)) {
        rangeEnd = out->SongOffset();
    } else {
        rangeEnd = exportEnd;
        if (range == kMarkInOut)
            RTXDebug::Printf("Proj %d:  no MARK OUT\n", project);
    }
    // The extent itself is narrowed to the marks, so later code that falls back on exportStart and
    // exportEnd keeps within them as well.
    if (range == kMarkInOut) {
        exportStart = rangeStart;
        exportEnd = rangeEnd;
    }

    // 7.
    MorvaDirExplorer *explorer = theFileSystem ? theFileSystem->DirExplorer(Device()) : nullptr;
    if (explorer)
        (void)explorer->InitSave();  // a place that cannot be kept is started afresh at the end
    // From here on every way out has to run finish: it puts the explorer back to the place saved
    // above and frees both songs and the map. A new early return without it would leave the
    // explorer inside the export's folder.
    auto finish = [&] {
        if (explorer)
            (void)explorer->InitRestore(archiveVolume);  // a place that is gone starts the explorer at the root
        songs[0].reset();
        songs[1].reset();
        flatMap.reset();
    };
    if (Stopping()) {
        finish();
        return;
    }

    // 8. The project's export folder, once.
    const bool mono = exportChannels == 1;
    // The same test as for the flat song. ExportProject resets both values when a project is
    // complete, so the next project counts as new and gets its own folder and metadata.
    const bool resumed = !currentPosition.IsInvalid() || currentTrack != 0;
    if ((mono || ArchiveWriteMode() == 2 || ArchiveWriteMode() == 3) && !resumed) {
        const err::Code made = CreateArchiveDir(format);
        if (made != err::NoError) {
            Message("%s", made == err::DuplicateFilename ? "FOUND DUPLICATE" : "CAN'T CREATE DIR");
            ErrorCode(made);
            Eject(0);
            finish();
            return;
        }
        projectFolderMade = 1;
    } else if (resumed) {
        // The explorer went back to the export's place after the last
        // step: the project's next files go into the folder its first
        // ones went to.
        const err::Code entered = ReenterArchiveDir();
        if (entered != err::NoError) {
            Message("CAN'T CREATE DIR");
            ErrorCode(entered);
            Eject(0);
            finish();
            return;
        }
    } else {
        // A stereo export in the other write modes makes no folder. The names left by an earlier
        // project are cleared so that a later step cannot go back into that project's folder.
        madeDirName.clear();  // no folder of this project to go back to
        madeDirInside.clear();
    }

    // 9. The set's metadata, or the project's notes.
    status = err::NoError;
    if (backup) {
        State(kBackingUpFiles);
        mediumId = RTXTime::GetDOSDateTime(nullptr);
        // Metadata is written once per project, before its first sound file. A step that resumes
        // finds it already made and goes straight on to the files.
        if (!resumed)
            status = BackupMetaData(5, 0);
    } else {
        State(kExportingFiles);
        if (mono && !resumed)
            status = BackupMetaData(9, project);
    }

    // 10, 11. The files, written into the folder's "Audio Files".
    if (status == err::NoError && !Stopping()) {
        if (mono) {
            // The scope object lives until ExportProject has returned, so only the sound files are
            // written under it. The flat song and the map are saved after it has ended.
            SubDirScope scope(*this, format == 3 ? 0 : format, kAudioDir);
            status = ExportProject();
        } else {
            status = ExportStereo();
        }
    }

    // 12. The flattened project and its map.
    if (backup && songs[1] && flatMap) {
        // Saved after a failed or interrupted export too, because the next step reads these files
        // to resume. The map is written only if the song was, and a failure here replaces the
        // export's own status, even that of a full medium or a split file: without the saved pair
        // the set could not be continued.
        std::snprintf(name, sizeof name, "PROJ%02d.TMP", project);
        int saved = SaveSong(saveDirsVolume, "\\BACKUP", name, songs[1].get());
        if (saved == err::NoError)
            saved = SaveFlatMap(saveDirsVolume, "\\BACKUP", "MAP.TXT");
        if (saved != err::NoError)
            status = saved;
    }

    // 13, 14. What the result means.
    if (status == err::WaitingForTapeOrDisk) {
        // The medium is full: the set is recorded as continued and the
        // export goes on on the next medium where it stopped.
        GetNextTape();
    } else if (status == err::EndOfFile) {
        // A size limit ended the file. The project stays selected and its position is kept, so the
        // next step picks up the same track at that sample.
        State(kPreparing);
    } else if (status == err::NoError && !IsAborting()) {
        // Step 9 set this state for backups only, so it tells a backup set from a plain export,
        // which has no catalog entry to complete.
        if (State() == kBackingUpFiles) {
            const err::Code recorded = UpdateCatalog(dataSet.get(), ".TMP", kStatusComplete);
            const char *folder = theController ? theController->ArchiveDirName() : "";
            // AddSet takes the data set over, yet the lines below still reset and reuse dataSet.
            // The copy is made first and takes its place. If there is no memory for it, the
            // original is not handed over and dataSet stays valid.
            std::unique_ptr<::DataSet> copy(new (std::nothrow)::DataSet(*dataSet));
            if (copy && recorded == err::NoError) {
                if (const err::Code added = catalog->AddSet(std::move(dataSet), dataSetNumber, folder);
                    added != err::NoError)
                    RTXDebug::Printf("Can't add DSET%02d to the catalog [%s]\n", dataSetNumber, ErrorText(added));
                dataSet = std::move(copy);
            } else if (copy) {
                dataSet = std::move(copy);
            }
            if (format == 6)
                Mode(kBackup);
            FreeWaveClusters();
            waveClusterCount = 0;
        }
        // The data set is used again for the next set, so its start, status and selection are
        // cleared and the number moves on. The folder name is emptied for the same reason.
        dataSet->StartBlock(0);
        dataSet->TapeStatus(0);
        dataSet->SelectedFlag(0);
        dataSet->ResetAll();
        ++dataSetNumber;
        if (theController)
            theController->ArchiveDirName("");
        RTXClock::Sleep(kSetPauseTicks * RTXClock::kTickMicros);
        // Asked again because an abort may arrive during the pause. In that case the state is left
        // alone.
        if (!IsAborting())
            State(BackgroundModeFlag() ? kIdle : kPreparing);
    } else if (status != err::NoError) {
        if (State() == kBackingUpFiles)
            (void)UpdateCatalog(dataSet.get(), ".TMP", kStatusFailed);
        if (!IsAborting()) {
            RTXDebug::Printf("Error [%s] %d\n", ErrorText(status), status);
            ErrorCode(status);
            CheckSense(status);
            if (status == err::DiskFull)
                Message("  DISK IS FULL  ");
        }
    }

    // 15.
    finish();
}

// The first position of a new file of the track, and where it may end.
void Archiver::ChooseFileStart(RegionList *list)
{
    // Example for a marked range from 1000 to 5000 and a track with material from 2000 to 2999.
    // Without filling, the file runs from 2000 to 3000. Filling the front starts it at 1000, and
    // filling the back ends it at 5000. A track that begins at 500 starts at 1000 in any mode.
    const int mode = LinearMode();
    const int range = TimeRange();
    const SampleNumber first = list->StartSample();
    const SampleNumber listEnd = SampleNumber((long long)list->EndSample() + 1);
    if (range == kMarkInOut || range == kMultiMarks) {
        if (FillsFront(mode))
            currentPosition = rangeStart;
        else
            currentPosition = first > rangeStart && first < rangeEnd ? first : rangeStart;
        fileEnd = listEnd;
        if (rangeEnd < fileEnd || FillsBack(mode))
            fileEnd = rangeEnd;
    } else {
        if (FillsFront(mode))
            currentPosition = exportStart;
        else
            currentPosition = std::max<long long>(first, exportStart);
        fileEnd = listEnd;
        // Without marks the extent covers all chosen tracks, so filling the back makes a short
        // track's file last as long as the longest one.
        if (listEnd < exportEnd && FillsBack(mode))
            fileEnd = exportEnd;
    }
}

// Both positions are references, and the walk depends on it. The step moves the caller's position
// forward, and the walk reads it again for the next region. ExportProject passes the members
// currentPosition and fileEnd, so when opening a file lowers fileEnd, the walk stops at the new
// end without being told.
int Archiver::WalkRegions(RegionList *list, const SampleNumber &position, const SampleNumber &end,
                          const StretchStep &step)
{
    const int mode = LinearMode();
    const Region *head = list->IsEmpty() ? nullptr : list->GetHead();
    int status = err::NoError;
    for (void *pos = list->GetHeadPosition(); pos && status == err::NoError && !Stopping();) {
        Region *region = list->GetNext(pos);
        // Passes over regions that lie wholly before the position, as after a resume. One that
        // contains the position is kept, and its step carries on from the middle of it.
        if ((long long)region->EndSample() + 1 <= position)
            continue;
        // Leaving at the first region beyond the end relies on the list being in order of start.
        if (region->StartSample() >= end)
            break;
        if (region->StartSample() > position) {
            // With the position at 1000 and the next region at 1500, mode 0 breaks the file and
            // the other modes write 500 positions of silence. Mode 6 stands between the two: it
            // fills the gap before the track's first region and breaks at later ones.
            if (mode == 0 || (mode == 6 && region != head))
                status = step(Stretch::kBreak, region, region->StartSample());
            else
                status = step(Stretch::kZeros, nullptr, region->StartSample());
            if (status != err::NoError)
                break;
        }
        status = step(Stretch::kAudio, region, std::min<long long>((long long)region->EndSample() + 1, end));
    }
    if (status != err::NoError || Stopping() || !FillsBack(mode))
        return status;
    const bool ranged = TimeRange() == kMarkInOut || TimeRange() == kMultiMarks;
    const SampleNumber low = ranged ? rangeStart : exportStart;
    const SampleNumber high = ranged ? rangeEnd : exportEnd;
    // Silence after the last region. With material up to 3000 and a range that ends at 5000,
    // positions 3000 to 4999 are filled. Nothing is added for a track that has not got past the
    // start of the range.
    if (position > low && position < high && position < end)
        status = step(Stretch::kZeros, nullptr, std::min<long long>(high, end));
    return status;
}

// Writes the chosen logical tracks in turn, beginning at currentTrack. The track, position, file
// counter and multi mark index are members, so a later call can go on where this one stopped. A
// file cut by a size limit ends the call with EndOfFile, although tracks may remain.
int Archiver::ExportProject()
{
    const ::Song *song = songs[0].get();
    if (!song) {
        RTXDebug::Printf("ExportProject: no archive song\n");
        return err::ProjectLoadError;
    }
    const int range = TimeRange();
    const LogicalChannelMask tracks = ArchiveTracks();
    int status = err::NoError;
    bool split = false;
    while (currentTrack * trackRatio < kTracks && status == err::NoError && !Stopping() && !split) {
        const int track = currentTrack;
        ::RegionList *list = song->RegionList(track * trackRatio);
        if (!tracks.Track(track) || !list || list->IsEmpty()) {
            ++currentTrack;
            continue;
        }
        // 2, 3. Where the file begins and may end.
        if (currentPosition.IsInvalid() && range == kMultiMarks) {
            // An invalid position means that a new file begins, so the next marked range is due.
            // An index outside 1 to 99 says that the track has no further range: the index goes
            // back to 0 and the next track starts again with its first.
            multiMarkIndex = song->NextMultiMarkRange(multiMarkIndex);
            if (multiMarkIndex < 1 || multiMarkIndex > 99) {
                multiMarkIndex = 0;
                ++currentTrack;
                continue;
            }
            const LocatePoint *in = song->MultiInPoint(multiMarkIndex);
            const LocatePoint *out = song->MultiOutPoint(multiMarkIndex);
            rangeStart = in ? in->SongOffset() : exportStart;
            rangeEnd = out ? out->SongOffset() : exportEnd;
        }
        // ChooseFileStart is needed for fileEnd even when a track is resumed, but it also sets
        // currentPosition to the beginning. The saved position is put back afterwards, or the part
        // already exported would be written again.
        const SampleNumber savedPosition = currentPosition;
        ChooseFileStart(list);
        if (!savedPosition.IsInvalid())
            currentPosition = savedPosition;
        // Kept for comparison, because DetermineFileSize lowers fileEnd when the data does not
        // fit. A difference after the walk is the sign that the file was cut and the track is not
        // finished.
        const SampleNumber planned = fileEnd;

        // 4, 5, 6. The walk.
        status = WalkRegions(list, currentPosition, fileEnd, [&](Stretch kind, Region *region, SampleNumber to) {
            if (kind == Stretch::kBreak) {
                int rc = err::NoError;
                if (WaveFile()) {
                    // The counter goes into the next file's name. The close has to come before the
                    // position jumps over the gap: CloseArchiveFile takes the region's length from
                    // currentPosition, which would otherwise include the gap.
                    ++chunkCounter;
                    rc = CloseArchiveFile();
                }
                currentPosition = to;
                return rc;
            }
            if (kind == Stretch::kZeros)
                return ExportZeros(track, to);
            return ExportAudio(track, region);
        });
        // The header of a cut file announces data up to the lowered fileEnd. Should the walk stop
        // short of it, silence makes up the rest.
        if (status == err::NoError && !Stopping() && fileEnd != planned && currentPosition < fileEnd)
            status = ExportZeros(track, fileEnd);

        // 7.
        if (WaveFile() && !IsFTPError(status)) {
            ++chunkCounter;
            const int closed = CloseArchiveFile();
            if (closed != err::NoError)
                status = closed;
        }

        // 8.
        if (status != err::NoError || Stopping())
            break;
        if (fileEnd == planned) {
            if (range == kMultiMarks) {
                // Looks ahead without moving multiMarkIndex. If another range follows, the track
                // stays current and the top of the loop moves to that range; otherwise the track
                // is done.
                const int next = song->NextMultiMarkRange(multiMarkIndex);
                if (next < 1 || next > 99) {
                    ++currentTrack;
                    chunkCounter = 0;
                    multiMarkIndex = 0;
                }
            } else {
                ++currentTrack;
                chunkCounter = 0;
                multiMarkIndex = 0;
            }
            // Tells the next round that it starts a new file and does not resume an old one.
            currentPosition = SampleNumber::Invalid();
            fileEnd = SampleNumber::BeyondEndOfTime();
            if (exportBuffer)
                std::memset(exportBuffer.get(), 0, exportBufferBytes);
        } else {
            // A size limit cut the file: the track goes on in a new file.
            fileEnd = SampleNumber::BeyondEndOfTime();
            split = true;
            status = err::EndOfFile;
        }
    }

    // 9.
    if (status == err::NoError && !Stopping()) {
        // The project is complete, so nothing may look like a resume afterwards. It is unselected
        // in the array and in the list, as StartProjectExport takes a project that is marked in
        // either of them.
        currentTrack = 0;
        currentPosition = SampleNumber::Invalid();
        exportStart = exportEnd = SampleNumber::Invalid();
        UnselectProject(ProjectNumber());
        for (CProjectData *entry = projectList.peekHead(); entry; entry = projectList.next(entry))
            if (entry->ProjectNum() == ProjectNumber())
                entry->Unselect();
    } else if (status != err::NoError && status != err::UserCancelled && status != err::WaitingForTapeOrDisk &&
               status != err::EndOfFile) {
        // A cancel, a change of medium and a split file are left out above, since they are not
        // device errors. The device number is tested before it is given to IsSCSI.
        const int id = Device();
        const char *line = id >= 0 && FileSystem::IsSCSI(id) ? "   SCSI ERROR   "
                           : FileSystem::IsNetworkDrive(id)  ? " NETWORK ERROR  "
                                                             : "  DISK ERROR    ";
        Message("%s\nCANT EXPORT PROJ", line);
        RTXDebug::Printf("Export: error %d [%s] to device %c\n", status, ErrorText(status), DeviceLetter());
    }
    return status;
}

// ---------------------------------------------------------------- audio

void Archiver::ExportProgress(unsigned long bytes, bool force)
{
    // Bytes are added before any early return, so nothing is lost when no report is due. What does
    // not fill a block is carried over: 1300 bytes are reported as 2 blocks, and 276 wait for the
    // next call.
    bytesSinceReport += bytes;
    const long long now = RTXSystem::Time();
    // Without force, at most one report is made for each value of the clock, which keeps the many
    // small writes of ExportAudio cheap.
    if (!reporter || bytesSinceReport < 512 || (!force && now == lastReportTime))
        return;
    const unsigned long blocks = (unsigned long)(bytesSinceReport / 512);
    bytesSinceReport %= 512;
    const long long elapsed = lastReportTime ? now - lastReportTime : 0;
    lastReportTime = now;
    // An error recorded earlier is kept, as it is likely to be the cause. The error is not
    // returned from here; ExportAudio looks at ErrorCode after its report.
    if (const err::Code rc = reporter->Report(blocks, elapsed); rc != err::NoError && ErrorCode() == 0)
        ErrorCode(rc);
}

// Notes which source file and cluster a written piece came from, under the current flat file's id.
// Want of memory costs the record but not the backup, and the counter moves only with a record
// added, so it stays in step with the list.
void Archiver::RecordWaveCluster(unsigned long sourceFile, unsigned long sourceCluster)
{
    auto *record = new (std::nothrow) CWaveClusterData(0, Device(), sourceFile, (unsigned long)flatFileId,
                                                       sourceCluster, waveClusterCount, waveClusterCount, nullptr);
    if (!record) {
        RTXDebug::Printf("Not enough free ram to map waveforms\n");
        return;
    }
    waveClusters.addToTail(record);
    ++waveClusterCount;
}

// With ratio 2, 3 bytes and 2 samples the output is 12 bytes: sample 0 of sub-track 0, sample 0 of
// sub-track 1, then sample 1 of each in the same order. The caller must provide room for samples *
// ratio * bytes.
void Archiver::InterleaveSamples(unsigned char *out, const unsigned char *const *subTracks, int ratio, int bytes,
                                 long long samples)
{
    // Byte copies the compiler keeps inline: a call per 2 or 3 bytes would
    // cost more than the bytes.
    const size_t size = size_t(bytes);
    for (long long k = 0; k < samples; ++k)
        for (int sub = 0; sub < ratio; ++sub) {
            const unsigned char *in = subTracks[sub] + size_t(k) * size;
            for (size_t b = 0; b < size; ++b)
                *out++ = in[b];
        }
}

// Copies one region from currentPosition to its end or to fileEnd, whichever comes first. The
// sources are opened at the right sample, read in steps that stay within a cluster on each
// sub-track, interleaved and written. currentPosition and dataWritten advance together, which the
// walk and the closing of the file depend on.
int Archiver::ExportAudio(int track, Region *region)
{
    if (!WaveFile())
        if (const int rc = CreateArchiveFile(track, 0); rc != err::NoError)
            return rc;
    const ::Song *song = songs[0].get();
    const bool backup = BackupFormat();
    const long long spc = exportClusterSamples;
    // Has to come after CreateArchiveFile above, which may lower fileEnd. An end taken earlier
    // would let the file grow past the size in its header.
    const long long partEnd = std::min<long long>((long long)region->EndSample() + 1, fileEnd);
    const size_t frame = size_t(trackRatio) * size_t(exportBytes);

    // The sub-tracks' sources, each at its own place in its own file.
    struct Source {
        FileVolume *volume = nullptr;
        FileBuffer *file = nullptr;
        long long sample = 0;  // the next sample of the file to read
        unsigned long id = 0;
    } sources[kSubTracks];
    // All ways out after this point go through here, so that sources already opened are closed
    // even if a later one fails. The first error is kept; a failed close counts only when there
    // was none before.
    auto closeSources = [&](int status) {
        for (Source &s : sources)
            if (s.file) {
                const err::Code rc = s.volume->FileClose(s.file);
                if (rc != err::NoError && status == err::NoError)
                    status = rc;
                s.file = nullptr;
            }
        if (status != err::NoError)
            RTXDebug::Printf("ExportAudio err code %d [%s]\n", status, ErrorText(status));
        return status;
    };

    for (int sub = 0; sub < trackRatio; ++sub) {
        const int physical = track * trackRatio + sub;
        // The caller's region belongs to the first physical track. The other sub-tracks have lists
        // of their own, whose regions may name other files and offsets, so theirs are looked up at
        // the current position.
        const Region *r = sub == 0 ? region : nullptr;
        if (!r)
            if (const ::RegionList *list = song ? song->RegionList(physical) : nullptr)
                r = list->FindRegion(currentPosition);
        FileVolume *volume = theRI8 ? theRI8->Volume(theRI8->CurrentVolume(theRI8->Track2Group(physical))) : nullptr;
        int status = r && volume ? err::NoError : err::FileNotFound;
        unsigned long id = r ? r->File().ID() : 0;
        char path[64];
        std::snprintf(path, sizeof path, "\\AUDIO\\%08lx.SND", id);
        if (status == err::NoError && !volume->IsFile(path, 0x01)) {
            const unsigned long other = id ^ kLibraryBit;
            RTXDebug::Printf("Can't find %s try %08lx%s\n", path, other, ".SND");
            id = other;
            std::snprintf(path, sizeof path, "\\AUDIO\\%08lx.SND", id);
        }
        if (status == err::NoError) {
            status = volume->FileOpen(&sources[sub].file, path, FileBuffer::kRead, true, false);
            if (status == err::NoError && !sources[sub].file)
                status = err::FileOpenError;
            if (status != err::NoError) {
                delete sources[sub].file;  // a failed open may leave its buffer
                sources[sub].file = nullptr;
                RTXDebug::Printf("%s open error %d [%s]\n", path, status, ErrorText(err::Code(status)));
            }
        }
        if (status != err::NoError) {
            RTXDebug::Printf("Can't find audio for physical track %d\n", physical);
            return closeSources(status);
        }
        sources[sub].volume = volume;
        sources[sub].id = id;
        // The distance into the region is added to the region's place in its file. With an offset
        // of 1000, a start of 5000 and the position at 5600, reading begins at sample 1600.
        sources[sub].sample = (long long)r->FileOffset() + ((long long)currentPosition - (long long)r->StartSample());
        RTXDebug::Printf("%s %s [%x]\n", backup ? "BACKUP" : "EXPORT", path, unsigned(sources[sub].sample));
        // Whole clusters count with their tails, so sample * bytes would be wrong for 24-bit
        // sound. With clusters of 32768 bytes and 10912 samples, sample 25000 is 3176 samples into
        // cluster 2: 65536 + 9528 = 75064, not 75000.
        const unsigned long long seek =
            (unsigned long long)(sources[sub].sample / spc) * (unsigned long long)bufferSize +
            (unsigned long long)(sources[sub].sample % spc) * (unsigned long long)exportBytes;
        if (const err::Code rc = sources[sub].file->Seek((unsigned long)seek); rc != err::NoError) {
            RTXDebug::Printf("File %s seek Exception %d [%s]\n", path, int(rc), ErrorText(rc));
            return closeSources(rc);
        }
    }

    int status = err::NoError;
    while (status == err::NoError && !Stopping() && currentPosition < partEnd) {
        // The samples of this pass: up to the nearest cluster end of any
        // sub-track, and the part's end.
        long long n = partEnd - (long long)currentPosition;
        // Sub-tracks may stand at different places in their clusters. With 10912 samples per
        // cluster, one at sample 100 and another at 10900, this pass takes 12 samples. No read
        // then crosses a cluster end, where a tail might lie between the samples.
        for (int sub = 0; sub < trackRatio; ++sub)
            n = std::min(n, spc - sources[sub].sample % spc);
        for (int sub = 0; sub < trackRatio && status == err::NoError; ++sub) {
            Source &s = sources[sub];
            const long long inCluster = s.sample % spc;
            const int want = int(n * exportBytes);
            // A read that reaches the cluster's last sample takes the
            // cluster's tail too, so the file stands at the next cluster.
            const int tail = inCluster + n == spc ? int(bufferSize - spc * exportBytes) : 0;
            unsigned char *buffer = readBuffers[sub].get();
            int got = 0;
            const err::Code rc = s.file->Read(buffer, want + tail, &got);
            if (rc != err::NoError) {
                RTXDebug::Printf("%08lx.SND read error %d [%s]\n", s.id, int(rc), ErrorText(rc));
                status = err::FileReadError;
                break;
            }
            got = std::max(got, 0);
            // A take's region may play its last cluster whole while the file
            // ends where the cards stopped: past the file's end the region
            // plays silence, and so does the exported file.
            if (got < want) {
                RTXDebug::Printf("%08lx.SND read error: %x of %x bytes read\n", s.id, unsigned(got), unsigned(want));
                std::memset(buffer + got, 0, size_t(want - got));
            }
            // One record per pass, taken from the first sub-track only. It must precede the
            // advance of s.sample, or the end of a cluster would be recorded as the next one.
            if (backup && sub == 0)
                RecordWaveCluster(s.id, (unsigned long)(s.sample / spc));
            s.sample += n;
        }
        if (status != err::NoError)
            break;
        const unsigned char *out = readBuffers[0].get();
        const size_t bytes = size_t(n) * frame;
        // A single track needs no interleaving and is written straight from its read buffer.
        if (trackRatio > 1) {
            const unsigned char *subs[kSubTracks] = {};
            for (int sub = 0; sub < trackRatio; ++sub)
                subs[sub] = readBuffers[sub].get();
            InterleaveSamples(exportBuffer.get(), subs, trackRatio, exportBytes, n);
            out = exportBuffer.get();
        }
        int done = 0;
        const err::Code rc = WaveFile()->Write(out, int(bytes), &done);
        if (rc != err::NoError || done != int(bytes)) {
            RTXDebug::Printf(trackRatio > 1 ? "archiveBuf write %d of %d error %d [%s]\n"
                                            : "file write %d of %d error %d [%s]\n",
                             done, int(bytes), int(rc), ErrorText(rc));
            // Whole frames written still count, so the header tells them.
            const long long frames = done / (long long)frame;
            // With frames of 6 bytes, a write that stops after 20 bytes counts as 3 frames:
            // dataWritten grows by 18 and currentPosition by 3. The two have to agree, because one
            // goes into the header and the other into the region's length.
            dataWritten += (unsigned long long)(frames * (long long)frame);
            currentPosition += frames;
            status = rc != err::NoError ? int(rc) : int(err::FileWriteError);
            if (done == 0 && rc == err::NoError)
                status = err::FileWriteError;
            break;
        }
        currentPosition += n;
        dataWritten += bytes;
        ExportProgress((unsigned long)bytes, false);
        if (ErrorCode() != 0 && IsAborting())
            status = err::UserCancelled;
    }
    return closeSources(status);
}

// Writes silence from currentPosition up to the given position. Opening the file comes first, as
// this may lower fileEnd, and only then is the target limited to it. If nothing is left to fill
// after that, the file is nevertheless open for the audio that follows.
int Archiver::ExportZeros(int track, SampleNumber to)
{
    if (!WaveFile())
        if (const int rc = CreateArchiveFile(track, 0); rc != err::NoError)
            return rc;
    if (to > fileEnd)
        to = fileEnd;
    if (to <= currentPosition)
        return err::NoError;
    const long long frame = (long long)trackRatio * exportChannels * exportBytes;
    unsigned long long bytes = (unsigned long long)((long long)to - (long long)currentPosition) * frame;
    RTXDebug::Printf("FILL [%llx]\n", bytes);
    // Whole frames per piece, at most a cluster's samples.
    const long long piece = std::max<long long>(frame, (long long)exportClusterSamples * exportBytes / frame * frame);
    // The buffer may still hold interleaved audio from the region before. It is cleared once, and
    // the same zeros are then written for each piece.
    std::memset(exportBuffer.get(), 0, std::min<size_t>(exportBufferBytes, size_t(piece)));
    int status = err::NoError;
    unsigned long long sinceReport = 0;
    while (bytes > 0 && status == err::NoError && !Stopping()) {
        const int now = int(std::min<unsigned long long>(bytes, (unsigned long long)piece));
        int done = 0;
        const err::Code rc = WaveFile()->Write(exportBuffer.get(), now, &done);
        const long long frames = done / frame;
        // Counted before the result is checked, so the whole frames of a write that fell short are
        // still included in the header and the region.
        dataWritten += (unsigned long long)(frames * frame);
        currentPosition += frames;
        if (rc != err::NoError || done != now) {
            status = rc != err::NoError ? int(rc) : int(err::FileWriteError);
            break;
        }
        bytes -= (unsigned long long)now;
        sinceReport += (unsigned long long)now;
        // Silence has no source, so file 0 and cluster 0 stand in its record. Each piece gets one,
        // as each pass of ExportAudio does.
        if (BackupFormat())
            RecordWaveCluster(0, 0);
        if (sinceReport > kZeroReportBytes) {
            ExportProgress((unsigned long)sinceReport, true);
            sinceReport = 0;
        }
    }
    // Forced, so that the remainder below the reporting step appears at once. ExportProgress keeps
    // what is less than a block.
    ExportProgress((unsigned long)sinceReport, true);
    if (status != err::NoError)
        RTXDebug::Printf("ExportZeros err code %d [%s]\n", status, ErrorText(status));
    return status;
}

// ---------------------------------------------------------------- files

int Archiver::CreateArchiveFile(int track, int rightTrack)
{
    (void)rightTrack;  // names the stereo file only
    // 1. A removable medium that is nearly full goes for the next one.
    if (IsRemovableDevice() && TapeBlocksLeft() < kLeastRemovableBlocks)
        return err::WaitingForTapeOrDisk;
    const ::Song *song = songs[0].get();
    const bool backup = BackupFormat();

    // 3. The name.
    char name[kFileNameSize] = "";
    (void)DeviseFileName(name, ProjectNumber(), songs[0].get(), track, currentPosition, chunkCounter,
                         exportChannels == 2);
    // The name is entered in the map before the file is opened. The id it receives is used by the
    // records of clusters while the file is written and by its region in the flat song when it is
    // closed.
    if (backup && flatMap) {
        if (flatMap->AddFile(name, 0) != err::NoError)
            return err::NoMemory;
        flatFileId = flatMap->GetLastFileID();
    }

    // 4. The format.
    int bits = exportBytes * 8;
    int rate = song ? int(song->SampleRate()) : 48000;
    const ::Prefs *prefs = theController ? theController->Prefs() : nullptr;
    conversionFlag = 0;
    if (prefs && prefs->ExportType() == kCDAudioType && !backup) {
        conversionFlag = bits != kCDBits || rate != kCDRate;
        bits = kCDBits;
        rate = kCDRate;
    }

    // 5. The size its header announces.
    long long raw = 0;
    unsigned long size = 0;
    // Must run before the header and the first sample: the header needs the size, and a file that
    // does not fit has its end moved here. A medium without room is reported before any file is
    // created.
    if (const int rc = DetermineFileSize(track, &raw, &size, bits, rate); rc != err::NoError)
        return rc;
    predictedSize = size;
    predictedRawSize = raw;
    writtenBlocks += size / 512;

    // 6. Where it goes.
    const std::string path = SetFolderPath() + "/" + name;
    if (ArchiveWriteMode() == 3 && theFileSystem) {
        char entry[kArchivePathSize + kSelectionSize + 8];
        std::snprintf(entry, sizeof entry, "%c:%s", FileSystem::VolumeToLetter(theFileSystem->GetSystemVolumeID()),
                      path.c_str());
        (void)theFileSystem->AddEntry(&theFileSystem->FileBurnList(), entry, chunkCounter + 1, 0, 0, 0, 0,
                                      3);  // a name the burn cannot find is reported by the burn
    }

    // 7. The file.
    exportFtp = FtpTransfer();
    FileBuffer *file = nullptr;
    err::Code rc = archiveVolume ? err::NoError : err::NoVolume;
    if (rc == err::NoError) {
        // Short names apply only to an audio volume with file name format 0; in all other cases
        // the file is opened with the long name flag set.
        const bool shortName = archiveVolume->FileSysType() == kAudioVolume && prefs && prefs->FileNameFormat() == 0;
        rc = archiveVolume->FileOpen(&file, path.c_str(), FileBuffer::kWrite, !shortName, exportFtp);
        if (rc == err::NoError && !file)
            rc = err::FileNotFound;
    }
    RTXDebug::Printf("Write to %s rc %d\n", path.c_str(), int(rc));
    if (rc != err::NoError) {
        delete file;  // never opened: nothing to close
        RTXDebug::Printf("Can't open file: %s Err %d [%s]\n", path.c_str(), int(rc), ErrorText(rc));
        Message("CAN'T OPEN FILE");
        return rc;
    }
    // The file is kept with its volume because CloseArchiveFile closes it through that volume.
    WaveFile(file, archiveVolume);
    wave.channels = uint16_t(exportChannels);
    wave.bwavFlag = backup || WaveFormat() == 1 ? 1 : 0;
    // The announced length. CloseArchiveFile compares it with the bytes really written and
    // corrects the header where they differ.
    wave.dataLength = uint32_t(size);
    dataWritten = 0;
    fileStart = currentPosition;
    const int header = WriteWAVHeader(track, currentPosition, "", bits, rate);
    // The header's end, taken before any sample is written. CloseArchiveFile finds the data length
    // in the four bytes before it, so WriteWAVHeader must end with that field.
    headerBytes = file->CurPos();
    if (header != err::NoError) {
        RTXDebug::Printf("Can't write the header of %s [%s]\n", name, ErrorText(err::Code(header)));
        // Closed without CloseArchiveFile, which would add a region for a file that has no
        // samples.
        CloseWaveFile();
        return header;
    }
    return err::NoError;
}

// Must be called while currentTrack and currentPosition still describe the last sample written,
// since the flat song's region is made from them. An early error does not stop the close: the file
// is closed regardless and the first error is returned. With no file open it does nothing.
int Archiver::CloseArchiveFile()
{
    FileBuffer *file = WaveFile();
    if (!file)
        return err::NoError;
    int status = err::NoError;

    // 1. The file's region in the flat song.
    if (BackupFormat() && songs[1] && flatMap) {
        ::RegionList *list = songs[1]->RegionList(currentTrack * trackRatio);
        // From the file's first position to the one after its last. A file begun at 1000 and
        // closed at 5000 becomes a region of 4000 samples that starts at sample 0 of the file.
        const long long length = (long long)currentPosition - (long long)fileStart;
        // Regions come from their own pool, which answers null when spent.
        Region *region = list ? new Region(fileStart, FileID((unsigned long)flatMap->GetLastFileID()), SampleNumber(0),
                                           SampleNumber(length))
                              : nullptr;
        if (region)
            list->AddTail(region, DelRegion);
        else
            status = err::NoMemory;
    }

    // The data chunk ends on an even byte, and a medium that seeks gets
    // the lengths of what was written.
    err::Code rc = err::NoError;
    // Odd lengths come from 3-byte samples, such as 1001 bytes short of a whole word. The pad byte
    // is not added to dataWritten, because the data length field of a chunk leaves it out.
    if (dataWritten & 1) {
        const unsigned char pad = 0;
        int done = 0;
        rc = file->Write(&pad, 1, &done);
    }
    const unsigned long long data = dataWritten;
    if (!exportFtp && rc == err::NoError && headerBytes >= 8 &&
        (data != wave.dataLength || (data & 1) != (wave.dataLength & 1))) {
        unsigned char field[4];
        int done = 0;
        // The RIFF length leaves out the first 8 bytes but includes the pad. With a 44-byte header
        // and 1001 bytes of data, 44 - 8 + 1001 + 1 = 1038 is stored at offset 4, and the data
        // length of 1001 at offset 40.
        PutLE32(field, uint32_t((unsigned long long)headerBytes - 8 + data + (data & 1)));
        rc = file->WriteAt(4, field, 4, &done);
        if (rc == err::NoError) {
            PutLE32(field, uint32_t(data));
            rc = file->WriteAt(headerBytes - 4, field, 4, &done);
        }
        if (rc != err::NoError)
            RTXDebug::Printf("Can't correct the header [%s]\n", ErrorText(rc));
    }
    if (rc != err::NoError && status == err::NoError)
        status = rc;

    // 2, 3. The close, and an FTP upload's length: the server is asked for
    // the size once the upload has ended, when it holds all it was sent
    // (during the upload the control connection awaits the transfer's end).
    const long long expected = headerBytes + (long long)wave.dataLength + (long long)(wave.dataLength & 1);
    // The members are cleared before the close, so a failed close leaves no pointer to a file that
    // is gone, and a second call cannot close it twice.
    waveFile = nullptr;
    FileVolume *volume = waveFileVolume;
    waveFileVolume = nullptr;
    long long written = 0;
    err::Code closed = err::NoError;
    if (exportFtp) {
        closed = file->Close();
        written = file->FileSize();
        // The upload is ended and the FTP buffer holds nothing of the
        // volume's: it goes without the volume's close.
        delete file;
    } else {
        // The volume's close disposes of the buffer as well. Only a file closed without a volume
        // is deleted here.
        closed = volume ? volume->FileClose(file) : file->Close();
        if (!volume)
            delete file;
    }
    if (status == err::NoError)
        status = closed;
    // An upload is incomplete if the size is unknown, reaches 2 GiB or is below what the header
    // promised, pad byte included. This is the one check on it, as its header cannot be corrected
    // afterwards. After an abort a short file is expected and not reported.
    if (exportFtp && !IsAborting() && (written < 0 || written >= (1LL << 31) || written < expected)) {
        RTXDebug::Printf("destination file incomplete:  %09llx of %09llx written\n", (unsigned long long)written,
                         (unsigned long long)expected);
        if (status == err::NoError)
            status = closed != err::NoError ? int(closed) : int(err::FileWriteError);
        std::string text = ErrorText(err::Code(status));
        for (char &c : text)
            c = char(std::toupper((unsigned char)c));
        if (text.size() > size_t(kFtpErrorText))
            text.resize(size_t(kFtpErrorText));
        Message("FILE NOT SAVED  \n%s", text.c_str());
    }

    // 4.
    dataWritten = 0;
    exportFtp = false;
    return status;
}

// Predicts a file's data from currentPosition to the end of the track's part or the first break,
// and limits it to the room on the medium. Besides its results it may lower fileEnd, and that is
// how the export learns where to stop.
int Archiver::DetermineFileSize(int track, long long *rawSize, unsigned long *fileSize, int bits, int rate)
{
    const long long frame = (long long)exportBytes * trackRatio;
    long long size = 0;
    if (exportChannels == 1) {
        const ::Song *song = songs[0].get();
        ::RegionList *list = song ? song->RegionList(track * trackRatio) : nullptr;
        if (list) {
            // A copy moves through the walk, since currentPosition must still point at the file's
            // first sample when the header and the samples are written.
            SampleNumber walk = currentPosition;
            const SampleNumber end = fileEnd;
            (void)WalkRegions(list, walk, end, [&](Stretch kind, Region *, SampleNumber to) {
                if (kind == Stretch::kBreak)
                    return int(err::EndOfFile);  // the file ends at the gap
                // Where regions overlap, the walk may already be past the given position; such a
                // step adds nothing.
                if (to > walk)
                    size += ((long long)to - (long long)walk) * frame;
                walk = to;
                return int(err::NoError);
            });
        }
    } else {
        return StereoFileSize(rawSize, fileSize, bits, rate);
    }
    size *= exportChannels;
    *rawSize = size;
    if (bits != exportBytes * 8) {
        size = size * bits / (exportBytes * 8);
        RTXDebug::Printf("Adjust expDataLength to %09llx based on the target bit resolution\n",
                         (unsigned long long)size);
    }
    const ::Song *song = songs[0].get();
    const long projectRate = song ? song->SampleRate() : rate;
    if (projectRate > 0 && rate != projectRate) {
        size = (long long)((unsigned long long)size * (unsigned long long)rate / (unsigned long long)projectRate);
        RTXDebug::Printf("Adjust expDataLength to %09llx based on the target sample rate\n", (unsigned long long)size);
    }

    const long long room = FileRoom();
    // On a removable medium this asks for the next one, and the export continues there. On a fixed
    // disk it is an error.
    if (room <= 0)
        return IsRemovableDevice() ? err::WaitingForTapeOrDisk : err::DiskFull;
    if (size > room) {
        const long long perPosition = frame * exportChannels;
        const long long positions = room / perPosition;
        RTXDebug::Printf("DetermineFileSize: reduce %09llx to %09llx\n", (unsigned long long)size,
                         (unsigned long long)(positions * perPosition));
        // Cuts at a whole position, so that no sub-track loses part of a sample. With 65536 bytes
        // of room and 3 bytes per position, 21845 positions fit and the size is 65535; a file
        // begun at 1000 then ends at 22845.
        fileEnd = SampleNumber((long long)currentPosition + positions);
        size = positions * perPosition;
    }
    *fileSize = (unsigned long)size;
    return err::NoError;
}

// The most data one file may take: the space left without the spare, or the largest file allowed,
// whichever is smaller, in whole buffers. With 2248 blocks left, 200 remain after the spare, or
// 102400 bytes; with buffers of 32768 bytes that gives 98304.
long long Archiver::FileRoom()
{
    const long long left = TapeBlocksLeft();
    long long room = std::min((left - kSpareBlocks) * 512, MostFileBytes());
    room = room / bufferSize * bufferSize;
    // Reached with less than one buffer of room, and also when the space left is below the spare,
    // which makes the figure zero or negative. Callers get 0 in both cases.
    if (room <= 0) {
        // Nothing fits: a removable medium is changed for the next one.
        RTXDebug::Printf("DetermineFileSize: no room (%lld blocks left)\n", left);
        return 0;
    }
    return room;
}
