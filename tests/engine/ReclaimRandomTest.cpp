// Reclaiming space end to end on a native volume, with random songs: random
// regions over a few audio files on the live tracks, on the tracks and
// clipboards of undo levels in use and not in use, and on the live
// clipboard; some regions name a library file without its library bit. The song and the clipboard are marked into a
// cluster map, the files trimmed, and every list mapped through the file map. A simple model of its own says which
// clusters are used and which runs move; the audio is checked sample for sample: every timeline sample of a list that
// is still played plays the same table cluster at the same offset as
// before (runs move between files, nothing is copied), and every list
// stays consistent. fsck.fat judges the volume, and a second pass finds
// nothing left to trim; after the last round the volume is unmounted and
// its FS information sector's free count must be exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "NativeEngine.h"
#include "WavePlacement.h"
#include "filelib/FAT.h"
#include "model/Clipboard.h"
#include "model/ClusterMap.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "support/FreeCount.h"
#include "support/FsckTails.h"

namespace {

using nativeengine::kBay;

// A stretch of timeline that plays consecutive samples of one cluster.
struct Stretch {
    long long start;  // timeline sample
    long long length;
    unsigned long cluster;  // table cluster
    long long offset;       // sample within the cluster
    bool operator==(const Stretch &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Stretch &p)
{
    return os << "{T" << p.start << " L" << p.length << " C" << p.cluster << " O" << p.offset << "}";
}

// One audio file of a round: its identifier and chain as recorded.
struct Take {
    FileID id;
    std::vector<unsigned long> chain;
    unsigned long long timeReference = 0;  // broadcast-wave volumes only
};

class ReclaimRandom : public nativeengine::NativeEngineTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        MountNative(GetParam());
        spc = (long long)vol->SamplesPerCluster();
    }

    Take MakeTake(int clusters, bool library, unsigned long long timeReference)
    {
        Take t;
        std::unique_ptr<AudioFile> file(engine->GetNewVolumeFile(
            {.volume = kBay, .fid = &t.id, .start = SampleNumber((long long)timeReference).Bias()}));
        EXPECT_NE(file, nullptr);
        if (!file)
            return t;
        t.chain = Record(file.get(), clusters);
        t.timeReference = timeReference;
        // On a broadcast-wave volume the header takes the audio's length.
        EXPECT_EQ(engine->UpdateFileInfo(file.get(), {.length = (unsigned long)clusters * vol->BytesPerAudioCluster(),
                                                      .start = SampleNumber((long long)timeReference).Bias(),
                                                      .flattened = 1}),
                  0);
        file.reset();
        EXPECT_EQ(vol->Update(1), 0);
        EXPECT_EQ(vol->ReclaimReservedClusters(1), 0);
        if (library) {
            // A library file: its name carries the bit, and so do the
            // regions that play it.
            t.id.LibBit(1);
            char name[16];
            std::snprintf(name, sizeof name, "%08lx", t.id.ID() & 0x00FFFFFFul);
            audio->NameEntry(audio->Entry(int(t.id.FileNum())), name);
        }
        return t;
    }

    // The table clusters of a file's audio, read from the volume.
    std::vector<unsigned long> ChainOf(FileID fid)
    {
        std::vector<unsigned long> out;
        std::unique_ptr<AudioFile> f(engine->GetFile(fid));
        if (!f)
            return out;
        for (unsigned long c = f->FirstAudioCluster(); f->IsValidCluster(c) && out.size() < 1000;
             c = f->NextCluster(c, 1))
            out.push_back(c);
        return out;
    }

    unsigned long long TimeReferenceOf(FileID fid)
    {
        std::unique_ptr<AudioFile> f(engine->GetFile(fid));
        unsigned long h = f ? f->BWAVHeaderCluster() : 0;
        return h ? f->Dir()->GetBWAVHeaderStartSample(h) : ~0ull;
    }

