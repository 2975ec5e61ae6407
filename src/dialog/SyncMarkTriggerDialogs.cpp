#include "dialog/SyncMarkTriggerDialogs.h"

#include "control/Controller.h"
#include "dialog/NumericField.h"
#include "dialog/PreferencePages.h"
#include "model/Prefs.h"

namespace {

constexpr int kFieldId = 1;
constexpr int kZeroPadded = 2;
constexpr int kChoiceAll = 0, kChoiceTrackArm = 1;

::Prefs *P() { return prefpage::CurrentPrefs(); }

LogicalChannelMask ValidTracks()
{
    Controller *c = theController;
    return c ? c->ValidTracks() : LogicalChannelMask();
}

// The engine takes the stored level again: a page accepted after the level
// page hands on what that page stored.
void ApplyStoredLevel()
{
    Controller *c = theController;
    if (c && c->Prefs())
        (void)c->SetThresholdLevel(c->Prefs()->SyncMarkTriggerLevel());
}

}  // namespace

// ---- the tracks ---------------------------------------------------------------------

SyncMarkTriggerTracksDialog::SyncMarkTriggerTracksDialog(int level)
    : MultiTrackSelectDialog(
          ValidTracks(), LogicalChannelMask(), P() ? P()->SyncMarkTriggerTracksPref() : ValidTracks(), 0,
          P() && P()->SyncMarkTriggerAllTracksFlag() == 0 ? kChoiceTrackArm : kChoiceAll, 1, 0, level, 0, 0),
      validTracks(ValidTracks())
{}

const char *SyncMarkTriggerTracksDialog::FormatString() { return "TRIGGER:  TRACKS\n &ALL  &TRACK ARM "; }

void SyncMarkTriggerTracksDialog::Initialize()
{
    // The stored tracks the unit has at its rate; an invalid mask, or one
    // left without a track, gives every valid track, so the page never
    // opens on an empty pick it could not store.
    LogicalChannelMask start = validTracks;
    if (const ::Prefs *p = P(); p && p->SyncMarkTriggerTracksPref().IsValid()) {
        const LogicalChannelMask limited = p->SyncMarkTriggerTracksPref() & validTracks;
        if (!limited.IsZero())
            start = limited;
    }
    Custom(start);
    MultiTrackSelectDialog::Initialize();
}

int SyncMarkTriggerTracksDialog::Accept()
{
    const int choice = Choice();
    const LogicalChannelMask picked = Current();
    // The base's accept puts the track lights out before the next page
    // takes over; its pop count is not taken, the chain goes on.
    (void)MultiTrackSelectDialog::Accept();
    prefpage::PushNext(new SyncMarkTriggerLevelDialog(Level() + 1));
    ApplyStoredLevel();
    if (::Prefs *p = P()) {
        if (choice == kChoiceTrackArm) {
            p->SyncMarkTriggerTracksPref(picked);
            p->SyncMarkTriggerAllTracksFlag(0);
        } else {
            p->SyncMarkTriggerAllTracksFlag(1);
        }
    }
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Continue();
}

// ---- the level ----------------------------------------------------------------------

SyncMarkTriggerLevelDialog::SyncMarkTriggerLevelDialog(int level) : FieldDialog(level, 0, 0) {}

void SyncMarkTriggerLevelDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "TRIGGER:THRESHLD"));
    AddField(new StaticField(0, 0, 1, "     xxx dB     "));
    const long stored = P() ? P()->SyncMarkTriggerLevel() : -10;
    levelField = new NumericField(kFieldId, 5, 1, 3, stored, kLowest, kHighest, kZeroPadded);
    AddField(levelField);
}

const char *SyncMarkTriggerLevelDialog::Selection() { return levelField ? levelField->Selection() : nullptr; }

int SyncMarkTriggerLevelDialog::Accept()
{
    prefpage::PushNext(new SyncMarkTriggerModeDialog(Level() + 1));
    if (::Prefs *p = P(); p && levelField)
        p->SyncMarkTriggerLevel(int(levelField->Value()));
    ApplyStoredLevel();
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Continue();
}

// ---- the mode -----------------------------------------------------------------------

SyncMarkTriggerModeDialog::SyncMarkTriggerModeDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *SyncMarkTriggerModeDialog::FormatString() { return "TRIGGER:    MODE\n &PEAK &THRESHOLD "; }

int SyncMarkTriggerModeDialog::InitialValue() { return P() && P()->SyncMarkTriggerMode() == 1 ? 1 : 0; }

int SyncMarkTriggerModeDialog::Accept()
{
    ApplyStoredLevel();
    const int mode = Choice() == 1 ? 1 : 0;
    if (::Prefs *p = P())
        p->SyncMarkTriggerMode(mode);
    if (Controller *c = theController)
        c->SetSyncMarkTriggerMode(mode);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Dialog::Accept();
}
