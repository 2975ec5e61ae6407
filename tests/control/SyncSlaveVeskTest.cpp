// The engine's sync slave on the controller's engine double at 48 kHz: the
// stop one twelfth of a second ahead, the fixed cue time and the cue
// time-out, the cue-and-go's counter value and start position (with the
// sync offset, across the counter's wrap, through the cards' boundary
// adjustment, start before cue, timecode output only after both), the
// asynchronous project's chase, the latched position's timeline pair, the
// PLL check on each kind of unit, the trigger, the lock flag and the
// timecode output's start.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "control/SlipTestSupport.h"
#include "engine/SyncSlaveVesk.h"
#include "sync/Synchronize.h"

namespace controltest {
namespace {

constexpr long long kAt = kZero + 1'000'000;
constexpr long kFixedCue = 24000;  // 500,000 µs at 48 kHz

// An unbiased position as the engine double writes it.
std::string Hex(long long offset) { return TestRI8::Position(SampleNumber(kZero + offset)); }

// The engine double with a latch, a present counter value, a sync offset
// and a going state the test sets; a cue a test may refuse.
class SlaveRI8 : public SlipRI8 {
public:
    err::Code ReadSyncTime(unsigned long *counter, SampleNumber *sample) override
    {
        if (counter)
            *counter = latchCounter;
        if (sample)
            *sample = SampleNumber(kZero);
        return err::NoError;
    }
    int IsGoing() const override { return going; }
    err::Code Cue(SampleNumber sample) override
    {
        const err::Code result = HeartRI8::Cue(sample);
        return cueResult != err::NoError ? cueResult : result;
    }
    void Offset(long long samples, int negative)
    {
        syncOffset.Store(samples);
        syncSign.Store(negative);
    }
    // Two processors, each carrying half of the tracks (else one).
    void TwoCards(bool two) { processorTracks = two ? kTracks / 2 : kTracks; }
    void SmpteOutFrom(long long sample) { startSmpteOutSample.Store(sample); }

    unsigned long latchCounter = 0;
    int going = 0;
    err::Code cueResult = err::NoError;
};

// A card whose cue boundary is 64 samples (rounded down) and whose starts
// fall on counter values of 16, the position moving back with the counter.
class GridAudio : public ClipAudio {
public:
    SampleNumber CueBoundary(SampleNumber s, int) const override { return SampleNumber(s - s % 64); }
    void AdjustCueAndGoBoundary(SampleNumber *sample, unsigned long *counter, int) const override
    {
        const unsigned long cut = *counter % 16;
        *counter -= cut;
        *sample -= (long long)cut;
    }
};

class SyncSlaveTest : public HeartbeatTest {
protected:
    void SetUp() override
    {
        HeartbeatTest::SetUp();
        controller.reset();
        engine.reset();
        auto own = std::make_unique<SlaveRI8>();
        ri8 = own.get();
        engine = std::move(own);
        controller = std::make_unique<HeartController>();
        controller->Song()->SampleRate(48000);
        ri8->ValidRange(SampleNumber(kZero - 0x1000000), SampleNumber(kZero + 100'000'000));
        ri8->fixedCueMicros = 500000;
        ri8->At(kAt);
        controller->CurSample(SampleNumber(kAt));
        slave = std::make_unique<SyncSlaveVesk>(ri8);
        Synchronize::Create(0);
    }
    void TearDown() override
    {
        Synchronize::Destroy();
        slave.reset();
        link.reset();
        HeartbeatTest::TearDown();
    }
    void Link(bool master, bool soloed) { link = std::make_unique<HeartLink>(master, false, soloed); }
    // Transport operations of the engine double, without its other calls.
    std::vector<std::string> Transport() const
    {
        std::vector<std::string> found;
        for (const auto &op : ri8->Ops())
            if (op.rfind("Go ", 0) == 0 || op.rfind("Cue ", 0) == 0 || op.rfind("Pause", 0) == 0)
                found.push_back(op);
        return found;
    }
    static std::string Counter(unsigned long c) { return TestRI8::Counter(c); }

