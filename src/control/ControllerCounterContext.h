// What the position counters read of the live song, the preferences and the
// audio card, through the controller: the song's timecode rate (the
// preferences' default without a song), subframe display, film counting and
// footage from the preferences, the song's start time, and the card's cue
// granularity. Without a controller the counters' defaults apply.
#pragma once

#include "model/CounterContext.h"

class ControllerCounterContext : public CounterContext {
public:
    int SyncTimecodeRate() const override;
    int ShowSubframes() const override;
    int FrameCalcMode() const override;
    int StartCount() const override;
    long long StartTime() const override;
    long long CueBoundary(long long samples, int kind) const override;
};
