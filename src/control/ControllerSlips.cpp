// Controller: track slips. The slip dialog sets slips on its own thread
// (NPESlip, NPEBatchSlip); a track's list handed to the engine again has
// its stored slip pended again (HandEngineList); the heartbeat hands them
// to the engine (SlipAudio), once per distinct amount, smallest first.
#include <cstdint>
#include <cstdlib>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"

namespace {

// Slips add up as 32-bit sample counts: a sum past the range wraps as the
// engine's counters do, instead of overflowing.
int Add32(int a, int b) { return int(uint32_t(a) + uint32_t(b)); }

// The sort order of SlipAudio's table: by amount, ascending. The amounts
// are compared, not subtracted: the difference of two 32-bit slips of
// opposite sign does not fit in an int.
int M_CompareSlip(const void *a, const void *b)
{
    const int x = static_cast<const int *>(a)[1];
    const int y = static_cast<const int *>(b)[1];
    return (x > y) - (x < y);
}

}  // namespace

// ---- setting slips ---------------------------------------------------------------

void Controller::AddSlip(int track, int amount)
{
    pendingSlip[track] = Add32(pendingSlip[track], amount);
    if (song)
        song->SlipSample(track, Add32(song->SlipSample(track), amount));
    if (amount != 0) {
        PhysicalChannelMask mask = pendingSlipMask.load(std::memory_order_relaxed);
        mask.SetTrack(track);
        pendingSlipMask.store(mask, std::memory_order_relaxed);
    }
}

err::Code Controller::NPESlip(LogicalChannelMask tracks, int amount)
{
    const PhysicalChannelMask physical = Logical2PhysicalMask(tracks);
    RTXSemaphoreBlock hold(slipSemaphore.get());
    for (int t = 0; t < 48; ++t)
        if (physical.Track(t))
            AddSlip(t, amount);
    return err::NoError;
}

err::Code Controller::NPEBatchSlip(const int *amounts)
{
    if (!amounts) {
        RTXDebug::Printf("NPEBatchSlip: no slip table\n");
        return err::Failed;
    }
    RTXSemaphoreBlock hold(slipSemaphore.get());
    for (int t = 0; t < 48; ++t)
        AddSlip(t, amounts[t]);
    return err::NoError;
}

int Controller::PendingSlip(int track) const
{
    if (!IsTrackNumber(track))
        return 0;
    RTXSemaphoreBlock hold(slipSemaphore.get());
    return pendingSlip[track];
}

// The engine's stream of a track starts over unslipped whenever it is
// handed a list (a start-up, a project change, an edit, an undo): the
// song's whole slip of the track becomes its pending slip again, in place
// of what was pending, and the heartbeat's SlipAudio hands it over as it
// does a live slip.
void Controller::HandEngineList(int track)
{
    if (!theRI8 || !song)
        return;
    PrintError(theRI8->SetRegionList(track, song->RegionList(track)), "Engine SetRegionList");
    if (!IsTrackNumber(track))
        return;
    RTXSemaphoreBlock hold(slipSemaphore.get());
    pendingSlip[track] = song->SlipSample(track);
    PhysicalChannelMask mask = pendingSlipMask.load(std::memory_order_relaxed);
    if (pendingSlip[track] != 0) {
        RTXDebug::Printf("***Slip pending for Track %d = %d\n", track, pendingSlip[track]);
        mask.SetTrack(track);
    } else {
        mask.ClearTrack(track);
    }
    pendingSlipMask.store(mask, std::memory_order_relaxed);
}

err::Code Controller::DoResetSlips()
{
    int amounts[48] = {};
    bool any = false;
    {
        RTXSemaphoreBlock hold(slipSemaphore.get());
        for (int t = 0; t < 48 && song; ++t)
            if (const int s = song->SlipSample(t); s != 0) {
                RTXDebug::Printf("***Slip Set for Track %d = %d\n", t, s);
                amounts[t] = int(0u - uint32_t(s));
                any = true;
            }
    }
    if (!any)
        return err::NoError;
    (void)NPEBatchSlip(amounts);  // a table is given: it answers err::NoError
    return DoDirtyState(1);
}

void Controller::SlipComplete()
{
    slipCompletes.fetch_add(1, std::memory_order_relaxed);
    if (song && song->AsynchronousPlayback())
        slipCompleteFlag.store(1, std::memory_order_relaxed);
}

// ---- handing slips to the engine -------------------------------------------------

