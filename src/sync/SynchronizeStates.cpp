// The synchroniser's chase machine: the heartbeat, the PLL watch, the state
// handlers, the entry operations, the static-timecode cue and the nudge
// step. Every debug line begins "SYNC: " and is written under the sync
// debug switch, except the few a chase must always leave in the log.
#include <cinttypes>

#include "audio/Olfin.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"
#include "sync/SyncMaster.h"
#include "sync/SyncSlave.h"
#include "sync/Synchronize.h"

namespace {

constexpr int kAlways = 1;

// A position as the log shows it: the low 36 bits in hex.
unsigned long long Hex(SampleNumber n) { return (unsigned long long)(long long)n & 0xFFFFFFFFFULL; }

}  // namespace

// The one clock behind markTime, cueTime and staticSysTime, in microseconds; timeouts compare its
// readings with each other.
long long Synchronize::Now() { return RTXSystem::Time(); }

bool Synchronize::CanFreewheel() const
{
    // A maximum of 0 switches freewheeling off whatever the chip says.
    return maxFreewheelMicroSecs != 0 && theOlfin && theOlfin->CanSMPTEFreewheel();
}

bool Synchronize::NudgingOn() const
{
    // An MTC master is nudged in any rechase mode, others only in modes above Rechase; the master
    // must permit it in both cases.
    return master && master->canNudge && (rechaseMode > Rechase || masterCode == Mtc);
}

// ---- the heartbeat --------------------------------------------------------------------------------

int Synchronize::HandleSync()
{
    if (!master)
        return 0;
    // Status reads of this heartbeat may come from the chip's cache, except
    // for the AES receivers, whose status is read afresh.
    if (theOlfin)
        theOlfin->useCachedStatus = IsAESMaster() ? 0 : 1;
    // Taken before WatchPLL overwrites lockStatus, so the change to locked can be noticed below.
    // Polling comes first, then the PLL, then the state step, because the states decide on the
    // pllLocked found in this heartbeat.
    const int previous = lockStatus;
    master->Poll();
    WatchPLL();
    RunState();
    // A timecode master's lock is the chase's.
    if (IsTimecodeMaster())
        lockStatus = chaseStatus / 4;
    // NotLocked is repeated on every heartbeat spent locking, while JustLocked is called once, on
    // the change to locked.
    if (lockStatus == LockLocking)
        master->NotLocked();
    else if (lockStatus == LockLocked && previous != LockLocked)
        master->JustLocked();
    // Both statuses share one int. For a timecode master the lock was derived by dividing by 4, so
    // a chaseStatus of 8 gives lock 2 and a result of 10.
    const int result = lockStatus | chaseStatus;
    if (theOlfin)
        theOlfin->useCachedStatus = 0;
    return result;
}

void Synchronize::WatchPLL()
{
    // The master is asked first, then the slave, which receives the address of pllLocked and so
    // can change the verdict. The override follows both, so they see the real indication.
    pllLocked = master->GetPLLStatus();
    watchdog = master->WatchdogActive();
    master->LocalLockedStatus(slave, pllLocked, watchdog);
    if (slave)
        slave->PLLCheck(&pllLocked, watchdog, state != Playing ? 1 : 0);
    if (pllLockIndDisabled)
        pllLocked = 1;
    // The tests run in order of rank: a master that is not syncing counts as free even when its
    // PLL is locked.
    if (!master->syncing) {
        lockStatus = LockFree;
    } else if (!pllLocked) {
        lockStatus = LockLocking;
    } else if (!watchdog || pllLockIndDisabled) {
        // Both asked, in this order: the AES kinds read their input on the way.
        const bool format = master->SyncFormatIsValid();
        const bool reference = master->SyncRefIsValid();
        (void)format, (void)reference;
        // The two answers above do not influence the lock status; the calls are made for what they
        // do.
        lockStatus = LockLocked;
    } else {
        Printf(MORVA_syncDebugFlag, "SYNC: WATCHDOG IS ACTIVE\n");
        lockStatus = LockLocking;
    }
}

