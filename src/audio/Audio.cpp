#include "audio/Audio.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "audio/AudioPellucor.h"
#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "platform/Status.h"
#include "platform/Thread.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"

Audio *theAudio = nullptr;

namespace {

// The card-less interrupt wait: one year, in microseconds.
constexpr long long kOneYearMicros = 31536000000000LL;

// The audio thread: its object, the quit request shut-down sets, the
// recording tracks after the last event, and its processing-time
// statistics (touched by the thread only).
RTXSimpleThread *audioThread = nullptr;
Audio *audioThreadObject = nullptr;
std::atomic<int> audioQuitRequested{0};
// The recording tracks are the cards' own: kept while the same object
// starts the thread again, cleared when another object (other cards)
// starts it.
const Audio *armedMaskOwner = nullptr;
PhysicalChannelMask lastArmedTrackMask;
long long procTimeSum = 0;
int procTimeCount = 0;
long long procTimeMax = 0;
// The audio thread's own counts (read by any thread), and the buffer index
// and cue number of its last record (the thread's only; lastIndex -1: no
// record to compare the next one with).
std::atomic<uint64_t> threadPeriods{0};
std::atomic<uint64_t> missedPeriods{0};
std::atomic<uint64_t> failedTransfers{0};
int lastIndex = -1;
uint32_t lastCue = 0;

// A record whose buffer index skipped buffers since the last one of the
// same cue: the periods between were never transferred. A stopped period
// resumes its own buffer, and the first period after a stop or a cue has
// nothing to compare with.
void NoteRecordIndex(const uint32_t *record)
{
    const int count = Audio::BufferCount();
    const bool paused = (record[0] & 0x80) != 0;
    const int index = count > 0 ? int(record[0] & 0x7F) % count : 0;
    const uint32_t cue = record[Audio::kCueWord];
    if (lastIndex >= 0 && cue == lastCue && count > 2) {
        const int forward = (index - lastIndex + count) % count;
        const int step = std::min(forward, count - forward);
        if (step > 1)
            missedPeriods.fetch_add(uint64_t(step - 1), std::memory_order_relaxed);
    }
    lastIndex = paused ? -1 : index;
    lastCue = cue;
}

// The firmware word of the ADA interface in the MADI slot: type 3, version
// bytes 0 and 1; the lowest byte does not matter.
bool IsADAFirmware(uint32_t word)
{
    return ((word >> 24) & 0xFF) == 3 && ((word >> 16) & 0xFF) == 0 && ((word >> 8) & 0xFF) == 1;
}

// A run of failed transfers (touched by the thread only): the first is
// logged at once, the later ones as a count at most once a second, so a
// card that keeps refusing its periods cannot flood the log.
constexpr long long kFailureLogMicros = 1000000;
struct TransferFailures {
    bool failing = false;
    unsigned buffer = 0;
    int code = 0;
    uint64_t unlogged = 0;
    long long loggedAt = 0;
};
TransferFailures failures;

void LogUnloggedFailures(long long now)
{
    if (failures.unlogged > 0)
        Printf("Audio: transfer of buffer %u failed (%d) %llu times\n", failures.buffer, failures.code,
               (unsigned long long)failures.unlogged);
    failures.unlogged = 0;
    failures.loggedAt = now;
}

void NoteTransfer(unsigned buffer, err::Code moved, long long now)
{
    if (moved == err::NoError) {
        if (failures.failing)
            LogUnloggedFailures(now);
        failures.failing = false;
        return;
    }
    failedTransfers.fetch_add(1, std::memory_order_relaxed);
    failures.buffer = buffer;
    failures.code = int(moved);
    if (!failures.failing) {
        failures.failing = true;
        failures.unlogged = 0;
        failures.loggedAt = now;
        Printf("Audio: transfer of buffer %u failed (%d)\n", buffer, int(moved));
        return;
    }
    ++failures.unlogged;
    if (now - failures.loggedAt >= kFailureLogMicros)
        LogUnloggedFailures(now);
}

void NoteProcessingTime(long long elapsed)
{
    procTimeSum += elapsed;
    ++procTimeCount;
    if (elapsed > procTimeMax)
        procTimeMax = elapsed;
    if (procTimeCount > 24) {
        if (procTimeMax > 10000)
            Printf("***AUDIO: MaxProcTime = %lld  AvgProcTime = %lld", procTimeMax, procTimeSum / procTimeCount);
        procTimeSum = 0;
        procTimeCount = 0;
        procTimeMax = 0;
    }
}

// Waits for each card period and hands it to the transfer, until shut-down
// asks it to end. The object it serves is the one that started it.
long AudioThread(void *argument)
{
    Audio *audio = static_cast<Audio *>(argument);
    if (armedMaskOwner != audio) {
        lastArmedTrackMask = PhysicalChannelMask::Zero();
        armedMaskOwner = audio;
    }
    // The first period of a run has no record before it to compare with.
    lastIndex = -1;
    failures = TransferFailures();
    Printf("Audio: Starting AudioThread\n");
    uint32_t record[Audio::kInterruptRecordWords];
    AudioEventList events;
    while (!audioQuitRequested.load()) {
        std::memset(record, 0, sizeof record);
        err::Code status = audio->WaitForAudioInterrupt(record);
        long long t0 = RTXSystem::Time();
        err::Code moved = err::NoError;
        if (status == err::NoError && !audioQuitRequested.load()) {
            NoteRecordIndex(record);
            threadPeriods.fetch_add(1, std::memory_order_relaxed);
            BuildAudioEventList(record, lastArmedTrackMask, &events);
            // The thread has no caller to hand a failed period to: it is
            // counted for the stop's line, logged without flooding, and the
            // next period is transferred as usual.
            moved = audio->TransferAudio(int(record[0]), &events);
            NoteTransfer(unsigned(record[0]), moved, t0);
            if (record[0] & 0x80)
                audio->CardsStopped();
        }
        NoteProcessingTime(RTXSystem::Time() - t0);
        if (audioQuitRequested.load())
            break;
        if (status == err::ToCode(B_DEV_INVALID_IOCTL)) {
            // The card's driver has no period wait (a card the host does
            // not stream to): no period will ever come, and asking again
            // would only spin. The thread sleeps as it does without a card,
            // until shut-down wakes it.
            Printf("Audio: the card has no period wait (%d): no host audio\n", int(status));
            RTXTask::Sleepus(kOneYearMicros);
        } else if (status != err::NoError || moved != err::NoError) {
            // A wait that fails without waiting (a card whose requests were
            // stopped), or a period the card keeps refusing, would spin the
            // loop at its priority: a failure waits one tick. Otherwise the
            // thread wakes only for a card's period or stop: the card wakes
            // it when its clock starts, so a standing card costs no looks.
            RTXTask::Sleepus(RTXClock::kTickMicros);
        }
    }
    LogUnloggedFailures(RTXSystem::Time());
    Printf("Audio: Exiting AudioThread\n");
    return 0;
}

}  // namespace

