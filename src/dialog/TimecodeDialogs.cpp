/*
 * Edits the timecode and chase settings: each page reads its starting value from the controller or
 * the preferences and writes the choice back on accept. The list pages convert between list
 * positions and stored values with a pair of static functions that must stay inverse to each
 * other. Accepted changes mark the preferences dirty, and the format page marks the project as
 * well. Three of the pages close on accept, while the format page stays open and pushes the rate
 * page on top of itself.
 */
#include "dialog/TimecodeDialogs.h"

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/TimecodeRateDialog.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"

namespace {

// The root page's CHASE and TC PREF keys, which cancel the format page.
constexpr unsigned kChaseKey = 94, kTcPrefKey = 520;
constexpr int kTimecodeSmpte = 1, kTimecodeMtc = 2, kTimecodeSourceFlag = 0x80;
constexpr int kZeroPadded = 2;

::Prefs *P()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

// Runs `change` with external sync stopped around it (when it was on), under
// a blinking LCD.
template <class F>
void WithSyncStopped(Dialog *page, F change)
{
    // The controller is used without a check, so callers must have made sure that it exists. Sync
    // is switched on again only if it was on before; a stopped sync stays stopped.
    Controller *c = theController;
    BlinkOpBlock blink(page);
    const int was = c->SlaveSyncFlag();
    if (was)
        (void)c->SlaveSyncFlag(0);
    change();
    if (was)
        (void)c->SlaveSyncFlag(1);
}

}  // namespace

// ---- TC FORMAT ----------------------------------------------------------------------------

TimecodeFormatDialog::TimecodeFormatDialog(int level) : SelectionDialog(level, kChaseKey, kTcPrefKey) {}

const char *TimecodeFormatDialog::FormatString() { return "TC FORMAT:\n  &SMPTE   &MTC"; }

int TimecodeFormatDialog::InitialValue()
{
    const Controller *c = theController;
    // The flag bit is masked off before the comparison, so 0x82 and 2 both select MTC. Any other
    // source, or no controller, selects SMPTE.
    return c && (c->SyncTimecodeSource() & ~kTimecodeSourceFlag) == kTimecodeMtc ? 1 : 0;
}

int TimecodeFormatDialog::Accept()
{
    Controller *c = theController;
    const int format = Choice() == 1 ? kTimecodeMtc : kTimecodeSmpte;
    int changed = 0;
    if (c && format != (c->SyncTimecodeSource() & ~kTimecodeSourceFlag)) {
        c->SyncTimecodeSource(format);
        // The reference is set from the source as the controller reports it after the change, so
        // this line must follow the one above.
        c->TimecodeReference(c->SyncTimecodeSource());
        (void)c->DirtyState(Controller::kDirtyPrefs | Controller::kDirtyProject);
        changed = 1;
    }
    // The rate page always follows; its acceptance closes both.
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new TimecodeRateDialog(changed, Level() + 1));
    return Continue();
}

// ---- FREEWHEEL TIME -----------------------------------------------------------------------

FreewheelDialog::FreewheelDialog(int level)
    : PreferenceNumberDialog({"FreewheelDialog", "FREEWHEEL TIME:", "    xx FRAMES", 4, 2, 0, 10, kZeroPadded}, level)
{}

long FreewheelDialog::Initial() const
{
    const Controller *c = theController;
    return c ? c->SyncFreewheelFrames() : 0;
}

int FreewheelDialog::Accept()
{
    Controller *c = theController;
    const int frames = int(Value());
    // An unchanged value skips the whole block, so sync is not interrupted for nothing. The same
    // test guarantees the controller that WithSyncStopped needs.
    if (c && frames != c->SyncFreewheelFrames())
        WithSyncStopped(this, [&] {
            (void)c->FreewheelFrames(frames);
            (void)c->DirtyState(Controller::kDirtyPrefs);
        });
    return Dialog::Accept();
}

// ---- CHASE MODE ---------------------------------------------------------------------------

RechaseModeDialog::RechaseModeDialog(int level)
    : PreferenceListDialog(
          {"RechaseModeDialog", "CHASE MODE:", nullptr, 0, 16, "&NUDGE           &RECHASE         &LOCK-AND-DROP   "},
          level)
{}

// The list runs opposite to the flags: NUDGE is position 0 with flag 2, RECHASE is 1 for both,
// LOCK-AND-DROP is position 2 with flag 0. An unknown flag shows as NUDGE.
int RechaseModeDialog::PositionOfFlag(int flag) { return flag == 1 ? 1 : flag == 0 ? 2 : 0; }

int RechaseModeDialog::FlagOfPosition(int position) { return position == 1 ? 1 : position == 2 ? 0 : 2; }

int RechaseModeDialog::Initial() const
{
    const ::Prefs *p = P();
    return PositionOfFlag(p ? p->RechaseFlag() : 2);
}

int RechaseModeDialog::Accept()
{
    const int flag = FlagOfPosition(Position());
    if (::Prefs *p = P())
        p->RechaseFlag(flag);
    // The mode goes to the controller as well as to the preferences, each only if present.
    if (Controller *c = theController) {
        (void)c->RechaseMode(flag);
        (void)c->DirtyState(Controller::kDirtyPrefs);
    }
    return Dialog::Accept();
}

// ---- CHASE CUE TIME -----------------------------------------------------------------------

ChaseCueTimeDialog::ChaseCueTimeDialog(int level)
    : PreferenceListDialog({"ChaseCueTimeDialog", "CHASE CUE TIME: ", "     xxxx s     ", 5, 4,
                            "&0.05&0.10&0.15&0.20&0.25&0.30&0.35&0.40&0.45&0.50"},
                           level)
{}

int ChaseCueTimeDialog::PositionOfTime(int hundredths)
{
    // Clamping keeps the result within the ten list entries, 0 to 9. The division rounds down: 23
    // gives 23 / 5 - 1 = 3, the entry 0.20, while 3 is raised to 5 and gives 0.
    const int clamped = hundredths < 5 ? 5 : hundredths > 50 ? 50 : hundredths;
    return clamped / 5 - 1;
}

int ChaseCueTimeDialog::TimeOfPosition(int position) { return 5 * position + 5; }

int ChaseCueTimeDialog::Initial() const
{
    const ::Prefs *p = P();
    return PositionOfTime(p ? p->ChaseCueTimeFine() : 5);
}

int ChaseCueTimeDialog::Accept()
{
    // Stores the time of the list entry, so a preference of 23 becomes 20 even when the page is
    // accepted without a change.
    if (::Prefs *p = P())
        p->ChaseCueTimeFine(TimeOfPosition(Position()));
    if (Controller *c = theController)
        (void)c->DirtyState(Controller::kDirtyPrefs);
    return Dialog::Accept();
}
