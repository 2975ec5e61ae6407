// Controller: the least project store: a project's song as its text file
// \PROJECTS\PROJnn.TXT on the engine's save volume, the state saver, the
// recall of a song's settings and the project template check. The full
// store (binary, recovery and backup copies on every volume, system and
// preference files) replaces the load, save and state saver of this file.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "control/Controller.h"
#include "control/ProjectFiles.h"
#include "control/StateFiles.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/DataSet.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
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

// ---- loading and saving a project ---------------------------------------------

err::Code Controller::LoadProject(int project, int live, FileMap *map, int reportMissing, int mode)
{
    if (int answer = 0; TestAnswer(
            "LoadProject",
            {uintptr_t(project), uintptr_t(live), uintptr_t(map), uintptr_t(reportMissing), uintptr_t(mode)}, &answer))
        return err::ToCode(answer);
    if (!IsProjectNumber(project)) {
        RTXDebug::Printf("LoadProject: project %d refused\n", project);
        return err::ProjectLoadError;
    }
    FileVolume *volume = SaveVolume();
    if (!volume) {
        RTXDebug::Printf("LoadProject: PROJ%02d: no save volume\n", project);
        return err::NoVolume;
    }
    M_SetProjectFnames(project);
    // The binary file first, else the text file; a restore reads the
    // restore copy's text.
    const std::string txt = mode == 2 ? M_TxtRestorePath() : M_TxtPath();
    const std::string bin = mode == 2 ? std::string() : std::string(M_BinPath());
    const RecordPaths paths{nullptr, txt.c_str(), bin.empty() ? nullptr : bin.c_str()};
    const bool binary = paths.bin && volume->IsFile(paths.bin, 0);
    std::unique_ptr<::Song> loaded(new (std::nothrow)::Song(SampleNumber(0), 0, ""));
    if (!loaded)
        return err::NoMemory;
    err::Code status = err::NoError;
    if (!binary && !volume->IsFile(paths.txt, 0)) {
        status = reportMissing ? err::FileNotFound : err::NoError;  // a new project: the empty song
    } else {
        // The binary file through the project reader; a text file as the
        // whole song it holds (a text file that ends early is refused).
        ProjectLoadState state;
        status = binary ? M_LoadProject(loaded.get(), project, volume, RecordPaths{nullptr, nullptr, paths.bin},
                                        ProjectPiece{48, 0}, -1, &state)
                        : M_LoadSong(loaded.get(), volume, paths.txt, 48, 0);
    }
    if (status == err::NoError && map) {
        status = loaded->Map(map, 48, 0);
        // Saved again in the form it was read in.
        const RecordPaths main{nullptr, M_TxtPath(), M_BinPath()};
        if (status == err::NoError)
            status = M_SaveProject(project, loaded.get(), volume, binary ? 0 : 1, main, ProjectPiece{48, 0});
    }
    const bool usable = status == err::NoError || status == err::FileNotFound;
    if (!usable)
        loaded = std::make_unique<::Song>(SampleNumber(0), 0, "");  // a half-read song is never used
    if (live) {
        InstallSong(std::move(loaded));
        PhysicalChannelMask all;
        all.SetAllTracks();
        changedTracks.store(all, std::memory_order_relaxed);  // the next download re-reads every track
        projectLoaded = usable ? 1 : 0;
        ShowProject(project);
    } else {
        tempSong = std::move(loaded);
    }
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
