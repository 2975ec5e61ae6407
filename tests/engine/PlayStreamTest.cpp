// Play streams case by case: how silence lies between regions, a broken
// chain, seamless cycling, direction changes with few batches, slips,
// failed sends and stress mode. The entries are played by the test player
// from a native image whose samples name their file and offset.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "PatternDisk.h"
#include "engine/PlayStream.h"
#include "filelib/FAT.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/RegionListSnapshot.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

using enginetest::Batch;
using enginetest::PatternDisk;
using enginetest::StreamEngine;
using enginetest::Tap;
using enginetest::TestPlayer;

namespace {

// Has to match the samples per cluster of the default PatternDisk, which Format asserts to be 160.
constexpr long long kSpc = 160;
const long long kBase = (long long)SampleNumber(0).Bias() + 48000;

// Covers start up to but not including start + length. Files count from 1, and a number without a
// file on the disk is allowed, to test that error.
struct Span {
    long long start;  // from kBase
    long long length;
    unsigned long file;
    long long offset;
};

class PlayStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(disk.Format(dir / "edges.img"));
        // Files 1 to 3 hold 12 clusters, or 1920 samples, enough for the 1900-sample regions
        // below. File 4 holds only 480, so a longer region runs off the end of its chain.
        ASSERT_NO_FATAL_FAILURE(disk.MakeFiles({12, 12, 12, 3}));
        // Playlist entries carry raw cluster IDs while the disk keeps its own table numbers. This
        // map leads from the raw ID back to the file, which FileOf needs.
        for (size_t f = 0; f < disk.files.size(); ++f)
            for (unsigned long c : disk.files[f].clusters)
                fileOfRaw[disk.vol->RawAudioCluster(c).ID()] = f + 1;
        engine.openFile = [this](FileID f) { return disk.Open(f); };
    }
    void TearDown() override { list.DestroyAll(); }

    // Replaces the whole list. The spans must come in time order, since AddTail only appends.
    // Publishing comes last, when all the regions are in.
    void Lay(const std::vector<Span> &spans)
    {
        list.DestroyAll();
        for (const Span &s : spans)
            list.AddTail(new Region(SampleNumber(kBase + s.start), FileID(s.file), SampleNumber(s.offset),
                                    SampleNumber(s.length)),
                         DelRegion);
        list.PublishFlag(1);
        list.Publish();
    }

    // What plays at timeline sample t by the spans (0: silence), with the
    // file's length as the end of its audio.
    static int32_t Expected(const std::vector<Span> &spans, long long t, const PatternDisk &disk)
    {
        for (const Span &s : spans)
            if (t >= kBase + s.start && t < kBase + s.start + s.length) {
                // An offset past the file's last cluster gives silence: in file 4, offset 479
                // still sounds and 480 doesn't. Files count from 1, so no pattern sample is 0 and
                // a 0 can only mean silence.
                long long off = s.offset + t - kBase - s.start;
                if (off >= (long long)disk.files[s.file - 1].clusters.size() * kSpc)
                    return 0;
                return PatternDisk::Pattern(s.file, off);
            }
        return 0;
    }

    // The entries of the track's batches in play order.
    std::vector<Playlist> Flat(int direction, size_t from = 0) const
    {
        // Batches stay in the order sent in both directions; only the four entries inside each are
        // taken from last to first in reverse.
        std::vector<Playlist> out;
        for (size_t b = from; b < engine.batches.size(); ++b)
            for (int k = 0; k < 4; ++k)
                out.push_back(engine.batches[b].entries[direction == 1 ? k : 3 - k]);
        return out;
    }

    // Gives 0 for silence and also for a cluster that belongs to none of the disk's files.
    unsigned long FileOf(const Playlist &e) const
    {
        auto it = fileOfRaw.find(e.Cluster().ID());
        return e.IsSilent() || it == fileOfRaw.end() ? 0 : it->second;
    }

    // Cues, sends `batches` more and plays `count` samples from the cue.
    std::vector<int32_t> CueAndPlay(PlayStream &s, long long target, int direction, int batches, size_t count)
    {
        // The cue's index and offset refer to the first recorded batch, so batches from an earlier
        // cue have to be cleared first. The caller must ask for enough batches to hold `count`
        // samples.
        engine.Clear();
        EXPECT_EQ(s.InitCue(SampleNumber(target), direction), 0);
        EXPECT_EQ(s.Cue(), 0);
        for (int i = 0; i < batches; ++i)
            EXPECT_EQ(s.MoreLists(0), 0);
        TestPlayer player = disk.Player();
        return player.Play(engine.batches, direction, engine.cues.back().index, engine.cues.back().offset, count);
    }

    morva::test::TempDir dir{"playstream"};
    PatternDisk disk;
    StreamEngine engine;
    RegionList list{10};
    std::map<unsigned long, unsigned long> fileOfRaw;
};

