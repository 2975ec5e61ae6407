// The link master's headroom, slips, solo mode, the wait for the slaves'
// completions and the synchronous transport senders.
#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <string>

#include "audio/Audio.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "settings/Options.h"

namespace {

constexpr uint8_t kConfigureMode = 4;
constexpr uint8_t kWaitForSlaves = 6;
constexpr uint8_t kSlipDelta = 30;
constexpr uint8_t kModePacket = 42;
// At 291 ticks a second, kModeSettleTicks is about 0.1 s and kSoloSettleTicks about half a second.
constexpr int kTicksPerSecond = 291;
constexpr int kModeSettleTicks = 29;
constexpr int kSoloSettleTicks = 145;
constexpr long long kLongestWaitUs = 2'147'483'647;

}  // namespace

// The gate of the slip, transport, scrub and jog senders: outside broadcast mode, or while the
// RovazUrizBlock command flag is up, they put nothing on the line.
bool RovazUriz::Broadcasting() const { return IsMaster() && IsBroadcastMode() && !RovazUrizBlock::InCommandFlag(); }

// Samples of lead a synchronous action needs: at 48000 that is 4800 when broadcasting and 9600 on
// a multiprocessor unit alone. Broadcasting is tested first and decides when both hold.
unsigned long RovazUriz::MinHeadroom() const
{
    const Peers &peers = InstalledPeers();
    const unsigned long rate = peers.sampleRate ? peers.sampleRate() : 48000;
    if (Broadcasting())
        return rate / 10;
    if (peers.isMultiProcessor && peers.isMultiProcessor())
        return rate / 5;
    return 0;
}

// Rounded down: 4800 samples at 48000 are 29.1 ticks and give 29. A rate of 0 gives 0 instead of a
// division by zero.
int RovazUriz::MinHeadroomTicks() const
{
    const Peers &peers = InstalledPeers();
    const unsigned long rate = peers.sampleRate ? peers.sampleRate() : 48000;
    return rate ? int(MinHeadroom() * kTicksPerSecond / rate) : 0;
}

int RovazUriz::SlipDelta(int samples, int track, int *applied)
{
    if (!Broadcasting()) {
        if (applied)
            *applied = samples;
        return 0;
    }
    // The wire carries sixteenths; C++ division rounds toward zero.
    const int steps = samples / 16;
    // The caller learns what was really sent: 40 samples become 2 steps and 32 applied, -40 become
    // -2 and -32. When not broadcasting nothing is rounded.
    if (applied)
        *applied = steps * 16;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    auto *p = new RovazUrizPacket(0, kSlipDelta);
    p->SetData32((unsigned long)(long)steps);
    p->SetData8(uint8_t(track));
    // QueueEvent owns the packet from here, even when it refuses it; only without a transmitter is
    // it deleted here.
    if (RovazUrizTransmitter *tx = theRovazUrizTransmitter)
        tx->QueueEvent(p, 0);
    else
        delete p;
    return 0;
}

// Unit 0 needs no activity check; any other unit must be active, or the call returns 0 with
// nothing sent. A broadcasting master sends kConfigureMode, otherwise kModePacket goes out. The
// send lock is held through the sleeps, so no sender that takes it gets between the steps.
int RovazUriz::ConfigureSoloMode(int unit)
{
    KeepEdit("ConfigureSoloMode " + std::to_string(unit));
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    RTXDebug::Printf("MLNK: Solo Mode = %d\n", unit);
    realignCountdown.store(0);
    if (unit != 0 && !SlaveActive(unit))
        return 0;
    RovazUrizTransmitter *tx = theRovazUrizTransmitter;
    auto queue = [tx](RovazUrizPacket *p) {
        if (tx)
            tx->QueueEvent(p, 0);
        else
            delete p;
    };
    const uint32_t mask = activeMask.load();
    if (IsMaster() && IsBroadcastMode()) {
        // Polling stops first, and the sleep leaves time for a poll already on the line to be
        // answered before the mode packet follows.
        polling.store(false);
        RTXTask::Sleep(kModeSettleTicks);
        auto *p = new RovazUrizPacket(0, kConfigureMode);
        p->SetData8(uint8_t(unit));
        p->SetData32(mask);
        queue(p);
        SoloMode(true, unit);
        RTXTask::Sleep(kSoloSettleTicks);
        return 0;
    }
    auto *p = new RovazUrizPacket(0, kModePacket);
    p->SetData8(uint8_t(unit));
    p->SetData32(0);
    p->SetData8(0);
    p->SetData32(mask);
    p->SetData8(0);
    queue(p);
    if (IsMaster()) {
        SoloMode(true, unit);
        RTXTask::Sleep(kSoloSettleTicks);
    }
    return 0;
}

