// Controller: putting a song in place, loading a project into the current
// or the temporary song (the project file of the recording disk, else its
// recovery copy; a file map applied and the mapped project saved again),
// and the project template check.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "audio/CardCount.h"
#include "control/Controller.h"
#include "control/ProjectFiles.h"
#include "control/StateFiles.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/DataSet.h"
#include "model/FileMap.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/UserInterface.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

bool IsProjectNumber(int project)
{
    return project >= Controller::kFirstProject && project <= Controller::kLastProject;
}

FileVolume *SaveVolume() { return theRI8 ? theRI8->SaveVolume() : nullptr; }

}  // namespace

// ---- songs in place -----------------------------------------------------------

void Controller::InstallSong(std::unique_ptr<::Song> fresh)
{
    RTXNoPreemptionBlock block;
    // Readers on other threads load the pointer once; the replaced song of
    // the controller's own stays alive until the next replacement.
    std::atomic_ref<::Song *>(song).store(fresh.get());
    retiredSong = std::move(ownSong);
    ownSong = std::move(fresh);
    curSample.store(song->StartTime().Sample(), std::memory_order_relaxed);
}

// ---- loading a project ---------------------------------------------------------

namespace {

constexpr int kMostPointsBeforeLost = 1295;
constexpr int kRestoreMode = 2;

bool HasEntries(const FileMap *map) { return map && (map->Count() > 0 || map->PartialCount() > 0); }

}  // namespace

// The disk of group 0: the volume the preferences name for recording;
// where they name none the engine's save volume.
FileVolume *Controller::ProjectDisk() const
{
    RI8 *engine = theRI8;
    if (!engine)
        return nullptr;
    FileVolume *disk = engine->Volume(Prefs()->SingleDiskConfigID());
    return disk ? disk : engine->SaveVolume();
}

// The tracks of the project's piece on group 0, and the group its regions
// are given (-1 in restore mode: the file identifiers are kept).
ProjectPiece Controller::LoadPiece(int mode, int *readerGroup) const
{
    RI8 *engine = theRI8;
    *readerGroup = mode == kRestoreMode ? -1 : 0;
    if (mode == kRestoreMode && cardCount.load() < 2)
        return ProjectPiece{engine->NumTracks() > 24 ? 48 : 24, 0};
    return ProjectPiece{engine->TracksPerDisk(), engine->Group2Track(0)};
}

namespace {

// A later group's disk: the engine's current volume of that group once the
// group is installed. The mount installs group 0 only, so a later group
// has a disk only where an engine installs one.
FileVolume *LaterGroupDisk(int group)
{
    RI8 *engine = theRI8;
    return engine && engine->InstalledFlag(group) ? engine->Volume(engine->CurrentVolume(group)) : nullptr;
}

// A later group's piece, as LoadPiece gives group 0's: none in restore
// mode with one card, where group 0's piece is the whole project.
ProjectPiece LaterGroupPiece(int group, int mode, int *readerGroup)
{
    RI8 *engine = theRI8;
    *readerGroup = mode == kRestoreMode ? -1 : group;
    if (mode == kRestoreMode && cardCount.load() < 2)
        return ProjectPiece{0, 0};
    return ProjectPiece{engine->TracksPerDisk(), engine->Group2Track(group)};
}

}  // namespace

// Regions the map could not place become locate points where they began,
// named after their track ("LostTrk6" for the sixth) or "Lost", while the
// song has room for points.
void Controller::MarkLostRegions(::Song *into, FileMap *map, int project)
{
    const int errors = map->ErrorCount();
    if (errors == 0)
        return;
    if (system)
        system->Projects()->GetProject(project)->AddErrorCount(errors);
    for (int n = 0; n < map->LoggedErrorCount() && into->NumPoints() <= kMostPointsBeforeLost; ++n) {
        int track = -1;
        SampleNumber at;
        map->GetLoggedError(n, &track, &at);
        char name[24];
        if (track >= 0)
            std::snprintf(name, sizeof name, "LostTrk%d", track + 1);
        else
            std::snprintf(name, sizeof name, "Lost");
        (void)into->AddPoint(new LocatePoint(at, into->NextFreePoint(), name, 0));
    }
}

