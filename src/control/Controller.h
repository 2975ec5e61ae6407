// The controller task: the transport, the edits and the project operations
// run on it. It idles until those are built on it. It owns the live
// preference record.
//
// The engine reports transport events through the Async* methods, called
// directly on the thread that runs the engine; until the transport is built
// on the controller they only record what they were told. Settings, masks
// and flags the engine reads are plain fields here with neutral values.
#pragma once

#include <atomic>
#include <memory>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/RTXTask.h"

class LongOpBlock;
class Prefs;
class SampleCounter;
class Song;
class System;

class Controller : public RTXTask {
public:
    Controller();
    ~Controller() override;
    void Main() override;

    // The live preference record.
    ::Prefs *Prefs() const { return prefs_.get(); }
    // Scroll count of the project display.
    void ScrollProjectLEDCount(int count) { scrollProjectLEDCount_ = count; }
    int ScrollProjectLEDCount() const { return scrollProjectLEDCount_; }

    // The live song (null until one is made).
    ::Song *Song() const { return song; }
    // Number and type of the locate point the transport last located to;
    // 0 and 0 when none.
    int LastLocateID() const { return lastLocateID; }
    int LastLocateType() const { return lastLocateType; }

    // The logical tracks backed by storage (all 48 until the storage side
    // says otherwise).
    LogicalChannelMask ValidTracks() const { return validTracks; }
    void ValidTracks(LogicalChannelMask m) { validTracks = m; }
    // Hardware channels one track takes at a rate (0: the song's rate, or
    // 48000 without a song): the card's interleave factor, 1 without one.
    int PhysicalTracksPerLogicalTrack(int sampleRate) const;
    // With k channels per track: logical track i is physical tracks i*k to
    // i*k + k - 1; a logical track is set when all its channels are.
    PhysicalChannelMask Logical2PhysicalMask(LogicalChannelMask m) const;
    LogicalChannelMask Physical2LogicalMask(PhysicalChannelMask m) const;

    // Transport states; State(state, arm) also sends the arm command to the
    // engine when arm is non-zero.
    enum StateType { Stopped = 0, Playing = 1, Recording = 2, Winding = 3, Shuttling = 4, Jogging = 5 };
    void State(StateType state, int arm);
    StateType State() const { return state.load(std::memory_order_relaxed); }

    // True while the recording volume is held open for playback or
    // recording (its open mark set); the record-recovery task handles most
    // of its messages only then. Read from that task.
    bool DoPlayOpenVol() const { return playOpenVol.load(std::memory_order_acquire); }
    void DoPlayOpenVol(bool open) { playOpenVol.store(open, std::memory_order_release); }

    // Reports of the engine. Each is counted (ReportCount) so the reports can
    // be observed before the transport acts on them.
    enum Report { Ready, PunchIn, PunchOut, EndOfTape, OutOfSpace, NewRegions, LockFlag, NumReports };
    void AsyncReady();
    void AsyncPunchIn();
    void AsyncPunchOut();
    void AsyncEndOfTape(int notSeeking);
    void AsyncOutOfSpace();
    void AsyncNewRegions();
    void AsyncLockFlag(int locked);
    int ReportCount(Report report) const;
    int LockStatus() const { return lockStatus.load(std::memory_order_relaxed); }
    // Stops the synchronous tracks at a sample; non-zero when the engine's
    // cue is to do nothing further (never, until asynchronous clips exist).
    int StopSynchronousTracks(SampleNumber sample);
    void AddAsyncClip(int track, int clip, SampleNumber start, SampleNumber end);

    // Position (biased) and direction (1 forward, 0 reverse).
    void CurSample(SampleNumber sample);
    SampleNumber CurSample() const;
    void Direction(int forward) { direction.store(forward, std::memory_order_relaxed); }
    int Direction() const { return direction.load(std::memory_order_relaxed); }
    int IsPunchingOut() const { return punchingOut; }

