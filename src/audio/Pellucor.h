// The classic and Plus card kinds: the firmware load of the driver core,
// the interface chip registers through commands 33 and 34, the word
// transfers, the configuration and transport commands, and the play-list,
// channel assignment and render jobs of the card that plays from its own
// disks.
//
// Every operation builds one command block (word 0 its length, word 1 the
// command, then 24-bit argument words) and sends it through the command
// exchange; each returns err::NoError, err::CantExecuteCommand (not sent)
// or err::CommandTimedOut (no reply). Commands that carry a track mask go
// once per card with that card's 24-bit slice of the mask, stopping at the
// first card that fails; the two counter reads go to card 0; the others
// go to every card at once.
//
// Sample positions travel as a low word (bits 0-23) and a high word (12
// bits on a Plus card, 8 on a classic card); the immediate sample travels
// as 0xFFFFFF, 0xFFFFFF. Positions inside a cluster and slip amounts go to
// a classic card in units of 16 samples.
#pragma once

#include <memory>

#include "audio/Tovel.h"

class Pellucor : public Tovel {
public:
    // The disk groups a card knows and the tracks a card's channel
    // assignment block can carry.
    static constexpr int kGroups = 8;
    static constexpr int kAssignBlockWords = 52;
    // Limits of the render jobs' blocks.
    static constexpr int kMaxReverseEntries = 16;
    static constexpr int kMaxGainSections = 32;
    static constexpr int kMaxMungeSources = 8;
    static constexpr int kMungeBlockWords = 419;
    static constexpr int kMungeSlots = 32;

    // Command codes of the classic and Plus firmware.
    enum ClassicCommand : uint32_t {
        CmdSet = 1,
        CmdControl = 2,
        CmdCue = 3,
        CmdGo = 4,
        CmdPause = 5,
        CmdArm = 6,
        CmdJog = 7,
        CmdScrub = 8,
        CmdSlip = 9,
        CmdMorePlaylists = 10,
        CmdMoreClusters = 11,
        CmdGroupTracks = 12,
        CmdIORouting = 14,
        CmdAssignChannels = 15,
        CmdMunge = 18,
        CmdReverse = 19,
        CmdSMPTEOut = 20,
        CmdDebug = 23,
        CmdGainChange = 32,
        CmdTest = 37,
    };
    // Items of the set command (1).
    enum SetItem : uint32_t {
        SetCueSample = 16,
        SetPunchInSample = 17,
        SetPunchOutSample = 18,
        SetDirection = 19,
        SetXfade = 20,
        SetSlipAndCue = 21,
        SetCompensation = 23,
        SetPlaybackTracksItem = 26,
        SetWriteVerify = 27,
        SetResetTransfers = 28,
        SetSampleSizeItem = 29,
        SetBurstBufferItem = 48,
        SetDeviceParameters = 50,
        SetRecordMirrorItem = 51,
        SetSeamlessCycle = 53,
    };
    // Items of the control command (2).
    enum ControlItem : uint32_t {
        ControlCancelAutoPunch = 32,
        ControlResetQueue = 33,
        ControlResetBus = 34,
        ControlResetAndHold = 35,
        ControlResetAllTransfers = 37,
    };
    // Items of the get command (0) beside the hardware version.
    enum GetItem : uint32_t { GetCounter = 2, GetSyncWord = 3, GetSyncLow = 4, GetSyncHigh = 5, GetFchip = 6 };

    Pellucor();
    ~Pellucor() override;

    err::Code Initialize(int adaFlag) override;
    // The chip's status register (the value comes back in bits 16 and up
    // of the reply); the caller's value is untouched on failure.
    err::Code ReadOlfin(int reg, int *value, int card, int useCachedStatus) override;
    // The chip's control register.
    err::Code WriteOlfin(int reg, int value, int card) override;
    // Request 114 with {words, count, 0}; err::CommandTimedOut with no card
    // open.
    err::Code TransmitWords(const uint32_t *words, int count, int unused, int card) override;
    // Request 113, or 115 when `form` is non-zero; err::CommandTimedOut with
    // no card open.
    err::Code ReceiveWords(uint32_t *words, int count, int form, int card) override;

