/*
 * Carries out 9-pin commands on the transport, one at a time, on behalf of the transport task.
 * Records are moved from a queue into a process list, pruned where a newer locate supersedes them,
 * then copied one by one into this object's own buffer, which Process reads through Cmd1, Cmd2 and
 * Data. The order is therefore copy, filter, GetNextProcessCommand, Process. Machine operations
 * run inside a CalledFromMC guard, which holds the sync lock. Three things outlive a command: the
 * pending-cue count, the slip and shuttle speeds that the controller's tick reads, and the last
 * motion used to drop repeats.
 */
#include "remote/sony/SonyTransportPacket.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/SMPTE.h"
#include "remote/sony/NinePinTarget.h"
#include "remote/sony/SonyPacket.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "rtx/RunningAverage.h"
#include "settings/Options.h"

// Start of the window PunchOutPause tests: Play stamps it, and PunchOutPause sets it to 0 after
// sleeping, so one Play causes one pause at the most.
std::atomic<long long> delayPauseAfterPunchOutTime{0};

namespace {

// Divisor in TickShuttleSpeed, so it must match the window the RunningAverage is built with; both
// use this constant.
constexpr int kShuttleWindow = 8;
// Largest shuttle request, in samples per second, that is fed in as one new sample; faster ones,
// and zero, replace the average.
constexpr int kShuttleStep = 80000;

// Machine-control guards held by this thread.
thread_local int guardDepth = 0;

// Null while no receiver exists, so callers test the result before using it.
SonyTransceiver *Receiver() { return theSonyTransceiver; }

// Without a receiver the change is dropped silently, which lets commands run in a setup that has
// none.
void SetStatus(int index, int bit, int on)
{
    if (SonyTransceiver *rx = Receiver())
        rx->Status(index, bit, on);
}

// A missing receiver reads as a cleared bit.
int GetStatus(int index, int bit)
{
    SonyTransceiver *rx = Receiver();
    return rx ? rx->Status(index, bit) : 0;
}

// States 1 and 2 count as running; wind (3) and the states 4 and 5 do not.
bool Moving(int s) { return s == 1 || s == 2; }

// Logs and returns: a failed operation does not stop the command, which still counts as carried
// out and is still remembered as the last motion.
void LogFailure(int result, const char *text)
{
    if (result != 0)
        PrintError(result, text);
}

// A locate or review supersedes the motion commands waiting before it.
bool LocateOrReview(unsigned char c) { return c == 0x30 || c == 0x31 || c == 0x40 || c == 0x41 || c == 0x42; }

}  // namespace

// ---- the machine-control guard ------------------------------------------------------

CalledFromMC::CalledFromMC(bool blink) : blink(blink)
{
    // A target must be installed before a guard is made, since the pointer is used without a test.
    NinePinTarget *t = ninepin::Target();
    // Guards nest, for example when VarForward calls Play. The depth is per thread, so the
    // outermost guard alone takes the sync lock and inner ones pass through.
    if (guardDepth++ == 0)
        t->LockSync();
    // A count rather than a flag, so the end of an inner guard does not make the outer operation
    // look finished.
    SONY_CalledFromMachCtrl.fetch_add(1, std::memory_order_relaxed);
    // Read after the lock is taken. Nested guards write it again, so it holds the state at the
    // start of the innermost guard made last.
    SONY_LastState.store(t->State(), std::memory_order_relaxed);
    if (blink)
        t->BlinkBegin();
}

// Undoes the constructor in reverse, so the count falls while the lock is still held by the
// outermost guard.
CalledFromMC::~CalledFromMC()
{
    NinePinTarget *t = ninepin::Target();
    if (blink)
        t->BlinkEnd();
    SONY_CalledFromMachCtrl.fetch_sub(1, std::memory_order_relaxed);
    if (--guardDepth == 0)
        t->UnlockSync();
}

// ---- construction -----------------------------------------------------------------

SonyTransportPacket::SonyTransportPacket() : shuttleAverage(std::make_unique<RunningAverage>(kShuttleWindow)) {}

// Records left in the list are owned here and go with it.
SonyTransportPacket::~SonyTransportPacket()
{
    for (SonyPacket *p : processList)
        delete p;
    processList.clear();
}

// Needs an installed target. SlipSpeed, which may run without one, tests Installed() first.
NinePinTarget &SonyTransportPacket::T() const { return *ninepin::Target(); }

// ---- the process list ---------------------------------------------------------------

void SonyTransportPacket::CopyMsgToProcessList(const RTXMessage &msg)
{
    // half[1] is the record type; 0 means word[2] carries a pointer to a SonyPacket, whose
    // ownership passes to the process list.
    if (msg.half[1] != 0) {
        Printf(ninepin::NINEPIN_debugFlag, "Unknown Sony command type\n");
        return;
    }
    // Null pointers are kept out because the filter and GetNextProcessCommand dereference entries
    // untested.
    if (auto *p = reinterpret_cast<SonyPacket *>(msg.word[2]))
        processList.push_back(p);
}

// Empties the queue in arrival order. A failed receive ends the loop early; what was moved before
// it stays in the list.
void SonyTransportPacket::CopyQueueToProcessList(RTXQueue *queue)
{
    while (RTXQueue::MessageCount(queue) > 0) {
        RTXMessage msg;
        if (RTXQueue::ReceiveMessage(queue, msg, -1) != 0) {
            RTXDebug::Printf("Error in copy Sony queue\n");
            return;
        }
        CopyMsgToProcessList(msg);
    }
}

// Takes ownership: the record must come from new and must not be null, as it is later deleted
// here.
void SonyTransportPacket::AppendToProcessList(SonyPacket *record) { processList.push_back(record); }

