// The menu tree's edit entries follow MORVA_allowEditsFlag through the peer
// the shell installs (Controller::InstallEnableEditsPeer). A dialog that
// changes the flag runs the peer through this call, so the dialog layer
// never reaches the menu tree itself; nothing happens when no peer is
// installed.
#pragma once

namespace controlpeer {
void EnableEdits();
}  // namespace controlpeer
