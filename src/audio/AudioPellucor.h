// The working audio interface on the DSP cards: almost every operation is
// passed to the card driver (theTovel) or the interface chip (theOlfin);
// MADI and sync-card registers go to theSPC. It keeps what the host-side
// transfer needs (transfer position, direction, partial record buffer,
// off-line tracks, routing copies) and the status latch of the audio-only
// and Pro cards.
//
// Status latch: once the cards report going (state 4), the long GetStatus
// keeps reporting 4 after they leave it until the audio thread has moved
// the final record buffer of the pause and set the latch (SetStatusLatch).
// The latch and the last reported state are atomics: the status poll runs
// on the timer thread and the controller task, the latch is set by the
// audio thread.
//
// Host transfer (AudioTransfer.cpp): once per card period the audio thread
// moves each track's next playback buffer to the card and the buffer just
// recorded to the installed streams (AudioStreams.h). The priming of
// SetSampleCount (controller task) and a period's transfer never run at
// once: both hold `transferLock`, as do the other writers of the transfer
// state; the fields that are also read outside it are atomics. The lock
// inherits priority: the real-time audio thread never waits behind a
// normal-priority holder the machine's load keeps off the processor.
//
// A cue while the card runs: the audio thread may hold a record it took
// before the cue when the priming ends. The card numbers its cues and
// every record carries the number (Tovel::CueNumber); the priming and the
// card's cue run under the one lock hold that learns the new number, and
// a record of an older cue is dropped without moving anything, so no
// period is played twice or lost.
//
// When the driver or the chip is gone (after Shutdown), each operation
// answers as the card-less interface does instead of reaching through a
// null object.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "audio/Audio.h"
#include "audio/AudioStreams.h"
#include "rtx/ThreadSafety.h"

class AudioPellucor : public Audio {
public:
    // Hardware targets of the register and programming operations.
    enum Target : int {
        TargetChip = 0,
        TargetCard = 1,
        TargetDebugA = 2,
        TargetDebugB = 3,
        TargetDebugC = 4,
        TargetSyncProcessor = 5,
        TargetMADI = 6,
        TargetPro = 7,
    };
    // The long GetStatus request that reads the MADI meters, and where they
    // are on the MADI card.
    static constexpr int kMADIMeterRequest = 3;
    static constexpr int kMADIMetersA = 0x2020, kMADIMetersB = 0x2000;
    static constexpr int kRoutingA = 48, kRoutingB = 28;
    static constexpr unsigned short kStateGoing = 4;

    AudioPellucor();

