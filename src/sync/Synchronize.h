// The synchroniser: selects the sync reference the audio clock follows, and
// chases timecode through the engine's sync slave. One instance,
// theSynchronizer, made by Create on behalf of the engine.
//
// It owns one sync master of every kind (SyncMasterSet) and asks only the
// selected one. Chasing is a state machine with no thread of its own: the
// engine's tick calls HandleSync once a heartbeat (about 73 times a second)
// and every transition happens inside that call, or inside StartChasing and
// StopChasing, which the engine calls on the same task. HandleSync never
// blocks: time-outs are measured against the system time (µs).
//
// Chase states (State): 0 not chasing; 1 waiting for the timecode to move;
// 2 waiting for the PLL (four heartbeats for a timecode master); 3 claiming
// the latch trigger (at most a second); 4 waiting for a latch of two
// consecutive frames; 5 waiting for the cue-and-go to start the engine
// (twice the fixed cue time); 7 playing, measuring the error at every latch
// and correcting it by resyncing or by nudging the clock. Every failure goes
// back to 1 (from 5 with the cue-and-go aborted, from 7 with the engine
// stopped); lock-and-drop leaves 7 for 0 with the engine playing on. There
// is no state 6.
//
// HandleSync answers the lock word: bits 0-1 the clock (0 master not
// syncing, 1 locking, 2 locked), bits 2-3 the chase (4 chasing, 8 within
// the sync threshold).
//
// Besides the machine the synchroniser keeps the engine's sync settings and
// is the door to the interface chip's timecode, MIDI-frame, link and
// digital-input operations: each forwarder calls the chip operation of the
// same name (nothing without a chip) and keeps a copy of what it set for the
// engine's checks.
//
// Threads: the controller task runs the machine and the settings; other
// tasks call the questions and the chip forwarders directly. No lock: the
// fields the other tasks read are atomics or are set once at start-up.
#pragma once

#include <atomic>
#include <memory>

#include "audio/AdatParameters.h"
#include "audio/MTCCallbacks.h"
#include "audio/SMPTE.h"
#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"
#include "sync/SyncNudge.h"

class Olfin;
class SyncMaster;
class SyncMasterSet;
class SyncSlave;

class Synchronize {
public:
    // Sync-source codes of SelectSyncMaster; 8 (biphase) and every code not
    // listed select the internal master.
    enum MasterKind {
        Internal = 0,
        Smpte = 1,
        Mtc = 2,
        Video = 3,
        WordClock = 4,
        Aes = 5,
        Adat = 6,
        Link = 7,
        BiphaseInternal = 8,
        MultiAes = 9,
        Tdif = 10,
        Tdif2 = 11,
        Madi = 12
    };
    enum ChaseState {
        NotTryingToChase = 0,
        WaitingForAChange = 1,
        WaitingForLock = 2,
        WaitingForClaimTrigger = 3,
        WaitingForTrigger = 4,
        WaitingForCue = 5,
        Playing = 7
    };
    // The "CHASE MODE:" choices.
    enum RechaseKind { LockAndDrop = 0, Rechase = 1, NudgeMode = 2 };
    // Bits of the lock word.
    enum LockWord { LockFree = 0, LockLocking = 1, LockLocked = 2, ChaseChasing = 4, ChaseLocked = 8 };
    // A standstill this long (µs, exceeded) cues the engine to the parked
    // timecode.
    static constexpr long long kStaticCueMicros = 333333;
    // Heartbeats state 2 waits for the PLL.
    static constexpr int kLockWaitHeartbeats = 4;
    // Consecutive measurements beyond the threshold that are still borne.
    static constexpr int kMaxOutOfThreshold = 12;
    // Threshold units of the limit, nudging off and on.
    static constexpr int kThresholdUnitsFixed = 8, kThresholdUnitsNudging = 20;

    // Makes theSynchronizer once (the argument is not used). A missing
    // interface chip is made and initialised first, and is then the
    // synchroniser's: Shutdown removes it.
    static Synchronize *Create(int kind);
    // Shutdown, then deletes theSynchronizer.
    static void Destroy();
    virtual ~Synchronize();
    // Nothing to do: 0.
    virtual int Initialize();
    // StopSyncing; the chip Create made is shut down and deleted.
    virtual void Shutdown();