void Synchronize::RunState()
{
    // One handler runs per heartbeat. A transition inside it takes effect at once, but the new
    // state's handler waits for the next heartbeat.
    switch (state) {
    case WaitingForAChange: WaitingForAChangeStep(); break;
    case WaitingForLock: WaitingForLockStep(); break;
    case WaitingForClaimTrigger: WaitingForClaimTriggerStep(); break;
    case WaitingForTrigger: WaitingForTriggerStep(); break;
    case WaitingForCue: WaitingForCueStep(); break;
    case Playing: PlayingStep(); break;
    default: break;  // not chasing
    }
}

// ---- states 1 to 5 ---------------------------------------------------------------------------------

void Synchronize::WaitingForAChangeStep()
{
    // initTime is the position from entry or from the previous heartbeat's CueToStaticTimecode, so
    // movement is judged between two readings.
    if (master->IsMasterMoving(initTime) && master->IsPlaying() && master->ReferenceIsValid()) {
        Printf(MORVA_syncDebugFlag, "SYNC: Master is playing\n");
        GoToWaitingForLock();
        return;
    }
    if (CueToStaticTimecode())
        Printf(kAlways, "SYNC: WaitingForAChange(): init = %09llx, static = %09llx\n", Hex(initTime), Hex(staticTime));
}

void Synchronize::WaitingForLockStep()
{
    // Counts heartbeats, not time: a lockTimeout of 3 uses up three heartbeats and the fourth
    // makes the tests.
    if (lockTimeout > 0) {
        --lockTimeout;
        return;
    }
    const bool valid = master->ReferenceIsValid();
    // With a valid reference but no PLL lock, or with a master standing still, none of the
    // branches leaves the state. It waits on without a timeout, and a still master may get its
    // static cue.
    if (pllLocked && master->IsPlaying() && valid) {
        Printf(MORVA_syncDebugFlag, "SYNC: pllLocked & masterSample changed\n");
        GoToWaitingForClaimTrigger();
    } else if (!valid) {
        Printf(MORVA_syncDebugFlag, "SYNC: The reference is no longer valid\n");
        BackToWaiting();
    } else if (pllLocked && CueToStaticTimecode()) {
        Printf(kAlways, "SYNC: WaitingForLock(): init = %09llx, static = %09llx\n", Hex(initTime), Hex(staticTime));
    }
}

// Reads all the conditions before any is judged, so the caller can log each one that failed
// instead of just the first. The caller supplies inTime, since each state has its own timeout.
Synchronize::Conditions Synchronize::Check(bool inTime)
{
    Conditions c{};
    c.pll = pllLocked != 0;
    c.playing = master->IsPlaying();
    c.inTime = inTime;
    c.valid = master->ReferenceIsValid();
    // Inverted on purpose: true means no frame errors, so All() can ask for every field to be
    // true.
    c.frames = !master->ConsecutiveFrameErrors();
    return c;
}

namespace {

// The log lines of the failed conditions, in the order the states test them.
void LogFailed(bool failed, const char *line)
{
    if (failed)
        Printf(MORVA_syncDebugFlag, "%s\n", line);
}

}  // namespace

void Synchronize::WaitingForClaimTriggerStep()
{
    const Conditions c = Check(!master->DidClaimFail(Now(), markTime));
    if (c.All()) {
        // A refused claim is not a failure: the state remains and tries again until the timeout in
        // Check's argument is reached.
        if (master->ClaimTrigger(slave))
            GoToWaitingForTrigger();
        return;
    }
    LogFailed(!c.pll, "SYNC: PLL NOT LOCKED");
    LogFailed(!c.playing, "SYNC: MASTER STOPPED PLAYING");
    LogFailed(!c.inTime, "SYNC: TRIGGER TIMED OUT");
    LogFailed(!c.valid, "SYNC: REFERENCE IS NOT VALID");
    LogFailed(!c.frames, "SYNC: NON-CONSECUTIVE FRAMES FOUND");
    // The engine has not been started yet, so there is nothing to stop and reSyncCount stays as it
    // is.
    BackToWaiting();
}

