// Controller: the project side of archiving. Before a backup each chosen
// project is prepared (its backup copy written and counted into the data
// set, its audio marked, its directory entry copied into the set) and the
// sizes of the waveform files and of flattened exports are counted. After a
// restore the restored projects are merged into the directory under free
// numbers, their audio files made shared or local, their overviews reloaded
// or recomputed, and each merged project checked and repaired. Two small
// operations recompute or redraw the current project's overviews.
//
// Everything runs on the controller task under the song semaphore. Other
// projects are loaded only into the temporary song, which is emptied at the
// end; the live song changes only when a repair works on it, and a merge
// that checked its projects reloads the current project at its end.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "audio/CardCount.h"
#include "control/Controller.h"
#include "control/FlatFileEstimate.h"
#include "control/ProjectFiles.h"
#include "engine/ProjectErrors.h"
#include "engine/RI8.h"
#include "file/CWaveClusterData.h"
#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "grafix/Grafix.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/DataSet.h"
#include "model/FileMap.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kEngineVolumes = 36;
constexpr int kTracks = 48;
constexpr int kRestoreMode = 2;
constexpr int kMarkIn = -1, kMarkOut = -2;
constexpr int kFirstMultiRange = 1, kLastMultiRange = 99;
// The backup copy and the waveform files are counted into disk group 0.
constexpr int kCountGroup = 0;

bool IsProjectNumber(int n) { return n >= Controller::kFirstProject && n <= Controller::kLastProject; }

// Archive media whose sets carry the projects' backup copies.
bool CountsBackupCopy(int archiveFormat) { return archiveFormat >= 3 && archiveFormat <= 6; }

// A file counts as its sectors and one more.
unsigned long Blocks(const DirEntry *e) { return (unsigned long)e->SectorCount() + 1; }

int BytesPerSample(int audioFormat) { return audioFormat == 0 ? 2 : audioFormat == 2 ? 3 : 0; }

void Show(LongOpBlock *progress, const char *text)
{
    if (progress)
        progress->Printf("%s", text);
}

// The waveform map and raw files of a volume ("\BACKUP\PWAVE%1x%1x.BIN"
// and "\WAVEFORM\WAVE%1x%1x.RAW", both digits 0).
struct WaveFileNames {
    char map[32];
    char raw[32];
    WaveFileNames()
    {
        std::snprintf(map, sizeof map, "\\BACKUP\\PWAVE%1x%1x.BIN", 0u, 0u);
        std::snprintf(raw, sizeof raw, "\\WAVEFORM\\WAVE%1x%1x.RAW", 0u, 0u);
    }
};

// The point's position, or `otherwise` when the song has no such point.
long long PointOr(const ::Song *song, int id, int type, long long otherwise)
{
    const LocatePoint *p = song ? song->Point(id, type) : nullptr;
    return p ? (long long)p->SongOffset() : otherwise;
}

}  // namespace

// ---- preparing a project for backup ----------------------------------------------

// Writes the temporary song's backup copy and, under the archive formats
// that carry it, counts it into group 0 of the set with the archive
// attribute. The copy's entry; null (logged) when it is missing after the
// write.
static DirEntry *SaveBackupCopy(const ::Song *song, FileVolume *volume, const SongSaveOptions &options, DataSet *set,
                                int archiveFormat)
{
    PrintError(M_SaveSong(song, volume, M_TxtBackupPath(), options), "MarkProject backup copy");
    DirEntry *e = volume->FindFile(M_TxtBackupPath(), 0);
    if (!e) {
        RTXDebug::Printf("No playlist file %s!\n", M_TxtBackupPath());
        return nullptr;
    }
    if (CountsBackupCopy(archiveFormat)) {
        set->AddGroupCount(kCountGroup, Blocks(e));
        e->Attrib(uint8_t(e->Attrib() | DirEntry::kArchive));
    }
    return e;
}

