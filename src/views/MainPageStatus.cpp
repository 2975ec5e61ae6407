// MainPageView, the status slice: the sync, transport and edit status
// panels pulled from the model (the song, the preferences, the key lights,
// the synchroniser and the system's edit data).
#include <string>

#include "control/Controller.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "model/System.h"
#include "sync/Synchronize.h"
#include "views/MainPageChildren.h"

namespace views {

namespace {
constexpr unsigned kSyncKey = 98;
constexpr unsigned kChaseKey = 94;
constexpr unsigned kCycleKey = 70;
constexpr unsigned kVariSpeedKey = 68;
// The sync lock state, masked, while the clock is locked.
constexpr int kLockMask = 0xC;
// Of the two bits the mask keeps, 8 must be set and 4 clear. A flag of 9 masks to 8 and counts as
// locked; a flag of 12 stays 12 and does not.
constexpr int kLocked = 8;
// The rechase preference under which varispeed follows the nudge.
constexpr int kRechaseNudges = 2;
}  // namespace

// Collects the sync values in one go, so the caller can do it ahead of its own window lock. When
// the controller, the song or the preferences are absent it returns before valid is set, and
// SyncStatusToPanel then leaves the panel as it is.
MainPageView::SyncStatusArgs MainPageView::ReadSyncStatus()
{
    SyncStatusArgs a;
    Controller *controller = theController;
    const ::Song *song = controller ? controller->Song() : nullptr;
    const ::Prefs *prefs = controller ? controller->Prefs() : nullptr;
    if (!song || !prefs)
        return a;
    a.valid = true;
    a.sampleRate = song->SampleRate();
    a.audioFormat = song->AudioFormat();
    a.syncLight = KeyLight(kSyncKey);
    a.chaseLight = KeyLight(kChaseKey);
    // Just the lowest bit of the format counts: a format of 3 gives 1, a format of 2 gives 0.
    a.spdif = prefs->DigitalFormat() & 1;
    // Carried as a plain integer so the same value can go to the log; SyncStatusToPanel turns it
    // back into a SampleNumber for the panel.
    a.offset = (long long)song->SyncOffset().Bias();
    a.sign = song->SyncSignFlag();
    a.showDrift = prefs->ShowSyncDriftMode();
    return a;
}

// Takes no lock of its own, so the window lock must be held by the caller: UpdateSyncStatus and
// ChangeScale both have it by then.
void MainPageView::SyncStatusToPanel(const SyncStatusArgs &a)
{
    if (!a.valid)
        return;
    children->log[kSyncStatus]->Note("UpdateSyncStatus", a.syncLight, a.chaseLight, a.spdif, a.offset, a.sign,
                                     a.showDrift);
    children->syncStatus->UpdateSyncStatus(a.syncLight, a.chaseLight, a.spdif, SampleNumber(a.offset), a.sign,
                                           a.showDrift);
}

void MainPageView::UpdateSyncStatus(int)
{
    // Read first, lock second: with nothing valid to show, the method returns without having taken
    // the lock.
    const SyncStatusArgs a = ReadSyncStatus();
    if (!a.valid)
        return;
    WindowLock lock(this);
    children->log[kSyncStatus]->Note("UpdateSampleStatus", a.sampleRate, a.audioFormat);
    children->syncStatus->UpdateSampleStatus(a.sampleRate, a.audioFormat);
    SyncStatusToPanel(a);
    children->log[kTracksBevel]->Note("ControlsUpdateSyncStatus", a.syncLight, a.chaseLight);
    children->tracks->Controls()->UpdateSyncStatus(a.syncLight, a.chaseLight);
}

void MainPageView::UpdateTransportStatus(int)
{
    // Every model read happens before the window lock is taken.
    Controller *controller = theController;
    const ::Song *song = controller ? controller->Song() : nullptr;
    const ::Prefs *prefs = controller ? controller->Prefs() : nullptr;
    if (!song || !prefs)
        return;
    // From here on controller is known to be non-null, because a missing one leaves song null and
    // ends the method above.
    const int autoInput = prefs->AutoInputFlag();
    const int autoPlay = prefs->AutoPlayFlag();
    const int autoPunch = prefs->AutoPunchFlag();
    const int preRollOn = song->PreRollFlag();
    const int preRoll = song->PreRoll();
    const int postRoll = song->PostRoll();
    const int cycleLight = KeyLight(kCycleKey);
    const int variLight = KeyLight(kVariSpeedKey);
    const int inCents = prefs->VariSpeedUnits() == 1;
    // Varispeed follows the synchroniser's nudge while the clock is locked
    // and the rechase preference asks for it.
    Synchronize *sync = theSynchronizer;
    const bool nudging = variLight && (controller->SyncLockFlag() & kLockMask) == kLocked &&
                         prefs->RechaseFlag() == kRechaseNudges && sync;
    // nudging already includes the test for a null sync, so the pointer is used just where it is
    // valid. Otherwise the song's own stored factor is shown.
    const int varispeed =
        nudging ? controller->FreqToFactor((unsigned long)sync->NudgeFreq()) : song->VariSpeedFactor();
    WindowLock lock(this);
    children->log[kTransportStatus]->Note("UpdateTransportStatus", autoInput, autoPlay, autoPunch, preRollOn, preRoll,
                                          postRoll, cycleLight, variLight, varispeed, inCents, int(nudging));
    children->transportStatus->UpdateTransportStatus(autoInput, autoPlay, autoPunch, preRollOn, preRoll, postRoll,
                                                     cycleLight, variLight, varispeed, inCents, int(nudging));
    children->log[kTracksBevel]->Note("ControlsUpdateTransportStatus", autoInput, autoPlay, autoPunch, preRollOn,
                                      variLight);
    children->tracks->Controls()->UpdateTransportStatus(autoInput, autoPlay, autoPunch, preRollOn, variLight);
}

// Needs the controller and the song, but no preferences. Without a system or its edit data the
// crossfade times keep their defaults, and with no undo levels the undo counts do too; valid is
// set in both cases.
MainPageView::EditStatusArgs MainPageView::ReadEditStatus()
{
    EditStatusArgs a;
    Controller *controller = theController;
    const ::Song *song = controller ? controller->Song() : nullptr;
    if (!song)
        return a;
    a.valid = true;
    a.levels = song->UndoDimension();
    if (a.levels > 0) {
        // An undone operation is not current (with more than one level).
        const int level = song->UndoLevel();
        // The && binds tighter than the ?:, so with two or more levels an undone operation gives
        // 0, while with a single level the operation is reported even when it is undone.
        a.current = a.levels > 1 && song->UndoFlag(level) ? 0 : song->UndoOperation(level);
        // Counts the levels that hold an operation not undone. With operations 5, 0, 7 and undo
        // flags 0, 0, 1 just level 0 counts, so inUse goes up by 1.
        for (int i = 0; i < a.levels; ++i)
            if (song->UndoOperation(i) != 0 && !song->UndoFlag(i))
                ++a.inUse;
    }
    const ::System *system = controller->System();
    if (const NPEData *npe = system ? system->NPE() : nullptr) {
        a.recordCrossfade = npe->PunchXfadeTime();
        a.editCrossfade = npe->EditXfadeTime();
    }
    return a;
}

void MainPageView::EditStatusToPanel(const EditStatusArgs &a)
{
    if (!a.valid)
        return;
    children->log[kEditStatus]->Note("UpdateEditStatus", a.recordCrossfade, a.editCrossfade, a.levels, a.inUse,
                                     a.current);
    children->editStatus->UpdateEditStatus(a.recordCrossfade, a.editCrossfade, a.levels, a.inUse, a.current);
}

void MainPageView::UpdateEditStatus(int)
{
    // The lock below is taken even when this read found no song; EditStatusToPanel tests valid
    // itself and then does nothing.
    const EditStatusArgs a = ReadEditStatus();
    WindowLock lock(this);
    EditStatusToPanel(a);
}

}  // namespace views
