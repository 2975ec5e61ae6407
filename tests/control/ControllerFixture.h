// A running controller on the runtime with the tick stepped by hand, the
// engine double in place and a virtual clock the controller task drives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/Controller.h"
#include "control/TestRI8.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "rtx/TickFixture.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"

namespace controltest {

class ControllerTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        engine = std::make_unique<TestRI8>();
        controller = std::make_unique<Controller>();
        RTXClock::Driver(controller.get());
        // A test that calls the controller's work directly runs its settle
        // waits on its own thread: those pass at once too.
        RTXClock::DriverThread(RTXTask::ActiveID());
    }
    void TearDown() override
    {
        controller.reset();
        engine.reset();
        morva::test::TickTest::TearDown();
    }
    // Schedules the task and waits until its start-up has run.
    void Start()
    {
        ASSERT_EQ(controller->Schedule(), 0);
        ASSERT_EQ(controller->Nothing(), err::NoError);
    }
    // The names in the controller's call log, in order.
    std::vector<std::string> CallNames() const
    {
        std::vector<std::string> names;
        for (const auto &call : controller->Calls())
            names.push_back(call.name);
        return names;
    }

    morva::test::VirtualClock clock;
    std::unique_ptr<TestRI8> engine;
    std::unique_ptr<Controller> controller;
};

}  // namespace controltest
