// The DSP card driver: one object for every card, of kind Pellucor (classic
// and Plus cards), PellucorAO (audio-only) or PellucorPro, made by Create
// and reached through theTovel.
//
// It owns the three channels to the card firmware: command blocks (request
// 110, each answered by one reply word through request 111), messages (card
// to host, request 120, dispatched to the six engine callbacks) and the
// status block (request 121). The base class is complete: every operation a
// kind does not override does nothing and returns err::NoError, except
// WaitForAudioInterrupt, which has no interrupt source: it sleeps until the
// calling thread is woken (shut-down) and returns err::Failed.
// Every operation that answers with a status returns err::Code.
//
// Threads: commands come from the controller task, the storage thread and
// the timer thread; SendCommand holds a per-card lock from the send of a
// block to the wait for its reply, so two callers never take each other's
// reply. Messages are read on the controller task only (the callbacks run
// there). Status is polled on the controller task and the timer thread; the
// level trigger's state is guarded by its own lock.
//
// Card words are 24-bit values carried in 32-bit words; wider host values
// cross as a low and a high word (ClusterIDLo/Hi, SampleNumberLo/Hi). Request
// blocks that carry host pointers (word transfers, the audio-only card's
// chip image) use pointer-sized words.
#pragma once

#include <cstdint>
#include <mutex>

#include "audio/CardCount.h"
#include "model/ChannelMask.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXQueue.h"
#include "rtx/ThreadSafety.h"

class MungeOp;
class Playlist;

// The engine's card callbacks, in the order InstallCallbackFunctions takes
// them.
using TovelDoneCallback = void (*)(unsigned char code);
using TovelMorePlaylistsCallback = void (*)(unsigned char track, unsigned char direction);
using TovelMoreClustersCallback = void (*)(unsigned char group);
using TovelRecordedClusterCallback = void (*)(unsigned char track, Playlist *entry);
using TovelPunchCallback = void (*)(unsigned char track, SampleNumber punch, SampleNumber asked, int flag);
using TovelErrorCallback = void (*)(unsigned char code);

class RTXQueue;
struct RTXMessage;

class Tovel {
public:
    // Model codes (code 2 is not used).
    enum Model : int32_t { Classic = 0, Plus = 1, AudioOnly = 3, Pro = 4 };
    // Rounding kinds of the boundary operations.
    enum Rounding : int { RoundDown = 0, RoundUp = 1, RoundNearest = 2 };

    static constexpr int kMaxCards = 2;
    static constexpr int kTracksPerCard = 24;
    static constexpr int kTracks = kMaxCards * kTracksPerCard;
    static constexpr int kMaxCommandSeconds = 1800;
    static constexpr int kDefaultCommandSeconds = 45;
    static constexpr uint32_t kImmediateWord = 0xFFFFFF;
    // Device files; '#' is the unit (card index + 1).
    static constexpr const char *kProPath = "/dev/misc/morva/pellucorpro/#";
    static constexpr const char *kCardPath = "/dev/misc/morva/tovel/#";