void Controller::WriteBackupCopy(int project, DataSet *set, int withAudio, int undoLevels,
                                 const ArchiveSettings &archive)
{
    RI8 *engine = theRI8;
    FileVolume *volume = engine->SaveVolume();
    if (!volume)
        return;
    SongSaveOptions options;
    options.trackCount = engine->NumTracks() > 24 ? 48 : 24;
    options.firstTrack = 0;
    options.withAudio = withAudio;
    options.undoLevels = undoLevels;
    M_SetProjectFnames(project);
    DirEntry *e = SaveBackupCopy(tempSong.get(), volume, options, set, ArchiveFormat());
    if (!e)
        return;
    if (withAudio && archive.backupMap) {
        long long from = SampleNumber::ZeroBias();
        long long to = (long long)SampleNumber::BeyondEndOfTime();
        if (archive.timeRange == 1) {
            from = PointOr(tempSong.get(), kMarkIn, 0, from);
            to = PointOr(tempSong.get(), kMarkOut, 0, to);
        }
        tempSong->MapMerge(archive.backupMap, SampleNumber(from), SampleNumber(to));
    }
    if (Directory *backup = engine->BackupDir(volume->VolumeID()))
        backup->SetDirty(e);
}

// The song's tracks of the first disk group, with audio and every undo
// level, under the name LoadProject set for the project.
void Controller::WriteGroupBackupCopy(DataSet *set, const ArchiveSettings &)
{
    RI8 *engine = theRI8;
    const int id = Prefs()->SingleDiskConfigID();
    FileVolume *volume = id >= 0 ? engine->Volume(id) : nullptr;
    if (!volume)
        return;
    SongSaveOptions options;
    options.trackCount = engine->TracksPerDisk();
    options.firstTrack = engine->Group2Track(0);
    options.withAudio = 1;
    options.undoLevels = 99;
    DirEntry *e = SaveBackupCopy(tempSong.get(), volume, options, set, ArchiveFormat());
    if (e && CountsBackupCopy(ArchiveFormat()))
        if (Directory *backup = engine->BackupDir(id))
            backup->SetDirty(e);
}

err::Code Controller::DoMarkProject(int project, DataSet *set)
{
    LogCall("MarkProject", {uintptr_t(project), uintptr_t(set)});
    if (!set || !system || !theRI8) {
        RTXDebug::Printf("MarkProject: no data set, directory or engine\n");
        return err::Failed;
    }
    const ArchiveSettings archive = CurrentArchiveSettings();
    int withAudio = 1;
    int undoLevels = archive.undoLevels;
    if (archive.timeRange == 0) {
        withAudio = 0;
        undoLevels = 0;
    }
    (void)DoStop(0);
    RTXSemaphoreBlock hold(Grafix::SongSem());
    (void)DoSaveState(0);  // logs what it could not save
    RTXDebug::Printf(" MARK PROJ %03d  \n", project);
    const err::Code load = LoadProject(project, 0, nullptr, 1, 0);
    if (load == err::NoMemory)
        return err::NoMemory;
    const bool swapped = Dual192kTrackSwap(0);
    if (cardCount.load() < 2)
        WriteBackupCopy(project, set, withAudio, undoLevels, archive);
    else
        WriteGroupBackupCopy(set, archive);
    if (withAudio)
        PrintError(MarkAll(tempSong.get(), project, nullptr), "MarkProject MarkAll");
    if (IsProjectNumber(project)) {
        Project *entry = set->Projects()->GetProject(project);
        *entry = *system->Projects()->GetProject(project);
        entry->OldIndex(project);
    }
    if (swapped)
        (void)Dual192kTrackSwap(0);
    NewTempSong();
    theRI8->SetFileParameters(0, 0);
    return err::NoError;
}

// ---- counting waveform files and flattened exports ------------------------------

err::Code Controller::DoAddWaveforms(DataSet *set)
{
    LogCall("AddWaveforms", {uintptr_t(set)});
    RI8 *engine = theRI8;
    if (!MORVA_grafixWaveFlag || !engine || !set)
        return err::NoError;
    RTXSemaphoreBlock hold(Grafix::SongSem());
    const WaveFileNames names;
    for (int id = 0; id < kEngineVolumes; ++id) {
        FileVolume *volume = engine->Volume(id);
        if (!volume)
            continue;
        const char letter = FileSystem::VolumeToLetter(id);
        CDList<CWaveClusterData> list;
        PrintError(engine->MakeBackupClusterList(list, 0, 0), "AddWaveforms MakeBackupClusterList");
        PrintError(engine->BackupWaveClusterData(list, 0, 0), "AddWaveforms BackupWaveClusterData");
        list.empty();
        DirEntry *map = volume->FindFile(names.map, 0);
        if (!map) {
            RTXDebug::Printf("No audio selected for volume %d\n", id);
            continue;
        }
        set->AddGroupCount(kCountGroup, Blocks(map));
        RTXDebug::Printf("Waveform map file %c:%s %08lx blocks\n", letter, names.map, Blocks(map));
        if (DirEntry *raw = volume->FindFile(names.raw, 0)) {
            set->AddGroupCount(kCountGroup, Blocks(raw));
            RTXDebug::Printf("Waveform raw file %c:%s %08lx blocks\n", letter, names.raw, Blocks(raw));
        } else {
            RTXDebug::Printf("No %s waveform file in volume %d\n", names.raw, id);
        }
    }
    return err::NoError;
}