// The low half of the first byte holds the data count in this protocol, so it is masked off: 0x24
// 0x31 and 0x20 0x31 both belong to group 0x20.
bool SonyTransportPacket::GroupAExecuteCommands(const SonyPacket &p)
{
    return (p.Data8(0) & 0xF0) == 0x20 && LocateOrReview(p.Data8(1));
}

// Commands that make no difference once a later locate runs. Play (0x01) and record (0x02) are not
// among them, so they survive ahead of a locate.
bool SonyTransportPacket::GroupADeleteCommands(const SonyPacket &p)
{
    if ((p.Data8(0) & 0xF0) != 0x20)
        return false;
    const unsigned char c = p.Data8(1);
    return c == 0x00 || (c >= 0x10 && c <= 0x13) || (c >= 0x20 && c <= 0x23) || c == 0x38 || c == 0x39 ||
           LocateOrReview(c);
}

// Example: with 0x13, 0x01, 0x31, 0x01 waiting, the scan from the back stops at 0x31. The older
// 0x13 is deleted, the older 0x01 is kept because it is not in the delete group, and the newest
// 0x01 was never a candidate. The order of the survivors does not change.
void SonyTransportPacket::FilterProcessList()
{
    // A lone command has nothing older to supersede.
    if (processList.size() < 2)
        return;
    // From the newest: the first locate or review met stays, and every older
    // motion command goes.
    auto it = processList.end();
    while (it != processList.begin()) {
        --it;
        if (GroupAExecuteCommands(**it))
            break;
        // The oldest entry was reached without a locate or review, so nothing is pruned.
        if (it == processList.begin())
            return;
    }
    if (!GroupAExecuteCommands(**it))
        return;
    std::deque<SonyPacket *> kept;
    for (auto k = processList.begin(); k != processList.end(); ++k) {
        SonyPacket *p = *k;
        // Strictly older than the locate found, so that locate itself stays although it matches
        // the delete group too.
        if (k < it && GroupADeleteCommands(*p)) {
            Printf(ninepin::NINEPIN_debugFlag, "Deleted command: %02x %02x\n", p->Data8(0), p->Data8(1));
            // A cue or pre-roll leaving unrun is no longer pending.
            if (p->Data8(1) == 0x30 || p->Data8(1) == 0x31)
                CuePendingDelete();
            delete p;
        } else {
            kept.push_back(p);
        }
    }
    processList.swap(kept);
}

// Returns 0 with the command loaded into this object, or 1 when the list was empty. The record is
// deleted here, so Process works on the copy.
int SonyTransportPacket::GetNextProcessCommand()
{
    if (processList.empty()) {
        RTXDebug::Printf("Unexpected empty processList\n");
        return 1;
    }
    SonyPacket *p = processList.front();
    processList.pop_front();
    // Clears the previous command first, so a shorter one does not inherit its data bytes.
    Reset();
    // Bounds the copy by the record's capacity, whatever length the packet reports.
    const int n = std::min<int>(p->PacketLength(), SonyPacket::kBytes);
    for (int i = 0; i < n; ++i)
        buffer[i] = p->Data8(i);
    // Assigns just the FrameStamp part, so the record's stamp travels with its bytes before the
    // record is deleted.
    static_cast<FrameStamp &>(*this) = p->Stamp();
    delete p;
    return 0;
}

// Drops the waiting commands unexecuted; RunOnce calls it while the slave is disabled or no
// receiver exists. The pending-cue count is reset in one go rather than once per deleted cue.
void SonyTransportPacket::FlushProcessList()
{
    for (SonyPacket *p : processList)
        delete p;
    processList.clear();
    CuePendingAbort();
}

// ---- pending cues -------------------------------------------------------------------

void SonyTransportPacket::CuePendingDelete()
{
    // fetch_sub returns the old value, so the -1 gives the new one: from 1 it becomes 0 and is
    // fine, from 0 it becomes -1, which is logged and reset to 0.
    if (pendingCues.fetch_sub(1, std::memory_order_relaxed) - 1 < 0) {
        RTXDebug::Printf("SonyTransport: DeleteCue error!\n");
        CuePendingAbort();
    }
}

// Forgets finished cues as well as waiting ones, so neither the pending nor the complete status is
// reported afterwards.
void SonyTransportPacket::CuePendingAbort()
{
    pendingCues.store(0, std::memory_order_relaxed);
    cueComplete.store(0, std::memory_order_relaxed);
    cueCompleteTime.store(0, std::memory_order_relaxed);
}

// Marks a cue as carried out and takes it off the pending count. The stamp is the time the command
// was received, so the settle time runs from there and not from the end of the locate.
void SonyTransportPacket::CueComplete(long long receiveTime)
{
    cueCompleteTime.store(receiveTime, std::memory_order_relaxed);
    cueComplete.store(1, std::memory_order_relaxed);
    if (pendingCues.fetch_sub(1, std::memory_order_relaxed) - 1 < 0) {
        RTXDebug::Printf("SonyTransport: CueComplete error!\n");
        // Resets the count alone; unlike CuePendingAbort it keeps the completion just recorded.
        pendingCues.store(0, std::memory_order_relaxed);
    }
}

// True once no cue is waiting, one has completed, and more than kCueSettleMicros have passed since
// that command was received.
int SonyTransportPacket::CueUpCompleteStatus() const
{
    return pendingCues.load(std::memory_order_relaxed) == 0 && cueComplete.load(std::memory_order_relaxed) &&
           RTXSystem::Time() - cueCompleteTime.load(std::memory_order_relaxed) > kCueSettleMicros;
}

// Covers the settle time too: a completed cue is reported as pending until CueUpCompleteStatus
// turns true, so the master sees no gap between the two.
int SonyTransportPacket::CuePendingStatus() const
{
    return pendingCues.load(std::memory_order_relaxed) != 0 ||
           (cueComplete.load(std::memory_order_relaxed) && !CueUpCompleteStatus());
}

