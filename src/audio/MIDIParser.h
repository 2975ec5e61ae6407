// The chip's MIDI byte-stream parser: see MIDI.h.
#pragma once

#include "audio/MIDI.h"
