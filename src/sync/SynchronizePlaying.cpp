// The synchroniser's playing state (7): the reference checks, the claim of
// the latch trigger, the measurement at each latch with the threshold and
// the nudge, and lock-and-drop.
#include <cstdlib>

#include "audio/Olfin.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "sync/SyncMaster.h"
#include "sync/SyncSlave.h"
#include "sync/Synchronize.h"

namespace {

// Passed to Printf where the debug flag would stand, so the line does not depend on the sync debug
// switch.
constexpr int kAlways = 1;

// Keeps the low 36 bits, the nine digits that %09llx pads to: 0x1234567890 is logged as 234567890.
unsigned long long Hex(SampleNumber n) { return (unsigned long long)(long long)n & 0xFFFFFFFFFULL; }

}  // namespace

// One heartbeat of playing: the checks, then one of three steps (wait for the timecode output,
// claim the trigger, measure a latch), then the drop test. A false from a check or step means the
// machine has already gone back to waiting, so nothing further may act on the playing state.
void Synchronize::PlayingStep()
{
    const long long now = Now();
    const bool canFreewheel = CanFreewheel();
    const bool nudging = NudgingOn();
    bool goOn = PlayingReferenceChecks(canFreewheel, nudging);
    if (goOn) {
        if (waitForTimecodeOut) {
            // The video master latches only once the timecode output runs.
            if (slave && slave->SmpteOutStartedFlag()) {
                // Starting markTime here keeps the time spent waiting for the output from counting
                // against the claim timeout.
                waitForTimecodeOut = 0;
                ClearTrigger();
                claimPending = 1;
                markTime = now;
            }
        } else if (claimPending) {
            goOn = PlayingClaim();
        } else {
            goOn = PlayingMeasure(now, canFreewheel, nudging);
        }
    }
    if (goOn)
        PlayingDrop();
    lastPlayingTime = now;
}

// Steps 3 to 6: a lost reference, PLL or watchdog ends the chase unless the
// reference may freewheel (or, for the PLL and the watchdog, the clock is
// being nudged); a stopped engine always does.
bool Synchronize::PlayingReferenceChecks(bool canFreewheel, bool nudging)
{
    // Frame errors are looked at only while the master plays. When it has stopped but may
    // freewheel, the remaining checks still run.
    if (!master->IsPlaying()) {
        Printf(MORVA_syncDebugFlag, "SYNC: REF HAS STOPPED\n");
        if (!canFreewheel) {
            Resync();
            return false;
        }
    } else if (!canFreewheel && master->ConsecutiveFrameErrors()) {
        // Ends the chase without Resync, so reSyncCount does not rise for broken frames.
        Printf(MORVA_syncDebugFlag, "SYNC: NON-CONSECUTIVE FRAMES FOUND D\n");
        if (slave)
            slave->StopPlaying();
        BackToWaiting();
        return false;
    }
    // With pllLockIndDisabled set, WatchPLL has also forced pllLocked to 1, so neither this check
    // nor the next can end the chase.
    if (watchdog && !pllLockIndDisabled) {
        Printf(MORVA_syncDebugFlag, "SYNC: WATCHDOG ACTIVE\n");
        if (!canFreewheel && !nudging) {
            Resync();
            return false;
        }
    }
    if (!pllLocked) {
        Printf(MORVA_syncDebugFlag, "SYNC: PLL NOT LOCKED\n");
        if (!canFreewheel && !nudging) {
            Resync();
            return false;
        }
    }
    if (!master->IsSlaveGoing(slave)) {
        Printf(MORVA_syncDebugFlag, "SYNC: SLAVE HAS STOPPED PLAYING\n");
        Resync();
        return false;
    }
    return true;
}

bool Synchronize::PlayingClaim()
{
    // A refused claim is retried on later heartbeats until DidClaimFail judges the wait since
    // markTime too long. On success SetTrigger restarts markTime, so the latch gets a timeout of
    // its own.
    if (master->ClaimTrigger(slave)) {
        claimPending = 0;
        SetTrigger();
        // GoToPlaying asks for this reset, but it waits for the first successful claim; the
        // frequency then starts again from playSpeed.
        if (nudgeResetPending) {
            nudgeResetPending = 0;
            Printf(kAlways, "SYNC: Reset nudge sync\n");
            nudge.Reset();
            nudgeFreq = int(playSpeed);
        }
        return true;
    }
    if (master->DidClaimFail(Now(), markTime)) {
        Printf(MORVA_syncDebugFlag, "SYNC: CAN'T CLAIM TRIGGER\n");
        Resync();
        return false;
    }
    return true;
}

