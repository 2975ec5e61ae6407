/*
 * Only supplies the fixed texts and the timeout; MessageTimeoutDialog does the rest.
 */
#include "menu/NoHelpDialog.h"

NoHelpDialog::NoHelpDialog(int level) : MessageTimeoutDialog("NO ONLINE HELP!!", "..PLEASE INSTALL", level, kTicks) {}