// ---- running one command ------------------------------------------------------------

void SonyTransportPacket::Process()
{
    // The high half of the first byte selects the group. Groups 0x00 and 0x40 return early, so
    // they leave local override, the varispeed flag and chase alone.
    const unsigned char group = Cmd1() & 0xF0, c = Cmd2();
    if (group == 0x00) {
        if (c == 0x15)
            SyncVideo();
        else if (c == 0x16)
            SyncInternal();
        return;
    }
    if (group == 0x40) {
        if (c == 0x30)
            LogFailure(ArmSync(), "Can't Arm Tracks");
        else
            ApplyPreset();
        return;
    }
    if (group != 0x20 && group != 0xC0) {
        Dump("SonyTransport::Process Unknown command");
        return;
    }
    NinePinTarget &t = T();
    // Any command that gets this far hands the transport back to the 9-pin master, even if a
    // filter below drops it.
    if (theSonyTransport)
        theSonyTransport->Override(0);
    // 0x12 and 0x38 keep the flag because ProgSpeed uses it to recognise a repeated jump; other
    // commands end such a run.
    if (!(group == 0x20 && (c == 0x12 || c == 0x38)))
        if (SonyTransceiver *rx = Receiver())
            rx->LastVariSpeedFlag(0);

    // While chasing, the filters may swallow the command. Mode 1 uses the local rules; modes 2 and
    // 3 with auto chase use the rules that allow for a recent play.
    const int chaseMode = t.ChaseMode();
    if (t.TimecodeReference() && t.SlaveChaseFlag()) {
        int drop = 0;
        if (chaseMode == 1)
            drop = FilterTransportWhileChasing_Local();
        else if ((chaseMode == 2 || chaseMode == 3) && t.AutoChaseMode() == 1)
            drop = FilterTransportWhileChasing_PlayCmd();
        if (drop)
            return;
    }

    // Outside mode 1, a motion command takes the unit out of chase before it runs. Play and record
    // do so just when the transport is not moving. This comes after the filters, so a dropped
    // command leaves chase on.
    if (t.SlaveChaseFlag() && chaseMode != 1) {
        const int s = t.State();
        bool leave = false;
        if (group == 0x20)
            leave = c == 0x00 || (c >= 0x10 && c <= 0x13) || (c >= 0x20 && c <= 0x23) || c == 0x38 || c == 0x39 ||
                    LocateOrReview(c) || ((c == 0x01 || c == 0x02) && !Moving(s));
        else
            leave = c == 0x4A && !Moving(s);
        if (leave)
            t.SlaveChaseFlag(0);
    }

    // A shuttle at speed zero becomes a stop when the transport is moving, or when ShuttleZeroMode
    // is 0 and the state is neither 4 nor 5. The buffer itself is rewritten because
    // ExecuteTransportCommands reads Cmd2 again: 0x13 with data 0 in state 1 runs as 0x00.
    if (group == 0x20 && (c == 0x13 || c == 0x23) && Data(0) == 0) {
        const int s = t.State();
        if (Moving(s) || (t.ShuttleZeroMode() == 0 && s != 4 && s != 5)) {
            buffer[0] = 0x20;
            buffer[1] = 0x00;
        }
    }

    // A result of 0 means the command was taken up; repeats, refusals and unknown commands return
    // 1 and leave the idle timing as it was.
    if (ExecuteTransportCommands() == 0)
        t.ResetIdle();
}

// The wait of the chase filters: up to three tries while the chase master
// plays. True when the master stopped (the command is kept).
static bool MasterStops(NinePinTarget &t)
{
    // Tests before each sleep and once more after the last, so a master that stops during the
    // final wait is still noticed. The sleeps block this task, and the commands behind this one
    // wait with it.
    for (int i = 0; i < SonyTransportPacket::kChaseTries; ++i) {
        if (!t.MasterChaseRefIsPlaying())
            return true;
        RTXTask::Sleep(SonyTransportPacket::kChaseWaitTicks);
    }
    return !t.MasterChaseRefIsPlaying();
}

// Returns nonzero to drop the command. What is not listed is dropped, so a new command must be
// added here to work during chase.
int SonyTransportPacket::FilterTransportWhileChasing_Local()
{
    NinePinTarget &t = T();
    const unsigned char c = Cmd2();
    const int s = t.State();
    int drop = 1;
    if ((Cmd1() & 0xF0) == 0xC0) {
        // Extended play passes in state 2 and nowhere else.
        drop = !(c == 0x4A && s == 2);
    } else {
        switch (c) {
        case 0x00:
        case 0x37:
        case 0x60:
        case 0x61:
        case 0x63:
        case 0x6A: drop = 0; break;
        case 0x02:
        case 0x65: drop = !Moving(s); break;
        case 0x10:
        case 0x13:
        case 0x20:
        case 0x23:
        case 0x31:
            // Winds, shuttles and cues pass if the chase master stops within the wait; otherwise
            // drop keeps its initial 1.
            if (MasterStops(t)) {
                drop = 0;
                // The state is read afresh, since it may have changed during the wait. Chase is
                // switched off and, unless the mode is 2 or 3, on again.
                if (Moving(t.State())) {
                    CalledFromMC guard;
                    t.SlaveChaseFlag(0);
                    const int mode = t.ChaseMode();
                    if (mode != 2 && mode != 3)
                        t.SlaveChaseFlag(1);
                }
            }
            break;
        // Passes while bit 7 of status byte 4 is set, whatever the state; otherwise state 2 is
        // required.
        case 0x64: drop = GetStatus(4, 7) ? 0 : s != 2; break;
        case 0x01: drop = s != 2; break;
        default: drop = 1; break;
        }
    }
    // A dropped cue or pre-roll will not reach CueComplete, so it is uncounted here; otherwise
    // CuePendingStatus would stay true.
    if (drop && (Cmd1() & 0xF0) == 0x20 && (c == 0x30 || c == 0x31))
        CuePendingDelete();
    return drop;
}

