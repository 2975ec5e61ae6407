// Recalling settings into the engine: the sync sources a unit cannot follow
// fall back, the timecode source is normalised, a project brings the video
// reference of its frame rate, and a slaved unit re-slaves when the project
// changes its video reference. The setters still recording their calls are
// the judges of what reached them, and in which order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/ControllerFixture.h"
#include "model/Prefs.h"
#include "model/Song.h"

namespace {

using controltest::ControllerTest;

class ControllerRecallTest : public ControllerTest {
protected:
    // The first `arity` words of every logged call of that name, in order
    // (a placeholder setter logs all five words of its command).
    std::vector<std::vector<uintptr_t>> CallsOf(const std::string &name, size_t arity = 1) const
    {
        std::vector<std::vector<uintptr_t>> out;
        for (const auto &call : controller->Calls())
            if (call.name == name)
                out.emplace_back(call.words.begin(), call.words.begin() + std::min(arity, call.words.size()));
        return out;
    }
};

TEST_F(ControllerRecallTest, PrefsRecallRefusesForeignSyncSourcesAndNormalisesTimecode)
{
    struct Case {
        int syncSource, timecodeSource;
        int wantSync, wantTimecode;
    };
    const Case cases[] = {
        {8, 0x82, 0, 2}, {13, 0, 0, 1}, {12, 3, 12, 1}, {3, 2, 3, 2}, {0, 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "source " << c.syncSource << " timecode " << c.timecodeSource);
        controller->SyncSource(c.syncSource);
        controller->SyncTimecodeSource(c.timecodeSource);
        ASSERT_EQ(controller->RecallPrefs(), err::NoError);
        EXPECT_EQ(controller->SyncSource(), c.wantSync);
        EXPECT_EQ(controller->SyncTimecodeSource(), c.wantTimecode);
        EXPECT_EQ(controller->Prefs()->PosSource(), c.wantTimecode);
        EXPECT_EQ(controller->TimecodeReference(), c.wantTimecode);
    }
}

TEST_F(ControllerRecallTest, PrefsRecallAppliesTheSyncSettingsInOrder)
{
    controller->Prefs()->SmpteRate(1);
    controller->Song()->SmpteRate(4);
    controller->Prefs()->VideoRef(5);
    controller->Prefs()->DefaultSmpteRate(1);
    controller->ClearCalls();
    ASSERT_EQ(controller->RecallPrefs(), err::NoError);
    // The song's rate is the one in force; the video reference is the
    // preference's, untouched by the rate.
    EXPECT_EQ(CallsOf("SmpteRate"), (std::vector<std::vector<uintptr_t>>{{4}}));
    EXPECT_EQ(CallsOf("VideoRate"), (std::vector<std::vector<uintptr_t>>{{5}}));
    EXPECT_EQ(CallsOf("XfadeTime").size(), 0u) << "own setter, not a placeholder";
    // New songs take the defaults, with the video reference of 25 fps.
    EXPECT_EQ(::Song::defSmpteRate, 1);
    EXPECT_EQ(::Song::defVideoRate, 2);
    auto names = CallNames();
    auto at = [&](const char *name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(at("SyncOutput"), at("SmpteRate"));
    EXPECT_LT(at("SmpteRate"), at("VideoRate"));
    EXPECT_LT(at("VideoRate"), at("FreewheelFrames"));
    EXPECT_LT(at("BiphaseRate"), at("SetDigitalIO"));
}

// The video reference of a project's frame rate, applied only when it
// differs from the one in force.
TEST_F(ControllerRecallTest, ProjectRecallDerivesTheVideoReference)
{
    struct Case {
        int rate, refBefore;
        int applied;  // -1: none
    };
    const Case cases[] = {
        {1, 0, 2}, {1, 2, -1}, {4, 0, 1}, {5, 1, -1}, {0, 0, 4}, {2, 1, 0}, {7, 0, 5}, {9, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "rate " << c.rate << " ref " << c.refBefore);
        controller->Song()->SmpteRate(c.rate);
        controller->Prefs()->VideoRef(c.refBefore);
        controller->ClearCalls();
        ASSERT_EQ(controller->RecallProjectSettings(), err::NoError);
        auto applied = CallsOf("VideoRate");
        if (c.applied < 0)
            EXPECT_TRUE(applied.empty());
        else
            EXPECT_EQ(applied, (std::vector<std::vector<uintptr_t>>{{uintptr_t(c.applied)}}));
    }
}

TEST_F(ControllerRecallTest, ProjectRecallAdjustsTheSyncSource)
{
    struct Case {
        const char *name;
        int source, timecode, slaved, refBefore, rate;
        int wantSource;
        std::vector<std::vector<uintptr_t>> slaving;
    };
    const std::vector<Case> cases = {
        {"timecode on video position becomes video", 1, 2, 0, 0, 2, 2, {}},
        {"video without video position becomes timecode", 2, 1, 0, 0, 2, 1, {}},
        {"slaved, 29.97 under reference 1: re-slaved", 3, 1, 1, 1, 2, 3, {{0}, {1}}},
        {"slaved, 30 fps under reference 0: stopped", 3, 1, 1, 0, 4, 3, {{0}}},
        {"slaved, reference unchanged: left alone", 3, 1, 1, 0, 2, 3, {}},
        {"not slaved: left alone", 3, 1, 0, 1, 2, 3, {}},
    };
    engine->Synchronizer(0);
    // The engine set up at the song's rate once, as the start-up does.
    ASSERT_EQ(controller->RecallProjectSettings(), err::NoError);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller->SyncSource(c.source);
        controller->SyncTimecodeSource(c.timecode);
        controller->SlaveSyncState(c.slaved);
        controller->Prefs()->VideoRef(c.refBefore);
        controller->Song()->SmpteRate(c.rate);
        controller->ClearCalls();
        ASSERT_EQ(controller->RecallProjectSettings(), err::NoError);
        EXPECT_EQ(controller->SyncSource(), c.wantSource);
        EXPECT_EQ(CallsOf("SlaveSyncFlag"), c.slaving);
    }
    // The internal synchroniser follows without re-slaving.
    engine->Synchronizer(7);
    controller->SyncSource(3);
    controller->SlaveSyncState(1);
    controller->Prefs()->VideoRef(1);
    controller->Song()->SmpteRate(2);
    controller->ClearCalls();
    ASSERT_EQ(controller->RecallProjectSettings(), err::NoError);
    EXPECT_TRUE(CallsOf("SlaveSyncFlag").empty());
}

TEST_F(ControllerRecallTest, ProjectRecallBringsTheSongsTransportSettings)
{
    ::Song *s = controller->Song();
    s->SampleRate(96000);
    s->StartTime(SampleNumber::ZeroBias() + SampleNumber(480000));
    s->VariSpeedFlag(1);
    s->VariSpeedFactor(100);  // a factor of 0 would leave varispeed off
    controller->ClearCalls();
    ASSERT_EQ(controller->RecallProjectSettings(), err::NoError);
    auto rate = CallsOf("SampleRate", 2);
    ASSERT_EQ(rate.size(), 1u);
    EXPECT_EQ(rate[0][0], 96000u);
    EXPECT_EQ(rate[0][1], 0u);
    // The rate change switches varispeed off and back; the song's flag comes last.
    ASSERT_FALSE(CallsOf("VariSpeedFlag").empty());
    EXPECT_EQ(CallsOf("VariSpeedFlag").back(), (std::vector<uintptr_t>{1}));
    EXPECT_EQ(controller->SaveAllStartTime(), s->StartTime());
}

// The timecode rate and source live in the song when there is one; a change
// writes the preferences always and the song too.
TEST(SyncAccessorTest, SongOrPreferences)
{
    Controller bare{Controller::Bare{}};
    ASSERT_EQ(bare.Song(), nullptr);
    bare.Prefs()->SmpteRate(5);
    bare.SyncTimecodeRate(3);
    EXPECT_EQ(bare.Prefs()->SmpteRate(), 3);
    EXPECT_EQ(bare.SyncTimecodeRate(), 3);
    bare.SyncTimecodeSource(2);
    EXPECT_EQ(bare.Prefs()->PosSource(), 2);
    bare.SyncSmpteLockSpeed(1);
    EXPECT_EQ(bare.Prefs()->SmpteLockSpeed(), 1);
    bare.SyncSource(11);
    EXPECT_EQ(bare.Prefs()->SlaveSync(), 11);
}

TEST_F(ControllerRecallTest, WithASongTheRateIsWrittenToBoth)
{
    controller->Prefs()->SmpteRate(5);
    controller->Song()->SmpteRate(5);
    controller->SyncTimecodeRate(3);
    EXPECT_EQ(controller->Prefs()->SmpteRate(), 3);
    EXPECT_EQ(controller->Song()->SmpteRate(), 3);
    controller->Song()->SmpteRate(1);
    EXPECT_EQ(controller->SyncTimecodeRate(), 1) << "the song's is read";
}

}  // namespace
