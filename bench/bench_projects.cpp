// Saving and loading a large project on a native volume, beside dd and
// mdir on the same image in the same run.
//
// The project: 48 tracks of MORVA_BENCH_PROJECT_REGIONS regions each (2,000
// unless set) and 99 undo levels, each holding lists for four tracks. The
// controller saves it as the idle save does (save state: the project, its
// recovery copy and the system file, binary) and as save all in text form
// does, and loads the binary file back into a song of its own. The save
// runs on the controller's task with the song semaphore held, so its wall
// time is the time the task is blocked.
//
// Beside each save, dd writes the same number of bytes onto the same image
// with fsync; beside the load, `mdir -/` lists the same image. The ratios
// are printed for information (no goal): a save that writes its bytes far
// slower than the disk takes them is worth a look.
//
// Last, the mount's directory check: 999 directory entries, each with its
// project file in "\PROJECTS", checked against the folder beside `mdir -/`
// of the same image.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "PeerRun.h"
#include "ProjectRig.h"
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "sim/Unit.h"
#include "storage/Storage.h"

namespace {

constexpr int kTracks = 48;
constexpr int kProject = 7;
constexpr long long kZero = SampleNumber::ZeroBias();
constexpr long long kStep = 1000;  // a region of 800 samples every 1000
constexpr uint64_t kDiskBytes = 4ull << 30;

const int kRegions = projectrig::EnvInt("MORVA_BENCH_PROJECT_REGIONS", 2000, 100);
const int kRounds = projectrig::EnvInt("MORVA_BENCH_PROJECT_ROUNDS", 5, 5);

using projectrig::Must;

RegionList *Filled(int regions, unsigned long file)
{
    auto *list = new RegionList(10);
    for (int i = 0; i < regions; ++i)
        list->AddTail(
            new Region(SampleNumber(kZero + i * kStep), FileID(file), SampleNumber(i * kStep), SampleNumber(800)),
            DelRegion);
    return list;
}

// The unit home of the run (ProjectRig.h) with the live project filled.
struct Rig : projectrig::ProjectRig {
    Rig() : ProjectRig("morva-projectbench", kDiskBytes)
    {
        controller->Prefs()->CurProject(kProject);
        // A new project (no file yet), loaded so that it may be saved.
        Must(controller->LoadProject(kProject, 1, nullptr, 0, 0) == err::NoError, "loading the new project");
        Fill(controller->Song());
    }

    // 48 tracks of regions, and every undo level with four tracks' lists
    // of a quarter of the regions each, as erases on four tracks leave them.
    static void Fill(::Song *song)
    {
        for (int t = 0; t < kTracks; ++t) {
            RegionList *list = song->RegionList(t);
            for (int i = 0; i < kRegions; ++i)
                list->AddTail(new Region(SampleNumber(kZero + i * kStep), FileID((unsigned long)(t + 1)),
                                         SampleNumber(i * kStep), SampleNumber(800)),
                              DelRegion);
        }
        song->UndoDimension(::Song::kUndoLevels);
        for (int level = 0; level < ::Song::kUndoLevels; ++level) {
            song->UndoOperation(level, 1);
            for (int t = 0; t < 4; ++t) {
                const int track = (level * 4 + t) % kTracks;
                song->UndoList(level, track, Filled(kRegions / 4, (unsigned long)(track + 1)));
            }
        }
    }

