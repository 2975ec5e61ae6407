// The terminal the recorder was started from, as its computer keyboard:
// the terminal's keys go through the keyboard filter and the panel-key
// emulation (shell/KeyboardEmulation.h) to the dialog manager, as a
// keyboard's keys would. Start-up calls Start once the dialog manager is
// made, quit calls Stop before the tasks stop.
#pragma once

// Logs which key is which, or that there is no keyboard when standard
// input is not a terminal.
void MORVA_StartTerminalKeys();
// Puts the terminal's settings back; safe to call when never started.
void MORVA_StopTerminalKeys();
