// The waveform overviews through an edit and its undo: with the waveform
// switch on, the undo clears and reloads the overview of exactly the tracks
// it exchanges (their regions' levels come from the volumes' waveform files,
// which hold none for these regions here); with the switch off, or the
// cache inactive, no overview byte changes.
#include <gtest/gtest.h>

#include <string>

#include "EditFixture.h"
#include "grafix/WaveFormCache.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"

using namespace controltest;

namespace {

constexpr int kLevels = 400;

unsigned char Pattern(int track, int index) { return (unsigned char)(1 + (index * 37 + track * 11) % 250); }

class ControllerWaves : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        savedFlag = MORVA_grafixWaveFlag;
        RTXMemory::InstalledMemory(uint64_t(128) << 20);  // 2 MB overview areas
        ASSERT_NE(cache.AllocateTrackBuffers(1000, 32768, 1), 0);
        waveFormCache = &cache;
    }
    void TearDown() override
    {
        EditTest::TearDown();
        waveFormCache = nullptr;
        MORVA_grafixWaveFlag = savedFlag;
        RTXMemory::InstalledMemory(0);
    }
    void FillLevels()
    {
        for (int t = 0; t < kTracks; ++t)
            for (int i = 0; i < kLevels; ++i)
                cache.TrackWaveData(t, i)[0] = Pattern(t, i);
    }
    // Tracks whose levels are all still the pattern, as a mask.
    PhysicalChannelMask Untouched()
    {
        PhysicalChannelMask kept;
        for (int t = 0; t < kTracks; ++t) {
            bool same = true;
            for (int i = 0; i < kLevels && same; ++i)
                same = cache.TrackWaveData(t, i)[0] == Pattern(t, i);
            if (same)
                kept.SetTrack(t);
        }
        return kept;
    }
    bool Cleared(int track)
    {
        for (int i = 0; i < kLevels; ++i)
            if (cache.TrackWaveData(track, i)[0] != WaveFormCache::kEmpty)
                return false;
        return true;
    }

    WaveFormCache cache{48};
    int savedFlag = 0;
};

}  // namespace

TEST_F(ControllerWaves, UndoReloadsTheExchangedTracksOnlyWithTheSwitchOn)
{
    struct Row {
        const char *name;
        int flag;
        bool active;
        bool reloads;
    } rows[] = {
        {"switch on", 1, true, true},
        {"switch off", 0, true, false},
        {"cache inactive", 1, false, false},
    };
    Playable(3000);
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, kTracks, 3000, nextFile);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.active)
            cache.MakeInactive();
        MORVA_grafixWaveFlag = row.flag;
        FillLevels();
        SetEdit(PhysicalChannelMask(0x0C, 0), kZero + 100, kZero + 700);
        ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
        EXPECT_EQ(Untouched(), PhysicalChannelMask(0xFF, 0));
        ASSERT_EQ(controller->UndoEdit(), err::NoError);
        if (row.reloads) {
            EXPECT_EQ(Untouched(), PhysicalChannelMask(0xF3, 0));
            EXPECT_TRUE(Cleared(2));
            EXPECT_TRUE(Cleared(3));
        } else {
            EXPECT_EQ(Untouched(), PhysicalChannelMask(0xFF, 0));
        }
    }
}
