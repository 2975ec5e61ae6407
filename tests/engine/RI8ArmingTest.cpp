// Arming now and at auto punch points, monitor mute and restore (their
// settle waits follow the hand-stepped tick), and the solo masks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "rtx/RTXClock.h"
#include "rtx/TickFixture.h"
#include "support/LogCapture.h"
#include "support/RecordingPageView.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

using namespace enginetest;

namespace {

struct ArmCall {
    PhysicalChannelMask arm, monitor;
    long long at;
    bool operator==(const ArmCall &o) const { return arm == o.arm && monitor == o.monitor && at == o.at; }
};

// Records every Arm and answers re-issued (nested) ones with a chosen
// result.
class ArmingEngine : public OpenEngine {
public:
    err::Code Arm(PhysicalChannelMask arm, PhysicalChannelMask monitor, SampleNumber at) override
    {
        calls.push_back({arm, monitor, (long long)at});
        bool reissue = depth > 0;
        ++depth;
        int result = RI8::Arm(arm, monitor, at);
        --depth;
        return err::ToCode(reissue ? nested : result);
    }
    void Storage(PhysicalChannelMask m) { installedStorageTracks = m; }
    void AudioTracks(PhysicalChannelMask m) { installedAudioTracks = m; }
    void AnalogAvailable(int on) { analogIOAvailable = on; }
    void ArmAndMonitor(PhysicalChannelMask arm, PhysicalChannelMask monitor)
    {
        armMask = arm;
        monitorMask = monitor;
    }
    std::vector<ArmCall> calls;
    int nested = 0;
    int depth = 0;
};

const PhysicalChannelMask kAll = PhysicalChannelMask::AllTracks();
const PhysicalChannelMask kNone;
const PhysicalChannelMask kFirst24(0xFFFFFF, 0);

// A display facade with a recording page view, the facade while it lives.
class TestGrafix : public Grafix {
public:
    int SoloTrack(int index) const { return views.page.SoloTrack(index); }
    morva::test::RecordingScreen views;
};

}  // namespace

TEST(RI8Arming, ArmNowAndAtPunchPoints)
{
    RateController controller;
    ArmingEngine e;
    e.Storage(kFirst24);  // the disk groups carry tracks 0 to 23 only

    // Now: only tracks with a disk group arm; the monitor mask is kept whole.
    EXPECT_EQ(e.Arm(kAll, PhysicalChannelMask(0x3, 0x1), SampleNumber::Immediate()), 0);
    EXPECT_EQ(e.ArmMask(), kFirst24);
    EXPECT_EQ(e.MonitorMask(), PhysicalChannelMask(0x3, 0x1));
    EXPECT_EQ((long long)e.AutoPunchInSample(), -1);
    EXPECT_EQ((long long)e.AutoPunchOutSample(), -1);

    // Nothing to record at a real sample: only the punch-out point.
    (void)e.Arm(kNone, PhysicalChannelMask(0x5, 0), SampleNumber(0x5000000));
    EXPECT_EQ((long long)e.AutoPunchOutSample(), 0x5000000);
    EXPECT_EQ(e.AutoPunchOutTracks(), PhysicalChannelMask(0x5, 0));
    EXPECT_EQ((long long)e.AutoPunchInSample(), -1);
    (void)e.CancelAutoPunch();

    // Tracks to record at a real sample: only the punch-in point.
    (void)e.Arm(PhysicalChannelMask(0x6, 0x6), kNone, SampleNumber(0x4800000));
    EXPECT_EQ((long long)e.AutoPunchInSample(), 0x4800000);
    EXPECT_EQ(e.AutoPunchInTracks(), PhysicalChannelMask(0x6, 0));  // limited to storage
    EXPECT_EQ((long long)e.AutoPunchOutSample(), -1);
    EXPECT_EQ(e.ArmMask(), kFirst24);  // the arming of now is untouched

    (void)e.CancelAutoPunch();
    EXPECT_EQ((long long)e.AutoPunchInSample(), -1);
    EXPECT_TRUE(e.AutoPunchInTracks().IsZero());
}

