// The audio-only card kind: a Plus card running the audio-only firmware.
// The host's streaming engine reads and writes the disks and the audio
// thread streams each period to and from the card; the card mixes,
// crossfades and keeps the transport as a queue of five crossfade slots it
// executes at given samples:
//   0 go        the go counter (0: now), sent with sub-word 10
//   1 immediate takes effect at once (arms and stops now)
//   2 punch-in, 3 punch-out, 4 pause   timed by their samples
// The queue head is the first of slots 2 to 4 with a sample; only the head
// of the timed slots is on the card at a time (ProcessCrossfadeQueue).
//
// The card's own words: command 36 (register items, `ReadWriteRegister`),
// command 35 (a slot, or a jog), command 33 (reset and hold); every command
// goes to every card with time limit 45, except the chip register reads and
// writes, which go to the card they name.
//
// Transport edges come from the full status poll: bit 3 of the card's state
// word is set while the card rolls. A rising edge after a delayed go posts
// completion 65, a stop at a pause the card reached posts 67; both reach the
// engine through the driver's message queue, which ReadCommandBuffer drains
// (the streaming engine posts its disk events there too).
//
// Threads: Arm, Go, Pause, Direction, Jog and the settings run on the
// controller task; the full status poll (with its edges) on the timer
// thread and the controller task. The slot state, the transport flags and
// the settings they read are guarded by `slotLock`, held only while the
// state changes and the command blocks are built: the blocks are sent, and
// the driver's 5 ms pauses taken, after it is released.
//
// `orderLock` puts the full status poll and the transport commands (Arm,
// Go, Pause, Jog, CancelAutoPunch) in one order: a poll reads the card and
// applies its edges before or after a command's change and send, never
// across them, so a state word read before a go or a stop is never taken
// as an edge after it (a stale "stopped" after a go would clear the
// running flag, and the next stop would not reach the rolling card).
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "audio/Tovel.h"
#include "rtx/ThreadSafety.h"

class PellucorAO : public Tovel {
public:
    // Slots of the crossfade queue.
    enum Slot : int { GoSlot = 0, ImmediateSlot = 1, PunchInSlot = 2, PunchOutSlot = 3, PauseSlot = 4, kSlots = 5 };
    // Commands of the audio-only firmware.
    enum AOCommand : uint32_t { CmdResetAndHold = 33, CmdCrossfade = 35, CmdRegister = 36 };
    // Register groups of command 36.
    enum Group : uint32_t {
        GroupReadChip = 8,
        GroupWriteChip = 9,
        GroupGet = 16,
        GroupSet = 17,
        GroupInputs = 33,
        GroupOutputs = 65,
        GroupTest = 128,
    };
    // Items of the get and set groups.
    enum Item : uint32_t {
        ItemCounter = 2,
        ItemSyncTime = 3,
        ItemSyncLow = 4,
        ItemSyncHigh = 5,
        ItemSampleCount = 16,
        ItemSlip = 21,
        ItemSMPTEOut = 22,
        ItemPlaybackTracks = 26,
        ItemAudioBufferSize = 49,
        ItemSeamlessCycle = 53,
        ItemJogSoloMask = 54,
    };
    // Sub-words of command 35.
    enum SubWord : uint32_t { SubSlot = 0, SubGo = 10, SubJog = 20 };
    // Slot and transport flags.
    static constexpr uint32_t kJogging = 0x1, kReverse = 0x2, kRunning = 0x8, kPlay = 0x10, kPauseFlag = 0x100,
                              kJogPauseFlag = 0x200, kDirectionPending = 0x400;
    static constexpr uint32_t kDefaultStep = 0xCCCD0;
    static constexpr uint32_t kLiveMonitorStep = 0x10800;
    // The go words that are not counters: start now, start jogging. The
    // engine passes them as 32-bit words (0xFFFFFFFF, 0xFFFFFFFE), tests and
    // older callers as -1 and -2: only the low 32 bits count, since a card
    // counter has 24.
    static constexpr unsigned long kGoNow = 0xFFFFFFFFul;
    static constexpr unsigned long kGoJog = 0xFFFFFFFEul;
    static bool IsGoWord(unsigned long word, unsigned long code) { return uint32_t(word) == uint32_t(code); }
    // The card's state word: bit 3 while rolling; the states reported.
    static constexpr uint16_t kRollingBit = 0x08;
    static constexpr uint16_t kStateGoing = 4, kStateReady = 2;