    GridAudio audio;
    SlaveRI8 *ri8 = nullptr;
    std::unique_ptr<SyncSlaveVesk> slave;
    std::unique_ptr<HeartLink> link;
};

// A stop while going pauses one twelfth of a second (4,000 samples) ahead
// in the direction of play, on the cue boundary; while not going at once.
// An aborted cue-and-go stops the same way with its own log line.
TEST_F(SyncSlaveTest, AStopWhileGoingPausesATwelfthOfASecondAhead)
{
    const auto grid = [](long long x) { return Hex(x - x % 64); };
    struct Case {
        const char *name;
        int going, direction;
        bool abort;
        std::string pause;
    } cases[] = {
        {"forward", 1, 1, false, grid(1'000'005 + 4000)},
        {"backward", 1, 0, false, grid(1'000'005 - 4000)},
        {"standing", 0, 1, false, "now"},
        {"aborted", 1, 1, true, grid(1'000'005 + 4000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ri8->going = c.going;
        ri8->At(kAt + 5);
        controller->Direction(c.direction);
        ri8->ClearOps();
        morva::test::LogCapture log;
        c.abort ? slave->AbortCueAndGo() : slave->StopPlaying();
        EXPECT_EQ(Transport(), std::vector<std::string>{"Pause " + c.pause + " 1"});
        EXPECT_EQ(log.Count(c.abort ? "SyncSlave::AbortCueAndGo()" : "SyncSlave::StopPlaying()"), 1) << log.Text();
    }
}

// A fixed cue of 500,000 µs is 24,000 samples at 48 kHz and a cue fails
// from two cue times after it began; an unsoloed link master cues with
// the link master's time, a soloed one and a slave with the engine's.
TEST_F(SyncSlaveTest, TheFixedCueTimeAndTheCueTimeOut)
{
    EXPECT_EQ(slave->GetFixedCueMicroSecs(), 500000);
    EXPECT_EQ(slave->GetFixedCueSamples(), kFixedCue);
    const long long started = 7'000'000;
    EXPECT_FALSE(slave->DidCueFail(started + 999'999, started));
    EXPECT_TRUE(slave->DidCueFail(started + 1'000'000, started));

    struct Case {
        const char *name;
        bool master, soloed;
        long samples;
    } cases[] = {
        {"unsoloed master", true, false, 12000},
        {"soloed master", true, true, kFixedCue},
        {"slave", false, false, kFixedCue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Link(c.master, c.soloed);
        link->MasterFixedCueMicroSecs(250000);
        EXPECT_EQ(slave->GetFixedCueSamples(), c.samples);
    }
}

// Locating adds the sync offset and lands on the cue boundary.
TEST_F(SyncSlaveTest, ACueAddsTheSyncOffsetOnTheCueBoundary)
{
    ri8->Offset(1000, 0);
    morva::test::LogCapture log;
    slave->Cue(SampleNumber(500'000));
    const long long expected = 501'000 - 501'000 % 64;
    EXPECT_EQ(slave->CueSample().Sample(), expected);
    EXPECT_EQ(Transport(), std::vector<std::string>{"Cue " + Hex(expected)});
    char line[64];
    std::snprintf(line, sizeof line, "SyncSlave::Cue(%09llx)", expected);
    EXPECT_EQ(log.Count(line), 1) << log.Text();
}

// A cue-and-go starts the fixed cue time after now, at the latched
// position plus the delay plus the ticks elapsed since the latch (minus
// them backward), with the sync offset; the counter straddles the 24-bit
// wrap in the second case (elapsed 32, not a large negative number). The
// start comes before the cue, both with the cards' adjusted copies, then
// the timecode output starts; the pair keeps the unadjusted values.
TEST_F(SyncSlaveTest, ACueAndGoStartsTheFixedCueTimeAfterNow)
{
    struct Case {
        const char *name;
        int direction;
        unsigned long latch, now;
        long long offset;
        int negative;
        long elapsed;
    } cases[] = {
        {"forward", 1, 0x001000, 0x001203, 0, 0, 0x203},    {"across the wrap", 1, 0xFFFFF0, 0x000010, 0, 0, 32},
        {"backward", 0, 0x400000, 0x400100, 0, 0, 0x100},   {"positive offset", 1, 0x2000, 0x2005, 4800, 0, 5},
        {"negative offset", 0, 0x2000, 0x2005, 4800, 1, 5},
    };
    const long long t = 2'000'000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ri8->latchCounter = c.latch;
        ri8->counterNow = c.now;
        ri8->Offset(c.offset, c.negative);
        ri8->ClearOps();
        theSynchronizer->DisableSMPTEOutInt();
        morva::test::LogCapture log;
        slave->CueAndGo(SampleNumber(t), c.direction, 0);

        const unsigned long go = (c.latch + (unsigned long)kFixedCue + (unsigned long)c.elapsed) & 0xFFFFFF;
        const long long delay = kFixedCue + c.elapsed;
        const long long signedOffset = c.negative ? -c.offset : c.offset;
        const long long cue = (c.direction == 1 ? t + delay : t - delay) + signedOffset;
        EXPECT_EQ(slave->GoCounter(), go);
        EXPECT_EQ(slave->CueSample().Sample(), cue);
        const unsigned long cut = go % 16;
        EXPECT_EQ(Transport(), (std::vector<std::string>{"Go " + std::to_string(c.direction) + " " + Counter(go - cut),
                                                         "Cue " + Hex(cue - (long long)cut)}));
        EXPECT_TRUE(theSynchronizer->SMPTEOutInt()) << "the timecode output starts";
        char delta[32];
        std::snprintf(delta, sizeof delta, "DELTA24=%06xH", unsigned(c.elapsed));
        EXPECT_EQ(log.Count(delta), 1) << log.Text();
    }
}

// The timecode output starts only when both the start and the cue
// answered 0; a refused start is not followed by a cue.
TEST_F(SyncSlaveTest, ARefusedStartOrCueStartsNoTimecode)
{
    struct Case {
        const char *name;
        int goResult;
        err::Code cueResult;
        size_t ops;
    } cases[] = {
        {"start refused", 1, err::NoError, 1},
        {"cue refused", 0, err::CommandRefused, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ri8->opResult = c.goResult;
        ri8->cueResult = c.cueResult;
        ri8->ClearOps();
        theSynchronizer->DisableSMPTEOutInt();
        slave->CueAndGo(SampleNumber(100'000), 1, 0);
        EXPECT_EQ(Transport().size(), c.ops);
        EXPECT_FALSE(theSynchronizer->SMPTEOutInt());
    }
}

// In an asynchronous project with clips playing the synchronous tracks are
// slipped to the master instead and the engine's transport starts
// nothing; without clips the engine starts as usual.
TEST_F(SyncSlaveTest, AnAsynchronousProjectSlipsTheSynchronousTracks)
{
    controller->Song()->AsynchronousPlayback(1);
    controller->ForceState(Controller::Playing);
    controller->ClipMask(PhysicalChannelMask(1, 0));
    ri8->latchCounter = 0x1000;
    ri8->counterNow = 0x1000;
    ri8->hardwareCounter = 0x1000;
    ri8->ClearOps();
    slave->CueAndGo(SampleNumber(3'000'000), 1, 0);
    EXPECT_TRUE(Transport().empty());
    // The master is where the latch said, plus the ticks since: the
    // synchronous tracks slip from the engine's position to it.
    EXPECT_EQ(controller->SyncSlipSamples().Sample(), 3'000'000 + kZero - kAt);

    controller->ClipMask(PhysicalChannelMask());
    slave->CueAndGo(SampleNumber(3'000'000), 1, 0);
    EXPECT_EQ(Transport().size(), 2u) << "no clip plays: the engine starts";
}

// The latched position moves the timeline pair by the counter ticks since
// the pair's counter in the engine's direction and removes the sync
// offset; the same latch twice gives one position.
TEST_F(SyncSlaveTest, TheLatchedPositionFollowsTheTimelinePair)
{
    ri8->Offset(480, 0);
    ri8->latchCounter = 0x10000;
    ri8->counterNow = 0x10000;
    slave->CueAndGo(SampleNumber(1'000'000), 1, 0);
    const long long start = 1'000'000 + kFixedCue;  // reference time at the start
    ASSERT_EQ(slave->GoCounter(), 0x10000ul + kFixedCue);

    // Between the cue-and-go and the start: before the start position.
    ri8->latchCounter = 0x10000 + kFixedCue - 100;
    EXPECT_EQ(slave->GetLatchedTime().Sample(), start - 100);
    EXPECT_EQ(slave->GetLatchedTime().Sample(), start - 100) << "the same latch again";
    ri8->latchCounter = 0x10000 + kFixedCue + 900;
    EXPECT_EQ(slave->GetLatchedTime().Sample(), start + 900);
    EXPECT_EQ(slave->GoCounter(), 0x10000ul + kFixedCue + 900);

    ri8->engineDirection = 0;
    ri8->latchCounter = 0x10000 + kFixedCue + 1900;
    EXPECT_EQ(slave->GetLatchedTime().Sample(), start - 100) << "backward: later latches are earlier";
}

// The PLL check runs on an unsoloed link master or a two-card engine: a
// PLL that comes into lock while not playing resyncs the link once, while
// playing never; an active watchdog forces the status to 0. A single-card
// unit outside the link (or a soloed master) does neither.
TEST_F(SyncSlaveTest, ThePLLCheckResyncsOnceWhenTheLockComesWhileNotPlaying)
{
    struct Case {
        const char *name;
        bool linked, master, soloed, twoCards;
        bool checks;
    } cases[] = {
        {"unsoloed link master", true, true, false, false, true},
        {"two cards", true, false, false, true, true},
        {"single card outside the link", true, false, false, false, false},
        {"soloed master", true, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Link(c.master, c.soloed);
        ri8->TwoCards(c.twoCards);
        SyncSlaveVesk s(ri8);
        int pll = 0;
        s.PLLCheck(&pll, 0, 1);  // out of lock
        pll = 1;
        s.PLLCheck(&pll, 0, 0);  // locks while playing
        pll = 0;
        s.PLLCheck(&pll, 0, 1);
        pll = 1;
        s.PLLCheck(&pll, 0, 1);  // locks while not playing
        s.PLLCheck(&pll, 0, 1);  // stays locked
        EXPECT_EQ(link->SyncResets(), c.checks ? 1 : 0);
        s.PLLCheck(&pll, 1, 1);
        EXPECT_EQ(pll, c.checks ? 0 : 1) << "the watchdog";
        EXPECT_EQ(s.LastPLLLocked(), c.checks ? 0 : 1);
        ri8->TwoCards(false);
    }
}

// The trigger is claimed and released under the controller task's ID and
// so shared with the engine's other users.
TEST_F(SyncSlaveTest, TheTriggerBelongsToTheControllerTask)
{
    const int other = controller->ID() ^ 0x77;
    ASSERT_EQ(slave->ClaimTrigger(), 1);
    EXPECT_EQ(ri8->TriggerOwner(), controller->ID());
    EXPECT_EQ(ri8->ClaimTrigger(other), 0) << "another user is refused";
    slave->ReleaseTrigger();
    EXPECT_EQ(ri8->TriggerOwner(), 0);
    EXPECT_EQ(ri8->ClaimTrigger(other), 1);
    EXPECT_EQ(slave->ClaimTrigger(), 0) << "held by the other user";
    slave->ReleaseTrigger();
    EXPECT_EQ(ri8->TriggerOwner(), other) << "only the owner releases it";
    ri8->ReleaseTrigger(other);
}

// The lock flag goes to the link; the timecode output counts as started
// once the position has passed its start in the direction of play.
TEST_F(SyncSlaveTest, TheLockFlagAndTheTimecodeOutputsStart)
{
    Link(true, false);
    EXPECT_EQ(link->LocalLockedFlag(), 1);
    slave->LocalLockedFlag(0);
    EXPECT_EQ(link->LocalLockedFlag(), 0);

    ri8->SmpteOutFrom(kAt);
    struct Case {
        int direction;
        long long cur;
        int started;
    } cases[] = {
        {1, kAt + 1, 1}, {1, kAt, 0}, {1, kAt - 1, 0}, {0, kAt + 1, 0}, {0, kAt, 0}, {0, kAt - 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.direction) + " " + std::to_string(c.cur - kAt));
        controller->Direction(c.direction);
        controller->CurSample(SampleNumber(c.cur));
        EXPECT_EQ(slave->SmpteOutStartedFlag(), c.started);
    }
}

}  // namespace
}  // namespace controltest
