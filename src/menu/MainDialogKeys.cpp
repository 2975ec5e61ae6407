// The root page's keys that act directly: the toggled preferences, solo,
// the arrow and mark keys (completed by the tick), locating, zoom and
// scroll, chase, the timecode capture and the shortcut letters.
#include <cstring>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/SyncDialogs.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "menu/MainDialog.h"
#include "menu/RootKeyShells.h"
#include "menu/RootKeys.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "panel/ShellHooks.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "sync/Synchronize.h"

using namespace rootkey;

namespace {

// Without a dialog manager no key counts as held, so the key combinations below fall back to the
// plain action of the key.
bool Held(unsigned key) { return theDialogManager && theDialogManager->IsButtonPressed(key); }
bool Shifted() { return theDialogManager && theDialogManager->IsShifted(); }
bool Chasing() { return theController && theController->SlaveChaseFlag(); }

// The signed distance from `from` to `to` as a magnitude and a sign (1 when
// `to` is ahead).
void Distance(SampleNumber to, SampleNumber from, SampleNumber *magnitude, int *sign)
{
    // Subtracting the smaller from the larger keeps the magnitude from going negative: to 1000 and
    // from 400 give 600 with sign 1, the reverse gives 600 with sign 0. Equal samples give 0 with
    // sign 0.
    if (to > from) {
        *magnitude = SampleNumber(to - from);
        *sign = 1;
    } else {
        *magnitude = SampleNumber(from - to);
        *sign = 0;
    }
}

// Zoom and scroll are stored in the song when the preference asks for it.
bool RecallZoom(Controller *c) { return c->Prefs() && c->Prefs()->ZoomLevelRecallFlag() && c->Song(); }

}  // namespace

// A key has no caller to report to: what each controller command did shows
// on the lights and the display, so the senders' answers are not kept.
bool MainDialog::DirectKey(unsigned key, int localSolo)
{
    // The controller is used unchecked here and in most of the handlers below, so it must exist
    // before a key is passed in. True means the key belongs to this table, even when its handler
    // then refused to act.
    Controller *c = theController;
    switch (key) {
    case panelkey::kSafe: (void)c->RecSafeFlag(!c->RecSafeFlag()); return true;
    case panelkey::kRecClear: (void)c->RecClear(); return true;
    case panelkey::kArmAll: (void)c->ArmAll(); return true;
    case kAutoInput:
    case kAutoPlay:
    case kAutoPunch:
    case kSnap: PreferenceKey(key); return true;
    case kTrackSolo:
    case kZoomSolo: SoloKey(key, localSolo); return true;
    case panelkey::kShuttle:
    case panelkey::kJog: WheelModeKey(key); return true;
    case kDiskSpace: c->DisplayTimeRemaining(1); return true;
    case panelkey::kLeft:
    case panelkey::kRight: ArrowKey(key); return true;
    case kMarkIn:
    case kMarkOut: MarkKey(key); return true;
    case kMarkSync:
        // A press while a sync mark trigger is waiting withdraws it; the dialog opens only when
        // none waits.
        if (c->SyncMarkTriggerWaitingFlag())
            c->SyncMarkTriggerWaitingFlag(0);
        else
            Push(new MarkLocDialog(kMarkSync, 3, 0));
        return true;
    case kMarkSyncTrigger:
        // Without the clapper option the key is still taken but changes nothing.
        if (MORVA_clapperFlag)
            c->SyncMarkTriggerWaitingFlag(!c->SyncMarkTriggerWaitingFlag());
        return true;
    case kUp:
    case kDown: UpDownKey(key); return true;
    case kTcCap: TimecodeCapture(); return true;
    case kHorzZoomIn:
    case kHorzZoomOut:
    case kVertZoomIn:
    case kVertZoomOut:
    case kScrollUp:
    case kScrollDown: ZoomKey(key); return true;
    case kPlus:
    case kMinus:
        // A held letter turns plus and minus into zoom keys, "Z" winning over "V". Otherwise they
        // open the add or subtract time dialog at the current sample, which is refused while
        // chasing.
        if (Held(kZ))
            ZoomKey(key == kPlus ? kHorzZoomIn : kHorzZoomOut);
        else if (Held(kV))
            ZoomKey(key == kPlus ? kVertZoomIn : kVertZoomOut);
        else if (!Chasing())
            Push(key == kPlus ? static_cast<Dialog *>(new AddTimeDialog(c->CurSample(), 1, 0))
                              : new SubtractTimeDialog(c->CurSample(), 1, 0));
        return true;
    case kChase: ChaseKey(); return true;
    case kTkArm49_96: {
        RovazUriz *link = theRovazUriz;
        if (MORVA_veroZadirFlag && link && link->IsMaster() && link->IsBroadcastMode() && link->ActiveSlave(2) != 0 &&
            !c->IsCompactGroupingOnAndAllowed())
            c->Tracks49_96Light(!c->Tracks49_96Flag());
        return true;
    }
    case panelkey::kMenuEscFP: menuPending = 1; return true;
    case panelkey::kCancel: CancelKey(); return true;
    case kC:
    case kD:
    case kO:
    case kS:
    case kT: LetterKey(key); return true;
    default: break;
    }
    // The digits are tested as a range, so their key codes must stay consecutive; DigitKey also
    // gets its number by subtracting the first code.
    if (key >= kDigit0 && key <= kDigit9) {
        DigitKey(key);
        return true;
    }
    return false;
}

