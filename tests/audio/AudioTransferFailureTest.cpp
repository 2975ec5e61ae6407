// The audio thread when the card refuses its periods. A card not yet set up
// hands back a record at once and refuses its transfer: the thread pauses a
// tick after each refusal instead of asking again at once, logs the first
// refusal and then a count at most once a second, counts them for the
// stop's line, and transfers every period once the card is ready. A card
// whose driver has no period wait at all (a card the host does not stream
// to) is asked once: the thread then sleeps until shut-down.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/Audio.h"
#include "audio/AudioCardFixture.h"
#include "audio/AudioPellucor.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

namespace {

constexpr int kBuffers = 4;
constexpr int kPeriodSamples = 64;

// One sample of the test pattern: a ramp that wraps at 24 bits, with the
// sample's own index in it, so a repeated or skipped period shows.
int32_t Pattern(long long n) { return int32_t((n * 7919) & 0xFFFFFF); }

// A card that refuses its periods until it is ready. Refusing, its wait
// returns at once, as a card whose first record is already waiting does;
// ready, a period ends each tick of the virtual clock, and the transfer
// takes the period's pattern samples into `heard`.
class RefusingCard : public Audio {
public:
    std::atomic<bool> ready{false};
    std::atomic<uint64_t> transfers{0};
    std::atomic<uint64_t> refused{0};
    std::atomic<uint64_t> moved{0};
    std::vector<int32_t> heard;  // the thread's until it ends

    err::Code WaitForAudioInterrupt(uint32_t *record) override
    {
        if (ready.load())
            RTXTask::Sleepus(RTXClock::kTickMicros);
        record[0] = uint32_t(moved.load() % kBuffers);
        return err::NoError;
    }
    err::Code TransferAudio(int index, AudioEventList *) override
    {
        transfers.fetch_add(1);
        if (!ready.load()) {
            refused.fetch_add(1);
            return err::BadValue;
        }
        // The period the card played is the one after the last moved.
        if (index != int(moved.load() % kBuffers))
            return err::BadValue;
        const long long first = (long long)moved.load() * kPeriodSamples;
        for (int i = 0; i < kPeriodSamples; ++i)
            heard.push_back(Pattern(first + i));
        moved.fetch_add(1);
        return err::NoError;
    }
};

// The thread is asleep on the virtual clock with no wake-up due now.
bool Asleep()
{
    return morva::test::WaitUntil(
        [] { return RTXClock::Sleepers() == 1 && RTXClock::EarliestWake() > RTXClock::Now(); });
}

}  // namespace

TEST(AudioTransferFailure, ARefusingCardNeitherSpinsTheThreadNorFloodsTheLogAndItsPeriodsFlowOnceReady)
{
    morva::test::LogCapture log;
    morva::test::VirtualClock clock;
    RefusingCard card;
    HostPathCounts before;
    ASSERT_EQ(card.ReadHostPathCounts(&before), err::NoError);
    ASSERT_EQ(card.Initialize(), err::NoError);

    // Refused: one transfer a tick at most, over two virtual seconds.
    ASSERT_TRUE(Asleep());
    const uint64_t first = card.transfers.load();
    EXPECT_EQ(first, 1u);
    constexpr int kTicksPerSecond = 291;
    constexpr int kTicks = 2 * kTicksPerSecond + 10;
    for (int i = 0; i < kTicks; ++i) {
        RTXClock::AdvanceTicks(1);
        ASSERT_TRUE(Asleep());
    }
    const uint64_t refused = card.refused.load();
    EXPECT_LE(refused, first + kTicks);
    EXPECT_GE(refused, first + kTicks / 2);
    // The first refusal at once, then a count a second: two of them.
    EXPECT_EQ(log.Count("Audio: transfer of buffer 0 failed (" + std::to_string(int(err::BadValue)) + ")\n"), 1);
    EXPECT_EQ(log.Count(" times\n"), 2);

    // Ready: a period a tick, every sample of the pattern in order.
    card.ready = true;
    constexpr int kPeriods = 40;
    for (int i = 0; i < kPeriods + 2; ++i) {
        RTXClock::AdvanceTicks(1);
        ASSERT_TRUE(Asleep());
    }
    Audio::ShutdownThread();
    ASSERT_FALSE(Audio::ThreadRunning());
    ASSERT_GE(card.moved.load(), uint64_t(kPeriods));
    ASSERT_EQ(card.heard.size(), card.moved.load() * kPeriodSamples);
    for (size_t n = 0; n < card.heard.size(); ++n)
        ASSERT_EQ(card.heard[n], Pattern((long long)n)) << "sample " << n;
    // The refusals left after the last count line are logged once they end,
    // and all of them reach the run's counts.
    EXPECT_EQ(log.Count(" times\n"), 3);
    HostPathCounts after;
    ASSERT_EQ(card.ReadHostPathCounts(&after), err::NoError);
    const HostPathCounts run = after.Since(before);
    EXPECT_EQ(run.failedTransfers, refused);
    EXPECT_TRUE(run.HasGap());
}

namespace {
class NoPeriodWait : public cardtest::ClassicUnit {};
}  // namespace

// The host's streaming driver on a card that is not the audio-only one:
// the card has no period wait. The thread asks once, says so, and sleeps.
TEST_F(NoPeriodWait, TheThreadAsksOnceAndSleepsUntilShutDown)
{
    morva::test::LogCapture log;
    Build("card_kind = plus\ncard_count = 1\n");
    Tovel *t = Tovel::Create(1);
    ASSERT_NE(t, nullptr);
    (void)t->Initialize(0);
    morva::test::VirtualClock clock;
    constexpr long long kDay = 24LL * 3600 * 1000000;
    {
        AudioPellucor audio;
        ASSERT_EQ(audio.Initialize(), err::NoError);
        ASSERT_TRUE(morva::test::WaitUntil([&] { return log.Count("Audio: the card has no period wait") == 1; }));
        ASSERT_TRUE(morva::test::WaitUntil([] { return RTXClock::Sleepers() == 1; }));
        EXPECT_GT(RTXClock::EarliestWake() - RTXClock::Now(), kDay);
        RTXClock::AdvanceTicks(100);
        EXPECT_EQ(RTXClock::Sleepers(), 1);
        EXPECT_EQ(log.Count("Audio: the card has no period wait"), 1);
        EXPECT_EQ(log.Count("Audio: transfer of buffer"), 0);
        Audio::ShutdownThread();
        EXPECT_FALSE(Audio::ThreadRunning());
    }
    EXPECT_EQ(log.Count("Audio: Exiting AudioThread\n"), 1);
}