// Step 1, asynchronous projects: the clips whose end the engine has passed
// stop; a completed delayed slip ends the playback once the synchronous
// tracks are stopped and no clip is left.
void Controller::AsyncSlipStep()
{
    const SampleNumber cur = theRI8->CurSample();
    PhysicalChannelMask ended;
    for (int t = 0; t < 48; ++t) {
        const SampleNumber end = ClipEndSample(t);
        if (!end.IsInvalid() && end.Sample() < cur.Sample())
            ended.SetTrack(t);
    }
    if (!ended.IsZero()) {
        BlinkOpBlock blink(nullptr, nullptr);
        (void)DoStopAsynchronousClip(&ended);  // answers err::NoError
    }
    if (!slipCompleteFlag.exchange(0, std::memory_order_relaxed))
        return;
    if (!SyncStopSample().IsInvalid() && AsyncClipMask().IsZero()) {
        RTXDebug::Printf("   Synchronous/asynchronous tracks stopped\n");
        if (SlaveChaseFlag()) {
            SampleNumber now = SampleNumber::Immediate();
            PrintError(DoPauseRI8(&now, 1), "DoPauseRI8");
            (void)ResetSynchronousTracks();  // answers err::NoError
        } else {
            PrintError(DoStop(0), "DoStop");
        }
        SyncStopSample(SampleNumber::Invalid());
    }
    PrintError(SetOfflineTracks(), "SetOfflineTracks");
}

// Step 3: whether the transport lets the engine slip now. A slip that may
// not go now stays pending for a later heartbeat; never while recording.
bool Controller::SlipAllowed() const
{
    const StateType now = State();
    const bool jogOrScrub = now == Shuttling || now == Jogging;
    const bool seeking = theRI8->SeekSpeed() != 0;
    if (now == Stopped && theRI8->DelayedGoFlag())
        return false;
    if (jogOrScrub && seeking)
        return false;
    if (now != Stopped && now != Playing && now != Winding && !jogOrScrub)
        return false;
    const bool locked = (SyncLockFlag() & 3) == 2;
    return !(SlaveChaseFlag() && !locked && !(jogOrScrub && !seeking));
}

// Steps 4 and 5: tracks whose slips cancelled out leave the pending mask;
// the rest of the pending slips move into the table (track, amount) and
// are zeroed. False when nothing is left to hand over.
bool Controller::TakePendingSlips(SlipTable &table)
{
    RTXSemaphoreBlock hold(slipSemaphore.get());
    PhysicalChannelMask mask = pendingSlipMask.load(std::memory_order_relaxed);
    for (int t = 0; t < 48; ++t)
        if (pendingSlip[t] == 0)
            mask.ClearTrack(t);
    pendingSlipMask.store(mask, std::memory_order_relaxed);
    if (mask.IsZero())
        return false;
    for (int t = 0; t < 48; ++t) {
        table[t][0] = t;
        table[t][1] = pendingSlip[t];
        pendingSlip[t] = 0;
    }
    return true;
}

// Step 7, one run of equal amount: the engine slips the tracks (an armed
// track that records now loses its slip), the screen redraws them, and
// they leave the pending mask unless the dialog has slipped them again
// meanwhile.
void Controller::ApplySlipRun(PhysicalChannelMask tracks, int amount)
{
    RTXSemaphoreBlock song(Grafix::SongSem());
    PhysicalChannelMask m = tracks;
    if (State() == Recording)
        m = m & ~theRI8->ArmMask();
    if (!m.IsZero()) {
        PrintError(theRI8->Slip(m, amount), "Engine Slip");
        if (theGrafix)
            theGrafix->ChangeTracks(Physical2LogicalMask(m));
    }
    RTXSemaphoreBlock hold(slipSemaphore.get());
    PhysicalChannelMask pending = pendingSlipMask.load(std::memory_order_relaxed);
    for (int t = 0; t < 48; ++t)
        if (m.Track(t) && pendingSlip[t] == 0)
            pending.ClearTrack(t);
    pendingSlipMask.store(pending, std::memory_order_relaxed);
}

void Controller::SlipAudio()
{
    if (!theRI8)
        return;
    if (song && song->AsynchronousPlayback())
        AsyncSlipStep();
    if (PendingSlipMask().IsZero() || !SlipAllowed())
        return;
    SlipTable table;
    if (!TakePendingSlips(table))
        return;
    std::qsort(table, 48, sizeof table[0], M_CompareSlip);
    for (int i = 0; i < 48;) {
        PhysicalChannelMask run;
        const int amount = table[i][1];
        for (; i < 48 && table[i][1] == amount; ++i)
            run.SetTrack(table[i][0]);
        if (amount != 0)
            ApplySlipRun(run, amount);
    }
    PrintError(DoDirtyState(1), "DoDirtyState");
}
