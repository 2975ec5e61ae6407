// Controller: operations on the project directory as a whole: copying a
// project to another number (its audio shared, or as an empty project with
// the same settings), swapping two numbers, deleting a project (with the
// audio only it uses when super reclaim is on), naming a project, erasing
// everything and pushing the song's preferences to the engine.
//
// Each change of the directory is made in the main system record and in
// every local-group record, entry for entry; the slaves are told first so
// that they change theirs in parallel. A project number outside 1 to 999
// names no directory entry and no file: it is refused before anything
// changes.
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "control/Controller.h"
#include "control/DigitalIOPrefs.h"
#include "control/ProjectFiles.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/MTMCounter.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kEngineVolumes = 36;
constexpr int kTracks = 48;
// The spare file number a swap of two defined projects passes through.
constexpr int kSpareProject = 1000;
// The slave waits after a copy, in seconds.
constexpr int kCopyWait = 2;
// Attribute mask that finds folders.
constexpr unsigned char kFindFolders = 0x20;
// The user folder of the save volume holding the flattened-file folders.
constexpr const char *kUserFolder = "\\USER";

bool IsProjectNumber(int project)
{
    return project >= Controller::kFirstProject && project <= Controller::kLastProject;
}

// A folder name that stays inside the user folder: not empty, at most 31
// characters, no path separator or drive, and not a parent reference (the
// name comes from the disk, and the removal empties whatever it names).
bool IsPlainFolderName(const char *name)
{
    if (!name || !*name || std::strlen(name) > 31 || std::strcmp(name, ".") == 0 || std::strstr(name, ".."))
        return false;
    return std::strpbrk(name, "\\/:") == nullptr;
}

// The first failure of the two.
err::Code FirstFailure(err::Code a, err::Code b) { return a != err::NoError ? a : b; }

}  // namespace

// ---- the directories --------------------------------------------------------

::System *Controller::LocalGroupSystem(int group) const
{
    return group >= 0 && group < 2 ? localGroupSystems[group] : nullptr;
}

void Controller::LocalGroupSystem(int group, ::System *record)
{
    if (group >= 0 && group < 2)
        localGroupSystems[group] = record;
}

void Controller::ForEachDirectory(const std::function<void(ProjectArray &)> &change)
{
    if (system)
        change(*system->Projects());
    for (::System *local : localGroupSystems)
        if (local && local != system)
            change(*local->Projects());
}

// ---- copying ------------------------------------------------------------------

err::Code Controller::DoCopyProject(int from, int to, bool shareAudio)
{
    LogCall("CopyProject", {uintptr_t(from), uintptr_t(to), uintptr_t(shareAudio)});
    if (!IsProjectNumber(from) || !IsProjectNumber(to) || from == to || !system) {
        RTXDebug::Printf("CopyProject: PROJ%02d to PROJ%02d refused\n", from, to);
        return err::ProjectLoadError;
    }
    RTXSemaphoreBlock hold(Grafix::SongSem());
    const int chasing = SlaveChaseFlag();
    RovazUriz *link = theRovazUriz;
    if (link)
        (void)link->CopyProject(from, to, shareAudio);
    err::Code status = err::NoError;
    {
        RovazUrizBlock block;
        status = CopyProjectSteps(from, to, shareAudio);
        if (theGrafix)
            theGrafix->ChangeStatus();
        ReCue();
    }
    if (RovazUrizFlag() && link && link->IsBroadcastMode()) {
        (void)link->WaitForSlaves(kCopyWait, 0);
        (void)link->GetLogicalTrackCount();
        (void)link->WaitForSlaves(kCopyWait, 0);
        (void)link->SetSlavesFirstTrack();
        (void)link->WaitForSlaves(kCopyWait, 0);
        (void)link->GetSlaveTrackNames();
        (void)link->WaitForSlaves(kCopyWait, 0);
    }
    if (chasing)
        (void)DoSlaveChaseFlag(1);
    return status;
}

