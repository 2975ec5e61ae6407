// The screen's views reach the shell through views::ScreenPeers; this
// installs the program's: the window thread's keyboard filter and the
// panel-key emulation (shell/KeyboardEmulation.h), and the cursor
// (MORVA_ShowCursor, which also shows and hides the composed screen's
// cursor). Called once at start-up, before the main window takes input.
#pragma once

void MORVA_InstallScreenPeers();