    // ---- selection ---------------------------------------------------------------
    // The engine's sync slave; the engine keeps it (it is asked, not owned).
    void SelectSyncSlave(SyncSlave *slave) { this->slave = slave; }
    SyncSlave *Slave() const { return slave; }
    // Stops any chase and syncing on the old master, selects the master of
    // the code and starts syncing on it: 1.
    int SelectSyncMaster(int code);
    // The code last selected.
    int SyncMaster() const { return masterCode; }
    ::SyncMaster *Master() const { return master; }
    SyncMasterSet &Masters() { return *masters; }
    // 1 each.
    int StartSyncing();
    int StopSyncing();
    // 1 when it changed something, else 0.
    int StartChasing();
    int StopChasing();

    // ---- the heartbeat -------------------------------------------------------------
    // One step of the chase machine: the lock word.
    int HandleSync();
    int State() const { return state; }
    bool IsPlaying() const { return state == Playing; }
    bool IsChasing() const { return state != NotTryingToChase; }
    int LockStatus() const { return lockStatus; }
    int ChaseStatus() const { return chaseStatus; }
    // The last measured error, master minus engine (samples).
    int SyncDrift() const { return syncDrift; }
    // The clock the last nudge produced (Hz).
    int NudgeFreq() const { return nudgeFreq; }
    const SyncNudge &Nudge() const { return nudge; }
    // Resyncs since construction.
    int ReSyncCount() const { return reSyncCount; }
    int OutOfThresholdCount() const { return outOfThresholdCount; }
    // Multiplies the sync thresholds (1 unless debugging).
    void ThresholdAdjust(int adjust) { thresholdAdjust = adjust; }

    // ---- settings (each stores its field) ----------------------------------------------
    void RechaseMode(int mode) { rechaseMode = mode; }
    int GetRechaseMode() const { return rechaseMode; }
    void SetSyncFrames(int frames) { syncFrames = frames; }
    void DisablePLLLockInd(int hide) { pllLockIndDisabled = hide; }
    void SetMaxFreewheelMicroSecs(long long us) { maxFreewheelMicroSecs = us; }
    void SetSmpteLockSpeed(int speed) { smpteLockSpeed = speed; }
    void SetTimecodeSource(int source) { timecodeSource = source; }
    void SetSmpteRate(int rate) { smpteRate = rate; }
    void SetIOSampleRate(unsigned long rate) { ioSampleRate = rate; }
    void SetSongSampleRate(unsigned long rate) { songSampleRate = rate; }
    unsigned long GetIOSampleRate() const { return ioSampleRate; }
    unsigned long GetSongSampleRate() const { return songSampleRate; }
    // Stores the rate, re-programs the AES, multi-channel AES, TDIF and
    // MADI interfaces and re-selects link sync while the link is selected.
    void SetSampleRate(unsigned long rate);
    // The free-running clock: the master's clock at this frequency, mode 1.
    void SetPlaySpeed(unsigned long speed);
    // The master's clock at a frequency and lock mode (varispeed, scrub).
    void SetClockFreq(unsigned long hz, int mode);

    int TimecodeSource() const { return timecodeSource; }
    int SmpteRate() const { return smpteRate; }
    unsigned long SampleRate() const { return sampleRate; }
    unsigned long PlaySpeed() const { return playSpeed; }
    unsigned long ClockFreq() const { return clockFreq; }
    int ClockMode() const { return clockMode; }
    int PLLLockHidden() const { return pllLockIndDisabled; }
    int SmpteLockSpeed() const { return smpteLockSpeed; }
    long long MaxFreewheelMicroSecs() const { return maxFreewheelMicroSecs; }
    int VideoRate() const { return videoRate; }
    int SyncFrames() const { return syncFrames; }
    unsigned long IOSampleRate() const { return ioSampleRate; }

    // ---- questions about the master ------------------------------------------------------
    SampleNumber GetCurrentMasterTime();
    // The chase reference is valid, playing and away from where the
    // present wait began.
    bool MasterChaseRefIsPlaying();
    bool MasterChaseRefIsValid();
    bool MasterIsPlaying();
    bool MasterIsMoving();
    // Position from 0 and direction 1 without a master.
    void GetSyncJog(SampleNumber *position, int *direction);
    int CanSaveState();
    // Whether the chip can chase timecode.
    int CanChase() const;

    // ---- forwarded to one master kind -----------------------------------------------------
    void SetDigitalFormat(int spdif);
    void SetAESMultiStatusChannelPair(int pair);
    void SetAESMultiSyncChannelPair(int pair);
    void SetTDIFClockSource(int source);
    void SetTDIFRephaseFlag(int on, int on48);
    void SetTDIFTrackGroup(int group, int group48);
    void SetTDIFSamplePoint(int point, int point48);
    // Copies the sets given; a null set leaves its copy as it was.
    void SetAdatParameters(AdatParameters *params, AdatParameters *params48);
    void SetMADIOpticalIO(int on);
    void SetMADIInterlaceChannels(int channels);
    void SetMADILegacy96kHzFlag(int on);
    void SetMADIUserStatusChannel(int channel);
    void SetVideoRate(int rate);
    void SetDigitalOutEmphasis(int emphasis);
    // To the selected master.
    void SetMultiTrackDigitalInFormat(int format);
    void SetDigitalInTracksPref(LogicalChannelMask tracks);
    LogicalChannelMask GetDigitalInTracksPref() const { return digitalInTracks; }