    // One crossfade slot as the driver keeps it.
    struct CrossfadeSlot {
        uint32_t flags = 0x18;
        long goWord = -1;  // slot 0: the go counter; -1 none
        SampleNumber sample = SampleNumber::Immediate();
        PhysicalChannelMask record, second, third;  // the arm masks
        uint32_t monitorStep = 0, monitorMask = 0, playMask = 0;
        uint32_t recordStep = 0, recordMonitorMask = 0, recordPlayMask = 0;
    };

    PellucorAO();

    err::Code Initialize(int adaFlag) override;
    err::Code Shutdown() override;
    err::Code GetStatus(SampleNumber *sample, unsigned long *word4, long long *sysTime, int card) override;
    err::Code GetStatus(unsigned short *state, SampleNumber *sample, unsigned short *load, long *levels,
                        unsigned long *word4, unsigned long *word5, PhysicalChannelMask *recording, int card) override;
    err::Code ReadCommandBuffer() override;
    err::Code WaitForAudioInterrupt(uint32_t *record) override;
    err::Code ReadPathCounts(PathCounts *counts) override { return ReadPathCountsOf(AOPathStatus, counts); }
    long CueNumber() const override { return cueNumber.load(); }
    err::Code ReadOlfin(int reg, int *value, int card, int useCachedStatus) override;
    err::Code WriteOlfin(int reg, int value, int card) override;
    err::Code SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks) override;
    err::Code SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut) override;
    err::Code Direction(unsigned char direction) override;
    err::Code XfadeTime(unsigned long play, unsigned long playOther, unsigned long punchIn, unsigned long punchInOther,
                        unsigned long punchOut, unsigned long punchOutOther) override;
    err::Code CancelAutoPunch() override;
    err::Code ResetAndHold() override;
    err::Code SampleSize(int bits) override;
    err::Code EnableCompensation(int on) override;
    err::Code IORouting(int *inputs, int *outputs) override;
    err::Code Debug(unsigned long code, unsigned long reg, unsigned long *result) override;
    err::Code Test(unsigned long word1, unsigned long word2, unsigned long *result) override;
    err::Code Arm(SampleNumber sample, PhysicalChannelMask record, PhysicalChannelMask second,
                  PhysicalChannelMask third) override;
    err::Code Go(unsigned long goWord) override;
    err::Code Pause(SampleNumber sample) override;
    SampleNumber PauseBoundary(SampleNumber sample) const override;
    err::Code Jog(unsigned long factor, unsigned long counter, int flag) override;
    err::Code Slip(PhysicalChannelMask tracks, int amount, unsigned short *result) override;
    err::Code SlipAndCue(PhysicalChannelMask tracks, SampleNumber sample) override;
    err::Code SeamlessCycle(SampleNumber from, SampleNumber to) override;
    err::Code ReadCounter(unsigned long *counter) override;
    err::Code GetSyncTime(unsigned long *word, SampleNumber *sample) override;
    err::Code StartSMPTEOut(SampleNumber sample) override;
    err::Code SendAudio(const unsigned char *data, int count, int arg) override;
    err::Code ReceiveAudio(unsigned char *data, int count, int arg) override;
    err::Code MixAudio(int track, int samples, int cardOffset, PhysicalChannelMask tracks) override;
    err::Code GetHardwareVersion(unsigned long *version) override;

    // Command 36 with n data words (0 to 4): {n + 4, 36, group, item, data};
    // the reply word into `reply` when it is given.
    err::Code ReadWriteRegister(unsigned long group, unsigned long item, unsigned long *reply, int n,
                                unsigned long d0 = 0, unsigned long d1 = 0, unsigned long d2 = 0, unsigned long d3 = 0);
    // {6, 36, 17, 49, 0x8000, 13}.
    err::Code SetAudioBufferSize();
    // Stores the jog solo mask and sends it (item 54).
    err::Code JogSoloMask(PhysicalChannelMask mask);
    // Sends one slot (command 35).
    err::Code SetCrossfade(int slot);
    // Sends what the queue needs after a change of `slot` (-1: the head
    // alone); the first failed send, or NoError.
    err::Code ProcessCrossfadeQueue(int slot);

    // Snapshots for diagnostics and tests.
    CrossfadeSlot SlotState(int slot) const;
    uint32_t RunningFlag() const;
    uint32_t DirectionCode() const;
    uint32_t JoggingFlag() const;
    uint32_t PlayFlags() const;
    uint32_t DirectionPending() const;
    std::array<uint32_t, 3> CrossfadeSteps() const;  // play, punch-in, punch-out
    PhysicalChannelMask JogSoloMaskValue() const;
    int SampleSizeBits() const { return sampleSize.load(); }