// The estimate's input from the temporary song: the chosen tracks' regions,
// the earliest and latest audio, and the ranges of the time range.
static FlatEstimateInput FlatInput(const ::Song &song, const Controller::ArchiveSettings &archive, int perLogical,
                                   bool stereo, int project)
{
    FlatEstimateInput in;
    in.timeRange = archive.timeRange;
    in.linearMode = archive.linearMode;
    in.stereo = stereo;
    long long earliest = (long long)SampleNumber::BeyondEndOfTime();
    long long latest = SampleNumber::ZeroBias();
    for (int t = 0; t * perLogical < kTracks; ++t) {
        if (!archive.tracks.Track(t))
            continue;
        const ::RegionList *list = song.RegionList(t * perLogical);
        if (!list || list->IsEmpty())
            continue;
        std::vector<FlatSpan> spans;
        for (void *pos = list->GetHeadPosition(); pos;) {
            const Region *r = list->GetNext(pos);
            if (!r)
                continue;
            const long long start = (long long)r->StartSample();
            spans.push_back({start, start + (long long)r->Length()});
        }
        if (spans.empty())
            continue;
        earliest = std::min(earliest, std::max(spans.front().start, (long long)SampleNumber::ZeroBias()));
        latest = std::max(latest, spans.back().end);
        in.tracks.push_back(std::move(spans));
    }
    in.earliest = earliest;
    in.latest = latest;
    const bool debug = MORVA_ioDebugFlag != 0;
    if (archive.timeRange == 1) {
        const LocatePoint *markIn = song.Point(kMarkIn, 0);
        const LocatePoint *markOut = song.Point(kMarkOut, 0);
        if (!markIn && debug)
            RTXDebug::Printf("Proj %d:  no MARK IN\n", project);
        if (!markOut && debug)
            RTXDebug::Printf("Proj %d:  no MARK OUT\n", project);
        in.ranges.push_back(
            {markIn ? (long long)markIn->SongOffset() : earliest, markOut ? (long long)markOut->SongOffset() : latest});
    } else if (archive.timeRange == 2) {
        for (int n = song.NextMultiMarkRange(0); n >= kFirstMultiRange && n <= kLastMultiRange;
             n = song.NextMultiMarkRange(n)) {
            const LocatePoint *a = song.MultiInPoint(n);
            const LocatePoint *b = song.MultiOutPoint(n);
            if (!a)
                RTXDebug::Printf("Proj %d:  no MARK %02d IN\n", project, n);
            if (!b)
                RTXDebug::Printf("Proj %d:  no MARK %02d OUT\n", project, n);
            in.ranges.push_back({a ? (long long)a->SongOffset() : earliest, b ? (long long)b->SongOffset() : latest});
        }
    }
    return in;
}

err::Code Controller::DoAddFlatFiles(int project, DataSet *set, bool withWaveforms)
{
    LogCall("AddFlatFiles", {uintptr_t(project), uintptr_t(set), uintptr_t(withWaveforms)});
    RI8 *engine = theRI8;
    if (!set || !engine) {
        RTXDebug::Printf("AddFlatFiles: no data set or engine: nothing counted\n");
        return err::NoError;
    }
    const ArchiveSettings archive = CurrentArchiveSettings();
    (void)DoStop(0);
    RTXSemaphoreBlock hold(Grafix::SongSem());
    (void)DoSaveState(0);  // logs what it could not save
    RTXDebug::Printf(" SIZE PROJ %03d  \n", project);
    const err::Code load = LoadProject(project, 0, nullptr, 1, 0);
    if (load == err::NoMemory)
        return err::NoError;
    const int perLogical = PhysicalTracksPerLogicalTrack(0);
    const int exportType = Prefs()->ExportType();
    const bool stereo = exportType == 1 || exportType == 2;
    const FlatEstimateInput in = FlatInput(*tempSong, archive, perLogical, stereo, project);
    unsigned long blocks = FlatFileBlocks(in, BytesPerSample(tempSong->AudioFormat()), perLogical);
    if (withWaveforms) {
        const WaveFileNames names;
        for (int id = 0; id < kEngineVolumes; ++id) {
            FileVolume *volume = engine->Volume(id);
            if (!volume)
                continue;
            if (DirEntry *raw = volume->FindFile(names.raw, 0)) {
                blocks += Blocks(raw);
                RTXDebug::Printf("Waveform raw file %s %08lx blocks\n", names.raw, Blocks(raw));
            } else {
                RTXDebug::Printf("No %s waveform file\n", names.raw);
            }
        }
    }
    set->AddGroupCount(kCountGroup, blocks);
    NewTempSong();
    engine->SetFileParameters(0, 0);
    return load;
}

