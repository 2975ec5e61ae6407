// An audio hardware double that reports the digital cards' channels as the
// test sets them (0: the card is not fitted).
#pragma once

#include "audio/Audio.h"

namespace dialogtest {

class CardsAudio : public Audio {
public:
    int InstalledAESChannels() override { return aes; }
    int InstalledTDIFChannels() override { return tdif; }
    int InstalledADATChannels() override { return adat; }
    int InstalledMADIChannels() override { return madi; }
    int aes = 0, tdif = 0, adat = 0, madi = 0;
};

}  // namespace dialogtest
