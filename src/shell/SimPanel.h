// The simulated front panel of `make run`: when unit.conf says
// `front_panel = pty`, start-up opens a pseudo-terminal (sim/FrontPanel.h),
// logs its path ("Panel: simulated front panel on /dev/pts/N"), and a peer
// on it presses keys, turns the wheel, touches the strip and reads the LCD
// and the lit keys (docs/front-panel.md). Its events reach the dialog
// manager as a panel's do: keys with limit 0, the wheel with 20, the strip
// with 8.
//
// The panel also stands in for the network remote's disk commands
// ("netremote MOUNT_DISK"): each is posted with `post` to the application's
// message loop as the network remote's command message, as the remote's
// own link would post it. Without `post` the request is refused.
#pragma once

#include <functional>
#include <string>

#include "platform/Message.h"

using SimPanelPoster = std::function<void(const platform::Message &message)>;

// Starts the panel when unit.conf asks for it; safe to call twice.
void MORVA_StartSimPanel(SimPanelPoster post = {});
// Closes the pseudo-terminal; safe to call when never started.
void MORVA_StopSimPanel();
// The panel's pseudo-terminal, empty when there is none.
std::string MORVA_SimPanelPath();
