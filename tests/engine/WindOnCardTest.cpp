// The wind keys on the whole engine (SessionFixture.h: the stepped
// simulated card, the streaming engine, a mounted native volume): each
// press reaches the cards as a seek at the wind speed (three times as fast
// on a second press within half a second, the sign turned by the other
// key), the controller's heartbeat steps the position while the cards
// seek, and the stop brings the cards to rest and cues them at the wound
// position on the cards' cue boundary.
#include "SessionFixture.h"
#include "audio/Audio.h"
#include "model/Prefs.h"
#include "rtx/RTXSystem.h"

using namespace recordtest;

namespace {

constexpr long long kCue = 48000LL * 600;       // ten minutes into the song
constexpr long long kBase = 48000LL * 8 + 333;  // wind preference 8 at 48 kHz
constexpr long long kDouble = 48000LL * 8 * 3 + 333;

class WindOnCard : public sessiontest::Session {
protected:
    void SetUp() override
    {
        Session::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(Mount(sessiontest::VolumeKind::Native));
        UseSong();
        PlaySong();
        controller.Prefs()->WindRate(8);
        engine->ScrubLimits(1502, 51000);  // the sync processor's defaults
        for (int t = 0; t < kTracks; ++t)
            Card()->SetInput(t, {sim::ChannelInput::Pattern});
        ASSERT_EQ(Pumped([&] { return engine->Cue(SampleNumber(kCue).Bias()); }), 0);
        controller.CurSample(SampleNumber(kCue).Bias());
    }
    // A wind key; the cards may be waited for.
    int Press(bool forward)
    {
        return Pumped([&] { return int(forward ? controller.DoFastForward() : controller.DoRewind()); });
    }
    // A few heartbeats of wind with the cards rolling a period between
    // them; the position the controller has wound to.
    SampleNumber Wind(int beats)
    {
        for (int i = 0; i < beats; ++i) {
            controller.WindSample();
            if (Card()->Transport().rolling) {
                EXPECT_TRUE(StepOnce());
            }
            Service();
        }
        return controller.CurSample();
    }
    // What the cards do now: jogging, and which way.
    void ExpectCardsSeek(bool forward, const char *what)
    {
        EXPECT_EQ(engine->State(), RI8::Seeking) << what;
        EXPECT_TRUE(Card()->Transport().jogging) << what;
        EXPECT_EQ(Card()->Transport().reverse, !forward) << what;
        EXPECT_GT(engine->JogRate(), 0ul) << what;
        EXPECT_EQ(engine->WindSeek(), 1) << what;
    }
};

TEST_F(WindOnCard, TheSeekSpeedFollowsEachPressAndTheStopCuesAtTheWoundPosition)
{
    const long long start = controller.CurSample().Sample();

    ASSERT_EQ(Press(true), 0);
    EXPECT_EQ(engine->SeekSpeed(), kBase);
    ExpectCardsSeek(true, "fast forward");
    const SampleNumber forward = Wind(3);
    EXPECT_GT(forward.Sample(), start) << "the heartbeat winds on, not the cards' slower jog";

    // Again within half a second of the last press (the card steps above
    // may take longer on a busy machine): three times the rate, the same
    // way.
    controller.LastWindKeyTime(RTXSystem::Time());
    ASSERT_EQ(Press(true), 0);
    EXPECT_EQ(engine->SeekSpeed(), kDouble);
    ExpectCardsSeek(true, "fast forward pressed twice");

    // The other key turns the wind round at the base rate.
    ASSERT_EQ(Press(false), 0);
    EXPECT_EQ(engine->SeekSpeed(), -kBase);
    ExpectCardsSeek(false, "rewind");
    const SampleNumber wound = Wind(4);
    EXPECT_LT(wound.Sample(), forward.Sample());

    // The stop: the cards come to rest and are cued at the wound position,
    // on their cue boundary.
    const SampleNumber cue = theAudio->CueBoundary(wound, 0);
    ASSERT_EQ(Pumped([&] { return int(controller.DoStop(0)); }), 0);
    EXPECT_EQ(controller.State(), Controller::Stopped);
    EXPECT_EQ(engine->State(), RI8::Stopped);
    EXPECT_EQ(engine->SeekSpeed(), 0);
    EXPECT_EQ(engine->WindSeek(), 0);
    EXPECT_FALSE(Card()->Transport().rolling);
    EXPECT_EQ((long long)engine->CueSample(), cue.Sample());
    EXPECT_EQ(controller.CurSample().Sample(), cue.Sample());
}

}  // namespace
