// The MIDI transmitter task on the MIDI port. It also sends the MIDI time
// code output: the sync card's interrupt thread calls SendQframe for each
// quarter frame, and the controller loads the next time on frame
// boundaries.
#pragma once

#include <mutex>

#include "rtx/RTXTask.h"
#include "rtx/ThreadSafety.h"

class RTXCommPort;

class MIDITransmitter : public RTXTask {
public:
    explicit MIDITransmitter(RTXCommPort *port);
    ~MIDITransmitter() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }

    // The quarter-frame step times the current direction; restarts the
    // quarter-frame sequence.
    void SetMTCOutStep(int step);
    void SetMTCOutFWD();
    void SetMTCOutREV();
    // Rate code to frames per second and drop flag (0, 6: 24; 1: 25; 3, 4:
    // 30 drop; 2, 5: 30); 7 and above leave the rate as it is.
    void SetMTCOutRate(unsigned char rate);
    // With boundary non-zero the time is loaded at once and the sequence
    // restarts; with 0 it is kept as the next time (taken when the current
    // frame's eight quarter frames are out). A bad time logs and returns
    // non-zero.
    int SetMTCOutTime(unsigned char hours, unsigned char minutes, unsigned char seconds, unsigned char frames,
                      unsigned short boundary);
    // Sends the next quarter frame (0xF1 and its data byte) on the port: the
    // port's result, -1 without a port.
    int SendQframe();

    int FramesPerSecond() const;
    bool DropFrame() const;
    int Step() const;

private:
    struct Time {
        unsigned char h = 0, m = 0, s = 0, f = 0;
    };
    unsigned char QuarterFrameData(int piece) const REQUIRES(lock);

    RTXCommPort *port;
    mutable CheckedMutex lock;
    Time current GUARDED_BY(lock);
    Time next GUARDED_BY(lock);
    bool haveNext GUARDED_BY(lock) = false;
    int fps GUARDED_BY(lock) = 30;
    bool drop GUARDED_BY(lock) = false;
    int step GUARDED_BY(lock) = 1;
    int forward GUARDED_BY(lock) = 1;
    int piece GUARDED_BY(lock) = 0;
    int sent GUARDED_BY(lock) = 0;
};
