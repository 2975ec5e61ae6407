// Controller: saving the recorder state. Changes are first only marked in
// the dirty mask (0x1 the current project, 0x2 the system record, 0x4 the
// preferences); save state turns the marks into files, save all rewrites
// every project of the disk in one form. The system and each project are
// written to every volume of the engine with their recovery copies (the
// record files are StateFiles.h's).
//
// A mark is cleared only when what it marks was written: a save that fails
// (a full disk, a write error, a refused rename) keeps its marks, so the
// heartbeat's next idle save and the shutdown save try again, and the files
// already on disk stay readable (each file is replaced only by a complete
// new one).
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/CardCount.h"
#include "control/Controller.h"
#include "control/ProjectFiles.h"
#include "control/StateFiles.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

// Volume numbers of the engine.
constexpr int kEngineVolumes = 36;
// Attribute mask that finds folders.
constexpr unsigned char kFindFolders = 0x20;

char Drive(const FileVolume *volume) { return volume->DriveLetter(); }

// The names the builders just made: the main copy and the recovery copy.
RecordPaths MainPaths() { return RecordPaths{M_TmpPath(), M_TxtPath(), M_BinPath()}; }
RecordPaths RecoveryPaths() { return RecordPaths{M_RecoveryTmpPath(), M_RecoveryTxtPath(), M_RecoveryBinPath()}; }

err::Code FirstFailure(err::Code a, err::Code b) { return a != err::NoError ? a : b; }

}  // namespace

// ---- stamping the project directory ---------------------------------------

void Controller::TimestampProject(int project)
{
    ForEachDirectory([&](ProjectArray &projects) { projects.GetProject(project)->Timestamp(); });
    MarkDirty(kDirtySystem);
}

void Controller::SetLastAudioTrack(int project)
{
    const ::Song *current = Song();
    int last = 0;
    for (int track = 47; current && track > 0 && last == 0; --track)
        if (const ::RegionList *list = current->RegionList(track); list && !list->IsEmpty())
            last = track;
    ForEachDirectory([&](ProjectArray &projects) { projects.GetProject(project)->LastAudioTrack(last); });
    MarkDirty(kDirtySystem);
}

// ---- the system and a project on every volume -----------------------------

err::Code Controller::SaveSystem(int form)
{
    RI8 *engine = theRI8;
    if (!engine || !system)
        return err::NoVolume;
    M_SetSystemFnames();
    err::Code status = err::NoError;
    for (int n = 0; n < kEngineVolumes && status == err::NoError; ++n) {
        FileVolume *volume = engine->Volume(n);
        if (!volume)
            continue;
        system->ClusterSize(volume->BytesPerCluster());
        RTXDebug::Printf("Saving %c:%s ...\n", Drive(volume), form ? M_TxtPath() : M_BinPath());
        status = FirstFailure(M_SaveSystem(system, volume, form, MainPaths()),
                              M_SaveSystem(system, volume, form, RecoveryPaths()));
    }
    return status;
}

// The text copy in "\BACKUP": with two cards on the volume the preferences
// name for a single disk (the engine's tracks per disk from group 0's first
// track), with one card on the save volume (48 tracks when the engine has
// more than 24, else 24). The builders' backup name is current.
err::Code Controller::SaveProjectBackup(const ::Song *source)
{
    RI8 *engine = theRI8;
    SongSaveOptions options;
    FileVolume *volume = nullptr;
    if (cardCount.load() >= 2) {
        const int id = Prefs()->SingleDiskConfigID();
        volume = id >= 0 ? engine->Volume(id) : nullptr;
        options.trackCount = engine->TracksPerDisk();
        options.firstTrack = engine->Group2Track(0);
    } else {
        volume = engine->SaveVolume();
        options.trackCount = engine->NumTracks() > 24 ? 48 : 24;
        options.firstTrack = 0;
    }
    if (!volume)
        return err::NoError;
    options.withAudio = 1;
    options.undoLevels = statefiles::kLargestUndo;
    return M_SaveSong(source, volume, M_TxtBackupPath(), options);
}

