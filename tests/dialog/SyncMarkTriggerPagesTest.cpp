// The sync-mark trigger pages on the dialog manager with the front-panel
// display: the tracks picked with the track keys, the level's bounds, the
// mode, what each page stores and hands the engine, the stored mask kept
// behind ALL, and a stored mask limited to the tracks the unit has.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog/SettingsPageFixture.h"
#include "dialog/SyncMarkTriggerDialogs.h"

namespace dialogtest {
namespace {

using namespace panelkey;

class SyncMarkTriggerPages : public SettingsPageTest {
protected:
    // The engine's trigger settings since the last ClearOps.
    std::vector<std::string> TriggerOps() const
    {
        std::vector<std::string> ops;
        for (const auto &op : engine->Ops())
            if (op.rfind("SetThresholdLevel ", 0) == 0 || op.rfind("SetSyncMarkTriggerMode ", 0) == 0)
                ops.push_back(op);
        return ops;
    }
    static LogicalChannelMask Tracks(std::initializer_list<int> tracks)
    {
        LogicalChannelMask m;
        for (int t : tracks)
            m.SetTrack(t);
        return m;
    }
    static std::string Amplitude(long decibels)
    {
        return "SetThresholdLevel " + std::to_string(Controller::ThresholdAmplitude(decibels));
    }
};

// TRACK ARM with tracks 1 and 3 lit, the level from -10 up to 0 and down to
// -80 (and no further either way), THRESHOLD: each page stores its own
// setting and hands the engine the stored level, the last also the mode.
TEST_F(SyncMarkTriggerPages, TheChainStoresEachPagesSettingAndHandsItOn)
{
    P()->SyncMarkTriggerAllTracksFlag(1);
    P()->SyncMarkTriggerLevel(-10);
    P()->SyncMarkTriggerMode(0);
    engine->ClearOps();
    Open(new SyncMarkTriggerTracksDialog(0));
    EXPECT_EQ(Lcd(0), "TRIGGER:  TRACKS");
    EXPECT_EQ(Lcd(1), " ALL  TRACK ARM ");
    // A track key from ALL starts a pick of its own track.
    Tap(kTrack1);
    Tap(kTrack1 + 2);
    Tap(kEnter);
    EXPECT_EQ(P()->SyncMarkTriggerAllTracksFlag(), 0);
    EXPECT_EQ(P()->SyncMarkTriggerTracksPref(), Tracks({0, 2}));
    EXPECT_EQ(TriggerOps(), std::vector<std::string>{Amplitude(-10)});

    EXPECT_EQ(Lcd(0), "TRIGGER:THRESHLD");
    EXPECT_EQ(Lcd(1), "     -10 dB     ");
    for (int i = 0; i < 12; ++i)
        Tap(kUp);
    EXPECT_EQ(Lcd(1), "     000 dB     ") << "0 is the highest";
    for (int i = 0; i < 90; ++i)
        Tap(kDown);
    EXPECT_EQ(Lcd(1), "     -80 dB     ") << "-80 is the lowest";
    Tap(kEnter);
    EXPECT_EQ(P()->SyncMarkTriggerLevel(), -80);

    EXPECT_EQ(Lcd(0), "TRIGGER:    MODE");
    EXPECT_EQ(Lcd(1), " PEAK THRESHOLD ");
    Tap(kRight);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << "the mode page closes the chain";
    EXPECT_EQ(P()->SyncMarkTriggerMode(), 1);
    EXPECT_EQ(TriggerOps(),
              (std::vector<std::string>{Amplitude(-10), Amplitude(-80), Amplitude(-80), "SetSyncMarkTriggerMode 1"}));
    EXPECT_NE(controller->DirtyMask() & Controller::kDirtyPrefs, 0);

    // Reopened: TRACK ARM with the stored tracks, the level and THRESHOLD;
    // the level page accepts 0 too.
    auto *tracks = new SyncMarkTriggerTracksDialog(0);
    Open(tracks);
    EXPECT_EQ(tracks->Choice(), 1);
    EXPECT_EQ(tracks->Current(), Tracks({0, 2}));
    Tap(kEnter);
    EXPECT_EQ(Lcd(1), "     -80 dB     ");
    for (int i = 0; i < 80; ++i)
        Tap(kUp);
    Tap(kEnter);
    EXPECT_EQ(P()->SyncMarkTriggerLevel(), 0);
    auto *mode = dynamic_cast<SyncMarkTriggerModeDialog *>(manager->CurDialog());
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->Choice(), 1);
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(P()->SyncMarkTriggerLevel(), 0) << "what the earlier pages accepted stays";
}

// ALL stores the flag only: the picked tracks are not stored, and the
// earlier mask comes back as the TRACK ARM preset. The pick keeps at least
// one track.
TEST_F(SyncMarkTriggerPages, AllKeepsTheStoredTracksAndAPickKeepsOneTrack)
{
    P()->SyncMarkTriggerTracksPref(Tracks({4, 5}));
    P()->SyncMarkTriggerAllTracksFlag(0);
    auto *page = new SyncMarkTriggerTracksDialog(0);
    Open(page);
    EXPECT_EQ(page->Current(), Tracks({4, 5}));
    Tap(kTrack1 + 4);
    Tap(kTrack1 + 5);
    EXPECT_EQ(page->Current(), Tracks({5})) << "the last track stays";
    Tap(kLeft);
    EXPECT_EQ(page->Choice(), 0);
    Tap(kEnter);
    EXPECT_EQ(P()->SyncMarkTriggerAllTracksFlag(), 1);
    EXPECT_EQ(P()->SyncMarkTriggerTracksPref(), Tracks({4, 5}));
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);

    page = new SyncMarkTriggerTracksDialog(0);
    Open(page);
    EXPECT_EQ(page->Choice(), 0) << "ALL stored";
    Tap(kRight);
    EXPECT_EQ(page->Current(), Tracks({4, 5})) << "the earlier mask as the preset";
    Tap(kCancel);
}

// The preset is the stored mask limited to the tracks the unit has at its
// rate; an invalid mask, or one with none of them, presets every valid one.
TEST_F(SyncMarkTriggerPages, TheStoredMaskIsLimitedToTheValidTracks)
{
    PhysicalChannelMask installed;
    for (int t = 0; t < 24; ++t)
        installed.SetTrack(t);
    engine->InstalledStorage(installed);
    const LogicalChannelMask valid = controller->ValidTracks();
    ASSERT_TRUE(valid.Track(0));
    ASSERT_FALSE(valid.Track(30));
    LogicalChannelMask invalid;
    invalid.MakeInvalid();
    const struct {
        const char *what;
        LogicalChannelMask stored;
        LogicalChannelMask preset;
    } cases[] = {
        {"tracks 1 and 31", Tracks({0, 30}), Tracks({0})},
        {"invalid", invalid, valid},
        {"only track 31", Tracks({30}), valid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        P()->SyncMarkTriggerTracksPref(c.stored);
        P()->SyncMarkTriggerAllTracksFlag(0);
        auto *page = new SyncMarkTriggerTracksDialog(0);
        Open(page);
        EXPECT_EQ(page->Current(), c.preset);
        Tap(kCancel);
    }
}

}  // namespace
}  // namespace dialogtest
