// A 9-pin target that writes down every driving call it gets, in order,
// with its arguments, and answers from state the test sets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/sony/NinePinTarget.h"
#include "remote/sony/SonyTransport.h"

namespace ninepintest {

// Calls that drive the transport are logged, while plain questions are answered without a trace. A
// test's thread and the transport task may use the double together, so the call list has a mutex
// and most settings are atomic. The sample rate, cue positions and armed mask are plain members,
// to be set before a second thread runs.
class NinePinDouble : public NinePinTarget {
public:
    int SonyID() override { return sonyId; }
    int ChaseMode() override { return chaseMode; }
    int AutoChaseMode() override { return autoChase; }
    int EditPresetMode() override { return editPreset; }
    int VarispeedMode() override { return varispeedMode; }
    int ShuttleZeroMode() override { return shuttleZero; }
    int FakeSmpteOutCueAndGo() override { return fakeOut; }
    int VariSpeedUnits() override { return units; }
    void VariSpeedUnits(int u) override { units = u; }
    int State() override { return state; }
    int Direction() override { return direction; }
    // Positions are held as plain numbers in atomics and turned into a SampleNumber on each read.
    SampleNumber CurSample() override { return SampleNumber(current.load()); }
    int SyncTimecodeRate() override { return rate; }
    unsigned long SampleRate() override { return sampleRate; }
    SampleNumber MarkIn() override { return SampleNumber(markIn.load()); }
    SampleNumber MarkOut() override { return SampleNumber(markOut.load()); }
    int PreRoll() override { return preRoll; }
    int PostRoll() override { return postRoll; }
    int SongVariSpeedFlag() override { return songVari; }
    unsigned long SongSampleRate() override { return sampleRate; }
    int CueFlag() override { return cueFlag; }
    int CueAndGoFlag() override { return cueAndGo; }
    SampleNumber CueSample() override { return cueSample; }
    SampleNumber CueStartSample() override { return cueStart; }
    long long SyncOffset() override { return syncOffset; }
    int MaxScrubRate() override { return 96000; }
    unsigned long ReadCounter() override { return counter; }
    // Unsigned subtraction, so the difference stays right when the counter has wrapped once
    // between the two readings.
    unsigned long SubtractCounters(unsigned long a, unsigned long b) override { return a - b; }
    int ShuttleSpeed() override { return shuttleSpeed; }
    long long WindRate() override { return windRate; }
    LogicalChannelMask ArmStatus() override { return armed; }
    int SlaveChaseFlag() override { return chasing; }
    int TimecodeReference() override { return tcRef; }
    bool MasterChaseRefIsPlaying() override { return masterPlaying; }
    bool IsLinkedSlave() override { return linkedSlave; }
    int MinVariSpeedFactor() override { return -1000; }
    int MaxVariSpeedFactor() override { return 1000; }
    int Synchronizer() override { return 1; }
    int SyncLockFlag() override { return 0; }
    void ClearWindRate() override { windRate = 0; }
    // Each lock needs an unlock on the same thread. The mutex is recursive, so a thread that
    // already holds it can lock again. The count goes up while the lock is held and is not lowered
    // by the unlock.
    void LockSync() override
    {
        syncLock.lock();
        ++locks;
    }
    void UnlockSync() override { syncLock.unlock(); }

