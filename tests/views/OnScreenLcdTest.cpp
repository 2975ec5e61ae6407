// The on-screen LCD and the shuttle hint on a running controller with the
// root dialog and the main page: a menu opened with the panel's keys shows
// the panel LCD's two lines on the page (shown while the heartbeat finds
// the unit busy, hidden again at the root page), and SHUTTLE on the root
// page puts up the hint for 90 ticks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialog/DialogKeysFixture.h"
#include "dialog/PanelKey.h"
#include "grafix/Grafix.h"
#include "menu/MainDialog.h"
#include "menu/MenuDialog.h"
#include "support/MainPageUnit.h"
#include "views/MainPageView.h"
#include "views/MessageViews.h"

namespace views {
namespace {

using morva::test::MainPageUnit;
using namespace panelkey;

class OnScreenLcd : public dialogtest::DialogKeysTest {
protected:
    void SetUp() override
    {
        dialogtest::DialogKeysTest::SetUp();
        unit = std::make_unique<MainPageUnit>(1024, 600);
        root = new MainDialog;
        manager->MainDialog(root);
        Open(root);
        Enter(Controller::Stopped);
    }
    void TearDown() override
    {
        dialogtest::DialogKeysTest::TearDown();
        unit.reset();
    }
    SystemDialogView &Lcd() const { return *dynamic_cast<SystemDialogView *>(unit->Page().Panel("SystemDialogView")); }
    // The page's copy of the LCD as the panel LCD's 16-column lines.
    std::string Shown(int line)
    {
        unit->Window().Lock();
        std::string text = line == 0 ? Lcd().Line1() : Lcd().Line2();
        unit->Window().Unlock();
        text.resize(16, ' ');
        return text;
    }

    std::unique_ptr<MainPageUnit> unit;
    MainDialog *root = nullptr;
};

TEST_F(OnScreenLcd, AMenuShowsThePanelsLinesAndTheRootPageHidesThem)
{
    ASSERT_TRUE(Lcd().IsHidden());
    Tap(kMenuEscFP);
    ASSERT_NE(dynamic_cast<MenuDialog *>(manager->CurDialog()), nullptr);
    ASSERT_EQ(controller->DoTick(), err::NoError);
    EXPECT_FALSE(Lcd().IsHidden()) << "a menu makes the unit busy";
    EXPECT_EQ(Shown(0), DialogKeysTest::Lcd(0));
    EXPECT_EQ(Shown(1), DialogKeysTest::Lcd(1));
    EXPECT_EQ(Shown(0).substr(0, 10), "MAIN MENU:");
    Tap(kDown);
    EXPECT_EQ(Shown(1), DialogKeysTest::Lcd(1)) << "each change follows";

    Tap(kMenuEscFP);
    Tick(2);
    ASSERT_EQ(manager->CurDialog(), root);
    ASSERT_EQ(controller->DoTick(), err::NoError);
    EXPECT_TRUE(Lcd().IsHidden()) << "hidden at the root page";
    EXPECT_EQ(Shown(0), DialogKeysTest::Lcd(0));
}

TEST_F(OnScreenLcd, ShuttleOnTheRootPageShowsTheHintForNinetyTicks)
{
    MainPageView &page = unit->Page();
    auto *hint = dynamic_cast<TouchButtonMessageView *>(page.Panel("ButtonMessageView"));
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(hint->IsHidden());
    Tap(kShuttle);
    Tick(2);
    ASSERT_EQ(controller->State(), Controller::Shuttling);
    EXPECT_FALSE(hint->IsHidden());
    EXPECT_STREQ(hint->Message(1), "Swipe track view to shuttle!");
    for (int tick = 0; tick < 89; ++tick)
        page.Animate(nullptr);
    EXPECT_FALSE(hint->IsHidden());
    page.Animate(nullptr);
    EXPECT_TRUE(hint->IsHidden()) << "gone 90 ticks later";
}

}  // namespace
}  // namespace views
