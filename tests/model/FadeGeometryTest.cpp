// Where a crossfade's render starts (Fade::FindInStart, FindOutStart,
// FindTrueStart) and the fade streams' questions that need no audio
// (NextClusterSize, IsSilentPast, IsCompliant in gaps), on lists of
// regions without files: their clusters are the file system's.
#include <gtest/gtest.h>

#include <vector>

#include "ModelTestSupport.h"
#include "file/FileSystem.h"
#include "model/Fade.h"
#include "model/FadeStream.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/ErrorCodes.h"

using namespace modeltest;

namespace {

// The bias is added to each position handed to the model and taken off each result, so the tables
// below can count from the timeline's zero.
const long long Z = SampleNumber::ZeroBias();

long long Spc() { return (long long)FileSystem::SamplesPerCluster(FileSystem::byteRatio); }
long long MinFill() { return (long long)RegionList::MinSamplesPerCluster(); }

// A region from `start` (after the timeline's zero) of `length` samples
// whose file offset is `offset`.
struct R {
    // Cluster boundaries follow the file, not the timeline: a region with offset 0 has them at its
    // start and at each whole cluster after it.
    long long start, length, offset;
};

// Compares the number of living regions before and after each test. TearDown empties the list
// first, so a difference means that a region was leaked or deleted twice.
class FadeGeometry : public ::testing::Test {
protected:
    void SetUp() override { baseline = Region::GlobalCount(); }
    void TearDown() override
    {
        list.DestroyAll();
        EXPECT_EQ(Region::GlobalCount(), baseline);
    }
    // Replaces the list's content, so one test can run many rows. The rows name their regions in
    // ascending start order.
    void Fill(const std::vector<R> &regions)
    {
        list.DestroyAll();
        for (const R &r : regions)
            list.AddTail(MakeRegion(Z + r.start, r.length, 1, r.offset), DelRegion);
    }
    RegionList list{10};
    int baseline = 0;
};

SampleNumber At(long long x) { return SampleNumber(Z + x); }

// One side of the fade At(0)..At(100) over `list`, without a second seam.
FadeStreamSetup Side(const RegionList *list, int inputFlag, SampleNumber curSample, SampleNumber lastFaded)
{
    return FadeStreamSetup{.track = 0,
                           .inputFlag = inputFlag,
                           .fadeStart = At(0),
                           .fadeEnd = At(100),
                           .switchStart = SampleNumber::Invalid(),
                           .switchEnd = SampleNumber::Invalid(),
                           .list = list,
                           .curSample = curSample,
                           .lastFadedSample = lastFaded,
                           .alignedFlag = 0};
}

}  // namespace

TEST_F(FadeGeometry, OutStartCutsWhereNoShortFragmentStaysBehind)
{
    const long long spc = Spc(), fill = MinFill();
    // The extra 1000 samples keep the window's start off the timeline's cluster grid, so a result
    // on a file cluster boundary cannot come from that grid by accident.
    const long long fs = 10 * spc + 1000, fe = fs + 4000;
    // The start moves back when too little of a file cluster would stay in front of it. A region
    // at fs - 100 leaves only 100 samples, so the whole region is taken. One at fs - spc - 2000
    // has its second cluster at fs - 2000, and the cut goes there. With the minimum fill and 16
    // more samples in front, the window's own start can stay.
    struct Row {
        const char *name;
        std::vector<R> regions;
        long long want;  // after the timeline's zero; -1: the switch start given
    } rows[] = {
        {"nothing anywhere: the second seam's start", {}, -1},
        {"region from a cluster start, window far enough in the same cluster", {{fs - fill - 16, 3 * spc, 0}}, fs},
        {"region starting within the minimum fill before the window: its start", {{fs - 100, 3 * spc, 0}}, fs - 100},
        {"window in a later file cluster: that cluster's start", {{fs - spc - 2000, 3 * spc, 0}}, fs - 2000},
        {"a region starting inside the window", {{fs + 500, spc, 0}}, fs + 500},
        {"two regions inside the window: the earlier start", {{fs + 100, 200, 0}, {fs + 1000, spc, 0}}, fs + 100},
        {"only a gap, then a region after the window: the gap's end", {{fe + 5000, spc, 0}}, fe + 5000},
        {"a region starting right after the window", {{fe + 1, spc, 0}}, fe + 1},
    };
    for (const Row &row : rows) {
        Fill(row.regions);
        // Both ends of the window belong to it, so fs to fs + 4000 is a fade time of 4001 samples.
        SampleNumber got = Fade::FindOutStart(&list, At(fs), At(fe), 4001, SampleNumber::Invalid());
        if (row.want == -1)
            EXPECT_TRUE(got.IsInvalid()) << row.name;
        else
            EXPECT_EQ((long long)got - Z, row.want) << row.name;
    }
}

