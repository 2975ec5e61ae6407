// The audio hardware interface: the one way from the engine to the DSP
// cards, the interface chip on them and the sync processor card.
//
// The base class is the card-less interface: every operation answers with a
// harmless default (edit points stay where they are, capability queries say
// no, commands succeed without effect, the card interrupt never comes), so
// the recorder runs without hardware. The working card interface derives
// from it and forwards to the card driver and the chip.
//
// One object, theAudio, made by Audio::Create during the engine's hardware
// bring-up. It is called from the controller task (through the engine), the
// runtime's timer thread, the audio thread and the card callbacks; the base
// class keeps no state those threads share except the mix slots, which only
// the engine writes.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class Playlist;

// The punch and pause events of one card period, as the audio thread hands
// them to the transfer.
struct AudioEventList {
    static constexpr int kMaxEvents = 8;
    // Event kinds; bit 7 marks a punch made in live-record mode.
    enum Kind : int32_t { PunchIn = 0, PunchOut = 1, PauseEvent = 2, LiveRecordMark = 0x80 };
    struct Event {
        int32_t kind = PunchIn;
        SampleNumber time;
        PhysicalChannelMask tracks;
    };
    int32_t count = 0;
    Event events[kMaxEvents];
    // The number of the card's cue the period belongs to (the record's last
    // word; meaningful only on a card whose driver gives CueNumber()); -1
    // for a list not built from a record.
    long cueNumber = -1;
};

// The card callbacks the engine installs, in argument order.
using AudioDoneCallback = void (*)(unsigned char code);
using AudioMorePlaylistsCallback = void (*)(unsigned char track, unsigned char direction);
using AudioMoreClustersCallback = void (*)(unsigned char group);
using AudioRecordedClusterCallback = void (*)(unsigned char track, Playlist *entry);
using AudioPunchCallback = void (*)(unsigned char track, SampleNumber punch, SampleNumber asked, int flag);
using AudioErrorCallback = void (*)(unsigned char code);

// The host audio path's counters since the program started: the card's
// own (when the card keeps them: the cards the host streams audio to) and
// the audio thread's. A gap in a run is a late buffer (the card played a
// buffer the host had not written), a lost record (a period's interrupt
// record dropped before the host took it) or a missed period (the buffer
// index of a record skipped buffers since the one before).
struct HostPathCounts {
    uint64_t periods = 0;
    uint64_t lateBuffers = 0;
    uint64_t lostRecords = 0;
    uint64_t threadPeriods = 0;  // records the audio thread transferred
    uint64_t missedPeriods = 0;
    bool fromCard = false;         // the first three came from the card
    uint64_t failedTransfers = 0;  // periods the card refused to the thread
    // The counts between `start` and these.
    HostPathCounts Since(const HostPathCounts &start) const
    {
        return {periods - start.periods,
                lateBuffers - start.lateBuffers,
                lostRecords - start.lostRecords,
                threadPeriods - start.threadPeriods,
                missedPeriods - start.missedPeriods,
                fromCard && start.fromCard,
                failedTransfers - start.failedTransfers};
    }
    bool HasGap() const { return lateBuffers != 0 || lostRecords != 0 || missedPeriods != 0 || failedTransfers != 0; }
};

class Audio {
public:
    // Which implementation Create chose.
    enum Mode : int { NoCards = 0, Cards = 1, CardsWithADA = 2 };
    // Words of the card interrupt record the audio thread reads.
    static constexpr int kInterruptRecordWords = 32;
    static constexpr int kCueWord = kInterruptRecordWords - 1;

    // Sets theAudio.
    Audio();
    Audio(const Audio &) = delete;
    Audio &operator=(const Audio &) = delete;

