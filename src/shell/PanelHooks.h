// Start-up wiring of what the layers below the shell reach of it through
// hooks: the help viewer and the CD player for the dialogs
// (panel/ShellHooks.h), and the menu tree's optional items for the run-time
// options (panel/OptionParser.h). Called once by the application before the
// tasks start; a test may call it too.
#pragma once

void MORVA_InstallPanelHooks();
