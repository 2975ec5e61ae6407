// What every machine-control protocol (MIDI machine control, 9-pin) reads
// of the transport and drives on it: the state, direction and position,
// the rates a time is read at, and the transport moves. The protocols'
// own targets add what only they need; the controller layer implements
// them and the application installs them at start-up.
#pragma once

#include "model/SampleNumber.h"

class TransportTarget {
public:
    virtual ~TransportTarget() = default;

    // Transport state: 0 stopped, 1 playing, 2 recording, 3 winding, 4 and 5
    // jog and scrub; direction 1 forward, 0 reverse.
    virtual int State() = 0;
    virtual int Direction() = 0;
    // The current position (biased).
    virtual SampleNumber CurSample() = 0;
    // The sync timecode rate code and the sample rate a time is read at.
    virtual int SyncTimecodeRate() = 0;
    virtual unsigned long SampleRate() = 0;

    // The transport, each returning the controller's status (0 success):
    // Stop(0) (asynchronous clips keep playing), Play(direction, -1),
    // FastForward, Rewind, Record(-1), a locate without play.
    virtual int Stop() = 0;
    virtual int Play(int direction) = 0;
    virtual int FastForward() = 0;
    virtual int Rewind() = 0;
    virtual int Record() = 0;
    virtual int GotoSample(SampleNumber position) = 0;
    // The position less the project's pre-roll.
    virtual SampleNumber ApplyPreRoll(SampleNumber position) = 0;
};
