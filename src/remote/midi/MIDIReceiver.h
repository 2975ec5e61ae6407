// The MIDI receiver task on the MIDI port (runtime port 6, 31250 baud).
//
// It reads the port byte by byte and parses the stream with MIDI running
// status: system real-time bytes (F8 to FF) pass through without touching
// it, F4 and F5 clear it, each quarter frame needs its own F1, and System
// Exclusive data collect in a 64-byte buffer whose message goes to
// ProcessSysex when its F7 arrives. Every other message is read and passed
// over.
//
// Quarter frames build MIDI time code: an unbroken run of pieces 0 to 7
// (code running forward) or 7 down to 0 (running backward) decodes one
// time, which is judged for range, continuity (a count of consecutive good
// frames), motion and the trigger latch.
//
// Rules of the room:
// - The time code state is class-wide, so the thirteen functions the
//   constructor installs for the synchroniser (through
//   Synchronize::InstallCallbackFunctionsRX) stay valid for the program's
//   life. They run on the synchroniser's threads; the receiver's thread
//   writes the state. The current and the latched time are read and written
//   only under the "MTCIn" lock, so a reader sees the four values of one
//   time; every other value is an atomic, 64-bit stamps included. The count
//   and the trigger state, which both sides change, move by
//   compare-and-swap, so a reset or a disarm from the synchroniser is never
//   overwritten by the receiver.
// - The parser, the quarter-frame assembly and the judgement memory belong
//   to the receiver's thread alone (ParseByte is called from Main, or from a
//   test or harness standing in for it).
// - ProcessSysex never waits: machine-control commands are posted to the
//   machine-control task's queue and dropped when it is full.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/MTCCallbacks.h"
#include "audio/SMPTE.h"
#include "rtx/RTXTask.h"
#include "rtx/ThreadSafety.h"

class ErrorTimer;
class RTXCommPort;
class SystemExclusive;

class MIDIReceiver : public RTXTask {
public:
    static constexpr int kSysexCapacity = 64;
    // Machine-control commands taken from one message at most.
    static constexpr int kMaxCommands = 384;

    explicit MIDIReceiver(RTXCommPort *port);
    ~MIDIReceiver() override;
    void Main() override;
    RTXCommPort *Port() const { return port; }

    // One byte of the MIDI input, as Main hands it on.
    void ParseByte(unsigned char byte);
    // One received word of the port (0x01xx a byte, else error bits).
    void ReceiveWord(int word);
    // Recognises the System Exclusive message in the buffer and queues its
    // machine-control or show-control commands.
    void ProcessSysex();
    // The buffer of the message being collected (tests look at it).
    const SystemExclusive &SysEx() const { return *sysex; }
    ErrorTimer &Errors() { return *errors; }

    // ---- the thirteen functions installed for the synchroniser ----
    // Copy the current or the latched time into *time (subframes 0, the
    // value's rate kept).
    static void GetMTCInTime(SMPTE *time);
    static void GetLatchedMTCInTime(SMPTE *time);
    // Direction: above 0 forward, 0 stopped, below 0 reverse.
    static bool IsMTCInForward();
    static bool IsMTCInPlaying();
    static void SetMTCTriggerState(unsigned char state);
    static void SetMTCTriggerHit(unsigned char hit);
    static unsigned char GetMTCTriggerHit();
    // System times (µs) of the last and the previous quarter frame.
    static int64_t GetMTCInSysTimeStamp();
    static int64_t GetMTCInPreviousSysTimeStamp();
    // The rate code the continuity check assumes (5, 30 fps, at start).
    static void SetMTCInRate(int rate);
    static void ResetConsecutiveFramesCount();
    static int ConsecutiveFramesCount();
    // True while the consecutive count is negative (frames in error).
    static bool ConsecutiveFrameErrors();
    // The thirteen, in the order the synchroniser takes them.
    static MTCReceiverFunctions Functions();

    static unsigned char MTCTriggerState();
    static int MTCInDirection();

    // Stores one frame as if decoded: its time, direction and system time,
    // counted as consecutive. Tests of the synchroniser use it to stand in
    // for a time code source.
    static void TakeFrame(const SMPTE &time, int direction, int64_t sysTime);
    // Copies the current time to the latched time.
    static void LatchTime();

    // Whether machine-control and show-control messages are taken; a change
    // is logged ("Starting MMC", "Disabling MMC").
    void EnableMMC(int on);
    bool MMCEnabled() const { return mmcEnabled.load(std::memory_order_relaxed) != 0; }

private:
    struct Time {
        unsigned char h = 0, m = 0, s = 0, f = 0;
    };
    void HandleMTCInMessage(unsigned char byte);
    void ProcessMTCInFrame();
    bool Consecutive(long seconds, int frames) const;
    void SplitMachineControl(const unsigned char *m, int n);
    void SplitShowControl(const unsigned char *m, int n);
    static void CountConsecutive();
    static void CountNonConsecutive();
    static void SetTime(Time *to, const Time &from);

    RTXCommPort *port;
    std::unique_ptr<ErrorTimer> errors;
    std::unique_ptr<SystemExclusive> sysex;
    std::atomic<int32_t> mmcEnabled{0};

    // The byte parser (receiver thread).
    unsigned char statusByte = 0;
    unsigned char nextDataByteNumber = 1;
    unsigned char receiveByte = 0;
    bool sysexData = false;  // a data byte came since the F0
    // The quarter-frame assembly (receiver thread).
    unsigned char frame[8] = {};
    unsigned char bytesValid = 0;
    unsigned char messageType = 0;
    unsigned char messageTypePrevious = 0;
    int runDirection = 0;
    // The judgement memory (receiver thread): empty until the first time
    // decoded after start or a reset of the count.
    bool haveLast = false;
    long lastSeconds = 0;
    int lastFrames = 0;
    uint32_t lastMark = 0;
    bool haveSign = false;
    int lastSign = 0;

    // The class-wide time code state.
    static CheckedMutex mtcIn;
    static Time current GUARDED_BY(mtcIn);
    static Time latched GUARDED_BY(mtcIn);
    static std::atomic<int64_t> sysTimestamp;
    static std::atomic<int64_t> previousSysTimestamp;
    static std::atomic<int32_t> direction;
    static std::atomic<unsigned char> triggerState;
    static std::atomic<unsigned char> triggerHit;
    static std::atomic<int32_t> consecutiveFrames;
    static std::atomic<int32_t> expectedRate;
    // Set by a reset of the count: the next decoded time starts the
    // judgement memory afresh.
    static std::atomic<bool> judgementReset;
};

// Null until the task is made.
extern MIDIReceiver *theMIDIReceiver;