private:
    // A command block built under the lock, sent after it; `pause` asks for
    // the 5 ms pause before the send.
    struct Send {
        std::vector<uint32_t> block;
        bool pauseFirst = false;
    };
    using Sends = std::vector<Send>;

    // Sends every block; the first failure, or NoError.
    err::Code SendAll(const Sends &sends, int card = -1);
    // Posts a completion code to the engine's queue; a lost post is logged.
    void PostComplete(int code);
    err::Code Command(std::vector<uint32_t> block, uint32_t *reply = nullptr, int card = -1);
    // The block of a slot, and the queue's sends.
    std::vector<uint32_t> SlotBlock(int slot) REQUIRES(slotLock);
    Sends QueueSends(int slot) REQUIRES(slotLock);
    int QueueHead() const REQUIRES(slotLock);
    // The monitor and record steps of an arm that is (or is not) moving.
    void SetSteps(CrossfadeSlot &s, bool moving) const REQUIRES(slotLock);
    bool Reached(SampleNumber at, SampleNumber limit) const REQUIRES(slotLock);  // at or beyond in the play direction
    // The status edges of one full poll.
    void StatusEdges(uint16_t stateWord, SampleNumber sample);
    // Queue message handling.
    void QueuePunch(const RTXMessage &m, bool punchIn) override;
    err::Code Boot(int card);
    uint32_t BytesPerSample() const { return uint32_t((sampleSize.load() + 7) / 8); }

    std::atomic<int> sampleSize{24};
    // The card's answer to the last cue (-1 before the first).
    std::atomic<long> cueNumber{-1};
    mutable CheckedMutex slotLock;
    CheckedRecursiveMutex orderLock ACQUIRED_BEFORE(slotLock);  // never taken inside slotLock
    uint32_t running GUARDED_BY(slotLock) = 0;
    uint32_t direction GUARDED_BY(slotLock) = 0;
    uint32_t jogging GUARDED_BY(slotLock) = 0;
    uint32_t playFlags GUARDED_BY(slotLock) = kPlay;
    uint32_t directionPending GUARDED_BY(slotLock) = 0;
    uint32_t playStep GUARDED_BY(slotLock) = kDefaultStep;
    uint32_t punchInStep GUARDED_BY(slotLock) = kDefaultStep;
    uint32_t punchOutStep GUARDED_BY(slotLock) = kDefaultStep;
    uint16_t lastStateWord GUARDED_BY(slotLock) = 0;
    // An immediate stop went to a rolling card. The card may have started
    // and stopped between two polls, so no poll saw it roll and no falling
    // edge will come: the next poll that finds it standing ends the run.
    bool stopSent GUARDED_BY(slotLock) = false;
    CrossfadeSlot slots[kSlots] GUARDED_BY(slotLock);
    PhysicalChannelMask jogSoloMask GUARDED_BY(slotLock) = PhysicalChannelMask::AllTracks();

    // The last full status, for the short form.
    std::atomic<long long> keptSample{0};
    std::atomic<unsigned long> keptCounter{0};
};
