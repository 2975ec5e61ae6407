// What the controller reads from the inputs on a simulated unit with a
// card and a timecode sync card, through the interface chip's own readers:
// the two-channel digital input's rate and format against the project, and
// the incoming timecode rate, confirmed against the output speed only after
// five seconds of timecode lock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "control/RateFixture.h"
#include "settings/EngineGlobals.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/SyncCard.h"
#include "support/ChipUnit.h"
#include "support/LtcSource.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

namespace controltest {
namespace {

using morva::test::LtcSource;

class InputCheckTest : public RateTest {
protected:
    void SetUp() override
    {
        RTXClock::DriverThread(RTXTask::ActiveID());  // the chip's settle and poll sleeps pass at once
        ASSERT_NO_FATAL_FAILURE(morva::test::BringChipUnit("card_kind = classic\ncard_count = 1\nsync_card = 2\n"
                                                           "madi_card = 0\ndisk_count = 0\n"));
        RateTest::SetUp();
        Start();
    }
    void TearDown() override
    {
        RI8_outputSpeed = 0;
        RateTest::TearDown();
        morva::test::RemoveChipUnit();
    }
    std::shared_ptr<sim::DspCard> Card()
    {
        return std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
    }
    std::shared_ptr<sim::SyncCard> SyncCard()
    {
        return std::dynamic_pointer_cast<sim::SyncCard>(
            sim::DeviceTable::Instance().Find(SyncProcInterface::kTB7Device));
    }
    // The two-channel input's channel status from now on.
    void Input(uint8_t byte0, uint8_t byte3 = 0)
    {
        sim::AESChannelStatus s;
        s.byte0 = byte0;
        s.byte3 = byte3;
        s.readyAfter = 1;
        Card()->SetAESStatus(-1, s);
        RTXClock::Advance(Olfin::kAESCacheMicros);  // past the chip's cached reading
    }
    // Plays `frames` frames of `src` into the timecode input and waits until
    // the chip's reader has taken the last.
    void Play(LtcSource &src, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            src.Next();
            now += src.FrameMicros();
            SyncCard()->PostInterrupt(src.Record(now, false));
        }
        const long long marker = ++now;
        SyncCard()->PostInterrupt({0, uint32_t(marker), uint32_t(uint64_t(marker) >> 32), 0, 0, 0});
        ASSERT_TRUE(morva::test::WaitUntil(
            [&] {
                auto kept = theOlfin->Interrupts();
                return !kept.empty() && kept.back().time == marker;
            },
            std::chrono::seconds(60)));
    }

    long long now = 1'000'000;
    morva::test::ScopedUnitHome home;
};

TEST_F(InputCheckTest, TheTwoChannelInputIsCheckedAgainstTheProjectRate)
{
    ASSERT_EQ(controller->SampleRate(44100, 1), err::NoError);
    P()->DigitalFormat(2);  // two-channel AES/EBU
    struct Row {
        const char *name;
        uint8_t byte0, byte3;
        int badRate, badFormat;
    } rows[] = {
        {"44.1 kHz is good", 0x41, 0, -1, -1},   {"48 kHz is the bad rate", 0x81, 0, 48000, -1},
        {"no rate read is 1", 0x01, 0, 1, -1},   {"S/PDIF on an AES/EBU input", 0x00, 0x00, -1, 1},
        {"32 kHz S/PDIF", 0x20, 0x03, 32000, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        controller->BadSampleRate(-1);
        controller->BadInputFormat(-1);
        Input(r.byte0, r.byte3);
        ASSERT_EQ(controller->DigitalAssign(), err::NoError);
        EXPECT_EQ(controller->BadSampleRate(), r.badRate);
        EXPECT_EQ(controller->BadInputFormat(), r.badFormat);
    }
    // Above 48 kHz the rate is not compared.
    ASSERT_EQ(controller->SampleRate(96000, 1), err::NoError);
    controller->BadSampleRate(-1);
    Input(0x81);
    ASSERT_EQ(controller->DigitalAssign(), err::NoError);
    EXPECT_EQ(controller->BadSampleRate(), -1);
    // Analogue inputs are not read at all.
    ASSERT_EQ(controller->SampleRate(44100, 1), err::NoError);
    P()->DigitalFormat(0);
    controller->BadSampleRate(-1);
    ASSERT_EQ(controller->DigitalAssign(), err::NoError);
    EXPECT_EQ(controller->BadSampleRate(), -1);
}

// R = 48000: R × 2001 / 2002 is 47976 and R × 2001 / 2000 is 48024.
TEST_F(InputCheckTest, TheIncomingTimecodeRateIsConfirmedOnlyAfterFiveSecondsOfLock)
{
    struct Source {
        const char *name;
        LtcSource::Rate rate;
        int read;  // what the reader makes of it
    } sources[] = {
        {"30 fps", LtcSource::Fps30, 5},
        {"24 fps", LtcSource::Fps24, 0},
        {"25 fps", LtcSource::Fps25, 1},
    };
    struct Row {
        int read, project;
        int32_t speed;
        int want;
    } rows[] = {
        {5, 5, 47976, 2},  {5, 5, 47977, 5}, {5, 4, 47976, 2}, {5, 2, 48024, 2}, {5, 3, 48025, 5},
        {5, 1, 40000, 15}, {0, 0, 47976, 6}, {0, 0, 47977, 0}, {0, 6, 48024, 6}, {0, 6, 48025, 0},
        {0, 5, 40000, 10}, {1, 5, 40000, 1}, {1, 1, 48000, 1},
    };
    for (const Source &source : sources) {
        SCOPED_TRACE(source.name);
        controller->SyncLockFlag(0);
        engine->Synchronizer(0);
        LtcSource src(source.rate, 1, 0, 0, 10);
        Play(src, 40);
        ASSERT_EQ(theSynchronizer->GetSMPTEInRate(), source.read);
        const int unconfirmed = source.read == 1 ? 1 : source.read + 10;
        ASSERT_EQ(controller->SmpteRate(source.read == 0 ? 0 : 5), err::NoError);
        RI8_outputSpeed = 47952;
        EXPECT_EQ(controller->IncomingSmpteRate(), unconfirmed) << "not locked";
        engine->Synchronizer(1);
        controller->SyncLockFlag(2);
        EXPECT_NE(controller->LockTime(), 0);
        RTXClock::Advance(5000000);
        EXPECT_EQ(controller->IncomingSmpteRate(), unconfirmed) << "locked for exactly 5 s";
        RTXClock::Advance(1);
        for (const Row &r : rows) {
            if (r.read != source.read)
                continue;
            SCOPED_TRACE("project " + std::to_string(r.project) + " at " + std::to_string(r.speed));
            ASSERT_EQ(controller->SmpteRate(r.project), err::NoError);
            RI8_outputSpeed = r.speed;
            EXPECT_EQ(controller->IncomingSmpteRate(), r.want);
        }
        // Locked to another reference, or no longer locked: unconfirmed again.
        ASSERT_EQ(controller->SmpteRate(5), err::NoError);
        engine->Synchronizer(3);
        EXPECT_EQ(controller->IncomingSmpteRate(), unconfirmed);
        engine->Synchronizer(1);
        controller->SyncLockFlag(1);
        EXPECT_EQ(controller->LockTime(), 0);
        EXPECT_EQ(controller->IncomingSmpteRate(), unconfirmed);
    }
}

}  // namespace
}  // namespace controltest
