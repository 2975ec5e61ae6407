// Runs a sequence that shows pages and waits for their answers (questions,
// warnings, messages) on a thread of its own, as the dialog manager's task
// would, and answers each page from the test's thread once it is on top
// with the expected lines on the LCD.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dialog/ConfirmDialog.h"
#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/SelectionDialog.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "support/WaitUntil.h"

namespace morva::test {

// One page a sequence shows: its two LCD lines (trailing blanks cut) and
// the keys that answer it.
struct Step {
    std::string line0, line1;
    std::vector<unsigned> keys;
};

// An LCD line with its trailing blanks cut.
inline std::string ShownLine(int line)
{
    std::string s = theDisplay->Lcd()->ScreenLine(line);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

inline void TapKey(DialogManager &manager, unsigned key)
{
    manager.QueueEvent(MorvaEvent(DialogManager::kPress, key, 0, 0), 0);
    manager.QueueEvent(MorvaEvent(DialogManager::kRelease, key, 0, 0), 0);
}

// Runs `sequence` on a thread; for each step waits for its page on top (a
// warning or message, or a choice page with its cursor shown) and sends its
// keys. A page no step expects is reported and answered with "ENTER" so
// the thread ends; a sequence still at work is given a generous while
// first (a loaded host under the sanitizers may take seconds over a mount
// and a project load, and an ENTER then would answer the page the test
// looks at next). The sequence's result.
inline int AnswerPages(DialogManager &manager, const std::function<int()> &sequence, const std::vector<Step> &steps)
{
    std::atomic<bool> done{false};
    int result = -999;
    std::thread t([&] {
        result = sequence();
        done = true;
    });
    for (const Step &step : steps) {
        const bool came = WaitUntil([&] {
            Dialog *top = manager.CurDialog();
            const bool page = dynamic_cast<WarningDialog *>(top) || dynamic_cast<MessageProgressDialog *>(top) ||
                              (dynamic_cast<SelectionDialog *>(top) && theDisplay->Lcd()->CursorFlag());
            return page && ShownLine(0) == step.line0 && ShownLine(1) == step.line1;
        });
        EXPECT_TRUE(came) << "no page " << step.line0 << "/" << step.line1 << "; shown " << ShownLine(0) << "/"
                          << ShownLine(1);
        for (unsigned key : step.keys)
            TapKey(manager, key);
        if (!came)
            break;
    }
    while (!WaitUntil([&] { return done.load(); }, std::chrono::seconds(20))) {
        ADD_FAILURE() << "unexpected page " << ShownLine(0) << "/" << ShownLine(1) << " "
                      << DescribeDialog(manager.CurDialog());
        TapKey(manager, panelkey::kEnter);
    }
    t.join();
    return result;
}

}  // namespace morva::test