TEST_F(FadeGeometry, OutStartWithoutFadeTimeLooksOnlyAtTheWindowsEnd)
{
    const long long fs = 10 * Spc(), fe = fs + 4000;
    // A region inside the window before its last sample is not seen with a
    // zero fade time: the scan stops before the window's end.
    Fill({{fs + 100, 200, 0}, {fe + 1, Spc(), 0}});
    // The region at fs + 100 ends before the window does and is passed over, so the answer is the
    // region behind the window. The same list with the full fade time gives fs + 100 below.
    EXPECT_EQ((long long)Fade::FindOutStart(&list, At(fs), At(fe), 0, SampleNumber::Invalid()) - Z, fe + 1);
    EXPECT_EQ((long long)Fade::FindOutStart(&list, At(fs), At(fe), 4001, SampleNumber::Invalid()) - Z, fs + 100);
}

TEST_F(FadeGeometry, InStartIsTheWindowOrTheFirstMaterialInIt)
{
    const long long spc = Spc();
    const long long fs = 10 * spc, fe = fs + 4000;
    // With no material in the window, the answer is the nearer of the next region and the second
    // seam: a region at fe + 900 loses to a seam at fe + 400 but is taken when there is no seam.
    // Without either, the result is invalid.
    struct Row {
        const char *name;
        std::vector<R> regions;
        long long switchStart;  // -1: none
        long long want;         // -1: invalid
    } rows[] = {
        {"material through the window: the window's start", {{fs - 100, 3 * spc, 0}}, -1, fs},
        {"material starting inside: its start", {{fs + 300, spc, 0}}, -1, fs + 300},
        {"nothing at all, no second seam: invalid", {}, -1, -1},
        {"nothing at all: the second seam", {}, fe + 800, fe + 800},
        {"a gap to a later region: the gap's end", {{fe + 900, spc, 0}}, -1, fe + 900},
        {"a gap longer than the way to the second seam: the seam", {{fe + 900, spc, 0}}, fe + 400, fe + 400},
        {"material before the window only: nothing in it, the list ends", {{fs - 3 * spc, spc, 0}}, -1, -1},
    };
    for (const Row &row : rows) {
        Fill(row.regions);
        SampleNumber sw = row.switchStart < 0 ? SampleNumber::Invalid() : At(row.switchStart);
        SampleNumber got = Fade::FindInStart(&list, At(fs), At(fe), 4001, sw);
        if (row.want == -1)
            EXPECT_TRUE(got.IsInvalid()) << row.name;
        else
            EXPECT_EQ((long long)got - Z, row.want) << row.name;
    }
}