    // The digital interfaces' preferences as last set; the masters of each
    // interface took them over when they were made.
    struct DigitalIOSettings {
        int emphasis = 0;
        int tdifSamplePoint = 0, tdifSamplePoint48 = 0;
        int tdifTrackGroup = 0, tdifTrackGroup48 = 0;
        int tdifRephase = 0, tdifRephase48 = 0;
        int tdifClockSource = 0;
        int aesSyncPair = 0, aesStatusPair = 0;
        AdatParameters adat, adat48;
        int madiLegacy96k = 0, madiInterlace = 0, madiOptical = 0;
    };
    const DigitalIOSettings &DigitalIO() const { return digitalIO; }
    int DigitalFormat() const { return digitalFormat; }
    int MultiTrackDigitalInFormat() const { return multiTrackInFormat; }

    // ---- forwarded to the interface chip -----------------------------------------------------
    void SetMIDIFRMtoByteTriggered();
    void SetMIDIFRMtoDisabled();
    // The system time (µs) the last timecode frame left: 0 with the time,
    // non-zero (the time untouched) before the first quarter frame.
    int GetLastFrameOutSysTime(long long *sysTime) const;
    void SetSMPTEOutForward(unsigned short forward);
    void DisableSMPTEOutInt();
    void EnableSMPTEOutInt();
    // The chip's answer (err::CantExecuteCommand without a timecode
    // output); the copy is kept either way.
    err::Code SetSMPTEOutStep(signed char step);
    err::Code SetSMPTEOutRate(int rate, unsigned long sampleRate);
    err::Code SetSMPTEOutTime(SMPTE time, int forward, unsigned short boundary);
    int GetSMPTEInRate() const;
    static void SelectBNCOutWordClock();
    static void SelectBNCOutLoopThru();
    void MV48SyncReset();
    void RovazUrizResetAndHold();
    void EnableRovazUrizMeasure();
    void EnableRovazUrizResetNMI();
    void PulseRovazUrizReset();
    void ResetRovazUrizSlaves();
    void DisableRovazUriz();
    void SelectRovazUrizSlaveMode();
    void SelectRovazUrizMasterMode();
    void SetDigitalTracks(PhysicalChannelMask tracks);
    unsigned long GetMADIInSampleRate(int *emphasis);
    // Non-zero when the output is present.
    static int EnableMADIOut();
    static int EnableTDIFOut();
    unsigned long GetTDIFInSampleRate(int *locked);
    // Whether the TDIF input signals emphasis: the interface chip's TDIF
    // status holds no emphasis bit (its flag beside the rate is the lock),
    // so none is ever signalled.
    int GetTDIFInEmphasis() const { return 0; }
    int GetAESInFormat();
    int GetAESInStatus(int *rate, int *emphasis, int channelPair);
    void SetAESTracks(int inLeft, int inRight, int outLeft, int outRight, int enable);
    void InstallCallbackFunctionsRX(const MTCReceiverFunctions &functions);
    void InstallCallbackFunctionsTX(const MTCTransmitterFunctions &functions);
    void InstallCallbackFunctionsUpdate(int (*update)());

    // What the forwarders last set, for the engine's checks.
    static int BNCOut() { return bncOut; }
    PhysicalChannelMask DigitalTracks() const { return digitalTracks; }
    // AES input left, right, output left, right and the enable (0 to 4).
    int AESTrack(int i) const { return i >= 0 && i < 5 ? aesTracks[i] : -1; }
    bool SMPTEOutInt() const { return smpteOutInt; }
    unsigned short SMPTEOutForward() const { return smpteOutForward; }
    signed char SMPTEOutStep() const { return smpteOutStep; }
    int SMPTEOutRate() const { return smpteOutRate; }
    unsigned long SMPTEOutSampleRate() const { return smpteOutSampleRate; }
    const SMPTE &SMPTEOutTime() const { return smpteOutTime; }
    unsigned short SMPTEOutBoundary() const { return smpteOutBoundary; }
    const MTCReceiverFunctions &ReceiverFunctions() const { return rx; }
    const MTCTransmitterFunctions &TransmitterFunctions() const { return tx; }
    int (*UpdateFunction() const)() { return update; }