    // Settings the engine reads: the song's rate (48000 without a song).
    unsigned long SampleRate() const;
    // Channels per track at the song's rate: 1, 2 or 4.
    int SDQFactor() const { return PhysicalTracksPerLogicalTrack(0); }
    // Logical tracks at a rate (0: the song's).
    int NumLogicalTracks(int sampleRate) { return 48 / PhysicalTracksPerLogicalTrack(sampleRate); }
    // 3 for 24-bit songs, else 2.
    int AudioBytesPerSample();
    int MaxSlipSamples() const { return maxSlipSamples; }
    int TimecodeReference() const { return timecodeReference; }
    int SyncTimecodeRate() const;
    int SyncFreewheelFrames() const;

    PhysicalChannelMask ArmMask() const { return armMask; }
    LogicalChannelMask ValidAudioTracks() { return validTracks; }
    void OfflineMask(PhysicalChannelMask mask) { offlineMask = mask; }
    PhysicalChannelMask OfflineMask() const { return offlineMask; }

    ::System *System() const { return system; }
    SampleCounter *Counter() const { return counter; }
    int StartupComplete() const { return startupComplete.load(std::memory_order_relaxed); }
    int BlinkRecordFlag() const { return blinkRecordFlag; }
    void SlowDiskFlag(int flag) { slowDiskFlag.store(flag, std::memory_order_relaxed); }
    int SlowDiskFlag() const { return slowDiskFlag.load(std::memory_order_relaxed); }
    int SlaveChaseFlag() const { return slaveChaseFlag; }
    int RovazUrizFlag() const { return rovazUrizFlag; }
    int TrackSoloFlag() const { return trackSoloFlag; }
    int Solo(int track) const { return soloMask.Track(track); }
    void FlattenedProjDirty(int flag) { flattenedProjDirty = flag; }
    int FlattenedProjDirty() const { return flattenedProjDirty; }

    // The broadcast-wave description of a track's recording: project,
    // track (from 1) and start, as "Project %d Track %d Start %lld".
    void BuildBWAVHeaderDescription(char *buffer, int size, int project, int track, SampleNumber start);
    // A slip-and-cue has completed (counted).
    void SlipComplete() { slipCompletes.fetch_add(1, std::memory_order_relaxed); }
    int SlipCompletes() const { return slipCompletes.load(std::memory_order_relaxed); }
    // The shut-down; flag 0x4000 first calls the engine's emergency exit.
    static constexpr int kEmergencyExit = 0x4000;
    int DoShutdown(LongOpBlock *block, int flags, int unmountMode, int writeNotes);

protected:
    ::Song *song = nullptr;
    int lastLocateID = 0;
    int lastLocateType = 0;
    LogicalChannelMask validTracks = LogicalChannelMask::AllTracks();
    ::System *system = nullptr;
    SampleCounter *counter = nullptr;
    std::atomic<StateType> state{Stopped};
    std::atomic<long long> curSample{0};
    std::atomic<int> direction{1};
    std::atomic<int> lockStatus{0};
    std::atomic<int> startupComplete{0};
    std::atomic<int> slowDiskFlag{0};
    std::atomic<int> slipCompletes{0};
    std::atomic<bool> playOpenVol{false};
    std::atomic<int> reports[NumReports] = {};
    int punchingOut = 0;
    int maxSlipSamples = 0;
    int timecodeReference = 0;
    int blinkRecordFlag = 0;
    int slaveChaseFlag = 0;
    int rovazUrizFlag = 0;
    int trackSoloFlag = 0;
    int flattenedProjDirty = 0;
    PhysicalChannelMask armMask;
    PhysicalChannelMask offlineMask;
    PhysicalChannelMask soloMask;

private:
    std::unique_ptr<::Prefs> prefs_;
    int scrollProjectLEDCount_ = 0;
};

// Null until the task is made.
extern Controller *theController;

// Set by the controller's stop operation; a wind speed change starts the
// cards while it is set.
extern std::atomic<int> calledFromStop;

// The exact frame rate of a timecode rate code, GetExactSMPTEFrequency, is
// declared with the timecode value type (audio/SMPTE.h).