// ---- merging restored projects ------------------------------------------------

struct Controller::MergeRun {
    err::Code status = err::NoError;
    int merged = 0;
    int withErrors = 0;
    int errorTotal = 0;
    bool anyAudio = false;
    // New project number to the set's number.
    std::map<int, int> numbers;
    bool checked = false;
    err::Code lastRepair = err::NoError;
};

// The restored copy of set project j is "\RESTORE\PROJjj.TMP" exactly: a
// wildcard around the number would also take PROJ10 or PROJ100 for 1.
err::Code Controller::MergeOneProject(MergeRun &run, DataSet *set, int j, LongOpBlock *progress)
{
    RI8 *engine = theRI8;
    const Project *from = set->Projects()->GetProject(j);
    M_SetProjectFnames(j);
    char base[Project::kBaseLength + 1] = {};
    from->GetBaseName(base);
    const int highest = system->Projects()->MaxGroupVersion(base);
    const int id = Prefs()->SingleDiskConfigID();
    FileVolume *volume = id >= 0 ? engine->Volume(id) : nullptr;
    DirEntry *restored = volume ? volume->FindFile(M_TmpRestorePath(), 0) : nullptr;
    if (!restored) {
        if (MORVA_ioDebugFlag)
            RTXDebug::Printf("'%s' file not found\n", M_TmpRestorePath());
        return err::NoError;
    }
    const int n = system->Projects()->NextFreeProject(-1);
    if (n == 0) {
        RTXDebug::Printf("NO MORE PROJECTS\n");
        return err::ProjectLoadError;
    }
    ForEachDirectory([&](ProjectArray &projects) { *projects.GetProject(n) = *from; });
    if (system->Projects()->GroupCount(base) > 1 || from->Version() > 1)
        ForEachDirectory([&](ProjectArray &projects) { projects.GetProject(n)->Version(highest + 1); });
    char name[Project::kNameSize] = {};
    std::snprintf(name, sizeof name, "%s", system->Projects()->GetProject(n)->Name());
    PrintError(DoNameProject(n, name, from->Reel(), from->ReelVersion()), "Merge NameProject");
    run.numbers[n] = j;
    if (progress)
        progress->Printf("  ADD PROJ %03d  ", n);
    RTXDebug::Printf("Dataset PROJ%02d '%s' ---> System PROJ%02d '%s'\n", j, from->Name(), n,
                     system->Projects()->GetProject(n)->Name());
    // The restored copy takes the new number in place. A copy left by an
    // earlier merge under that name goes first: two entries of one name
    // would corrupt the folder.
    char newName[16];
    std::snprintf(newName, sizeof newName, "%s%02d%s", "PROJ", n, ".TXT");
    M_SetProjectFnames(n);
    if (DirEntry *stale = volume->FindFile(M_TxtRestorePath(), 0); stale && stale != restored) {
        RTXDebug::Printf("Merge: replacing an old %s\n", M_TxtRestorePath());
        PrintError(volume->RemoveFile(M_TxtRestorePath()), "Merge: old restore copy");
        M_SetProjectFnames(j);
        restored = volume->FindFile(M_TmpRestorePath(), 0);
        M_SetProjectFnames(n);
        if (!restored)
            return err::FileNotFound;
    }
    restored->Pattern(newName);
    if (Directory *folder = engine->RestoreDir(id))
        folder->SetDirty(restored);
    const ArchiveSettings archive = CurrentArchiveSettings();
    FileMap *restoreMap = archive.restoreMap;
    const bool mapped = restoreMap && (restoreMap->Count() > 0 || restoreMap->PartialCount() > 0);
    const err::Code load = LoadProject(n, 0, mapped ? restoreMap : nullptr, 1, kRestoreMode);
    if (load != err::NoError) {
        M_SetProjectFnames(n);
        RTXDebug::Printf("'%s' LOAD ERROR %04xH [%s]\n", M_TxtRestorePath(), unsigned(load), ErrorText(load));
        return load;
    }
    run.anyAudio = run.anyAudio || tempSong->HasAudio();
    Project *entry = system->Projects()->GetProject(n);
    if (const int errors = entry->ErrorCount()) {
        RTXDebug::Printf("PROJ%02d merged with %04xH mapping errors\n", n, unsigned(errors));
        ++run.withErrors;
        run.errorTotal += errors;
    }
    ForEachDirectory([&](ProjectArray &projects) { projects.GetProject(n)->SelectedFlag(1); });
    PrintError(MarkAll(tempSong.get(), n, nullptr), "Merge MarkAll");
    const err::Code saved = SaveProject(n, 0, 0);
    dirtyMask.fetch_and(~int(kDirtyProject), std::memory_order_relaxed);
    if (saved != err::NoError) {
        PrintError(saved, "Merge SaveProject");
        return saved;
    }
    ++run.merged;
    return err::NoError;
}

