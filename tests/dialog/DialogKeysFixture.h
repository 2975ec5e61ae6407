// A started controller with the engine double (the transport fixture of
// the controller tests) and a dialog manager that is not scheduled: the
// test thread runs its events one at a time, as its task would. Beside it:
// the front-panel display (LCD and lights) to read, the debug log, and the
// manager's queues run by hand (RunQueued).
#pragma once

#include <memory>
#include <string>

#include "control/TransportFixture.h"
#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/RTXQueue.h"
#include "support/LogCapture.h"

namespace dialogtest {

class DialogKeysTest : public controltest::TransportKeysTest {
protected:
    void SetUp() override
    {
        controltest::TransportKeysTest::SetUp();
        // Every track of the unit has audio and storage, so each can arm.
        PhysicalChannelMask all;
        for (int t = 0; t < 48; ++t)
            all.SetTrack(t);
        engine->Tracks(48);
        engine->InstalledAudio(all);
        engine->InstalledStorage(all);
        if (!theDisplay)
            display = std::make_unique<Display>(nullptr);
        manager = std::make_unique<DialogManager>();
        MORVA_playTicks = 2;
    }
    void TearDown() override
    {
        // The controller task's heartbeat asks the manager whether the root
        // dialog is on top: the ticks still queued run before it goes (the
        // manager is made and deleted while the tasks below it are idle).
        (void)controller->Nothing();
        manager.reset();
        // The controller's animator draws the lights on the display until
        // the controller is gone.
        controltest::TransportKeysTest::TearDown();
        display.reset();
    }
    void Open(Dialog *dialog) { manager->PushDialog(dialog); }
    void Press(unsigned key) { manager->HandleEvent(MorvaEvent(1, key, 0, 0)); }
    void Release(unsigned key) { manager->HandleEvent(MorvaEvent(2, key, 0, 0)); }
    void Tap(unsigned key)
    {
        Press(key);
        Release(key);
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            manager->HandleEvent(MorvaEvent(5, 0, 0, 0));
    }
    // Runs every waiting event of the manager's queues through the loop's
    // handler, ticks first, as the task would; how many ran.
    int RunQueued()
    {
        int n = 0;
        RTXMessage m;
        while (RTXQueue::ReceiveCTMessage(manager->Queue(), manager->TimerQueue(), m, -1) == 0) {
            manager->HandleEvent(MorvaEvent(m.half[0], m.half[1], unsigned(m.word[0]), unsigned(m.word[1])));
            ++n;
        }
        return n;
    }
    // The LCD's two lines as the dialogs wrote them (the screen text, without
    // the panel's blinking cursor glyph).
    std::string Lcd(int line) const { return theDisplay->Lcd()->ScreenLine(line); }
    // The message page on top after the next tick: its two lines, and the
    // page closed again with a key. Empty when no page opened.
    std::string ShownMessage()
    {
        Tick();
        auto *page = dynamic_cast<MessageDialog *>(manager->CurDialog());
        if (!page)
            return {};
        std::string shown = std::string(page->Line(0)) + "/" + page->Line(1);
        Tap(panelkey::kCancel);
        return shown;
    }
    // Whether the engine was told to go in `direction` (1 forward, 0
    // reverse).
    bool Went(int direction) const
    {
        for (const auto &op : engine->Ops())
            if (op.rfind("Go " + std::to_string(direction) + " ", 0) == 0)
                return true;
        return false;
    }
    // Whether the engine was told to wind in `direction` (1 forward, 0
    // reverse).
    bool Wound(int direction) const
    {
        for (const auto &op : engine->Ops())
            if (op.rfind("FastWind ", 0) == 0 && op.size() > 2 &&
                op.compare(op.size() - 2, 2, " " + std::to_string(direction)) == 0)
                return true;
        return false;
    }

    std::unique_ptr<Display> display;
    std::unique_ptr<DialogManager> manager;
    morva::test::LogCapture log;
};

}  // namespace dialogtest
