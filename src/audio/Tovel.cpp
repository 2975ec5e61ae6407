// The card driver core: opening the cards, the command exchange, the edit
// grid and card properties, and the defaults of the virtual operations.
#include "audio/Tovel.h"

#include <algorithm>

#include "audio/MessageKinds.h"
#include "audio/Pellucor.h"
#include "audio/PellucorAO.h"
#include "audio/PellucorPro.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXTask.h"
#include "settings/Options.h"

Tovel *theTovel = nullptr;

// Each slot needs its own -1: Control takes any handle of 0 or more as open, and a slot left out
// of the list would start as 0.
int Tovel::tovelDriver[Tovel::kMaxCards] = {-1, -1};
int Tovel::tovelCount = 0;
int Tovel::tovelAudioBufferCount = Tovel::kDefaultAudioBufferCount;
int Tovel::tovelAudioBufferSize = Tovel::kDefaultAudioBufferSize;
const char *Tovel::imageFolder = "drivers";

long long Tovel_getStatusSysTime = 0;
uint32_t Tovel_latchCounter = 0;
SampleNumber Tovel_latchSample;
uint32_t Tovel_olfinStatusA = 0;
uint32_t Tovel_olfinStatusB = 0;

Tovel::Tovel()
{
    // No lock is needed here, since other code cannot reach the object until theTovel is set at
    // the end of this constructor.
    for (int t = 0; t < kTracks; ++t) {
        triggerSample[t].MakeInvalid();
        candidateSample[t].MakeInvalid();
    }
    messageQueue = new RTXQueue("TovelMessageQueue", 512);
    // Registration happens in the base constructor, so every kind gets it, but it also means
    // theTovel is set before the constructor body of the derived kind has run.
    theTovel = this;
}

Tovel::~Tovel()
{
    delete messageQueue;
    // An object that is no longer the registered one leaves both the pointer and the buffer
    // geometry alone, as they then belong to its successor.
    if (theTovel == this) {
        theTovel = nullptr;
        // The host buffer geometry is the driver's: an audio-only driver
        // sets its own, and a driver made after this one (a classic card
        // keeps the defaults) must not inherit it.
        tovelAudioBufferSize = kDefaultAudioBufferSize;
        tovelAudioBufferCount = kDefaultAudioBufferCount;
    }
}

// A Pro card in unit 1 wins over audioOnly, which only chooses between the two other kinds. An
// earlier driver must have been through Shutdown before this is called again, because the old
// handles are overwritten here and not closed.
Tovel *Tovel::Create(int audioOnly)
{
    tovelDriver[0] = tovelDriver[1] = -1;
    const char *path = kProPath;
    bool pro = true;
    int opened = 0;
    for (int card = 0; card < kMaxCards; ++card) {
        int fd = RTXDriver::Open(path, 2, card + 1, 0);
        if (fd < 0 && card == 0 && pro) {
            // Unit 1 alone decides the kind: no Pro card there means classic
            // devices for both units.
            pro = false;
            path = kCardPath;
            fd = RTXDriver::Open(path, 2, card + 1, 0);
        }
        // Stopping at the first unit that does not open keeps the open cards at indexes 0 to
        // opened - 1. SelectCards and Shutdown rely on that when they work from tovelCount alone.
        if (fd < 0)
            break;
        tovelDriver[card] = fd;
        ++opened;
    }
    if (!pro && audioOnly && opened > 1) {
        // The host streams the audio to the first audio-only card only, 24
        // tracks: the second is brought up with it but carries no tracks,
        // and the log says so rather than leaving the user to find out.
        Printf("Tovel: %d audio-only cards found; the host streams to the first only: this unit has %d tracks\n",
               opened, kTracksPerCard);
    }
    // The counts are stored before the object is made, so the constructors below can already use
    // them.
    tovelCount = opened;
    cardCount = opened;
    // The old driver has to go before the new one is made: the new constructor overwrites
    // theTovel, and a later delete would destroy the new object. Deleting null on the first call
    // does nothing.
    delete theTovel;
    if (pro && opened > 0) {
        Printf("Tovel: Found %d Pellucor Pro cards\n", opened);
        // The result of new is dropped on purpose, here and in the other branches, since the base
        // constructor has already stored the object in theTovel.
        new PellucorPro();
    } else if (audioOnly) {
        Printf("Tovel: Found %d Pellucor cards (Audio Only)\n", opened);
        new PellucorAO();
    } else {
        Printf("Tovel: Found %d Pellucor cards\n", opened);
        new Pellucor();
    }
    return theTovel;
}