    // Device requests of the cards.
    enum Request : unsigned long {
        ProReadRegister = 16,
        ProWriteRegister = 17,
        ProReceiveAudio = 18,
        ProSendAudio = 19,
        ProWaitInterrupt = 32,
        ProConfigure = 33,
        AOWaitInterrupt = 100,
        BootStart = 101,
        BootDownload = 102,
        BootRun = 103,
        FirmwareLoaded = 105,
        SendBlock = 110,
        WaitCompletion = 111,
        ReceiveWordsRequest = 113,
        TransmitWordsRequest = 114,
        ReceiveWordsSecond = 115,
        AODownloadChip = 116,
        AOMix = 117,
        ReadMessages = 120,
        ReadStatus = 121,
        AOPathStatus = 122,
        ProPathStatus = 34,
    };
    // Command codes of the classic and Plus firmware used by the core.
    enum Command : uint32_t {
        CmdGet = 0,
        CmdShutdown = 22,
        CmdAODownloadChip = 23,
        CmdReadOlfin = 33,
        CmdWriteOlfin = 34,
        CmdProgramOlfin = 35,
    };
    // Items of the get command.
    static constexpr uint32_t kItemHardwareVersion = 7;
    static constexpr int kMessageWords = 12;
    static constexpr int kShortStatusWords = 16;
    static constexpr int kFullStatusWords = 40;
    static constexpr int kCompletionSlots = 4;
    // Bring-up failures, with the numbers the engine maps to its own codes:
    // a processor image with a wrong header or size, or a configuration or
    // download the card refused; the interface chip image missing, short or
    // not taken; the card reported an error while programming the chip.
    static constexpr err::Code kBadImage = err::Code(err::BadDSPImage);
    static constexpr err::Code kChipNotLoaded = err::Code(err::OlfinNotLoaded);
    static constexpr err::Code kChipNotProgrammed = err::Code(err::OlfinNotProgrammed);

    virtual ~Tovel();
    Tovel(const Tovel &) = delete;
    Tovel &operator=(const Tovel &) = delete;

    // Opens the cards and makes the driver object (`audioOnly`: the
    // audio-only kind is asked for); returns theTovel. An object is made
    // also when no card opens (count 0).
    static Tovel *Create(int audioOnly);

