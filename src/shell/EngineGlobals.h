// Program-wide values the hardware path reads and sets beside the run-time
// options (shell/Options.h) and the settings-fed globals
// (shell/MorvaGlobals.h).
#pragma once

#include "model/ChannelMask.h"

// Tracks whose play and record streams print debug output (empty at start).
extern PhysicalChannelMask MORVA_playDebug;
extern PhysicalChannelMask MORVA_recordDebug;
