/*
 * Gives the two track masks declared in the header their storage.
 */
#include "shell/EngineGlobals.h"

PhysicalChannelMask MORVA_playDebug;
PhysicalChannelMask MORVA_recordDebug;
