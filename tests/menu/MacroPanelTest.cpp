// Macros recorded and played on the real dialog manager with the menu tree
// and the root dialog: the macro task's queue and the dialog manager's are
// run by hand in turn, as the two tasks would run them. A recording stores
// the keys with the chosen entry's menu path before the key that chose it;
// playback returns to the root and reaches the same page again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/MacroManager.h"
#include "control/MacroPortDouble.h"
#include "dialog/DialogKeysFixture.h"
#include "dialog/MessageDialog.h"
#include "menu/MainDialog.h"
#include "menu/MenuDialog.h"
#include "panel/Buttons.h"
#include "settings/Options.h"

using namespace panelkey;

namespace dialogtest {
namespace {

constexpr unsigned kMacro1 = 395, kMacro2 = 396, kRecordMacro1 = 403, kRecordMacro2 = 404;

// A question that takes no key but ENTER (CANCEL leaves it open).
class Question : public TwoLineDialog {
public:
    Question() : TwoLineDialog(1, 0, 0) {}
    int ButtonPress(unsigned key) override { return key == kEnter ? 1 : 0; }
    const char *Selection() override { return "SURE?"; }
};

class MacroPanel : public DialogKeysTest {
protected:
    void SetUp() override
    {
        DialogKeysTest::SetUp();
        savedDebug = MORVA_ioDebugFlag;
        MORVA_ioDebugFlag = 1;
        root = new MainDialog;
        manager->MainDialog(root);
        Open(root);
        // The player's keys go into the dialog manager's queue; its sleeps
        // let the dialog "task" run them.
        port.onSend = [this](const MorvaEvent &e) { return manager->QueueEvent(e, 0) == 1; };
        port.onSleep = [this] { RunQueued(); };
        port.published = [this] { return manager->PublishedTop(); };
        MacroManager::Port(&port);
    }
    void TearDown() override
    {
        MacroManager::Port(nullptr);
        MORVA_ioDebugFlag = savedDebug;
        DialogKeysTest::TearDown();
    }
    // The panel key, then the macro task's share of the copies.
    void Key(unsigned key)
    {
        Tap(key);
        Pump();
    }
    void Pump()
    {
        while (std::unique_ptr<MorvaEvent> e = macros.TakeEvent(1))
            macros.HandleEvent(*e);
    }
    std::string Line(int n) const
    {
        std::string text = Lcd(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::vector<std::string> Stored(int macro)
    {
        std::vector<std::string> out;
        for (const MacroEvent &e : macros.MacroAt(macro)->Events())
            out.push_back(e.Text() ? "[" + std::string(e.Text()) + "]"
                                   : std::string(e.Type() == 1 ? "+" : "-") + Buttons::Name(e.Key()));
        return out;
    }

    MacroManager macros;
    macrotest::PortDouble port;
    MainDialog *root = nullptr;
    int savedDebug = 0;
};

TEST_F(MacroPanel, ARecordingStoresTheChosenEntrysPathBeforeEnter)
{
    Key(kRecordMacro2);
    ASSERT_TRUE(macros.IsMacroRecording(1));
    Key(kCancel);  // not stored: the first key of the recording
    Key(kMenuPrev);
    manager->HandleEvent(MorvaEvent(3, 0, 1, 16));  // the wheel one entry on
    Pump();
    const std::string entry = manager->WhereAreWe();
    Key(kEnter);
    const std::string page = Line(0);
    Key(kMacro2);
    EXPECT_TRUE(macros.Dirty());
    EXPECT_FALSE(macros.IsMacroRecording(1));
    const std::vector<std::string> stored = Stored(1);
    ASSERT_GE(stored.size(), 4u);
    // The keys in order, the entry's path just before ENTER's press.
    std::vector<std::string> keys;
    for (const std::string &s : stored)
        if (s[0] != '[')
            keys.push_back(s);
    EXPECT_EQ(keys, (std::vector<std::string>{"+MENU/PREV", "-MENU/PREV", "+ENTER", "-ENTER"}));
    const auto enter = std::find(stored.begin(), stored.end(), "+ENTER");
    ASSERT_NE(enter, stored.begin());
    EXPECT_EQ(*(enter - 1), "[" + entry + "]");

    // Played from another page: back to the root first, then the same page.
    Key(kCancel);
    Key(kMenuPrev);
    ASSERT_NE(manager->CurDialog(), root);
    Key(kMacro2);
    EXPECT_EQ(Line(0), page);
    EXPECT_EQ(std::string(manager->WhereAreWe()), std::string(manager->PublishedTop().path));
    EXPECT_FALSE(macros.IsMacroPlaying(1));
}

TEST_F(MacroPanel, AMacroReachesTheSameLeafShellAgain)
{
    Key(kRecordMacro1);
    Key(kMenuPrev);
    Key(kEnter);  // into the first list
    Key(kDown);
    Key(kEnter);  // a leaf
    const std::string leaf0 = Line(0), leaf1 = Line(1);
    Key(kMacro1);
    Key(kEnter);  // the leaf's shell closes on ENTER
    Key(kCancel);
    Key(kCancel);
    ASSERT_EQ(manager->CurDialog(), root);
    Key(kMacro1);
    EXPECT_EQ(Line(0), leaf0);
    EXPECT_EQ(Line(1), leaf1);
    EXPECT_EQ(log.Count("Macro::PlayMacro:Macro failed to play MacroEvent!\n"), 0) << log.Text();
}

TEST_F(MacroPanel, NoRecordingStartsUnderAQuestionThatIgnoresCancel)
{
    Open(new Question);
    Key(kRecordMacro2);
    EXPECT_FALSE(macros.IsMacroRecording(1));
    EXPECT_EQ(log.Count("Macro::StartRecordingMacro:Not at root menu... aborting macro record!\n"), 1) << log.Text();
}

}  // namespace
}  // namespace dialogtest
