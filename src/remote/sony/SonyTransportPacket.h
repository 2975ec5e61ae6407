// The 9-pin transport executor on the transport task: the process list of
// commands taken from the queue, the pruning of motion commands that a newer
// locate supersedes, the pending-cue bookkeeping the status reply reads, the
// filters that hold or drop commands while the recorder chases timecode, the
// system and arming commands, the presets that call the controller, and the
// execution of each transport command on the controller (play aligned to
// the frame's arrival, the 9-pin speed law for shuttle, jog and varispeed,
// program speed, pre-roll, cue and review).
//
// The process list and the command being run belong to the transport task.
// The status values the receiver reads (pending cues, cue complete, last
// motion, program speed, slip speed) and the shuttle values the
// controller's tick reads are single atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "remote/sony/DataPacket.h"
#include "rtx/ThreadSafety.h"

class NinePinTarget;
class RTXQueue;
class RunningAverage;
class SonyPacket;
struct RTXMessage;

class SonyTransportPacket : public DataPacket {
public:
    // How long a cue must be complete before the status shows it (µs).
    static constexpr long long kCueSettleMicros = 333333;
    // Repeats of a play or record within this long are refused (µs).
    static constexpr long long kRepeatMicros = 200000;
    // A stop this soon after a play waits this long (µs).
    static constexpr long long kPunchOutPauseMicros = 10000;
    // The chase filters: tries, and the wait between them in ticks.
    static constexpr int kChaseTries = 3;
    static constexpr int kChaseWaitTicks = 72;
    // A locate this soon after a play start passes the play-command filter.
    static constexpr long long kPlayGraceMicros = 208333;
    // The largest speed the speed law gives (samples per second).
    static constexpr int kMaxSpeed = 200000000;

    SonyTransportPacket();
    ~SonyTransportPacket() override;

    void Process() override;
    void ChecksumError() override {}

    // ---- the process list ----
    void CopyMsgToProcessList(const RTXMessage &msg);
    void CopyQueueToProcessList(RTXQueue *queue);
    void AppendToProcessList(SonyPacket *record);
    void FilterProcessList();
    int GetNextProcessCommand();
    void FlushProcessList();
    bool IsProcessListEmpty() const { return processList.empty(); }
    size_t ProcessListSize() const { return processList.size(); }
    static bool GroupAExecuteCommands(const SonyPacket &p);
    static bool GroupADeleteCommands(const SonyPacket &p);

    // ---- pending cues ----
    void CuePendingAdd() { pendingCues.fetch_add(1, std::memory_order_relaxed); }
    void CuePendingDelete();
    void CuePendingAbort();
    void CueComplete(long long receiveTime);
    int CuePendingCount() const { return pendingCues.load(std::memory_order_relaxed); }
    int CuePendingStatus() const;
    int CueUpCompleteStatus() const;
    void DisableCueCompleteStatus() { cueComplete.store(0, std::memory_order_relaxed); }

    // ---- chase filters (1: drop) ----
    int FilterTransportWhileChasing_Local();
    int FilterTransportWhileChasing_PlayCmd();

    // ---- system, arming and presets ----
    void SyncVideo();
    void SyncInternal();
    int ArmSync();
    void ApplyPreset();

    // ---- what the status reply reads ----
    int LastMotionCmd() const { return lastMotion.load(std::memory_order_relaxed); }
    int ProgFlag() const { return progFlag.load(std::memory_order_relaxed); }

    // ---- execution ----
    int ExecuteTransportCommands();
    int Play(int forward, int mute, int fromPosition);
    int Record();
    int Stop();
    int FastForward();
    int Rewind();
    int VarForward(int forward);
    int ShuttleForRev(int isJog, int forward);
    int Preroll();
    int CueToSMPTE();
    int ProgSpeed(int plus);
    int Review(int mode);
    void CheckVarispeedMode();
    // The speed law: samples per second for the data at `first`, negated
    // for reverse.
    int SpeedFromData(int first, int forward) const;
    static double SpeedLaw(int n, int n1, int n2);

    // ---- shuttle and slip (the controller's tick reads them) ----
    void SetShuttleSpeed(int speed) EXCLUDES(shuttleLock);
    int TickShuttleSpeed() EXCLUDES(shuttleLock);
    void ResetShuttleSpeed() { shuttleActive.store(0, std::memory_order_relaxed); }
    // Stores a slip speed as a varispeed command would.
    void SlipSpeedValue(int speed) { slipSpeed.store(speed, std::memory_order_relaxed); }
    int SlipSpeed();
    int SlipSpeedValue() const { return slipSpeed.load(std::memory_order_relaxed); }
    int AveragedShuttleSpeed() const { return averagedShuttle.load(std::memory_order_relaxed); }
    int RequestedShuttleSpeed() const { return requestedShuttle.load(std::memory_order_relaxed); }
    long long PlayStartTime() const { return playStartTime; }

private:
    NinePinTarget &T() const;
    void Prepare();
    void PunchOutPause();
    void Refuse31();
    // The executor's cases: the extended play (0xC0 group), the motions
    // (0x00 to 0x31), the chase, programmed speeds and edits (0x37 to
    // 0x42), and the input monitoring and record commands (0x54 on). 0
    // when carried out, 1 for an unknown command.
    int ExecuteExtendedCommand();
    int ExecuteMotionCommand(unsigned char c, long long now);
    int ExecuteSpeedOrEditCommand(unsigned char c);
    int ExecuteInputCommand(unsigned char c, long long now);

    std::atomic<int32_t> pendingCues{0};
    std::atomic<int32_t> cueComplete{0};
    std::atomic<long long> cueCompleteTime{0};
    std::atomic<int32_t> progFlag{0};
    std::atomic<int> lastMotion{0xFF};
    long long lastMotionTime = 0;
    std::deque<SonyPacket *> processList;
    long long playStartTime = 0;
    std::atomic<int32_t> requestedShuttle{0};
    std::atomic<int32_t> averagedShuttle{-1};
    std::atomic<int32_t> slipSpeed{0};
    std::atomic<int32_t> shuttleActive{0};
    // The transport task sets the shuttle, the controller's tick averages it.
    CheckedMutex shuttleLock;
    std::unique_ptr<RunningAverage> shuttleAverage GUARDED_BY(shuttleLock);
};

// The time of the last play started by the transport task (µs; 0 at start).
extern std::atomic<long long> delayPauseAfterPunchOutTime;

// The machine-control guard: holds the controller's sync semaphore and
// raises SONY_CalledFromMachCtrl for its scope, noting the transport state
// in SONY_LastState. Nested guards on one thread take the semaphore once.
class CalledFromMC {
public:
    explicit CalledFromMC(bool blink = true);
    ~CalledFromMC();
    CalledFromMC(const CalledFromMC &) = delete;
    CalledFromMC &operator=(const CalledFromMC &) = delete;

private:
    bool blink;
};