// Handles five wind, shuttle and cue commands itself and leaves the rest to the local filter,
// which also does the uncounting for 0x30.
int SonyTransportPacket::FilterTransportWhileChasing_PlayCmd()
{
    const unsigned char c = Cmd2();
    if ((Cmd1() & 0xF0) == 0x20 && (c == 0x10 || c == 0x13 || c == 0x20 || c == 0x23 || c == 0x31)) {
        NinePinTarget &t = T();
        int drop;
        // Both times are receive times, so the grace period measures the spacing of the master's
        // commands and not how long they took to run. Within it the command passes without
        // waiting.
        if (receiveTime - playStartTime < kPlayGraceMicros)
            drop = 0;
        else if (!t.MasterChaseRefIsPlaying() || Moving(t.State()))
            drop = !MasterStops(t);
        else
            drop = 1;
        if (drop && c == 0x31)
            CuePendingDelete();
        return drop;
    }
    return FilterTransportWhileChasing_Local();
}

// ---- system, arming and presets -----------------------------------------------------

void SonyTransportPacket::SyncVideo()
{
    CalledFromMC guard(false);
    NinePinTarget &t = T();
    // The quick-sync flag is off during the switch to video and set again afterwards; SyncInternal
    // leaves it off.
    t.QuickSlaveSyncFlag(0);
    t.SyncToVideo();
    t.QuickSlaveSyncFlag(1);
}

void SonyTransportPacket::SyncInternal()
{
    CalledFromMC guard(false);
    T().QuickSlaveSyncFlag(0);
}

// The first data byte is stored as status byte 5. The following ones are track bits, low byte
// first, in two words of 24 tracks.
int SonyTransportPacket::ArmSync()
{
    const int n = DataCount();
    if (n >= 1)
        if (SonyTransceiver *rx = Receiver())
            rx->Status(char(0), 5, Data(0));
    LogicalChannelMask mask;
    int count = 0;
    if (n >= 2) {
        // Bytes 0x01, 0x80, 0x00 give 0x8001, that is bits 0 and 15. The test against n lets a
        // short command supply fewer than three bytes.
        unsigned long w = 0;
        for (int i = 0; i < 3 && 1 + i < n; ++i)
            w |= (unsigned long)Data(1 + i) << (8 * i);
        mask.Mask(0, w);
        count = 24;
    }
    if (n >= 5) {
        unsigned long w = 0;
        for (int i = 0; i < 3 && 4 + i < n; ++i)
            w |= (unsigned long)Data(4 + i) << (8 * i);
        mask.Mask(1, w);
        count = 48;
    }
    // With no track bytes, or with EditPresetMode nonzero, nothing is armed and the result is
    // still 0; the status byte above has been stored either way.
    if (count && T().EditPresetMode() == 0) {
        CalledFromMC guard;
        return T().MultiTrackArm(mask, count);
    }
    return 0;
}

void SonyTransportPacket::ApplyPreset()
{
    NinePinTarget &t = T();
    const unsigned char c = Cmd2();
    const int rate = t.SyncTimecodeRate();
    const unsigned long sr = t.SampleRate();
    SMPTE tc;
    CalledFromMC guard(false);
    switch (c) {
    case 0x10:
    case 0x14:
    case 0x18:
    case 0x19:
    case 0x11:
    case 0x15:
    case 0x1A:
    case 0x1B: {
        // In-point codes are 0x10, 0x14, 0x18 and 0x19; the other four set the out point. Bit 3
        // marks the codes that shift an existing point.
        const bool isIn = c == 0x10 || c == 0x14 || c == 0x18 || c == 0x19;
        const SampleNumber base = isIn ? t.MarkIn() : t.MarkOut();
        // Length of one frame in samples, for instance 1920 at 48 kHz and 25 frames per second.
        const long long frame = SMPTE(0, 0, 0, 1, 0, rate).GetSample(sr);
        SampleNumber point;
        switch (c) {
        case 0x10:
        // Uses the position stamped on the command, so time spent in the queue does not move the
        // mark.
        case 0x11: point = receivedSample; break;
        case 0x14:
        case 0x15:
            GetSMPTETime(tc, 0, rate);
            point = SampleNumber(tc.GetSample(sr)).Bias();
            break;
        case 0x18:
        // 0x18 and 0x1A move the point one frame later; the default, 0x19 and 0x1B, one frame
        // earlier.
        case 0x1A: point = SampleNumber(base + frame); break;
        default: point = SampleNumber(base - frame); break;
        }
        // A shift of a point that is not set, or an entry without a
        // position, leaves the point alone.
        if (point.IsInvalid() || ((c & 0x08) && base.IsInvalid())) {
            Printf(ninepin::NINEPIN_debugFlag, "SONY: no point to shift\n");
            return;
        }
        if (isIn)
            t.MarkIn(point);
        else
            t.MarkOut(point);
        t.DirtyState();
        return;
    }
    case 0x31:
    case 0x3C: {
        GetSMPTETime(tc, 0, rate);
        // Whole seconds; the frames are ignored. 00:01:05:20 gives 65.
        const int secs = tc.GetHours() * 3600 + tc.GetMinutes() * 60 + tc.GetSeconds();
        if (c == 0x31)
            t.PreRoll(secs);
        else
            t.PostRoll(secs);
        t.PreRollFlag();
        return;
    }
    case 0x78:
        GetSMPTETime(tc, 0, rate);
        LogFailure(t.SyncOffset(tc.GetSample(sr)), "Can't Set Sync Offset");
        return;
    default: return;
    }
}