// A negative card selects the range 0 to tovelCount - 1, which with no cards is 0 to -1 and
// answers false. A named card beyond the count also answers false, but leaves both outputs
// unwritten, so the caller must preset them.
bool Tovel::SelectCards(int card, int *first, int *last) const
{
    if (card < 0) {
        *first = 0;
        *last = tovelCount - 1;
        return tovelCount > 0;
    }
    if (card >= tovelCount)
        return false;
    *first = *last = card;
    return true;
}

// The length counts 32-bit words, not bytes, as the callers here use it. After Shutdown the
// handles are -1, so a late request ends here with err::Failed and does not reach the device.
err::Code Tovel::Control(int card, unsigned long request, void *block, int length)
{
    if (card < 0 || card >= kMaxCards || tovelDriver[card] < 0)
        return err::Failed;
    return err::ToCode(RTXDriver::Control(tovelDriver[card], request, block, length));
}

err::Code Tovel::SendCommand(uint32_t *block, uint32_t *reply, int card, int timeLimitSeconds)
{
    // The limit shares word 1 with the command code, seconds in the high 16 bits: CmdShutdown (22)
    // with 45 seconds becomes 0x2D0016. The maximum of 1800 fits those bits, and masking the old
    // word first lets a caller send the same block again without mixing two limits.
    uint32_t seconds = uint32_t(std::clamp(timeLimitSeconds, 0, kMaxCommandSeconds));
    block[1] = (seconds << 16) | (block[1] & 0xFFFF);
    Printf(MORVA_debugFlag[5], "***SendCommand %d (len %d)", int(block[1] & 0xFFFF), int(block[0]));
    int first = 0, last = -1;
    // A command to every card succeeds when there are no cards, and the reply word then keeps what
    // the caller put in it. Only a named card that is absent counts as a failure.
    if (!SelectCards(card, &first, &last))
        return card < 0 ? err::NoError : err::CantExecuteCommand;
    // One command in flight per card: the lock spans the send and the wait,
    // so a reply always goes back to the caller whose block caused it. The
    // cards are locked in index order.
    std::unique_lock<std::mutex> lock0, lock1;
    // Card 1 alone gives first = last = 1 and takes only the second lock; -1 with two cards takes
    // both. The fixed order keeps two such calls from each holding one lock while waiting for the
    // other. The locks are released on every return path.
    if (first == 0)
        lock0 = std::unique_lock<std::mutex>(commandLock[0]);
    if (last == 1)
        lock1 = std::unique_lock<std::mutex>(commandLock[1]);
    // The block goes to all selected cards before any wait, so two cards can work on the command
    // at the same time.
    for (int c = first; c <= last; ++c) {
        if (Control(c, SendBlock, block, int(block[0])) != 0) {
            Printf("Tovel: Send command %ld (length %ld) failed [%d]\n", long(block[1] & 0xFFFF), long(block[0]), c);
            return err::CantExecuteCommand;
        }
    }
    // Each card's answer lands in the same reply word, so after a command to both cards the caller
    // sees that of card 1. Any failure of the wait is reported as err::CommandTimedOut, whatever
    // its cause.
    for (int c = first; c <= last; ++c) {
        if (Control(c, WaitCompletion, reply, 1) != 0) {
            Printf("Tovel: Waiting timeout for command %ld [%d]\n", long(block[1] & 0xFFFF), c);
            return err::CommandTimedOut;
        }
    }
    return err::NoError;
}

