// The sync and chase tests' fixture: a started controller on the runtime
// with the sync engine double, a synchroniser whose interface chip reports a
// sync processor (a test may take it away), a linked unit whose role the
// test sets, and the virtual clock driven by the controller task.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audio/Olfin.h"
#include "control/Controller.h"
#include "control/SyncRI8.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "rtx/TickFixture.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"
#include "sync/Synchronize.h"

namespace controltest {

// A linked unit: standalone unless the test makes it a slave (unit ID,
// soloed or following the master) or a master.
class SyncLink : public RovazUriz {
public:
    void Slave(int unit, bool isSoloed)
    {
        Role(true, true, true);
        id = unit;
        soloed = isSoloed;
        unsoloed = !isSoloed;
    }
    void Master() { Role(true, false, true); }
    bool IsSoloed() const override { return soloed; }
    bool IsUnsoloed() const override { return unsoloed; }
    int UnitID() const override { return id; }
    // The scan answers what the test sets, at once.
    int ConfigureSlaves() override
    {
        configureCalls++;
        return configureAnswer;
    }
    // The kept link calls of one kind ("SelectIdleMode", ...), in order.
    bool Saw(const std::string &line) const
    {
        auto all = EditMessages();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    int id = 0;
    bool soloed = false, unsoloed = false;
    int configureAnswer = 0;
    int configureCalls = 0;
};

class SyncFlagsTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        Synchronize::Create(0);
        theOlfin->syncProcessorKind = 1;
        engine = std::make_unique<SyncRI8>();
        link = std::make_unique<SyncLink>();
        controller = std::make_unique<Controller>();
        RTXClock::Driver(controller.get());
        // The quick switches are direct methods the test calls on its own
        // thread: their waits pass at once too.
        RTXClock::DriverThread(RTXTask::ActiveID());
        engine->Mounted(1);
        ASSERT_EQ(controller->Schedule(), 0);
        ASSERT_EQ(controller->Nothing(), err::NoError);
        P()->DigitalFormat(0);
        Clear();
    }
    void TearDown() override
    {
        controller.reset();
        link.reset();
        engine.reset();
        Synchronize::Destroy();
        morva::test::TickTest::TearDown();
    }
    void Clear()
    {
        engine->ClearOps();
        controller->ClearCalls();
        link->ClearParameters();
    }
    ::Prefs *P() { return controller->Prefs(); }
    Song *S() { return controller->Song(); }
    // The engine's clock, chase and monitor operations, in order.
    std::vector<std::string> SyncOps() const
    {
        std::vector<std::string> out;
        for (const auto &op : engine->Ops())
            for (const char *kind : {"SetSynchronizer ", "Chase ", "MonitorMute", "MonitorRestore"})
                if (op.rfind(kind, 0) == 0)
                    out.push_back(op);
        return out;
    }
    // The controller's calls of one name, each as its first word.
    std::vector<uintptr_t> CallsOf(const std::string &name) const
    {
        std::vector<uintptr_t> out;
        for (const auto &call : controller->Calls())
            if (call.name == name)
                out.push_back(call.words.empty() ? 0 : call.words[0]);
        return out;
    }
    // The last state a key light was given (-1: never).
    int Light(unsigned key) const
    {
        int on = -1;
        for (const auto &call : controller->Calls())
            if (call.name == "ButtonLight" && call.words.size() == 2 && call.words[0] == key)
                on = int(call.words[1]);
        return on;
    }

    morva::test::VirtualClock clock;
    std::unique_ptr<SyncRI8> engine;
    std::unique_ptr<SyncLink> link;
    std::unique_ptr<Controller> controller;
};

}  // namespace controltest