// The source is loaded into the live song and saved under its own number
// (its files shared first when asked); the song then becomes the target.
// A source that cannot be read stops the copy before the directory
// changes, and the current project is loaded again.
err::Code Controller::CopyProjectSteps(int from, int to, bool shareAudio)
{
    const int current = Prefs()->CurProject();
    (void)DoStop(0);
    if (::Song *live = Song())
        (void)DoResetUndo(live->UndoDimension());
    (void)DoSaveState(0);  // logs what it could not save; the marks stay
    err::Code status = LoadProject(from, 1, nullptr, 1, 0);
    (void)RecallProjectSettings();
    if (status != err::NoError && status != err::FileNotFound) {
        RTXDebug::Printf("CopyProject: PROJ%02d can't be loaded [%s]\n", from, ErrorText(status));
        if (status != err::NoMemory)
            (void)LoadLiveProject(current);  // the current project's song back in memory
        return status;
    }
    ForEachDirectory([&](ProjectArray &projects) { *projects.GetProject(to) = *projects.GetProject(from); });
    if (shareAudio) {
        Song()->ShareAllFiles(nullptr);
        if (Clipboard *clip = system->Clip(); clip && clip->IsOwnedBy(from))
            clip->ShareAllFiles(nullptr);
        // The source's file now names the shared files: written under its
        // own number (whichever project is current), with the system.
        MarkDirty(kDirtySystem);
        status = FirstFailure(SaveProject(from, 1, 0), SaveSystem(0));
        if (status != err::NoError) {
            // The song in memory names files that the source's file on disk
            // does not: it stays the source, current and marked, so that
            // the next save writes it.
            RTXDebug::Printf("CopyProject: PROJ%02d can't be saved [%s]\n", from, ErrorText(status));
            Prefs()->CurProject(from);
            MarkDirty(kDirtyProject | kDirtyPrefs);
            ShowProject(from);
            return status;
        }
    }
    Prefs()->CurProject(to);
    ShowProject(to);
    if (!shareAudio)
        Song()->Reset(0);
    MarkDirty(kDirtyProject | kDirtyPrefs | kDirtySystem);
    return DoSaveState(0);
}

// ---- swapping -----------------------------------------------------------------

// The renames of a swap, each checked: a failure renames back what was
// renamed (the failed step first, which may have moved some files) and
// answers the failure.
err::Code Controller::SwapProjectFiles(int a, int b)
{
    const bool aDefined = system->Projects()->GetProject(a)->IsDefined();
    const bool bDefined = system->Projects()->GetProject(b)->IsDefined();
    struct Step {
        int from, to;
    };
    std::vector<Step> steps;
    if (aDefined && bDefined)
        steps = {{a, kSpareProject}, {b, a}, {kSpareProject, b}};
    else if (aDefined)
        steps = {{a, b}};
    else if (bDefined)
        steps = {{b, a}};
    if (aDefined && bDefined) {
        // A spare file left by an earlier failure would block the first rename.
        err::Code stale = RemoveProjectFiles(kSpareProject);
        if (stale != err::NoError)
            return stale;
    }
    for (size_t done = 0; done < steps.size(); ++done) {
        const err::Code status = RenameProj(steps[done].from, steps[done].to);
        if (status == err::NoError)
            continue;
        RTXDebug::Printf("Swapping PROJ%02d with PROJ%02d failed [%s]; renaming back\n", a, b, ErrorText(status));
        for (size_t back = done + 1; back-- > 0;)
            if (err::Code undo = RenameProj(steps[back].to, steps[back].from))
                RTXDebug::Printf("Can't rename PROJ%02d back to PROJ%02d [%s]\n", steps[back].to, steps[back].from,
                                 ErrorText(undo));
        return status;
    }
    return err::NoError;
}

