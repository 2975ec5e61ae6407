// Checking a large project against its disk, and writing the notes
// documents of every project, on a native volume, each beside a bare run
// of the same work in the same run.
//
// The project: 48 tracks of MORVA_BENCH_REPAIR_REGIONS regions each (2,000
// unless set) and 99 undo levels with lists on four tracks each, every
// region on one of 48 audio files of 64 clusters. The check (no fix) walks
// every region's cluster chain; beside it, the same chains are walked
// straight through the volume's table (FAT::NextCluster), as many clusters
// as the check walks. The ratio is the check's cost per cluster over the
// bare walk's, for information.
//
// Then 999 defined projects (small files) get their notes documents
// written, beside loading the same 999 projects without writing.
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
#include "engine/ProjectErrors.h"
#include "filelib/AudioFile.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"

namespace {

constexpr int kTracks = 48;
constexpr int kProject = 7;
constexpr int kFileClusters = 64;
constexpr long long kZero = SampleNumber::ZeroBias();
constexpr uint64_t kDiskBytes = 4ull << 30;

const int kRegions = projectrig::EnvInt("MORVA_BENCH_REPAIR_REGIONS", 2000, 100);
const int kRounds = projectrig::EnvInt("MORVA_BENCH_REPAIR_ROUNDS", 3, 3);

using benchquiet::QuietOutput;
using projectrig::Must;

// The rig's engine with storage on every track; audio files are the
// entries of "\AUDIO" by number.
class RepairEngine : public projectrig::DiskEngine {
public:
    explicit RepairEngine(FileVolume *volume) : DiskEngine(volume)
    {
        PhysicalChannelMask all;
        for (int t = 0; t < kTracks; ++t)
            all.SetTrack(t);
        installedStorageTracks = all;
        groups[0].installed.Store(1);
        groups[0].mask.Store(all);
        groups[0].diskFree.Store(1L << 30);
    }
    AudioFile *GetFile(FileID fid) override
    {
        // The folder's files: a find of "\AUDIO" alone would give the root
        // folder that holds the entry "AUDIO".
        if (!audio)
            audio = saveVolume->LoadDir("\\AUDIO\\*.*");
        const int index = int(fid.FileNum());
        if (!audio || index <= 1 || index >= audio->EntryCount())
            return nullptr;
        DirEntry *e = audio->Entry(index);
        return e && !e->IsEmpty() && !e->IsLongFilename() ? new AudioFile(saveVolume, audio, e) : nullptr;
    }
    Directory *audio = nullptr;
};

// The project rig on a disk with metacluster setting 1, its audio files and
// the large project saved on it.
struct Rig : projectrig::ProjectRig {
    Rig()
        : ProjectRig("morva-repairbench", kDiskBytes, 1,
                     [](FileVolume *v) -> projectrig::DiskEngine * { return new RepairEngine(v); })
    {
        // The audio files: entries 2 to 49 of "\AUDIO", one chain each.
        for (int f = 0; f < kTracks; ++f) {
            char path[40];
            std::snprintf(path, sizeof path, "\\AUDIO\\%08X.SND", f + 2);
            Must(volume->ReserveFile(path, (long long)kFileClusters * (long long)volume->BytesPerCluster()) == 0,
                 "an audio file");
        }
        Must(volume->Update(1) == 0, "writing the tables");
        // The check is a measure only over whole chains.
        for (int f = 0; f < kTracks; ++f) {
            std::unique_ptr<AudioFile> file(Engine().GetFile(FileID((unsigned long)(f + 2))));
            Must(file && file->ChainCount(file->FirstAudioCluster()) == kFileClusters, "an audio file's chain");
        }
        controller->Prefs()->CurProject(kProject);
        Must(controller->LoadProject(kProject, 1, nullptr, 0, 0) == err::NoError, "loading the new project");
        Fill(controller->Song());
        Must(controller->SaveProject(kProject, 1, 0) == err::NoError, "saving the project");
        controller->System()->Projects()->GetProject(kProject)->Timestamp();
    }
    RepairEngine &Engine() const { return static_cast<RepairEngine &>(*engine); }