    // The order matters: the call is logged first so that a test sees it while it is held, and the
    // new mark is stored only after the hold ends. Until then the getter still gives the old one.
    void MarkIn(SampleNumber p) override { Log("MarkIn " + Pos(p)), Hold(), markIn = (long long)p; }
    void MarkOut(SampleNumber p) override { Log("MarkOut " + Pos(p)), markOut = (long long)p; }
    void DirtyState() override { Log("DirtyState"); }
    void PreRoll(int s) override { Log("PreRoll " + std::to_string(s)), preRoll = s; }
    void PostRoll(int s) override { Log("PostRoll " + std::to_string(s)), postRoll = s; }
    void PreRollFlag() override { Log("PreRollFlag"); }
    // Logs the new offset but does not store it, so the getter goes on giving what the test set.
    int SyncOffset(long long s) override { return Log("SyncOffset " + std::to_string(s)), 0; }
    // Notes the machine-control flag as it stands during the call, since by the time a test looks
    // it may have changed. A value of -1 in inCall means Stop has not been called.
    int Stop() override { return Log("Stop"), inCall = SONY_Called(), state = 0, result; }
    int Play(int d) override { return Log("Play " + std::to_string(d)), state = 1, result; }
    int Record() override { return Log("Record"), state = 2, result; }
    // Fast forward and rewind share state 3, so the log is what tells them apart.
    int FastForward() override { return Log("FastForward"), state = 3, result; }
    int Rewind() override { return Log("Rewind"), state = 3, result; }
    int MuteAudio(int m) override { return Log("MuteAudio " + std::to_string(m)), 0; }
    // Logs the flag, count, received position, delay and start position in that order. A missing
    // position becomes a dash, so the line has the same number of parts either way: " 4800 1 -" is
    // a received position of 4800, a delay of 1 and no start position.
    int SyncPlay(int f, unsigned long count, SampleNumber *received, int delay, SampleNumber *pos) override
    {
        Log("SyncPlay " + std::to_string(f) + " " + std::to_string(count) + " " +
            (received && !received->IsInvalid() ? Pos(*received) : std::string("-")) + " " + std::to_string(delay) +
            " " + (pos ? Pos(*pos) : std::string("-")));
        // Kept as a number too, so a test can compare the count without taking the log line apart.
        playCount = count;
        state = 1;
        return result;
    }
    int AbortSyncJog() override { return Log("AbortSyncJog"), 0; }
    int SyncJog(int s) override { return Log("SyncJog " + std::to_string(s)), 0; }
    int ShuttleSpeed(int s, int f) override
    {
        return Log("ShuttleSpeed " + std::to_string(s) + " " + std::to_string(f)), 0;
    }
    void UpdateTransport() override { Log("UpdateTransport"); }
    // The move is done at once: the current position is the new one before the call returns, even
    // if the preset result is an error.
    int GotoSample(SampleNumber p) override { return Log("Goto " + Pos(p)), current = (long long)p, result; }
    int GotoSampleWithSlip(SampleNumber p) override
    {
        return Log("GotoSlip " + Pos(p)), current = (long long)p, result;
    }
    SampleNumber ApplyPreRoll(SampleNumber p) override
    {
        // The pre-roll is in seconds, so 90 at 48 kHz takes off 4320000 samples. The rate is
        // widened to 64 bits before the product is formed.
        return SampleNumber((long long)p - preRoll * (long long)sampleRate);
    }
    int PlaySnippet(int m) override { return Log("PlaySnippet " + std::to_string(m)), 0; }
    int MonitorInputsFlag(int on, int all) override
    {
        return Log("MonitorInputs " + std::to_string(on) + " " + std::to_string(all)), 0;
    }
    int RechaseMode(int m) override { return Log("RechaseMode " + std::to_string(m)), 0; }
    int SlaveSyncFlag(int on) override { return Log("SlaveSyncFlag " + std::to_string(on)), 0; }
    // Also stored, so that the getter of the same name answers with the last value set. The slave
    // sync flag above is only logged.
    int SlaveChaseFlag(int on) override { return Log("SlaveChaseFlag " + std::to_string(on)), chasing = on, 0; }
    int MultiTrackArm(LogicalChannelMask m, int count) override
    {
        char text[48];
        // Writes the two mask words in hex and the count in decimal, so "Arm 000001 000000 1" is
        // bit 0 of the first word with a count of 1.
        std::snprintf(text, sizeof text, "Arm %06lx %06lx %d", m.Mask(0), m.Mask(1), count);
        return Log(text), 0;
    }
    int VariSpeedFlag(int on) override { return Log("VariSpeedFlag " + std::to_string(on)), songVari = on, 0; }
    int VariSpeedFactor(int f) override { return Log("VariSpeedFactor " + std::to_string(f)), 0; }
    void SongVariSpeedFactor(int f) override { Log("SongVariSpeedFactor " + std::to_string(f)); }
    void VariSpeedOffForNinePin() override { Log("VariSpeedOff"), songVari = 0; }
    // Left out of the log, so a test's expected list need not mention it.
    void ResetIdle() override {}
    int QuickSlaveSyncFlag(int on) override { return Log("QuickSlaveSyncFlag " + std::to_string(on)), 0; }
    void SyncToVideo() override { Log("SyncToVideo"); }

    std::vector<std::string> Calls()
    {
        // Copying needs the lock, because the transport task may be adding a call at the same
        // moment.
        std::lock_guard<std::mutex> lock(m);
        return calls;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m);
        calls.clear();
    }
    // Takes the bias off, so the log shows plain positions that a test can write down directly.
    static std::string Pos(SampleNumber p) { return std::to_string((long long)p.Unbias()); }
    static int SONY_Called() { return SONY_CalledFromMachCtrl.load(); }

    std::atomic<int> state{0}, direction{1}, rate{1}, sonyId{5}, chaseMode{1}, autoChase{1}, editPreset{0},
        varispeedMode{0}, shuttleZero{0}, fakeOut{0}, units{0}, preRoll{0}, postRoll{0}, songVari{0}, cueFlag{0},
        cueAndGo{0}, shuttleSpeed{0}, chasing{0}, tcRef{0}, result{0}, locks{0}, inCall{-1};
    std::atomic<bool> masterPlaying{false}, linkedSlave{false};
    // The position starts at sample 0 in biased form. A test that sets it must bias its value too,
    // as Pos removes the bias again.
    std::atomic<long long> current{SampleNumber(0).Bias()}, windRate{0}, syncOffset{0};
    std::atomic<unsigned long> counter{1000000}, playCount{0};
    unsigned long sampleRate = 48000;
    std::atomic<long long> markIn{-1}, markOut{-1};
    SampleNumber cueSample, cueStart;
    LogicalChannelMask armed;
    // While `hold` is set the mark-in call is held, as a busy controller
    // would hold it, until the test clears it; `holding` says a call is
    // held now. So that a fault cannot hang the run, a call lets itself go
    // after 30 s and says so in `heldTooLong`.
    std::atomic<bool> hold{false}, holding{false}, heldTooLong{false};
    // Separate from the log's mutex, so logging does not wait for a thread that holds the sync
    // lock.
    std::recursive_mutex syncLock;

private:
    // The lock is released on return, before any hold starts, so a held call does not keep a test
    // from reading the list.
    void Log(const std::string &call)
    {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(call);
    }
    void Hold()
    {
        if (!hold.load())
            return;
        holding = true;
        // Measured on the steady clock, so the limit depends neither on the test's virtual clock
        // nor on changes to the time of day.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (hold.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The loop ends either when the test clears the flag or when time runs out. If it is still
        // set here, the test did not let go in time.
        if (hold.load())
            heldTooLong = true;
        holding = false;
    }
    // Several methods above have a parameter of the same name, which hides this mutex. Locking is
    // therefore done in Log, Calls and Clear, which have none.
    std::mutex m;
    std::vector<std::string> calls;
};

}  // namespace ninepintest