TEST_F(PlayStreamTest, SilenceBetweenRegionsTable)
{
    struct Case {
        const char *name;
        std::vector<Span> spans;  // file 1 first, file 2 second
        int direction;
        long long target;
        std::vector<unsigned long> run;  // silent entries between the two, in play order
    };
    // The gap from 300 to 800 is 500 samples, cut at 460, 620 and 780, which leaves 20 at the end.
    // Reverse play meets the same cuts from the other side, so the 20 comes first. Counting from
    // the earlier region's end in both directions is what these rows pin down.
    const std::vector<Case> cases = {
        {"a gap lays whole clusters from the end + 1, then the remainder",
         {{0, 300, 1, 0}, {800, 200, 2, 0}},
         1,
         100,
         {160, 160, 160, 20}},
        {"a gap of whole clusters", {{0, 300, 1, 0}, {620, 200, 2, 0}}, 1, 100, {160, 160}},
        {"touching regions give no silent entry", {{0, 300, 1, 0}, {300, 200, 2, 7}}, 1, 100, {}},
        {"a one-sample gap gives one silent entry", {{0, 300, 1, 0}, {301, 200, 2, 0}}, 1, 100, {1}},
        {"a region ending on a file cluster edge", {{0, 320, 1, 0}, {400, 200, 2, 0}}, 1, 100, {80}},
        {"reverse: a silence from a region edge starts with the short piece",
         {{800, 200, 1, 0}, {0, 300, 2, 0}},
         0,
         950,
         {20, 160, 160, 160}},
        {"reverse: touching regions", {{300, 200, 1, 0}, {0, 300, 2, 0}}, 0, 450, {}},
        {"reverse: a one-sample gap", {{301, 200, 1, 0}, {0, 300, 2, 0}}, 0, 450, {1}},
    };
    for (const Case &c : cases) {
        std::vector<Span> ordered = c.spans;
        // The reverse rows name the spans in play order, but the list needs them in time order.
        std::sort(ordered.begin(), ordered.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
        Lay(ordered);
        PlayStream s;
        s.RegionList(&list);
        std::vector<int32_t> played = CueAndPlay(s, kBase + c.target, c.direction, 3, 1200);
        // The samples are right...
        for (size_t i = 0; i < played.size(); ++i) {
            // A reverse cue at the target first plays the sample just before it.
            long long t = c.direction == 1 ? kBase + c.target + (long long)i : kBase + c.target - 1 - (long long)i;
            ASSERT_EQ(played[i], Expected(ordered, t, disk)) << c.name << " sample " << i;
        }
        // ...and the silence between the regions has the expected pieces.
        std::vector<Playlist> flat = Flat(c.direction);
        // Whatever lies between the last entry of file 1 and the first of file 2 is the gap. A
        // file 2 that never appears leaves firstOfSecond at 0, which the ASSERT_LT below catches.
        size_t lastOfFirst = 0, firstOfSecond = 0;
        for (size_t i = 0; i < flat.size(); ++i) {
            if (FileOf(flat[i]) == 1)
                lastOfFirst = i;
            if (FileOf(flat[i]) == 2 && firstOfSecond == 0)
                firstOfSecond = i;
        }
        ASSERT_LT(lastOfFirst, firstOfSecond) << c.name;
        std::vector<unsigned long> run;
        for (size_t i = lastOfFirst + 1; i < firstOfSecond; ++i)
            run.push_back(flat[i].SampleCount());
        EXPECT_EQ(run, c.run) << c.name;
    }
}

TEST_F(PlayStreamTest, CueIntoTheGapBeforeTheFirstRegionLaysTheGridThroughItsStart)
{
    Lay({{1000, 300, 1, 10}});
    PlayStream s;
    s.RegionList(&list);
    std::vector<int32_t> played = CueAndPlay(s, kBase + 500, 1, 2, 1000);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], Expected({{1000, 300, 1, 10}}, kBase + 500 + (long long)i, disk)) << i;
    EXPECT_EQ(engine.cues.back().index, 2);
    // Counted back from the region's start at 1000, the cuts fall at 840, 680, 520 and 360, so the
    // target 500 lies inside a piece. Each silent entry before the region must be a whole cluster;
    // a short one would mean the grid was counted from the target.
    for (const Playlist &e : Flat(1)) {
        if (FileOf(e) != 0)
            break;
        EXPECT_EQ(e.SampleCount(), (unsigned long)kSpc);
    }
    // A cue into the middle of a region starts filling at the start of a
    // file cluster and places the target in entry 2.
    Lay({{0, 3000, 1, 37}});
    PlayStream t;
    t.RegionList(&list);
    played = CueAndPlay(t, kBase + 1234, 1, 1, 300);
    EXPECT_EQ(engine.cues.back().index, 2);
    const long long start = (long long)t.CueStart();
    // The region begins at file offset 37, so that is added to get the place in the file. A start
    // at kBase + 763, for example, is file offset 800, the edge after five clusters.
    EXPECT_EQ((start - kBase + 37) % kSpc, 0);
    // Entry 2 holds the target, so the start can't be more than one batch of four clusters before
    // it.
    EXPECT_LE(t.CueTarget() - start, 4 * kSpc);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], PatternDisk::Pattern(1, 37 + 1234 + (long long)i)) << i;
}