err::Code Controller::SaveProject(int project, int live, int form)
{
    RI8 *engine = theRI8;
    const ::Song *source = live ? Song() : tempSong.get();
    if (project < kFirstProject || project > kLastProject || !source)
        return err::ProjectLoadError;
    if (!engine)
        return err::NoVolume;
    M_SetProjectFnames(project);
    const bool swapped = Dual192kTrackSwap(0);
    if (form) {
        // A failed backup copy is logged; the project is still saved.
        if (err::Code backup = SaveProjectBackup(source))
            RTXDebug::Printf("Can't save the backup %s [%s]\n", M_TxtBackupPath(), ErrorText(backup));
    }
    const ProjectPiece piece{engine->TracksPerDisk(), engine->Group2Track(0)};
    err::Code status = err::NoError;
    for (int n = 0; n < kEngineVolumes && status == err::NoError; ++n) {
        FileVolume *volume = engine->Volume(n);
        if (!volume)
            continue;
        RTXDebug::Printf("Saving %c:%s ...\n", Drive(volume), form ? M_TxtPath() : M_BinPath());
        status = FirstFailure(M_SaveProject(project, source, volume, form, MainPaths(), piece),
                              M_SaveProject(project, source, volume, form, RecoveryPaths(), piece));
        if (status == err::NoError)
            SaveOverviewEntries();
    }
    if (swapped)
        (void)Dual192kTrackSwap(0);  // the lists go back as they were
    return status;
}

err::Code Controller::RenameProj(int from, int to)
{
    RI8 *engine = theRI8;
    if (!engine)
        return err::NoError;
    char newText[16], newBinary[16];
    std::snprintf(newText, sizeof newText, "PROJ%02d.TXT", to);
    std::snprintf(newBinary, sizeof newBinary, "PROJ%02d.BIN", to);
    M_SetProjectFnames(from);
    struct Rename {
        const char *path;
        const char *newName;
    };
    const Rename renames[] = {
        {M_TxtPath(), newText},
        {M_BinPath(), newBinary},
        {M_RecoveryTxtPath(), newText},
        {M_RecoveryBinPath(), newBinary},
    };
    // Every file is tried; the first failure is answered, so that a caller
    // that must keep the numbers consistent can rename back.
    err::Code failure = err::NoError;
    for (int n = 0; n < kEngineVolumes; ++n) {
        FileVolume *volume = engine->Volume(n);
        if (!volume)
            continue;
        for (const Rename &r : renames) {
            if (!volume->FindFile(r.path, 0))
                continue;
            RTXDebug::Printf("Renaming %c:%s to %s ...\n", Drive(volume), r.path, r.newName);
            if (err::Code status = volume->RenameFile(r.path, r.newName)) {
                RTXDebug::Printf("Can't rename %c:%s [%s]\n", Drive(volume), r.path, ErrorText(status));
                failure = FirstFailure(failure, status);
            }
        }
    }
    return failure;
}

// ---- save state
// ---------------------------------------------------------------

// After a project save: a flattened copy the project has moved away from is
// deleted, except right after the flatten itself.
void Controller::FlattenCleanup(int project)
{
    FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    if (flattenCleanupFlag && FlattenedProjDirty() && save && system) {
        FlattenFolder folder;
        if (FlattenFolderOf(project, *save, &folder) && save->IsFile(folder.onVolume, kFindFolders))
            if (err::Code status = DeleteFlattenFolderFiles(project, folder.path, true))
                RTXDebug::Printf("Can't delete the flattened files of %s [%s]\n", folder.path, ErrorText(status));
        FlattenedProjDirty(0);
    }
    flattenCleanupFlag = 1;
}

err::Code Controller::SaveStateProject(int project)
{
    err::Code status = SaveProject(project, 1, 0);
    // The directory entry is stamped whatever the save gave.
    TimestampProject(project);
    SetLastAudioTrack(project);
    FlattenCleanup(project);
    return status;
}

// What save state writes of the marks, in order, each while the status
// is 0; the bits of what was written.
unsigned Controller::SaveMarked(unsigned mask, err::Code *status)
{
    unsigned saved = 0;
    if (*status == err::NoError && (mask & kDirtyProject)) {
        *status = SaveStateProject(Prefs()->CurProject());
        if (*status == err::NoError)
            saved |= kDirtyProject;
        mask |= unsigned(DirtyMask()) & kDirtySystem;  // stamping marked the system
    }
    if (*status == err::NoError && (mask & kDirtySystem)) {
        *status = SaveSystem(0);
        if (*status == err::NoError)
            saved |= kDirtySystem;
    }
    if (*status == err::NoError && (mask & kDirtyPrefs)) {
        *status = SavePrefs(1);
        if (*status == err::NoError)
            saved |= kDirtyPrefs;
    }
    return saved;
}

void Controller::CloseSaveVolumeForRecovery()
{
    if (!MORVA_useCFTFlag || !DoPlayOpenVol() || MORVA_stressFlag)
        return;
    FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    if (!save)
        return;
    save->CloseForCFT();
    DoPlayOpenVol(false);
    RTXDebug::Printf("CFT: Save State closing the volume\n");
}

