// The overview cache's areas: sizing from the installed memory and the mode,
// the failure of one area, and the record path's writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "grafix/WaveFormCache.h"
#include "platform/Status.h"
#include "rtx/RTXDriver.h"
#include "support/LogCapture.h"

namespace {

constexpr uint64_t kMB = 1024 * 1024;

// Installs a memory size and an area maker for one test.
class MemoryScope {
public:
    explicit MemoryScope(uint64_t installed, WaveFormCache::AreaMaker maker = nullptr)
    {
        RTXMemory::InstalledMemory(installed);
        WaveFormCache::UseAreaMaker(maker);
    }
    ~MemoryScope()
    {
        RTXMemory::InstalledMemory(0);
        WaveFormCache::UseAreaMaker(nullptr);
    }
};

long RefuseSixthArea(const char *name, void **address, unsigned long size)
{
    if (std::string(name) == "WaveCache6")
        return B_NO_MEMORY;
    return RTXMemory::CreateArea(name, address, size);
}

SampleNumber Biased(long long unbiased) { return SampleNumber(unbiased).Bias(); }

}  // namespace

TEST(WaveFormMemory, AreaSizeFollowsModeAndInstalledMemory)
{
    struct Case {
        uint64_t installed;
        int mode, tracks;
        unsigned long bytes;
    } cases[] = {
        {128 * kMB, 2, 24, 0x200000 + 4096},  // about 6 h 13 min at 48 kHz
        {384 * kMB, 2, 24, 8 * kMB + 4096},   // (384 MB - 192 MB) / 24
        {600 * kMB, 2, 24, 0xF80000 + 4096},
        {600 * kMB, 4, 24, 0xF80000 + 4096},
        {4096 * kMB, 4, 24, 0xF80000 + 4096},
        {6144 * kMB, 4, 24, 0xF80000 + 4096},  // more than 4 GiB sizes as 4 GiB
        {(uint64_t(1) << 32) + 100 * kMB, 2, 24, 0xF80000 + 4096},
        {300 * kMB, 1, 24, 0x7C0000 + 4096},
        {256 * kMB, 1, 24, 0x200000 + 4096},
        {8192 * kMB, 0, 24, 0x200000 + 4096},
        {300 * kMB, 2, 48, ((300 * kMB - 192 * kMB) / 48 / 4096 + 1) * 4096},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WaveFormCache::TrackBytesFor(c.installed, c.mode, c.tracks), c.bytes)
            << c.installed / kMB << " MB mode " << c.mode;
}

TEST(WaveFormMemory, AllocationMakesEmptyAreasAndLogsTheSize)
{
    MemoryScope memory(128 * kMB);
    morva::test::LogCapture log;
    WaveFormCache cache(3);
    ASSERT_EQ(cache.AllocateTrackBuffers(0, 65536, 2), 1);
    EXPECT_EQ(cache.WaveBytesPerCluster(), 64);
    EXPECT_EQ(cache.BytesPerTrack(), 0x201000u);
    EXPECT_EQ(cache.TrackBuffers(), 1);
    for (int t = 0; t < 3; ++t) {
        ASSERT_EQ(cache.TrackSize(t), 0x201000 - 1);
        const unsigned char *d = cache.TrackWaveData(t);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d[0], 255);
        EXPECT_EQ(d[0x201000 - 1], 255);
    }
    EXPECT_EQ(log.Count("Waveform: Allocating 2101248 bytes/track (approx 6h:13m @ 48 kHz)"), 1);
    EXPECT_EQ(log.Count("Created wave cache area for Track: 2 Name WaveCache3"), 1);
    EXPECT_EQ(log.Count("Done!"), 1);
    cache.MakeInactive();
    EXPECT_EQ(cache.Active(), 0);
    EXPECT_EQ(log.Count("No waveforms"), 1);
}

TEST(WaveFormMemory, OneRefusedAreaLeavesOverviewsOff)
{
    MemoryScope memory(128 * kMB, RefuseSixthArea);
    morva::test::LogCapture log;
    WaveFormCache cache(8);
    EXPECT_EQ(cache.AllocateTrackBuffers(0, 131072, 2), 0);
    EXPECT_EQ(log.Count("Not enough RAM for locked area Track:5 Name WaveCache6"), 1);
    EXPECT_EQ(log.Count("Waveform: Can't create track buffer 5"), 1);
    EXPECT_EQ(log.Count("Done!"), 0);
    EXPECT_EQ(cache.Active(), 0);
    EXPECT_EQ(cache.TrackBuffers(), 0);
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(cache.TrackWaveData(t), nullptr) << t;
        EXPECT_EQ(cache.TrackSize(t), 0) << t;
        EXPECT_TRUE(cache.IsValidWaveTrack(t));
        EXPECT_TRUE(cache.IsAudible(SampleNumber(0), t));
        SampleNumber pos(5000);
        EXPECT_TRUE(cache.FindAudible(&pos, t, 1, SampleNumber(0)));
        EXPECT_FALSE(cache.FindSilence(&pos, t, 0, SampleNumber(0)));
        EXPECT_EQ(pos.Sample(), 5000);
    }
    // Writes and edits skip the tracks without an area.
    cache.SetWaveAmp(1000, 3, 0);
    cache.EraseWaveData(0, 0, 10);
    cache.GainChangeWaveDataX(0, 0, 10, 6.0, 6.0, 0);
    EXPECT_EQ(cache.LastAudibleIndex(0), 0);
}