    long long FileBytes(const char *path) { return volume->FileSize(path); }
};

Rig &TheRig()
{
    static Rig *rig = new Rig();
    return *rig;
}

// dd of `bytes` onto the image near its end (free clusters of the volume),
// with fsync, as a child process.
peerrun::Sample DdOntoImage(const std::string &image, long long bytes)
{
    const long long blocks = std::max(1LL, (bytes + 65535) / 65536);
    const long long seek = (long long)(kDiskBytes / 65536) - blocks - 16;
    const std::string command = "dd if=/dev/zero of='" + image + "' bs=65536 count=" + std::to_string(blocks) +
                                " seek=" + std::to_string(seek) + " conv=notrunc,fsync status=none";
    return peerrun::RunProcess(command);
}

void Report(const char *what, const peerrun::Side &project, const peerrun::Side &peer, long long bytes)
{
    const double p = project.MedianSeconds(), q = peer.MedianSeconds();
    std::printf("%s: %lld bytes, %.1f ms, peer %.1f ms\n", what, bytes, p * 1e3, q * 1e3);
    std::printf("  %-34s %8.2fx   (for information)   [%s]\n", what, q > 0 ? p / q : 0, peerrun::LoadText().c_str());
}

void SaveStateBinary(Rig &rig)
{
    Controller &c = *rig.controller;
    peerrun::Side save, dd;
    long long bytes = 0;
    auto project = [&] {
        c.MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
        return peerrun::Time([&] { return c.DoSaveState(0) == err::NoError; });
    };
    (void)project();  // the files exist from here on: every timed save replaces them
    bytes = rig.FileBytes("\\PROJECTS\\PROJ07.BIN") + rig.FileBytes("\\RECOVERY\\PROJ07.BIN") +
            rig.FileBytes("\\PROJECTS\\SYSTEM.BIN") + rig.FileBytes("\\RECOVERY\\SYSTEM.BIN");
    peerrun::Interleave(
        kRounds, project, [&] { return DdOntoImage(rig.image, bytes); }, &save, &dd);
    Report("save state, binary / dd fsync", save, dd, bytes);
}

void SaveAllText(Rig &rig)
{
    Controller &c = *rig.controller;
    peerrun::Side save, dd;
    auto project = [&] {
        c.MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
        return peerrun::Time([&] { return c.DoSaveState(1) == err::NoError; });
    };
    (void)project();
    const long long bytes = rig.FileBytes("\\PROJECTS\\PROJ07.TXT") + rig.FileBytes("\\PROJECTS\\SYSTEM.TXT");
    peerrun::Interleave(
        kRounds, project, [&] { return DdOntoImage(rig.image, bytes); }, &save, &dd);
    Report("save all, text / dd fsync", save, dd, bytes);
}

void LoadBinary(Rig &rig)
{
    Controller &c = *rig.controller;
    peerrun::Side load, mdir;
    // The binary file is the one a load reads first.
    c.MarkDirty(Controller::kDirtyProject | Controller::kDirtySystem);
    Must(c.DoSaveState(0) == err::NoError, "the save before the load");
    Must(rig.volume->Update(1) == 0, "writing the tables");
    const std::string listing = "env MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + rig.image + "@@16384' ::";
    peerrun::Interleave(
        kRounds,
        [&] { return peerrun::Time([&] { return c.LoadProject(kProject, 0, nullptr, 1, 0) == err::NoError; }); },
        [&] { return peerrun::RunProcess(listing); }, &load, &mdir);
    Report("load project, binary / mdir -/", load, mdir, rig.FileBytes("\\PROJECTS\\PROJ07.BIN"));
}

// Every project number gets a directory entry and a project file; the
// system record is saved and loaded back, so that the check runs against
// the disk's own record as at a mount.
void CheckProjectList(Rig &rig)
{
    Controller &c = *rig.controller;
    ProjectArray *projects = c.System()->Projects();
    for (int n = Controller::kFirstProject; n <= Controller::kLastProject; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "\\PROJECTS\\PROJ%02d.BIN", n);
        if (!rig.volume->IsFile(path, 0))
            Must(rig.volume->CreateFile(path, 0) == err::NoError, "making a project file");
        Project *entry = projects->GetProject(n);
        if (!entry->IsDefined()) {
            entry->BaseName("BENCH");
            entry->Timestamp();
        }
    }
    c.MarkDirty(Controller::kDirtySystem);
    Must(c.DoSaveState(0) == err::NoError, "saving the system");
    Must(rig.volume->Update(1) == 0, "writing the tables");
    Must(c.LoadSystem() == err::NoError && c.LocalSystem() != nullptr, "loading the system back");
    Must(c.EmptyProjectCount() == 0 && c.UnknownProjectCount() == 0, "a directory that matches its files");
    peerrun::Side check, mdir;
    const std::string listing = "env MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + rig.image + "@@16384' ::";
    peerrun::Interleave(
        kRounds, [&] { return peerrun::Time([&] { return c.CheckProjectList() == err::NoError; }); },
        [&] { return peerrun::RunProcess(listing); }, &check, &mdir);
    const double p = check.MedianSeconds(), q = mdir.MedianSeconds();
    std::printf("directory check: 999 entries, %.2f ms, peer %.1f ms\n", p * 1e3, q * 1e3);
    std::printf("  %-34s %8.2fx   (for information)   [%s]\n", "directory check / mdir -/", q > 0 ? p / q : 0,
                peerrun::LoadText().c_str());
}

}  // namespace

int main()
{
    Rig &rig = TheRig();
    std::printf("a project of %d tracks x %d regions and %d undo levels [%s]\n", kTracks, kRegions, ::Song::kUndoLevels,
                peerrun::LoadText().c_str());
    SaveStateBinary(rig);
    SaveAllText(rig);
    LoadBinary(rig);
    CheckProjectList(rig);
    std::error_code ignored;
    std::filesystem::remove_all(rig.home, ignored);
    return 0;
}