void Tovel::InstallCallbackFunctions(TovelDoneCallback done, TovelMorePlaylistsCallback morePlaylists,
                                     TovelMoreClustersCallback moreClusters,
                                     TovelRecordedClusterCallback recordedCluster, TovelPunchCallback punch,
                                     TovelErrorCallback error)
{
    // The pointers are stored one by one without a lock, so they should be in place before
    // messages are dispatched.
    doneCallback = done;
    morePlaylistsCallback = morePlaylists;
    moreClustersCallback = moreClusters;
    recordedClusterCallback = recordedCluster;
    punchCallback = punch;
    errorCallback = error;
}

err::Code Tovel::Shutdown()
{
    // The cards are addressed one at a time, not with -1, so a failure on the first does not keep
    // the command from the second.
    for (int c = 0; c < tovelCount; ++c) {
        uint32_t block[2] = {2, CmdShutdown};
        uint32_t reply = 0;
        // A card that does not take the command is closed all the same;
        // the log says which one did not answer.
        if (err::Code rc = SendCommand(block, &reply, c, kDefaultCommandSeconds); rc != err::NoError)
            Printf("Tovel: Shutdown command failed [%d] (%d)\n", c, int(rc));
        // The pause is a tenth of a second per card and is also taken when the command failed.
        RTXTask::Sleepus(100000);
    }
    // All slots are visited, whatever the count says, and set to -1, so a second Shutdown closes
    // nothing twice. tovelCount keeps its value, and later commands fail in Control instead.
    for (int &fd : tovelDriver) {
        if (fd >= 0)
            RTXDriver::Close(fd);
        fd = -1;
    }
    Printf("Tovel: Driver closed\n");
    return err::NoError;
}

err::Code Tovel::SendMessage(const RTXMessage &message, int timeout)
{
    return err::ToCode(messageQueue->SendMessage(message, timeout));
}

err::Code Tovel::SendCommandComplete(int code)
{
    // A queue message beside the streaming engine's: one reader takes them all.
    RTXMessage m;
    // The completion is queued and not handed to doneCallback here, so the callback runs where the
    // queue is drained, not in the caller's context.
    m.half[1] = msgkind::QueueWord(msgkind::Queue::Done);
    m.word[0] = uintptr_t(code);
    return err::ToCode(messageQueue->SendMessage(m, -1));
}

// The request goes to every card, and with two the version returned is that of card 1. With no
// cards the result is success and version 0. A null pointer is allowed, and on failure the output
// is left alone.
err::Code Tovel::GetHardwareVersion(unsigned long *version)
{
    uint32_t block[3] = {3, CmdGet, kItemHardwareVersion};
    uint32_t reply = 0;
    err::Code rc = SendCommand(block, &reply, -1, kDefaultCommandSeconds);
    if (rc == err::NoError && version)
        *version = reply;
    return rc;
}

bool Tovel::DebugSwitch(int n) { return n >= 0 && n < 10 && MORVA_debugFlag[n]; }

// ---- edit grid and card properties -----------------------------------------

SampleNumber Tovel::EditBoundary(SampleNumber sample, int rounding) const
{
    // Adding 0, 15 or 8 and then clearing the low four bits rounds down, up or to the nearest
    // multiple of 16. Sample 100 gives 96, 112 and 96; sample 104 lies midway and goes up to 112
    // as nearest. A rounding code outside 0 to 2 is pulled to the closer end.
    int offset = boundaryOffset[std::clamp(rounding, 0, 2)];
    return SampleNumber((long long)(((unsigned long long)sample.Sample() + offset) & ~0xFull));
}

SampleNumber Tovel::CueBoundary(SampleNumber sample, int rounding) const
{
    // Every model above Classic counts as Plus here, audio-only and Pro included, and can cue at
    // any sample.
    return IsPellucorPlus() ? sample : EditBoundary(sample, rounding);
}

