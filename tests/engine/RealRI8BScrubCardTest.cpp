// Scrubbing on a simulated audio-only card with a stepped clock: the engine
// seeks and sets a scrub speed, the card jogs at the rate the engine sends,
// and the position the status poll reads moves at the seek speed, forward
// and in reverse.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CardEngineFixture.h"
#include "engine/RealRI8B.h"

namespace {

class ScrubEngine : public RealRI8B {
public:
    ScrubEngine() { theRI8 = this; }
    ~ScrubEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
};

class ScrubOnCard : public enginetest::CardEngine<ScrubEngine> {
protected:
    void SetUp() override
    {
        CardUnit::SetUp();
        ASSERT_NO_FATAL_FAILURE(BuildCard(48000));
    }
    // One second of the card's clock in polls of 480 samples; how far the
    // position the polls read moved.
    long long Second()
    {
        const long long before = (long long)engine->CurSample();
        EXPECT_NO_FATAL_FAILURE(Poll(100, 480));
        return (long long)engine->CurSample() - before;
    }
};

TEST_F(ScrubOnCard, PositionMovesAtTheSeekSpeed)
{
    const long long start = 20'000'000;
    ASSERT_EQ(audio->SetSampleCount(SampleNumber(start), SampleNumber(0), SampleNumber(0)), 0);
    (void)engine->FakeCue(SampleNumber(start), 0);
    ASSERT_EQ(engine->Seek(), 0);
    EXPECT_EQ(Second(), 0);  // seeking at speed 0 stands still

    struct Case {
        const char *name;
        long speed;
    } cases[] = {
        {"forward at three quarters", 36000},
        {"forward near play speed", 45000},
        {"reverse at the least scrub rate", -24000},
        {"reverse at 41.1 kHz", -41100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Through standstill, as the controller turns a scrub.
        ASSERT_EQ(engine->SeekSpeed(0, 0xFFFFFFFF), 0);
        ASSERT_EQ(engine->SeekSpeed(c.speed, 0xFFFFFFFF), 0);
        EXPECT_EQ(engine->GetDirection(), c.speed > 0 ? 1 : 0);
        const long long moved = Second();
        EXPECT_LE(std::llabs(moved - c.speed), std::labs(c.speed) / 100) << moved;
        EXPECT_TRUE(Card()->Transport().jogging);
    }
}

}  // namespace