    // What the list plays, cluster by cluster, with neighbouring stretches
    // that continue each other joined; chains by file number.
    std::vector<Stretch> Plays(const RegionList &list,
                               const std::map<unsigned long, std::vector<unsigned long>> &chains)
    {
        std::vector<Stretch> out;
        for (void *pos = list.GetHeadPosition(); pos;) {
            const Region *r = list.GetNext(pos);
            auto chain = chains.find(r->File().FileNum());
            const long long o = r->FileOffset(), l = r->Length(), s = r->StartSample();
            for (long long c = o / spc; c <= (o + l - 1) / spc; ++c) {
                if (chain == chains.end() || c >= (long long)chain->second.size()) {
                    ADD_FAILURE() << "region plays past its file: F" << std::hex << r->File().ID() << std::dec << " O"
                                  << o << " L" << l;
                    return out;
                }
                long long from = std::max(o, c * spc), to = std::min(o + l, (c + 1) * spc);
                Stretch p{s + (from - o), to - from, chain->second[size_t(c)], from - c * spc};
                if (!out.empty()) {
                    Stretch &last = out.back();
                    if (last.start + last.length == p.start && last.cluster == p.cluster &&
                        last.offset + last.length == p.offset) {
                        last.length += p.length;
                        continue;
                    }
                }
                out.push_back(p);
            }
        }
        return out;
    }

    uint32_t FreeClusters() { return vol->FAT()->FreeClusterCount(true); }

    long long spc = 0;
};

// One round: a song, a clipboard and the expectations of the model.
struct Round {
    Round(std::mt19937 &rng, std::vector<Take> &takes, long long spc) : rng(rng), takes(takes), spc(spc)
    {
        song.UndoDimension(4);
    }

    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // A list of a few short regions, each somewhere in a random file;
    // `played` lists are what the marking must cover.
    RegionList *RandomList(bool played)
    {
        auto *list = new RegionList(10);
        long long at = SampleNumber::ZeroBias() + Pick(0, int(spc));
        for (int n = Pick(1, 4); n > 0; --n) {
            const Take &t = takes[size_t(Pick(0, int(takes.size()) - 1))];
            const long long size = (long long)t.chain.size() * spc;
            const long long offset = std::uniform_int_distribution<long long>(0, size - 1)(rng);
            // Mostly within a cluster, now and then across two or three.
            const long long most = Pick(0, 3) == 0 ? 3 * spc : spc / 2;
            const long long length = std::uniform_int_distribution<long long>(1, std::min(most, size - offset))(rng);
            // Now and then a region names a library file without its bit,
            // as one from before the file was shared does.
            FileID id = t.id;
            if (id.IsLib() && Pick(0, 3) == 0)
                id.LibBit(0);
            list->AddTail(new Region(SampleNumber(at), id, SampleNumber(offset), SampleNumber(length)), DelRegion);
            if (played) {
                for (long long c = offset / spc; c <= (offset + length - 1) / spc; ++c)
                    used[t.id.FileNum()].insert(c);
                forms[t.id.FileNum()].insert(id.ID());
            }
            at += length + Pick(1, int(spc));
        }
        if (played)
            playedLists.push_back(list);
        return list;
    }

    void Fill(System &system)
    {
        for (int t = 0; t < 48; ++t)
            if (Pick(0, 5) == 0) {
                delete song.RegionList(t);  // the new song's empty list
                song.RegionList(t, RandomList(true));
            }
        for (int level = 0; level < 4; ++level) {
            const bool inUse = Pick(0, 2) != 0;
            song.UndoOperation(level, inUse ? Pick(1, 13) : 0);
            for (int i = Pick(0, 3); i > 0; --i)
                if (int t = Pick(0, 47); !song.UndoList(level, t))
                    song.UndoList(level, t, RandomList(inUse));
            Clipboard *clip = song.UndoClip(level);
            for (int i = Pick(0, 2); i > 0; --i)
                if (int t = Pick(0, 47); !clip->List(t))
                    clip->List(t, RandomList(inUse));
            if (Pick(0, 2) == 0)
                if (int t = Pick(0, 47); !clip->GroupList(1, t))
                    clip->GroupList(1, t, RandomList(inUse));
        }
        for (int i = Pick(0, 3); i > 0; --i)
            if (int t = Pick(0, 47); !system.Clip()->List(t))
                system.Clip()->List(t, RandomList(true));
    }

    std::mt19937 &rng;
    std::vector<Take> &takes;
    long long spc;
    Song song{SampleNumber(0), 0, "RECLAIM"};
    std::map<unsigned long, std::set<long long>> used;       // file number -> used cluster indexes
    std::map<unsigned long, std::set<unsigned long>> forms;  // file number -> identifiers played
    std::vector<RegionList *> playedLists;
};

}  // namespace