TEST(WaveFormMemory, RecordPathWritesTheBlockAndTheOneBefore)
{
    MemoryScope memory(128 * kMB);
    WaveFormCache cache(2);
    ASSERT_EQ(cache.AllocateTrackBuffers(0, 131072, 2), 1);
    const unsigned char *d = cache.TrackWaveData(0);
    cache.SetCurSampleIndex(Biased(100 * 512 + 7));
    EXPECT_EQ(cache.LastWrittenIndex(0), 100);
    EXPECT_EQ(cache.LastWrittenIndex(1), 100);

    cache.SetWaveAmp(32768, 100, 0);  // at the current index: the one before too
    EXPECT_EQ(d[99], 254);
    EXPECT_EQ(d[100], 254);
    cache.SetWaveAmp(200, 101, 0);
    EXPECT_EQ(d[100], cache.LevelOf(200));
    EXPECT_EQ(d[101], cache.LevelOf(200));
    cache.SetWaveAmp(0, 50, 0);  // behind the last written index: only itself
    EXPECT_EQ(d[49], 255);
    EXPECT_EQ(d[50], 0);
    EXPECT_EQ(cache.LastWrittenIndex(0), 50);
    EXPECT_EQ(cache.LastAudibleIndex(0), 101);
    cache.SetWaveAmp(32767, unsigned(cache.TrackSize(0)), 0);  // at the maximum index: ignored
    EXPECT_EQ(d[cache.TrackSize(0)], 255);
    EXPECT_EQ(cache.LastAudibleIndex(0), 101);

    // Position 255 or less is index 0, where the byte before does not exist.
    cache.SetCurSampleIndex(Biased(255));
    cache.SetWaveAmp(1000, 0, 1);
    EXPECT_EQ(cache.TrackWaveData(1)[0], cache.LevelOf(1000));
}

TEST(WaveFormMemory, AutoPunchWritesOnlyInsideTheRangeAndClearsPastIt)
{
    MemoryScope memory(128 * kMB);
    WaveFormCache cache(1);
    ASSERT_EQ(cache.AllocateTrackBuffers(0, 131072, 2), 1);
    const unsigned char *d = cache.TrackWaveData(0);
    cache.SetAutoPunchInOut(1, Biased(10 * 512), Biased(20 * 512 + 100));
    EXPECT_EQ(cache.AutoPunchInOut(), 1);
    for (unsigned i = 5; i <= 21; ++i)
        cache.SetWaveAmp(5000, i, 0);
    for (unsigned i = 0; i < 30; ++i) {
        const bool inside = i >= 9 && i <= 20;  // the first write also fills the byte before
        EXPECT_EQ(d[i] != 255, inside) << i;
    }
    EXPECT_EQ(cache.AutoPunchInOut(), 0);  // index 21 passed the punch-out
    // With the flag cleared the rest of the take is written again.
    cache.SetWaveAmp(5000, 23, 0);
    EXPECT_NE(d[22], 255);
    EXPECT_NE(d[23], 255);
}

// The areas read empty without being written, each a copy of its own: a
// level written in one track's area shows in no other area, nor in the
// areas of a later mount, and a reset empties the track again over its
// maximum index rounded down to four bytes (whole pages given back, the
// rest written), with a test maker's plain memory as with the platform's.
TEST(WaveFormMemory, AreasAreCopiesOfTheirOwnAndAResetEmptiesThem)
{
    for (WaveFormCache::AreaMaker maker : {WaveFormCache::AreaMaker(nullptr), &RTXMemory::CreateArea}) {
        MemoryScope memory(128 * kMB, maker);
        WaveFormCache cache(2);
        ASSERT_EQ(cache.AllocateTrackBuffers(0, 131072, 2), 1);
        const int max = cache.TrackSize(0);
        const int resetEnd = max & ~3;
        const int written[] = {0, 1, 4095, 4096, 700000, resetEnd - 1, resetEnd, max};
        unsigned char *d = cache.TrackWaveData(0);
        for (int i : written)
            d[i] = static_cast<unsigned char>(i % 200);
        const unsigned char *other = cache.TrackWaveData(1);
        for (int i : written)
            EXPECT_EQ(other[i], 255) << i;
        {
            WaveFormCache later(1);
            ASSERT_EQ(later.AllocateTrackBuffers(0, 131072, 2), 1);
            for (int i : written)
                EXPECT_EQ(later.TrackWaveData(0)[i], 255) << i;
        }
        cache.Reset(0);
        for (int i : written)
            EXPECT_EQ(d[i], i >= resetEnd ? i % 200 : 255) << i << (maker ? " (test maker)" : "");
        // The reset area takes levels again.
        cache.SetCurSampleIndex(Biased(0));
        cache.SetWaveAmp(32768, 5000, 0);
        EXPECT_EQ(d[5000], 254);
    }
}
