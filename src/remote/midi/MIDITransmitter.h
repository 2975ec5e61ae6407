// The MIDI transmitter task on the MIDI port. It also sends the MIDI time
// code output: the sync card's interrupt thread calls SendQframe for each
// quarter frame, and the controller loads the next time on frame
// boundaries.
#pragma once

#include <mutex>

#include "rtx/RTXTask.h"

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
    unsigned char QuarterFrameData(int piece) const;  // needs lock

    RTXCommPort *port;
    mutable std::mutex lock;
    Time current;          // guarded by lock
    Time next;             // guarded by lock
    bool haveNext = false; // guarded by lock
    int fps = 30;          // guarded by lock
    bool drop = false;     // guarded by lock
    int step = 1;          // guarded by lock
    int forward = 1;       // guarded by lock
    int piece = 0;         // guarded by lock
    int sent = 0;          // guarded by lock
};