    void InstallCallbackFunctions(AudioDoneCallback done, AudioMorePlaylistsCallback morePlaylists,
                                  AudioMoreClustersCallback moreClusters, AudioRecordedClusterCallback recordedCluster,
                                  AudioPunchCallback punch, AudioErrorCallback error) override;
    int IsPellucorPlus() const override;
    int IsPellucorAO() const override;
    int NumTracks() const override;
    int IsTrackValid(int track) const override;
    int DelayChainSamples() const override;
    PhysicalChannelMask PlayTracks() const override;
    PhysicalChannelMask RecordTracks() const override;
    SampleNumber EditBoundary(SampleNumber position, int mode) const override;
    SampleNumber CueBoundary(SampleNumber samples, int kind) const override;
    SampleNumber PauseBoundary(SampleNumber sample) const override;
    SampleNumber SlipBoundary(SampleNumber position, int mode) const override;
    unsigned long GoBoundary(unsigned long counter, int mode) const override;
    void AdjustCueAndGoBoundary(SampleNumber *sample, unsigned long *counter, int mode) const override;
    unsigned long InterleaveFactor(unsigned long sampleRate) const override;
    int MaxJogFactor() const override;
    int CounterFrequencyAdjustment() const override;
    int PreFadeNonSeamlessPunch() const override;
    err::Code GetStatus(SampleNumber *position, unsigned long *counter, long long *sysTime, int request) override;
    err::Code GetStatus(unsigned short *state, SampleNumber *position, unsigned short *speed, long *levels,
                        unsigned long *diskTach, unsigned long *dspTach, PhysicalChannelMask *masks,
                        int request) override;
    err::Code ReadCommandBuffer() override;
    err::Code WaitForAudioInterrupt(uint32_t *record) override;
    err::Code ReadHostPathCounts(HostPathCounts *counts) override;
    SampleNumber GetThresholdSample(int track) override;
    err::Code SetThresholdLevel(unsigned long level) override;
    void SetSyncMarkTriggerMode(int mode) override;
    int InstalledAESChannels() override;
    int InstalledTDIFChannels() override;
    int InstalledADATChannels() override;
    int InstalledMADIChannels() override;
    int InstalledAnalogBits() override;
    unsigned long InstalledMaxSampleRateAES() override;
    unsigned long InstalledMaxSampleRateTDIF() override;
    unsigned long InstalledMaxSampleRateADAT() override;
    unsigned long InstalledMaxSampleRateMADI() override;
    unsigned long InstalledMaxSampleRateAnalogIn() override;
    unsigned long InstalledMaxSampleRateAnalogOut() override;
    int Is48kHzCapable() override;
    int Is96kHzCapable() override;
    int Is192kHzCapable() override;
    unsigned long GetMinimumVCOFreq() override;
    unsigned long GetMaximum24TrackVCOFreq() override;
    unsigned long GetMaximumVCOFreq() override;
    unsigned long GetMinimumScrubFreq() override;
    unsigned long GetMaximumScrubFreq() override;
    err::Code SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks) override;
    err::Code SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut) override;
    err::Code Direction(unsigned char direction) override;
    err::Code XfadeTime(unsigned long playFadeIn, unsigned long playFadeOut, unsigned long punchInFadeIn,
                        unsigned long punchInFadeOut, unsigned long punchOutFadeIn,
                        unsigned long punchOutFadeOut) override;
    err::Code CancelAutoPunch() override;
    err::Code ResetAndHold() override;
    err::Code SampleSize(int bits) override;
    err::Code EnableCompensation(int on) override;
    err::Code EnableCompression(int on) override;
    void MuteAnalogIO(int mute) override;
    void SetAnalogInputLevel(int level) override;
    void SetAnalogOutputLevel(int level) override;
    // `inputs` holds 48 entries and `outputs` 28, as the routing tables do.
    err::Code IORouting(int *inputs, int *outputs) override;
    void EightBusMode(int on) override;
    err::Code SetSampleRate(int rate, int multiplier, unsigned int *out) override;
    // The interface chip's PLL, read afresh from the first card (status
    // register 0, never the heartbeat's cached copy): locked when its
    // unlocked bit is clear; an unanswered read is not locked.
    int IOClockLocked() override;
    err::Code SelectVCOFreq(unsigned long frequency, int mode) override;
    err::Code Cue(unsigned char track, unsigned char direction, unsigned long counter) override;
    err::Code Arm(SampleNumber sample, PhysicalChannelMask armed, PhysicalChannelMask punchIn,
                  PhysicalChannelMask punchOut) override;
    err::Code Go(unsigned long counter) override;
    err::Code Pause(SampleNumber sample) override;
    err::Code Jog(unsigned long factor, unsigned long counter) override;
    err::Code ScrubbingUpdate(PhysicalChannelMask tracks) override;
    err::Code PrimeAfterTurn() override;
    err::Code Slip(PhysicalChannelMask tracks, int delta, unsigned short *result) override;
    err::Code SlipAndCue(PhysicalChannelMask tracks, SampleNumber until) override;
    err::Code SeamlessCycle(SampleNumber start, SampleNumber end) override;
    err::Code ReadCounter(unsigned long *counter) override;
    err::Code GetSyncTime(unsigned long *counter, SampleNumber *sample) override;
    err::Code StartSMPTEOut(SampleNumber sample) override;
    err::Code SendAudio(const unsigned char *data, int samples, int cardOffset) override;
    err::Code ReceiveAudio(unsigned char *data, int samples, int cardOffset) override;
    err::Code MixAudio(int track, int samples, int cardOffset, PhysicalChannelMask mask) override;
    void DebugHardwareRegisters() override;
    err::Code ReadHardwareRegister(int target, int reg, int *value, int flag) override;
    err::Code WriteHardwareRegister(int target, int reg, int value, int flag) override;
    int ReadHardwareVersion(int target) override;
    err::Code ProgramHardware(int target, const char *file) override;
    int ProgramHardwareStatus(int target) override;

    // The audio thread sets the latch when it has moved the final record
    // buffer after a pause.
    void SetStatusLatch(int value) { statusLatch.store(value); }
    int StatusLatch() const { return statusLatch.load(); }
    int LastReportedState() const { return lastReportedState.load(); }
    int LiveRecordMode() const { return liveRecordMode.load(); }
    int PartialRecord() const { return partialRecord.load(); }
    SampleNumber TransferPosition() const { return SampleNumber(transferPosition.load()); }
    int Routing(int table, int entry) const;  // table 0: routingA, 1: routingB; 0 outside
    PhysicalChannelMask OfflineTracks() const;
    // Records dropped because they were taken before the last cue.
    int StaleRecords() const { return staleRecords.load(); }
    SampleNumber OfflineUntil() const { return SampleNumber(offlineUntil.load()); }

    // One period's transfer: the buffer index of the interrupt record (bit
    // 7: the card paused in it) and the period's events (may be null).
    // Every track is moved; the first failed send, receive or mix is the
    // status (the audio thread logs it).
    err::Code TransferAudio(int index, AudioEventList *events) override;