// Returns 0 when the completions came in or no wait was called for, 38 on a timeout and 43 when
// the command error flag was raised.
int RovazUriz::WaitForSlaves(int seconds, int force)
{
    // Forced, the wait runs inside a RovazUrizBlock too (the link's own
    // resynchronisation and the controller's edits).
    if (!(IsMaster() && IsBroadcastMode() && (force || !RovazUrizBlock::InCommandFlag())))
        return 0;
    // Held through the wait: no other command interleaves with it. The
    // receiver thread counts the completions without taking it.
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    // The error flag is cleared before the count is published: a slave
    // lost as soon as the count is seen must still fail the wait.
    CommandErrorFlag(0);
    PendingCompletions(SlaveCount());
    // Queued only after the count is set, so a completion that comes at once has a count to lower.
    auto *p = new RovazUrizPacket(0, kWaitForSlaves);
    if (RovazUrizTransmitter *tx = theRovazUrizTransmitter)
        tx->QueueEvent(p, 0);
    else
        delete p;
    return AwaitCompletions(seconds);
}

int RovazUriz::WaitForCommandComplete(int seconds)
{
    CommandErrorFlag(0);
    return AwaitCompletions(seconds);
}

// A wait of 60 seconds stands for a long one: it becomes 3600 s, which the cap cuts to about 2147
// s. Other values below the cap are taken as given, so 5 gives 5,000,000 us.
int RovazUriz::AwaitCompletions(int seconds)
{
    if (seconds == 60)
        seconds = 3600;
    const long long timeout = std::min<long long>((long long)seconds * 1'000'000, kLongestWaitUs);
    int result = 0;
    if (PendingCompletions() > 0) {
        const long long deadline = RTXSystem::Time() + timeout;
        // The wait goes in slices of 5 ms, so the count and the clock are looked at again even
        // when no notification comes.
        std::unique_lock<std::mutex> lock(completionMutex);
        // A lost slave lowers the count too, so the wait ends with it.
        while (PendingCompletions() > 0 && RTXSystem::Time() < deadline)
            completion.wait_for(lock, std::chrono::milliseconds(5));
        if (PendingCompletions() > 0) {
            RTXDebug::Printf("MLNK: Timeout waiting for command complete\n");
            result = 38;
            // Cleared so that a later wait does not hang on completions that never came.
            PendingCompletions(0);
        }
    }
    // Checked last, so an error outranks a timeout and is also reported when the count reached 0.
    if (CommandErrorFlag())
        result = 43;
    return result;
}

// ---- the synchronous senders ----------------------------------------------------

