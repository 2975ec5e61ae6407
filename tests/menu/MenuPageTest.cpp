// The menu pages on the LCD, worked with the panel's keys through the
// dialog manager: the root menu from the root dialog, moving with the
// arrows, the wheel and the strip, choosing an entry one level deeper, the
// remembered entries, and a leaf's dialog shell.
#include <gtest/gtest.h>

#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogShells.h"
#include "dialog/SetClockDialog.h"
#include "menu/MainDialog.h"
#include "menu/MenuDialog.h"
#include "menu/MenuItem.h"
#include "menu/MenuLeaves.h"
#include "menu/MenuList.h"
#include "menu/MenuTree.h"
#include "menu/NoHelpDialog.h"
#include "menu/OptionDialog.h"
#include "settings/Options.h"

using namespace panelkey;

namespace dialogtest {
namespace {

// The choice field's wheel counter takes 16 wheel steps per choice.
constexpr int kWheelStepsPerEntry = 16;

class MenuPages : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        savedDebug = MORVA_ioDebugFlag;
        MORVA_ioDebugFlag = 1;
        root = new MainDialog;
        manager->MainDialog(root);
        Open(root);
    }
    void TearDown() override
    {
        MORVA_ioDebugFlag = savedDebug;
        DialogKeysTest::TearDown();
    }
    MenuTree *Tree() const { return root->Tree(); }
    std::string Line(int n) const
    {
        std::string text = Lcd(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    void Wheel(int steps) { manager->HandleEvent(MorvaEvent(3, 0, ++wheelCount, unsigned(steps))); }
    void Strip(unsigned position) { manager->HandleEvent(MorvaEvent(4, 0, position, 0)); }
    // Walks to the entry with the label on the shown page: the strip to
    // the first entry, then DOWN.
    void DownTo(const std::string &label)
    {
        Strip(0);
        for (int i = 0; i < 40 && Line(1) != label; ++i)
            Tap(kDown);
        ASSERT_EQ(Line(1), label);
    }

    MainDialog *root = nullptr;
    int savedDebug = 0;
    unsigned wheelCount = 0;
};

TEST_F(MenuPages, MenuEscAloneOpensTheMainMenuAndArrowsWheelAndStripMove)
{
    Tap(kMenuEscFP);
    ASSERT_NE(dynamic_cast<MenuDialog *>(manager->CurDialog()), nullptr);
    EXPECT_EQ(Line(0), "MAIN MENU:");
    EXPECT_EQ(Line(1), "SYSTEM MENU");
    Tap(kUp);
    EXPECT_EQ(Line(1), "SYSTEM MENU") << "no wrap above the first entry";
    Tap(kDown);
    Tap(kDown);
    EXPECT_EQ(Line(1), "SYNC MENU");
    Tap(kUp);
    EXPECT_EQ(Line(1), "DISK MENU") << "UP shows the previous entry";
    Wheel(2 * kWheelStepsPerEntry);
    EXPECT_EQ(Line(1), "I/O MENU");
    Wheel(-kWheelStepsPerEntry);
    EXPECT_EQ(Line(1), "SYNC MENU");
    Strip(127);
    EXPECT_EQ(Line(1), "SHUTDOWN MORVA") << "the strip's end is the last entry";
    Strip(0);
    EXPECT_EQ(Line(1), "SYSTEM MENU");
    EXPECT_STREQ(manager->CurDialog()->Selection(), "SYSTEM MENU");
    Tap(kMenuPrev);
    EXPECT_EQ(manager->CurDialog(), root);
}

// MENU/ESC (FP) with a second-function key between opens no menu.
TEST_F(MenuPages, MenuEscWithASecondFunctionKeyOpensNothing)
{
    Press(kMenuEscFP);
    Tap(kAutoPunch);
    Release(kMenuEscFP);
    EXPECT_EQ(manager->CurDialog(), root);
    Release(kMenuEscFP);
    EXPECT_EQ(manager->CurDialog(), root) << "a release without its press";
}

TEST_F(MenuPages, EnterOpensALevelDeeperAndALeafPageClosesTheChain)
{
    Tap(kMenuPrev);
    auto *menu = dynamic_cast<MenuDialog *>(manager->CurDialog());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->StatusFlag(), 1) << "the root menu carries the menu status";
    EXPECT_EQ(menu->StatusIndex(), -1);
    Tap(kEnter);
    EXPECT_EQ(menu->StatusIndex(), 0) << "the chosen entry's raw index";
    EXPECT_EQ(Line(0), "MAIN/SYS MENU:");
    EXPECT_EQ(manager->CurDialog()->Level(), 1);
    Tap(kEnter);
    auto *leaf = dynamic_cast<SystemVersionDialog *>(manager->CurDialog());
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->Level(), 2);
    EXPECT_TRUE(leaf->Entries().empty()) << "no configuration report installed";
    Tap(kLeft);
    EXPECT_EQ(manager->CurDialog(), leaf) << "other keys do nothing";
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root) << "ENTER closes the page and the two lists";
    // The lists reopen at their chosen entries; MENU/PREV closes the shell
    // alone.
    Tap(kMenuPrev);
    EXPECT_EQ(Line(1), "SYSTEM MENU");
    Tap(kEnter);
    EXPECT_EQ(Line(1), "SYSTEM INFO");
    Tap(kDown);
    Tap(kEnter);
    EXPECT_NE(dynamic_cast<SetClockDialog *>(manager->CurDialog()), nullptr);
    Tap(kMenuPrev);
    EXPECT_EQ(Line(0), "MAIN/SYS MENU:");
    EXPECT_EQ(Line(1), "SET TIME & DATE");
    Tap(kMenuPrev);
    EXPECT_EQ(Line(0), "MAIN MENU:");
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
}