// The overviews of the merged audio: reloaded from the set's waveform files
// when it carries them, else computed from the audio.
void Controller::MergeWaves(const MergeRun &run, LongOpBlock *progress)
{
    RI8 *engine = theRI8;
    if (run.status != err::NoError || !MORVA_grafixWaveFlag || !run.anyAudio)
        return;
    const ArchiveSettings archive = CurrentArchiveSettings();
    const int slices = std::max(int(MORVA_waveDither), 0);
    for (int n = 0; n < slices; ++n) {
        for (int m = 0; m < RI8::kGroups; ++m) {
            if (archive.waveforms) {
                Show(progress, " LOADING WAVES  ");
                PrintError(engine->RestoreWaveClusterData(unsigned(n), m, archive.saveVolume, archive.restoreMap),
                           "Merge RestoreWaveClusterData");
            } else {
                Show(progress, "  MAKING WAVES  ");
                PrintError(engine->CreateWaveClusterData(unsigned(n), m, progress), "Merge CreateWaveClusterData");
            }
        }
    }
}

// Each merged project: its undo depth brought to the preferences', then
// checked, and repaired (on the live song) when the check found errors.
err::Code Controller::CheckMergedProjects(MergeRun &run, FileMap *fileMap, LongOpBlock *progress)
{
    err::Code status = err::NoError;
    bool repairFailed = false;
    for (int n = kFirstProject; n <= kLastProject && status == err::NoError; ++n) {
        if (!system->Projects()->GetProject(n)->SelectedFlag())
            continue;
        err::Code load = LoadProject(n, 0, fileMap, 1, 0);
        if (load == err::NoMemory) {
            status = load;
            break;
        }
        const int undo = Prefs()->UndoDimension();
        if (tempSong->UndoDimension() != undo) {
            PrintError(ReloadUndo(tempSong.get(), undo), "Merge ReloadUndo");
            tempSong->UndoDimension(undo);
            PrintError(SaveProject(n, 0, 0), "Merge SaveProject");
            dirtyMask.fetch_and(~int(kDirtyProject), std::memory_order_relaxed);
        }
        if (repairFailed)
            continue;
        if (song)
            song->DamselModeUsed(0);
        ProjectErrors errors;
        run.checked = true;
        run.lastRepair = DoRepairProject(0, n, &errors, progress);
        if (errors.TotalErrors(0) != 0) {
            if (Clipboard *clip = system->Clip(); clip && (long long)clip->Length() != 0) {
                clip->Reset(SampleNumber(0));
                MarkDirty(kDirtySystem);
            }
            run.lastRepair = DoRepairProject(1, n, &errors, progress);
            PrintError(SaveProject(n, 1, 0), "Merge SaveProject repaired");
        }
        repairFailed = run.lastRepair != err::NoError;
        const int found = errors.LengthErrors(0) + errors.FileErrors(0) + errors.DiskErrors(0);
        if (found)
            ForEachDirectory([&](ProjectArray &projects) { projects.GetProject(n)->AddErrorCount(found); });
    }
    return status;
}

