// The Pro card kind: a register-level card driven by its own device requests
// (16 to 33), with no firmware to load. Its register, audio and interrupt
// operations build on this class.
#pragma once

#include "audio/Tovel.h"

class PellucorPro : public Tovel {
public:
    PellucorPro() { modelCode = Pro; }
    // -1 without a card; nothing to load otherwise.
    int Initialize(int) override { return tovelCount > 0 ? 0 : -1; }
};
