// Settings of the remote bus that other subsystems read.
#pragma once

// Mouse buttons and movement stand in for front-panel keys when non-zero.
extern volatile int MORVA_useMouseJogFlag;
// Non-zero while a remote unit answers on the remote bus.
extern volatile int REMBUS_remoteConnected;
