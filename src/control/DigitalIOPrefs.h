// The digital interfaces' preferences on their way to the engine: the
// output emphasis, the TDIF, multi-channel AES, ADAT and MADI settings of
// the preference record, each below and at 48 kHz where the record keeps
// two, handed to the engine in one call that passes them to the
// synchroniser. Sent whenever the preferences are applied (start-up and a
// reset of the preferences).
//
// Threads: the controller task; the record is not changed while it is read.
#pragma once

#include "rtx/ErrorCodes.h"

class Prefs;
class RI8;

// err::NoError, also when there is no engine to tell; otherwise the
// engine's answer.
err::Code SendDigitalIOPrefs(Prefs &prefs, RI8 *engine);
