// The keyboard emulation's peers as the running recorder has them: the
// dialog manager takes the panel key events; the transport, remote bus and
// link answer from their tasks. Start-up installs them once the tasks are
// made.
#pragma once

void MORVA_InstallKeyEmulationPeers();
