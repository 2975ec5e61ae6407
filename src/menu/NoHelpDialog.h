// The notice the root dialog shows when the help viewer is not installed:
// "NO ONLINE HELP!!" / "..PLEASE INSTALL" for 40 ticks of the dialog
// manager's 20 Hz tick (two seconds), or until any key.
#pragma once

#include "dialog/MessageDialog.h"

class NoHelpDialog : public MessageTimeoutDialog {
public:
    static constexpr int kTicks = 40;
    explicit NoHelpDialog(int level);
};