TEST_F(PlayStreamTest, ChainThatEndsEarlyPlaysTheRestSilentWithOneError)
{
    // File 4 has 3 clusters; the region asks for 5.
    const std::vector<Span> spans = {{0, 5 * kSpc, 4, 0}, {5 * kSpc, 400, 1, 0}};
    Lay(spans);
    PlayStream s;
    s.RegionList(&list);
    morva::test::LogCapture log;
    const int before = engine.ErrorHostPlay();
    std::vector<int32_t> played = CueAndPlay(s, kBase + 10, 1, 4, 5 * kSpc + 300);
    // Two of the five clusters are absent, samples 480 to 799, yet the error is counted and logged
    // once for the region and not once per cluster.
    EXPECT_EQ(engine.ErrorHostPlay() - before, 1);
    EXPECT_EQ(log.Count("INVALID CLUSTER="), 1);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], Expected(spans, kBase + 10 + (long long)i, disk)) << i;
    // A region of a file that does not exist plays silent with an error.
    Lay({{0, 500, 9, 0}, {600, 100, 1, 0}});
    // PatternDisk::Open returns null for file 9. The stream must log that, play the region silent
    // and still reach the next one.
    PlayStream t;
    t.RegionList(&list);
    played = CueAndPlay(t, kBase + 100, 1, 2, 600);
    EXPECT_EQ(log.Count("INVALID FILE=00000009"), 1);
    EXPECT_EQ(engine.ErrorHostPlay() - before, 2);
    // The second region starts at 600 and the cue is at 100, so it is first heard at i = 500 with
    // offset 0.
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], (long long)i + 100 >= 600 ? PatternDisk::Pattern(1, (long long)i - 500) : 0) << i;
}

