// The synchroniser: the state machine that follows the selected sync
// reference (internal, timecode, MIDI time code, video, word clock, digital
// inputs, the multi-unit link) and chases it through the engine's sync
// slave. One instance, theSynchronizer, made by the engine's bring-up.
//
// The state machine and the sync masters come with their own work; until
// then the synchroniser keeps what it is told and answers as an internal
// reference that is not playing and never locks.
#pragma once

#include <atomic>

#include "audio/AdatParameters.h"
#include "audio/MTCCallbacks.h"
#include "audio/SMPTE.h"
#include "model/ChannelMask.h"
#include "model/SampleNumber.h"

class SyncSlave;

class Synchronize {
public:
    // Sync reference kinds of SelectSyncMaster.
    enum MasterKind {
        Internal = 0,
        Smpte = 1,
        Mtc = 2,
        Video = 3,
        WordClock = 4,
        Aes = 5,
        Adat = 6,
        Link = 7,
        MultiAes = 9,
        Tdif = 10,
        Tdif2 = 11,
        Madi = 12
    };

    // Makes theSynchronizer (once); the engine passes 0.
    static Synchronize *Create(int kind);
    // Deletes theSynchronizer after Shutdown.
    static void Destroy();
    virtual ~Synchronize();

    // 0 on success.
    virtual int Initialize();
    virtual void Shutdown();
    // One pass of the state machine from the engine's heartbeat; the lock
    // status (0: not locked).
    int HandleSync();

    void SetTimecodeSource(int source) { timecodeSource = source; }
    int TimecodeSource() const { return timecodeSource; }
    void SelectSyncMaster(int kind) { master = kind; }
    int SyncMaster() const { return master; }
    void SelectSyncSlave(SyncSlave *slave) { this->slave = slave; }
    SyncSlave *Slave() const { return slave; }

    // Non-zero on success: only a reference carrying timecode can be chased.
    int StartChasing();
    // Non-zero when it was chasing.
    int StopChasing();
    bool IsChasing() const { return chasing; }
    bool IsPlaying() { return false; }
    void RechaseMode(int mode) { rechaseMode = mode; }

    void SetPlaySpeed(unsigned long speed) { playSpeed = speed; }
    void SetClockFreq(unsigned long hz, int mode) { clockFreq = hz, clockMode = mode; }
    void DisablePLLLockInd(int hide) { pllLockHidden = hide; }
    unsigned long PlaySpeed() const { return playSpeed; }
    unsigned long ClockFreq() const { return clockFreq; }
    int ClockMode() const { return clockMode; }
    int PLLLockHidden() const { return pllLockHidden; }
    int CanSaveState() { return 1; }
    // Jog position from 0 and direction; nothing to jog without a reference.
    void GetSyncJog(SampleNumber *position, int *direction);
    // Whether the chase reference is playing (the controller ignores a
    // machine control's shuttle speed then). No reference plays until the
    // chase references report their motion.
    bool MasterChaseRefIsPlaying() const { return false; }

    void SetSmpteRate(int rate) { smpteRate = rate; }
    void SetSmpteLockSpeed(int speed) { smpteLockSpeed = speed; }
    void SetMaxFreewheelMicroSecs(long long us) { maxFreewheelUs = us; }
    void SetVideoRate(int rate) { videoRate = rate; }
    void SetSyncFrames(int frames) { syncFrames = frames; }
    void SetIOSampleRate(unsigned long rate) { ioSampleRate = rate; }
    void SetSampleRate(unsigned long rate) { sampleRate = rate; }
    int SmpteRate() const { return smpteRate; }
    unsigned long SampleRate() const { return sampleRate; }
    // The BNC sync output: word clock (0) or loop-through (1); -1 until set.
    static void SelectBNCOutWordClock() { bncOut = 0; }
    static void SelectBNCOutLoopThru() { bncOut = 1; }
    static int BNCOut() { return bncOut; }
    // Non-zero when the output is present (never without the sync card).
    static int EnableTDIFOut() { return 0; }
    static int EnableMADIOut() { return 0; }

    // Digital I/O settings, passed to the interface chip once it exists.
    void SetDigitalFormat(int spdif) { digitalFormat = spdif; }
    void SetMultiTrackDigitalInFormat(int format) { multiTrackInFormat = format; }
    void SetDigitalInTracksPref(LogicalChannelMask tracks) { digitalInTracks = tracks; }
    LogicalChannelMask GetDigitalInTracksPref() const { return digitalInTracks; }
    void SetDigitalTracks(PhysicalChannelMask tracks) { digitalTracks = tracks; }
    void SetAESTracks(int inLeft, int inRight, int outLeft, int outRight, int enable);
    // The digital interfaces' preferences as last set: the output emphasis,
    // TDIF (each pair: below and at 48 kHz), multi-channel AES, ADAT (tracks
    // 1-24 and 25-48 at the lower rates, then at 48 kHz) and MADI. The sync
    // masters of each interface take them from here.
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
    void SetDigitalOutEmphasis(int emphasis) { digitalIO.emphasis = emphasis; }
    void SetTDIFSamplePoint(int point, int point48)
    {
        digitalIO.tdifSamplePoint = point, digitalIO.tdifSamplePoint48 = point48;
    }
    void SetTDIFTrackGroup(int group, int group48)
    {
        digitalIO.tdifTrackGroup = group, digitalIO.tdifTrackGroup48 = group48;
    }
    void SetTDIFRephaseFlag(int on, int on48) { digitalIO.tdifRephase = on, digitalIO.tdifRephase48 = on48; }
    void SetTDIFClockSource(int source) { digitalIO.tdifClockSource = source; }
    void SetAESMultiSyncChannelPair(int pair) { digitalIO.aesSyncPair = pair; }
    void SetAESMultiStatusChannelPair(int pair) { digitalIO.aesStatusPair = pair; }
    // Copies the sets given; a null set leaves its copy as it was.
    void SetAdatParameters(AdatParameters *params, AdatParameters *params48)
    {
        if (params)
            digitalIO.adat = *params;
        if (params48)
            digitalIO.adat48 = *params48;
    }
    void SetMADILegacy96kHzFlag(int on) { digitalIO.madiLegacy96k = on; }
    void SetMADIInterlaceChannels(int on) { digitalIO.madiInterlace = on; }
    void SetMADIOpticalIO(int on) { digitalIO.madiOptical = on; }

