// The status poll against simulated cards: on an audio-only card whose
// stepped clock runs at an odd rate the measured output rate settles on the
// card's rate, and while seeking the shown rate follows the jog rate; on two
// cards whose clocks run apart the stopped engine sees which of sample,
// counter and time have parted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "CardEngineFixture.h"
#include "engine/RealRI8B.h"
#include "settings/EngineGlobals.h"
#include "support/LogCapture.h"

namespace {

class SeekingEngine : public RealRI8B {
public:
    SeekingEngine() { theRI8 = this; }
    ~SeekingEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    // The engine's own Seek stays reachable beside the test's.
    using RealRI8B::Seek;
    void Seek(unsigned long rate)
    {
        state = Seeking;
        jogRate = rate;
    }
};

class PollOnCard : public enginetest::CardEngine<SeekingEngine> {
protected:
    void SetUp() override
    {
        CardUnit::SetUp();
        ASSERT_NO_FATAL_FAILURE(BuildCard(47952));
    }
    // `polls` firings of the queue timer, 330 card samples apart (about
    // 6.9 ms).
    void Run(int polls) { ASSERT_NO_FATAL_FAILURE(Poll(polls, 330)); }
};

TEST_F(PollOnCard, MeasuredRateSettlesOnTheCardsClock)
{
    RI8_outputSpeed = 0;
    Run(1500);
    EXPECT_LE(std::abs(RI8_outputSpeed.load() - 47952), 1) << RI8_outputSpeed.load();
    EXPECT_EQ(RI8_interSpeed.load(), RI8_outputSpeed.load());

    engine->Seek(3u << 23);  // one and a half times play speed
    Run(20);
    EXPECT_LE(std::abs(RI8_outputSpeed.load() - 47952), 1);
    EXPECT_EQ(RI8_interSpeed.load(), int32_t((long long)RI8_outputSpeed.load() * (3 << 23) / (1 << 24)));
}

}  // namespace

namespace {

// An engine on two audio processors of 24 tracks each.
class TwoProcessorEngine : public RealRI8B {
public:
    TwoProcessorEngine()
    {
        theRI8 = this;
        processorTracks = 24;
    }
    ~TwoProcessorEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    void Going() { state = RI8::Going; }
};

// Two simulated cards whose clocks run apart: each counts samples on its
// own microsecond clock at its own rate, and the stopped engine reads both
// cards' status to see whether they still run in step.
class TwoSkewedCards : public enginetest::CardEngine<TwoProcessorEngine> {
protected:
    void SetUp() override
    {
        CardUnit::SetUp();
        ASSERT_NO_FATAL_FAILURE(BuildCards(
            "plus", [this] { return micros[0].load(); }, [this] { return micros[1].load(); }));
    }
    // Both clocks move by `us` microseconds.
    void Advance(int64_t us)
    {
        micros[0] += us;
        micros[1] += us;
    }
    int Bits() { return engine->IsMultiProcessorUnaligned(); }

    std::atomic<int64_t> micros[2]{{1'000'000}, {1'000'000}};
};

TEST_F(TwoSkewedCards, AlignmentBitsFollowTheCardsClocks)
{
    Advance(1'000'000);
    EXPECT_EQ(Bits(), 0) << "in step";

    // Card 2's clock runs 900 samples a second fast: the counters part by
    // more than the 800 allowed while the times agree.
    Card(2)->SetSampleRate(48900);
    Advance(1'000'000);
    EXPECT_EQ(Bits(), 2) << "counter skew";
    // As slow for a second: the counters meet again.
    Card(2)->SetSampleRate(47100);
    Advance(1'000'000);
    EXPECT_EQ(Bits(), 0) << "counters back in step";
    Card(2)->SetSampleRate(48000);

    // Card 2's time lags card 1's by more than 25 ms, its counter does not.
    Card(1)->SetClock([this] { return micros[0].load(); });
    Card(2)->SetClock([this] { return micros[1].load() - 30'000; });
    Advance(500'000);
    EXPECT_EQ(Bits(), 4) << "time skew";
    Card(2)->SetClock([this] { return micros[1].load() - 20'000; });
    Card(1)->SetClock([this] { return micros[0].load(); });
    Advance(500'000);
    EXPECT_EQ(Bits(), 0) << "time skew within 25 ms";

    // The cards stand at different samples.
    Card(1)->SetPosition(0x4000000, false);
    Card(2)->SetPosition(0x4000010, false);
    morva::test::LogCapture log;
    EXPECT_EQ(Bits(), 1) << "sample skew";
    EXPECT_EQ(log.Count("SAMPLE:1  COUNT:0  TIME:0"), 1) << log.Text();
    Card(2)->SetPosition(0x4000000, false);
    EXPECT_EQ(Bits(), 0);

    // Only a stopped engine compares the cards.
    Card(2)->SetPosition(0x4000010, false);
    engine->Going();
    EXPECT_EQ(Bits(), 0);
}

}  // namespace
