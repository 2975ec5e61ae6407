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
    // Hardware channels one track takes at a sample rate (1, 2 or 4); 1
    // without a card.
    virtual unsigned long InterleaveFactor(unsigned long sampleRate) const;
    // A sample count moved onto the card's cue granularity; unchanged
    // without a card.
    virtual SampleNumber CueBoundary(SampleNumber samples, int kind) const;
};

// The audio hardware interface object; null until the engine makes it.
extern Audio *theAudio;