namespace {

constexpr uint8_t kSyncStop = 11;
constexpr uint8_t kSyncPlay = 12;
constexpr uint8_t kSyncRecord = 13;
constexpr uint8_t kSyncWind = 14;
constexpr uint8_t kPause = 15;
constexpr uint8_t kStart = 16;
constexpr uint8_t kCueRI8 = 17;
constexpr uint8_t kCueSlaves = 18;
constexpr uint8_t kScrubState = 19;
constexpr uint8_t kAlignmentCheck = 33;
constexpr uint8_t kAlignmentData = 34;
// Stands for a start or change with no counter chosen; CommonStart and ChangeMoment put a computed
// one in its place.
constexpr unsigned long kAsSoonAsPossible = 0xFFFFFFFFUL;
constexpr int kWinding = 3;

// Never 0: both a missing hook and a rate of 0 give 48000, so the headroom worked out from it is
// not lost.
unsigned long Rate()
{
    const RovazUriz::Peers &peers = RovazUriz::InstalledPeers();
    const unsigned long rate = peers.sampleRate ? peers.sampleRate() : 48000;
    return rate ? rate : 48000;
}

bool MultiProcessor()
{
    const RovazUriz::Peers &peers = RovazUriz::InstalledPeers();
    return peers.isMultiProcessor && peers.isMultiProcessor();
}

// Keeps the low 24 bits before aligning: 0x1000010 becomes 0x10.
unsigned long GoAligned(unsigned long counter)
{
    return theAudio ? theAudio->GoBoundary(counter & 0xFFFFFF, 0) : counter & 0xFFFFFF;
}

SampleNumber CueAligned(SampleNumber at) { return theAudio ? theAudio->CueBoundary(at, 0) : at; }

}  // namespace

// The list order is the field order of the message, so callers must list the values as the command
// expects them, and no more than m.value holds.
void RovazUriz::Send(uint8_t command, std::initializer_list<int64_t> values)
{
    linkcodec::Message m;
    m.command = command;
    size_t i = 0;
    for (int64_t v : values)
        m.value[i++] = v;
    Send(m);
}

// Settles the start counter. With current 1000 and headroom 4800, as soon as possible becomes
// GoAligned(5800); a given 7000 stays, and a given 5000 is only 4000 ahead and returns 1 with the
// counter unchanged. Otherwise the result is that of the counter read.
int RovazUriz::CommonStart(unsigned long *startCounter, unsigned long headroom)
{
    const Peers &peers = InstalledPeers();
    unsigned long current = 0;
    const int read = peers.readCounter ? peers.readCounter(&current) : 0;
    if (*startCounter == kAsSoonAsPossible) {
        *startCounter = GoAligned(current + headroom);
    } else if (SubtractCounters(*startCounter, current) < long(headroom)) {
        RTXDebug::Printf("MLNK: Current=%08lxH StartCount=%08lxH minHeadroom=%08lxH\n", current, *startCounter,
                         headroom);
        return 1;
    }
    return read;
}

// startCounter goes in as a wish and comes back as the counter sent to the slaves, so the caller
// can start on the same one. A return of 1 means too late, with nothing sent. Neither broadcasting
// nor on a multiprocessor, it returns 0 and leaves the counter alone.
int RovazUriz::SynchronousPlay(int direction, unsigned long *startCounter, int abortRecord)
{
    const bool broadcasting = Broadcasting();
    if (!broadcasting && !MultiProcessor())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    const unsigned long headroom = broadcasting ? Rate() / 10 : Rate() / 5;
    const int result = CommonStart(startCounter, headroom);
    if (result == 1)
        return 1;
    RTXDebug::Printf("MLNK: Synchronous play at counter %06lxH\n", *startCounter & 0xFFFFFF);
    if (broadcasting)
        Send(kSyncPlay, {direction, (int64_t)*startCounter, abortRecord ? 1 : 0});
    return result;
}

int RovazUriz::SynchronousRecord(unsigned long *startCounter, LogicalChannelMask armed)
{
    const bool broadcasting = Broadcasting();
    if (!broadcasting && !MultiProcessor())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    unsigned long headroom = broadcasting ? Rate() / 10 : Rate() / 5;
    const Peers &peers = InstalledPeers();
    // Auto punch doubles the lead when broadcasting: 9600 samples at 48000 instead of 4800.
    if (broadcasting && peers.autoPunch && peers.autoPunch())
        headroom *= 2;
    const int result = CommonStart(startCounter, headroom);
    if (result == 1)
        return 1;
    RTXDebug::Printf("MLNK: Synchronous record at counter %06lxH\n", *startCounter & 0xFFFFFF);
    if (broadcasting) {
        const bool own = armed.Tracks(0, 24) != 0;
        const bool slaves = CombinedSlaveTracksArmedFlag();
        Send(kSyncRecord, {(int64_t)*startCounter, (own || slaves) ? 1 : 0});
    }
    return result;
}