TEST_F(PlayStreamTest, SeamlessCycleWrapsAtTheOutPointAndFlagsTheBatches)
{
    const std::vector<Span> spans = {{0, 1900, 1, 0}};
    Lay(spans);
    PlayStream s;
    s.RegionList(&list);
    const long long in = kBase + 200, out = kBase + 1500;  // inside the region
    EXPECT_EQ(s.Cycle(1, SampleNumber(in), SampleNumber(out)), 0);
    std::vector<int32_t> played = CueAndPlay(s, kBase + 700, 1, 6, 3000);
    long long t = kBase + 700;
    for (size_t i = 0; i < played.size(); ++i, ++t) {
        // The out point itself is never played; the in point takes its place. From 700 the first
        // wrap comes after 800 samples and the next after another 1300, so 3000 samples hold two.
        if (t == out)
            t = in;
        ASSERT_EQ(played[i], Expected(spans, t, disk)) << i;
    }
    // The batch that carries the first wrap, and every one after it, has
    // flag 2 until the hardware reports the wrap played.
    int firstWrap = -1;
    for (size_t b = 0; b < engine.batches.size(); ++b)
        if (engine.batches[b].flags & 2) {
            firstWrap = int(b);
            break;
        }
    ASSERT_GE(firstWrap, 0);
    for (size_t b = size_t(firstWrap); b < engine.batches.size(); ++b)
        EXPECT_NE(engine.batches[b].flags & 2, 0) << b;
    EXPECT_EQ(engine.batches[0].flags & 1, 1);
    // The count is taken before the loop because reporting cycles as played changes it. One report
    // for each wrap sent must clear the sent state.
    const int sent = s.Cycles().CyclesSent();
    ASSERT_GE(sent, 1);
    for (int i = 0; i < sent; ++i)
        s.Cycled();
    EXPECT_EQ(s.Cycles().IsSent(), 0);

    // Switching cycling off while a wrap is in the hardware answers 1 and
    // refills the unsent batch, which no longer wraps.
    ASSERT_EQ(s.MoreLists(0), 0);
    // Sends until another wrap is out, since switching off in that state is the case under test.
    while (!s.Cycles().IsSent())
        ASSERT_EQ(s.MoreLists(0), 0);
    // The unsent batch begins here. It is read before cycling is switched off, and the refilled
    // batch must start at the same place.
    const long long s0 = s.LastState(0);
    EXPECT_EQ(s.Cycle(0, SampleNumber(in), SampleNumber(out)), 1);
    EXPECT_EQ(s.Cycles().IsSent(), 0);
    const size_t first = engine.batches.size();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(s.MoreLists(0), 0);
    for (size_t b = first; b < engine.batches.size(); ++b)
        EXPECT_EQ(engine.batches[b].flags, 0) << b;
    TestPlayer player = disk.Player();
    std::vector<Batch> rest(engine.batches.begin() + long(first), engine.batches.end());
    // Plays from the start of the refilled batch to the region's end at 1900, past the old out
    // point of 1500, so a wrap left over in the batch would show as wrong samples.
    played = player.Play(rest, 1, 0, 0, size_t(kBase + 1900 - s0));
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], Expected(spans, s0 + (long long)i, disk)) << i;
}

TEST_F(PlayStreamTest, CycleOutAtARegionEndWrapsWithoutAnEmptyEntry)
{
    const std::vector<Span> spans = {{0, 700, 1, 0}, {700, 700, 2, 0}};
    Lay(spans);
    PlayStream s;
    s.RegionList(&list);
    // The out point is also the edge between the regions, so the fill has nothing left to lay of
    // region 1 when it wraps. File 2 must never be heard, and the check on the entries below makes
    // sure no zero-length one was sent.
    const long long in = kBase + 100, out = kBase + 700;
    s.Cycle(1, SampleNumber(in), SampleNumber(out));
    std::vector<int32_t> played = CueAndPlay(s, kBase + 500, 1, 8, 2500);
    long long t = kBase + 500;
    for (size_t i = 0; i < played.size(); ++i, ++t) {
        if (t == out)
            t = in;
        ASSERT_EQ(played[i], Expected(spans, t, disk)) << i;
    }
    for (const Playlist &e : Flat(1))
        EXPECT_GT(e.SampleCount(), 0u);
}

