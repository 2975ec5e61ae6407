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

int Tovel::tovelDriver[Tovel::kMaxCards] = {-1, -1};
int Tovel::tovelCount = 0;
int Tovel::tovelAudioBufferCount = 2;
int Tovel::tovelAudioBufferSize = 64;
const char *Tovel::imageFolder = "drivers";

long long Tovel_getStatusSysTime = 0;
uint32_t Tovel_latchCounter = 0;
SampleNumber Tovel_latchSample;
uint32_t Tovel_olfinStatusA = 0;
uint32_t Tovel_olfinStatusB = 0;

Tovel::Tovel()
{
    for (int t = 0; t < kTracks; ++t) {
        triggerSample[t].MakeInvalid();
        candidateSample[t].MakeInvalid();
    }
    messageQueue = new RTXQueue("TovelMessageQueue", 512);
    theTovel = this;
}

Tovel::~Tovel()
{
    delete messageQueue;
    if (theTovel == this)
        theTovel = nullptr;
}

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
        if (fd < 0)
            break;
        tovelDriver[card] = fd;
        ++opened;
    }
    tovelCount = opened;
    cardCount = opened;
    delete theTovel;
    if (pro && opened > 0) {
        Printf("Tovel: Found %d Pellucor Pro cards\n", opened);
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

int Tovel::Control(int card, unsigned long request, void *block, int length)
{
    if (card < 0 || card >= kMaxCards || tovelDriver[card] < 0)
        return -1;
    return RTXDriver::Control(tovelDriver[card], request, block, length);
}

int Tovel::SendCommand(uint32_t *block, uint32_t *reply, int card, int timeLimitSeconds)
{
    uint32_t seconds = uint32_t(std::clamp(timeLimitSeconds, 0, kMaxCommandSeconds));
    block[1] = (seconds << 16) | (block[1] & 0xFFFF);
    Printf(MORVA_debugFlag[5], "***SendCommand %d (len %d)", int(block[1] & 0xFFFF), int(block[0]));
    int first = 0, last = -1;
    if (!SelectCards(card, &first, &last))
        return card < 0 ? 0 : err::CantExecuteCommand;
    // One command in flight per card: the lock spans the send and the wait,
    // so a reply always goes back to the caller whose block caused it. The
    // cards are locked in index order.
    std::unique_lock<std::mutex> lock0, lock1;
    if (first == 0)
        lock0 = std::unique_lock<std::mutex>(commandLock[0]);
    if (last == 1)
        lock1 = std::unique_lock<std::mutex>(commandLock[1]);
    for (int c = first; c <= last; ++c) {
        if (Control(c, SendBlock, block, int(block[0])) != 0) {
            Printf("Tovel: Send command %ld (length %ld) failed [%d]\n", long(block[1] & 0xFFFF), long(block[0]), c);
            return err::CantExecuteCommand;
        }
    }
    for (int c = first; c <= last; ++c) {
        if (Control(c, WaitCompletion, reply, 1) != 0) {
            Printf("Tovel: Waiting timeout for command %ld [%d]\n", long(block[1] & 0xFFFF), c);
            return err::CommandTimedOut;
        }
    }
    return 0;
}

void Tovel::InstallCallbackFunctions(TovelDoneCallback done, TovelMorePlaylistsCallback morePlaylists,
                                     TovelMoreClustersCallback moreClusters,
                                     TovelRecordedClusterCallback recordedCluster, TovelPunchCallback punch,
                                     TovelErrorCallback error)
{
    doneCallback = done;
    morePlaylistsCallback = morePlaylists;
    moreClustersCallback = moreClusters;
    recordedClusterCallback = recordedCluster;
    punchCallback = punch;
    errorCallback = error;
}

int Tovel::Shutdown()
{
    for (int c = 0; c < tovelCount; ++c) {
        uint32_t block[2] = {2, CmdShutdown};
        uint32_t reply = 0;
        SendCommand(block, &reply, c, kDefaultCommandSeconds);
        RTXTask::Sleepus(100000);
    }
    for (int &fd : tovelDriver) {
        if (fd >= 0)
            RTXDriver::Close(fd);
        fd = -1;
    }
    Printf("Tovel: Driver closed\n");
    return 0;
}

int Tovel::SendMessage(const RTXMessage &message, int timeout)
{
    return messageQueue->SendMessage(message, timeout);
}

int Tovel::SendCommandComplete(int code)
{
    // A queue message beside the streaming engine's: one reader takes them all.
    RTXMessage m;
    m.half[1] = msgkind::QueueWord(msgkind::Queue::Done);
    m.word[0] = uintptr_t(code);
    return messageQueue->SendMessage(m, -1);
}

int Tovel::GetHardwareVersion(unsigned long *version)
{
    uint32_t block[3] = {3, CmdGet, kItemHardwareVersion};
    uint32_t reply = 0;
    int rc = SendCommand(block, &reply, -1, kDefaultCommandSeconds);
    if (rc == 0 && version)
        *version = reply;
    return rc;
}

bool Tovel::DebugSwitch(int n) { return n >= 0 && n < 10 && MORVA_debugFlag[n]; }

// ---- edit grid and card properties -----------------------------------------

SampleNumber Tovel::EditBoundary(SampleNumber sample, int rounding) const
{
    int offset = boundaryOffset[std::clamp(rounding, 0, 2)];
    return SampleNumber((long long)(((unsigned long long)sample.Sample() + offset) & ~0xFull));
}

SampleNumber Tovel::CueBoundary(SampleNumber sample, int rounding) const
{
    return IsPellucorPlus() ? sample : EditBoundary(sample, rounding);
}

unsigned long Tovel::GoBoundary(unsigned long goWord, int rounding) const
{
    return (goWord + boundaryOffset[std::clamp(rounding, 0, 2)]) & ~0xFul;
}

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
    if (IsPellucorPlus() || sampleRate <= 48000)
        return 1;
    return sampleRate > 96000 ? 4 : 2;
}

