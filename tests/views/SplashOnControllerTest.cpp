// The saver on a running controller, reading the recorder's own settings:
// the preferences' delay and the controller's saver lock, and a long
// operation whose indication shows keeping the delay from running out.
#include <gtest/gtest.h>

#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "panel/LongOpBlock.h"
#include "views/MainPageOnController.h"
#include "views/SplashWindow.h"

namespace views {
namespace {

class SaverOnController : public MainPageOnController {
protected:
    void SetUp() override
    {
        MainPageOnController::SetUp();
        unit->window->Show();
        unit->window->Initialize();
        controller->Prefs()->ScreenSaverDelay(1);  // 32 ticks
        splash = std::make_unique<SplashWindow>(&unit->screen, 1024, 600, "SplashScreen", unit->window.get());
        splash->UseFileLister([](char(*)[SplashWindow::kPathSize], int) { return 0; });
        splash->Show();
        splash->Hide();
        splash->ResetSaver();
    }
    void TearDown() override
    {
        splash.reset();
        MainPageOnController::TearDown();
    }
    std::unique_ptr<SplashWindow> splash;
};

TEST_F(SaverOnController, ALongOperationKeepsRestartingTheDelay)
{
    EXPECT_EQ(splash->Countdown(), 32);
    {
        BlinkOpBlock blink(nullptr, "    WORKING     ");
        Ticks(145);
        ASSERT_TRUE(LongOpBlock::TimerShowing());
        for (int tick = 0; tick < 100; ++tick) {
            splash->Animate();
            ASSERT_FALSE(splash->IsSaver()) << tick;
        }
        EXPECT_EQ(splash->Countdown(), 31);  // restarted, then counted once
    }
    for (int tick = 0; tick < 31; ++tick)
        splash->Animate();
    EXPECT_FALSE(splash->IsSaver());
    splash->Animate();
    EXPECT_TRUE(splash->IsSaver());
}

TEST_F(SaverOnController, TheControllersSaverLockHoldsIt)
{
    controller->ScreenSaverLock(1);
    splash->ResetSaver();
    splash->SetSaver();
    splash->Animate();
    EXPECT_TRUE(splash->IsSaver());
    splash->ResetSaver();
    splash->DisableSaver();
    splash->Animate();
    EXPECT_TRUE(splash->IsSaver()) << "locked on";
    controller->ScreenSaverLock(0);
    splash->ResetSaver();
    splash->Animate();
    EXPECT_FALSE(splash->IsSaver());
}

}  // namespace
}  // namespace views