err::Code Controller::DoMergeProjects(DataSet *set, LongOpBlock *progress)
{
    LogCall("MergeProjects", {uintptr_t(set), uintptr_t(progress)});
    RI8 *engine = theRI8;
    if (!set || !system || !engine) {
        RTXDebug::Printf("MergeProjects: no data set, directory or engine\n");
        return err::ProjectLoadError;
    }
    RTXSemaphoreBlock hold(Grafix::SongSem());
    RTXDebug::Printf("Merging projects ...\n");
    MergeRun run;
    run.status = engine->UpdateVolumes();
    const int current = Prefs()->CurProject();
    if (run.status == err::NoError) {
        (void)LoadProject(current, 0, nullptr, 0, 0);
        if (!system->Projects()->GetProject(current)->IsDefined())
            run.status = DoDeleteProject(current, 0);
    }
    ForEachDirectory([](ProjectArray &projects) { projects.ResetSelected(); });
    PrintError(engine->ClearMarks(), "Merge ClearMarks");
    for (int j = kFirstProject; j <= kLastProject && run.status != err::NoMemory; ++j) {
        const Project *entry = set->Projects()->GetProject(j);
        if (!entry->IsDefined() || !entry->SelectedFlag())
            continue;
        const err::Code rc = MergeOneProject(run, set, j, progress);
        if (rc != err::NoError) {
            run.status = rc;
            break;
        }
    }
    NewTempSong();
    engine->SetFileParameters(0, 0);
    if (run.withErrors)
        RTXDebug::Printf("%d projects merged, %d with %04xH errors.\n", run.merged, run.withErrors,
                         unsigned(run.errorTotal));
    else
        RTXDebug::Printf("%d projects merged successfully.\n", run.merged);
    if (run.status != err::NoMemory) {
        MarkDirty(kDirtySystem);
        (void)DoSaveState(0);  // logs what it could not save
    }
    MergeWaves(run, progress);
    Show(progress, " MAPPING FILES  ");
    FileMap fileMap;
    if (run.status == err::NoError)
        run.status = engine->MapSharedFiles(&fileMap);
    PrintError(engine->ClearMarks(), "Merge ClearMarks");
    if (run.status == err::NoError)
        run.status = CheckMergedProjects(run, &fileMap, progress);
    PrintError(engine->MakeWaves(progress, 0), "Merge MakeWaves");
    ForEachDirectory([](ProjectArray &projects) { projects.ResetSelected(); });
    if (run.checked) {
        const err::Code reload = LoadProject(current, 1, nullptr, 0, 0);
        (void)RecallProjectSettings();
        ReCue();
        if (run.status == err::NoError)
            run.status = reload;
    }
    NewTempSong();
    engine->SetFileParameters(0, 0);
    // The last repair's result stands only where nothing failed before: a
    // load or mapping failure is never reported as success.
    if (run.status == err::NoError)
        run.status = run.lastRepair;
    if (run.status == err::NoError && run.merged == 0)
        run.status = err::ProjectLoadError;
    return run.status;
}

// ---- the current project's overviews ------------------------------------------

err::Code Controller::DoRebuildWaves(LongOpBlock *progress)
{
    LogCall("RebuildWaves", {uintptr_t(progress)});
    if (!waveFormCache || !waveFormCache->Active())
        return err::ToCode(kWaveCacheInactive);
    RI8 *engine = theRI8;
    if (!engine)
        return err::NoVolume;
    RTXSemaphoreBlock hold(Grafix::SongSem());
    (void)DoStop(0);
    (void)DoSaveState(0);  // logs what it could not save
    PrintError(engine->ClearMarks(), "RebuildWaves ClearMarks");
    PrintError(MarkAll(song, Prefs()->CurProject(), nullptr), "RebuildWaves MarkAll");
    PrintError(engine->MakeWaves(progress, 0), "RebuildWaves MakeWaves");
    ReCue();
    return err::NoError;
}

err::Code Controller::DoRefreshWaves()
{
    LogCall("RefreshWaves", {});
    RTXSemaphoreBlock hold(Grafix::SongSem());
    if (MORVA_grafixWaveFlag)
        ShowSwitchedProject(true);  // the overviews, track 0 on top at the default zoom, no clip array
    PhysicalChannelMask all;
    all.SetAllTracks();
    changedTracks.store(all, std::memory_order_relaxed);
    DownloadChanges(CurSample());
    return err::NoError;
}