TEST(RI8Arming, ArmingNowReissuesThePendingPunchPoints)
{
    RateController controller;
    controller.Arm(PhysicalChannelMask(0x30, 0));
    ArmingEngine e;
    e.Storage(kAll);
    (void)e.Arm(PhysicalChannelMask(0x1, 0), kNone, SampleNumber(0x4100000));  // punch-in
    (void)e.Arm(kNone, PhysicalChannelMask(0x2, 0), SampleNumber(0x4200000));  // punch-out

    struct Case {
        const char *name;
        int nested;
        size_t calls;
    } cases[] = {
        {"punch-in gives 0: the punch-out follows", 0, 3},
        {"punch-in gives 7: it is the result, no punch-out", 7, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e.calls.clear();
        e.nested = c.nested;
        int result = e.Arm(PhysicalChannelMask(0x8, 0), PhysicalChannelMask(0x9, 0), SampleNumber::Immediate());
        EXPECT_EQ(result, c.nested);
        ASSERT_EQ(e.calls.size(), c.calls);
        // The punch-in again, with the controller's arm mask.
        EXPECT_EQ(e.calls[1], (ArmCall{PhysicalChannelMask(0x30, 0), PhysicalChannelMask(0x30, 0), 0x4100000}));
        if (c.calls == 3) {
            EXPECT_EQ(e.calls[2], (ArmCall{kNone, PhysicalChannelMask(0x9, 0), 0x4200000}));
        }
    }
}

TEST(RI8Arming, APunchOutAloneFollowsAutoInput)
{
    RateController controller;
    ArmingEngine e;
    e.Storage(kAll);
    for (int autoInput : {0, 1}) {
        SCOPED_TRACE(autoInput);
        controller.Prefs()->AutoInputFlag(autoInput);
        (void)e.CancelAutoPunch();
        (void)e.Arm(kNone, PhysicalChannelMask(0x2, 0), SampleNumber(0x4200000));
        e.calls.clear();
        (void)e.Arm(kNone, PhysicalChannelMask(0xF, 0), SampleNumber::Immediate());
        ASSERT_EQ(e.calls.size(), 2u);
        // With auto input on, nothing monitors after the punch-out.
        PhysicalChannelMask want = autoInput ? kNone : PhysicalChannelMask(0xF, 0);
        EXPECT_EQ(e.calls[1], (ArmCall{kNone, want, 0x4200000}));
        EXPECT_EQ(e.AutoPunchOutTracks(), want);
    }
}

TEST(RI8Arming, PunchInAndOutGoThroughArm)
{
    ArmingEngine e;
    e.Storage(kAll);
    PhysicalChannelMask t(0x11, 0);
    (void)e.PunchIn(t, SampleNumber::Immediate());
    (void)e.PunchOut(t, SampleNumber::Immediate());
    ASSERT_EQ(e.calls.size(), 2u);
    EXPECT_EQ(e.calls[0], (ArmCall{t, t, -1}));
    EXPECT_EQ(e.calls[1], (ArmCall{kNone, t, -1}));
    EXPECT_TRUE(e.ArmMask().IsZero());
    EXPECT_EQ(e.MonitorMask(), t);
}

// The settle waits follow a virtual clock that the tick moves. The
// converters' mute flag is the process's: each test starts with them
// unmuted, whatever a test before left, and leaves them as it found them.
class RI8MonitorTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        savedMute = analogIOMuteFlag.Load();
        analogIOMuteFlag = 0;
    }
    void TearDown() override
    {
        analogIOMuteFlag = savedMute;
        morva::test::TickTest::TearDown();
    }
    morva::test::VirtualClock clock;
    int savedMute = 0;
};

TEST_F(RI8MonitorTest, MuteDisarmsAndRestoreRearmsAfterTheSettleTicks)
{
    SettingsAudio audio;
    RateController controller;
    controller.StartedUp(0);  // start-up not complete yet
    ArmingEngine e;
    e.Storage(kAll);
    e.AnalogAvailable(1);
    PhysicalChannelMask armed(0x3, 0), monitored(0x7, 0);
    e.ArmAndMonitor(armed, monitored);

    // Mute: disarm now, then wait 29 ticks.
    std::atomic<bool> done{false};
    std::thread muting([&] {
        (void)e.MonitorMute(1);
        done = true;
    });
    ASSERT_TRUE(morva::test::WaitUntil([] { return RTXClock::Sleepers() == 1; }));
    ASSERT_EQ(e.calls.size(), 1u);
    EXPECT_EQ(e.calls[0], (ArmCall{kNone, kNone, -1}));
    ASSERT_TRUE(tick->Advance(28));
    EXPECT_FALSE(done.load());
    ASSERT_TRUE(tick->Advance(1));
    muting.join();
    // Before start-up is complete the analogue I/O stays unmuted.
    EXPECT_TRUE(audio.Mutes().empty());
    EXPECT_EQ(analogIOMuteFlag.Load(), 0);

    // Restore: re-arm only after 29 ticks.
    std::thread restoring([&] { (void)e.MonitorRestore(); });
    ASSERT_TRUE(morva::test::WaitUntil([] { return RTXClock::Sleepers() == 1; }));
    ASSERT_TRUE(tick->Advance(28));
    EXPECT_EQ(e.calls.size(), 1u);
    ASSERT_TRUE(tick->Advance(1));
    restoring.join();
    ASSERT_EQ(e.calls.size(), 2u);
    EXPECT_EQ(e.calls[1], (ArmCall{armed, monitored, -1}));
    EXPECT_EQ(e.ArmMask(), armed);
    EXPECT_TRUE(audio.Mutes().empty());
}

