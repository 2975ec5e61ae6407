// The macro player's way into the dialogs: keys go into the dialog
// manager's queue as the panel's do, the top dialog is read from the
// snapshot the dialog task publishes, sleeps are runtime ticks and the
// controller wait is its no-operation command. The dialog manager installs
// it (MacroManager::Port) when it is made.
#pragma once

#include "control/MacroPort.h"

class DialogMacroPort : public MacroPort {
public:
    static DialogMacroPort *Instance();

    bool QueueFull() override;
    bool Send(const MorvaEvent &event) override;
    void Sleep(int ticks) override;
    void WaitController() override;
    void WaitHandled() override;
    Top Published() override;
};