err::Code Controller::DoSwapProjects(int a, int b)
{
    LogCall("SwapProjects", {uintptr_t(a), uintptr_t(b)});
    if (!IsProjectNumber(a) || !IsProjectNumber(b) || !system) {
        RTXDebug::Printf("SwapProjects: PROJ%02d with PROJ%02d refused\n", a, b);
        return err::ProjectLoadError;
    }
    if (a == b)
        return err::NoError;  // nothing to exchange
    RTXSemaphoreBlock hold(Grafix::SongSem());
    const int chasing = SlaveChaseFlag();
    if (RovazUriz *link = theRovazUriz)
        (void)link->SwapProjects(a, b);
    err::Code status = err::NoError;
    {
        RovazUrizBlock block;
        (void)DoStop(0);
        RTXDebug::Printf("Swapping PROJ%02d with PROJ%02d ...\n", a, b);
        status = SwapProjectFiles(a, b);
        if (status == err::NoError) {
            ForEachDirectory(
                [&](ProjectArray &projects) { std::swap(*projects.GetProject(a), *projects.GetProject(b)); });
            const int current = Prefs()->CurProject();
            if (current == a || current == b) {
                Prefs()->CurProject(current == a ? b : a);
                MarkDirty(kDirtyPrefs);
            }
            ShowProject(Prefs()->CurProject());
            MarkDirty(kDirtySystem);
            status = DoSaveState(0);
        }
    }
    if (chasing)
        (void)DoSlaveChaseFlag(1);
    return status;
}

// ---- deleting -----------------------------------------------------------------

// The project's flattened-file folder in the save volume's user folder: its
// name from the flat list, else the one the archiver devises. False when
// there is no name, or when the name would leave the user folder.
bool Controller::FlattenFolderOf(int project, const FileVolume &save, FlattenFolder *folder)
{
    char name[64] = {};
    const char *flat = system ? system->Flats()->FlatName(project) : nullptr;
    if (flat && *flat)
        std::snprintf(name, sizeof name, "%s", flat);
    else
        (void)DeviseFlattenDirName(name, project);  // no name: nothing to delete
    if (!name[0])
        return false;
    if (!IsPlainFolderName(name)) {
        RTXDebug::Printf("Flattened folder '%s' of PROJ%02d refused\n", name, project);
        return false;
    }
    std::snprintf(folder->path, sizeof folder->path, "%c:%s/%s", save.DriveLetter(), kUserFolder, name);
    std::snprintf(folder->onVolume, sizeof folder->onVolume, "%s\\%s", kUserFolder, name);
    return true;
}

void Controller::DeleteFlattenedFolder(int project)
{
    FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    FlattenFolder folder;
    if (!save || !FlattenFolderOf(project, *save, &folder))
        return;
    RTXDebug::Printf("***Delete flattened folder\n");
    if (save->IsFile(folder.onVolume, kFindFolders))
        if (err::Code status = DeleteFlattenFolderFiles(project, folder.path, true))
            RTXDebug::Printf("Can't delete the flattened files of %s [%s]\n", folder.path, ErrorText(status));
}

// Loads the project into the temporary song and deletes the audio files
// only it uses: shared files and files the clipboard uses stay. A project
// that cannot be loaded deletes nothing; its load failure is answered.
err::Code Controller::DeleteProjectAudio(int project)
{
    RTXDebug::Printf("***Load project\n");
    err::Code status = LoadProject(project, 0, nullptr, 1, 0);
    if (status == err::FileNotFound)
        status = err::NoError;  // never saved: no audio of its own
    ::Song *temp = tempSong.get();
    if (status != err::NoError || !temp)
        return status;
    RTXDebug::Printf("***Reset undo\n");
    ResetUndo(temp, 0);
    RTXDebug::Printf("***Delete files...\n");
    const Clipboard *clip = system->Clip();
    std::set<unsigned long> deleted;
    for (int track = 0; track < kTracks; ++track) {
        const ::RegionList *list = temp->RegionList(track);
        for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;) {
            const Region *region = list->GetNext(pos);
            if (!region)
                continue;
            const FileID id = region->File();
            if (id.ID() == 0 || id.IsLib() || deleted.count(id.ID()) || (clip && clip->IsFileUsed(id)))
                continue;
            if (MORVA_superDebugFlag)
                RTXDebug::Printf("DeleteProject( Proj=%02d ): Deleting %08lx.SND\n", project, id.ID());
            deleted.insert(id.ID());
            if (theRI8)
                status = FirstFailure(status, theRI8->DeleteFile(id, 1));  // a missing file is no failure
        }
    }
    RTXDebug::Printf("***Done\n");
    return status;
}

