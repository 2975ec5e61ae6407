// When and where a 9-pin frame was taken: the runtime time of its first
// byte, the engine's sample counter and the position at decode. The frame
// carries it from the receiver through the transport queue to the task
// that carries the command out, which aligns a play to it.
#pragma once

#include <cstdint>

#include "model/SampleNumber.h"

struct FrameStamp {
    long long receiveTime = 0;
    uint32_t engineCount = 0;
    SampleNumber receivedSample;
};
