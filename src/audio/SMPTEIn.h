// The timecode reader, its deferred error reports and the timecode writer.
//
// SMPTEIn decodes the longitudinal timecode frame words that the sync card
// hands over on its interrupt thread, one per frame: it checks each word,
// tracks direction, speed, frame rate and continuity, counts consecutive
// good frames, and keeps the current time and a trigger-latched time for the
// synchroniser.
//
// A frame word is 10 bytes. Read forward, bytes 0 to 7 hold the time digits
// and flags in the order they are sent (frame units, frame tens with the
// drop and colour flags, seconds, minutes, hours) and bytes 8 and 9 the sync
// word 0xBFFC, low byte first. Read in reverse the card delivers the bytes in
// the mirrored order: hours tens first, frame units in byte 7, the sync word
// high byte first.
//
// Threads: HandleFrameInterrupt runs on the sync card's interrupt thread;
// everything else is read from the engine's and synchroniser's threads. The
// current time is the only field under a lock (the "SMPTEIn" semaphore, held
// only for the four-byte copy); the flags, counters, rates, direction,
// trigger bytes, frame times and the latched time are atomics written by the
// interrupt side. The continuity bookkeeping (last frame, last second, marks,
// last direction) is touched by the interrupt side only. The frame handler
// allocates nothing and never prints an error: errors go to DelayedError,
// whose timer prints them on the runtime's timer thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "rtx/ErrorCodes.h"
#include "rtx/RTXTimer.h"

class RunningAverage;
class RTXSemaphore;

// The reader's error reports, taken off the interrupt path: a reporter
// stores its values and sets its bit; the timer's Tick (timer thread) prints
// the pending reports in the table's order. The texts reach the debug output
// while the interface chip's debug flag is on.
class DelayedError : public RTXTimer {
public:
    enum Bit : uint32_t {
        InvalidInBit = 0x001,
        BankSwapBit = 0x002,
        InvalidForwardSyncBit = 0x004,
        InvalidReverseSyncBit = 0x008,
        OutOfRangeBit = 0x010,
        DiscontinuousBit = 0x020,
        MixedDropBitBit = 0x040,
        DirChangeBit = 0x200,
    };

    DelayedError();
    ~DelayedError() override;

    // ORs the bits into the pending set and starts the timer for one tick.
    void Report(unsigned long bits);
    void InvalidIn() { Report(InvalidInBit); }
    void BankSwap() { Report(BankSwapBit); }
    void InvalidSync(unsigned short sync, unsigned char forward);
    void OutOfRange() { Report(OutOfRangeBit); }
    void Discontinuous(unsigned long lastSeconds, unsigned char lastFrame, unsigned long seconds, unsigned char frame);
    void MixedDropBit() { Report(MixedDropBitBit); }
    void DirChange() { Report(DirChangeBit); }

    // Timer thread: prints and clears each pending report.
    void Tick() override;

    unsigned long Pending() const { return pending.load(); }

private:
    std::atomic<uint32_t> pending{0};
    std::atomic<uint16_t> syncWord{0};
    std::atomic<uint32_t> lastSeconds{0}, seconds{0};
    std::atomic<uint8_t> lastFrame{0}, frame{0};
};

class SMPTEIn {
public:
    // Hours, minutes, seconds, frames.
    struct Time {
        unsigned char hours = 0, minutes = 0, seconds = 0, frames = 0;
        bool operator==(const Time &) const = default;
    };
    enum Direction : unsigned char { Reverse = 0, Forward = 1, Stopped = 2 };
    // Trigger states: idle, armed, latching, hold starting, holding.
    enum Trigger : unsigned char { TrigIdle = 0, TrigArmed = 1, TrigLatching = 2, TrigHoldStart = 3, TrigHolding = 4 };
    // Status bits of a frame interrupt.
    static constexpr unsigned long kStatusValid = 0x001;
    static constexpr unsigned long kStatusForward = 0x002;
    static constexpr unsigned long kStatusInvalid = 0x004;
    static constexpr unsigned long kStatusBank = 0x008;
    static constexpr unsigned short kSyncWord = 0xBFFC;
    static constexpr int kFrameWordBytes = 10;
    // Valid speed: 12 to 33 frames a second, as microseconds between frames.
    static constexpr int kMinInterval = 30303, kMaxInterval = 83333;

    // The system time (microseconds) the chip's readers compare against; the
    // runtime's clock unless a test sets another.
    static long long (*clock)();