// Removes the six files of the project on every engine volume; a missing
// file is no failure, the first other one is answered.
err::Code Controller::RemoveProjectFiles(int project)
{
    RI8 *engine = theRI8;
    if (!engine)
        return err::NoError;
    M_SetProjectFnames(project);
    const char *const paths[] = {M_TmpPath(),         M_TxtPath(),         M_BinPath(),
                                 M_RecoveryTmpPath(), M_RecoveryTxtPath(), M_RecoveryBinPath()};
    err::Code status = err::NoError;
    for (int n = 0; n < kEngineVolumes; ++n) {
        FileVolume *volume = engine->Volume(n);
        if (!volume)
            continue;
        RTXDebug::Printf("Deleting %c:\\PROJECTS\\PROJ%02d.* ...\n", volume->DriveLetter(), project);
        for (const char *path : paths) {
            if (!volume->IsFile(path, 0))
                continue;
            if (err::Code removed = volume->RemoveFile(path)) {
                RTXDebug::Printf("Can't delete %c:%s [%s]\n", volume->DriveLetter(), path, ErrorText(removed));
                status = FirstFailure(status, removed);
            }
        }
    }
    return status;
}

err::Code Controller::DoDeleteProject(int project, int broadcast)
{
    LogCall("DeleteProject", {uintptr_t(project), uintptr_t(broadcast)});
    if (!IsProjectNumber(project) || !system) {
        RTXDebug::Printf("DeleteProject: project %d refused\n", project);
        return err::ProjectLoadError;
    }
    RTXSemaphoreBlock hold(Grafix::SongSem());
    const int chasing = SlaveChaseFlag();
    RTXDebug::Printf("***DELETE PROJECT %d: Broadcast = %d\n", project, broadcast);
    std::optional<RovazUrizBlock> block;
    if (broadcast) {
        if (theRovazUriz)
            (void)theRovazUriz->DeleteProject(project);
        block.emplace();
    }
    RTXDebug::Printf("***Stop\n");
    (void)DoStop(0);
    RTXDebug::Printf("***Save State\n");
    if (DirtyMask() & kDirtyProject)
        (void)DoSaveState(0);  // logs what it could not save
    RTXDebug::Printf("***Get flattened folder name\n");
    DeleteFlattenedFolder(project);
    const bool wasCurrent = Prefs()->CurProject() == project;
    err::Code status = err::NoError;
    if (Prefs()->SuperReclaimFlag())
        status = DeleteProjectAudio(project);
    RTXDebug::Printf("***Reset project\n");
    ForEachDirectory([&](ProjectArray &projects) { projects.GetProject(project)->Reset(); });
    RTXDebug::Printf("Delete project %02d.\n", project);
    // Without memory to read it, the project's audio could not be sorted:
    // its files stay for a later attempt.
    if (status != err::NoMemory)
        status = FirstFailure(status, RemoveProjectFiles(project));
    RTXDebug::Printf("***Save State (again)\n");
    MarkDirty(kDirtySystem);
    dirtyMask.fetch_and(~int(kDirtyProject), std::memory_order_relaxed);  // the deleted song is not saved
    status = FirstFailure(status, DoSaveState(0));
    if (wasCurrent) {
        RTXDebug::Printf("***Reload\n");
        if (waveFormCache)
            waveFormCache->Reset();
        status = FirstFailure(status, LoadLiveProject(project));  // loads as a new, empty project
        ReCue();
    }
    RTXDebug::Printf("***Clean up\n");
    NewTempSong();
    if (theRI8)
        theRI8->SetFileParameters(0, 0);
    block.reset();
    if (chasing) {
        RTXDebug::Printf("***Start chasing again\n");
        (void)DoSlaveChaseFlag(1);
    }
    RTXDebug::Printf("***DONE DELETE PROJECT\n");
    return status;
}

