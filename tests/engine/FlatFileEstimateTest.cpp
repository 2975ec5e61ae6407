// The size of a flattened export against an independent model: random
// region layouts, ranges and all six fill modes, per track and stereo,
// counted here by the controller's walk and in python by intervals
// (data/flat_fill_model.py).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/FlatFileEstimate.h"
#include "filelib/NativeImage.h"
#include "model/SampleNumber.h"
#include "support/TempHome.h"

namespace {

constexpr long long kZero = SampleNumber::ZeroBias();
constexpr int kModes[] = {0, 6, 1, 5, 4, 3};

FlatEstimateInput RandomCase(std::mt19937 &rng)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    FlatEstimateInput in;
    in.linearMode = kModes[pick(0, 5)];
    in.timeRange = pick(0, 3);
    in.stereo = pick(0, 4) == 0;
    long long earliest = (long long)SampleNumber::BeyondEndOfTime(), latest = kZero;
    const int tracks = pick(1, 5);
    for (int t = 0; t < tracks; ++t) {
        std::vector<FlatSpan> regions;
        long long at = kZero + pick(0, 2000);
        for (int r = pick(0, 5); r > 0; --r) {
            const long long length = pick(1, 900);
            regions.push_back({at, at + length});
            at += length + (pick(0, 2) ? pick(0, 700) : 0);  // sometimes butted
        }
        if (!regions.empty()) {
            earliest = std::min(earliest, regions.front().start);
            latest = std::max(latest, regions.back().end);
        }
        in.tracks.push_back(regions);
    }
    in.earliest = earliest;
    in.latest = latest;
    const int ranges = in.timeRange == 1 ? 1 : in.timeRange == 2 ? pick(0, 3) : 0;
    for (int r = 0; r < ranges; ++r) {
        const long long a = kZero + pick(-300, 6000);
        in.ranges.push_back({a, a + pick(-200, 4000)});  // now and then backwards
    }
    return in;
}

std::string Pairs(const std::vector<FlatSpan> &spans)
{
    std::ostringstream out;
    for (const FlatSpan &s : spans)
        out << ' ' << s.start << ',' << s.end;
    return out.str();
}

std::string CaseLine(const FlatEstimateInput &in)
{
    std::ostringstream line;
    line << in.linearMode << ' ' << in.timeRange << ' ' << (in.stereo ? 1 : 0) << ' ' << in.earliest << ' ' << in.latest
         << " |" << Pairs(in.ranges) << " |";
    for (size_t t = 0; t < in.tracks.size(); ++t)
        line << (t ? ";" : "") << Pairs(in.tracks[t]);
    return line.str();
}

TEST(FlatFileEstimate, RandomLayoutsMatchTheIntervalModel)
{
    morva::test::TempDir dir("flat");
    std::mt19937 rng(0x5a17);
    std::vector<FlatEstimateInput> cases;
    for (int i = 0; i < 3000; ++i)
        cases.push_back(RandomCase(rng));
    const std::string file = dir / "cases.txt";
    {
        std::ofstream out(file);
        for (const FlatEstimateInput &in : cases)
            out << CaseLine(in) << '\n';
    }
    int status = 0;
    const std::string said =
        nativetest::Run("/usr/bin/python3 " + std::string(MORVA_TEST_DATA) + "/flat_fill_model.py " + file, &status);
    ASSERT_EQ(status, 0) << said;
    std::istringstream lines(said);
    int checked = 0;
    for (const FlatEstimateInput &in : cases) {
        long long expected = -1;
        ASSERT_TRUE(lines >> expected) << "the model answered fewer cases";
        ASSERT_EQ(FlatFileSamples(in), expected) << CaseLine(in);
        ++checked;
    }
    EXPECT_EQ(checked, int(cases.size()));
}

// The cases the fill modes are named for, on one track with audio at
// 1000-2000 and 3000-4000 and a second with 2500-2600, over the range
// 500-4500 (mark-in to mark-out) and over the whole song.
TEST(FlatFileEstimate, FillModesOverOneLayout)
{
    const long long z = kZero;
    FlatEstimateInput in;
    in.tracks = {{{z + 1000, z + 2000}, {z + 3000, z + 4000}}, {{z + 2500, z + 2600}}};
    in.earliest = z + 1000;
    in.latest = z + 4000;
    struct Row {
        int mode;
        int timeRange;
        long long samples;
        const char *why;
    } rows[] = {
        {0, 1, 2000 + 100, "only the audio inside the range"},
        {1, 1, 2 * 4000, "the whole range on every track with audio"},
        {6, 1, (2000 - 500 + 1000) + (2600 - 500), "front fill up to each track's first audio"},
        {3, 1, 3000 + 100, "first to last audio, gaps filled"},
        {5, 1, (4500 - 1000) + (4500 - 2500), "from the first audio to the range's end"},
        {4, 1, (4000 - 500) + (2600 - 500), "from the range's start to the last audio"},
        {0, 3, 2000 + 100, "the whole song: all the audio"},
        {1, 3, 2 * 3000, "the whole song from the earliest to the latest audio"},
        {6, 3, 2000 + (2600 - 1000), "the whole song, front filled from the earliest audio"},
    };
    for (const Row &row : rows) {
        in.linearMode = row.mode;
        in.timeRange = row.timeRange;
        in.ranges = {{z + 500, z + 4500}};
        EXPECT_EQ(FlatFileSamples(in), row.samples) << row.why;
    }
    // 16-bit samples, two channels per logical track: whole 512-byte blocks.
    in.linearMode = 0;
    in.timeRange = 3;
    EXPECT_EQ(FlatFileBlocks(in, 2, 2), (unsigned long)((2100 * 2 + 511) / 512 * 2));
    // A stereo export: one stream of the song's length, doubled.
    in.stereo = true;
    EXPECT_EQ(FlatFileBlocks(in, 3, 1), (unsigned long)((3000 * 3 + 511) / 512 * 2));
    // A project without audio counts nothing, whatever the fill.
    FlatEstimateInput empty;
    empty.earliest = (long long)SampleNumber::BeyondEndOfTime();
    empty.latest = z;
    empty.linearMode = 1;
    empty.stereo = true;
    EXPECT_EQ(FlatFileBlocks(empty, 2, 1), 0ul);
}

}  // namespace