bool Synchronize::PlayingMeasure(long long now, bool canFreewheel, bool nudging)
{
    if (!master->DidTriggerHit()) {
        // A latch that has not hit yet is normal: stay in the state and look again next heartbeat.
        if (!master->DidTriggerFail(now, markTime))
            return true;
        Printf(MORVA_syncDebugFlag, "SYNC: TRIGGER TIMED OUT!  FREEWHEEL THRESHOLD EXCEEDED\n");
        Printf(MORVA_syncDebugFlag, "SYNC: T T %lld  V T T %lld  maxfree %lld  verf %lld  L T T %lld (all ms)\n",
               now / 1000, markTime / 1000, maxFreewheelMicroSecs / 1000, master->triggerWindow / 1000,
               lastPlayingTime / 1000);
        ++reSyncCount;
        ClearTrigger();
        if (slave)
            slave->StopPlaying();
        BackToWaiting();
        return false;
    }
    if (!master->ReferenceIsValid() && !canFreewheel)
        Printf(MORVA_syncDebugFlag, "SYNC: REFERENCE IS NO VALID\n");  // measured all the same
    // Both positions are read before ClearTrigger gives up the latch and the claim.
    const SampleNumber engineTime = master->GetSlaveLatchedTime(slave);
    const SampleNumber masterTime = master->GetLatchedTime();
    syncDrift = master->GetSyncError(masterTime, engineTime);
    ClearTrigger();
    // Closes the cycle: the next heartbeat claims again, a later one reads the new latch.
    claimPending = 1;
    markTime = now;
    if (!nudging)
        Printf(MORVA_syncDebugFlag, "SYNC: M:%09llx S:%09llx Err:%d  Re-Syn:%d\n", Hex(masterTime), Hex(engineTime),
               syncDrift, reSyncCount);
    // Switching nudging on or off discards the old nudge state, so a correction never carries over
    // from the other mode.
    if (nudging != lastCanNudge) {
        nudge.Reset();
        nudgeFreq = int(playSpeed);
    }
    lastCanNudge = nudging;
    if (nudging)
        NudgeStep();
    // The limit in samples: a number of the master's threshold units.
    const long long limit =
        (long long)thresholdAdjust * (nudging ? kThresholdUnitsNudging : kThresholdUnitsFixed) * master->thresholdUnit;
    if (std::llabs((long long)syncDrift) <= limit) {
        chaseStatus = ChaseLocked;
        outOfThresholdCount = 0;
        return true;
    }
    // One measurement within the limit resets the count, so only consecutive misses add up. With a
    // maximum of 3, the fourth miss in a row ends the chase.
    if (++outOfThresholdCount > kMaxOutOfThreshold) {
        Printf(MORVA_syncDebugFlag, "SYNC: STOPPED PLAYING--MAX THRESHOLD HIT\n");
        Resync();
        return false;
    }
    return true;
}

void Synchronize::NudgeStep()
{
    Printf(MORVA_syncDebugFlag, "SYNC: Err:%d Re-S:%d NSM:%d LNSM:%d TIS:%d Freq:%d\n", syncDrift, reSyncCount,
           nudge.State(), nudge.LastState(), nudge.TimeInState(), nudgeFreq);
    const SyncNudge::Table table = masterCode == Mtc ? SyncNudge::MtcTable : SyncNudge::SmpteTable;
    // Step returns false when there is no new state to apply, and the frequency then stays as it
    // is.
    if (!nudge.Step(syncDrift, master->IsForward(), sampleRate, table))
        return;
    const int next = nudge.State();
    Printf(MORVA_syncDebugFlag, "Go To State %d\n", next);
    // nudgeFreq takes the value NudgeSync returns, not the table's offset.
    nudgeFreq = int(master->NudgeSync(SyncNudge::RowOf(table, next).offset));
    Printf(kAlways, "SYNC: Nudge to state %d (%d Hz)\n", next, nudgeFreq);
}

// Lock-and-drop: once within the threshold, a clock reference is left to
// run the engine on its own; a timecode master is never dropped.
void Synchronize::PlayingDrop()
{
    // The engine is not stopped here: only the chase ends. RunState does nothing in the new state,
    // so no more drift is measured.
    if (waitForTimecodeOut == 0 && rechaseMode == LockAndDrop && chaseStatus == ChaseLocked && !IsTimecodeMaster()) {
        Printf(MORVA_syncDebugFlag, "SYNC: GoToNotTryingToChase()\n");
        state = NotTryingToChase;
        ClearTrigger();
        chaseStatus = 0;
    }
}