TEST_F(FadeGeometry, TrueStartLeavesNoFragmentShorterThanTheMinimumFill)
{
    const long long spc = Spc(), fill = MinFill();
    // A whole number of clusters, so m lies on the timeline's grid, and the last row can expect m
    // + 123 to come down to m.
    const long long m = 20 * spc;  // the start asked for
    // A few rows traced. Region at m - spc - 100: its second cluster starts at m - 100, which
    // leaves 100 samples, so the start moves there. Regions at m - 600 - fill and m - 300: the 300
    // samples before m are too few, the 300 of silence before them as well, and the region ending
    // at m - 600 is long enough to stop at. Silence from m - spc - 300 to m - 200: one whole
    // cluster stays, the other 100 samples do not, which gives m - 300.
    struct Row {
        const char *name;
        std::vector<R> regions;
        int aligned;
        // The start asked for is an upper limit: in these rows the result is equal to it or
        // earlier.
        long long maxStart;
        long long want;
    } rows[] = {
        {"empty list: unchanged", {}, 0, m, m},
        {"a whole cluster's worth before: unchanged", {{m - spc, 2 * spc, 0}}, 0, m, m},
        {"at least the minimum fill of the first cluster before: unchanged", {{m - fill, spc, 0}}, 0, m, m},
        {"a short first piece, nothing before it: the region's start", {{m - 100, spc, 0}}, 0, m, m - 100},
        {"a short piece of a later cluster: that cluster's start", {{m - spc - 100, 3 * spc, 0}}, 0, m, m - 100},
        {"a long piece of a later cluster: unchanged", {{m - 2 * spc + 50, 3 * spc, 0}}, 0, m, m},
        {"short piece, short gap, a region of the minimum fill: after that region",
         {{m - 600 - fill, fill, 0}, {m - 300, spc, 0}},
         0,
         m,
         m - 600},
        {"a gap of whole clusters and a long fragment: unchanged after the short piece",
         {{m - 10 * spc, spc, 0}, {m - 200, spc, 0}},
         0,
         m,
         m - 200},
        {"a gap of a cluster and a short fragment: the fragment's start",
         {{m - 2 * spc - 300, spc, 0}, {m - 200, spc, 0}},
         0,
         m,
         m - 300},
        {"aligned, a region: the start of its cluster holding the sample before",
         {{m - spc - 100, 3 * spc, 0}},
         1,
         m,
         m - 100},
        {"aligned, a gap: whole clusters of it stay", {{m - 2 * spc - 700, spc, 0}}, 1, m, m - 700},
        {"aligned, nothing before: moved down to the timeline's cluster grid", {}, 1, m + 123, m},
    };
    for (const Row &row : rows) {
        Fill(row.regions);
        SampleNumber got = Fade::FindTrueStart(At(row.maxStart), &list, row.aligned);
        EXPECT_EQ((long long)got - Z, row.want) << row.name;
    }
}

TEST_F(FadeGeometry, StreamsInGapsAnswerWithoutAudio)
{
    const long long spc = Spc(), fill = MinFill();
    // The odd part of a gap comes first, so that whole clusters follow: spc + 100 gives a first
    // size of 100, and 2 * spc gives spc. The gap is compliant if that first part reaches the
    // minimum fill, which is more than half a cluster, as the last row shows. Silence needs both a
    // compliant gap and one that reaches the point, so spc + 100 is not silent even up to sample
    // 50.
    struct Row {
        const char *name;
        long long gap;  // samples of silence from the stream's start to a region
        long long silencePoint;
        bool silent;
        bool compliant;
        long long nextSize;
    } rows[] = {
        {"whole clusters reaching the point", 2 * spc, 2 * spc, true, true, spc},
        {"whole clusters not reaching the point", 2 * spc, 2 * spc + 1, false, true, spc},
        {"one cluster and a short fragment", spc + 100, 50, false, false, 100},
        {"one cluster and a long fragment", spc + fill, 50, true, true, fill},
        {"two and a half clusters: half a cluster first", 2 * spc + spc / 2, 10, false, false, spc / 2},
    };
    for (const Row &row : rows) {
        Fill({{1000 + row.gap, spc, 0}});
        // The stream starts at 1000, exactly where the gap is measured from, and stands in
        // silence: it is active because a region follows, but has no current region.
        FadeStream s(Side(&list, 1, At(1000), At(100)));
        EXPECT_EQ(s.ActiveFlag(), 1) << row.name;
        EXPECT_EQ(s.Region(), nullptr) << row.name;
        EXPECT_EQ(s.IsSilentPast(At(1000 + row.silencePoint)), row.silent) << row.name;
        EXPECT_EQ(s.IsCompliant(), row.compliant) << row.name;
        EXPECT_EQ((long long)s.NextClusterSize(At(1000)), row.nextSize) << row.name;
    }
    // Past the list's end a stream is inactive and silent for 16 clusters.
    Fill({{0, 500, 0}});
    // The only region ends at 500, so a stream at 600 has nothing ahead of it. NextClusterSize
    // goes by the position it is given and not by the stream's own: asked about 100, it answers
    // 400, the samples up to the region's end.
    FadeStream past(Side(&list, 0, At(600), At(100)));
    EXPECT_EQ(past.ActiveFlag(), 0);
    EXPECT_TRUE(past.IsSilentPast(At(600 + 16 * spc)));
    EXPECT_EQ((long long)past.NextClusterSize(At(600)), spc);
    // Inside a region the next size is the rest of its file cluster.
    EXPECT_EQ((long long)past.NextClusterSize(At(100)), 400);
}