void MainDialog::PreferenceKey(unsigned key)
{
    Controller *c = theController;
    ::Prefs *p = c->Prefs();
    if (!p)
        return;
    switch (key) {
    case kAutoInput: (void)c->AutoInputFlag(!p->AutoInputFlag()); break;
    case kAutoPlay: (void)c->AutoPlayFlag(!p->AutoPlayFlag()); break;
    case kAutoPunch: {
        // Taken once before the setter runs, so the setting and the button drawn on the screen get
        // the same value.
        const int on = !p->AutoPunchFlag();
        (void)c->AutoPunchFlag(on);
        (void)c->DirtyState(Controller::kDirtyPrefs);
        if (Grafix *g = theGrafix)
            g->PressButton(int(kAutoPunch), on != 0);
        // This case has already marked the preferences dirty, so it leaves without reaching the
        // shared call at the end.
        return;
    }
    // Any mode other than 0 goes to 0, and 0 goes to 1; a mode of 2 is therefore not restored by a
    // second press.
    case kSnap: (void)c->SnapMode(p->SnapMode() == 0 ? 1 : 0); break;
    default: return;
    }
    (void)c->DirtyState(Controller::kDirtyPrefs);
}

void MainDialog::SoloKey(unsigned key, int localSolo)
{
    Controller *c = theController;
    // The track solo key also acts on the zoom solo while shifted or while zoom solo is on, but
    // only with localSolo 0. So with zoom solo on, a plain press turns it off instead of starting
    // a second kind of solo.
    const bool zoom = key == kZoomSolo || (localSolo == 0 && (Shifted() || c->ZoomTrackSoloFlag()));
    if (zoom) {
        (void)c->ZoomTrackSolo(!c->ZoomTrackSoloFlag(), -1);
        // The flag is read again after the toggle: if solo is now on but its mask names no track,
        // the dialog opens so that tracks can be chosen.
        if (c->ZoomTrackSoloFlag() && c->ZoomSoloMask().IsZero())
            Push(new TrackSoloDialog(0));
        return;
    }
    // Reached with zoom solo on only when localSolo is nonzero; the track solo is then left as it
    // is.
    if (c->ZoomTrackSoloFlag())
        return;
    (void)c->TrackSolo(!c->TrackSoloFlag(), -1);
    if (c->TrackSoloFlag() && c->SoloMask().IsZero())
        Push(new TrackSoloDialog(0));
}

void MainDialog::ArrowKey(unsigned key)
{
    const unsigned other = key == panelkey::kLeft ? panelkey::kRight : panelkey::kLeft;
    // With both arrows down the second press shows the remaining time and drops the locate that
    // the first press left waiting.
    if (Held(other)) {
        theController->DisplayTimeRemaining(1);
        arrowPending = 0;
        return;
    }
    // The count sits in the low 12 bits and the flags above it, so one word carries the whole
    // request. A right press with shift and 5 ticks gives 0x6005. Assigning rather than or-ing
    // restarts the count and drops the earlier direction.
    arrowPending = PendingTicks();
    if (Shifted())
        arrowPending |= kPendingShift;
    if (key == panelkey::kRight)
        arrowPending |= kPendingRight;
}

