// The overview cache's index arithmetic, reads at the edges of a track and
// the audibility searches.
#include <gtest/gtest.h>

#include <vector>

#include "grafix/WaveFormCache.h"
#include "rtx/RTXDriver.h"

namespace {
// Small areas (2 MB a track) for the tests of one file.
class SmallMemory : public ::testing::Test {
protected:
    void SetUp() override { RTXMemory::InstalledMemory(128 * 1024 * 1024); }
    void TearDown() override { RTXMemory::InstalledMemory(0); }
};
using WaveFormCacheAreas = SmallMemory;
}  // namespace

TEST(WaveFormCache, IndexArithmetic)
{
    struct Case {
        long long sample;
        int nearest, truncated, offset;
    } cases[] = {
        {0, 0, 0, 512},   {255, 0, 0, 257},  {256, 1, 0, -256},        {511, 1, 0, -1},
        {512, 1, 1, 512}, {-300, 0, 0, 812}, {1024 + 300, 3, 2, -212},
    };
    for (const Case &c : cases) {
        SampleNumber s(c.sample);
        EXPECT_EQ(WaveFormCache::SampleToIndex(s, 1), c.nearest) << c.sample;
        EXPECT_EQ(WaveFormCache::SampleToIndex(s, 0), c.truncated) << c.sample;
        EXPECT_EQ(WaveFormCache::SampleOffset(s), c.offset) << c.sample;
    }
    EXPECT_EQ(WaveFormCache::SampleToIndexRoundModulo(SampleNumber(1000), 512 * 4), 2);
    EXPECT_EQ(WaveFormCache::SampleToIndexRoundModulo(SampleNumber(2048 + 100), 2048), 0);
    EXPECT_EQ(WaveFormCache::WaveSamplesPerCluster(43690), 86);
}

TEST_F(WaveFormCacheAreas, InactiveUntilAllocatedAndReadsStayInside)
{
    WaveFormCache cache(2);
    EXPECT_EQ(cache.Active(), 0);
    EXPECT_TRUE(cache.IsValidWaveTrack(0));
    SampleNumber pos(1000);
    EXPECT_TRUE(cache.FindAudible(&pos, 0, 1, SampleNumber(0)));
    EXPECT_FALSE(cache.FindSilence(&pos, 0, 1, SampleNumber(0)));

    ASSERT_NE(cache.AllocateTrackBuffers(0, 131072, 1), 0);
    EXPECT_EQ(cache.WaveBytesPerCluster(), 128);
    EXPECT_EQ(cache.Active(), 1);
    EXPECT_FALSE(cache.IsValidWaveTrack(5));  // no area for a third track
    int max = cache.TrackSize(0);
    ASSERT_GT(max, 0);

    cache.SetWaveAmp(32768, 10, 0);
    cache.SetWaveAmp(32768, unsigned(max), 0);  // at the maximum index: ignored
    std::vector<unsigned char> buf(8, 0xAA);
    cache.GetWaveData(buf.data(), 0, 8, 4, 0);
    EXPECT_EQ(buf[0], 255);
    EXPECT_NE(buf[2], 255);  // index 10
    // A negative start lands the copy further into the buffer.
    std::fill(buf.begin(), buf.end(), 0xAA);
    cache.GetWaveData(buf.data(), 0, -2, 4, 0);
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(buf[2], 255);
    // A range running past the end is cut; one starting there copies nothing.
    std::fill(buf.begin(), buf.end(), 0xAA);
    cache.GetWaveData(buf.data(), 0, max - 1, 8, 0);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[1], 0xAA);
    cache.GetWaveData(buf.data(), 7, 0, 8, 0);  // no such track

    SampleNumber from(0);
    EXPECT_TRUE(cache.FindAudible(&from, 0, 1, SampleNumber(0)));
    EXPECT_EQ(from.Sample(), 9 * 512);  // the first write of a take fills the byte before
    SampleNumber back(20 * 512);
    EXPECT_TRUE(cache.FindAudible(&back, 0, 0, SampleNumber(0)));
    EXPECT_EQ(back.Sample(), 11 * 512 - 1);
    EXPECT_TRUE(cache.IsAudible(SampleNumber(10 * 512 + 5), 0));
    EXPECT_FALSE(cache.IsAudible(SampleNumber(11 * 512), 0));

    cache.Reset(0);
    EXPECT_FALSE(cache.IsAudible(SampleNumber(10 * 512), 0));
    cache.DeleteTrackBuffers();
    EXPECT_EQ(cache.TrackBuffers(), 0);
    EXPECT_EQ(cache.TrackWaveData(0, 0), nullptr);
}

TEST_F(WaveFormCacheAreas, CheckIntegrityFillsSingleGaps)
{
    WaveFormCache cache(1);
    ASSERT_NE(cache.AllocateTrackBuffers(0, 131072, 1), 0);
    unsigned char *d = cache.TrackWaveData(0, 0);
    d[0] = 100;
    d[1] = 255;
    d[2] = 50;
    d[3] = 255;
    d[4] = 255;
    d[5] = 10;
    cache.CheckIntegrity(0, SampleNumber(0), SampleNumber(6 * 512));
    EXPECT_EQ(d[1], 75);
    EXPECT_EQ(d[3], 255);  // two missing in a row: left for the next save
}

