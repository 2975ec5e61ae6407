// The Pro card kind: a register-level card driven by its own device requests
// on card 0, with no firmware to load:
//   16 read a register, 17 write one, 18 and 19 receive and send audio,
//   32 wait for the audio interrupt, 33 configure.
// Register 2 is the transport (write 3 to run, 0 to stop; read: the
// counter); registers 3, 4 and 5 give the sync time word and the sample's
// low and high words. The chip operations the card has no use for succeed
// without effect.
//
// The transport the host streams through (the audio thread moves every
// period, AudioTransfer.cpp) lives in the card's own registers: 6 the
// direction, 7 and 8 the cue sample, 9 the recording set, 10 and 11 the
// stop sample at which the card stops by itself, 12 the state (bit 3 while
// the card rolls). The interrupt wait takes the whole record of a period
// (the buffer index, the recording set's events, the cue count), so the
// streams see the punches where the card made them.
//
// Status: the full poll reads the state and the position; a stop at the
// stop sample the driver gave posts completion 67, a stop asked while the
// card stands completes at once (64); the streaming engine's messages and
// these completions reach the engine through the message queue
// (ReadCommandBuffer). The status fields are atomics: the poll runs on the
// timer thread and the controller task, the transport on the controller.
#pragma once

#include <atomic>

#include "audio/Tovel.h"

class PellucorPro : public Tovel {
public:
    static constexpr int kTransportRegister = 2, kRun = 3, kStop = 0;
    static constexpr int kSyncTimeRegister = 3, kSyncLowRegister = 4, kSyncHighRegister = 5;
    static constexpr int kDirectionRegister = 6, kCueLowRegister = 7, kCueHighRegister = 8, kRecordRegister = 9,
                         kStopLowRegister = 10, kStopHighRegister = 11, kStateRegister = 12;
    static constexpr int kRollingBit = 0x8;
    static constexpr unsigned short kStateGoing = 4, kStateReady = 2;
    // The interrupt record's words (Audio::kInterruptRecordWords).
    static constexpr int kRecordWords = 32;

    // The host buffers are the driver's defaults: two of 64 samples (set
    // again here, as another kind of driver may have changed them).
    static constexpr int kAudioBufferSize = 64, kAudioBufferCount = 2;
    PellucorPro()
    {
        modelCode = Pro;
        tovelAudioBufferSize = kAudioBufferSize;
        tovelAudioBufferCount = kAudioBufferCount;
    }
    // err::Failed without a card; nothing to load otherwise.
    err::Code Initialize(int) override { return tovelCount > 0 ? err::NoError : err::Failed; }
    err::Code Shutdown() override { return Tovel::Shutdown(); }
    err::Code ReadPellucorPro(int reg, int *value) override;
    err::Code WritePellucorPro(int reg, int value) override;
    err::Code ConfigPellucorPro(unsigned long *block) override;
    err::Code WaitForAudioInterrupt(uint32_t *record) override;
    err::Code ReadPathCounts(PathCounts *counts) override { return ReadPathCountsOf(ProPathStatus, counts); }
    err::Code SendAudio(const unsigned char *data, int count, int arg) override;
    err::Code ReceiveAudio(unsigned char *data, int count, int arg) override;
    // The card's cue: the sample into registers 7 and 8 (a sample of now
    // leaves the position where it is).
    err::Code SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut) override;
    // 0 forward, 1 reverse into register 6.
    err::Code Direction(unsigned char forward) override;
    // An arm of now sets the recording set (register 9) to the record mask;
    // a timed arm is not taken (the card has no punch queue) and says so.
    err::Code Arm(SampleNumber sample, PhysicalChannelMask record, PhysicalChannelMask second,
                  PhysicalChannelMask third) override;
    // The card starts at once: it has no go counter.
    err::Code Go(unsigned long goWord) override;
    // Now: the card stops by itself the converters' latency and two
    // periods on, so that the takes' last samples reach the host
    // (completion 64 at once when it stood). A sample: the card stops by
    // itself there (registers 10 and 11).
    err::Code Pause(SampleNumber sample) override;
    err::Code ReadCounter(unsigned long *counter) override;
    err::Code GetSyncTime(unsigned long *word, SampleNumber *sample) override;
    err::Code GetStatus(SampleNumber *sample, unsigned long *word4, long long *sysTime, int card) override;
    err::Code GetStatus(unsigned short *state, SampleNumber *sample, unsigned short *load, long *levels,
                        unsigned long *word4, unsigned long *word5, PhysicalChannelMask *recording, int card) override;
    err::Code ReadCommandBuffer() override { return DrainMessageQueue(); }
    err::Code SampleSize(int bits) override;
    err::Code SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks) override;
    err::Code ReadOlfin(int reg, int *value, int card, int useCachedStatus) override;

private:
    // Register requests without the log lines (the status poll runs every
    // tick).
    static err::Code ReadQuietly(int reg, int *value);
    static err::Code WriteQuietly(int reg, int value);
    err::Code WriteSample(int lowReg, int highReg, SampleNumber sample);
    // The latched counter (may be null) and position, without log lines.
    static err::Code ReadPosition(int *counter, SampleNumber *position);
    // The edges of one full poll: a stop at the stop sample posts 67.
    void StatusEdges(bool rolling, SampleNumber at);
    // Posts a completion to the queue; a lost post is logged.
    void PostComplete(int code);

    std::atomic<int> sampleBytes{3};
    std::atomic<bool> wasRolling{false};
    std::atomic<int> lastDirection{1};
    std::atomic<long long> stopSample{-1};  // -1: none given
    std::atomic<long long> keptSample{0};
    std::atomic<unsigned long> keptCounter{0};
};