// ---- execution ----------------------------------------------------------------------

void SonyTransportPacket::Refuse31()
{
    // Keeps the pending-cue count right for a refused command. It covers 0x30 as well as 0x31.
    const unsigned char c = Cmd2();
    if (c == 0x30 || c == 0x31)
        CuePendingDelete();
}

namespace {

// The commands of the 0x2X group this unit carries out.
bool IsKnownTransportCommand(unsigned char c)
{
    return c <= 0x05 || c == 0x0F || (c >= 0x10 && c <= 0x13) || (c >= 0x20 && c <= 0x23) || c == 0x30 || c == 0x31 ||
           (c >= 0x37 && c <= 0x39) || (c >= 0x40 && c <= 0x42) || c == 0x54 || c == 0x55 || c == 0x60 || c == 0x61 ||
           (c >= 0x63 && c <= 0x65) || c == 0x6A || c == 0x6B;
}

// The motions a repeat of within kRepeatMicros is dropped for.
bool IsRepeatableMotion(unsigned char c) { return c == 0x01 || c == 0x02 || c == 0x64 || c == 0x65; }

// The input and edit commands a linked slave still takes from its master.
bool IsSlaveCommand(unsigned char c) { return c == 0x60 || c == 0x61 || c == 0x63 || c == 0x64 || c == 0x65; }

}  // namespace

// Returns 0 when the command was taken up and 1 when it was dropped, refused or unknown.
int SonyTransportPacket::ExecuteTransportCommands()
{
    if ((Cmd1() & 0xF0) == 0xC0)
        return ExecuteExtendedCommand();
    NinePinTarget &t = T();
    const unsigned char c = Cmd2();
    // Runs before the repeat and linked-slave tests, so even a command dropped by them ends the
    // cue-complete status.
    if (IsKnownTransportCommand(c) && c != 0x31 && c != 0x60 && c != 0x61 && c != 0x63)
        DisableCueCompleteStatus();
    const long long now = RTXSystem::Time();
    // A master may send the same motion over and over. The dropped repeat renews the time, so a
    // steady stream stays suppressed as long as its gaps are within kRepeatMicros. Another motion
    // in between changes lastMotion, so play, stop, play runs in full.
    if (c == lastMotion.load() && now - lastMotionTime <= kRepeatMicros && IsRepeatableMotion(c)) {
        lastMotionTime = now;
        return 1;
    }
    if (t.IsLinkedSlave() && !IsSlaveCommand(c)) {
        Refuse31();
        return 1;
    }
    // Splits the group by range: up to 0x31 motions, up to 0x42 speed and edit commands, above
    // that input and record commands.
    if (c <= 0x31)
        return ExecuteMotionCommand(c, now);
    if (c <= 0x42)
        return ExecuteSpeedOrEditCommand(c);
    return ExecuteInputCommand(c, now);
}

int SonyTransportPacket::ExecuteExtendedCommand()
{
    const unsigned char c = Cmd2();
    if (c != 0x4A) {
        Dump("SonyTransport::Process Unknown Extended command");
        return 1;
    }
    DisableCueCompleteStatus();
    const long long now = RTXSystem::Time();
    if (T().IsLinkedSlave())
        return 1;
    // Bits 3 and 0 are inverted into Play's forward and mute, and bit 2 asks for a start position.
    // 0x04 calls Play(1, 1, 1); 0x09 calls Play(0, 0, 0).
    const unsigned char d = Data(0);
    LogFailure(Play(!(d & 0x08), !(d & 0x01), (d & 0x04) != 0), "Can't Play");
    // 0x4A is not a repeatable motion, so it is not dropped itself, but it lets a following 0x01
    // through.
    lastMotion = 0x4A;
    lastMotionTime = now;
    return 0;
}

int SonyTransportPacket::ExecuteMotionCommand(unsigned char c, long long now)
{
    const int s = T().State();
    auto last = [&] { lastMotion = c; };
    switch (c) {
    case 0x00:
        LogFailure(Stop(), "Can't Stop");
        last();
        break;
    case 0x01:
        LogFailure(Play(1, 0, 0), "Can't Play");
        last();
        // now was taken before Play ran, so the repeat window includes the time the start took.
        lastMotionTime = now;
        break;
    case 0x02:
        LogFailure(Record(), "Can't Record");
        last();
        lastMotionTime = now;
        break;
    case 0x04:
        // The bit can be cleared in state 0 alone; in other states the command is accepted without
        // effect.
        if (s == 0)
            SetStatus(1, 7, 0);
        break;
    case 0x05: SetStatus(1, 7, 1); break;
    case 0x0F: break;
    case 0x10: LogFailure(FastForward(), "Can't Fast Forward"), last(); break;
    // Jog and shuttle differ in the first argument, which ShuttleForRev does not use, so both take
    // the same path.
    case 0x11: LogFailure(ShuttleForRev(1, 1), "Can't Jog Forward"), last(); break;
    case 0x12: LogFailure(VarForward(1), "Can't Vari-Speed Forward"), last(); break;
    case 0x13: LogFailure(ShuttleForRev(0, 1), "Can't Shuttle Forward"), last(); break;
    case 0x20: LogFailure(Rewind(), "Can't Rewind"), last(); break;
    case 0x21: LogFailure(ShuttleForRev(1, 0), "Can't Jog Backwards"), last(); break;
    case 0x22: LogFailure(VarForward(0), "Can't Vari-Speed Backward"), last(); break;
    case 0x23: LogFailure(ShuttleForRev(0, 0), "Can't Shuttle Backwards"), last(); break;
    case 0x30: LogFailure(Preroll(), "Can't Preroll"), last(); break;
    case 0x31: LogFailure(CueToSMPTE(), "Can't Cue To SMPTE"), last(); break;
    default: Dump("SonyTransport::Process Unknown Transport command"); return 1;
    }
    return 0;
}