void MainDialog::MarkKey(unsigned key)
{
    Controller *c = theController;
    if (key == kMarkOut && Held(kPullup)) {
        Push(new LFOAMarkerDialog(0));
        markPending = 0;
        return;
    }
    // The dialog takes over the mark, so a mark still waiting from an earlier press is dropped and
    // cannot be set behind it.
    if (Held(panelkey::kShift)) {
        Push(key == kMarkIn ? new MarkLocDialog(kMarkIn, 4, 0) : new MarkLocDialog(kMarkOut, 5, 0));
        markPending = 0;
        return;
    }
    // Or-ing keeps the flag of an earlier press and puts the count back to 3, since any count from
    // 0 to 3 or-ed with 3 is 3. MARK IN leaves 0x1003; after one tick it is 0x1002, and MARK OUT
    // then makes it 0x3003, which MarkStep reads as the reference mark.
    markPending |= (key == kMarkIn ? kPendingMarkIn : kPendingMarkOut) | 3u;
    markSample = c->CurSample();
}

// The arrow key's action, on the countdown's last tick.
void MainDialog::ArrowStep()
{
    if (arrowPending == 0)
        return;
    // The decrement is limited to counts above 1, so it never borrows from the flag bits: 0x4003
    // goes to 0x4002, then 0x4001, and the next tick acts.
    if ((arrowPending & kPendingCount) != 1) {
        --arrowPending;
        return;
    }
    const unsigned pending = arrowPending;
    // Cleared before acting, so the request runs once whichever return below is taken.
    arrowPending = 0;
    Controller *c = theController;
    if (!c)
        return;
    const bool right = pending & kPendingRight;
    BlinkOpBlock blink(this);
    // Jog comes before the repeat and chase test, so nudging still works in those states while
    // snippets and locates do not.
    if (c->JogFlag()) {
        c->NudgeScrub(right ? 1 : 0);
        return;
    }
    if ((theDialogManager && theDialogManager->RepeatFlag()) || c->SlaveChaseFlag())
        return;
    // This is the shift state stored at the press; letting go of shift during the countdown does
    // not change the action.
    if (pending & kPendingShift) {
        (void)c->PlaySnippet(right ? 2 : 1);
        return;
    }
    SampleNumber position = right ? c->MarkOut() : c->MarkIn();
    // With this preference the arrows step from the current sample to the neighbouring locate
    // point instead of the marks. A failed search makes the position invalid, and the key then
    // does nothing.
    if (c->Prefs() && c->Prefs()->ArrowKeyLocateFlag()) {
        position = c->CurSample();
        if (c->NextLocPoint(&position, right ? 1 : 0, 1) != err::NoError)
            position = SampleNumber::Invalid();
    }
    if (position.IsInvalid())
        return;
    SampleNumber target = c->ApplyPreRoll(position);
    (void)c->GotoSample(&target, 1);
}

// The mark key's action, on the third tick after the last press.
void MainDialog::MarkStep()
{
    if (markPending == 0)
        return;
    // The same countdown as in ArrowStep, over the mark word: a count of 3 becomes 2, then 1, and
    // the third tick acts.
    if ((markPending & kPendingCount) != 1) {
        --markPending;
        return;
    }
    const unsigned pending = markPending;
    markPending = 0;
    Controller *c = theController;
    if (!c)
        return;
    BlinkOpBlock blink(this);
    int id = 0;
    const char *name = "";
    // Both flags must be tested first, or a press of the two keys would be taken for MARK IN
    // alone.
    if ((pending & kPendingMarkIn) && (pending & kPendingMarkOut)) {
        id = Controller::kMarkRef;
        name = "REF";
    } else if (pending & kPendingMarkIn) {
        id = Controller::kMarkIn;
        name = "IN";
    } else {
        id = Controller::kMarkOut;
        name = "OUT";
    }
    // The sample was stored at the press, so the ticks spent waiting do not shift the mark; only
    // snapping can move it.
    const SampleNumber at = c->ApplySnap(markSample, id);
    if (id == Controller::kMarkRef)
        c->MarkRef(at);
    else if (id == Controller::kMarkIn)
        c->MarkIn(at);
    else
        c->MarkOut(at);
    RTXDebug::Printf("***Mark key: MARK %s = %09llx\n", name, (unsigned long long)at.Sample());
    c->LastLocateID(id);
    c->LastLocateType(0);
    (void)c->DirtyState(Controller::kDirtyProject);
}