TEST_P(ReclaimRandom, TrimmedAndMappedSongsPlayTheSameClusters)
{
    // What the rounds went through, so that the generator cannot quietly
    // stop reaching the interesting cases.
    int trimmedFiles = 0, movedRuns = 0, libraryTrims = 0, libraryKept = 0, bothForms = 0;
    for (unsigned seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

        std::vector<Take> takes;
        for (int i = pick(2, 5); i > 0; --i)
            takes.push_back(MakeTake(pick(1, 12), pick(0, 2) == 0, (unsigned long long)pick(0, 1 << 30)));
        const int libFlag = int(seed % 2);

        System system;
        Round round(rng, takes, spc);
        round.Fill(system);

        std::map<unsigned long, std::vector<unsigned long>> chains;
        for (const Take &t : takes)
            chains[t.id.FileNum()] = t.chain;
        std::vector<std::vector<Stretch>> before;
        for (const RegionList *list : round.playedLists)
            before.push_back(Plays(*list, chains));

        // Marking covers exactly the clusters the played lists use.
        ClusterMap clusters;
        ASSERT_EQ(round.song.MarkRegions(&clusters), 0);
        ASSERT_EQ(system.MarkRegions(&clusters, 7), 0);
        EXPECT_EQ(clusters.FileCount(), int(round.used.size()));
        for (const Take &t : takes) {
            ChainMap *m = clusters.FindFile(t.id);
            auto use = round.used.find(t.id.FileNum());
            if (use == round.used.end()) {
                EXPECT_EQ(m, nullptr) << std::hex << t.id.ID();
                continue;
            }
            ASSERT_NE(m, nullptr) << std::hex << t.id.ID();
            ASSERT_EQ(m->ClusterCount(), int(t.chain.size()));
            for (int c = 0; c < m->ClusterCount(); ++c) {
                EXPECT_EQ(m->Cluster(c), t.chain[size_t(c)]);
                EXPECT_EQ(m->IsUsed(c), use->second.count(c) == 1) << std::hex << t.id.ID() << std::dec << " " << c;
            }
        }

        // The model's trim: every used run of a partly used file gets a
        // partial record, the first one staying in the file itself.
        std::map<unsigned long, std::vector<std::pair<uint32_t, uint32_t>>> runs;  // old id -> (offset, count)
        uint32_t freed = 0;
        for (const Take &t : takes) {
            auto use = round.used.find(t.id.FileNum());
            if (use == round.used.end() || use->second.size() == t.chain.size() || t.chain.size() == 1 ||
                (t.id.IsLib() && !libFlag))
                continue;
            freed += uint32_t(t.chain.size() - use->second.size());
            bothForms += round.forms[t.id.FileNum()].size() > 1 ? 1 : 0;
            for (long long c = 0; c < (long long)t.chain.size();) {
                if (!use->second.count(c)) {
                    ++c;
                    continue;
                }
                long long s = c;
                while (c < (long long)t.chain.size() && use->second.count(c))
                    ++c;
                // The same runs under every form of the identifier played.
                for (unsigned long form : round.forms[t.id.FileNum()])
                    runs[form].push_back({uint32_t(s), uint32_t(c - s)});
            }
        }

        ASSERT_EQ(vol->Update(1), 0);
        const uint32_t freeBefore = FreeClusters();
        FileMap files;
        ASSERT_EQ(clusters.TrimFiles(&files, libFlag), 0);
        ASSERT_EQ(vol->Update(1), 0);
        const uint32_t freeAfter = FreeClusters();
        const uint32_t moved = uint32_t(files.PartialCount() - files.Count());
        if (GetParam()) {
            // Each moved run's file has a header cluster of its own, and
            // headers share the volume's larger audio units.
            EXPECT_LE(freeAfter, freeBefore + freed);
            EXPECT_GE(freeAfter + moved, freeBefore + freed);
        } else {
            EXPECT_EQ(freeAfter, freeBefore + freed);
        }

        std::map<unsigned long, std::vector<std::pair<uint32_t, uint32_t>>> recorded;
        std::map<unsigned long, std::pair<unsigned long, uint32_t>> newFiles;  // new id -> (file number, offset)
        for (int i = 0; i < files.PartialCount(); ++i) {
            const FileMap::Partial *p = files.PartialEntry(i);
            const Take *take = nullptr;
            for (const Take &t : takes)
                if (t.id.FileNum() == p->oldID.FileNum())
                    take = &t;
            ASSERT_NE(take, nullptr);
            auto &list = recorded[p->oldID.ID()];
            if (list.empty()) {
                EXPECT_EQ(p->newID.ID(), p->oldID.ID()) << "the first run stays in its file";
            } else {
                // One new file a run, whichever form of the old file names it,
                // a library file when the old one is.
                auto [it, added] = newFiles.try_emplace(p->newID.ID(), p->oldID.FileNum(), p->clusterOffset);
                EXPECT_TRUE(added || it->second == std::make_pair(p->oldID.FileNum(), p->clusterOffset));
                EXPECT_EQ(p->newID.IsLib(), take->id.IsLib());
            }
            list.push_back({p->clusterOffset, p->clusterCount});
            // Each run is the file's whole chain now, and on a broadcast-wave
            // volume its time reference is where the run's audio begins.
            std::vector<unsigned long> chain = ChainOf(p->newID);
            ASSERT_LE(size_t(p->clusterOffset) + p->clusterCount, take->chain.size());
            EXPECT_EQ(chain, std::vector<unsigned long>(take->chain.begin() + p->clusterOffset,
                                                        take->chain.begin() + p->clusterOffset + p->clusterCount));
            if (GetParam()) {
                EXPECT_EQ(TimeReferenceOf(p->newID), take->timeReference + (unsigned long long)spc * p->clusterOffset);
            }
            chains[p->newID.FileNum()] = chain;
        }
        EXPECT_EQ(recorded, runs);
        EXPECT_EQ(files.Count(), int(runs.size()));
        trimmedFiles += files.Count();
        movedRuns += int(newFiles.size());
        for (const Take &t : takes)
            if (t.id.IsLib() && round.used.count(t.id.FileNum()) && round.used[t.id.FileNum()].size() < t.chain.size())
                ++(libFlag ? libraryTrims : libraryKept);
        size_t regionsBefore = 0, regionsAfter = 0;
        for (const RegionList *list : round.playedLists)
            regionsBefore += size_t(list->GetCount());

        // Mapped: the song's lists, levels and clipboards, then the live
        // clipboard; what is played is unchanged sample for sample.
        EXPECT_EQ(round.song.Map(&files, 48, 0), 0);
        system.Clip()->Map(&files, 48, 0);
        for (size_t i = 0; i < round.playedLists.size(); ++i) {
            const RegionList *list = round.playedLists[i];
            regionsAfter += size_t(list->GetCount());
            EXPECT_EQ(list->Integrity({.routine = false}), 1) << "list " << i;
            EXPECT_EQ(Plays(*list, chains), before[i]) << "list " << i;
        }
        // A played region's clusters are all used and consecutive: it lies
        // in one run and is never cut.
        EXPECT_EQ(regionsAfter, regionsBefore);
        Fsck();

        // A second pass finds every cluster of every marked file in use.
        ClusterMap again;
        ASSERT_EQ(round.song.MarkRegions(&again), 0);
        ASSERT_EQ(system.MarkRegions(&again, 7), 0);
        FileMap none;
        ASSERT_EQ(again.TrimFiles(&none, libFlag), 0);
        EXPECT_EQ(none.PartialCount(), 0);
        if (HasFailure())
            return;
    }
    if (GetParam()) {
        // Every file the rounds left, trimmed, moved or kept whole, is a
        // well-formed RIFF whose sizes reach its end, read by libsndfile and
        // sox without a complaint.
        for (const auto &[name, placed] : waveplace::PlaceEvery(image, home.Path() + "/every")) {
            SCOPED_TRACE(name);
            waveplace::ExpectWellFormed(placed);
        }
    }
    // Unmounted as a quit leaves it: fsck.fat finds nothing beyond the
    // metacluster tails, and on the FAT32 volume the FS information
    // sector's free count and next-free hint are exact after all the trims
    // and moves.
    ASSERT_EQ(engine->Unmount(0), 0);
    int status = 0;
    const std::string report = nativeengine::FsckReport(image, &status);
    EXPECT_EQ(morva::test::FsckBeyondMetaTails(report), "") << report;
    if (GetParam())  // FAT32 (the plain volume is FAT16, without the sector)
        morva::test::ExpectExactFreeCount(platform::FolderPath(platform::Folder::Devices) + "/part.img", report);
    std::printf("trimmed %d files, moved %d runs, library files trimmed %d (%d under both forms) and kept %d\n",
                trimmedFiles, movedRuns, libraryTrims, bothForms, libraryKept);
    EXPECT_GE(trimmedFiles, 10);
    EXPECT_GE(movedRuns, 10);
    EXPECT_GE(libraryTrims, 1);
    EXPECT_GE(libraryKept, 1);
    EXPECT_GE(bothForms, 1);
}

INSTANTIATE_TEST_SUITE_P(Volumes, ReclaimRandom, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Bwav" : "Plain"; });