int SonyTransportPacket::ExecuteSpeedOrEditCommand(unsigned char c)
{
    NinePinTarget &t = T();
    auto last = [&] { lastMotion = c; };
    switch (c) {
    case 0x37: {
        const unsigned char d = Data(0);
        if (d > 1) {
            // An unknown mode is logged and changes nothing, yet the function still returns 0.
            Dump("Unknown Chase command");
            break;
        }
        CalledFromMC guard;
        t.RechaseMode(d);
        t.SlaveSyncFlag(1);
        last();
        break;
    }
    case 0x38:
    case 0x39: {
        const int r = ProgSpeed(c == 0x38);
        if (r != 0)
            Printf(r, c == 0x38 ? "Can't Vari-Speed Forward\n" : "Can't Vari-Speed Reverse\n");
        last();
        break;
    }
    case 0x40:
        last();
        LogFailure(Review(4), "Can't Preview");
        // The status bit is set even if the review failed; 0x40, 0x41 and 0x42 use bits 1, 3 and
        // 2.
        SetStatus(4, 1, 1);
        break;
    case 0x41:
        last();
        LogFailure(Review(3), "Can't Review");
        SetStatus(4, 3, 1);
        break;
    case 0x42:
        last();
        LogFailure(Review(5), "Can't AutoEdit");
        SetStatus(4, 2, 1);
        break;
    default: Dump("SonyTransport::Process Unknown Transport command"); return 1;
    }
    return 0;
}

int SonyTransportPacket::ExecuteInputCommand(unsigned char c, long long now)
{
    NinePinTarget &t = T();
    const int s = t.State();
    auto last = [&] { lastMotion = c; };
    switch (c) {
    case 0x54:
    case 0x55: break;
    case 0x60:
    case 0x63: {
        // 0x60 ends here by switching input monitoring off unless bit 7 of status byte 4 is set;
        // with the bit set it continues as 0x63 does.
        if (c == 0x60) {
            SetStatus(4, 6, 0);
            if (!GetStatus(4, 7)) {
                CalledFromMC guard;
                t.MonitorInputsFlag(0, 0);
                break;
            }
        }
        // Bit 7 records whether monitoring was accepted, and it later lets 0x64 through the local
        // chase filter.
        if (t.State() == 1) {
            CalledFromMC guard;
            SetStatus(4, 7, t.MonitorInputsFlag(1, 0) == 0);
        }
        break;
    }
    case 0x61: {
        CalledFromMC guard;
        t.MonitorInputsFlag(1, 1);
        SetStatus(4, 6, 1);
        break;
    }
    case 0x64:
        SetStatus(4, 7, 0);
        SetStatus(4, 6, 0);
        // Outside state 2 there is no recording to leave, so monitoring goes off and the transport
        // is not touched. In state 2 a play replaces the recording.
        if (s != 2) {
            CalledFromMC guard;
            t.MonitorInputsFlag(0, 0);
            break;
        }
        LogFailure(Play(1, 0, 0), "Can't Play");
        last();
        lastMotionTime = now;
        break;
    case 0x65:
        // Record entry needs a moving transport; at rest the command is accepted without effect.
        if (!Moving(s))
            break;
        SetStatus(4, 4, 1);
        LogFailure(Record(), "Can't Record");
        last();
        lastMotionTime = now;
        break;
    case 0x6A: SetStatus(4, 5, 0); break;
    case 0x6B:
        SetStatus(4, 5, 1);
        LogFailure(Stop(), "Can't Stop");
        last();
        break;
    default: Dump("SonyTransport::Process Unknown Transport command"); return 1;
    }
    return 0;
}

// Common start of the motions: settles varispeed, then clears slip and shuttle so the new motion
// does not inherit an old speed.
void SonyTransportPacket::Prepare()
{
    CheckVarispeedMode();
    slipSpeed = 0;
    ResetShuttleSpeed();
}

void SonyTransportPacket::PunchOutPause()
{
    // A stamp of 0 makes the difference the clock reading itself, far outside the window; the
    // lower bound excludes a stamp ahead of the clock.
    const long long since = RTXSystem::Time() - delayPauseAfterPunchOutTime.load();
    if (since >= 0 && since < kPunchOutPauseMicros) {
        // Sleeps the full interval, not the remainder, and clears the stamp so the next stop or
        // cue is not delayed again.
        RTXTask::Sleepus(kPunchOutPauseMicros);
        delayPauseAfterPunchOutTime = 0;
        Printf(ninepin::NINEPIN_debugFlag, "***Sony: Snoozed between punch-out and pause\n");
    }
}

