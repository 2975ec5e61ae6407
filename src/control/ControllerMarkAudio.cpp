// Controller: which audio is in use, and the disk-wide operations that rest
// on it.
//
// Nothing counts references to audio files: projects, undo levels and
// clipboard copies share them. Whenever the unit must know what is in use,
// it marks: every region of every project marks its file through the engine
// (the file's archive bit and the project's number in its entry) and,
// given a cluster map, the clusters it covers. On the marks rest
//   - reclaiming space: the engine deletes every unmarked audio file; with
//     super reclaim the unused clusters of partly used files are trimmed
//     and the projects remapped to the files the trim renamed;
//   - recovering unused audio into a new project (ControllerRecoverAudio.cpp);
//   - making a disk portable: files no project 1 to 99 uses are parked;
//   - sharing: files several projects mark become shared, the others local.
// Remapping rewrites every project's file references after files got new
// identifiers; converting a disk from an older generation renumbers its
// files, remaps and rewrites every project in the current format.
//
// Reclaim is the one operation that deletes audio for good, so whatever
// may still be needed is marked: every level that holds an operation,
// undone levels included (a redo or a re-punch plays them again), and the
// files of interrupted recordings that await recovery.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "control/Controller.h"
#include "control/MarkAudio.h"
#include "control/ProjectFiles.h"
#include "control/TaskWork.h"
#include "engine/ProjectErrors.h"
#include "engine/RI8.h"
#include "file/COrphanFileData.h"
#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/ClusterMap.h"
#include "model/FileMap.h"
#include "model/LocatePoint.h"
#include "model/NPEData.h"
#include "model/OffsetMap.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/LongOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kTracks = 48;
// Undo levels record the clipboard of recordings too.
constexpr int kClipboardVersion = 292;
// Projects that older software generations can read.
constexpr int kLastPortableProject = 99;
// The convert mask's bits: the audio files must be renumbered; the shared
// files must be marked again.
constexpr int kConvertFiles = 0x1;
constexpr int kConvertShared = 0x4;
// The backup's time range that holds only the audio from mark-in to
// mark-out.
constexpr int kMarkInToOut = 1;

Controller::BackupMapView (*backupMapSource)() = nullptr;

err::Code FirstFailure(err::Code a, err::Code b) { return a != err::NoError ? a : b; }

void Show(LongOpBlock *progress, const char *format, int n)
{
    if (progress)
        progress->Printf(format, n);
}

void Show(LongOpBlock *progress, const char *text)
{
    if (progress)
        progress->Printf("%s", text);
}

}  // namespace

err::Code M_MarkRegionList(RegionList *list, int audioFormat, int project, ClusterMap *map)
{
    RI8 *engine = theRI8;
    if (!list || !engine)
        return err::NoError;
    err::Code status = err::NoError;
    for (void *pos = list->GetHeadPosition(); pos;) {
        Region *region = static_cast<const RegionList *>(list)->GetNext(pos);
        if (!region)
            continue;
        status = FirstFailure(status, engine->MarkRegion(region, audioFormat, project, map));
    }
    return status;
}

// ---- marking -----------------------------------------------------------------

err::Code Controller::MarkAll(::Song *target, int project, ClusterMap *map)
{
    if (!target)
        return err::NoError;
    const int format = target->AudioFormat();
    err::Code status = err::NoError;
    for (int track = 0; track < kTracks; ++track)
        status = FirstFailure(status, M_MarkRegionList(target->RegionList(track), format, project, map));
    for (int level = 0; level < target->UndoDimension(); ++level) {
        const int operation = target->UndoOperation(level);
        if (operation == 0)
            continue;
        for (int track = 0; track < kTracks; ++track)
            status = FirstFailure(status, M_MarkRegionList(target->UndoList(level, track), format, project, map));
        if (!IsClipboardOperation(operation, kClipboardVersion))
            continue;
        const Clipboard *copy = target->UndoClip(level);
        if (!copy)
            continue;
        for (int track = 0; track < Clipboard::kTracks; ++track) {
            status = FirstFailure(status, M_MarkRegionList(copy->List(track), format, project, map));
            for (int group = 0; group < 2; ++group)
                status = FirstFailure(status, M_MarkRegionList(copy->GroupList(group, track), format, project, map));
        }
    }
    return status;
}

