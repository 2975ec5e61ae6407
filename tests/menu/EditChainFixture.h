// The edit chains' fixture: the real controller with a song ready for
// edits (controltest::EditTest), the dialog manager with the root page on
// the LCD, the panel's key taps and the timeline model the song is judged
// against.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/EditFixture.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "menu/MainDialog.h"
#include "menu/MenuDialog.h"
#include "menu/MenuItem.h"
#include "menu/MenuList.h"
#include "menu/MenuTree.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

namespace editchaintest {

using namespace controltest;
using namespace panelkey;

constexpr unsigned kErase = 75;
constexpr unsigned kCut = 78;
constexpr unsigned kCopy = 79;
constexpr unsigned kInsertSpace = 390;
constexpr unsigned kModifyEdit = 74;
constexpr unsigned kMarkIn = 86;
constexpr unsigned kMarkOut = 87;
constexpr unsigned kMarkSync = 88;

class EditChains : public EditTest {
protected:
    static constexpr long long kSpan = 3000;
    static constexpr long long kIn = kZero + 1000;
    static constexpr long long kOut = kZero + 1600;

    void SetUp() override
    {
        EditTest::SetUp();
        if (!theDisplay)
            display = std::make_unique<Display>(nullptr);
        manager = std::make_unique<DialogManager>();
        Playable(kSpan);
        FillTracks(model, kTracks, kSpan, nextFile);
        // No crossfade: the model's edits are sample-exact cuts.
        (void)controller->XfadeTime(0, 5, 5, 5);
        handle = 2 * (9999LL * (long long)controller->SampleRate() / 2000);
        root = new MainDialog;
        manager->MainDialog(root);
        manager->PushDialog(root);
    }
    void TearDown() override
    {
        RTXMemory::AvailableMemory(0);
        MORVA_lowMemLimit = 0;
        (void)controller->Nothing();
        manager.reset();
        display.reset();
        EditTest::TearDown();
    }

    void Tap(unsigned key)
    {
        manager->HandleEvent(MorvaEvent(1, key, 0, 0));
        manager->HandleEvent(MorvaEvent(2, key, 0, 0));
    }
    std::string Line(int n) const
    {
        std::string text = theDisplay->Lcd()->ScreenLine(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    void Marks(long long in, long long out)
    {
        controller->MarkIn(SampleNumber(in));
        controller->MarkOut(SampleNumber(out));
    }
    // The edit menu's entry chosen from "MAIN MENU:" and "MAIN/EDIT MENU:"
    // (chain level 2), as the panel does.
    void ChooseFromEditMenu(const std::string &label)
    {
        MenuTree *tree = root->Tree();
        MenuList *list = tree->List(MenuId::Edit);
        int at = 0;
        while (at < list->NumItems() && list->Item(at)->Name() != label)
            ++at;
        ASSERT_LT(at, list->NumItems()) << label;
        list->LastMenuIndex(at);
        manager->PushDialog(new MenuDialog(tree->Root(), 0, 0, 0));
        manager->PushDialog(new MenuDialog(list, 0, 1, 0));
        ASSERT_EQ(Line(1), label);
        Tap(kEnter);
    }
    // The message on top: "LINE0/LINE1", or empty.
    std::string TopMessage() const
    {
        auto *page = dynamic_cast<MessageDialog *>(manager->CurDialog());
        return page ? std::string(page->Line(0)) + "/" + page->Line(1) : std::string();
    }
    int StackDepth() const
    {
        int n = 0;
        for (Dialog *d = manager->CurDialog(); d; d = d->PrevDialog())
            ++n;
        return n;
    }
    NPEData Standing() const { return *system->NPE(); }

    std::unique_ptr<Display> display;
    std::unique_ptr<DialogManager> manager;
    morva::test::LogCapture log;
    Timeline model{kZero, kSpan, kTracks};
    unsigned long nextFile = 1;
    long long handle = 0;
    MainDialog *root = nullptr;
};

}  // namespace editchaintest