// Unlike a play or record, a stop that comes too soon is moved, not refused. An invalid position
// asks for a stop from the current sample, which is then moved out by the headroom.
int RovazUriz::SynchronousStop(SampleNumber *at)
{
    const bool broadcasting = Broadcasting();
    if (!broadcasting && !MultiProcessor())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    const Peers &peers = InstalledPeers();
    const long long current = peers.curSample ? peers.curSample() : 0;
    const bool explicitStop = !at->IsInvalid();
    SampleNumber target = explicitStop ? *at : SampleNumber(current);
    // While winding, the target is sent as it stands and *at is not written.
    if (!(peers.transportState && peers.transportState() == kWinding)) {
        const long long headroom = (long long)(broadcasting ? Rate() / 10 : Rate() / 5);
        const bool forward = !peers.direction || peers.direction() == 1;
        // Measured along the direction of travel; a missing direction hook counts as forward. In
        // reverse from 100000, a stop at 98000 is 2000 ahead, under a headroom of 4800, so it
        // moves to 95200.
        const long long ahead = forward ? target.Sample() - current : current - target.Sample();
        if (ahead < headroom) {
            if (explicitStop)
                RTXDebug::Printf("MLNK:SynchronousStop() too soon: cur=%09llx stop=%09llx actualHead=%08x\n", current,
                                 target.Sample(), unsigned(ahead));
            target = SampleNumber(forward ? current + headroom : current - headroom);
        }
        // Aligned after the move, then handed back so the caller can stop where the slaves are
        // told to.
        target = CueAligned(target);
        *at = target;
    }
    if (broadcasting)
        Send(kSyncStop, {target.Sample()});
    return 0;
}

int RovazUriz::SynchronousWind(SampleNumber at, int direction)
{
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        Send(kSyncWind, {CueAligned(at).Sample(), direction});
    }
    return 0;
}

int RovazUriz::PauseRI8(SampleNumber at, int stop)
{
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        // An invalid position is passed on as it is; only a valid one is brought to a cue
        // boundary.
        Send(kPause, {at.IsInvalid() ? at.Sample() : CueAligned(at).Sample(), stop});
    }
    return 0;
}

int RovazUriz::StartRI8(int direction, unsigned long startCounter)
{
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        // The as-soon-as-possible marker goes out untouched: GoAligned would first cut it to
        // 0xFFFFFF, an ordinary counter.
        const unsigned long counter = startCounter == kAsSoonAsPossible ? startCounter : GoAligned(startCounter);
        Send(kStart, {direction, (int64_t)counter});
    }
    return 0;
}

int RovazUriz::CueRI8(SampleNumber at)
{
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        Send(kCueRI8, {CueAligned(at).Sample()});
    }
    return 0;
}

int RovazUriz::Cue(SampleNumber at)
{
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        Send(kCueSlaves, {CueAligned(at).Sample()});
    }
    return 0;
}

int RovazUriz::ScrubState(int jog)
{
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        Send(kScrubState, {jog});
    }
    return 0;
}

int RovazUriz::AlignmentCheck()
{
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        Send(kAlignmentCheck, {});
    }
    return 0;
}

int RovazUriz::AlignmentData(SampleNumber position, unsigned long counter)
{
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        Send(kAlignmentData, {position.Sample(), (int64_t)counter});
    }
    return 0;
}

// ---- scrub, sync jog and the other broadcast senders --------------------------------

namespace {

constexpr uint8_t kScrubSpeed = 20;
constexpr uint8_t kMuteAudio = 24;
constexpr uint8_t kSyncJog = 29;
constexpr uint8_t kAbortSyncJog = 31;
constexpr uint8_t kShowPllLock = 32;
constexpr uint8_t kShowDebugStatus = 36;

}  // namespace