void BuildAudioEventList(const uint32_t *record, PhysicalChannelMask &lastArmed, AudioEventList *list)
{
    *list = AudioEventList();
    // The count comes from the card: at most the list's 8 entries are taken.
    uint32_t count = record[1];
    if (count > uint32_t(AudioEventList::kMaxEvents)) {
        Printf("Audio: %u events in one period, %d taken\n", count, AudioEventList::kMaxEvents);
        count = AudioEventList::kMaxEvents;
    }
    list->count = int32_t(count);
    list->cueNumber = long(record[Audio::kCueWord]);
    bool paused = (record[0] & 0x80) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t *e = record + 2 + 3 * i;
        AudioEventList::Event &event = list->events[i];
        event.time = SampleNumber((long long)(((uint64_t)e[1] << 24) | (uint64_t)e[0]));
        PhysicalChannelMask current(e[2] & 0xFFFFFF, 0);
        PhysicalChannelMask started = current & ~lastArmed;
        PhysicalChannelMask stopped = lastArmed & ~current;
        lastArmed = current;
        if (!started.IsZero()) {
            event.kind = AudioEventList::PunchIn;
            event.tracks = started;
        } else {
            event.kind = AudioEventList::PunchOut;
            event.tracks = stopped;
        }
        if (paused && i + 1 == count)
            event.kind = AudioEventList::PauseEvent;
    }
}