protected:
    // The card offsets of track 0's playback and record buffers; both grow
    // by S x C a track.
    struct Offsets {
        int play = 0, record = 0;
    };
    Offsets CardOffsets(int buffer, int playBuffer) const;
    long long RecordStart() const;
    void MarkEvents(AudioEventList *events) const;
    err::Code TransferPaused(int buffer, AudioEventList *events, long long recordStart) REQUIRES(transferLock);
    err::Code TransferPeriod(int buffer, AudioEventList *events, long long recordStart) REQUIRES(transferLock);
    err::Code ReceiveRecord(AudioStreams *streams, int track, const Offsets &at, AudioBufferMap &map,
                            AudioEventList *events);
    // SetSampleCount's priming, under transferLock; the first failed move
    // of the three periods, every period still moved.
    err::Code Prime(SampleNumber start) REQUIRES(transferLock);
    // A period moves every track even when one move fails: the first
    // failure is the period's status.
    static void KeepFirstFailure(err::Code &first, err::Code status)
    {
        if (first == err::NoError)
            first = status;
    }

    std::atomic<int> statusLatch{1};
    mutable CheckedInheritingMutex transferLock;
    std::atomic<int> partialRecord{0};
    std::atomic<int> liveRecordMode{0};
    int routingA[kRoutingA];
    int routingB[kRoutingB];
    PhysicalChannelMask offlineTracks GUARDED_BY(transferLock);
    long expectedCue GUARDED_BY(transferLock) = -1;  // -1: records carry no number
    // Primed by a cue, no period transferred since.
    bool primedOnly GUARDED_BY(transferLock) = false;
    // With fewer than three buffers the prime of the period before the cue
    // is written over by the third; its playback is held here (per track,
    // each part's bytes and offset) for a start in reverse.
    struct HeldPeriod {
        std::vector<unsigned char> data[2];
        int offset[2] = {0, 0};
    };
    static constexpr int kHeldTracks = 24;
    std::array<HeldPeriod, kHeldTracks> heldBeforeCue GUARDED_BY(transferLock);
    bool holding GUARDED_BY(transferLock) = false;
    void Hold(int track, const AudioBufferMap &play) REQUIRES(transferLock);
    err::Code SendHeld(int buffer) REQUIRES(transferLock);
    err::Code MixInto(int playBuffer);
    std::atomic<int> staleRecords{0};
    // Bytes a sample in the host's buffers (the card's sample size).
    std::atomic<int> sampleBytes{3};
    std::atomic<long long> offlineUntil{-1};
    std::atomic<int> lastReportedState{0};
};