TEST_F(FadeGeometry, ARegionWithoutItsFileEndsTheStreamWithInvalidCluster)
{
    Fill({{0, 3 * Spc(), 0}});
    FadeStream s(Side(&list, 1, At(10), At(100)));
    // The region itself is found; what is missing is its audio file. The failure therefore comes
    // only when a chunk is asked for.
    ASSERT_NE(s.Region(), nullptr);
    EXPECT_EQ(s.Region()->AudioFile(), nullptr);
    EXPECT_EQ(s.NextClusterChunk(1), err::InvalidCluster);
}

TEST_F(FadeGeometry, SwitchingContextTakesTheSecondSeamsWindow)
{
    GridAudio audio;
    // Declared after the audio object, so it is destroyed first and the installed pointer does not
    // outlive its target.
    ScopedAudio grid(&audio);
    Fill({});
    FadeStreamSetup side = Side(&list, 0, At(0), At(111));
    side.switchStart = At(5000);
    // Eight samples short of 5999, so that moving up to the grid is visible: the fade's end stays
    // at 5991 while the last faded sample becomes 5999.
    side.switchEnd = At(5999 - 8);
    FadeStream s(side);
    s.SwitchContext();
    // The side flips with the switch: the stream was set up with flag 0. Both switch points become
    // invalid, as the second seam's window is now the current one.
    EXPECT_EQ(s.InputFlag(), 1);
    EXPECT_EQ((long long)s.FadeStart() - Z, 5000);
    EXPECT_EQ((long long)s.FadeEnd() - Z, 5991);
    // The last faded sample is moved up to the edit grid.
    EXPECT_EQ((long long)s.LastFadedSample() - Z, 5999);
    EXPECT_TRUE(s.SwitchStart().IsInvalid());
    EXPECT_TRUE(s.SwitchEnd().IsInvalid());
}

TEST_F(FadeGeometry, ASizeSearchThatFindsNoFitTakesTheMinimumFill)
{
    // New material of many 16-sample pieces from where the render starts:
    // every step of the fade size search moves on by 16 samples, so no
    // number of fade clusters fits before the search gives up. The size is
    // then the minimum fill, never none at all.
    RegionList in(10), out(10);
    // 64 pieces more than the minimum fill needs, so the material does not run out within the size
    // that the search falls back to.
    const long long pieces = MinFill() / 16 + 64;
    // The pieces touch both on the timeline and in the file, yet remain separate regions, which is
    // what holds each step to 16 samples.
    for (long long i = 0; i < pieces; ++i)
        in.AddTail(MakeRegion(16 * i, 16, 1, 16 * i), DelRegion);
    {
        // The fade works on the local lists, so its block ends before they are emptied. The seam
        // covers samples 0 to 99, 100 in all, and there is no second one.
        Fade fade(FadeSeam{0, &out, &in, &out, {SampleNumber(0), SampleNumber(99), 100}, FadeSpan::None(), false, 0},
                  FadeSeamResult{nullptr, nullptr, nullptr});
        ASSERT_TRUE(Fade::IsValid(&fade));
        DebugCapture log;
        fade.ComputeFadeSize(1);
        EXPECT_EQ((long long)fade.FadeSize(), MinFill());
        EXPECT_TRUE(log.Contains("ComputeFadeSize: Couldn't determine optimal size")) << log.Text();
    }
    in.DestroyAll();
}
