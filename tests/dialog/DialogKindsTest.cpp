// The LCD cursor operations of every dialog and the standard two-line
// kinds: message, progress, timed, warning and paged-text pages on a
// dialog manager run by hand, judged on the LCD.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"

using namespace panelkey;

namespace {

class Bottom : public Dialog {
public:
    Bottom() : Dialog(0, 0, 0) {}
};

// Counts its Finish calls (CursorDialog's Finish turns the cursor off).
class CursorPage : public CursorDialog {
public:
    explicit CursorPage(int *finished) : CursorDialog(0, kCancel, 0), finished(finished) {}
    void Finish() override
    {
        ++*finished;
        CursorDialog::Finish();
    }

private:
    int *finished;
};

class DialogKinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!theDisplay)
            display = std::make_unique<Display>(nullptr);
        manager = std::make_unique<DialogManager>();
        manager->PushDialog(new Bottom);
    }
    void TearDown() override
    {
        manager.reset();
        display.reset();
    }
    LCD *Lcd() const { return theDisplay->Lcd(); }
    std::string Line(int n) const { return Lcd()->Line(n); }
    void Press(unsigned key) { manager->HandleEvent(MorvaEvent(DialogManager::kPress, key, 0, 0)); }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            manager->HandleEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0));
    }
    Dialog *Top() const { return manager->CurDialog(); }
    static std::string Padded(const std::string &s) { return s + std::string(16 - s.size(), ' '); }

    std::unique_ptr<Display> display;
    std::unique_ptr<DialogManager> manager;
};

}  // namespace

TEST_F(DialogKinds, CursorOnOffAndSetCursorKeepTheStateAndBlinkPhase)
{
    Dialog *d = Top();
    d->CursorOff();
    EXPECT_EQ(d->CursorFlag(), 0);
    d->SetCursor(3, 1);  // an off cursor moves and stays off
    EXPECT_EQ(Lcd()->CursorX(), 3);
    EXPECT_EQ(Lcd()->CursorY(), 1);
    EXPECT_EQ(d->CursorFlag(), 0);
    d->CursorOn();
    EXPECT_EQ(d->CursorFlag(), 1);
    EXPECT_EQ(Lcd()->CursorBlockFirst(), 1);
    d->SetCursor(3, 1);  // same place: the character under it first
    EXPECT_EQ(d->CursorFlag(), 1);
    EXPECT_EQ(Lcd()->CursorBlockFirst(), 0);
    d->SetCursor(5, 0);  // moved: the block first
    EXPECT_EQ(d->CursorFlag(), 1);
    EXPECT_EQ(Lcd()->CursorBlockFirst(), 1);
    EXPECT_EQ(Lcd()->CursorX(), 5);
    EXPECT_EQ(Lcd()->CursorY(), 0);
}

TEST_F(DialogKinds, CursorDialogTurnsTheCursorOffWhenItOpensAndClosesItself)
{
    Top()->CursorOn();
    int finished = 0;
    manager->PushDialog(new CursorPage(&finished));
    EXPECT_EQ(Lcd()->CursorFlag(), 0);
    Top()->CursorOn();
    Press(kCancel);  // its cancel key: Cancel, Complete, Finish
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Lcd()->CursorFlag(), 0);
    EXPECT_NE(dynamic_cast<Bottom *>(Top()), nullptr);
}