// Works like CommonStart, but a late change is still made. With current 1000 and headroom 1600, a
// change at 2000 becomes GoAligned(2600), while one at 3000 stays as given.
int RovazUriz::ChangeMoment(unsigned long *change, unsigned long headroom, const char *what)
{
    const Peers &peers = InstalledPeers();
    unsigned long current = 0;
    const int read = peers.readCounter ? peers.readCounter(&current) : 0;
    if (*change == kAsSoonAsPossible) {
        *change = GoAligned(current + headroom);
    } else if (SubtractCounters(*change, current) < long(headroom)) {
        // A late change is moved out to the headroom, never refused.
        RTXDebug::Printf("MLNK: %s Cur=%08lxH ChangeCnt=%08lxH minHeadroom=%08lxH\n", what, current, *change, headroom);
        *change = GoAligned(current + headroom);
    }
    return read;
}

int RovazUriz::ScrubSpeed(unsigned long speed, int shortHeadroom, unsigned long *change)
{
    const bool broadcasting = Broadcasting();
    if (!change || (!broadcasting && !MultiProcessor()))
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    // The options divide the rate, so a larger value means a shorter lead: 10 at 48000 gives 4800
    // samples, and 1600 with shortHeadroom. The floor of 1 prevents division by zero and limits
    // the lead to one second.
    const long linkDelay = std::max(1, int(MORVA_mvlinkJogDelay));
    const long engineDelay = std::max(1, int(MORVA_mv48JogDelay));
    unsigned long headroom = Rate() / (unsigned long)(broadcasting ? linkDelay : engineDelay);
    if (shortHeadroom)
        headroom /= 3;
    const int result = ChangeMoment(change, headroom, "Scrub");
    // The speed goes into the message as a signed value: 0xFFFFFFFF becomes -1. SyncJog's value is
    // unsigned instead, so -1 there becomes 4294967295.
    if (broadcasting)
        Send(kScrubSpeed, {int64_t(int32_t(uint32_t(speed))), (int64_t)*change});
    return result;
}

int RovazUriz::SyncJog(int mode, int shortHeadroom, long value, unsigned long *change)
{
    KeepEdit("SyncJog " + std::to_string(mode) + " " + std::to_string(shortHeadroom) + " " + std::to_string(value) +
             " " + std::to_string(change ? *change : 0));
    const bool broadcasting = Broadcasting();
    if (!change || (!broadcasting && !MultiProcessor()))
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    unsigned long headroom = broadcasting ? Rate() / 10 : Rate() / 5;
    if (shortHeadroom)
        headroom /= 3;
    const int result = ChangeMoment(change, headroom, "SyncJog");
    if (broadcasting)
        Send(kSyncJog, {int64_t(uint32_t(value)), (int64_t)*change, mode});
    return result;
}

int RovazUriz::AbortSyncJog()
{
    KeepEdit("AbortSyncJog");
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        Send(kAbortSyncJog, {});
    }
    return 0;
}

int RovazUriz::MuteAudio(int mute)
{
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        Send(kMuteAudio, {mute & 0xFF});
    }
    return 0;
}

int RovazUriz::ShowPllLock(int on)
{
    // The setting is kept on this unit in any mode; only the message needs broadcasting.
    showPllLock.store(on, std::memory_order_relaxed);
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        Send(kShowPllLock, {on ? 1 : 0});
    }
    return 0;
}

void RovazUriz::ShowDebugStatus()
{
    RTXDebug::Printf("MLNK: %s%s%s\n",
                     IsMaster()  ? "master"
                     : IsSlave() ? "slave"
                                 : "standalone",
                     IsBroadcastMode() ? ", broadcast" : "", IsSoloed() ? ", soloed" : "");
    if (Broadcasting()) {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        Send(kShowDebugStatus, {});
    } else if (IsSlave() && !IsSoloed()) {
        // The report doubles as a realignment test: the next status reply
        // tells the master this unit is out of step.
        RTXDebug::Printf("***REALIGN TEST***\n");
        RealignFlag(1);
    }
}