// The current project is marked as the live song holds it: reading it
// again from its file would drop its undone levels, whose audio a redo
// still plays. The operations that mark save state first, so the file
// holds nothing the song does not.
err::Code Controller::MarkAllProjects(ClusterMap *map, int *failedProject, LongOpBlock *progress, int dropUndo)
{
    if (!system || !theRI8)
        return err::NoVolume;
    PrintError(theRI8->ClearMarks(), "MarkAllProjects ClearMarks");
    const int current = Prefs()->CurProject();
    err::Code status = err::NoError;
    for (int n = kFirstProject; n <= kLastProject && status == err::NoError; ++n) {
        if (!system->Projects()->GetProject(n)->IsDefined())
            continue;
        Show(progress, " MARK PROJ %03d  ", n);
        const bool live = n == current;
        ::Song *target = nullptr;
        if (live && projectLoaded && song) {
            target = song;
        } else if (live) {
            status = LoadProject(n, 1, nullptr, 1, 0);
            (void)RecallProjectSettings();
            ReCue();
            target = song;
        } else {
            status = LoadProject(n, 0, nullptr, 1, 0);
            if (status == err::FileNotFound) {
                status = err::NoError;  // a project without files uses no audio
                continue;
            }
            target = tempSong.get();
        }
        if (live)
            RTXDebug::Printf("Marking current project %d\n", n);
        if (status == err::NoError && dropUndo && target) {
            ResetUndo(target, 0);
            if (DirtyMask() & kDirtyProject) {
                status = SaveProject(n, live ? 1 : 0, 0);
                dirtyMask.fetch_and(~int(kDirtyProject), std::memory_order_relaxed);
            }
        }
        if (status == err::NoError)
            status = MarkAll(target, n, map);
        if (status != err::NoError) {
            RTXDebug::Printf("MarkAllProjects: PROJ%02d failed [%s]\n", n, ErrorText(status));
            if (failedProject)
                *failedProject = n;
        }
    }
    theRI8->SetFileParameters(0, 0);
    return status;
}

err::Code Controller::DoMarkAllAudioFiles(LongOpBlock *progress)
{
    LogCall("MarkAllAudioFiles", {uintptr_t(progress)});
    auto work = [this, progress]() -> err::Code {
        (void)DoStop(0);
        RTXSemaphoreBlock hold(Grafix::SongSem());
        if (Clipboard *clip = system ? system->Clip() : nullptr)
            clip->Reset(SampleNumber(0));
        MarkDirty(kDirtySystem);
        (void)DoSaveState(0);  // logs what it could not save
        ClusterMap map;
        int failed = 0;
        return MarkAllProjects(&map, &failed, progress, 0);
    };
    if (OnControllerTask())
        return work();
    TaskWork command("MarkAllAudioFiles", work);
    return SendCommand(&command, 0);
}

err::Code Controller::MarkSharedFiles(LongOpBlock *progress)
{
    if (!system || !theRI8)
        return err::NoVolume;
    PrintError(theRI8->ClearMarks(), "MarkSharedFiles ClearMarks");
    err::Code status = err::NoError;
    for (int n = kFirstProject; n <= kLastProject && status == err::NoError; ++n) {
        if (!system->Projects()->GetProject(n)->IsDefined())
            continue;
        Show(progress, " MARK PROJ %03d  ", n);
        status = LoadProject(n, 0, nullptr, 1, 0);
        if (status == err::NoError)
            status = MarkAll(tempSong.get(), n, nullptr);
    }
    NewTempSong();
    theRI8->SetFileParameters(0, 0);
    FileMap map;
    if (status == err::NoError)
        status = theRI8->MapSharedFiles(&map);
    PrintError(theRI8->ClearMarks(), "MarkSharedFiles ClearMarks");
    if (status == err::NoError && map.Count() > 0)
        status = ReMap(progress, &map);
    return status;
}