TEST_F(PlayStreamTest, CueAtOrAfterTheCycleOutPointPlaysOnWithoutWrapping)
{
    const std::vector<Span> spans = {{0, 1900, 1, 0}};
    Lay(spans);
    for (long long target : {700LL, 800LL, 1000LL, 1300LL}) {
        // A new stream for each target keeps the sent-cycle state of one case out of the next.
        PlayStream s;
        s.Track(0);
        s.RegionList(&list);
        s.Cycle(1, SampleNumber(kBase + 100), SampleNumber(kBase + 800));
        morva::test::LogCapture log;
        // The fill starts 3 clusters early, before the point for 800 and
        // 1000; only the target decides.
        std::vector<int32_t> played = CueAndPlay(s, kBase + target, 1, 4, 800);
        // A target on the out point itself already counts as past it. Only 700 wraps: it plays 100
        // samples to reach 800 and then goes on from 100.
        const bool playsOn = target >= 800;
        long long t = kBase + target;
        for (size_t i = 0; i < played.size(); ++i, ++t) {
            if (!playsOn && t == kBase + 800)
                t = kBase + 100;
            ASSERT_EQ(played[i], Expected(spans, t, disk)) << target << " " << i;
        }
        EXPECT_EQ(log.Count("at or after cycle out"), playsOn ? 1 : 0) << target;
        EXPECT_EQ(s.Cycles().IsSent(), playsOn ? 0 : 1) << target;
    }
}

TEST_F(PlayStreamTest, ChangeDirWithFewerThanThreeBatchesLogsAndUsesTheRing)
{
    Lay({{0, 1900, 1, 0}});
    PlayStream s;
    s.RegionList(&list);
    engine.Clear();
    ASSERT_EQ(s.InitCue(SampleNumber(kBase + 1000), 1), 0);
    // InitCue alone leaves two states, one fewer than ChangeDir looks back. It logs this, but
    // still returns 0 and uses what the ring holds in that place.
    ASSERT_EQ(s.StateCount(), 2u);
    const long long s2 = s.LastState(2);
    morva::test::LogCapture log;
    ASSERT_EQ(s.ChangeDir(SampleNumber(kBase + 1000), 0), 0);
    EXPECT_EQ(log.Count("lastCount >= ( FIND_INDEX + 1 )"), 1);
    EXPECT_EQ((long long)s.LastState(1), s2);
    EXPECT_EQ(s.Direction(), 0);

    // With the ring full, reverse resumes exactly at the batch being
    // played, and the samples run backwards from there.
    PlayStream t;
    t.RegionList(&list);
    std::vector<int32_t> played = CueAndPlay(t, kBase + 600, 1, 3, 10);
    (void)played;
    // Read before the call, because ChangeDir moves this state to position 1.
    const long long at = t.LastState(2);
    const size_t first = engine.batches.size();
    // The sample number passed is 0 on purpose: play resumes from the ring and not from the
    // argument.
    ASSERT_EQ(t.ChangeDir(SampleNumber(0), 0), 0);
    TestPlayer player = disk.Player();
    std::vector<Batch> rest(engine.batches.begin() + long(first), engine.batches.end());
    played = player.Play(rest, 0, 3, rest[0].entries[3].SampleCount(), 200);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], PatternDisk::Pattern(1, at - kBase - 1 - (long long)i)) << i;
}