    // Virtual operations, in slot order (after the destructor).
    virtual err::Code Initialize(int adaFlag);                                                              // 1
    virtual err::Code InitCopyBufferClusters(ClusterID *clusters, int count);                               // 2
    virtual err::Code Shutdown();                                                                           // 3
    virtual err::Code SendMessage(const RTXMessage &message, int timeout);                                  // 4
    virtual err::Code SendCommandComplete(int code);                                                        // 5
    virtual err::Code GetStatus(SampleNumber *sample, unsigned long *word4, long long *sysTime, int card);  // 6
    virtual err::Code GetStatus(unsigned short *state, SampleNumber *sample, unsigned short *load, long *levels,
                                unsigned long *word4, unsigned long *word5, PhysicalChannelMask *recording,
                                int card);                      // 7
    virtual err::Code ReadCommandBuffer();                      // 8
    virtual err::Code WaitForAudioInterrupt(uint32_t *record);  // 9
    // The number of the last cue, as the interrupt records carry it in
    // their last word from that cue on; -1 when this card's records carry
    // none.
    virtual long CueNumber() const { return -1; }
    // The host path's counters the card keeps: periods ended, late buffers
    // (a buffer played before the host wrote it) and lost interrupt
    // records. err::Failed on a card that streams no audio to the host.
    struct PathCounts {
        uint64_t periods = 0, lateBuffers = 0, lostRecords = 0;
    };
    virtual err::Code ReadPathCounts(PathCounts *counts);
    virtual err::Code ReadOlfin(int reg, int *value, int card, int useCachedStatus);                  // 10
    virtual err::Code WriteOlfin(int reg, int value, int card);                                       // 11
    virtual err::Code SetBurstBuffer(unsigned long *words);                                           // 12
    virtual err::Code ReadPellucorPro(int reg, int *value);                                           // 13
    virtual err::Code WritePellucorPro(int reg, int value);                                           // 14
    virtual err::Code ConfigPellucorPro(unsigned long *block);                                        // 15
    virtual err::Code SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks);       // 16
    virtual err::Code SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut);  // 17
    virtual err::Code Direction(unsigned char direction);                                             // 18
    // Three pairs of fade lengths in samples: play, punch-in, punch-out.
    virtual err::Code XfadeTime(unsigned long playFadeIn, unsigned long playFadeOut, unsigned long punchInFadeIn,
                                unsigned long punchInFadeOut, unsigned long punchOutFadeIn,
                                unsigned long punchOutFadeOut);  // 19
    virtual err::Code CancelAutoPunch();                         // 20
    virtual err::Code ResetSCSITransfers(int device);            // 21
    virtual err::Code ResetSCSIQueue();                          // 22
    virtual err::Code ResetSCSIBus();                            // 23
    virtual err::Code ResetAndHold();                            // 24
    virtual err::Code WriteVerify(int on);                       // 25
    virtual err::Code SampleSize(int bits);                      // 26
    virtual err::Code EnableCompensation(int on);                // 27
    virtual err::Code EnableCompression(int on);                 // 28
    virtual err::Code SetSCSIDeviceParameters(int device, unsigned long megaClusterBytes, unsigned long clusterBytes,
                                              unsigned long sectorSize, int firstClusterSector,
                                              int allowTags);                               // 29
    virtual err::Code SetRecordMirror(int source, int dest);                                // 30
    virtual err::Code GetFchipVersion(unsigned char *version);                              // 31
    virtual err::Code IORouting(int *inputs, int *outputs);                                 // 32
    virtual err::Code Debug(unsigned long code, unsigned long reg, unsigned long *result);  // 33
    // The two words are sent to the card as they are.
    virtual err::Code Test(unsigned long word1, unsigned long word2, unsigned long *result);      // 34
    virtual err::Code Cue(unsigned char track, unsigned char direction, unsigned long position);  // 35
    virtual err::Code Arm(SampleNumber sample, PhysicalChannelMask armed, PhysicalChannelMask punchIn,
                          PhysicalChannelMask punchOut);  // 36
    virtual err::Code Go(unsigned long goWord);           // 37
    virtual err::Code Pause(SampleNumber sample);         // 38
    // Where a timed pause at a sample leaves the card: the sample itself
    // unless the card cuts its pause slot onto a grid.
    virtual SampleNumber PauseBoundary(SampleNumber sample) const { return sample; }
    virtual err::Code Jog(unsigned long factor, unsigned long sample, int flag);             // 39
    virtual err::Code ScrubbingUpdate(PhysicalChannelMask tracks);                           // 40
    virtual err::Code Slip(PhysicalChannelMask tracks, int amount, unsigned short *result);  // 41
    virtual err::Code SlipAndCue(PhysicalChannelMask tracks, SampleNumber sample);           // 42
    virtual err::Code SeamlessCycle(SampleNumber start, SampleNumber end);                   // 43
    virtual err::Code ReadCounter(unsigned long *counter);                                   // 44
    virtual err::Code GetSyncTime(unsigned long *word, SampleNumber *sample);                // 45
    virtual err::Code StartSMPTEOut(SampleNumber sample);                                    // 46
    virtual err::Code AssignChannels(PhysicalChannelMask play, PhysicalChannelMask record, int tracksPerGroup,
                                     int channelsPerGroup, int unused);                         // 47
    virtual err::Code MorePlaylists(unsigned char track, const Playlist *entries, int count);   // 48
    virtual err::Code MoreClusters(unsigned char group, const ClusterID *clusters, int count);  // 49
    virtual err::Code GroupTracks(unsigned char group, PhysicalChannelMask tracks, int flag);   // 50
    virtual err::Code ComputeMungeBlock(const MungeOp *ops, unsigned short count, unsigned long clusterSamples,
                                        int divisor,
                                        int base);                                                             // 51
    virtual err::Code ReverseAudio(Playlist *entries, ClusterID *clusters, int count, unsigned long samples);  // 52
    virtual err::Code GainChange(Playlist *entries, ClusterID *clusters, unsigned long gain, unsigned long spare,
                                 unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count,
                                 unsigned long samples);                                             // 53
    virtual err::Code SendAudio(const unsigned char *data, int count, int arg);                      // 54
    virtual err::Code ReceiveAudio(unsigned char *data, int count, int arg);                         // 55
    virtual err::Code MixAudio(int track, int samples, int cardOffset, PhysicalChannelMask tracks);  // 56
    virtual err::Code DoSCSI(unsigned char device, unsigned char *cdb, unsigned long length, unsigned char *data,
                             unsigned char *sense, int senseLength, int timeout, int flag);  // 57
    virtual err::Code ReadSectors(unsigned char device, unsigned long sector, unsigned short count, unsigned char *data,
                                  unsigned char *sense, int senseLength, unsigned short sectorSize,
                                  int timeout);  // 58
    virtual err::Code WriteSectors(unsigned char device, unsigned long sector, unsigned short count,
                                   unsigned char *data, unsigned char *sense, int senseLength,
                                   unsigned short sectorSize, int timeout);  // 59
    virtual err::Code CopyClusters(ClusterID *from, ClusterID *to, unsigned short count, int bufferBytes,
                                   int sectorsPerCluster, unsigned char *sense, int senseLength, int timeout);  // 60
    virtual err::Code BackupClusters(unsigned char device, ClusterID *clusters, unsigned short count, int bufferBytes,
                                     int sectorsPerCluster, unsigned short *done, unsigned char *sense, int senseLength,
                                     int timeout);  // 61
    virtual err::Code RestoreClusters(unsigned char device, ClusterID *clusters, unsigned short count, int bufferBytes,
                                      int sectorsPerCluster, unsigned short *done, unsigned char *sense,
                                      int senseLength,
                                      int timeout);  // 62
    virtual err::Code ZeroClusters(ClusterID *clusters, unsigned short count, unsigned char *sense, int senseLength,
                                   int timeout);                   // 63
    virtual err::Code GetSense(unsigned char *sense, int device);  // 64
    virtual err::Code FillMemory(unsigned long value);             // 65
    // Memory tests: the card's reply goes to all three result words.
    virtual err::Code TestSRAM(unsigned long *result1, unsigned long *result2, unsigned long *result3);       // 66
    virtual err::Code TestDPRAM(unsigned long *result1, unsigned long *result2, unsigned long *result3);      // 67
    virtual err::Code TestINTERNAL(unsigned long *result1, unsigned long *result2, unsigned long *result3);   // 68
    virtual err::Code TestDRAM(unsigned long *result1, unsigned long *result2, unsigned long *result3);       // 69
    virtual err::Code TestSCSIDPRAM(unsigned long *result1, unsigned long *result2, unsigned long *result3);  // 70
    virtual err::Code TestFChip(unsigned long *result);                                                       // 71
    virtual err::Code TestSCSI(unsigned long *result);                                                        // 72
    virtual err::Code TestXDPRAM(unsigned long word1, unsigned long word2, unsigned long *result);            // 73
    virtual err::Code GetHardwareVersion(unsigned long *version);                                             // 74
    virtual err::Code TransferComplete(int code);                                                             // 75
    virtual err::Code TransmitWords(const uint32_t *words, int count, int unused, int card);                  // 76
    virtual err::Code ReceiveWords(uint32_t *words, int count, int form, int card);                           // 77

    // The command exchange: sends the block (word 0 its length, word 1 the
    // code, the time limit is put into word 1) to the card or to every card
    // (-1) and waits for the reply. err::NoError, err::CantExecuteCommand
    // (not sent) or err::CommandTimedOut (no reply).
    err::Code SendCommand(uint32_t *block, uint32_t *reply, int card, int timeLimitSeconds);
    void InstallCallbackFunctions(TovelDoneCallback done, TovelMorePlaylistsCallback morePlaylists,
                                  TovelMoreClustersCallback moreClusters, TovelRecordedClusterCallback recordedCluster,
                                  TovelPunchCallback punch, TovelErrorCallback error);
    // Loads the interface chip image into every card (flags: bit 0 skips the
    // hardware version read, bit 1 the ADAT type II image, bit 2 the ADA
    // image). err::NoError, kChipNotLoaded (no image or not loaded) or
    // kChipNotProgrammed (programming error).
    err::Code ProgramOlfin(int flags);

    // Level trigger.
    SampleNumber GetThresholdSample(int track);
    void SetThresholdLevel(unsigned long level);
    void SetSyncMarkTriggerMode(int mode);

    // Card word forms.
    static unsigned long ClusterIDLo(ClusterID c) { return c.ID() & 0xFFFFFF; }
    static unsigned long ClusterIDHi(ClusterID c) { return (c.ID() >> 24) & 0xFF; }
    static ClusterID ClusterIDHiLo(unsigned long hi, unsigned long lo)
    {
        return ClusterID(((hi << 24) | lo) & 0xFFFFFFFFul);
    }
    static unsigned long SampleNumberLo(SampleNumber s) { return (unsigned long long)s.Sample() & 0xFFFFFF; }
    unsigned long SampleNumberHi(SampleNumber s) const
    {
        return ((unsigned long long)s.Sample() >> 24) & (IsPellucorPlus() ? 0xFFF : 0xFF);
    }
    static SampleNumber SampleNumberHiLo(unsigned long hi, unsigned long lo)
    {
        return SampleNumber((long long)(((unsigned long long)hi << 24) + lo));
    }

    // Edit grid.
    SampleNumber EditBoundary(SampleNumber sample, int rounding) const;
    SampleNumber CueBoundary(SampleNumber sample, int rounding) const;
    unsigned long GoBoundary(unsigned long goWord, int rounding) const;
    void AdjustCueAndGoBoundary(SampleNumber *sample, unsigned long *goWord, int rounding) const;

    // Card properties.
    int ModelCode() const { return modelCode; }
    int IsPellucorPlus() const { return modelCode > Classic; }
    int IsPellucorAO() const { return modelCode > 2; }
    unsigned long InterleaveFactor(unsigned long sampleRate) const;
    int MaxJogFactor() const { return IsPellucorPlus() ? 4 : 1; }
    int CounterFrequencyAdjustment() const { return IsPellucorPlus() ? 1000 : 1012; }
    int PreFadeNonSeamlessPunch() const { return !IsPellucorPlus(); }
    int CanMirrorDisks() const { return IsPellucorPlus(); }
    int NumTracks() const { return tovelCount * tracksPerCard; }
    int DelayChainSamples() const { return delayChainSamples; }
    unsigned long HardwareVersion() const { return hardwareVersion; }
    PhysicalChannelMask PlayTracks() const { return playTracks; }
    PhysicalChannelMask RecordTracks() const { return recordTracks; }
    void SetByteRatio(int ratio) { byteRatio = ratio; }
    int ByteRatio() const { return byteRatio; }
    SampleNumber LastStatusSample() const { return lastStatusSample; }
    RTXQueue *MessageQueue() const { return messageQueue; }

    // Shared statics: device handles (-1 closed), cards opened, and the host
    // audio buffer geometry of the audio-only card (the defaults again once
    // the driver that set it is gone).
    static constexpr int kDefaultAudioBufferSize = 64, kDefaultAudioBufferCount = 2;
    static int tovelDriver[kMaxCards];
    static int tovelCount;
    static int tovelAudioBufferSize;
    static int tovelAudioBufferCount;
    // The folder of the firmware and chip images, relative to the program's
    // folder ("drivers") or a recorder path.
    static const char *imageFolder;

