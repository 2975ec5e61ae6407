// Feeding the timecode generator: the controller installs its update
// callback in the synchroniser, and each call works out the card counter at
// which the next frame leaves and the timecode of the position it shows.
#include <gtest/gtest.h>

#include <ltc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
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

// Ten seconds of play, forward and in reverse, on the card's quarter-frame
// interrupts at 30 frames a second: the engine's reading moves with the
// interrupts' time, each frame's third quarter frame runs the update, and
// the time each update leaves in the output registers is the frame that
// goes out. The times must run frame after frame without a gap; libltc
// encodes them as the generator's signal (the reverse run as the signal
// of the same frames played backwards) and its decoder must read the same
// unbroken run back, in the direction it was sent.
TEST_F(SmpteOutOnCard, TenSecondsOfPlaySendAnUnbrokenRunOfFramesBothWays)
{
    constexpr int kFrames = 300;
    constexpr long long kStart = 30'000'000;  // µs, the first frame's quarter frame
    const auto micros = [](long long quarters) { return kStart + quarters * 1'000'000 / 120; };
    struct Case {
        const char *what;
        long velocity;
        long long from;  // frames after 01:00:00:00
        int first;       // the first frame sent, the same way
    } cases[] = {
        {"forward", kRate, 0, 1},
        {"reverse", -kRate, 20 * 30, 20 * 30 - 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const long long start = kZero + kOneHour + c.from * (kRate / 30);
        controller->State(Controller::Stopped, 0);
        controller->CurSample(SampleNumber(start));
        controller->State(Controller::Playing, 0);
        engine->Speed(0);
        engine->velocity = c.velocity;
        (void)theOlfin->SetSMPTEOutTime(SMPTE(), 1, 1);  // the count starts at a frame
        std::vector<long long> sent;                     // frames after 01:00:00:00
        for (int k = 0; k < kFrames; ++k) {
            // The engine read 1 ms before the third quarter frame.
            const long long read = micros(4LL * k + 2) - 1000;
            const long long moved = (read - kStart) * kRate / 1'000'000;
            const SampleNumber at(start + (c.velocity > 0 ? moved : -moved));
            engine->hardwareSample = at;
            engine->hardwareCounter = (unsigned long)moved & 0xffffff;
            engine->hardwareTime = read;
            controller->CurSample(at);
            Post({QuarterFrame(micros(4LL * k)), QuarterFrame(micros(4LL * k + 1)), QuarterFrame(micros(4LL * k + 2)),
                  QuarterFrame(micros(4LL * k + 3))});
            EXPECT_EQ(OutRegister(SyncProcInterface::TimeHours), 1u);
            sent.push_back(
                ((OutRegister(SyncProcInterface::TimeMinutes) * 60 + OutRegister(SyncProcInterface::TimeSeconds)) * 30 +
                 OutRegister(SyncProcInterface::BufferedFrames)));
        }
        const long long step = c.velocity > 0 ? 1 : -1;
        ASSERT_EQ(sent.front(), c.first);
        for (size_t i = 1; i < sent.size(); ++i)
            ASSERT_EQ(sent[i] - sent[i - 1], step) << "frame " << i;

        // The signal: each frame's word in the order it goes out; in reverse
        // the generator sends what the forward words played backwards give.
        LTCEncoder *encoder = ltc_encoder_create(double(kRate), 30, LTC_TV_525_60, 0);
        ASSERT_NE(encoder, nullptr);
        std::vector<long long> order = sent;
        if (step < 0)
            std::reverse(order.begin(), order.end());
        std::vector<ltcsnd_sample_t> signal;
        for (long long f : order) {
            SMPTETimecode tc{};
            std::memcpy(tc.timezone, "+0000", 6);
            tc.hours = 1;
            tc.mins = (unsigned char)(f / 1800);
            tc.secs = (unsigned char)(f / 30 % 60);
            tc.frame = (unsigned char)(f % 30);
            ltc_encoder_set_timecode(encoder, &tc);
            ltc_encoder_encode_frame(encoder);
            ltcsnd_sample_t *buffer = nullptr;
            const int n = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
            signal.insert(signal.end(), buffer, buffer + n);
        }
        ltc_encoder_free(encoder);
        if (step < 0)
            std::reverse(signal.begin(), signal.end());

        LTCDecoder *decoder = ltc_decoder_create(int(kRate / 30), 32);
        ASSERT_NE(decoder, nullptr);
        std::vector<long long> heard;
        int reversed = 0;
        for (size_t at = 0; at < signal.size(); at += 1024) {
            ltc_decoder_write(decoder, signal.data() + at, std::min<size_t>(1024, signal.size() - at), ltc_off_t(at));
            LTCFrameExt frame;
            while (ltc_decoder_read(decoder, &frame)) {
                SMPTETimecode tc{};
                ltc_frame_to_time(&tc, &frame.ltc, 0);
                EXPECT_EQ(tc.hours, 1);
                heard.push_back((tc.mins * 60 + tc.secs) * 30 + tc.frame);
                reversed += frame.reverse != 0;
            }
        }
        ltc_decoder_free(decoder);
        // The decoder may miss the word at either end, where the signal
        // starts or stops mid-word; every other word comes back in order.
        ASSERT_GE(heard.size(), sent.size() - 2);
        const auto first = std::find(sent.begin(), sent.end(), heard.front());
        ASSERT_NE(first, sent.end()) << heard.front();
        EXPECT_LE(first - sent.begin(), 1);
        for (size_t i = 1; i < heard.size(); ++i)
            ASSERT_EQ(heard[i] - heard[i - 1], step) << "decoded word " << i;
        EXPECT_EQ(reversed, step < 0 ? int(heard.size()) : 0);
    }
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