void Synchronize::WaitingForTriggerStep()
{
    const Conditions c = Check(!master->DidTriggerFail(Now(), markTime));
    if (c.All()) {
        if (!master->DidTriggerHit())
            return;
        const int count = master->ConsecutiveFramesCount();
        Printf(MORVA_syncDebugFlag, "SYNC: TRIGGER HIT PROPERLY. COUNT=%d\n", count);
        // SetTrigger arms the latch again under the claim still held and restarts markTime, so
        // each attempt gets a full timeout.
        if (count >= 2)
            GoToWaitingForCue();
        else
            SetTrigger();  // one frame proves no run: latch again
        return;
    }
    LogFailed(!c.pll, "SYNC: PLL NOT LOCKED");
    LogFailed(!c.playing, "SYNC: MASTER STOPPED PLAYING");
    LogFailed(!c.inTime, "SYNC: TRIGGER TIMED OUT");
    LogFailed(!c.valid, "SYNC: REFERENCE IS NOT VALID");
    LogFailed(!c.frames, "SYNC: NON-CONSECUTIVE FRAMES FOUND B");
    BackToWaiting();
}

void Synchronize::WaitingForCueStep()
{
    // Without a slave the cue counts as failed, which sends the machine back to waiting.
    const bool cueFailed = slave ? slave->DidCueFail(Now(), cueTime) : true;
    const Conditions c = Check(!cueFailed);
    if (c.All()) {
        if (master->IsSlaveGoing(slave))
            GoToPlaying();
        return;
    }
    LogFailed(!c.playing, "SYNC: SyncMaster is not playing");
    LogFailed(!c.pll, "SYNC: PLL not locked");
    LogFailed(!c.inTime, "SYNC: Cue timed out");
    LogFailed(!c.valid, "SYNC: Reference is not valid");
    LogFailed(!c.frames, "SYNC: NON-CONSECUTIVE FRAMES FOUND C");
    // GoToWaitingForCue has already told the engine to cue and go, so that order must be withdrawn
    // before waiting again.
    if (slave)
        slave->AbortCueAndGo();
    BackToWaiting();
}

// ---- the static-timecode cue ----------------------------------------------------------------------

bool Synchronize::CueToStaticTimecode()
{
    // Refreshing initTime here also gives WaitingForAChangeStep its comparison value for the next
    // heartbeat.
    initTime = master->GetCurrentTime();
    if (!master->ChaseRefIsValid()) {
        staticCueArmed = 0;
        return false;
    }
    // A new position restarts the stillness clock, and arms the cue only when syncFrames is 0. The
    // master must then hold that position for more than kStaticCueMicros.
    if (initTime != staticTime) {
        staticTime = initTime;
        staticCueArmed = syncFrames == 0 ? 1 : 0;
        staticSysTime = Now();
        return false;
    }
    if (!staticCueArmed || Now() - staticSysTime <= kStaticCueMicros)
        return false;
    if (slave)
        slave->Cue(staticTime);
    // Disarming limits this to one cue per resting position; the master has to move before another
    // can follow. True is returned even when there was no slave to cue.
    staticCueArmed = 0;
    return true;
}

// ---- entries -----------------------------------------------------------------------------------------

void Synchronize::SetTrigger()
{
    triggerSet = 1;
    master->SetTrigger();
    // DidTriggerFail measures from here, so the timeout starts when the latch is armed.
    markTime = Now();
}

void Synchronize::ClearTrigger()
{
    // Makes repeated calls harmless, so the entries may call this without knowing whether a latch
    // is armed. It also tolerates a missing master.
    if (!triggerSet || !master)
        return;
    master->ClearTrigger();
    triggerSet = 0;
    // The claim goes with the latch: after this the slave must claim again before it may set a
    // trigger.
    master->ReleaseTrigger(slave);
}

void Synchronize::GoToNotTryingToChase()
{
    Printf(MORVA_syncDebugFlag, "SYNC: GoToNotTryingToChase()\n");
    state = NotTryingToChase;
    ClearTrigger();
    chaseStatus = 0;
}

