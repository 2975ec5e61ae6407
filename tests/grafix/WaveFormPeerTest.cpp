// A take of a sox-made file (tone bursts, silence, a quiet burst and a
// clipped stretch) fed block by block through the record path: the cache's
// bytes and its searches against numpy's levels and walks (scripts/wave_peer.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "grafix/WaveFormCache.h"
#include "rtx/RTXDriver.h"
#include "support/TempHome.h"

namespace {

constexpr int kGap = 300;  // the second take starts at this index

std::string Script()
{
    return "/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) + "/tests/grafix/scripts/wave_peer.py";
}

std::vector<unsigned char> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The peak magnitude of every whole 512-sample block of little-endian
// 16-bit samples; a full-scale negative sample counts 32768.
std::vector<int> BlockPeaks(const std::vector<unsigned char> &raw)
{
    std::vector<int> peaks;
    const size_t samples = raw.size() / 2;
    for (size_t block = 0; (block + 1) * 512 <= samples; ++block) {
        int peak = 0;
        for (size_t i = block * 512; i < (block + 1) * 512; ++i) {
            const int v = int16_t(uint16_t(raw[2 * i] | raw[2 * i + 1] << 8));
            peak = std::max(peak, v < 0 ? -v : v);
        }
        peaks.push_back(peak);
    }
    return peaks;
}

}  // namespace

TEST(WaveFormPeer, SoxTakeMatchesNumpyLevelsAndSearches)
{
    morva::test::TempDir dir("wavepeer");
    const std::string make = Script() + " make " + dir.Path();
    ASSERT_EQ(std::system(make.c_str()), 0) << "needs sox and python3-numpy: " << make;

    RTXMemory::InstalledMemory(128 * 1024 * 1024);
    WaveFormCache cache(1);
    ASSERT_EQ(cache.AllocateTrackBuffers(0, 131072, 2), 1);
    RTXMemory::InstalledMemory(0);
    {
        std::ofstream rows(dir.Path() + "/rows.txt");
        for (int l = 0; l < 256; ++l)
            rows << cache.LevelRow(l).low << ' ' << cache.LevelRow(l).high << '\n';
    }
    const std::string judge = Script() + " judge " + dir.Path() + ' ' + std::to_string(kGap);
    ASSERT_EQ(std::system(judge.c_str()), 0) << judge;

    // Two takes of the file, each reported the way the engine does: the
    // level measured up to a position arrives with that position's index.
    const std::vector<int> peaks = BlockPeaks(ReadBytes(dir.Path() + "/take.raw"));
    ASSERT_GT(peaks.size(), 100u);
    ASSERT_LT(peaks.size(), size_t(kGap));
    for (int base : {0, kGap}) {
        cache.SetCurSampleIndex(SampleNumber(512LL * base).Bias());
        for (size_t j = 0; j < peaks.size(); ++j)
            cache.SetWaveAmp(peaks[j], unsigned(base + int(j) + 1), 0);
    }

    const std::vector<unsigned char> expected = ReadBytes(dir.Path() + "/expected.bin");
    ASSERT_GT(expected.size(), size_t(kGap) + peaks.size());
    const unsigned char *d = cache.TrackWaveData(0);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(int(d[i]), int(expected[i])) << "index " << i;
    bool clipped = false;
    for (size_t j = 0; j < peaks.size(); ++j)
        if (peaks[j] >= 32767) {
            clipped = true;
            EXPECT_EQ(d[j], 254) << "a clipped block reads as audio, not empty";
        }
    EXPECT_TRUE(clipped) << "the file's square stretch should reach full scale";
    EXPECT_EQ(cache.LastAudibleIndex(0), kGap + int(peaks.size()));

    std::ifstream queries(dir.Path() + "/queries.txt");
    std::string line;
    int checked = 0;
    while (std::getline(queries, line)) {
        std::istringstream in(line);
        int audible, forward, found;
        long long pos, limit, result;
        ASSERT_TRUE(in >> audible >> forward >> pos >> limit >> found >> result) << line;
        SampleNumber at(pos);
        const bool hit = audible ? cache.FindAudible(&at, 0, forward, SampleNumber(limit))
                                 : cache.FindSilence(&at, 0, forward, SampleNumber(limit));
        EXPECT_EQ(int(hit), found) << line;
        EXPECT_EQ(at.Sample(), result) << line;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}
