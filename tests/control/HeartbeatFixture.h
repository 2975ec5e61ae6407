// A controller whose heartbeat a test runs by hand (DoTick on the test
// thread, the task not scheduled), with an engine double that answers the
// trigger, slip and hand-over questions, a screen, a panel and a virtual
// clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/Controller.h"
#include "control/TestRI8.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/Display.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXSystem.h"
#include "rtx/TickFixture.h"
#include "settings/EngineGlobals.h"
#include "support/LogCapture.h"
#include "support/RecordingPageView.h"
#include "support/VirtualClock.h"

namespace controltest {

constexpr long long kZero = SampleNumber::ZeroBias();

// The controller with the state other operations keep set by hand.
class HeartController : public Controller {
public:
    using Controller::Controller;
    void ForceState(StateType s) { state.store(s); }
    void Armed(PhysicalChannelMask m) { armMask.store(m); }
    void SlaveChase(int on) { slaveChaseFlag = on; }
    void SyncLock(int word) { syncLockFlag = word; }
    void Cycle(int on, SampleNumber in, SampleNumber out)
    {
        cycleFlag = on;
        cycleIn = in;
        cycleOut = out;
    }
    void TurnPoint(SampleNumber p) { cycleTurnPoint = p; }
    void AbortRecord(int on) { abortRecordFlag = on; }
    void RecordOnChasePending(int on) { recordOnChasePendingFlag = on; }
    void Jog(int on) { jogFlag = on; }
    void SyncJog(int on) { syncJogFlag = on; }
    void LinkMode(int on) { rovazUrizFlag = on; }
    const JogServo &Servo() const { return wind.jog; }
    void ClipMask(PhysicalChannelMask m) { asyncClipMask.store(m); }
};

// The engine double with the answers the heartbeat and the callbacks ask.
class HeartRI8 : public TestRI8 {
public:
    HeartRI8()
    {
        for (auto &s : threshold)
            s = SampleNumber::Invalid();
    }
    // The engine's tick reports the synchroniser's lock word; a test may
    // have it report one of its own instead (-1: the synchroniser's).
    err::Code Tick() override
    {
        ++ticks;
        if (reportLock >= 0) {
            if (theController)
                theController->AsyncLockFlag(reportLock);
            return err::NoError;
        }
        return RI8::Tick();
    }
    int reportLock = -1;
    SampleNumber GetThresholdSample(int track) override
    {
        ++thresholdReads;
        return track >= 0 && track < 48 ? threshold[track] : SampleNumber::Invalid();
    }
    err::Code SetRegionList(int track, ::RegionList *list) override
    {
        handed.push_back(track);
        return RI8::SetRegionList(track, list);
    }
    err::Code ForceDirection(int d) override
    {
        forced.push_back(d);
        return err::NoError;
    }
    err::Code ReadSyncTime(unsigned long *counter, SampleNumber *sample) override
    {
        if (counter)
            *counter = 0;
        if (sample)
            *sample = syncTime;
        return err::NoError;
    }
    // The stop's pause and the locate's cue, kept in Ops() as the base
    // does; a test may look at the controller from inside them.
    err::Code Pause(SampleNumber sample, int now) override
    {
        if (onPause)
            onPause();
        return TestRI8::Pause(sample, now);
    }
    err::Code Cue(SampleNumber sample) override
    {
        if (onCue)
            onCue();
        return TestRI8::Cue(sample);
    }
    // The transport operations of a kind ("Cue", "Pause", ...).
    std::vector<std::string> OpsNamed(const std::string &kind) const
    {
        std::vector<std::string> found;
        for (const auto &op : Ops())
            if (op.compare(0, kind.size() + 1, kind + " ") == 0)
                found.push_back(op);
        return found;
    }
    void Mute(int on) { muteAudio.Store(on); }
    void DelayedGo(int on, long long sysTime)
    {
        delayedGo.Store(on);
        delayedGoSysTime.Store(sysTime);
    }
    void ValidRange(SampleNumber first, SampleNumber last)
    {
        firstValidSample.Store((long long)first);
        lastValidSample.Store((long long)last);
    }

    int ticks = 0;
    int thresholdReads = 0;
    SampleNumber threshold[48];
    std::vector<int> handed;
    std::vector<int> forced;
    SampleNumber syncTime{kZero};
    std::function<void()> onPause;
    std::function<void()> onCue;
};

// A link unit with the role a test gives it.
class HeartLink : public RovazUriz {
public:
    HeartLink(bool master, bool broadcast, bool soloed = false) : soloed(soloed) { Role(true, !master, broadcast); }
    bool IsSoloed() const override { return soloed; }
    void SaveState() override { ++saves; }
    int WaitForSlaves(int, int) override { return ++waits, 0; }
    bool soloed;
    int saves = 0;
    int waits = 0;
};

class HeartScreen : public Grafix {
public:
    void ChangeTracks(LogicalChannelMask tracks) override
    {
        told.push_back(tracks);
        Grafix::ChangeTracks(tracks);
    }
    std::vector<LogicalChannelMask> told;
    morva::test::RecordingScreen views;
};

class HeartbeatTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        engine = std::make_unique<HeartRI8>();
        controller = std::make_unique<HeartController>();
        // The tests run the controller's work on their own thread: its
        // settle waits pass at once on the virtual clock.
        RTXClock::DriverThread(RTXTask::ActiveID());
        theGrafix = &screen;
        timerFreq = MORVA_timerFreq.load();
    }
    void TearDown() override
    {
        controller.reset();
        theGrafix = nullptr;
        engine.reset();
        MORVA_timerFreq.store(timerFreq);
        morva::test::TickTest::TearDown();
    }
    void Beats(int n)
    {
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(controller->DoTick(), err::NoError);
    }
    int CallsNamed(const std::string &name) const
    {
        int n = 0;
        for (const auto &call : controller->Calls())
            n += call.name == name;
        return n;
    }
    std::vector<std::string> CallNames() const
    {
        std::vector<std::string> names;
        for (const auto &call : controller->Calls())
            if (call.name != "AsyncLockFlag" && call.name != "CurSample")
                names.push_back(call.name);
        return names;
    }
    // The words of the newest call of a name (empty when none).
    std::vector<uintptr_t> LastWords(const std::string &name) const
    {
        std::vector<uintptr_t> words;
        for (const auto &call : controller->Calls())
            if (call.name == name)
                words = call.words;
        return words;
    }

    morva::test::VirtualClock clock;
    Display display{nullptr};
    HeartScreen screen;
    std::unique_ptr<HeartRI8> engine;
    std::unique_ptr<HeartController> controller;
    int32_t timerFreq = 47;
};

inline PhysicalChannelMask Tracks(std::initializer_list<int> tracks)
{
    PhysicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}

}  // namespace controltest