TEST_F(RI8MonitorTest, MuteAfterStartUpMutesTheConvertersUntilRestore)
{
    SettingsAudio audio;
    RateController controller;
    controller.StartedUp(1);
    ArmingEngine e;
    e.AnalogAvailable(1);
    // Nothing armed or monitored: no Arm and no wait.
    (void)e.MonitorMute(1);
    EXPECT_TRUE(e.calls.empty());
    EXPECT_EQ(RTXClock::Sleepers(), 0);
    EXPECT_EQ(audio.Mutes(), std::vector<int>{1});
    EXPECT_EQ(analogIOMuteFlag.Load(), 1);
    (void)e.MonitorRestore();
    EXPECT_EQ(audio.Mutes(), (std::vector<int>{1, 0}));
    EXPECT_EQ(analogIOMuteFlag.Load(), 0);
    EXPECT_TRUE(e.calls.empty());
    // MonitorMute(0) with nothing armed: no Arm, no tick used.
    uint64_t before = tick->TicksDelivered();
    (void)e.MonitorMute(0);
    EXPECT_TRUE(e.calls.empty());
    EXPECT_EQ(tick->TicksDelivered(), before);
    EXPECT_EQ(audio.Mutes().size(), 2u);
}

TEST(RI8Solo, SoloIsLimitedToTheInstalledAudioTracks)
{
    ArmingEngine e;
    e.AudioTracks(kFirst24);
    morva::test::LogCapture log;
    (void)e.SetTrackSolo(PhysicalChannelMask(0x800001, 0xFFFFFF));
    EXPECT_EQ(e.SoloMask(), PhysicalChannelMask(0x800001, 0));
    EXPECT_EQ(log.Count("SetTrackSolo = 800001 000000"), 1);
}

TEST(RI8Solo, ZoomSoloKeepsTheDisplaysListInStep)
{
    RateController controller;  // one physical track a logical track
    TestGrafix grafix;
    ArmingEngine e;
    e.AudioTracks(kFirst24);
    auto list = [&] {
        std::vector<int> v;
        for (int i = 0; i < grafix.NumSoloTracks(); ++i)
            v.push_back(grafix.SoloTrack(i));
        return v;
    };

    // From "every track shown": the new tracks are added in ascending order.
    (void)e.SetZoomTrackSolo(kFirst24, 0);  // the display shows none: no change
    EXPECT_TRUE(e.ZoomSoloMask().IsZero());
    grafix.AddSoloTrack(9);  // one track: the order is reset
    (void)e.SetZoomTrackSolo(kAll, 0);
    EXPECT_EQ(e.ZoomSoloMask(), kFirst24);
    EXPECT_TRUE(list().empty());
    (void)e.SetZoomTrackSolo(PhysicalChannelMask(0x000421, 0), 0);
    EXPECT_EQ(list(), (std::vector<int>{0, 5, 10}));

    // Differences only: 5 leaves, 7 comes, 0 and 10 stay where they were.
    (void)e.SetZoomTrackSolo(PhysicalChannelMask(0x000481, 0), 0);
    EXPECT_EQ(list(), (std::vector<int>{0, 10, 7}));
    EXPECT_EQ(e.ZoomSoloMask(), PhysicalChannelMask(0x000481, 0));

    // All tracks while 3 (not 1 or 23) are shown solo: nothing changes.
    for (int t : {1, 2})
        grafix.AddSoloTrack(t);
    ASSERT_EQ(grafix.NumSoloTracks(), 5);
    (void)e.SetZoomTrackSolo(kAll, 0);
    EXPECT_EQ(e.ZoomSoloMask(), PhysicalChannelMask(0x000481, 0));
    EXPECT_EQ(grafix.NumSoloTracks(), 5);
}
