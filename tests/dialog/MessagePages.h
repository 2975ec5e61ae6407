// The two-line messages waiting in a dialog manager's ring, shown the way
// the manager's tick shows them (as message pages) and read off the pages:
// for tests of the tasks that post messages.
#pragma once

#include <string>
#include <vector>

#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "panel/MorvaEvent.h"

namespace dialogtest {

struct ShownMessage {
    std::string line0, line1;
    bool timed = false;
};

// Runs one tick (on an empty stack a plain page is put under the messages
// first), then takes the message pages it opened off the stack again;
// oldest first.
inline std::vector<ShownMessage> ShowMessages(DialogManager &manager)
{
    if (!manager.CurDialog())
        manager.PushDialog(new Dialog(0, 0, 0));
    manager.HandleEvent(MorvaEvent(DialogManager::kTickEvent, 0, 0, 0));
    std::vector<ShownMessage> shown;
    while (auto *page = dynamic_cast<TwoLineText *>(manager.CurDialog())) {
        const bool timed = dynamic_cast<MessageTimeoutDialog *>(manager.CurDialog()) != nullptr;
        shown.insert(shown.begin(), ShownMessage{page->Line(0), page->Line(1), timed});
        manager.PopDialogs(1);
    }
    return shown;
}

}  // namespace dialogtest