Audio::Audio() { theAudio = this; }

Audio::~Audio()
{
    // A thread serving this object must not outlive it.
    if (audioThreadObject == this)
        ShutdownThread();
    // A later object at this address drives other cards.
    if (armedMaskOwner == this)
        armedMaskOwner = nullptr;
    if (theAudio == this)
        theAudio = nullptr;
}

err::Code Audio::Initialize()
{
    if (initStatus == 0)
        InitializeThread();
    return initStatus;
}

err::Code Audio::Shutdown()
{
    ShutdownThread();
    if (theOlfin) {
        theOlfin->Shutdown();
        delete theOlfin;
    }
    if (theTovel) {
        // The driver goes whatever the cards answer; Shutdown logs a card
        // that did not take the command.
        (void)theTovel->Shutdown();
        delete theTovel;
    }
    return err::NoError;
}

void Audio::InstallCallbackFunctions(AudioDoneCallback, AudioMorePlaylistsCallback, AudioMoreClustersCallback,
                                     AudioRecordedClusterCallback, AudioPunchCallback, AudioErrorCallback)
{}

int Audio::IsPellucorPlus() const { return 0; }
int Audio::IsPellucorAO() const { return 0; }
int Audio::NumTracks() const { return 24; }
int Audio::IsTrackValid(int track) const { return track < NumTracks(); }
int Audio::DelayChainSamples() const { return 0; }
PhysicalChannelMask Audio::PlayTracks() const { return PhysicalChannelMask(); }
PhysicalChannelMask Audio::RecordTracks() const { return PhysicalChannelMask(); }
SampleNumber Audio::EditBoundary(SampleNumber position, int) const { return position; }
SampleNumber Audio::CueBoundary(SampleNumber samples, int) const { return samples; }
SampleNumber Audio::PauseBoundary(SampleNumber sample) const { return sample; }
SampleNumber Audio::SlipBoundary(SampleNumber position, int) const { return position; }
unsigned long Audio::GoBoundary(unsigned long counter, int) const { return counter; }
void Audio::AdjustCueAndGoBoundary(SampleNumber *, unsigned long *, int) const {}
unsigned long Audio::InterleaveFactor(unsigned long) const { return 1; }
int Audio::MaxJogFactor() const { return 1; }
int Audio::CounterFrequencyAdjustment() const { return 1000; }
int Audio::PreFadeNonSeamlessPunch() const { return 0; }

err::Code Audio::SetMix(int track, PhysicalChannelMask mask)
{
    mixTrack[0] = track;
    // Compared unsigned: negative tracks store no mask either.
    if ((unsigned)track < 24u)
        mixMask[track] = mask;
    return err::NoError;
}

PhysicalChannelMask Audio::MixMask(int track) const
{
    return (unsigned)track < unsigned(kMixMasks) ? mixMask[track] : PhysicalChannelMask();
}

err::Code Audio::GetStatus(SampleNumber *, unsigned long *, long long *, int) { return err::NoError; }

err::Code Audio::GetStatus(unsigned short *, SampleNumber *, unsigned short *, long *levels, unsigned long *,
                           unsigned long *, PhysicalChannelMask *, int)
{
    if (levels)
        for (int i = 0; i < 48; ++i)
            levels[i] = 0;
    return err::NoError;
}

err::Code Audio::ReadCommandBuffer() { return err::NoError; }

