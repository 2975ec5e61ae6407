// The overview cache's index arithmetic, reads at the edges of a track and
// the audibility searches.
#include <gtest/gtest.h>

#include <vector>

#include "grafix/WaveFormCache.h"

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

TEST(WaveFormCache, InactiveUntilAllocatedAndReadsStayInside)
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
    EXPECT_EQ(from.Sample(), 10 * 512);
    SampleNumber back(20 * 512);
    EXPECT_TRUE(cache.FindAudible(&back, 0, 0, SampleNumber(0)));
    EXPECT_EQ(back.Sample(), 11 * 512 - 1);
    EXPECT_TRUE(cache.IsAudible(SampleNumber(10 * 512 + 5), 0));
    EXPECT_FALSE(cache.IsAudible(SampleNumber(11 * 512), 0));

    cache.Reset(0);
    EXPECT_FALSE(cache.IsAudible(SampleNumber(10 * 512), 0));
    cache.DeleteTrackBuffers();
    EXPECT_EQ(cache.TrackWaveData(0, 0), nullptr);
}

TEST(WaveFormCache, CheckIntegrityFillsSingleGaps)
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