err::Code Controller::DoSaveState(int form)
{
    LogCall("SaveState", {uintptr_t(form)});
    editFlag.store(0, std::memory_order_relaxed);
    unsigned mask = unsigned(DirtyMask());
    if (!projectLoaded && (form != 0 || (mask & kDirtyProject))) {
        // The song in memory was never loaded: writing it would replace the
        // project's file with an empty song. Only the project is refused;
        // marked system and preference changes are still written.
        if (mask != 0)
            RTXDebug::Printf("SaveState( dirtyMask=%02xH ) aborted since no song was "
                             "ever loaded for PROJ%02d\n",
                             mask, Prefs()->CurProject());
        dirtyMask.fetch_and(~int(kDirtyProject), std::memory_order_relaxed);
        mask &= ~kDirtyProject;
    } else if (form != 0) {
        return DoSaveAll(form);
    }
    if (mask == 0)
        return err::NoError;
    RI8 *engine = theRI8;
    err::Code status = engine ? engine->CheckVolumes() : err::NoVolume;
    RTXSemaphoreBlock songLock(Grafix::SongSem());
    RTXDebug::Printf("Saving state ...\n");
    const unsigned saved = SaveMarked(mask, &status);
    dirtyMask.fetch_and(~int(saved), std::memory_order_relaxed);
    if (engine)
        status = FirstFailure(status, engine->UpdateVolumes());
    if (status == err::NoError && FILESYS_DebugFlag)
        RTXDebug::Printf("State saved without error\n");
    else if (status != err::NoError)
        RTXDebug::Printf("SaveState( dirtyMask=%02xH ): %s; the marks %02xH are kept\n", mask, ErrorText(status),
                         unsigned(DirtyMask()));
    CloseSaveVolumeForRecovery();
    return status;
}

// ---- save all
// -------------------------------------------------------------------

// Writes every defined project without a file of the form from the
// temporary song; stops at the first that fails to load or save.
err::Code Controller::SaveOtherProjects(int form, FileVolume *save)
{
    const int current = Prefs()->CurProject();
    err::Code status = err::NoError;
    for (int n = 1; n < ProjectArray::kEntries && status == err::NoError; ++n) {
        if (n == current || !system->Projects()->GetProject(n)->IsDefined())
            continue;
        M_SetProjectFnames(n);
        if (save->IsFile(form ? M_TxtPath() : M_BinPath(), 0))
            continue;
        status = LoadProject(n, 0, nullptr, 1, 0);
        if (status == err::NoError)
            status = SaveProject(n, 0, form);
    }
    return status;
}

err::Code Controller::DoSaveAll(int form)
{
    RI8 *engine = theRI8;
    FileVolume *save = engine ? engine->SaveVolume() : nullptr;
    if (!save || !system)
        return err::NoVolume;
    err::Code status = save->CheckCache(0);
    RTXSemaphoreBlock songLock(Grafix::SongSem());
    RTXDebug::Printf("Saving all projects ...\n");
    const int current = Prefs()->CurProject();
    M_SetProjectFnames(current);
    if (!save->IsFile(form ? M_TxtPath() : M_BinPath(), 0))
        MarkDirty(kDirtyProject);
    if (!projectLoaded) {
        // As in save state: a song never loaded is not written as the project.
        RTXDebug::Printf("SaveAll aborted for PROJ%02d since no song was ever loaded\n", current);
        dirtyMask.fetch_and(~int(kDirtyProject), std::memory_order_relaxed);
    }
    unsigned saved = 0;
    if (status == err::NoError && (DirtyMask() & kDirtyProject)) {
        status = SaveProject(current, 1, form);
        TimestampProject(current);
        SetLastAudioTrack(current);
        if (status == err::NoError)
            saved |= kDirtyProject;
    }
    if (status == err::NoError)
        status = SaveOtherProjects(form, save);
    NewTempSong();
    engine->SetFileParameters(0, 0);
    MarkDirty(kDirtySystem);
    if (status == err::NoError) {
        status = SaveSystem(form);
        if (status == err::NoError)
            saved |= kDirtySystem;
    }
    if (status == err::NoError && (DirtyMask() & kDirtyPrefs)) {
        status = SavePrefs(1);
        if (status == err::NoError)
            saved |= kDirtyPrefs;
    }
    dirtyMask.fetch_and(~int(saved), std::memory_order_relaxed);
    status = FirstFailure(status, engine->UpdateVolumes());
    PhysicalChannelMask all;
    all.SetAllTracks();
    changedTracks.store(all, std::memory_order_relaxed);
    if (const ::Song *live = Song())
        DownloadChanges(live->StartTime());
    return status;
}
