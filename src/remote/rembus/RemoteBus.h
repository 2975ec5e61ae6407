// Settings of the remote bus that other subsystems read.
#pragma once

#include "util/RelaxedInt.h"

// Mouse buttons and movement stand in for front-panel keys when non-zero.
extern RelaxedInt MORVA_useMouseJogFlag;
// Non-zero while a remote unit answers on the remote bus.
extern RelaxedInt REMBUS_remoteConnected;
// Selects the remote unit's key map and its light map (0 the standard
// one); the bus reads the selection when it translates keys and lights.
void REMBUS_CustomKeymap(int map);
int REMBUS_CustomKeymapInUse();
// The jog wheel as the remote bus last published it: its running count at
// the last movement and its averaged velocity (counts per report). The
// controller's jog servo reads both.
extern RelaxedInt REMBUS_curWheel;
extern RelaxedInt REMBUS_curWheelVelocity;