int SonyTransportPacket::Play(int forward, int mute, int fromPosition)
{
    NinePinTarget &t = T();
    const unsigned long sr = t.SampleRate();
    SampleNumber position = SampleNumber::Immediate();
    if (fromPosition) {
        SMPTE tc;
        // The timecode starts at data byte 1, since byte 0 holds the flag bits.
        GetSMPTETime(tc, 1, t.SyncTimecodeRate());
        position = SampleNumber(tc.GetSample(sr)).Bias();
        RTXDebug::Printf("***Sony: Play from %02d:%02d:%02d:%02d.%02d = sample %09llx\n", tc.GetHours(),
                         tc.GetMinutes(), tc.GetSeconds(), tc.GetFrames(), tc.GetSubFrames(),
                         (unsigned long long)(long long)position);
    }
    Prepare();
    CalledFromMC guard;
    int result = 0;
    const int chaseMode = t.ChaseMode();
    // With auto chase available, play does not start the transport directly: it turns chase on and
    // the result stays 0.
    if ((chaseMode == 2 || chaseMode == 3) && !t.SlaveChaseFlag() && t.TimecodeReference() && t.AutoChaseMode() == 1) {
        t.RechaseMode(1);
        t.SlaveChaseFlag(1);
    } else {
        const unsigned long counter = t.ReadCounter();
        const long long now = RTXSystem::Time();
        // Samples that went by since the command arrived: 10000 microseconds at 48000 Hz are 480.
        // Taking them off the counter gives its value at reception, so queueing does not delay the
        // sync start. A negative latency counts as 0.
        const long long latency = (long long)sr * (now - receiveTime) / 1000000;
        engineCount = uint32_t(t.SubtractCounters(counter, (unsigned long)std::max(latency, 0LL)));
        SampleNumber received = receivedSample;
        // Mute and start position are used with ID 5 alone; the other branch passes no position.
        if (t.SonyID() == 5) {
            t.MuteAudio(mute);
            result = t.SyncPlay(forward, engineCount, &received, 1, fromPosition ? &position : nullptr);
        } else {
            result = t.SyncPlay(forward, engineCount, &received, 5, nullptr);
        }
    }
    // Set for chase starts and failed starts too; the play-command chase filter measures its grace
    // period from here.
    playStartTime = receiveTime;
    delayPauseAfterPunchOutTime = RTXSystem::Time();
    return result;
}

int SonyTransportPacket::Record()
{
    Prepare();
    CalledFromMC guard;
    return T().Record();
}

int SonyTransportPacket::Stop()
{
    slipSpeed = 0;
    ResetShuttleSpeed();
    CalledFromMC guard;
    NinePinTarget &t = T();
    // A jog begun by VarForward is ended before the stop itself.
    t.AbortSyncJog();
    PunchOutPause();
    return t.Stop();
}

int SonyTransportPacket::FastForward()
{
    Prepare();
    CalledFromMC guard;
    // Twice well within the double-click time: the fastest wind.
    return T().FastForward() + T().FastForward();
}

int SonyTransportPacket::Rewind()
{
    Prepare();
    CalledFromMC guard;
    return T().Rewind() + T().Rewind();
}

// n is the number of speed bytes present. n1 = 64 gives 10^0, normal speed. A second byte
// interpolates towards the next step: n1 = 64, n2 = 128 lies halfway between 1 and about 1.075, so
// about 1.037. n1 = 0 is standstill, not the 0.01 the formula would give.
double SonyTransportPacket::SpeedLaw(int n, int n1, int n2)
{
    if (n1 == 0 || n <= 0)
        return 0.0;
    const double v1 = std::pow(10.0, n1 / 32.0 - 2.0);
    if (n == 1)
        return v1;
    const double v2 = std::pow(10.0, (n1 + 1) / 32.0 - 2.0);
    return v1 + (n2 / 256.0) * (v2 - v1);
}

int SonyTransportPacket::SpeedFromData(int first, int forward) const
{
    const double v = SpeedLaw(DataCount() - first, Data(first), Data(first + 1));
    // Converts to samples per second: normal speed at 48 kHz is 48000. The sign is added after
    // truncation, so both directions round alike.
    const double speed = double(T().SampleRate()) * v;
    // Beyond any transport's reach, and small enough that a window of
    // eight of them still sums in an int.
    const int s = int(std::trunc(std::min(speed, double(kMaxSpeed))));
    return forward ? s : -s;
}

int SonyTransportPacket::VarForward(int forward)
{
    NinePinTarget &t = T();
    CheckVarispeedMode();
    const int speed = SpeedFromData(0, forward);
    CalledFromMC guard;
    int result = 0;
    // In state 4 the speed goes to the jog; the code below still brings the transport to play.
    if (t.State() == 4) {
        ResetShuttleSpeed();
        result = t.SyncJog(speed);
    }
    // A change of direction goes through a stop, after which the state test starts play the new
    // way.
    if (t.Direction() != forward)
        t.Stop();
    if (t.State() != 1) {
        result = Play(forward, 0, 0);
        LogFailure(result, "Can't Play");
    }
    // Must follow Play, whose Prepare sets slipSpeed back to 0.
    slipSpeed = speed;
    t.UpdateTransport();
    return result;
}

int SonyTransportPacket::ShuttleForRev(int, int forward)
{
    NinePinTarget &t = T();
    CheckVarispeedMode();
    const int speed = SpeedFromData(0, forward);
    Printf(ninepin::NINEPIN_debugFlag, "Shuttle Speed:%d\n", speed);
    CalledFromMC guard;
    slipSpeed = 0;
    // Outside chase the speed goes to the smoothed path the tick reads. During chase it is handed
    // to the target directly, and speeds up to MaxScrubRate are ignored.
    if (!t.SlaveChaseFlag())
        SetShuttleSpeed(speed);
    else if (std::abs(speed) > t.MaxScrubRate())
        t.ShuttleSpeed(speed, forward);
    t.UpdateTransport();
    return 0;
}

int SonyTransportPacket::Preroll()
{
    NinePinTarget &t = T();
    Prepare();
    const SampleNumber in = t.MarkIn();
    if (in.IsInvalid()) {
        // Nothing to cue to: the pre-roll is no longer pending.
        CuePendingDelete();
        return 0;
    }
    const SampleNumber target = t.ApplyPreRoll(in);
    CalledFromMC guard;
    const int result = t.GotoSample(target);
    // The cue counts as complete once the locate call has returned, even with an error, so the
    // pending count comes down on both outcomes.
    CueComplete(receiveTime);
    return result;
}

int SonyTransportPacket::CueToSMPTE()
{
    NinePinTarget &t = T();
    Prepare();
    SMPTE tc;
    GetSMPTETime(tc, 0, t.SyncTimecodeRate());
    const SampleNumber target = SampleNumber(tc.GetSample(t.SampleRate())).Bias();
    CalledFromMC guard;
    // Gives a play started just before time to settle ahead of the locate; the wait is spent
    // inside the guard.
    PunchOutPause();
    const int result = t.GotoSampleWithSlip(target);
    CueComplete(receiveTime);
    return result;
}

