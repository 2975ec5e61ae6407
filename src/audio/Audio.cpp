#include "audio/Audio.h"

Audio *theAudio = nullptr;

SampleNumber Audio::EditBoundary(SampleNumber position, int) const { return position; }

unsigned long Audio::InterleaveFactor(unsigned long) const { return 1; }

SampleNumber Audio::CueBoundary(SampleNumber samples, int) const { return samples; }