TEST(WaveFormCache, SampleToIndexRoundsOrTruncatesTowardZero)
{
    struct Case {
        long long sample;
        int nearest, index;
    } cases[] = {{256, 1, 1}, {255, 1, 0}, {1023, 0, 1}, {-300, 1, 0}, {-600, 0, -1}, {-300, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(WaveFormCache::SampleToIndex(SampleNumber(c.sample), c.nearest), c.index) << c.sample;
    EXPECT_EQ(WaveFormCache::IndexToSample(3).Sample(), 1536);
}

TEST_F(WaveFormCacheAreas, QueriesAtTheEdgesOfAudio)
{
    WaveFormCache cache(2);
    ASSERT_EQ(cache.AllocateTrackBuffers(0, 131072, 2), 1);
    const int max = cache.TrackSize(0);
    unsigned char *d = cache.TrackWaveData(0);
    for (int i = 40; i < 50; ++i)
        d[i] = 0;  // level 0 is quiet audio, not "no audio"
    cache.ResetLastAudibleIndex(0, SampleNumber(60 * 512));
    EXPECT_EQ(cache.LastAudibleIndex(0), 49);

    EXPECT_TRUE(cache.IsAudible(SampleNumber(45 * 512), 0));
    EXPECT_FALSE(cache.IsAudible(SampleNumber(50 * 512), 0));
    EXPECT_TRUE(cache.IsAudible(SampleNumber(512LL * max + 10), 0));  // past the end
    EXPECT_TRUE(cache.IsAudible(SampleNumber(-1000), 0));

    // Forward from the empty stretch after the audio, with no limit: the
    // walk ends at the last audible index + 1 and the position stays.
    SampleNumber pos(55 * 512);
    EXPECT_FALSE(cache.FindAudible(&pos, 0, 1, SampleNumber(0)));
    EXPECT_EQ(pos.Sample(), 55 * 512);
    // Backward from there finds the audio's last sample.
    EXPECT_TRUE(cache.FindAudible(&pos, 0, 0, SampleNumber(0)));
    EXPECT_EQ(pos.Sample(), 50 * 512 - 1);
    // A limit before the audio stops the walk.
    pos = SampleNumber(10 * 512);
    EXPECT_FALSE(cache.FindAudible(&pos, 0, 1, SampleNumber(39 * 512 + 511)));
    EXPECT_TRUE(cache.FindAudible(&pos, 0, 1, SampleNumber(40 * 512)));
    EXPECT_EQ(pos.Sample(), 40 * 512);
    // Silence forward from inside the audio; a hit never moves backwards.
    pos = SampleNumber(44 * 512 + 300);
    EXPECT_TRUE(cache.FindSilence(&pos, 0, 1, SampleNumber(0)));
    EXPECT_EQ(pos.Sample(), 50 * 512);
    pos = SampleNumber(44 * 512 + 300);
    EXPECT_TRUE(cache.FindAudible(&pos, 0, 1, SampleNumber(0)));
    EXPECT_EQ(pos.Sample(), 44 * 512 + 300);
    pos = SampleNumber(44 * 512 + 300);
    EXPECT_TRUE(cache.FindSilence(&pos, 0, 0, SampleNumber(0)));
    EXPECT_EQ(pos.Sample(), 40 * 512 - 1);

    // The last audible index: at or before 0, past the end, nothing below.
    cache.ResetLastAudibleIndex(0, SampleNumber(0));
    EXPECT_EQ(cache.LastAudibleIndex(0), 0);
    cache.ResetLastAudibleIndex(0, SampleNumber(512LL * (max + 5)));
    EXPECT_EQ(cache.LastAudibleIndex(0), max);
    cache.ResetLastAudibleIndex(0, SampleNumber(30 * 512));
    EXPECT_EQ(cache.LastAudibleIndex(0), max);  // all empty up to 30: unchanged

    // Reads of single bytes and the clipboard's first level.
    EXPECT_EQ(cache.WaveData(0, 45, 0), 0);
    EXPECT_EQ(cache.WaveData(0, -1, 0), 255);
    EXPECT_EQ(cache.WaveData(0, max + 3, 0), 255);
    cache.WaveClipboard(1).assign(8, 255);
    cache.WaveClipboard(1, 5) = 77;
    EXPECT_EQ(cache.WaveData(1, 5, 1), 77);
    EXPECT_EQ(cache.WaveData(1, 8, 1), 255);
    EXPECT_EQ(cache.ClipSampleToIndex(1, SampleNumber(-600), 0), 5);
    EXPECT_EQ(cache.ClipSampleToIndex(1, SampleNumber(1024), 0), 2);
    cache.WaveClipboard(1, 100) = 9;  // out of range: a scratch byte
    EXPECT_EQ(cache.WaveClipboard(1).size(), 8u);
}