// Reads the piece of the disk group state->group into `loaded`: the
// project file, else (unless it was refused as another generation, or in
// restore mode) its recovery copy. The first piece read makes the song; a later one is merged into it
// (ReadPiece), so a damaged later piece leaves the song as it was. The map
// is applied to what was read. A group without a disk, or whose piece lies
// outside the 48 tracks, is skipped.
err::Code Controller::ReadProjectPiece(std::unique_ptr<::Song> &loaded, int project, FileMap *map,
                                       ProjectLoadState *state, unsigned long *bytesPerCluster)
{
    const int group = state->group;
    FileVolume *volume = group == 0 ? ProjectDisk() : LaterGroupDisk(group);
    if (!volume)
        return err::NoError;  // no disk: nothing loaded
    int readerGroup = 0;
    const ProjectPiece piece =
        group == 0 ? LoadPiece(state->mode, &readerGroup) : LaterGroupPiece(group, state->mode, &readerGroup);
    if (piece.trackCount <= 0 || piece.firstTrack < 0 || piece.firstTrack + piece.trackCount > 48)
        return err::NoError;
    if (*bytesPerCluster == 0)
        *bytesPerCluster = volume->BytesPerCluster();  // the first disk's
    const bool restore = state->mode == kRestoreMode;
    const std::string restoreText = M_TxtRestorePath();
    RecordPaths paths{nullptr, M_TxtPath(), M_BinPath()};
    if (restore)
        paths = RecordPaths{nullptr, volume->IsFile(restoreText.c_str(), 0) ? restoreText.c_str() : nullptr, nullptr};
    state->loadedHere = 0;
    err::Code status = M_LoadProject(loaded.get(), project, volume, paths, piece, readerGroup, state);
    if (!state->loadedHere && status != err::WrongOpSystem && !restore) {
        if (status != err::NoError && status != err::FileNotFound)
            RTXDebug::Printf("LoadProject(%d): Attempting recovery [%s]\n", project, ErrorText(status));
        if (state->firstPiece) {
            loaded = std::make_unique<::Song>(SampleNumber(0), 0, "");  // nothing of the damaged file is kept
            *state = ProjectLoadState{.mode = state->mode, .group = group};
        }
        const err::Code damaged = status;
        status =
            M_LoadProject(loaded.get(), project, volume, RecordPaths{nullptr, M_RecoveryTxtPath(), M_RecoveryBinPath()},
                          piece, readerGroup, state);
        // Without a recovery copy the damaged file's failure stands: the
        // project is not a new, empty one.
        if (!state->loadedHere && status == err::NoError)
            status = damaged;
    }
    if (state->loadedHere && status == err::NoError && HasEntries(map)) {
        map->ResetErrorCounts();
        status = loaded->Map(map, piece.trackCount, piece.firstTrack);
        if (const int errors = map->ErrorCount())
            RTXDebug::Printf("%d: PROJ%02d loaded with %04xH mapping errors\n", group, project, unsigned(errors));
        MarkLostRegions(loaded.get(), map, project);
    }
    return status;
}

// What a good load does after the song is in place: the biphase counter
// once, the names from the directory, the save of a mapped project, the
// memory check and the sample-rate message.
err::Code Controller::FinishProjectLoad(int project, int live, FileMap *map, const ProjectLoadState &state)
{
    RI8 *engine = theRI8;
    ::Song *loaded = live ? Song() : tempSong.get();
    err::Code status = err::NoError;
    if (engine->MountedFlag()) {
        if (!biphaseCounterSet) {
            biphaseCounterSet = true;
            (void)engine->SetBiphaseCounter(loaded->StartTime().Unbias());  // the counter's own failure is logged
        }
        if (const Project *entry = system ? system->Projects()->GetProject(project) : nullptr;
            entry && entry->IsDefined()) {
            loaded->Name(entry->Name());
            loaded->Reel(entry->Reel());
            loaded->Version(entry->ReelVersion());
        }
    }
    if (HasEntries(map))
        status = SaveProject(project, live, 0);
    const uint64_t freeKB = RTXMemory::AvailableMemory() / 1024;
    if (status == err::NoError && freeKB < uint64_t(MORVA_lowMemLimit < 0 ? 0 : int(MORVA_lowMemLimit))) {
        RTXDebug::Printf("Low memory! FREE=%3dKB\n", int(freeKB));
        status = err::NoMemory;
    }
    if (status == err::NoError && state.otherRate != 0) {
        RTXDebug::Printf("Sample Rate Mismatch: Use %d, but also found %d\n", int(loaded->SampleRate()),
                         int(state.otherRate));
        char line[32];
        std::snprintf(line, sizeof line, "USING %ld HZ", loaded->SampleRate());
        if (theUserInterface)
            theUserInterface->Message("DIFF SAMP RATES", line, 0);
    }
    return status;
}