int SonyTransportPacket::Review(int mode)
{
    Prepare();
    CalledFromMC guard;
    return T().PlaySnippet(mode);
}

int SonyTransportPacket::ProgSpeed(int plus)
{
    NinePinTarget &t = T();
    progFlag = 1;
    const int n = Data(0);
    // Works out to ten units per step, 100 units being one percent: n = 100 gives 1000, logged as
    // 10 percent.
    int factor = int((n * 0.1) / 100.0 * 10000.0);
    if (!plus)
        factor = -factor;
    const unsigned long songRate = t.SongSampleRate();
    const bool jumpRate = songRate == 48000 || songRate == 47952 || songRate == 96000 || songRate == 95904;
    SonyTransceiver *rx = Receiver();
    int result = 0;
    // Varispeed handles minus speeds, factors below 2000 and song rates outside the four listed.
    // The rest, from n = 200 upwards, jump ahead instead.
    if (factor < 2000 || !jumpRate) {
        if (MORVA_sonyDampFlag != 0)
            factor /= 2;
        Printf(ninepin::NINEPIN_debugFlag, "Varispeed Percent:%d\n", factor / 100);
        // std::clamp needs its upper limit no lower than the lower one; the max ensures that
        // whatever the target reports.
        factor = std::clamp(factor, t.MinVariSpeedFactor(), std::max(t.MinVariSpeedFactor(), t.MaxVariSpeedFactor()));
        if (t.VariSpeedUnits() != 0)
            t.VariSpeedUnits(0);
        CalledFromMC guard(false);
        if (!Moving(t.State())) {
            result = Play(1, 0, 0);
            LogFailure(result, "Can't Play");
        }
        // With song varispeed off, the factor is set before varispeed is switched on, so it does
        // not start at an old value.
        if (!t.SongVariSpeedFlag()) {
            t.SongVariSpeedFactor(factor);
            t.VariSpeedFlag(1);
        } else {
            t.VariSpeedFactor(factor);
        }
        if (rx)
            rx->LastVariSpeedFlag(0);
        return result;
    }
    // The jump was already made for this run of commands. Repeats report success without jumping
    // until another command clears the flag.
    if (rx && rx->LastVariSpeedFlag())
        return 0;
    Printf(ninepin::NINEPIN_debugFlag, "Progspeed Percent:%d\n", factor / 100);
    if (rx)
        rx->LastVariSpeedFlag(1);
    const int rate = t.SyncTimecodeRate();
    const unsigned long sr = t.SampleRate();
    // The target is two seconds past the current position, computed in unbiased samples and biased
    // again. Play follows if the locate succeeded.
    SMPTE tc(rate, sr, t.CurSample().Unbias(), 1);
    tc.AddSecond(2);
    const SampleNumber target = SampleNumber(tc.GetSample(sr)).Bias();
    CalledFromMC guard;
    result = t.GotoSample(target);
    if (result == 0)
        result = t.Play(t.Direction());
    return result;
}

void SonyTransportPacket::CheckVarispeedMode()
{
    NinePinTarget &t = T();
    // Acts just when song varispeed is on and VarispeedMode is 0.
    if (!t.SongVariSpeedFlag() || t.VarispeedMode() != 0)
        return;
    const int k = t.Synchronizer();
    // Varispeed is switched off for synchronizers 1, 2 and 8, or unless the low lock bits are
    // exactly 01. A lock value of 1 or 5 with another synchronizer stops the transport instead.
    if (k == 1 || k == 2 || k == 8 || (t.SyncLockFlag() & 3) != 1)
        t.VariSpeedOffForNinePin();
    else
        t.Stop();
}

// ---- shuttle and slip ---------------------------------------------------------------

void SonyTransportPacket::SetShuttleSpeed(int speed)
{
    // The request, the active flag and the average change together under this lock, which
    // TickShuttleSpeed takes too.
    CheckedLock lock(shuttleLock);
    requestedShuttle = speed;
    // The first request seeds the average with the present speed, so a shuttle out of forward play
    // at 48 kHz begins from 48000 and one from rest begins from 0.
    if (!shuttleActive.load()) {
        NinePinTarget &t = T();
        const int s = t.State();
        const int rate = int(t.SampleRate());
        shuttleAverage->Average(Moving(s) ? (t.Direction() ? rate : -rate) : 0);
        shuttleActive = 1;
    }
}

int SonyTransportPacket::TickShuttleSpeed()
{
    CheckedLock lock(shuttleLock);
    if (!shuttleActive.load()) {
        // -1 tells the controller that the master gives no shuttle speed.
        averagedShuttle = -1;
        return -1;
    }
    const int r = requestedShuttle.load();
    // Moderate speeds are smoothed; zero and speeds above kShuttleStep take effect without the
    // ramp.
    if (r != 0 && std::abs(r) <= kShuttleStep)
        shuttleAverage->NewSample(r);
    else
        shuttleAverage->Average(r);
    const int total = shuttleAverage->Total();
    // Rounds to nearest on both sides of zero by adding half the window with the sign of the
    // total: 100 gives 104 / 8 = 13, and -100 gives -13.
    const int avg = (total + (total >= 0 ? kShuttleWindow / 2 : -kShuttleWindow / 2)) / kShuttleWindow;
    averagedShuttle = avg;
    return avg;
}

int SonyTransportPacket::SlipSpeed()
{
    // Reading has a side effect: outside state 1 the slip speed is cleared for good, so it does
    // not return with the next play.
    if (ninepin::Installed() && T().State() != 1)
        slipSpeed = 0;
    return slipSpeed.load();
}
