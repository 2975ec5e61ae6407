// The audio-only card kind: the host streams the audio and the card runs its
// own firmware. Its model code is 3 from the start; the driver core loads
// the audio-only firmware and the chip image by request 116. Its own
// commands and audio transfers build on this class.
#pragma once

#include "audio/Tovel.h"

class PellucorAO : public Tovel {
public:
    PellucorAO() { modelCode = AudioOnly; }
    int Initialize(int adaFlag) override { return Tovel::Initialize(adaFlag); }
};