// ---- level trigger settings -------------------------------------------------

SampleNumber Tovel::GetThresholdSample(int track)
{
    std::lock_guard<std::mutex> g(triggerLock);
    return (unsigned)track < unsigned(kTracks) ? triggerSample[track] : SampleNumber::Invalid();
}

void Tovel::SetThresholdLevel(unsigned long level)
{
    std::lock_guard<std::mutex> g(triggerLock);
    thresholdLevel = uint32_t(level * 65536);
    for (int t = 0; t < kTracks; ++t) {
        triggerSample[t].MakeInvalid();
        candidateSample[t].MakeInvalid();
        peakLevel[t] = 0;
    }
}

void Tovel::SetSyncMarkTriggerMode(int mode)
{
    std::lock_guard<std::mutex> g(triggerLock);
    triggerMode = mode;
}

// ---- defaults of the virtual operations -------------------------------------

int Tovel::InitCopyBufferClusters(ClusterID *, int) { return 0; }
int Tovel::WaitForAudioInterrupt(uint32_t *) { return -1; }
int Tovel::ReadOlfin(int, int *, int, int) { return 0; }
int Tovel::WriteOlfin(int, int, int) { return 0; }
int Tovel::SetBurstBuffer(unsigned long *) { return 0; }
int Tovel::ReadPellucorPro(int, int *) { return 0; }
int Tovel::WritePellucorPro(int, int) { return 0; }
int Tovel::ConfigPellucorPro(unsigned long *) { return 0; }
int Tovel::SetPlaybackTracks(int, int, PhysicalChannelMask) { return 0; }
int Tovel::SetSampleCount(SampleNumber, SampleNumber, SampleNumber) { return 0; }
int Tovel::Direction(unsigned char) { return 0; }
int Tovel::XfadeTime(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long, unsigned long)
{
    return 0;
}
int Tovel::CancelAutoPunch() { return 0; }
int Tovel::ResetSCSITransfers(int) { return 0; }
int Tovel::ResetSCSIQueue() { return 0; }
int Tovel::ResetSCSIBus() { return 0; }
int Tovel::ResetAndHold() { return 0; }
int Tovel::WriteVerify(int) { return 0; }
int Tovel::SampleSize(int) { return 0; }
int Tovel::EnableCompensation(int) { return 0; }
int Tovel::EnableCompression(int) { return 0; }
int Tovel::SetSCSIDeviceParameters(int, unsigned long, unsigned long, unsigned long, int, int) { return 0; }
int Tovel::SetRecordMirror(int, int) { return 0; }
int Tovel::GetFchipVersion(unsigned char *) { return 0; }
int Tovel::IORouting(int *, int *) { return 0; }
int Tovel::Debug(unsigned long, unsigned long, unsigned long *) { return 0; }
int Tovel::Test(unsigned long, unsigned long, unsigned long *) { return 0; }
int Tovel::Cue(unsigned char, unsigned char, unsigned long) { return 0; }
int Tovel::Arm(SampleNumber, PhysicalChannelMask, PhysicalChannelMask, PhysicalChannelMask) { return 0; }
int Tovel::Go(unsigned long) { return 0; }
int Tovel::Pause(SampleNumber) { return 0; }
int Tovel::Jog(unsigned long, unsigned long, int) { return 0; }
int Tovel::ScrubbingUpdate(PhysicalChannelMask) { return 0; }
int Tovel::Slip(PhysicalChannelMask, int, unsigned short *) { return 0; }
int Tovel::SlipAndCue(PhysicalChannelMask, SampleNumber) { return 0; }
int Tovel::SeamlessCycle(SampleNumber, SampleNumber) { return 0; }
int Tovel::ReadCounter(unsigned long *) { return 0; }
int Tovel::GetSyncTime(unsigned long *, SampleNumber *) { return 0; }
int Tovel::StartSMPTEOut(SampleNumber) { return 0; }
int Tovel::AssignChannels(PhysicalChannelMask, PhysicalChannelMask, int, int, int) { return 0; }
int Tovel::MorePlaylists(unsigned char, const Playlist *, int) { return 0; }
int Tovel::MoreClusters(unsigned char, const ClusterID *, int) { return 0; }
int Tovel::GroupTracks(unsigned char, PhysicalChannelMask, int) { return 0; }
int Tovel::ComputeMungeBlock(const MungeOp *, unsigned short, unsigned long, int, int) { return 0; }
int Tovel::ReverseAudio(Playlist *, ClusterID *, int, unsigned long) { return 0; }
int Tovel::GainChange(Playlist *, ClusterID *, unsigned long, unsigned long, unsigned long, unsigned long,
                      unsigned long, unsigned long)
{
    return 0;
}
int Tovel::SendAudio(const unsigned char *, int, int) { return 0; }
int Tovel::ReceiveAudio(unsigned char *, int, int) { return 0; }
int Tovel::MixAudio(int, int, int, PhysicalChannelMask) { return 0; }
int Tovel::DoSCSI(unsigned char, unsigned char *, unsigned long, unsigned char *, unsigned char *, int, int, int)
{
    return 0;
}
int Tovel::ReadSectors(unsigned char, unsigned long, unsigned short, unsigned char *, unsigned char *, int,
                       unsigned short, int)
{
    return 0;
}
int Tovel::WriteSectors(unsigned char, unsigned long, unsigned short, unsigned char *, unsigned char *, int,
                        unsigned short, int)
{
    return 0;
}
int Tovel::CopyClusters(ClusterID *, ClusterID *, unsigned short, int, int, unsigned char *, int, int) { return 0; }
int Tovel::BackupClusters(unsigned char, ClusterID *, unsigned short, int, int, unsigned short *, unsigned char *,
                          int, int)
{
    return 0;
}
int Tovel::RestoreClusters(unsigned char, ClusterID *, unsigned short, int, int, unsigned short *,
                           unsigned char *, int, int)
{
    return 0;
}
int Tovel::ZeroClusters(ClusterID *, unsigned short, unsigned char *, int, int) { return 0; }
int Tovel::GetSense(unsigned char *, int) { return 0; }
int Tovel::FillMemory(unsigned long) { return 0; }
int Tovel::TestSRAM(unsigned long *, unsigned long *, unsigned long *) { return 0; }
int Tovel::TestDPRAM(unsigned long *, unsigned long *, unsigned long *) { return 0; }
int Tovel::TestINTERNAL(unsigned long *, unsigned long *, unsigned long *) { return 0; }
int Tovel::TestDRAM(unsigned long *, unsigned long *, unsigned long *) { return 0; }
int Tovel::TestSCSIDPRAM(unsigned long *, unsigned long *, unsigned long *) { return 0; }
int Tovel::TestFChip(unsigned long *) { return 0; }
int Tovel::TestSCSI(unsigned long *) { return 0; }
int Tovel::TestXDPRAM(unsigned long, unsigned long, unsigned long *) { return 0; }
int Tovel::TransferComplete(int) { return 0; }
int Tovel::TransmitWords(const uint32_t *, int, int, int) { return 0; }
int Tovel::ReceiveWords(uint32_t *, int, int, int) { return 0; }