    // The chip's resync-requested field, cleared by reading.
    int IsResyncRequested() { return resyncRequested.exchange(0); }
    void RequestResync() { resyncRequested = 1; }

protected:
    // Sets the defaults, makes the masters, selects none; stores itself in
    // theSynchronizer.
    Synchronize();
    // The master of a sync-source code (a test may hand its own).
    virtual ::SyncMaster &MasterFor(int code);

private:
    // ---- heartbeat steps (SynchronizeStates.cpp) ----
    void WatchPLL();
    void RunState();
    void WaitingForAChangeStep();
    void WaitingForLockStep();
    void WaitingForClaimTriggerStep();
    void WaitingForTriggerStep();
    void WaitingForCueStep();
    void PlayingStep();
    // Playing's parts; each answers false when the heartbeat ended.
    bool PlayingReferenceChecks(bool canFreewheel, bool nudging);
    bool PlayingClaim();
    bool PlayingMeasure(long long now, bool canFreewheel, bool nudging);
    void PlayingDrop();
    void NudgeStep();
    bool CueToStaticTimecode();
    // The conditions states 3 to 5 share, each logged when it fails.
    struct Conditions {
        bool pll, playing, inTime, valid, frames;
        bool All() const { return pll && playing && inTime && valid && frames; }
    };
    Conditions Check(bool inTime);

    // ---- entries ----
    void GoToNotTryingToChase();
    void GoToWaitingForAChange();
    void GoToWaitingForLock();
    void GoToWaitingForClaimTrigger();
    void GoToWaitingForTrigger();
    void GoToWaitingForCue();
    void GoToPlaying();
    void BackToWaiting();
    void Resync();
    void SetTrigger();
    void ClearTrigger();

    bool IsTimecodeMaster() const { return masterCode == Smpte || masterCode == Mtc; }
    bool IsAESMaster() const { return masterCode == Aes || masterCode == MultiAes; }
    bool CanFreewheel() const;
    bool NudgingOn() const;
    static long long Now();

    ::SyncMaster *master = nullptr;
    SyncSlave *slave = nullptr;
    int masterCode = Internal;
    int state = NotTryingToChase;
    int rechaseMode = Rechase;  // the preference's factory value until recalled
    unsigned long sampleRate = 48000;
    unsigned long songSampleRate = 48000;
    unsigned long ioSampleRate = 48000;
    unsigned long playSpeed = 48000;
    int smpteRate = 5;
    int timecodeSource = 0;
    int smpteLockSpeed = 3;
    long long maxFreewheelMicroSecs = 0;
    int lockTimeout = 0;
    int pllLocked = 0;
    int watchdog = 0;
    int lockStatus = 0;
    int chaseStatus = 0;
    int pllLockIndDisabled = 0;
    SampleNumber initTime{0};
    SampleNumber staticTime{0};
    long long markTime = 0;
    long long cueTime = 0;
    int syncDrift = 0;
    int outOfThresholdCount = 0;
    int staticCueArmed = 0;
    int nudgeFreq = 0;
    int triggerSet = 0;
    int claimPending = 0;
    int nudgeResetPending = 0;
    int waitForTimecodeOut = 0;
    int syncFrames = 0;
    long long lastPlayingTime = 0;  // the previous heartbeat in state 7
    // Once per synchroniser.
    int reSyncCount = 0;
    int thresholdAdjust = 1;
    long long staticSysTime = 0;
    SyncNudge nudge;
    bool lastCanNudge = false;

    std::unique_ptr<SyncMasterSet> masters;
    Olfin *ownChip = nullptr;  // the chip Create made, if it did

    // Copies of what was set.
    unsigned long clockFreq = 0;
    int clockMode = 0;
    int videoRate = 0;
    int digitalFormat = 0;
    int multiTrackInFormat = 0;
    LogicalChannelMask digitalInTracks;
    PhysicalChannelMask digitalTracks;
    int aesTracks[5] = {-1, -1, -1, -1, 0};
    DigitalIOSettings digitalIO;
    std::atomic<bool> smpteOutInt{false};
    unsigned short smpteOutForward = 1;
    signed char smpteOutStep = 1;
    int smpteOutRate = 0;
    unsigned long smpteOutSampleRate = 48000;
    SMPTE smpteOutTime;
    unsigned short smpteOutBoundary = 0;
    static inline int bncOut = -1;
    std::atomic<int> resyncRequested{0};
    MTCReceiverFunctions rx;
    MTCTransmitterFunctions tx;
    int (*update)() = nullptr;
};

// Null until Synchronize::Create.
extern Synchronize *theSynchronizer;
