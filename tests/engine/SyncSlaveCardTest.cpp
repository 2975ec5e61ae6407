// The engine's sync slave on a simulated audio-only card with a stepped
// clock: the slave the engine hands to the synchroniser cues and goes,
// which arms the card's go slot with the counter value the slave computed
// (after the card's boundary adjustment) and cues the card; the card
// starts rolling when its counter reaches that value, and the positions
// the slave reports at later latches are the card's own latched positions.
#include <gtest/gtest.h>

#include <vector>

#include "CardEngineFixture.h"
#include "SlaveEngine.h"
#include "engine/RealRI8B.h"
#include "engine/SyncSlaveVesk.h"
#include "sim/DspCard.h"
#include "sync/Synchronize.h"

namespace {

using enginetest::SlaveEngine;

class SlaveOnCard : public enginetest::CardEngine<SlaveEngine> {
protected:
    void SetUp() override
    {
        CardUnit::SetUp();
        Synchronize::Create(0);
        ASSERT_NO_FATAL_FAILURE(BuildCard(48000));
        engine->Initialize();
    }
    void TearDown() override
    {
        CardEngine::TearDown();
        Synchronize::Destroy();
    }
};

TEST_F(SlaveOnCard, ACueAndGoStartsTheCardAtTheCounterItComputed)
{
    ASSERT_NO_FATAL_FAILURE(Poll(10, 4803));  // the counter away from any boundary
    // The slave the engine handed to the synchroniser.
    auto *bound = dynamic_cast<SyncSlaveVesk *>(theSynchronizer->Slave());
    ASSERT_NE(bound, nullptr);
    ASSERT_EQ(bound->Engine(), engine.get());
    SyncSlaveVesk &slave = *bound;
    const long long master = 3'000'000;  // the reference's latched position
    slave.CueAndGo(SampleNumber(master), 1, 0);

    // The card holds the adjusted copies of the timeline pair.
    SampleNumber cue = slave.CueSample();
    unsigned long start = slave.GoCounter();
    theAudio->AdjustCueAndGoBoundary(&cue, &start, 0);
    const long fixed = slave.GetFixedCueSamples();
    ASSERT_GT(fixed, 0);
    EXPECT_EQ(slave.CueSample().Sample(), master + fixed);
    const sim::CrossfadeSlot go = Card()->Slot(0);
    ASSERT_TRUE(go.pending);
    EXPECT_EQ(go.goCounter, start);
    EXPECT_FALSE(Card()->Transport().rolling);
    EXPECT_TRUE(theSynchronizer->SMPTEOutInt()) << "start and cue answered 0: timecode output starts";
    EXPECT_EQ(engine->cues, std::vector<SampleNumber>{cue.Bias()}) << "cued after the start was armed";

    // The card starts when its counter reaches the go counter, from the
    // adjusted cue position.
    (void)Card()->TakeTransportEvents();
    const uint32_t now = Card()->Transport().counter;
    ASSERT_LT(now, start);
    ASSERT_NO_FATAL_FAILURE(Poll(1, int(start - now) - 1));
    EXPECT_FALSE(Card()->Transport().rolling) << "one sample before the go counter";
    ASSERT_NO_FATAL_FAILURE(Poll(1, 1));
    EXPECT_TRUE(Card()->Transport().rolling);
    const auto events = Card()->TakeTransportEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, sim::TransportEvent::Start);
    EXPECT_EQ(uint32_t(events.front().clock) & 0xFFFFFF, start);
    EXPECT_EQ(events.front().sample, (long long)cue.Bias());

    // Each latch after the start: the slave's position is the card's.
    for (int step : {480, 4800, 1}) {
        SCOPED_TRACE(step);
        ASSERT_NO_FATAL_FAILURE(Poll(1, step));
        const SampleNumber latched = slave.GetLatchedTime();
        unsigned long counter = 0;
        SampleNumber card;
        ASSERT_EQ(engine->ReadSyncTime(&counter, &card), err::NoError);
        EXPECT_EQ(counter, slave.GoCounter());
        EXPECT_EQ(latched.Bias().Sample(), card.Sample());
    }
}

}  // namespace
