// Feeding the timecode generator: the controller installs its update
// callback in the synchroniser, and each call works out the card counter at
// which the next frame leaves and the timecode of the position it shows.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/CardCount.h"
#include "audio/Olfin.h"
#include "audio/SMPTE.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "control/ControllerFixture.h"
#include "engine/RI8.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXTask.h"
#include "sim/DeviceTable.h"
#include "sim/SyncCard.h"
#include "sim/Unit.h"
#include "support/ChipUnit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"
#include "sync/Synchronize.h"

namespace controltest {
namespace {

constexpr long long kZero = SampleNumber::ZeroBias();
constexpr long long kRate = 48000;
constexpr long long kOneHour = 3600 * kRate;
constexpr int k30NonDrop = 5;

// The interface chip the synchroniser made marks `at` as the time the last
// timecode frame left: a boundary load restarts its quarter-frame count, so
// the next quarter frame is the first of a frame.
void FrameLeft(long long at)
{
    ASSERT_NE(theOlfin, nullptr);
    (void)theOlfin->SetSMPTEOutTime(SMPTE(), 1, 1);  // no timecode output here: only the count restarts
    const unsigned char word[10] = {};
    (void)theOlfin->HandleInterrupt(0x40, at, 0, word);
}

// A controller built with the synchroniser already made, as the running
// program's bring-up leaves it.
class SmpteOutTest : public ControllerTest {
protected:
    void SetUp() override
    {
        Synchronize::Create(0);
        ControllerTest::SetUp();
        ASSERT_EQ(controller->SampleRate(), (unsigned long)kRate);
        controller->SyncTimecodeRate(k30NonDrop);
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        Synchronize::Destroy();
    }
    // Playing, the engine reading `position` at `count` and system time
    // `sysTime`, the last frame sent at `lastFrame`.
    void Rolling(long long position, unsigned long count, long long sysTime, long long lastFrame)
    {
        controller->State(Controller::Stopped, 0);
        controller->CurSample(SampleNumber(position));
        controller->State(Controller::Playing, 0);
        engine->hardwareSample = SampleNumber(position);
        engine->hardwareCounter = count;
        engine->hardwareTime = sysTime;
        FrameLeft(lastFrame);
    }
};

TEST_F(SmpteOutTest, TheCallbackIsInstalledWhenTheControllerIsBuilt)
{
    EXPECT_EQ(theSynchronizer->UpdateFunction(), &Controller::UpdateSmpteOut);
}

// A synchroniser made (and removed) by the test itself.
struct MadeSynchroniser {
    MadeSynchroniser() { Synchronize::Create(0); }
    ~MadeSynchroniser() { Synchronize::Destroy(); }
};

class SmpteOutLateTest : public ControllerTest {};

TEST_F(SmpteOutLateTest, ASynchroniserMadeAfterConstructionGetsTheCallbackAtStartUp)
{
    ASSERT_EQ(theSynchronizer, nullptr);
    MadeSynchroniser made;
    EXPECT_EQ(theSynchronizer->UpdateFunction(), nullptr);
    Start();
    EXPECT_EQ(theSynchronizer->UpdateFunction(), &Controller::UpdateSmpteOut);
}

TEST_F(SmpteOutTest, NextFrameLeavesAFrameAndAHalfAfterTheLastAtThePlaySpeed)
{
    // 30 fps: at V = R the next frame is 50000 µs after the last one; the
    // counter runs V samples a second from the reading's count and wraps
    // at 24 bits.
    struct Case {
        unsigned long speed;  // 0: the sample rate
        long long sinceLast;  // µs from the last frame to the reading
        unsigned long count;
        unsigned long expected;
    } cases[] = {
        {0, 0, 0x1000, 0x1000 + 2400},          // 50 ms at 48 kHz
        {48000, 10000, 0x1000, 0x1000 + 1920},  // 40 ms ahead
        {96000, 10000, 0x1000, 0x1000 + 1440},  // 25 ms frame period, 15 ms ahead at 96 kHz
        {48000, 10000, 0xffff00, (0xffff00 + 1920) & 0xffffff},
        {48000, 60000, 0x1000, 0x1000},  // already past: nothing ahead
    };
    const long long last = 10000000;
    for (const auto &c : cases) {
        engine->Speed(c.speed);
        FrameLeft(last);
        unsigned long out = 0;
        EXPECT_EQ(controller->NextSmpteOut(c.count, last + c.sinceLast, &out), 0) << c.speed;
        EXPECT_EQ(out, c.expected) << c.speed << " " << c.sinceLast;
    }
}

TEST_F(SmpteOutTest, UpdateGivesTheSynchroniserTheNextFramesPositionAsTimecode)
{
    // One hour in, 10 ms after the last frame: the next frame leaves 1920
    // samples on; forward that is 01:00:00:01.20, in reverse 00:59:59:28.80.
    struct Case {
        long velocity;
        int h, m, s, f, sub;
        unsigned short forward;
    } cases[] = {{kRate, 1, 0, 0, 1, 20, 1}, {-kRate, 0, 59, 59, 28, 80, 0}};
    for (const auto &c : cases) {
        engine->Speed(0);
        engine->velocity = c.velocity;
        Rolling(kZero + kOneHour, 0xffff00, 20010000, 20000000);
        ASSERT_EQ(Controller::UpdateSmpteOut(), 0);
        const SMPTE &t = theSynchronizer->SMPTEOutTime();
        EXPECT_EQ(t.GetRate(), k30NonDrop);
        EXPECT_EQ(int(t.GetHours()), c.h) << c.velocity;
        EXPECT_EQ(int(t.GetMinutes()), c.m) << c.velocity;
        EXPECT_EQ(int(t.GetSeconds()), c.s) << c.velocity;
        EXPECT_EQ(int(t.GetFrames()), c.f) << c.velocity;
        EXPECT_EQ(int(t.GetSubFrames()), c.sub) << c.velocity;
        EXPECT_EQ(theSynchronizer->SMPTEOutForward(), c.forward);
    }
}

TEST_F(SmpteOutTest, AGeneratorFailureIsPassedOnAndNothingIsSent)
{
    Rolling(kZero + kOneHour, 0, 1000, 0);
    (void)theSynchronizer->SetSMPTEOutTime(SMPTE(0, 0, 0, 0, 0, k30NonDrop), 1, 0);
    // A boundary load and no quarter frame since: the generator has no
    // frame-out time to give.
    (void)theOlfin->SetSMPTEOutTime(SMPTE(), 1, 1);
    unsigned long out = 0x55;
    EXPECT_NE(controller->NextSmpteOut(0, 1000, &out), err::NoError);
    EXPECT_EQ(out, 0x55ul);
    EXPECT_EQ(Controller::UpdateSmpteOut(), 1);
    EXPECT_EQ(int(theSynchronizer->SMPTEOutTime().GetHours()), 0);
}

// On a unit with the sync card, the chip made before the synchroniser as
// the running program's audio bring-up makes it: the card's quarter-frame
// interrupts run the controller's update, and the time it works out is
// written to the card's timecode output.
class SmpteOutOnCard : public ControllerTest {
protected:
    void SetUp() override
    {
        RTXClock::DriverThread(RTXTask::ActiveID());  // the chip's settle sleeps pass at once
        ASSERT_NO_FATAL_FAILURE(morva::test::BringChipUnit(
            "card_kind = classic\ncard_count = 1\nsync_card = 2\nmadi_card = 0\ndisk_count = 0\n"));
        Synchronize::Create(0);
        ControllerTest::SetUp();
        controller->SyncTimecodeRate(k30NonDrop);
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        Synchronize::Destroy();
        morva::test::RemoveChipUnit();
    }
    std::shared_ptr<sim::SyncCard> Card()
    {
        return std::dynamic_pointer_cast<sim::SyncCard>(
            sim::DeviceTable::Instance().Find(SyncProcInterface::kTB7Device));
    }
    // Posts interrupt records and waits until the chip has handled the last.
    void Post(std::vector<std::array<uint32_t, 6>> records)
    {
        const long long marker = ++lastMarker;
        records.push_back({0, uint32_t(marker), 0, 0, 0, 0});
        for (const auto &r : records)
            Card()->PostInterrupt(r);
        EXPECT_TRUE(morva::test::WaitUntil(
            [&] {
                auto kept = theOlfin->Interrupts();
                return !kept.empty() && kept.back().time == marker && kept.back().source == 0;
            },
            std::chrono::seconds(60)));
    }
    static std::array<uint32_t, 6> QuarterFrame(long long time) { return {0x40, uint32_t(time), 0, 0, 0, 0}; }
    // The card's timecode output registers (the TB7 maps them 288 down).
    uint32_t OutRegister(unsigned reg) { return Card()->Register(reg - 288); }

