// The simulated front panel of `make run`: when unit.conf says
// `front_panel = pty`, start-up opens a pseudo-terminal (sim/FrontPanel.h),
// logs its path ("Panel: simulated front panel on /dev/pts/N"), and a peer
// on it presses keys, turns the wheel, touches the strip and reads the LCD
// and the lit keys (docs/front-panel.md). Its events reach the dialog
// manager as a panel's do: keys with limit 0, the wheel with 20, the strip
// with 8.
#pragma once

#include <string>

// Starts the panel when unit.conf asks for it; safe to call twice.
void MORVA_StartSimPanel();
// Closes the pseudo-terminal; safe to call when never started.
void MORVA_StopSimPanel();
// The panel's pseudo-terminal, empty when there is none.
std::string MORVA_SimPanelPath();
