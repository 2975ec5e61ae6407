// The audio thread at a card that stands. At the audio-only card it sleeps
// in the card's record wait until a go starts the card, then comes back
// once a period, takes the stop's record (the cards stopped), and sleeps
// again until shut-down ends it. At a classic card (no interrupt source) it
// sleeps until shut-down rather than looking every tick.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/Audio.h"
#include "audio/AudioCardFixture.h"
#include "audio/AudioPellucor.h"
#include "audio/PellucorAO.h"
#include "rtx/RTXClock.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

namespace {

class AudioThreadIdle : public cardtest::ClassicUnit {
protected:
    // Polls the card's status until its clock has run on for ten of the
    // 20 ms looks a waiting host once made at a standing card.
    bool LetTheClockRun(Tovel *t)
    {
        const int64_t from = Card()->Transport().clock;
        return morva::test::WaitUntil([&] {
            unsigned short state = 0;
            long levels[48];
            EXPECT_EQ(t->GetStatus(&state, nullptr, nullptr, levels, nullptr, nullptr, nullptr, 0), 0);
            return Card()->Transport().clock - from >= 10 * 960;
        });
    }
};

}  // namespace

TEST_F(AudioThreadIdle, AtAStandingAudioOnlyCardItSleepsUntilTheGoAndAfterTheStop)
{
    morva::test::LogCapture log;
    Tovel *t = AudioOnly();
    auto card = Card();
    ASSERT_TRUE(card);
    for (int track = 0; track < 24; ++track)
        card->SetInput(track, {sim::ChannelInput::Pattern});
    HostPathCounts before;
    AudioPellucor audio;
    ASSERT_EQ(audio.ReadHostPathCounts(&before), err::NoError);
    ASSERT_EQ(audio.Initialize(), 0);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card->InterruptWaiters() == 1; }));

    ASSERT_TRUE(LetTheClockRun(t));
    EXPECT_EQ(card->RecordWaitWakeUps(), 0u) << "the audio thread came back to look at a standing card";

    // A go: the periods reach the thread.
    ASSERT_EQ(audio.Go(PellucorAO::kGoNow), 0);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card->RecordsTaken() >= 3; }, std::chrono::seconds(30)));
    // A stop: its record tells the thread the cards stopped.
    ASSERT_EQ(audio.Pause(SampleNumber::Immediate()), 0);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return !audio.CardsRolling(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(morva::test::WaitUntil([&] { return card->InterruptWaiters() == 1; }));
    EXPECT_FALSE(card->Transport().rolling);
    HostPathCounts after;
    ASSERT_EQ(audio.ReadHostPathCounts(&after), err::NoError);
    const HostPathCounts run = after.Since(before);
    EXPECT_EQ(run.threadPeriods, card->RecordsTaken());
    EXPECT_EQ(run.missedPeriods, 0u);

    // Standing again: no looks; shut-down ends the thread in its wait.
    const uint64_t woken = card->RecordWaitWakeUps();
    ASSERT_TRUE(LetTheClockRun(t));
    EXPECT_EQ(card->RecordWaitWakeUps(), woken);
    Audio::ShutdownThread();
    EXPECT_FALSE(Audio::ThreadRunning());
    EXPECT_EQ(log.Count("Audio: Exiting AudioThread\n"), 1);
    EXPECT_EQ(card->InterruptWaiters(), 0);
}

TEST_F(AudioThreadIdle, AtAClassicCardItSleepsUntilShutDown)
{
    ASSERT_NE(Make("classic"), nullptr);
    morva::test::LogCapture log;
    morva::test::VirtualClock clock;
    constexpr long long kDay = 24LL * 3600 * 1000000;
    AudioPellucor audio;
    ASSERT_EQ(audio.Initialize(), 0);
    ASSERT_TRUE(morva::test::WaitUntil([&] { return RTXClock::Sleepers() == 1; }));
    // The driver's wait: asleep with no end in sight, not for a tick.
    EXPECT_GT(RTXClock::EarliestWake() - RTXClock::Now(), kDay);
    RTXClock::AdvanceTicks(100);
    EXPECT_EQ(RTXClock::Sleepers(), 1);
    EXPECT_GT(RTXClock::EarliestWake() - RTXClock::Now(), kDay);
    Audio::ShutdownThread();
    EXPECT_FALSE(Audio::ThreadRunning());
    EXPECT_EQ(log.Count("Audio: Exiting AudioThread\n"), 1);
    EXPECT_EQ(RTXClock::Sleepers(), 0);
}
