// The cache's three users at once, as on the unit: the record path writing a
// take on one track, the controller editing another under the song
// semaphore, and the screen polling that semaphore and reading both. Run
// under ThreadSanitizer this shows the sharing rules of the header hold.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "grafix/Grafix.h"
#include "grafix/WaveFormCache.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXSemaphore.h"

TEST(WaveFormThreads, RecordEditAndDrawShareTheCache)
{
    RTXMemory::InstalledMemory(128 * 1024 * 1024);
    WaveFormCache cache(2);
    ASSERT_EQ(cache.AllocateTrackBuffers(0, 131072, 2), 1);
    RTXMemory::InstalledMemory(0);
    for (int i = 0; i < 2000; ++i)
        cache.TrackWaveData(1)[i] = (unsigned char)(i % 250);
    cache.ResetLastAudibleIndex(1, SampleNumber(1999 * 512));

    // Takes over the stretch the screen draws, again and again.
    constexpr int kBlocks = 500;
    std::atomic<bool> recording{true};
    std::thread record([&] {
        for (int take = 0; take < 40; ++take) {
            cache.SetCurSampleIndex(SampleNumber(0).Bias());
            for (int i = 0; i < kBlocks; ++i)
                cache.SetWaveAmp(1000 + (i + take) % 20000, unsigned(i + 1), 0);
        }
        recording = false;
    });
    std::thread edit([&] {
        RTXSemaphore *song = Grafix::SongSem();
        for (int round = 0; round < 60; ++round) {
            ASSERT_EQ(song->Wait(), 0);
            cache.CutWaveData(1, 10, 3);
            cache.SlipWaveData(1, 5, 3, true);
            cache.GainChangeWaveDataX(1, 0, 500, -3.0, 3.0, 600);
            cache.GetWaveData(cache.WaveXInFadeDown(), 1, 0, 100, 0);
            cache.PasteXFadeWaveData(1, cache.WaveXInFadeDown(), 700, 0, 100);
            song->Signal();
        }
    });
    int drawn = 0;
    std::vector<unsigned char> screen(1024);
    while (recording || drawn == 0) {
        RTXSemaphore *song = Grafix::SongSem();
        if (song->Wait(-1) == 0) {  // busy: skip this redraw
            cache.GetWaveData(screen.data(), 1, 0, 1024, 0);
            song->Signal();
            ++drawn;
        }
        cache.GetWaveData(screen.data(), 0, 0, 1024, 0);
        (void)cache.WaveData(0, 100, 0);
        (void)cache.IsAudible(SampleNumber(512 * 50), 0);
    }
    record.join();
    edit.join();
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(cache.LastAudibleIndex(0), kBlocks);
    EXPECT_EQ(cache.LastWrittenIndex(0), kBlocks);
    for (int i = 0; i < kBlocks; ++i)
        ASSERT_NE(cache.TrackWaveData(0)[i], 255) << i;
}
