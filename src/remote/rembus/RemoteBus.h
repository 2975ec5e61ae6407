// Settings and readings of the remote bus that other subsystems read.
//
// Threads: written by the bus's receiver tasks (and the link, the scrub
// control and the key-map dialog) and read anywhere: every one a relaxed
// atomic word.
#pragma once

#include <atomic>

#include "remote/rembus/RemoteKeyMaps.h"
#include "util/RelaxedInt.h"

// Mouse buttons and movement stand in for front-panel keys when non-zero.
extern RelaxedInt MORVA_useMouseJogFlag;
// 1 once a remote unit's model was detected, 0 while detection runs.
extern RelaxedInt REMBUS_remoteConnected;
// The jog wheel's accumulated position: the sum of all its movements
// (added to in one step by the bus and the screen's scrub control).
extern std::atomic<int> REMBUS_tickCount;
// The jog wheel as the remote bus last published it: its running count at
// the last movement and its averaged velocity (counts per report). The
// controller's jog servo reads both.
extern RelaxedInt REMBUS_curWheel;
extern RelaxedInt REMBUS_curWheelVelocity;

// The mouse-jog permissions: `remote` 0 grants the remote permission (no
// remote unit found) and any other value withdraws it, `view` sets the view
// permission; -1 leaves either as it is. MORVA_useMouseJogFlag is both
// together; logs "Mouse jog enabled" or "Mouse jog disabled".
void REMBUS_ConfigureMouseJog(int remote, int view);