    // ---- configuration ------------------------------------------------------
    // The cue, punch-in and punch-out samples, one block each; a block is
    // sent only when the one before succeeded.
    err::Code SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut) override;
    // Non-zero plays forward.
    err::Code Direction(unsigned char direction) override;
    // A fade length of 0 is taken as 1 sample.
    err::Code XfadeTime(unsigned long playFadeIn, unsigned long playFadeOut, unsigned long punchInFadeIn,
                        unsigned long punchInFadeOut, unsigned long punchOutFadeIn,
                        unsigned long punchOutFadeOut) override;
    // A Plus card with `liveRecord` set plays in live record mode (bit 15
    // of the track word); the classic card ignores the flag.
    err::Code SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks) override;
    err::Code EnableCompensation(int on) override;
    err::Code WriteVerify(int on) override;
    // Device -1 resets the transfers of every device.
    err::Code ResetSCSITransfers(int device) override;
    err::Code SampleSize(int bits) override;
    // Three (address, size) pairs; err::BadValue without them.
    err::Code SetBurstBuffer(unsigned long *words) override;
    // The third word is sectors per cluster, bit 15 set when `allowTags`.
    // err::BadValue for a sector size of 0.
    err::Code SetSCSIDeviceParameters(int device, unsigned long megaClusterBytes, unsigned long clusterBytes,
                                      unsigned long sectorSize, int firstClusterSector, int allowTags) override;
    err::Code SetRecordMirror(int source, int dest) override;
    err::Code CancelAutoPunch() override;
    err::Code ResetSCSIQueue() override;
    err::Code ResetSCSIBus() override;
    err::Code ResetAndHold() override;
    // The low byte of the reply; the value is untouched on failure.
    err::Code GetFchipVersion(unsigned char *version) override;
    // 24 input words and 28 output words (24 tracks' outputs, then four
    // extra outputs naming their source; -1 none). err::BadValue without
    // them.
    err::Code IORouting(int *inputs, int *outputs) override;
    // The reply replaces the word `result` points to.
    err::Code Debug(unsigned long code, unsigned long reg, unsigned long *result) override;
    err::Code Test(unsigned long word1, unsigned long word2, unsigned long *result) override;
    // The cards compress nothing: does nothing.
    err::Code EnableCompression(int on) override;

    // ---- transport ----------------------------------------------------------
    // To the track's card; the position is inside the cluster.
    err::Code Cue(unsigned char track, unsigned char index, unsigned long position) override;
    err::Code Arm(SampleNumber sample, PhysicalChannelMask armed, PhysicalChannelMask punchIn,
                  PhysicalChannelMask punchOut) override;
    // -1 (and -2) go now.
    err::Code Go(unsigned long goWord) override;
    err::Code Pause(SampleNumber sample) override;
    // Factor -1 stops jogging; counter -1 means now.
    err::Code Jog(unsigned long factor, unsigned long counter, int unused) override;
    err::Code ScrubbingUpdate(PhysicalChannelMask tracks) override;
    // The low 16 bits of the last card's reply go to `result`.
    err::Code Slip(PhysicalChannelMask tracks, int amount, unsigned short *result) override;
    err::Code SlipAndCue(PhysicalChannelMask tracks, SampleNumber sample) override;
    err::Code SeamlessCycle(SampleNumber from, SampleNumber to) override;
    err::Code StartSMPTEOut(SampleNumber sample) override;
    // Card 0's 24-bit sample counter (0 on failure).
    err::Code ReadCounter(unsigned long *counter) override;
    // The time word (0 when the first read fails) and the sync sample (set
    // only when all three reads succeed).
    err::Code GetSyncTime(unsigned long *word, SampleNumber *sample) override;

    // What the channel assignment keeps.
    int TrackChannel(int track) const { return track >= 0 && track < kTracks ? trackChannels[track] : -1; }
    int ChannelGroupCount(int group) const { return group >= 0 && group <= kGroups ? channelGroupCounts[group] : 0; }
    int SeamlessFlag(int track) const { return track >= 0 && track < kTracks ? seamlessFlags[track] : 0; }
    int WriteVerifyValue() const { return writeVerify; }

protected:
    // Sends `block` to each card in turn (card n while n x 24 is below the
    // track count), `fill` putting card n's mask words into it first; the
    // first failure ends the loop. `reply` holds the last card's reply.
    template <class Fill>
    err::Code EachCard(uint32_t *block, uint32_t *reply, Fill fill);
    // The 24-bit words of a sample, the immediate sample as 0xFFFFFF twice.
    void SampleWords(SampleNumber s, bool immediateAsNow, uint32_t *low, uint32_t *high) const;

    int32_t writeVerify = 0;
    int32_t trackChannels[kTracks];
    int32_t channelGroupCounts[kGroups + 1] = {};
    int32_t seamlessFlags[kTracks] = {};
    std::unique_ptr<ClusterID[]> copyBufferClusters;
    int32_t copyBufferCount = 0;
};

template <class Fill>
err::Code Pellucor::EachCard(uint32_t *block, uint32_t *reply, Fill fill)
{
    err::Code rc = err::NoError;
    for (int n = 0; n * kTracksPerCard < NumTracks() && rc == err::NoError; ++n) {
        fill(n);
        rc = SendCommand(block, reply, n, kDefaultCommandSeconds);
    }
    return rc;
}