TEST_F(PlayStreamTest, SlipShiftsTheOutputAndLeavesTheListAlone)
{
    const std::vector<Span> spans = {{0, 600, 1, 0}, {900, 700, 2, 30}};
    Lay(spans);
    // The generation of the published snapshot shows whether a slip republished the list; it must
    // be the same after all the streams have played.
    const unsigned long generation = list.PlaySnapshot()->Generation();
    for (int slip : {0, 1, 37, -250}) {
        PlayStream s;
        s.RegionList(&list);
        s.Slip(slip);
        for (int direction : {1, 0}) {
            std::vector<int32_t> played = CueAndPlay(s, kBase + 700, direction, 6, 1500);
            for (size_t i = 0; i < played.size(); ++i) {
                long long t = direction == 1 ? kBase + 700 + (long long)i : kBase + 700 - 1 - (long long)i;
                // The sample heard at t is the list's sample at t + slip. With slip 37 the second
                // region, starting at 900, is first heard at 863; with -250 the cue at 700 plays
                // what the list has at 450.
                ASSERT_EQ(played[i], Expected(spans, t + slip, disk)) << slip << " " << direction << " " << i;
            }
        }
    }
    EXPECT_EQ(list.PlaySnapshot()->Generation(), generation);
    EXPECT_EQ((long long)list.GetHead()->StartSample(), kBase);
    EXPECT_EQ((long long)list.GetTail()->StartSample(), kBase + 900);
}

TEST_F(PlayStreamTest, FailedSendKeepsTheBatchForTheNextRequest)
{
    Lay({{0, 1900, 1, 0}});
    PlayStream s;
    s.Track(5);
    s.RegionList(&list);
    CueAndPlay(s, kBase + 600, 1, 1, 10);
    // A copy of the unsent batch, taken before the failing request, to compare with what the next
    // good one sends.
    std::vector<Playlist> pending(s.Entries(), s.Entries() + 4);
    morva::test::LogCapture log;
    engine.sendStatus = 0x33;
    EXPECT_EQ(s.MoreLists(0), 0x33);
    EXPECT_EQ(log.Count("PlayStream::MoreLists( TR=05H CUE=0 ): [0033H] Can't send more playlists"), 1);
    engine.sendStatus = 0;
    const size_t n = engine.batches.size();
    ASSERT_EQ(s.MoreLists(0), 0);
    // Exactly one more batch: the stream neither skipped the one that failed nor sent it twice.
    ASSERT_EQ(engine.batches.size(), n + 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(engine.batches[n].entries[i].ClusterWord(), pending[size_t(i)].ClusterWord());
        EXPECT_EQ(engine.batches[n].entries[i].InWord(), pending[size_t(i)].InWord());
        EXPECT_EQ(engine.batches[n].entries[i].OutWord(), pending[size_t(i)].OutWord());
    }
}

TEST_F(PlayStreamTest, ReloadAfterAnEditPlaysTheNewMaterialFromTheUnsentBatch)
{
    Lay({{0, 1900, 1, 0}});
    PlayStream s;
    s.RegionList(&list);
    CueAndPlay(s, kBase + 300, 1, 2, 10);
    const long long s0 = s.LastState(0);
    // Another take replaces the material from just before the unsent
    // batch on.
    auto *take = new Region(SampleNumber(s0 - 50), FileID(2ul), SampleNumber(11), SampleNumber(600));
    // File 1 is still in use after the edit, so the reload has to keep it open.
    const int opened = engine.filesOpened;
    list.AddRawRegion(take, nullptr, DelRegion);
    s.Reload();
    EXPECT_EQ(engine.filesOpened - opened, 1);  // only the new file is opened
    EXPECT_EQ(s.FileCount(), 2);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(s.MoreLists(0), 0);
    TestPlayer player = disk.Player();
    std::vector<int32_t> played =
        player.Play(engine.batches, 1, engine.cues.back().index, engine.cues.back().offset, 1500);
    for (size_t i = 0; i < played.size(); ++i) {
        long long t = kBase + 300 + (long long)i;
        // At s0 the take is already 50 samples in, so file 2 is heard from offset 61. It ends at
        // s0 + 550, where file 1 goes on at its own timeline place and not where it left off.
        int32_t want = t < s0              ? PatternDisk::Pattern(1, t - kBase)
                       : t < s0 - 50 + 600 ? PatternDisk::Pattern(2, 11 + t - (s0 - 50))
                                           : PatternDisk::Pattern(1, t - kBase);
        ASSERT_EQ(played[i], want) << i;
    }
}

