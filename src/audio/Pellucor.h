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
#include <vector>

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

    // ---- play lists, channels and render jobs -------------------------------
    // Playlist::NumPlaylists() entries to the track's card; flags bit 0 and
    // bit 1 set bits 7 and 6 of the parameter word. err::BadValue without
    // entries.
    err::Code MorePlaylists(unsigned char track, const Playlist *entries, int flags) override;
    // ClusterID::NumFreeClusters() free clusters of a disk group to every
    // card; a non-zero flag sets bit 7 of the group word.
    err::Code MoreClusters(unsigned char group, const ClusterID *clusters, int flag) override;
    // The tracks of the mask join the group (0 to 7); with `reset` every
    // track leaves its group and the cards get group 0xFF.
    err::Code GroupTracks(unsigned char group, PhysicalChannelMask tracks, int reset) override;
    // The play and record tracks become the given masks: each card gets one
    // block naming the tracks that started or stopped, with the seamless
    // punch voices of each group kept within `channelsPerGroup`. The masks,
    // counts and flags are brought up to date even when a card fails.
    err::Code AssignChannels(PhysicalChannelMask play, PhysicalChannelMask record, int tracksPerGroup,
                             int channelsPerGroup, int unused) override;
    bool CanDoSeamlessPunch(int group, int limit) const;
    // The render blocks of `count` crossfade ops (clusters of
    // `clusterSamples` samples, the card's cache granule `divisor`,
    // positions offset by `base`): one block per run of ops on one disk
    // within 32 cache slots, to the disk's card. err::BadValue for an op
    // with more than 8 sources or bad sizes, before anything is sent.
    err::Code ComputeMungeBlock(const MungeOp *ops, unsigned short count, unsigned long clusterSamples, int divisor,
                                int base) override;
    // Up to 16 reversals, or 32 gain-change sections, of whole clusters into
    // new ones; more are refused with err::BadValue and nothing is sent.
    err::Code ReverseAudio(Playlist *entries, ClusterID *clusters, int count, unsigned long samples) override;
    err::Code GainChange(Playlist *entries, ClusterID *clusters, unsigned long gain, unsigned long spare,
                         unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count,
                         unsigned long samples) override;

    // ---- disks on the card's bus, and the card's tests ---------------------
    static constexpr unsigned long kToDevice = 0x80000;  // bit 19 of a length
    static constexpr int kMaxClusterList = 32;
    static constexpr int kSenseBytes = 32;
    enum DiskCommand : uint32_t { CmdSCSI = 16, CmdClusters = 17, CmdXDPRAM = 10 };
    enum ClusterJob : uint32_t { JobCopy = 0, JobBackup = 1, JobRestore = 2, JobZero = 3 };
    // The copy buffer clusters (on the tape's card) a backup or restore of
    // clusters on the other card is staged through.
    err::Code InitCopyBufferClusters(ClusterID *clusters, int count) override;
    // One SCSI command on the card that drives `device` (its id modulo the
    // card count). `length` is the data's byte count, bit 19 set for data
    // to the device; 2^19 bytes or more are refused (err::BadValue). Data
    // and sense move as 32-bit words; exactly `length` and `senseLength`
    // bytes reach the caller's buffers. A check condition fetches the
    // sense first: err::SCSICheckCondition; no device err::NoSCSIDevice;
    // busy err::SCSIDeviceBusy; any other status err::SCSIError.
    err::Code DoSCSI(unsigned char device, unsigned char *cdb, unsigned long length, unsigned char *data,
                     unsigned char *sense, int senseLength, int timeout, int flag) override;
    // READ(10) and WRITE(10) (WRITE AND VERIFY with write verify on).
    err::Code ReadSectors(unsigned char device, unsigned long sector, unsigned short count, unsigned char *data,
                          unsigned char *sense, int senseLength, unsigned short sectorSize, int timeout) override;
    err::Code WriteSectors(unsigned char device, unsigned long sector, unsigned short count, unsigned char *data,
                           unsigned char *sense, int senseLength, unsigned short sectorSize, int timeout) override;
    // Cluster jobs of at most 32 clusters (more: err::BadValue, nothing
    // sent). Copies and zeroings go entry by entry to each entry's own
    // card; clusters on two cards are copied through the host.
    err::Code CopyClusters(ClusterID *from, ClusterID *to, unsigned short count, int bufferBytes, int sectorsPerCluster,
                           unsigned char *sense, int senseLength, int timeout) override;
    err::Code BackupClusters(unsigned char tape, ClusterID *clusters, unsigned short count, int bufferBytes,
                             int sectorsPerCluster, unsigned short *done, unsigned char *sense, int senseLength,
                             int timeout) override;
    err::Code RestoreClusters(unsigned char tape, ClusterID *clusters, unsigned short count, int bufferBytes,
                              int sectorsPerCluster, unsigned short *done, unsigned char *sense, int senseLength,
                              int timeout) override;
    err::Code ZeroClusters(ClusterID *clusters, unsigned short count, unsigned char *sense, int senseLength,
                           int timeout) override;
    // The sense bytes card 0 holds (32); err::SCSIError when the first is 0.
    err::Code GetSense(unsigned char *sense, int device) override;
    err::Code FillMemory(unsigned long value) override;
    err::Code TestSRAM(unsigned long *result1, unsigned long *result2, unsigned long *result3) override;
    err::Code TestDPRAM(unsigned long *result1, unsigned long *result2, unsigned long *result3) override;
    err::Code TestINTERNAL(unsigned long *result1, unsigned long *result2, unsigned long *result3) override;
    err::Code TestDRAM(unsigned long *result1, unsigned long *result2, unsigned long *result3) override;
    err::Code TestSCSIDPRAM(unsigned long *result1, unsigned long *result2, unsigned long *result3) override;
    err::Code TestFChip(unsigned long *result) override;
    err::Code TestSCSI(unsigned long *result) override;
    err::Code TestXDPRAM(unsigned long word1, unsigned long word2, unsigned long *result) override;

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
    // The card that drives a disk (or tape) id.
    int CardOf(unsigned long id) const { return tovelCount > 1 ? int(id % unsigned(tovelCount)) : 0; }
    // A command-17 job to `card`, its status decoded as a SCSI command's.
    err::Code ClusterJobOn(int card, std::vector<uint32_t> &block, unsigned char *sense, int senseLength, int timeout,
                           uint32_t *reply);
    // Copies whole clusters through the host, 512-byte sectors at a time.
    err::Code CopyThroughHost(const ClusterID *from, const ClusterID *to, int count, int bufferBytes,
                              int sectorsPerCluster, unsigned char *sense, int senseLength);
    // The SCSI status of a reply word as a result code.
    static err::Code StatusCode(uint32_t reply);
    // A card test's one reply, and a memory test's copied to three words.
    err::Code CardTest(uint32_t code, unsigned long *result);
    err::Code MemoryTest(uint32_t code, unsigned long *a, unsigned long *b, unsigned long *c);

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