err::Code Controller::LoadProject(int project, int live, FileMap *map, int mustExist, int mode)
{
    if (int answer = 0; TestAnswer(
            "LoadProject", {uintptr_t(project), uintptr_t(live), uintptr_t(map), uintptr_t(mustExist), uintptr_t(mode)},
            &answer))
        return err::ToCode(answer);
    if (!IsProjectNumber(project)) {
        RTXDebug::Printf("LoadProject: project %d refused\n", project);
        return err::ProjectLoadError;
    }
    RI8 *engine = theRI8;
    if (!engine) {
        RTXDebug::Printf("LoadProject: PROJ%02d: no engine\n", project);
        return err::NoVolume;
    }
    RTXSemaphoreBlock hold(Grafix::SongSem());
    if (live) {
        ShowProject(project);
        NewSong();
    }
    NewTempSong();
    M_SetProjectFnames(project);
    std::unique_ptr<::Song> loaded(new (std::nothrow)::Song(SampleNumber(0), 0, ""));
    if (!loaded)
        return err::NoMemory;
    ProjectLoadState state{.mode = mode};
    unsigned long bytesPerCluster = 0;
    err::Code status = err::NoError;
    for (int group = 0; group < RI8::kGroups && status == err::NoError; ++group) {
        state.group = group;
        status = ReadProjectPiece(loaded, project, map, &state, &bytesPerCluster);
    }
    if (!state.loaded && status == err::NoError)
        status = err::FileNotFound;
    // A project never saved has no file: the live load takes it as a new,
    // empty one, so its line is for the log; a file that fails to load is
    // a fault for the user too.
    if (!state.loaded && !(status == err::FileNotFound && !mustExist)) {
        auto log = status == err::FileNotFound ? &RTXDebug::LogOnly : &RTXDebug::Printf;
        log("Can't load %s [%s]\n", M_TxtPath(), ErrorText(status));
    }
    if (!state.loaded && status == err::FileNotFound && !mustExist)
        status = err::NoError;  // a new project: the empty song
    const bool good = status == err::NoError || status == err::FileNotFound;
    if (good) {
        RTXDebug::Printf(live ? "***Loaded project %d\n" : "***Pseudo-loaded project %d\n", project);
    } else {
        RTXDebug::Printf("***Load project %d failed rc %d [%s]\n", project, int(status), ErrorText(status));
        loaded = std::make_unique<::Song>(SampleNumber(0), 0, "");  // a half-read song is never used
    }
    const int audioFormat = loaded->AudioFormat();
    if (live) {
        InstallSong(std::move(loaded));
        PhysicalChannelMask all;
        all.SetAllTracks();
        changedTracks.store(all, std::memory_order_relaxed);  // the next download re-reads every track
        // Only a song that is the project (or a project without files)
        // may later be saved over the project's files.
        projectLoaded = good ? 1 : 0;
    } else {
        tempSong = std::move(loaded);
    }
    if (live || !good)
        engine->SetFileParameters(0, 0);
    else
        engine->SetFileParameters(int(bytesPerCluster), audioFormat);
    (void)Dual192kTrackSwap(0);
    if (status == err::NoError)
        status = FinishProjectLoad(project, live, map, state);
    if (status == err::AudioFormatMismatch)
        RTXDebug::Printf("Audio Format Mismatch\n");
    RTXDebug::Printf("LoadProject( PROJ%02d ) %s: %d\n", project, live ? "live" : "temp", int(status));
    return status;
}

// ---- project templates -----------------------------------------------------------

bool Controller::IsValidProjectTemplate(const char *name) const
{
    char path[1024] = {};
    if (!theFileSystem || theFileSystem->GetProjectTemplatePath(name, path) != err::NoError)
        return false;
    FileVolume *system = path[0] ? theFileSystem->Volume(theFileSystem->GetSystemVolumeID()) : nullptr;
    FileVolume *save = SaveVolume();
    return ProjectTemplateFits(name, path, system, save ? save->BytesPerCluster() : 0);
}

bool Controller::ProjectTemplateFits(const char *name, const char *path, FileVolume *systemVolume,
                                     unsigned long driveBytesPerCluster)
{
    if (!path || !path[0])
        return true;  // the name stands for no template: nothing to read
    auto set = std::make_unique<DataSet>();
    if (!systemVolume || M_LoadDSet(set.get(), systemVolume, path, false) != err::NoError) {
        RTXDebug::Printf("Error loading project template %s: Can't load DSET\n", name ? name : "");
        return false;
    }
    const unsigned long clusterSize = set->TrackConfiguration()->ClusterSize();
    if (clusterSize == driveBytesPerCluster || MORVA_expertFlag)
        return true;
    RTXDebug::Printf("Error loading project template %s: Cluster size %luK doesn't match audio drive %luK\n",
                     name ? name : "", clusterSize >> 10, driveBytesPerCluster >> 10);
    return false;
}