TEST_F(PlayStreamTest, StressModeNeverSendsAMarkedBadCluster)
{
    Lay({{0, 1900, 1, 0}});
    engine.RawTracksPerDisk(4);
    engine.volumeById[3] = disk.vol.get();
    engine.CurrentVolume(0, 3);
    FileVolume *vol = disk.vol.get();
    // Each of the four tracks on the disk gets an equal run of clusters, and track 1 has the
    // second.
    const unsigned long size = vol->NumLogicalClusters() / 4;
    const unsigned long base = vol->FirstLogicalCluster() + 1 * size;  // track 1's share
    std::set<unsigned long> bad;
    // Marks the first of each three clusters, 100 of the 300. The share's very first cluster is
    // among them, so the stream has to skip one before it sends anything.
    for (unsigned long c = base; c < base + 300; c += 3) {
        disk.vol->FAT()->SetNextCluster(uint32_t(c), disk.vol->FAT()->BadValue());
        bad.insert(c);
    }
    ASSERT_TRUE(vol->IsBadCluster(base));
    // These settings hold for the whole process, not for one stream. They are put back at the end
    // of the test, or streams in later tests would play in stress mode too.
    MORVA_stressFlag = 1;
    MORVA_stressSize = 100;
    MORVA_stressTracks = 2;
    // Comes after the bad marks and the settings are in place and before the first stream is cued.
    PlayStream::ResetStressTables();
    PlayStream zero, one, two;
    zero.Track(0);
    one.Track(1);
    two.Track(2);
    for (PlayStream *s : {&zero, &one, &two}) {
        s->RegionList(&list);
        ASSERT_EQ(s->InitCue(SampleNumber(0).Bias(), 1), 0);
    }
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(one.MoreLists(0), 0);
    std::vector<unsigned long> seen;
    for (const Batch &b : engine.BatchesOf(1))
        for (const Playlist &e : b.entries) {
            ASSERT_FALSE(e.IsSilent());
            ASSERT_EQ(e.InWord(), 0u);
            // Each entry plays the stress size of 100 samples and not a full cluster of 160.
            ASSERT_EQ(e.OutWord(), 100u);
            seen.push_back(vol->LogicalCluster(e.Cluster()));
        }
    for (unsigned long c : seen) {
        EXPECT_EQ(bad.count(c), 0u) << c;
        EXPECT_GE(c, base);
        EXPECT_LT(c, base + size);
    }
    // Consecutive good clusters of the track's share, in order.
    ASSERT_GT(seen.size(), 200u);
    // After base + 2 comes base + 4, since base + 3 is marked. The first 300 clusters hold only
    // 200 good ones, so a run of more than 200 also leaves the marked area behind.
    for (size_t i = 1; i < seen.size(); ++i) {
        unsigned long next = seen[i - 1] + 1;
        while (bad.count(next))
            ++next;
        EXPECT_EQ(seen[i], next) << i;
    }
    // Tracks at or past the stress track count play silence.
    for (const Batch &b : engine.BatchesOf(2))
        for (const Playlist &e : b.entries)
            EXPECT_TRUE(e.IsSilent());
    MORVA_stressFlag = 0;
    MORVA_stressSize = 0;
    MORVA_stressTracks = 8;
    PlayStream::ResetStressTables();
}

TEST_F(PlayStreamTest, StreamWithoutListPlaysSilence)
{
    PlayStream s;
    s.Track(2);
    // Without a list the stream still has to cue with the target in entry 2 and send full batches,
    // all silent.
    s.RegionList(nullptr);
    std::vector<int32_t> played = CueAndPlay(s, kBase + 1000, 1, 2, 900);
    for (int32_t v : played)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(engine.cues.back().index, 2);
    // Reload and ChangeDir have no regions to read here and must cope with that; the direction
    // change still answers 0.
    s.Reload();
    EXPECT_EQ(s.ChangeDir(SampleNumber(0), 0), 0);
}

}  // namespace