void MainDialog::UpDownKey(unsigned key)
{
    // Holding "V" makes these scroll keys, and this comes before the chase test because scrolling
    // the display does not locate.
    if (Held(kV)) {
        ZoomKey(key == kUp ? kScrollUp : kScrollDown);
        return;
    }
    Controller *c = theController;
    if (c->SlaveChaseFlag())
        return;
    BlinkOpBlock blink(this);
    if (key == kDown) {
        (void)c->PlaySnippet(0);
        return;
    }
    // "UP" locates to the reference mark with pre-roll; without a valid mark it does nothing.
    const SampleNumber mark = c->MarkRef();
    if (mark.IsInvalid())
        return;
    SampleNumber target = c->ApplyPreRoll(mark);
    (void)c->GotoSample(&target, 1);
}

void MainDialog::DigitKey(unsigned key)
{
    const int n = int(key - kDigit0);
    // While "W" is held the digits never locate: 1 and 2 choose workspaces 0 and 1, and the others
    // are ignored.
    if (Held(kW)) {
        if ((n == 1 || n == 2) && theGrafix)
            theGrafix->SwitchWorkspace(n - 1);
        return;
    }
    Controller *c = theController;
    const ::Song *song = c->Song();
    if (c->SlaveChaseFlag() || !song)
        return;
    SampleNumber position = 0;
    // 0 stands for the start of the song, 1 to 9 for the locate point of that number.
    if (n == 0) {
        position = song->StartTime();
    } else if (const LocatePoint *point = song->Point(n, 0)) {
        position = point->SongOffset();
    }
    // A digit without a locate point leaves the position at 0 and ends here, before the last
    // locate ID is changed.
    if (position == 0)
        return;
    if (n > 0)
        c->LastLocateID(n);
    BlinkOpBlock blink(this);
    SampleNumber target = c->ApplyPreRoll(position);
    (void)c->GotoSample(&target, 1);
}

void MainDialog::ZoomKey(unsigned key)
{
    Controller *c = theController;
    Grafix *g = theGrafix;
    if (!g)
        return;
    switch (key) {
    case kScrollUp:
    case kScrollDown: {
        g->VertScroll(g->CurTopTrack() + (key == kScrollUp ? -1 : 1));
        // The top track is read back after the scroll, so the song stores what the display settled
        // on and not the track asked for.
        if (RecallZoom(c))
            c->Song()->VertZoomTopTrack((unsigned char)g->CurTopTrack());
        break;
    }
    case kVertZoomIn:
    case kVertZoomOut: {
        // Zooming in lowers the level by one and zooming out raises it; the level returned by the
        // call is the one stored.
        const int v = g->VertZoom(g->VertZoom() + (key == kVertZoomIn ? -1 : 1), 0);
        if (RecallZoom(c))
            c->Song()->VertZoomLevel((unsigned char)v);
        break;
    }
    default: {
        const int h = g->HorzZoom(g->HorzZoom() + (key == kHorzZoomIn ? -1 : 1));
        if (RecallZoom(c))
            c->Song()->HorzZoomLevel(h);
        break;
    }
    }
    // The project becomes dirty only when the zoom is kept in the song; otherwise the change is to
    // the display alone.
    if (RecallZoom(c))
        (void)c->DirtyState(Controller::kDirtyProject);
}

void MainDialog::ChaseKey()
{
    Controller *c = theController;
    const int on = !c->SlaveChaseFlag();
    const int rechase = c->Prefs() ? c->Prefs()->RechaseFlag() : 0;
    // The question is asked only when chase is being switched on with sync source 0 and a rechase
    // setting other than 2. Switching off is never questioned, and missing preferences count as
    // setting 0.
    if (on && c->SyncSource() == 0 && rechase != 2) {
        const int answer = ConfirmCC("INTERNAL SYNC!", "PROCEED?", 1, "NO", "YES");
        // Only a positive answer goes on; anything else leaves chase as it was.
        if (answer <= 0)
            return;
    }
    BlinkOpBlock blink(this);
    if (on && c->SyncSource() == 8)
        M_SlippedSync();
    (void)c->SlaveChaseFlag(on);
}