// No card raises an interrupt: the wait lasts a year, unless shut-down
// wakes the thread first.
err::Code Audio::ReadHostPathCounts(HostPathCounts *counts)
{
    if (!counts)
        return err::CantExecuteCommand;
    *counts = HostPathCounts();
    counts->threadPeriods = threadPeriods.load(std::memory_order_relaxed);
    counts->missedPeriods = missedPeriods.load(std::memory_order_relaxed);
    counts->failedTransfers = failedTransfers.load(std::memory_order_relaxed);
    return err::NoError;
}

err::Code Audio::WaitForAudioInterrupt(uint32_t *)
{
    RTXTask::Sleepus(kOneYearMicros);
    return err::Failed;
}

SampleNumber Audio::GetThresholdSample(int) { return SampleNumber(0); }
err::Code Audio::SetThresholdLevel(unsigned long) { return err::NoError; }
void Audio::SetSyncMarkTriggerMode(int) {}
int Audio::InstalledAESChannels() { return 0; }
int Audio::InstalledTDIFChannels() { return 0; }
int Audio::InstalledADATChannels() { return 0; }
int Audio::InstalledMADIChannels() { return 0; }
int Audio::InstalledAnalogBits() { return 0; }
unsigned long Audio::InstalledMaxSampleRateAES() { return 0; }
unsigned long Audio::InstalledMaxSampleRateTDIF() { return 0; }
unsigned long Audio::InstalledMaxSampleRateADAT() { return 0; }
unsigned long Audio::InstalledMaxSampleRateMADI() { return 0; }
unsigned long Audio::InstalledMaxSampleRateAnalogIn() { return 0; }
unsigned long Audio::InstalledMaxSampleRateAnalogOut() { return 0; }
int Audio::Is48kHzCapable() { return 0; }
int Audio::Is96kHzCapable() { return 0; }
int Audio::Is192kHzCapable() { return 0; }
unsigned long Audio::GetMinimumVCOFreq() { return 0; }
unsigned long Audio::GetMaximum24TrackVCOFreq() { return 0; }
unsigned long Audio::GetMaximumVCOFreq() { return 0; }
unsigned long Audio::GetMinimumScrubFreq() { return 0; }
unsigned long Audio::GetMaximumScrubFreq() { return 0; }
err::Code Audio::SetPlaybackTracks(int, int, PhysicalChannelMask) { return err::NoError; }
err::Code Audio::SetSampleCount(SampleNumber, SampleNumber, SampleNumber) { return err::NoError; }
err::Code Audio::Direction(unsigned char) { return err::NoError; }
err::Code Audio::XfadeTime(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long, unsigned long)
{
    return err::NoError;
}
err::Code Audio::CancelAutoPunch() { return err::NoError; }
err::Code Audio::ResetAndHold() { return err::NoError; }
err::Code Audio::SampleSize(int) { return err::NoError; }
err::Code Audio::EnableCompensation(int) { return err::NoError; }
err::Code Audio::EnableCompression(int) { return err::NoError; }
void Audio::MuteAnalogIO(int) {}
void Audio::SetAnalogInputLevel(int) {}
void Audio::SetAnalogOutputLevel(int) {}
err::Code Audio::IORouting(int *, int *) { return err::NoError; }
void Audio::EightBusMode(int) {}
err::Code Audio::SetSampleRate(int, int, unsigned int *) { return err::NoError; }
int Audio::IOClockLocked() { return 1; }
err::Code Audio::SelectVCOFreq(unsigned long, int) { return err::NoError; }
err::Code Audio::Cue(unsigned char, unsigned char, unsigned long) { return err::NoError; }
err::Code Audio::Arm(SampleNumber, PhysicalChannelMask, PhysicalChannelMask, PhysicalChannelMask)
{
    return err::NoError;
}
err::Code Audio::Go(unsigned long) { return err::NoError; }
err::Code Audio::Pause(SampleNumber) { return err::NoError; }
err::Code Audio::Jog(unsigned long, unsigned long) { return err::NoError; }
err::Code Audio::ScrubbingUpdate(PhysicalChannelMask) { return err::NoError; }
err::Code Audio::PrimeAfterTurn() { return err::NoError; }
err::Code Audio::Slip(PhysicalChannelMask, int, unsigned short *) { return err::NoError; }
err::Code Audio::SlipAndCue(PhysicalChannelMask, SampleNumber) { return err::NoError; }
err::Code Audio::SeamlessCycle(SampleNumber, SampleNumber) { return err::NoError; }
err::Code Audio::ReadCounter(unsigned long *) { return err::NoError; }
err::Code Audio::GetSyncTime(unsigned long *, SampleNumber *) { return err::NoError; }
err::Code Audio::StartSMPTEOut(SampleNumber) { return err::NoError; }
err::Code Audio::TransferAudio(int, AudioEventList *) { return err::NoError; }
err::Code Audio::SendAudio(const unsigned char *, int, int) { return err::NoError; }
err::Code Audio::ReceiveAudio(unsigned char *, int, int) { return err::NoError; }
err::Code Audio::MixAudio(int, int, int, PhysicalChannelMask) { return err::NoError; }
void Audio::Dump(unsigned long) {}
void Audio::DebugHardwareRegisters() {}
err::Code Audio::ReadHardwareRegister(int, int, int *, int) { return err::NoError; }
err::Code Audio::WriteHardwareRegister(int, int, int, int) { return err::NoError; }
int Audio::ReadHardwareVersion(int) { return 0; }
err::Code Audio::ProgramHardware(int, const char *) { return err::NoError; }
int Audio::ProgramHardwareStatus(int) { return 0; }

