// The rate and I/O settings tests' fixture: a controller on the runtime
// with the rate engine double, a synchroniser without cards, a linked unit
// that keeps what it is told (standalone unless a test gives it a role)
// and the virtual clock driven by the controller task, so every settle wait
// is a recorded virtual sleep.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "control/RateRI8.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXClock.h"
#include "rtx/TickFixture.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"
#include "sync/Synchronize.h"

namespace controltest {

// A card that carries one track on 1, 2 or 4 channels by rate (at most
// `widest`), and says which rates it runs and which varispeed range. Its
// clock reads unlocked for the next `unlockedReads` looks (-1: for ever).
class RateAudio : public Audio {
public:
    explicit RateAudio(unsigned long widest = 1) : widest(widest) {}
    unsigned long InterleaveFactor(unsigned long rate) const override
    {
        if (rate <= 48000)
            return 1;
        return rate <= 96000 ? std::min(widest, 2ul) : widest;
    }
    int Is96kHzCapable() override { return max96; }
    int Is192kHzCapable() override { return max192; }
    int InstalledAnalogBits() override { return analogBits; }
    unsigned long GetMinimumVCOFreq() override { return minVCO; }
    unsigned long GetMaximum24TrackVCOFreq() override { return maxVCO; }
    unsigned long GetMaximumVCOFreq() override { return maxVCO; }
    int IOClockLocked() override
    {
        if (unlockedReads == 0)
            return 1;
        if (unlockedReads > 0)
            --unlockedReads;
        return 0;
    }
    unsigned long widest;
    int unlockedReads = 0;
    int max96 = 1, max192 = 1;
    int analogBits = 24;
    unsigned long minVCO = 0, maxVCO = 0;
};

// A linked unit whose role the test sets; each parameter it is sent is kept
// with the number of engine settings made before it.
class RateLink : public RovazUriz {
public:
    explicit RateLink(const RateRI8 *engine) : engine(engine) {}
    void Slave(bool broadcast) { Role(true, true, broadcast); }
    void Master() { Role(true, false, true); }
    int SetParameter(int parameter, unsigned long value, unsigned long extra, const char *text) override
    {
        settingsBefore.push_back({parameter, engine->Settings().size()});
        return RovazUriz::SetParameter(parameter, value, extra, text);
    }
    int SetParameterSampleNumber(int parameter, SampleNumber value, unsigned long e1, unsigned long e2,
                                 const char *text) override
    {
        settingsBefore.push_back({parameter, engine->Settings().size()});
        return RovazUriz::SetParameterSampleNumber(parameter, value, e1, e2, text);
    }
    unsigned long SlaveMaxSampleRate() const override { return slaveMax; }
    // (parameter, engine settings made before it), in order.
    std::vector<std::pair<int, size_t>> settingsBefore;
    unsigned long slaveMax = 192000;

private:
    const RateRI8 *engine;
};

class RateTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        Synchronize::Create(0);
        engine = std::make_unique<RateRI8>();
        link = std::make_unique<RateLink>(engine.get());
        controller = std::make_unique<Controller>();
        RTXClock::Driver(controller.get());
    }
    void TearDown() override
    {
        controller.reset();
        link.reset();
        engine.reset();
        Synchronize::Destroy();
        morva::test::TickTest::TearDown();
    }
    // Schedules the task, waits for its start-up and empties the logs.
    void Start(bool clear = true)
    {
        ASSERT_EQ(controller->Schedule(), 0);
        ASSERT_EQ(controller->Nothing(), err::NoError);
        if (clear)
            Clear();
    }
    void Clear()
    {
        engine->Clear();
        engine->ClearOps();
        link->ClearParameters();
        link->settingsBefore.clear();
        controller->ClearCalls();
        RTXClock::ClearDriverSleeps();
    }
    Song *S() { return controller->Song(); }
    ::Prefs *P() { return controller->Prefs(); }
    // How many of the controller task's sleeps were `us` long.
    static int Sleeps(long long us)
    {
        auto all = RTXClock::DriverSleeps();
        return int(std::count(all.begin(), all.end(), us));
    }
    // The link parameters sent, as "number=value".
    std::vector<std::string> Parameters() const
    {
        std::vector<std::string> out;
        for (const auto &p : link->Parameters())
            out.push_back(std::to_string(p.number) + "=" + std::to_string(p.value));
        return out;
    }
    // The positions of the named calls in the controller's call log.
    std::vector<size_t> CallsAt(const std::string &name, uintptr_t word) const
    {
        std::vector<size_t> at;
        auto calls = controller->Calls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].name == name && !calls[i].words.empty() && calls[i].words[0] == word)
                at.push_back(i);
        return at;
    }

    morva::test::VirtualClock clock;
    std::unique_ptr<RateRI8> engine;
    std::unique_ptr<RateLink> link;
    std::unique_ptr<Controller> controller;
};

}  // namespace controltest