unsigned long Tovel::GoBoundary(unsigned long goWord, int rounding) const
{
    // Unlike CueBoundary this applies the 16 grid on every model.
    return (goWord + boundaryOffset[std::clamp(rounding, 0, 2)]) & ~0xFul;
}

// What is cut from the go word is also taken off the sample, so the two keep their distance. With
// go word 1000 and sample 5005, a Plus card cuts 40 and gives 960 and 4965. A classic card cuts 8,
// giving 992 and 4997, and then rounds the sample to 4992, which may change the distance by up to
// 8 samples. The rounding argument is ignored.
void Tovel::AdjustCueAndGoBoundary(SampleNumber *sample, unsigned long *goWord, int) const
{
    unsigned long grid = IsPellucorPlus() ? 64 : 16;
    unsigned long cut = *goWord % grid;
    *goWord -= cut;
    *sample -= (long long)cut;
    if (!IsPellucorPlus())
        *sample = EditBoundary(*sample, RoundNearest);
}

unsigned long Tovel::InterleaveFactor(unsigned long sampleRate) const
{
    // On a classic card 44100 and 48000 give 1, 88200 and 96000 give 2, and 176400 gives 4.
    if (IsPellucorPlus() || sampleRate <= 48000)
        return 1;
    return sampleRate > 96000 ? 4 : 2;
}

// ---- level trigger settings -------------------------------------------------

SampleNumber Tovel::GetThresholdSample(int track)
{
    CheckedLock g(triggerLock);
    // The cast turns a negative track into a very large number, so one comparison covers both ends
    // of the range.
    return (unsigned)track < unsigned(kTracks) ? triggerSample[track] : SampleNumber::Invalid();
}

void Tovel::SetThresholdLevel(unsigned long level)
{
    // The level and the per-track results change under one lock, so no reader sees samples or
    // peaks found with the old level beside the new one.
    CheckedLock g(triggerLock);
    // The level is kept with 16 fraction bits, so 3 is stored as 196608. It must stay below 65536
    // to fit the 32-bit field.
    thresholdLevel = uint32_t(level * 65536);
    for (int t = 0; t < kTracks; ++t) {
        triggerSample[t].MakeInvalid();
        candidateSample[t].MakeInvalid();
        peakLevel[t] = 0;
    }
}

// Unlike SetThresholdLevel, this keeps the trigger samples and peaks already found.
void Tovel::SetSyncMarkTriggerMode(int mode)
{
    CheckedLock g(triggerLock);
    triggerMode = mode;
}

// ---- defaults of the virtual operations -------------------------------------

err::Code Tovel::InitCopyBufferClusters(ClusterID *, int) { return err::NoError; }
// No interrupt source: the audio thread sleeps here, as it does without a
// card, until shut-down wakes it, instead of coming back for a look every
// tick.
err::Code Tovel::WaitForAudioInterrupt(uint32_t *)
{
    // This is 365 days in microseconds, in effect a sleep that only a wake-up ends.
    constexpr long long kOneYearMicros = 31536000000000LL;
    RTXTask::Sleepus(kOneYearMicros);
    // Failure tells the caller that no interrupt came; the record is not filled in.
    return err::Failed;
}

// Success here would let a caller take counts that were never filled in for real readings.
err::Code Tovel::ReadPathCounts(PathCounts *) { return err::Failed; }