Audio *Audio::Create(int mode)
{
    int adaFlag = 0;
    if (IsADAFirmware(SyncProcInterface::GetInstalledFirmwareVersion())) {
        Printf("Audio: ADA found\n");
        adaFlag = 1;
    }

    err::Code status = err::NoError;
    bool found = false;
    if (theTovel) {
        // The streaming engine made the card driver first.
        found = cardCount > 0;
    } else {
        Tovel::Create(0);
        if (theTovel) {
            status = theTovel->Initialize(adaFlag);
            found = status == 0;
        }
    }
    if (found)
        Printf("Audio: Pellucor found\n");

    // The chip comes up whether or not a card answered.
    if (!theOlfin) {
        Olfin::Create();
        if (theOlfin) {
            err::Code chipStatus = theOlfin->Initialize(adaFlag);
            if (status == 0)
                status = chipStatus;
        }
    }

    if (mode == NoCards)
        mode = found ? (adaFlag ? CardsWithADA : Cards) : NoCards;
    Audio *audio = nullptr;
    if (mode == Cards || mode == CardsWithADA) {
        audio = new AudioPellucor();
        Printf("Audio: Using Pellucor\n");
    } else {
        audio = new Audio();
        Printf("Audio: Using default (no sound cards found)\n");
    }
    audio->mode = mode;
    audio->initStatus = status;
    return audio;
}

int Audio::BufferCount() { return Tovel::tovelAudioBufferCount; }
int Audio::BufferSamples() { return Tovel::tovelAudioBufferSize; }

void Audio::InitializeThread()
{
    if (audioThread || !theAudio)
        return;
    audioQuitRequested = 0;
    audioThreadObject = theAudio;
    audioThread = new RTXSimpleThread(AudioThread, "Aud:AudioThread", 117, theAudio);
    // A card period must be answered within the period: where the program
    // may, the thread runs real-time; a refusal is logged and it runs on.
    (void)audioThread->AskRealTime();
    audioThread->Start();
}

void Audio::ShutdownThread()
{
    if (!audioThread)
        return;
    audioThread->Stop();
    audioQuitRequested = 1;
    // The thread may sleep in the card-less interrupt wait: wake it, so the
    // join below returns at once instead of after a year.
    if (audioThread->ID() >= 0)
        platform::Interrupt(audioThread->ID());
    delete audioThread;
    audioThread = nullptr;
    // No period follows without the thread.
    if (audioThreadObject)
        audioThreadObject->CardsStopped();
    audioThreadObject = nullptr;
}

bool Audio::ThreadRunning() { return audioThread != nullptr; }
