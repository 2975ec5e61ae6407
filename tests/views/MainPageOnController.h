// The main page headless on a running controller (the transport fixture
// with the engine double), with the front-panel display whose lights the
// page reads: the page's model reads and ticks judged by its panels' logs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/TransportFixture.h"
#include "remote/Display.h"
#include "support/MainPageUnit.h"

namespace views {

using morva::test::MainPageUnit;

class MainPageOnController : public controltest::TransportKeysTest {
protected:
    void SetUp() override
    {
        controltest::TransportKeysTest::SetUp();
        if (!theDisplay)
            display = std::make_unique<Display>(nullptr);
        unit = std::make_unique<MainPageUnit>(1024, 600);
    }
    // The controller goes first: its animation thread pushes track status
    // into the page until it stops, so the page must outlive it.
    void TearDown() override
    {
        controltest::TransportKeysTest::TearDown();
        unit.reset();
        display.reset();
    }
    MainPageView &Page() { return unit->Page(); }
    std::string Last(const char *panel)
    {
        const auto calls = Page().PanelLogOf(panel)->Calls();
        return calls.empty() ? "" : calls.back();
    }
    static void Light(unsigned key, int on) { theDisplay->Led()->ButtonLight(key, on); }

    std::unique_ptr<Display> display;
    std::unique_ptr<MainPageUnit> unit;
};

}  // namespace views