    long long lastMarker = 1;
    morva::test::ScopedUnitHome home;
};

TEST_F(SmpteOutOnCard, AQuarterFrameRunsTheUpdateAndTheTimeReachesTheOutput)
{
    EXPECT_EQ(theSynchronizer->UpdateFunction(), &Controller::UpdateSmpteOut);
    // One hour in, forward; the engine read 10 ms after the frame left.
    controller->State(Controller::Stopped, 0);
    controller->CurSample(SampleNumber(kZero + kOneHour));
    controller->State(Controller::Playing, 0);
    engine->Speed(0);
    engine->velocity = kRate;
    engine->hardwareSample = SampleNumber(kZero + kOneHour);
    engine->hardwareCounter = 0x1000;
    engine->hardwareTime = 20010000;
    (void)theOlfin->SetSMPTEOutTime(SMPTE(), 1, 1);  // the count starts at a frame
    Post({QuarterFrame(20000000), QuarterFrame(20008333)});
    EXPECT_EQ(theSynchronizer->SMPTEOutTime().GetFrames(), 0) << "the update runs at the third quarter frame";
    Post({QuarterFrame(20016666)});
    // The next frame leaves 1920 samples on: 01:00:00:01.
    const SMPTE &t = theSynchronizer->SMPTEOutTime();
    EXPECT_EQ(int(t.GetHours()), 1);
    EXPECT_EQ(int(t.GetFrames()), 1);
    EXPECT_EQ(OutRegister(SyncProcInterface::TimeHours), 1u);
    EXPECT_EQ(OutRegister(SyncProcInterface::TimeMinutes), 0u);
    EXPECT_EQ(OutRegister(SyncProcInterface::TimeSeconds), 0u);
    EXPECT_EQ(OutRegister(SyncProcInterface::BufferedFrames), 1u);
    long long last = 0;
    EXPECT_EQ(theSynchronizer->GetLastFrameOutSysTime(&last), 0);
    EXPECT_EQ(last, 20000000);
}

TEST(SmpteOutAlone, WithoutAControllerTheCallbackLogsAndFails)
{
    ASSERT_EQ(theController, nullptr);
    morva::test::LogCapture log;
    EXPECT_EQ(Controller::UpdateSmpteOut(), 1);
    EXPECT_EQ(log.Count("UpdateSmpteOut: NO CONTROLLER!"), 1);
}

}  // namespace
}  // namespace controltest
