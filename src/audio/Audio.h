// The audio hardware interface. The base class has no card: edit points are
// left where they are; a card driver derives from it and puts them on its
// edit grid.
#pragma once

#include "model/SampleNumber.h"

class Audio {
public:
    virtual ~Audio() = default;
    // The position on the card's edit grid; mode 0 rounds down, 1 up, 2 to
    // the nearest.
    virtual SampleNumber EditBoundary(SampleNumber position, int mode) const;
};

// The audio hardware interface object; null until the engine makes it.
extern Audio *theAudio;