protected:
    Tovel();
    // The host-path counters through `request` on the first card (six
    // words: each count's low 32 bits, then its high).
    static err::Code ReadPathCountsOf(unsigned long request, PathCounts *counts);
    // The card indexes a card argument selects (-1 every card); false when
    // the card is not open.
    bool SelectCards(int card, int *first, int *last) const;
    // The device request on one card: err::NoError, the request's failure,
    // or err::Failed when the card is not open.
    static err::Code Control(int card, unsigned long request, void *block, int length);

    int32_t modelCode = Classic;
    int32_t tracksPerCard = kTracksPerCard;
    unsigned long hardwareVersion = 0;
    int32_t boundaryOffset[3] = {0, 15, 8};
    uint32_t completionMask[kCompletionSlots] = {0, 0, 0, 0};
    int32_t delayChainSamples = 80;
    int32_t byteRatio = 3;
    SampleNumber lastStatusSample;
    PhysicalChannelMask playTracks;
    PhysicalChannelMask recordTracks;
    RTXQueue *messageQueue = nullptr;

    TovelDoneCallback doneCallback = nullptr;
    TovelMorePlaylistsCallback morePlaylistsCallback = nullptr;
    TovelMoreClustersCallback moreClustersCallback = nullptr;
    TovelRecordedClusterCallback recordedClusterCallback = nullptr;
    TovelPunchCallback punchCallback = nullptr;
    TovelErrorCallback errorCallback = nullptr;

    // Boots one card's processor with the configuration image (boot mode,
    // Plus result); err::NoError or kBadImage.
    err::Code Configure301(unsigned char *image, unsigned long length, int bootMode, int *plus, int card);
    // Downloads and starts the firmware image on one card; err::NoError or
    // kBadImage.
    err::Code Download301(unsigned char *image, unsigned long length, int card);
    // The firmware step of every card's start-up: the image `name` loaded
    // and downloaded to each card, then the interface chip programmed with
    // the start-up's flags (once more, forced, when the first try leaves
    // it unprogrammed). The first failure.
    err::Code StartFirmware(const char *name, int adaFlag);
    // Loads an image from the image folder (size limit in bytes) with the
    // loading messages; err::NoError or the load's error.
    static err::Code LoadImage(const char *name, unsigned long limit, unsigned char **data, unsigned long *length);
    // The four-word bootstrap program that sets the processor's PLL control
    // register and returns to the boot ROM, as request 102 takes it.
    static const uint32_t kPLLProgram[6];
    // The interface chip flags of a start-up: 4 with the ADA interface, 2
    // for an ADAT link of type II, else 0.
    static int OlfinFlags(int adaFlag);
    // Whether a run-time debug switch (0 to 9) is on.
    static bool DebugSwitch(int n);
    // The kinds of driver that stream the audio over the host (audio-only,
    // Pro): their message queue, which the streaming engine and the
    // driver's own completions fill, drained without waiting; each message
    // goes to the engine's callback of its kind.
    err::Code DrainMessageQueue();
    void DispatchQueueMessage(const RTXMessage &m);
    // A punch message of the queue: the punch callback with the punch
    // sample and the asked one (a kind may first settle its own state).
    virtual void QueuePunch(const RTXMessage &m, bool punchIn);

