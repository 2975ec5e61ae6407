// Marking the audio of every project (Controller::MarkAllProjects, the
// first step of every reclaim and recovery) over 10, 100 and 999 projects
// on a native volume, split into its two parts, beside `cat` of the same
// project files in the same run.
//
// Each project: 48 tracks of MORVA_BENCH_MARK_REGIONS regions (100 unless
// set) and four undo levels of cuts with their clipboard copies. The
// parts: reading every project into the temporary song (parsing), and
// marking songs already read (marking; the engine's MarkRegion is the
// plain engine's, so the figure is the controller's walk over the lists
// and levels). The whole pass is timed as well. `cat` reads the same
// project files, copied out of the image once, so the ratio says how far
// the parsing is from merely reading the bytes. Ratios are printed for
// information (no goal).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PeerRun.h"
#include "ProjectRig.h"
#include "QuietOutput.h"
#include "control/Controller.h"
#include "model/Clipboard.h"
#include "model/ClusterMap.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"

namespace {

constexpr int kTracks = 48;
constexpr int kLevels = 4;
constexpr int kCut = 2;
constexpr long long kZero = SampleNumber::ZeroBias();
constexpr uint64_t kDiskBytes = 4ull << 30;

const int kRegions = projectrig::EnvInt("MORVA_BENCH_MARK_REGIONS", 100, 10);
const int kRounds = projectrig::EnvInt("MORVA_BENCH_MARK_ROUNDS", 5, 5);

using projectrig::Must;

RegionList *Filled(int regions, unsigned long file)
{
    auto *list = new RegionList(10);
    for (int i = 0; i < regions; ++i)
        list->AddTail(
            new Region(SampleNumber(kZero + i * 1000), FileID(file), SampleNumber(i * 1000), SampleNumber(800)),
            DelRegion);
    return list;
}

void Fill(::Song *song, int project)
{
    for (int t = 0; t < kTracks; ++t) {
        RegionList *list = song->RegionList(t);
        for (int i = 0; i < kRegions; ++i)
            list->AddTail(new Region(SampleNumber(kZero + i * 1000), FileID((unsigned long)(project * 64 + t + 1)),
                                     SampleNumber(i * 1000), SampleNumber(800)),
                          DelRegion);
    }
    for (int level = 0; level < kLevels; ++level) {
        song->UndoOperation(level, kCut);
        song->UndoLevel(level);
        song->UndoList(level, level, Filled(kRegions, (unsigned long)(project * 64 + level + 1)));
        Clipboard *clip = song->UndoClip(level);
        clip->List(level, Filled(kRegions / 4, (unsigned long)(project * 64 + level + 1)));
        clip->Length(SampleNumber(kRegions * 1000));
    }
}

struct Rig : projectrig::ProjectRig {
    Rig() : ProjectRig("morva-markbench", kDiskBytes) { controller->Prefs()->CurProject(1); }

    // Projects 1 to n, each saved (binary, with its recovery copy) and
    // defined; project 1 stays the live one.
    void Projects(int n)
    {
        for (int p = defined + 1; p <= n; ++p) {
            Must(controller->LoadProject(p, 1, nullptr, 0, 0) == err::NoError, "a new project");
            Fill(controller->Song(), p);
            Must(controller->SaveProject(p, 1, 0) == err::NoError, "saving a project");
            controller->System()->Projects()->GetProject(p)->Timestamp();
        }
        defined = std::max(defined, n);
        Must(controller->LoadProject(1, 1, nullptr, 1, 0) == err::NoError, "the live project");
        Must(volume->Update(1) == 0, "writing the tables");
        // The files copied out once for the peer.
        peerDir = home + "/projects" + std::to_string(n);
        std::filesystem::create_directories(peerDir);
        for (int p = 1; p <= n; ++p) {
            char name[32];
            std::snprintf(name, sizeof name, "PROJ%02d.BIN", p);
            const std::string command = "env MTOOLS_SKIP_CHECK=1 mcopy -o -n -i '" + image + "@@16384' ::/PROJECTS/" +
                                        name + " '" + peerDir + "/" + name + "'";
            Must(std::system(command.c_str()) == 0, "copying a project out");
        }
    }

    std::string peerDir;
    int defined = 0;
};

void Run(Rig &rig, int projects)
{
    // The recorder's log lines of the set-up and the measured work.
    std::optional<benchquiet::QuietOutput> quiet(std::in_place);
    rig.Projects(projects);
    Controller &c = *rig.controller;
    const std::string cat = "cat '" + rig.peerDir + "'/*.BIN > /dev/null";
    peerrun::Side whole, parse, mark, peer;
    // Songs read once for the marking part.
    std::vector<std::unique_ptr<::Song>> songs;
    for (int p = 1; p <= projects; ++p) {
        auto song = std::make_unique<::Song>(SampleNumber(0), 0, "");
        Fill(song.get(), p);
        songs.push_back(std::move(song));
    }
    peerrun::Interleave(
        kRounds,
        [&] {
            return peerrun::Time([&] {
                ClusterMap map;
                int failed = 0;
                return c.MarkAllProjects(&map, &failed, nullptr, 0) == err::NoError;
            });
        },
        [&] { return peerrun::RunProcess(cat); }, &whole, &peer);
    peerrun::Side unused;
    peerrun::Interleave(
        kRounds,
        [&] {
            return peerrun::Time([&] {
                for (int p = 2; p <= projects; ++p)
                    if (c.LoadProject(p, 0, nullptr, 1, 0) != err::NoError)
                        return false;
                return true;
            });
        },
        [&] { return peerrun::RunProcess(cat); }, &parse, &unused);
    peerrun::Interleave(
        kRounds,
        [&] {
            return peerrun::Time([&] {
                ClusterMap map;
                for (int p = 1; p <= projects; ++p)
                    if (c.MarkAll(songs[size_t(p - 1)].get(), p, &map) != err::NoError)
                        return false;
                return true;
            });
        },
        [&] { return peerrun::RunProcess(cat); }, &mark, &unused);
    quiet.reset();
    const double w = whole.MedianSeconds(), r = parse.MedianSeconds(), m = mark.MedianSeconds();
    const double q = peer.MedianSeconds();
    std::printf("%d projects: whole pass %.1f ms (parsing %.1f ms, marking %.1f ms), cat %.1f ms\n", projects, w * 1e3,
                r * 1e3, m * 1e3, q * 1e3);
    std::printf("  %-34s %8.2fx   (for information)   [%s]\n", "mark all projects / cat", q > 0 ? w / q : 0,
                peerrun::LoadText().c_str());
    std::fflush(stdout);
}

}  // namespace

int main()
{
    std::optional<benchquiet::QuietOutput> quiet(std::in_place);
    Rig rig;
    quiet.reset();
    std::printf("projects of %d tracks x %d regions and %d cut levels [%s]\n", kTracks, kRegions, kLevels,
                peerrun::LoadText().c_str());
    for (int n : {10, 100, 999})
        Run(rig, n);
    std::error_code ignored;
    std::filesystem::remove_all(rig.home, ignored);
    std::_Exit(0);
}
