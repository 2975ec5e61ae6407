// The transport tests' fixture: a started controller with the engine
// double, a linked unit that keeps what it is told, and a way into each
// transport state.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "control/ControllerFixture.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"

namespace controltest {

using Ops = std::vector<std::string>;

constexpr long long kZero = SampleNumber::ZeroBias();
constexpr long long kRate = 48000;
inline SampleNumber At(long long offset) { return SampleNumber(kZero + offset); }
// An unbiased position as the engine double writes it.
inline std::string Hex(long long offset) { return TestRI8::Position(At(offset)); }

// A linked unit that keeps what the controller passes on; its role is the
// test's choice (standalone by default).
class LinkDouble : public RovazUriz {
public:
    void Master(bool broadcast) { Role(true, false, broadcast); }
    void Slave() { Role(true, true, false); }
    void Standalone() { Role(false, false, false); }
    int SynchronousStop(SampleNumber *at) override
    {
        Log("SynchronousStop");
        if (onStop)
            onStop();
        return (void)at, 0;
    }
    int SynchronousPlay(int direction, unsigned long *, int) override
    {
        Log("SynchronousPlay " + std::to_string(direction));
        return 0;
    }
    int SynchronousRecord(unsigned long *, LogicalChannelMask) override
    {
        Log("SynchronousRecord");
        return 0;
    }
    int PauseRI8(SampleNumber at, int stop) override
    {
        Log("PauseRI8 " + TestRI8::Position(at) + " " + std::to_string(stop));
        return 0;
    }
    int CueRI8(SampleNumber at) override
    {
        Log("CueRI8 " + TestRI8::Position(at));
        return 0;
    }
    int Cue(SampleNumber at) override
    {
        Log("Cue " + TestRI8::Position(at));
        return 0;
    }
    // Logged with the number of parameters kept before it, so a test sees
    // which parameters followed the clear.
    int ClearLocates() override
    {
        Log("ClearLocates " + std::to_string(Parameters().size()));
        return RovazUriz::ClearLocates();
    }
    unsigned long MinHeadroom() const override { return minHeadroom; }
    unsigned long minHeadroom = 0;
    int WaitForSlaves(int seconds, int) override
    {
        Log("WaitForSlaves " + std::to_string(seconds));
        return 0;
    }
    Ops Log() const
    {
        std::lock_guard<std::mutex> g(mutex);
        return log;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> g(mutex);
        log.clear();
    }
    bool Saw(const std::string &what) const
    {
        for (const auto &line : Log())
            if (line == what)
                return true;
        return false;
    }
    std::function<void()> onStop;

private:
    void Log(std::string line)
    {
        std::lock_guard<std::mutex> g(mutex);
        log.push_back(std::move(line));
    }
    mutable std::mutex mutex;
    Ops log;
};

class TransportKeysTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        link = std::make_unique<LinkDouble>();
        engine->Mounted(1);
        // The start-up makes a new song and preferences: the tests set
        // theirs afterwards.
        Start();
    }
    void TearDown() override
    {
        MORVA_seamlessCycle = 0;
        MORVA_lowMemLimit = 0;
        MORVA_useCFTFlag = 0;
        ControllerTest::TearDown();
        link.reset();
    }
    Song *S() { return controller->Song(); }
    ::Prefs *P() { return controller->Prefs(); }
    // The transport in a state with track 1 armed (or none), the engine
    // rolling to match and already holding that state's arm masks, auto
    // input off; the logs start empty.
    void Enter(Controller::StateType state, int engineDirection = 1, bool armed = true)
    {
        PhysicalChannelMask arm;
        if (armed)
            arm.SetTrack(0);
        controller->ArmMask(arm);
        // Armed tracks monitor in play too.
        P()->AutoInputFlag(0);
        controller->CurSample(At(kRate));
        engine->hardwareSample = At(kRate);
        engine->engineDirection = engineDirection;
        engine->rolling = state == Controller::Stopped ? 0 : 1;
        controller->State(state, 1);
        engine->ClearOps();
        link->Clear();
        controller->ClearCalls();
    }
    bool Called(const std::string &name) const
    {
        for (const auto &n : CallNames())
            if (n == name)
                return true;
        return false;
    }
    std::unique_ptr<LinkDouble> link;
};

}  // namespace controltest