    // One list of `regions` regions on file `file`, walking its clusters.
    RegionList *List(int regions, int file) const
    {
        const long long spc = (long long)volume->SamplesPerCluster();
        auto *list = new RegionList(10);
        for (int i = 0; i < regions; ++i) {
            const long long first = i % (kFileClusters - 4);
            list->AddTail(new Region(SampleNumber(kZero + i * 4 * spc), FileID((unsigned long)(file + 2)),
                                     SampleNumber(first * spc), SampleNumber(2 * spc)),
                          DelRegion);
        }
        return list;
    }
    void Fill(::Song *song) const
    {
        for (int t = 0; t < kTracks; ++t) {
            RegionList *list = List(kRegions, t);
            song->RegionList(t)->AddTail(list, DelNone);
            list->RemoveAll();
            delete list;
        }
        song->UndoDimension(::Song::kUndoLevels);
        for (int level = 0; level < ::Song::kUndoLevels; ++level) {
            song->UndoOperation(level, 1);
            for (int t = 0; t < 4; ++t) {
                const int track = (level * 4 + t) % kTracks;
                song->UndoList(level, track, List(kRegions / 4, track));
            }
        }
    }
    // Clusters the check walks: per region its first index plus its length.
    long long ClustersWalked() const
    {
        long long per = 0;
        auto walked = [](int regions) {
            long long n = 0;
            for (int i = 0; i < regions; ++i)
                n += i % (kFileClusters - 4) + 2;
            return n;
        };
        per = walked(kRegions) * kTracks + walked(kRegions / 4) * 4 * ::Song::kUndoLevels;
        return per;
    }
};

// The bare walk: the same number of steps over the files' chains through
// the volume's table.
bool BareWalk(Rig &rig, long long steps)
{
    FAT *table = rig.volume->FAT();
    std::vector<uint32_t> firsts;
    for (int f = 0; f < kTracks; ++f) {
        std::unique_ptr<AudioFile> file(rig.Engine().GetFile(FileID((unsigned long)(f + 2))));
        if (!file)
            return false;
        firsts.push_back(uint32_t(file->FirstAudioCluster()));
    }
    uint32_t sink = 0;
    for (long long done = 0; done < steps;) {
        for (uint32_t first : firsts) {
            uint32_t c = first;
            for (int i = 0; i < kFileClusters && done < steps; ++i, ++done) {
                if (!table->IsValidCluster(c))
                    return false;
                sink ^= c;
                c = table->NextCluster(c);
            }
        }
    }
    return sink != 0xFFFFFFFFu;
}

void Check(Rig &rig)
{
    Controller &c = *rig.controller;
    const long long clusters = rig.ClustersWalked();
    peerrun::Side check, bare;
    {
        QuietOutput quiet;  // the check's log lines
        peerrun::Interleave(
            kRounds,
            [&] {
                return peerrun::Time([&] {
                    ProjectErrors errors;
                    const bool clean =
                        c.DoRepairProject(0, kProject, &errors, nullptr) == err::NoError && errors.TotalErrors(0) == 0;
                    // A sound project checks clean; anything else is no
                    // measure of a check, so it is said, not timed.
                    if (!clean)
                        std::fprintf(stderr, "repair bench: the check found %d file errors in a sound project\n",
                                     errors.FileErrors(0));
                    return clean;
                });
            },
            [&] { return peerrun::Time([&] { return BareWalk(rig, clusters); }); }, &check, &bare);
    }
    const double p = check.MedianSeconds(), q = bare.MedianSeconds();
    std::printf("project check: %lld clusters walked, %.1f ms (%.2f M clusters/s), bare walk %.1f ms\n", clusters,
                p * 1e3, p > 0 ? clusters / p / 1e6 : 0, q * 1e3);
    std::printf("  %-34s %8.2fx   (for information)   [%s]\n", "check / bare chain walk", q > 0 ? p / q : 0,
                peerrun::LoadText().c_str());
}

void AllNotes(Rig &rig)
{
    Controller &c = *rig.controller;
    ProjectArray *projects = c.System()->Projects();
    std::optional<QuietOutput> quiet(std::in_place);  // the saves' and writers' log lines
    c.NewTempSong();
    for (int n = Controller::kFirstProject; n <= Controller::kLastProject; ++n) {
        if (n == kProject)
            continue;
        c.TempSong()->Name("BENCH");
        c.TempSong()->ProjNotes(0, "a line of notes");
        Must(c.SaveProject(n, 0, 0) == err::NoError, "saving a small project");
        projects->GetProject(n)->BaseName("BENCH");
        projects->GetProject(n)->Timestamp();
    }
    peerrun::Side notes, loads;
    peerrun::Interleave(
        kRounds, [&] { return peerrun::Time([&] { return c.DoMakeAllProjNotesDocs(nullptr) == err::NoError; }); },
        [&] {
            return peerrun::Time([&] {
                bool ok = true;
                for (int n = Controller::kFirstProject; n <= Controller::kLastProject && ok; ++n) {
                    ok = c.LoadProject(n, 0, nullptr, 1, 0) == err::NoError;
                    c.NewTempSong();
                }
                return ok;
            });
        },
        &notes, &loads);
    quiet.reset();
    const double p = notes.MedianSeconds(), q = loads.MedianSeconds();
    std::printf("notes of 999 projects: %.1f ms, loading them alone %.1f ms\n", p * 1e3, q * 1e3);
    std::printf("  %-34s %8.2fx   (for information)   [%s]\n", "all notes / loads alone", q > 0 ? p / q : 0,
                peerrun::LoadText().c_str());
}

}  // namespace

int main()
{
    std::optional<QuietOutput> quiet(std::in_place);  // the set-up's log lines
    Rig &rig = *new Rig();
    quiet.reset();
    std::printf("a project of %d tracks x %d regions and %d undo levels [%s]\n", kTracks, kRegions, ::Song::kUndoLevels,
                peerrun::LoadText().c_str());
    Check(rig);
    AllNotes(rig);
    std::error_code ignored;
    std::filesystem::remove_all(rig.home, ignored);
    return 0;
}
