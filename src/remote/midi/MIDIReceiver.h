// The MIDI receiver task on the MIDI port. Besides its own work it keeps the
// MIDI time code input that the synchroniser chases: the current and the
// trigger-latched time, the direction, the time stamps of the last two
// frames and the count of consecutive good frames, all under the receiver's
// protection lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "audio/SMPTE.h"
#include "rtx/RTXTask.h"
#include "rtx/ThreadSafety.h"

class RTXCommPort;

class MIDIReceiver : public RTXTask {
public:
    explicit MIDIReceiver(RTXCommPort *port);
    ~MIDIReceiver() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }

    // Copy the current or the latched time (subframes 0) into *time.
    void GetMTCInTime(SMPTE *time);
    void GetLatchedMTCInTime(SMPTE *time);
    // Direction: above 0 forward, 0 stopped, below 0 reverse.
    bool IsMTCInForward();
    bool IsMTCInPlaying();
    void SetMTCTriggerState(unsigned char state);
    void SetMTCTriggerHit(unsigned char hit);
    unsigned char GetMTCTriggerHit();
    // System times (µs) of the last and the previous time code frame.
    int64_t GetMTCInSysTimeStamp();
    int64_t GetMTCInPreviousSysTimeStamp();
    // The rate code the receiver expects.
    void SetMTCInRate(int rate);
    void ResetConsecutiveFramesCount();
    int ConsecutiveFramesCount();
    // True while the consecutive count is negative (frames in error).
    bool ConsecutiveFrameErrors();

    // Stores one received frame: its time, direction and system time. The
    // byte-stream parser calls it; tests use it to stand in for a source.
    void TakeFrame(const SMPTE &time, int direction, int64_t sysTime);
    void LatchTime();

    // Whether MIDI Machine Control commands are taken (the preference).
    void EnableMMC(int on) { mmcEnabled.store(on != 0, std::memory_order_relaxed); }
    bool MMCEnabled() const { return mmcEnabled.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> mmcEnabled{false};
    RTXCommPort *port;
    CheckedMutex protect;
    SMPTE inTime GUARDED_BY(protect);
    SMPTE latchedTime GUARDED_BY(protect);
    int direction GUARDED_BY(protect) = 0;
    int inRate GUARDED_BY(protect) = 0;
    unsigned char triggerState GUARDED_BY(protect) = 0;
    unsigned char triggerHit GUARDED_BY(protect) = 0;
    int64_t stamp GUARDED_BY(protect) = 0;
    int64_t previousStamp GUARDED_BY(protect) = 0;
    int consecutiveFrames GUARDED_BY(protect) = 0;
};

// Null until the task is made.
extern MIDIReceiver *theMIDIReceiver;