private:
    // With two cards, puts the board with the sync processor first.
    void OrderBoards();
    // One card's message, dispatched by kind.
    void DispatchMessage(int card, const uint32_t *buffer);
    void CompleteSlot(int card, uint32_t parameter);
    void ReportError(unsigned char code);
    // Reads and dispatches the messages of one card; err::NoError when
    // drained, else the read's failure.
    err::Code DrainMessages(int card);
    // The level trigger over the levels of one status poll.
    void RunLevelTrigger(const long *levels, int tracks, SampleNumber sample);

    // One command in flight per card (SendCommand): these order the cards'
    // command channels and guard no field.
    std::mutex commandLock[kMaxCards];
    mutable CheckedMutex triggerLock;
    uint32_t thresholdLevel GUARDED_BY(triggerLock) = 0;
    int32_t triggerMode GUARDED_BY(triggerLock) = 0;
    SampleNumber triggerSample[kTracks] GUARDED_BY(triggerLock);
    SampleNumber candidateSample[kTracks] GUARDED_BY(triggerLock);
    uint32_t peakLevel[kTracks] GUARDED_BY(triggerLock) = {};
};

// The card driver; null until Create makes it. The number of cards it
// opened is also cardCount (audio/CardCount.h).
extern Tovel *theTovel;

// Extra words of the last full status poll of card 0.
extern long long Tovel_getStatusSysTime;
extern uint32_t Tovel_latchCounter;
extern SampleNumber Tovel_latchSample;
extern uint32_t Tovel_olfinStatusA;
extern uint32_t Tovel_olfinStatusB;
