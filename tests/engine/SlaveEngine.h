// The hardware engine for the sync slave's tests on a simulated card
// without disks: a cue places the card and the engine's position (what the
// cue does once the play streams are filled) and is kept.
#pragma once

#include <vector>

#include "audio/Audio.h"
#include "engine/RealRI8B.h"

namespace enginetest {

class SlaveEngine : public RealRI8B {
public:
    SlaveEngine() { theRI8 = this; }
    ~SlaveEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    err::Code Cue(SampleNumber sample) override
    {
        cues.push_back(sample);
        RI8::CurSample(sample);
        return theAudio->SetSampleCount(sample, FirstValidSample(), LastValidSample());
    }
    std::vector<SampleNumber> cues;
};

}  // namespace enginetest