err::Code Tovel::ReadPathCountsOf(unsigned long request, PathCounts *counts)
{
    if (!counts)
        return err::CantExecuteCommand;
    uint32_t words[6] = {};
    // On failure the caller's counts stay as they were, since they are assigned only after the
    // whole read has succeeded.
    if (err::Code rc = Control(0, request, words, 6))
        return rc;
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. With words[2] = 5 and words[3] = 1, lateBuffers becomes 4294967301.
    auto word64 = [&](int i) { return uint64_t(words[2 * i]) | (uint64_t(words[2 * i + 1]) << 32); };
    *counts = {word64(0), word64(1), word64(2)};
    return err::NoError;
}
// This default and those below ignore their arguments and write no outputs. A caller that reads a
// result after err::NoError must have preset it, for instance the register value here.
err::Code Tovel::ReadOlfin(int, int *, int, int) { return err::NoError; }
err::Code Tovel::WriteOlfin(int, int, int) { return err::NoError; }
err::Code Tovel::SetBurstBuffer(unsigned long *) { return err::NoError; }
err::Code Tovel::ReadPellucorPro(int, int *) { return err::NoError; }
err::Code Tovel::WritePellucorPro(int, int) { return err::NoError; }
err::Code Tovel::ConfigPellucorPro(unsigned long *) { return err::NoError; }
err::Code Tovel::SetPlaybackTracks(int, int, PhysicalChannelMask) { return err::NoError; }
err::Code Tovel::SetSampleCount(SampleNumber, SampleNumber, SampleNumber) { return err::NoError; }
err::Code Tovel::Direction(unsigned char) { return err::NoError; }
err::Code Tovel::XfadeTime(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long, unsigned long)
{
    return err::NoError;
}
err::Code Tovel::CancelAutoPunch() { return err::NoError; }
err::Code Tovel::ResetSCSITransfers(int) { return err::NoError; }
err::Code Tovel::ResetSCSIQueue() { return err::NoError; }
err::Code Tovel::ResetSCSIBus() { return err::NoError; }
err::Code Tovel::ResetAndHold() { return err::NoError; }
err::Code Tovel::WriteVerify(int) { return err::NoError; }
err::Code Tovel::SampleSize(int) { return err::NoError; }
err::Code Tovel::EnableCompensation(int) { return err::NoError; }
err::Code Tovel::EnableCompression(int) { return err::NoError; }
err::Code Tovel::SetSCSIDeviceParameters(int, unsigned long, unsigned long, unsigned long, int, int)
{
    return err::NoError;
}
// Success from this default does not mean a mirror exists; CanMirrorDisks is the call that tells
// whether the card supports one.
err::Code Tovel::SetRecordMirror(int, int) { return err::NoError; }
err::Code Tovel::GetFchipVersion(unsigned char *) { return err::NoError; }
err::Code Tovel::IORouting(int *, int *) { return err::NoError; }
err::Code Tovel::Debug(unsigned long, unsigned long, unsigned long *) { return err::NoError; }
err::Code Tovel::Test(unsigned long, unsigned long, unsigned long *) { return err::NoError; }
err::Code Tovel::Cue(unsigned char, unsigned char, unsigned long) { return err::NoError; }
err::Code Tovel::Arm(SampleNumber, PhysicalChannelMask, PhysicalChannelMask, PhysicalChannelMask)
{
    return err::NoError;
}
err::Code Tovel::Go(unsigned long) { return err::NoError; }
err::Code Tovel::Pause(SampleNumber) { return err::NoError; }
err::Code Tovel::Jog(unsigned long, unsigned long, int) { return err::NoError; }
err::Code Tovel::ScrubbingUpdate(PhysicalChannelMask) { return err::NoError; }
err::Code Tovel::Slip(PhysicalChannelMask, int, unsigned short *) { return err::NoError; }
err::Code Tovel::SlipAndCue(PhysicalChannelMask, SampleNumber) { return err::NoError; }
err::Code Tovel::SeamlessCycle(SampleNumber, SampleNumber) { return err::NoError; }
err::Code Tovel::ReadCounter(unsigned long *) { return err::NoError; }
// Neither the word nor the sample is written, so the caller's earlier values remain.
err::Code Tovel::GetSyncTime(unsigned long *, SampleNumber *) { return err::NoError; }
err::Code Tovel::StartSMPTEOut(SampleNumber) { return err::NoError; }
err::Code Tovel::AssignChannels(PhysicalChannelMask, PhysicalChannelMask, int, int, int) { return err::NoError; }
err::Code Tovel::MorePlaylists(unsigned char, const Playlist *, int) { return err::NoError; }
err::Code Tovel::MoreClusters(unsigned char, const ClusterID *, int) { return err::NoError; }
err::Code Tovel::GroupTracks(unsigned char, PhysicalChannelMask, int) { return err::NoError; }
err::Code Tovel::ComputeMungeBlock(const MungeOp *, unsigned short, unsigned long, int, int) { return err::NoError; }
err::Code Tovel::ReverseAudio(Playlist *, ClusterID *, int, unsigned long) { return err::NoError; }
err::Code Tovel::GainChange(Playlist *, ClusterID *, unsigned long, unsigned long, unsigned long, unsigned long,
                            unsigned long, unsigned long)
{
    return err::NoError;
}
err::Code Tovel::SendAudio(const unsigned char *, int, int) { return err::NoError; }
// The data buffer is not filled, so its contents after the call are whatever the caller left
// there.
err::Code Tovel::ReceiveAudio(unsigned char *, int, int) { return err::NoError; }
err::Code Tovel::MixAudio(int, int, int, PhysicalChannelMask) { return err::NoError; }
err::Code Tovel::DoSCSI(unsigned char, unsigned char *, unsigned long, unsigned char *, unsigned char *, int, int, int)
{
    return err::NoError;
}
err::Code Tovel::ReadSectors(unsigned char, unsigned long, unsigned short, unsigned char *, unsigned char *, int,
                             unsigned short, int)
{
    return err::NoError;
}
err::Code Tovel::WriteSectors(unsigned char, unsigned long, unsigned short, unsigned char *, unsigned char *, int,
                              unsigned short, int)
{
    return err::NoError;
}
err::Code Tovel::CopyClusters(ClusterID *, ClusterID *, unsigned short, int, int, unsigned char *, int, int)
{
    return err::NoError;
}
// The done count is not set, not even to zero, and the same holds for RestoreClusters.
err::Code Tovel::BackupClusters(unsigned char, ClusterID *, unsigned short, int, int, unsigned short *, unsigned char *,
                                int, int)
{
    return err::NoError;
}
err::Code Tovel::RestoreClusters(unsigned char, ClusterID *, unsigned short, int, int, unsigned short *,
                                 unsigned char *, int, int)
{
    return err::NoError;
}
err::Code Tovel::ZeroClusters(ClusterID *, unsigned short, unsigned char *, int, int) { return err::NoError; }
err::Code Tovel::GetSense(unsigned char *, int) { return err::NoError; }
err::Code Tovel::FillMemory(unsigned long) { return err::NoError; }
// For this and the other test defaults, success means only that the call was accepted: no test
// runs and the result words keep their old values.
err::Code Tovel::TestSRAM(unsigned long *, unsigned long *, unsigned long *) { return err::NoError; }
err::Code Tovel::TestDPRAM(unsigned long *, unsigned long *, unsigned long *) { return err::NoError; }
err::Code Tovel::TestINTERNAL(unsigned long *, unsigned long *, unsigned long *) { return err::NoError; }
err::Code Tovel::TestDRAM(unsigned long *, unsigned long *, unsigned long *) { return err::NoError; }
err::Code Tovel::TestSCSIDPRAM(unsigned long *, unsigned long *, unsigned long *) { return err::NoError; }
err::Code Tovel::TestFChip(unsigned long *) { return err::NoError; }
err::Code Tovel::TestSCSI(unsigned long *) { return err::NoError; }
err::Code Tovel::TestXDPRAM(unsigned long, unsigned long, unsigned long *) { return err::NoError; }
// Unlike SendCommandComplete this queues no message, so no done callback follows from it.
err::Code Tovel::TransferComplete(int) { return err::NoError; }
err::Code Tovel::TransmitWords(const uint32_t *, int, int, int) { return err::NoError; }
err::Code Tovel::ReceiveWords(uint32_t *, int, int, int) { return err::NoError; }