// ---- remapping -----------------------------------------------------------------

err::Code Controller::ReMap(LongOpBlock *progress, FileMap *map)
{
    if (!system || !theRI8 || !map)
        return err::NoVolume;
    // The engine reads the files in the format of the references it maps.
    const int songFormat = song ? song->AudioFormat() : theRI8->AudioFormat();
    auto useFormat = [](int format) {
        if (theRI8->AudioFormat() != format)
            PrintError(theRI8->SetAudioFormat(format), "ReMap SetAudioFormat");
    };
    useFormat(songFormat);
    err::Code status = system->Map(map);
    if (status == err::NoError) {
        if (Clipboard *clip = system->Clip(); clip && (long long)clip->Length() != 0) {
            useFormat(clip->SourceAudioFormat());
            clip->Map(map, kTracks, 0);
        }
    }
    useFormat(songFormat);
    status = FirstFailure(status, SaveSystem(0));
    Show(progress, " MAPPING FILES  ");
    const int current = Prefs()->CurProject();
    for (int n = kFirstProject; n <= kLastProject; ++n) {
        if (!system->Projects()->GetProject(n)->IsDefined())
            continue;
        const bool live = n == current;
        err::Code rc = LoadProject(n, live ? 1 : 0, map, 1, 0);
        if (live) {
            (void)RecallProjectSettings();
            ReCue();
        }
        // A project without files names no audio: nothing to map.
        if (rc == err::FileNotFound)
            rc = err::NoError;
        if (rc != err::NoError)
            RTXDebug::Printf("ReMap: PROJ%02d failed [%s]\n", n, ErrorText(rc));
        status = FirstFailure(status, rc);
    }
    NewTempSong();
    theRI8->SetFileParameters(0, 0);
    if (status != err::NoError)
        PrintError(status, "ReMap all projects");
    return status;
}

// ---- reclaiming ------------------------------------------------------------------

// The files of interrupted recordings that record recovery found: marked
// as used by their own project, so that a reclaim keeps them for the
// orphan recovery. The first failure.
static err::Code MarkOrphanFiles(int audioFormat)
{
    FileSystem *fs = theFileSystem;
    if (!fs || !theRI8)
        return err::NoError;
    struct Orphan {
        unsigned long id;
        int project;
        unsigned long bytes;
    };
    std::vector<Orphan> orphans;
    {
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        CDList<COrphanFileData> &list = fs->OrphanFileList();
        for (COrphanFileData *o = list.peekHead(); o; o = list.next(o)) {
            const DirEntry *e = o->Entry();
            char name[16] = {};
            unsigned long id = 0;
            if (e)
                e->MakeFilename(name);
            if (e && std::sscanf(name, " %lx ", &id) == 1)
                orphans.push_back({id, o->Project(), e->Size()});
        }
    }
    err::Code status = err::NoError;
    for (const Orphan &o : orphans) {
        RTXDebug::Printf("Keeping %08lx.SND of PROJ%02d for its recovery\n", o.id, o.project);
        Region region(SampleNumber::ZeroBias(), FileID(o.id), SampleNumber(0), FileSystem::Bytes2Samples(o.bytes));
        status = FirstFailure(status, theRI8->MarkRegion(&region, audioFormat, o.project, nullptr));
    }
    return status;
}

