// Settings of the remote bus that other subsystems read.
#pragma once

#include "util/RelaxedInt.h"

// Mouse buttons and movement stand in for front-panel keys when non-zero.
extern RelaxedInt MORVA_useMouseJogFlag;
// Non-zero while a remote unit answers on the remote bus.
extern RelaxedInt REMBUS_remoteConnected;