    // Virtual operations, in slot order. Clears theAudio.
    virtual ~Audio();
    // initStatus; starts the audio thread first when it is err::NoError.
    virtual err::Code Initialize();
    // Stops the audio thread, shuts down and deletes the chip and the card
    // driver.
    virtual err::Code Shutdown();
    virtual void InstallCallbackFunctions(AudioDoneCallback done, AudioMorePlaylistsCallback morePlaylists,
                                          AudioMoreClustersCallback moreClusters,
                                          AudioRecordedClusterCallback recordedCluster, AudioPunchCallback punch,
                                          AudioErrorCallback error);
    virtual int IsPellucorPlus() const;
    virtual int IsPellucorAO() const;
    virtual int NumTracks() const;
    virtual int IsTrackValid(int track) const;
    virtual int DelayChainSamples() const;
    virtual PhysicalChannelMask PlayTracks() const;
    virtual PhysicalChannelMask RecordTracks() const;
    // The position on the card's edit grid; mode 0 rounds down, 1 up, 2 to
    // the nearest.
    virtual SampleNumber EditBoundary(SampleNumber position, int mode) const;
    // A sample count moved onto the card's cue granularity.
    virtual SampleNumber CueBoundary(SampleNumber samples, int kind) const;
    // Where a timed pause at a sample leaves the transport.
    virtual SampleNumber PauseBoundary(SampleNumber sample) const;
    virtual SampleNumber SlipBoundary(SampleNumber position, int mode) const;
    virtual unsigned long GoBoundary(unsigned long counter, int mode) const;
    virtual void AdjustCueAndGoBoundary(SampleNumber *sample, unsigned long *counter, int mode) const;
    // Hardware channels one track takes at a sample rate (1, 2 or 4).
    virtual unsigned long InterleaveFactor(unsigned long sampleRate) const;
    virtual int MaxJogFactor() const;
    virtual int CounterFrequencyAdjustment() const;
    virtual int PreFadeNonSeamlessPunch() const;
    // Stores the track in the first mix slot and, for tracks 0 to 23, the
    // mask that goes with it. The operations below that return err::Code
    // give the card's or the chip's status; the card-less interface
    // answers err::NoError.
    virtual err::Code SetMix(int track, PhysicalChannelMask mask);
    virtual err::Code GetStatus(SampleNumber *position, unsigned long *counter, long long *sysTime, int request);
    // The long status: `levels` points at 48 level words.
    virtual err::Code GetStatus(unsigned short *state, SampleNumber *position, unsigned short *speed, long *levels,
                                unsigned long *diskTach, unsigned long *dspTach, PhysicalChannelMask *masks,
                                int request);
    virtual err::Code ReadCommandBuffer();
    // Waits for the next card period; fills `record` (kInterruptRecordWords
    // words). err::NoError when a period ended; the card-less wait ends
    // only with err::Failed (at shut-down).
    virtual err::Code WaitForAudioInterrupt(uint32_t *record);
    // The host path's counters: the audio thread's, and the card's where
    // its driver reads them (fromCard); the card-less interface has the
    // thread's only.
    virtual err::Code ReadHostPathCounts(HostPathCounts *counts);
    virtual SampleNumber GetThresholdSample(int track);
    virtual err::Code SetThresholdLevel(unsigned long level);
    virtual void SetSyncMarkTriggerMode(int mode);
    virtual int InstalledAESChannels();
    virtual int InstalledTDIFChannels();
    virtual int InstalledADATChannels();
    virtual int InstalledMADIChannels();
    virtual int InstalledAnalogBits();
    virtual unsigned long InstalledMaxSampleRateAES();
    virtual unsigned long InstalledMaxSampleRateTDIF();
    virtual unsigned long InstalledMaxSampleRateADAT();
    virtual unsigned long InstalledMaxSampleRateMADI();
    virtual unsigned long InstalledMaxSampleRateAnalogIn();
    virtual unsigned long InstalledMaxSampleRateAnalogOut();
    virtual int Is48kHzCapable();
    virtual int Is96kHzCapable();
    virtual int Is192kHzCapable();
    virtual unsigned long GetMinimumVCOFreq();
    virtual unsigned long GetMaximum24TrackVCOFreq();
    virtual unsigned long GetMaximumVCOFreq();
    virtual unsigned long GetMinimumScrubFreq();
    virtual unsigned long GetMaximumScrubFreq();
    virtual err::Code SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks);
    virtual err::Code SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut);
    virtual err::Code Direction(unsigned char direction);
    // Three pairs of fade lengths in samples: play, punch-in, punch-out.
    virtual err::Code XfadeTime(unsigned long playFadeIn, unsigned long playFadeOut, unsigned long punchInFadeIn,
                                unsigned long punchInFadeOut, unsigned long punchOutFadeIn,
                                unsigned long punchOutFadeOut);
    virtual err::Code CancelAutoPunch();
    virtual err::Code ResetAndHold();
    virtual err::Code SampleSize(int bits);
    virtual err::Code EnableCompensation(int on);
    virtual err::Code EnableCompression(int on);
    virtual void MuteAnalogIO(int mute);
    virtual void SetAnalogInputLevel(int level);
    virtual void SetAnalogOutputLevel(int level);
    virtual err::Code IORouting(int *inputs, int *outputs);
    virtual void EightBusMode(int on);
    virtual err::Code SetSampleRate(int rate, int multiplier, unsigned int *out);
    // 1 once the I/O's clock is locked at the rate last set (the cards'
    // clocks relock after a rate change); the card-less interface has no
    // clock and answers 1.
    virtual int IOClockLocked();
    virtual err::Code SelectVCOFreq(unsigned long frequency, int mode);
    virtual err::Code Cue(unsigned char track, unsigned char direction, unsigned long counter);
    virtual err::Code Arm(SampleNumber sample, PhysicalChannelMask armed, PhysicalChannelMask punchIn,
                          PhysicalChannelMask punchOut);
    virtual err::Code Go(unsigned long counter);
    virtual err::Code Pause(SampleNumber sample);
    virtual err::Code Jog(unsigned long factor, unsigned long counter);
    virtual err::Code ScrubbingUpdate(PhysicalChannelMask tracks);
    // After a change of direction between a cue and the start, once the
    // streams took the turn: the periods the card plays first in the new
    // direction are in its buffers.
    virtual err::Code PrimeAfterTurn();
    virtual err::Code Slip(PhysicalChannelMask tracks, int delta, unsigned short *result);
    virtual err::Code SlipAndCue(PhysicalChannelMask tracks, SampleNumber until);
    virtual err::Code SeamlessCycle(SampleNumber start, SampleNumber end);
    virtual err::Code ReadCounter(unsigned long *counter);
    virtual err::Code GetSyncTime(unsigned long *counter, SampleNumber *sample);
    virtual err::Code StartSMPTEOut(SampleNumber sample);
    virtual err::Code TransferAudio(int index, AudioEventList *events);
    virtual err::Code SendAudio(const unsigned char *data, int samples, int cardOffset);
    virtual err::Code ReceiveAudio(unsigned char *data, int samples, int cardOffset);
    virtual err::Code MixAudio(int track, int samples, int cardOffset, PhysicalChannelMask mask);
    virtual void Dump(unsigned long what);
    virtual void DebugHardwareRegisters();
    virtual err::Code ReadHardwareRegister(int target, int reg, int *value, int flag);
    virtual err::Code WriteHardwareRegister(int target, int reg, int value, int flag);
    virtual int ReadHardwareVersion(int target);
    virtual err::Code ProgramHardware(int target, const char *file);
    virtual int ProgramHardwareStatus(int target);

    // Probes the hardware and makes theAudio; mode 0 lets the probe decide.
    static Audio *Create(int mode);
    // The cards' recording latency in samples.
    static int RecordLagSamples() { return 128; }
    // Host transfer buffers per track, and samples in one.
    static int BufferCount();
    static int BufferSamples();
    // Start and stop the audio thread.
    static void InitializeThread();
    static void ShutdownThread();
    // True while the audio thread exists.
    static bool ThreadRunning();

    int GetMode() const { return mode; }
    err::Code InitStatus() const { return initStatus; }
    // From a go until the audio thread has moved the paused period that
    // ends it (or has ended): while this holds, the audio thread may step
    // the streams at any moment, so what it reads per period must not be
    // changed under it.
    bool CardsRolling() const { return cardsRolling.load(std::memory_order_acquire); }
    // The audio thread moved a paused period: the cards have stopped.
    void CardsStopped() { cardsRolling.store(false, std::memory_order_release); }
    int MixTrack(int slot) const { return slot == 0 || slot == 1 ? mixTrack[slot] : -1; }
    // The mask that goes with a track in the mix; empty outside 0 to 25.
    PhysicalChannelMask MixMask(int track) const;

protected:
    static constexpr int kMixMasks = 26;

    int mode = NoCards;
    err::Code initStatus = err::NoError;
    // The transfer's position and direction (1 forward): the engine sets
    // them on its threads, the audio thread reads and moves the position.
    std::atomic<long long> transferPosition{0};
    std::atomic<int> direction{1};
    // Set by a go on the engine's threads, cleared by the audio thread.
    std::atomic<bool> cardsRolling{false};
    int mixTrack[2] = {-1, -1};
    PhysicalChannelMask mixMask[kMixMasks];
};

// Turns one card interrupt record into the event list of the period.
// `lastArmed` is the set of recording tracks after the previous event and is
// updated; at most AudioEventList::kMaxEvents events are taken.
void BuildAudioEventList(const uint32_t *record, PhysicalChannelMask &lastArmed, AudioEventList *list);

// The audio interface object; null until the engine makes it.
extern Audio *theAudio;