err::Code Controller::DoReclaimSpace(int recover, int *value, LongOpBlock *progress, int dropUndo)
{
    LogCall("ReclaimSpace", {uintptr_t(recover), uintptr_t(value), uintptr_t(progress), uintptr_t(dropUndo)});
    const int minSeconds = value ? *value : 0;
    if (value)
        *value = 0;
    RTXDebug::Printf("%sing space ...\n", recover ? "Recover" : "Reclaim");
    if (!system || !theRI8)
        return err::NoVolume;
    (void)DoStop(0);
    RTXSemaphoreBlock hold(Grafix::SongSem());
    // The clipboard's audio is not marked: it goes first.
    if (Clipboard *clip = system->Clip())
        clip->Reset(SampleNumber(0));
    MarkDirty(kDirtySystem);
    (void)DoSaveState(0);  // logs what it could not save
    ClusterMap clusters;
    int failed = 0;
    err::Code status = MarkAllProjects(&clusters, &failed, progress, dropUndo);
    if (status == err::NoError)
        status = MarkOrphanFiles(song ? song->AudioFormat() : 0);
    if (status == err::NoError) {
        if (recover) {
            status = RecoverAudio(minSeconds, &failed, progress);
        } else {
            Show(progress, " RECLAIM UNUSED ");
            status = theRI8->ReclaimSpace();
            if (status == err::NoError && Prefs()->SuperReclaimFlag()) {
                FileMap files;
                status = clusters.TrimFiles(&files, 1);
                PrintError(status, "Reclaim: trimming");
                // The map holds only the files already split or renamed:
                // their references are remapped even after a later failure.
                if (files.Count() > 0)
                    status = FirstFailure(status, ReMap(progress, &files));
            }
        }
    }
    if (value)
        *value = failed;
    NewTempSong();
    PrintError(theRI8->ClearMarks(), "Reclaim ClearMarks");
    PrintError(theRI8->UpdateVolumes(), "Reclaim UpdateVolumes");
    return status;
}

// ---- portable disks ------------------------------------------------------------

err::Code Controller::DoMakePortable(LongOpBlock *progress)
{
    LogCall("MakePortable", {uintptr_t(progress)});
    RI8 *engine = theRI8;
    if (!engine || !system)
        return err::NoError;
    FileVolume *single = engine->Volume(Prefs()->SingleDiskConfigID());
    if ((single && single->IsNativeBWAV()) || system->Projects()->LastDefinedProject() <= kLastPortableProject)
        return err::NoError;
    RTXDebug::Printf("Making portable ...\n");
    (void)DoStop(0);
    RTXSemaphoreBlock hold(Grafix::SongSem());
    PrintError(engine->ClearMarks(), "MakePortable ClearMarks");
    err::Code status = err::NoError;
    for (int n = kFirstProject; n <= kLastPortableProject && status == err::NoError; ++n) {
        if (!system->Projects()->GetProject(n)->IsDefined())
            continue;
        Show(progress, " MARK PROJ %03d  ", n);
        status = LoadProject(n, 0, nullptr, 1, 0);
        if (status == err::FileNotFound) {
            status = err::NoError;  // a project without files uses no audio
            continue;
        }
        if (status == err::NoError)
            status = MarkAll(tempSong.get(), n, nullptr);
    }
    NewTempSong();
    engine->SetFileParameters(0, 0);
    // A project that could not be marked would lose its audio: nothing is
    // parked then.
    if (status == err::NoError) {
        Show(progress, " MAKE PORTABLE  ");
        status = engine->MakePortable();
    } else {
        RTXDebug::Printf("MakePortable: marking failed [%s]; nothing parked\n", ErrorText(status));
    }
    PrintError(engine->ClearMarks(), "MakePortable ClearMarks");
    PrintError(engine->UpdateVolumes(), "MakePortable UpdateVolumes");
    return status;
}

// ---- converting a disk -----------------------------------------------------------