void MainDialog::TimecodeCapture()
{
    Controller *c = theController;
    // Without a synchroniser there is no master: its time reads 0, as the
    // synchroniser's own does without a master.
    Synchronize *sync = theSynchronizer;
    const SampleNumber master = sync ? sync->GetCurrentMasterTime() : SampleNumber(0);
    SampleNumber magnitude;
    int sign = 0;
    // The offset is the biased master time against the current sample: 96000 against 48000 gives
    // 48000 with sign 1, as the master is ahead.
    Distance(master.Bias(), c->CurSample(), &magnitude, &sign);
    (void)c->SyncOffset(&magnitude, sign);
    (void)c->DirtyState(Controller::kDirtyProject);
}

void MainDialog::CancelKey()
{
    Controller *c = theController;
    // Resetting the peaks does not use up the key; the cancel handling below still follows.
    if (Held(panelkey::kShift))
        c->ResetPeaks();
    if (theRovazUriz && theRovazUriz->IsSlave()) {
        Push(new RovazUrizCancelDialog(0));
        return;
    }
    Grafix *g = theGrafix;
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (g && tasks && g->BackgroundTaskLCDOnFlag()) {
        // The task display is switched off only for statuses 3 to 5; in any other status it stays
        // on.
        const int status = tasks->Status();
        if (status >= 3 && status <= 5)
            g->BackgroundTaskLCDOnFlag(0);
    }
}

void MainDialog::LetterKey(unsigned key)
{
    Controller *c = theController;
    switch (key) {
    case kC:
    case kD:
        // Both letters must be down, so the order of pressing does not matter; this is tested
        // before the shifted "D".
        if (Held(kC) && Held(kD)) {
            CDKeys(key);
        } else if (key == kD && Held(panelkey::kShift)) {
            c->ShowDebugStatus();
        }
        break;
    case kS:
        // Shift only ever sets the lock. Once it is set, shifted presses open the solo dialog just
        // as plain ones do.
        if (Held(panelkey::kShift) && !c->ScreenSaverLock())
            c->ScreenSaverLock(1);
        else
            Push(new RovazUrizSoloDialog(0));
        break;
    case kT:
        if (Held(panelkey::kShift)) {
            Grafix *g = theGrafix;
            // The new state is worked out once and then used for the touchscreen, the preference
            // and the message, so the three agree. Without a display it counts as locked.
            const int locked = g ? !g->TouchscreenLock() : 1;
            if (g)
                g->TouchscreenLock(locked);
            if (c->Prefs())
                c->Prefs()->TouchscreenLockMode(locked);
            (void)c->DirtyState(Controller::kDirtyPrefs);
            Push(new MessageTimeoutDialog("  FRONT PANEL   ", locked ? "     LOCKED     " : "    UNLOCKED    ", 0, 40));
        } else if (c->Song() && c->Song()->AsynchronousPlayback()) {
            Push(new AsyncTriggerDialog(Shifted() ? 1 : 0, 0));
        }
        break;
    default: break;  // "O" does nothing
    }
}

// "C" and "D" held together: the audio CD test, started or stopped on the
// next tick that finds the drive idle.
void MainDialog::CDKeys(unsigned)
{
    const int present = shellhook::CDCheckMediaPresent();
    char error[81] = "";
    shellhook::CDLastError(error, sizeof error);
    // A drive that reports itself not ready is let through, because the request can wait until
    // OpticalDrive sees status 0. Any other failure marks the test as not playing and leaves the
    // requests alone.
    if (present != 1 && std::strcmp(error, "Device not ready") != 0) {
        CDplayingFlag = 0;
        return;
    }
    // Setting one request clears the other. OpticalDrive looks at play first, so a leftover play
    // request would run ahead of the stop. The playing flag changes only when play has really
    // started, so a second press before that asks for play again.
    if (CDplayingFlag) {
        CDplayerPendingStop = 1;
        CDplayerPendingPlay = 0;
    } else {
        CDplayerPendingPlay = 1;
        CDplayerPendingStop = 0;
    }
}