    SMPTEIn();
    ~SMPTEIn();
    SMPTEIn(const SMPTEIn &) = delete;
    SMPTEIn &operator=(const SMPTEIn &) = delete;

    // Makes the error timer and schedules it with the runtime.
    void Init();

    // A frame word the reader refused (invalid status, bank swap, bad sync
    // word or a field out of range; the reason goes to DelayedError). It
    // keeps the value 1 that the card's interrupt path has always answered.
    static constexpr err::Code kRejected = err::UnknownError;

    // One frame word of kFrameWordBytes bytes: err::NoError when the word
    // became the current time, kRejected when it was refused.
    err::Code HandleFrameInterrupt(long long time, unsigned long status, const unsigned char *word);

    // Restarts the sync card's free-wheel logic on the timecode input; Reset
    // also idles the trigger.
    void ResetFreewheel();
    void Reset();

    void ResetConsecutiveFramesCount() { consecutive.store(0); }
    int ConsecutiveFramesCount() const { return consecutive.load(); }
    bool ConsecutiveFrameErrors() const { return consecutive.load() < 0; }
    void AddNonConsecutiveFrame();
    void AddConsecutiveFrame();

    RTXSemaphore *GetSMPTEInSem() { return semaphore; }
    int GetSMPTEInRate() const { return detectedRate.load(); }
    int GetExpectedRate() const { return expectedRate.load(); }
    void SetSMPTEInRate(int rate) { expectedRate.store(rate); }
    void SetTrigState(unsigned char state) { trigState.store(state); }
    unsigned char GetTrigState() const { return trigState.load(); }
    void ClearTrigHit() { trigHit.store(0); }
    unsigned char GetTrigHit() const { return trigHit.load(); }
    long long GetSysTimeStamp() const { return frameTime.load(); }
    long long GetPrevSysTimeStamp() const { return prevFrameTime.load(); }
    unsigned char GetDirection() const { return direction.load(); }
    // The current time, copied under the reader's semaphore; false (t
    // untouched) when the semaphore could not be had.
    bool GetCurrentSMPTEInTime(Time *t);
    Time GetLatchSMPTEInTime() const { return Unpack(latched.load()); }
    unsigned short GetValidSpeedFlag() const { return validSpeed.load(); }
    unsigned short GetColorFrameFlag() const { return colorFrame.load(); }
    unsigned short GetDropFrameFlag() const { return dropFrame.load(); }
    int GetAverageInterval() const;

    DelayedError *Errors() { return errors; }

private:
    struct Decoded {
        Time time;
        bool drop = false, color = false;
        unsigned short sync = 0;
    };
    static Decoded Decode(unsigned long status, const unsigned char *word);
    static uint32_t Pack(const Time &t)
    {
        return uint32_t(t.hours) << 24 | t.minutes << 16 | t.seconds << 8 | t.frames;
    }
    static Time Unpack(uint32_t v)
    {
        return {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v};
    }
    void Reject(unsigned long bit);
    void DebugLine(bool forward, const Decoded &d);
    bool CheckWord(unsigned long status, const Decoded &d);
    bool BoundaryBreaks(int expected, int before, int after) const;
    bool TrackContinuity(const Decoded &d);
    void TrackDirection(const Time &t, bool broken);
    void RunTrigger();

    RunningAverage *average;         // owned; interrupt side only
    RTXSemaphore *semaphore;         // owned
    DelayedError *errors = nullptr;  // owned; made by Init
    Time current;                    // guarded by semaphore
    Time currentCopy;                // the same time, interrupt side only (the trigger latches it)
    std::atomic<uint32_t> latched{0};
    std::atomic<unsigned short> colorFrame{0}, dropFrame{0}, validSpeed{0};
    std::atomic<unsigned char> direction{Stopped};
    std::atomic<long long> frameTime{0}, prevFrameTime{0};
    std::atomic<unsigned char> trigState{TrigIdle}, trigHit{0};
    std::atomic<int> expectedRate{-1}, detectedRate{-1};
    std::atomic<int> consecutive{0};

    // Interrupt side only.
    int lastFrame = 0, curFrame = 0;
    long lastSeconds = 0, curSeconds = 0;
    long prevMark = 0, curMark = 0;
    unsigned char lastDirection = Stopped;
};

// The timecode writer on the sync card.
class SMPTEOut {
public:
    // Loads the next output time: at the boundary (non-zero boundary) or
    // buffered for the next frame. Nothing without a timecode output.
    void SetTime(unsigned char h, unsigned char m, unsigned char s, unsigned char f, unsigned short boundary);
    int HandleFrameInterrupt() { return 1; }
};