    // Timecode output.
    void EnableSMPTEOutInt() { smpteOutInt = true; }
    void DisableSMPTEOutInt() { smpteOutInt = false; }
    void SetSMPTEOutForward(unsigned short forward) { smpteOutForward = forward; }
    void SetSMPTEOutStep(signed char step) { smpteOutStep = step; }
    void SetSMPTEOutRate(int rate, unsigned long sampleRate) { smpteOutRate = rate, smpteOutSampleRate = sampleRate; }
    void SetSMPTEOutTime(SMPTE time, int forward, unsigned short boundary);
    bool SMPTEOutInt() const { return smpteOutInt; }
    // The system time (µs) at which the last timecode frame left: 0 with
    // the time, or the generator's failure (the time untouched). The
    // generator comes with the sync card's work; until then this answers
    // what LastFrameOut stored (0 at time 0 at first).
    int GetLastFrameOutSysTime(long long *sysTime) const
    {
        const int status = lastFrameOutStatus.load(std::memory_order_acquire);
        if (status == 0 && sysTime)
            *sysTime = lastFrameOutSysTime.load(std::memory_order_relaxed);
        return status;
    }
    void LastFrameOut(long long sysTime, int status = 0)
    {
        lastFrameOutSysTime.store(sysTime, std::memory_order_relaxed);
        lastFrameOutStatus.store(status, std::memory_order_release);
    }

    // What the synchroniser was last told, for the engine's checks.
    int SmpteLockSpeed() const { return smpteLockSpeed; }
    long long MaxFreewheelMicroSecs() const { return maxFreewheelUs; }
    int VideoRate() const { return videoRate; }
    int SyncFrames() const { return syncFrames; }
    unsigned long IOSampleRate() const { return ioSampleRate; }
    int DigitalFormat() const { return digitalFormat; }
    int MultiTrackDigitalInFormat() const { return multiTrackInFormat; }
    PhysicalChannelMask DigitalTracks() const { return digitalTracks; }
    // AES input left, right, output left, right and the enable (0 to 4).
    int AESTrack(int i) const { return i >= 0 && i < 5 ? aesTracks[i] : -1; }
    unsigned short SMPTEOutForward() const { return smpteOutForward; }
    signed char SMPTEOutStep() const { return smpteOutStep; }
    int SMPTEOutRate() const { return smpteOutRate; }
    unsigned long SMPTEOutSampleRate() const { return smpteOutSampleRate; }
    const SMPTE &SMPTEOutTime() const { return smpteOutTime; }
    unsigned short SMPTEOutBoundary() const { return smpteOutBoundary; }

    // The chip's resync-requested field, cleared by reading.
    int IsResyncRequested() { return resyncRequested.exchange(0); }
    void RequestResync() { resyncRequested = 1; }

    void InstallCallbackFunctionsRX(const MTCReceiverFunctions &functions) { rx = functions; }
    void InstallCallbackFunctionsTX(const MTCTransmitterFunctions &functions) { tx = functions; }
    void InstallCallbackFunctionsUpdate(int (*update)()) { this->update = update; }
    const MTCReceiverFunctions &ReceiverFunctions() const { return rx; }
    const MTCTransmitterFunctions &TransmitterFunctions() const { return tx; }
    int (*UpdateFunction() const)() { return update; }

protected:
    Synchronize() = default;

private:
    int timecodeSource = 0;
    int master = Internal;
    SyncSlave *slave = nullptr;
    bool chasing = false;
    int rechaseMode = 0;
    unsigned long playSpeed = 0;
    unsigned long clockFreq = 0;
    int clockMode = 0;
    int pllLockHidden = 0;
    int smpteRate = 0;
    int smpteLockSpeed = 0;
    long long maxFreewheelUs = 0;
    int videoRate = 0;
    int syncFrames = 0;
    unsigned long ioSampleRate = 48000;
    unsigned long sampleRate = 48000;
    int digitalFormat = 0;
    int multiTrackInFormat = 0;
    LogicalChannelMask digitalInTracks;
    PhysicalChannelMask digitalTracks;
    int aesTracks[5] = {-1, -1, -1, -1, 0};
    DigitalIOSettings digitalIO;
    bool smpteOutInt = false;
    unsigned short smpteOutForward = 1;
    signed char smpteOutStep = 1;
    int smpteOutRate = 0;
    unsigned long smpteOutSampleRate = 48000;
    SMPTE smpteOutTime;
    unsigned short smpteOutBoundary = 0;
    std::atomic<long long> lastFrameOutSysTime{0};
    std::atomic<int> lastFrameOutStatus{0};
    static inline int bncOut = -1;
    std::atomic<int> resyncRequested{0};
    MTCReceiverFunctions rx;
    MTCTransmitterFunctions tx;
    int (*update)() = nullptr;
};

// Null until Synchronize::Create.
extern Synchronize *theSynchronizer;
