// CounterContext: what the position counters read of the live song, the
// preferences, the controller and the audio interface while they convert and
// format. The controller gives its counters a context that answers from its
// song and preferences; a counter without one uses the defaults below, which
// are those of a unit with no song loaded and factory preferences.
#pragma once

class CounterContext {
public:
    virtual ~CounterContext();

    // The timecode rate code of the current song, else of the preferences
    // (default 5, 30 fps non-drop).
    virtual int SyncTimecodeRate() const;
    // The preference to show subframes (default 1).
    virtual int ShowSubframes() const;
    // Non-zero while the wheel is in jog mode (default 0).
    virtual int JogFlag() const;
    // Film counting: 1 counts at the timecode rate, 0 at film speed
    // (default 0).
    virtual int FrameCalcMode() const;
    // The packed film footage shown at the project start, 0 for none
    // (default 0).
    virtual int StartCount() const;
    // The song's start time, unbiased (default 0).
    virtual long long StartTime() const;
    // A sample count moved onto the audio card's cue granularity (default
    // unchanged).
    virtual long long CueBoundary(long long samples, int kind) const;

    // The context of a counter that was given none.
    static const CounterContext &Defaults();
};