// With B hidden, the second value shown is C: choosing it opens C's page
// and stores its raw index; the list reopens there, and once C is hidden
// at its first active entry, storing 0.
TEST_F(MenuPages, TheRawIndexIsRememberedAndAHiddenOneFallsBack)
{
    MenuList list("ABC:");
    MenuList sub("C LIST:");
    ASSERT_EQ(list.AddItem(new MenuListMenuItem("A", &sub)), err::NoError);
    ASSERT_EQ(list.AddItem(new MenuListMenuItem("B", &sub)), err::NoError);
    ASSERT_EQ(list.AddItem(new MenuListMenuItem("C", &sub)), err::NoError);
    ASSERT_EQ(sub.AddItem(new SystemVersionMenuItem("LEAF")), err::NoError);
    list.Item(1)->ActiveFlag(0);
    Open(new MenuDialog(&list, 0, 0, 0));
    Tap(kDown);
    EXPECT_EQ(Line(1), "C");
    Tap(kEnter);
    EXPECT_EQ(Line(0), "C LIST:");
    EXPECT_EQ(list.LastMenuIndex(), 2);
    EXPECT_EQ(list.Item(2)->Level(), 1);
    Tap(kMenuPrev);
    Tap(kMenuPrev);
    Open(new MenuDialog(&list, 0, 0, 0));
    EXPECT_EQ(Line(1), "C");
    Tap(kMenuPrev);
    list.Item(2)->ActiveFlag(0);
    Open(new MenuDialog(&list, 0, 0, 0));
    EXPECT_EQ(Line(1), "A");
    EXPECT_EQ(list.LastMenuIndex(), 0);
    Tap(kMenuPrev);
}

TEST_F(MenuPages, KeylogReopensAtItsFirstEntryAndSharedListsShareTheirPlace)
{
    Tap(kMenuPrev);
    DownTo("DIAGNOSTICS MENU");
    Tap(kEnter);
    DownTo("KEYLOG");
    Tap(kEnter);
    EXPECT_EQ(Line(0), "KEYLOG:");
    DownTo("SAVE KEYLOG");
    Tap(kEnter);
    Tap(kMenuPrev);  // the leaf's shell closes
    Tap(kMenuPrev);
    EXPECT_EQ(Line(0), "MAIN/DIAG MENU:");
    Tap(kEnter);
    EXPECT_EQ(Line(0), "KEYLOG:");
    EXPECT_EQ(Line(1), "ENABLE/DISABLE");
    Tap(kMenuPrev);
    Tap(kMenuPrev);

    DownTo("I/O MENU");
    Tap(kEnter);
    Tap(kEnter);
    EXPECT_EQ(Line(0), "I/O ROUTING:");
    DownTo("DIG 2-CH ROUTING");
    Tap(kEnter);
    Tap(kMenuPrev);
    Tap(kMenuPrev);
    Tap(kMenuPrev);
    EXPECT_EQ(Line(0), "MAIN MENU:");
    Tap(kDown);
    Tap(kDown);
    EXPECT_EQ(Line(1), "PROJECT MENU");
    Tap(kEnter);
    DownTo("I/O ROUTING");
    Tap(kEnter);
    EXPECT_EQ(Line(0), "I/O ROUTING:");
    EXPECT_EQ(Line(1), "DIG 2-CH ROUTING");
}

// A group switched while its list is closed shows from the next opening.
TEST_F(MenuPages, ASwitchedGroupShowsFromTheNextOpening)
{
    Tap(kMenuPrev);
    Tap(kEnter);
    EXPECT_EQ(Line(0), "MAIN/SYS MENU:");
    Tree()->Group(MenuGroup::Games)->SetFlag(1);
    Tap(kMenuPrev);
    Tap(kEnter);
    DownTo("PING - WAY COOL!");
}

TEST_F(MenuPages, NoHelpShowsItsNoticeForFortyTicks)
{
    Open(new NoHelpDialog(0));
    EXPECT_EQ(Lcd(0), "NO ONLINE HELP!!");
    EXPECT_EQ(Lcd(1), "..PLEASE INSTALL");
    Tick(NoHelpDialog::kTicks);
    EXPECT_NE(manager->CurDialog(), root);
    Tick();
    EXPECT_EQ(manager->CurDialog(), root);
}

TEST_F(MenuPages, OptionPageClosesOnItsFourKeys)
{
    for (unsigned key : {kStopFP, kMenuEscFP, kEnter, kCancel}) {
        Open(new OptionDialog(0));
        Tap(kDown);
        EXPECT_NE(manager->CurDialog(), root) << key;
        Tap(key);
        EXPECT_EQ(manager->CurDialog(), root) << key;
    }
}

}  // namespace
}  // namespace dialogtest