void Synchronize::GoToWaitingForAChange()
{
    Printf(MORVA_syncDebugFlag, "SYNC: GoToWaitingForAChange()\n");
    state = WaitingForAChange;
    initTime = master->GetCurrentTime();
    // A marker in place of a position, so the first reading in CueToStaticTimecode counts as a
    // change and starts the stillness clock.
    staticTime = SampleNumber(-1);
    staticCueArmed = 0;
    master->StartDefaultSync();
    ClearTrigger();
    chaseStatus = ChaseChasing;
}

void Synchronize::BackToWaiting()
{
    Printf(MORVA_syncDebugFlag, "SYNC: GoToWaitingForAChange()\n");
    GoToWaitingForAChange();
}

void Synchronize::Resync()
{
    // Counts the chases broken off through here; the engine is stopped before the wait for the
    // master begins again.
    ++reSyncCount;
    if (slave)
        slave->StopPlaying();
    BackToWaiting();
}

void Synchronize::GoToWaitingForLock()
{
    Printf(MORVA_syncDebugFlag, "SYNC: GoToWaitingForLock()\n");
    state = WaitingForLock;
    initTime = master->GetCurrentTime();
    staticTime = SampleNumber(-1);
    staticCueArmed = 0;
    master->StartChasing();
    lockTimeout = kLockWaitHeartbeats;
    chaseStatus = ChaseChasing;
    // A clock reference whose PLL is already locked needs no settling time. If it is also playing
    // and valid, the machine goes straight on to the claim, so the state may already be a later
    // one when this method returns.
    if (pllLocked && !IsTimecodeMaster()) {
        lockTimeout = 0;
        if (master->IsPlaying() && master->ReferenceIsValid()) {
            Printf(MORVA_syncDebugFlag, "SYNC: Skipping wait for lock\n");
            GoToWaitingForClaimTrigger();
        }
    }
    Printf(MORVA_syncDebugFlag, "SYNC: lockTimeout=%02d\n", lockTimeout);
}

void Synchronize::GoToWaitingForClaimTrigger()
{
    Printf(MORVA_syncDebugFlag, "SYNC: GoToWaitingForClaimTrigger()\n");
    // When the claim succeeds at once the waiting state is skipped. The frame count restarts so
    // that WaitingForTriggerStep counts only frames from this attempt.
    if (master->ClaimTrigger(slave)) {
        master->ResetConsecutiveFramesCount();
        GoToWaitingForTrigger();
        return;
    }
    state = WaitingForClaimTrigger;
    markTime = Now();
    chaseStatus = ChaseChasing;
}

void Synchronize::GoToWaitingForTrigger()
{
    Printf(MORVA_syncDebugFlag, "SYNC: GoToWaitingForTrigger()\n");
    state = WaitingForTrigger;
    // The trigger must already be claimed; both callers come here straight after a successful
    // ClaimTrigger.
    SetTrigger();
    chaseStatus = ChaseChasing;
}

void Synchronize::GoToWaitingForCue()
{
    Printf(MORVA_syncDebugFlag, "SYNC: GoToWaitingForCue()\n");
    state = WaitingForCue;
    // The latched position is where the engine is told to start from, so it is fetched before
    // ClearTrigger below gives up the latch.
    const SampleNumber latched = master->GetLatchedTime();
    master->CueSlaveAndGo(slave, latched, master->IsForward() ? 1 : 0, 0);
    cueTime = Now();
    ClearTrigger();
    // Kept for PlayingStep: a video master holds back its first claim until the timecode output
    // has started.
    waitForTimecodeOut = masterCode == Video ? 1 : 0;
    chaseStatus = ChaseChasing;
}

void Synchronize::GoToPlaying()
{
    Printf(MORVA_syncDebugFlag, "SYNC: GoToPlaying()\n");
    state = Playing;
    nudgeResetPending = 1;
    // GoToWaitingForCue released the trigger, so playing begins by claiming it anew, with the
    // timeout counted from now.
    claimPending = 1;
    markTime = Now();
    lastPlayingTime = markTime;
    outOfThresholdCount = 0;
}