// ---- naming -------------------------------------------------------------------

err::Code Controller::DoNameProject(int project, const char *name, const char *reel, const char *version)
{
    LogCall("NameProject", {uintptr_t(project), uintptr_t(name), uintptr_t(reel), uintptr_t(version)});
    if (!IsProjectNumber(project) || !system) {
        RTXDebug::Printf("NameProject: project %d refused\n", project);
        return err::ProjectLoadError;
    }
    if (!name)
        name = "";
    (void)DoStop(0);
    Project *entry = system->Projects()->GetProject(project);
    entry->Name(name, reel, version);
    if (theRovazUriz)
        (void)theRovazUriz->NameProject(project, entry->Name());
    RovazUrizBlock block;
    for (::System *local : localGroupSystems)
        if (local && local != system)
            local->Projects()->GetProject(project)->Name(name, reel, version);
    TimestampProject(project);
    if (project == Prefs()->CurProject()) {
        if (::Song *live = Song()) {
            live->Name(name);
            if (reel)
                live->Reel(reel);
            if (version)
                live->Version(version);
        }
        if (theGrafix) {
            theGrafix->UpdateProjectInfo(project, entry->IsDefined() && entry->IsNamed() ? entry->Name() : "");
            theGrafix->ChangePoints();
        }
        MarkDirty(kDirtyProject);
    }
    return err::NoError;
}

// ---- erasing everything -----------------------------------------------------

err::Code Controller::DoEraseAll()
{
    LogCall("EraseAll", {});
    (void)DoStop(0);
    RTXSemaphoreBlock hold(Grafix::SongSem());
    const err::Code status = theRI8 ? theRI8->EraseAll() : err::NoVolume;
    if (system) {
        // The files are gone: the directory, the flattened names and the
        // clipboard name none of them any more.
        system->Projects()->ResetAll();
        for (int n = 0; n < FlatArray::kEntries; ++n)
            system->Flats()->FlatName(n, "");
        system->Clip()->Reset(SampleNumber(0));
    }
    for (::System *local : localGroupSystems)
        if (local && local != system)
            local->Projects()->ResetAll();
    // The reset replaces the live song by an empty one and clears the
    // project-loaded flag.
    if (err::Code reset = ResetSystemAndSong(1))
        RTXDebug::Printf("EraseAll: system reset [%s]\n", ErrorText(reset));
    Prefs()->CurProject(kFirstProject);
    (void)RecallProjectSettings();
    MarkDirty(kDirtySystem | kDirtyPrefs);
    (void)DoSaveState(0);  // logs what it could not save; the marks stay
    ReCue();
    return status;
}

// ---- preferences to the engine ------------------------------------------------

err::Code Controller::DoSetPrefs()
{
    LogCall("SetPrefs", {});
    if (::Song *live = Song()) {
        DisplayMode(live->DisplayMode());
        if (DisplayMode() != 0)
            SyncDisplay(0);
        if (auto *bars = static_cast<MTMCounter *>(counters[1].get())) {
            bars->BeatsPerTenMinutes(live->BeatsPerTenMinutes());
            bars->BeatsPerBar(live->BeatsPerBar());
            bars->BeatsPerWholeNote(live->BeatsPerWholeNote());
        }
    }
    const err::Code status = SendDigitalIOPrefs(*Prefs(), theRI8);
    if (theGrafix)
        theGrafix->ChangeScale();
    return status;
}