err::Code Controller::DoConvertAll(LongOpBlock *progress)
{
    LogCall("ConvertAll", {uintptr_t(progress)});
    RTXSemaphoreBlock hold(Grafix::SongSem());
    RovazUrizBlock block;
    if (!(ConvertMask() & kConvertFiles)) {
        RTXDebug::Printf("No system conversion required.\n");
        ConvertMask(0);
        return err::NoError;
    }
    if (!system || !theRI8)
        return err::NoVolume;
    Show(progress, " CONVERTING SYS ");
    FileMap map;
    err::Code status = theRI8->ConvertAll(&map);
    if (status == err::NoError && map.Count() > 0)
        status = ReMap(progress, &map);
    if (status == err::NoError && (ConvertMask() & kConvertShared))
        status = MarkSharedFiles(progress);
    status = FirstFailure(status, CheckProjectList());
    for (int n = kFirstProject; n <= kLastProject && status == err::NoError; ++n) {
        if (!system->Projects()->GetProject(n)->IsDefined())
            continue;
        Show(progress, " CONVERT PRJ%03d ", n);
        status = LoadProject(n, 0, nullptr, 1, 0);
        if (status == err::FileNotFound) {
            status = err::NoError;  // nothing on disk to convert
            continue;
        }
        if (status == err::NoError)
            status = SaveProject(n, 0, 0);
        ProjectErrors errors;
        if (status == err::NoError)
            status = DoRepairProject(0, n, &errors, progress);
        if (status == err::NoError && errors.TotalProjectErrors() > 0) {
            if (Clipboard *clip = system->Clip(); clip && (long long)clip->Length() != 0) {
                clip->Reset(SampleNumber(0));
                MarkDirty(kDirtySystem);
            }
            status = DoRepairProject(1, n, &errors, progress);
            if (status == err::NoError)
                status = SaveProject(n, 1, 0);
            dirtyMask.fetch_and(~int(kDirtyProject), std::memory_order_relaxed);
        }
    }
    NewTempSong();
    theRI8->SetFileParameters(0, 0);
    MarkDirty(kDirtySystem);
    status = FirstFailure(status, DoSaveState(0));
    ConvertMask(0);
    return status;
}

// ---- backed-up projects ------------------------------------------------------------

void Controller::BackupMapSource(BackupMapView (*query)()) { backupMapSource = query; }

err::Code Controller::AdjustProject(int project)
{
    LogCall("AdjustProject", {uintptr_t(project)});
    auto work = [project]() -> err::Code {
        if (project < kFirstProject || project > kLastProject)
            return err::ProjectLoadError;
        RI8 *engine = theRI8;
        FileVolume *volume = engine ? engine->SaveVolume() : nullptr;
        if (!volume)
            return err::NoVolume;
        const BackupMapView backup = backupMapSource ? backupMapSource() : BackupMapView{};
        OffsetMap *map = backup.map;
        if (!map) {
            RTXDebug::Printf("AdjustProject: no backup map\n");
            return err::Failed;
        }
        std::unique_ptr<::Song> local(new (std::nothrow)::Song(SampleNumber(0), 0, ""));
        if (!local) {
            RTXDebug::Printf("Assertion failed: tempSong (non-fatal)\n");
            return err::NoMemory;
        }
        char path[64];
        std::snprintf(path, sizeof path, "%s\\%s%02d%s", "\\BACKUP", "PROJ", project, ".TXT");
        err::Code status = M_LoadSong(local.get(), volume, path, kTracks, 0);
        if (status == err::NoError) {
            // The range the backup merged into the map: the whole song, or
            // from the mark-in to the mark-out point where each exists.
            SampleNumber from = SampleNumber(SampleNumber::ZeroBias());
            SampleNumber to = SampleNumber::BeyondEndOfTime();
            if (backup.timeRange == kMarkInToOut) {
                if (const LocatePoint *in = local->Point(-1, 0))
                    from = in->SongOffset();
                if (const LocatePoint *out = local->Point(-2, 0))
                    to = out->SongOffset();
            }
            local->AdjustFileOffset(map, from, to);
            status = M_SaveSong(local.get(), volume, path, SongSaveOptions{});
        }
        if (status != err::NoError)
            RTXDebug::Printf("AdjustProject: %s [%s]\n", path, ErrorText(status));
        local.reset();
        engine->SetFileParameters(0, 0);
        return status;
    };
    if (OnControllerTask())
        return work();
    TaskWork command("AdjustProject", work);
    return SendCommand(&command, 0);
}
