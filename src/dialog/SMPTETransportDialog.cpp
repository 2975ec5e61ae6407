/*
 * Drives the controller's transport from a time entry and keeps the two in step through two flags.
 * `following` makes each tick copy the controller's position into the entry; `cued` means the next
 * start needs no locate. Transport keys go through StartFromEntry, which locates if needed, runs
 * the command and sets `following`; Tick clears it once the transport has stopped. ResetTransport
 * stops a followed transport and is called before the entry is accepted, handed on or replaced. A
 * separate static check judges edit ranges.
 */
#include "dialog/SMPTETransportDialog.h"

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/LocatePointDialog.h"
#include "dialog/PanelKey.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"
#include "remote/Display.h"
#include "remote/LED.h"
#include "rtx/RTXDebug.h"
#include "util/WheelMap.h"

using namespace panelkey;

namespace {

enum : unsigned {
    kMarkLoc = 64,
    kRecallLoc = 66,
    kLetterV = 140,
    kTrackSolo = 84,
    kZoomSolo = 427,
    kSolo1 = 236,
};
constexpr int kTracks = 48;
// "At once" for the controller's play: the card counter with all 32 bits set.
constexpr unsigned long kAtOnce = 0xFFFFFFFFul;

bool Held(unsigned key) { return theDialogManager && theDialogManager->IsButtonPressed(key); }
bool Held(unsigned key, unsigned frontPanelKey) { return Held(key) || Held(frontPanelKey); }
bool Repeating() { return theDialogManager && theDialogManager->RepeatFlag(); }
bool Shifted() { return theDialogManager && theDialogManager->IsShifted(); }
Grafix *TheGrafix() { return Grafix::Create(0); }

void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

void Light(unsigned key, int on)
{
    if (Display *display = theDisplay)
        if (LED *led = display->Led())
            led->ButtonLight(key, on);
}

}  // namespace

SMPTETransportDialog::SMPTETransportDialog(const char *title, const char *recallText, int level, unsigned cancelKey,
                                           unsigned cancelKey2, int row)
    : SMPTEDialog(title, level, cancelKey, cancelKey2, row), recallText(recallText)
{}

void SMPTETransportDialog::Initialize() { SMPTEDialog::Initialize(); }

// Sets a new time from outside the tick. While following, the transport is stopped first, and an
// invalid position is replaced by the controller's current one, read before the stop. Clearing
// `cued` makes the next start locate to the new time.
void SMPTETransportDialog::SetSMPTE(SampleNumber position)
{
    Controller *c = theController;
    if (following && c) {
        BlinkOpBlock blink(this);
        if (position.IsInvalid())
            position = c->CurSample();
        (void)c->Stop(0);
    }
    SMPTEDialog::SetSMPTE(position);
    if (following)
        CursorOff();
    cued = 0;
}

// Does nothing unless the page is following. SetSMPTE clears `cued`, so the last line must come
// after it: the transport already stands where the entry shows, and the next start needs no
// locate.
void SMPTETransportDialog::ResetTransport()
{
    Controller *c = theController;
    if (!following || !c)
        return;
    {
        BlinkOpBlock blink(this);
        (void)c->Stop(0);
    }
    SetSMPTE(c->CurSample());
    following = 0;
    CursorOn();
    cued = 1;
}

// While the page follows, `cued` stays 1, so going from play to wind, say, carries on without a
// locate to the entry, which is only as fresh as the last tick.
void SMPTETransportDialog::CueTransport()
{
    if (!cued) {
        if (Controller *c = theController) {
            SampleNumber position = GetSample();
            (void)c->GotoSample(&position, 0);
        }
        cued = 1;
    }
    CursorOff();
}

template <typename Start>
void SMPTETransportDialog::StartFromEntry(Start start)
{
    Controller *c = theController;
    if (!c)
        return;
    {
        BlinkOpBlock blink(this);
        CueTransport();
        start(c);
        following = 1;
    }
    // The block puts the cursor back as it found it: hidden while following.
    CursorOff();
}

void SMPTETransportDialog::ToggleZoomSolo()
{
    Controller *c = theController;
    if (!c)
        return;
    (void)c->ZoomTrackSolo(!c->ZoomTrackSoloFlag(), -1);
    if (c->ZoomTrackSoloFlag() && c->ZoomSoloMask().IsZero())
        Push(new TrackSoloDialog(0));
}

void SMPTETransportDialog::ToggleSolo()
{
    Controller *c = theController;
    if (!c)
        return;
    (void)c->TrackSolo(!c->TrackSoloFlag(), -1);
    if (c->TrackSoloFlag() && c->SoloMask().IsZero())
        Push(new TrackSoloDialog(0));
}

// `step` is -1 for PLUS and 1 for MINUS, so PLUS lowers the zoom value or opens the add page. The
// reset comes first so that GetSample gives the calculator the position where the transport
// stopped.
void SMPTETransportDialog::PlusMinus(int step)
{
    ResetTransport();
    Grafix *g = TheGrafix();
    Controller *c = theController;
    if (Held(kLetterZ)) {
        if (g)
            (void)g->HorzZoom(g->HorzZoom() + step);
    } else if (Held(kLetterV)) {
        if (g)
            (void)g->VertZoom(g->VertZoom() + step, 0);
    } else if (!(c && c->SlaveChaseFlag())) {
        if (step < 0)
            Push(new AddTimeDialog(GetSample(), 0, 0));
        else
            Push(new SubtractTimeDialog(GetSample(), 0, 0));
    }
    // With this set, the next tick takes the controller's position into the entry, then clears the
    // flag again if the transport is stopped and no delayed go is pending.
    following = 1;
}

int SMPTETransportDialog::ButtonPress(unsigned key)
{
    Controller *c = theController;
    Grafix *g = nullptr;
    // Track keys count from 1, tracks from 0. The press solos the track and ButtonRelease takes it
    // off; with solo off the key is swallowed.
    if (Buttons::IsTrack(key)) {
        if (c && c->TrackSoloFlag())
            (void)c->SetTrackSolo(int(key) - 1, 1);
        return 0;
    }
    switch (key) {
    case kMenuEscFP:
    case kEnter:
    case kCancel: ResetTransport(); return SMPTEDialog::ButtonPress(key);
    // The base class checks the time only for ENTER and STOP (FP), so this key makes its own check
    // before accepting.
    case kMarkLoc:
        ResetTransport();
        if (!IsValidSMPTE())
            return 0;
        return Accept();
    case kRewind:
    case kRewindFP:
        // PLAY tests for REWIND in the same way, so the two keys give reverse play whichever goes
        // down first.
        if (Held(kPlay, kPlayFP))
            StartFromEntry([](Controller *t) { (void)t->Play(0, kAtOnce); });
        else if (!Repeating())
            StartFromEntry([](Controller *t) { (void)t->Rewind(); });
        return 0;
    case kFastFwd:
    case kFastFwdFP:
        if (!Repeating())
            StartFromEntry([](Controller *t) { (void)t->FastForward(); });
        return 0;
    case kPlay:
    case kPlayFP: {
        const int direction = Held(kRewind, kRewindFP) ? 0 : 1;
        StartFromEntry([direction](Controller *t) { (void)t->Play(direction, kAtOnce); });
        return 0;
    }
    case kRevPlay:
    case kRevPlayFP: StartFromEntry([](Controller *t) { (void)t->Play(0, kAtOnce); }); return 0;
    case kStop:
    case kStopFP: ResetTransport(); return 0;
    case kShuttle:
    case kJog: {
        const int jog = key == kJog ? 1 : 0;
        if (c && (jog ? c->JogFlag() : c->ShuttleFlag())) {
            ResetTransport();
            return 0;
        }
        StartFromEntry([jog](Controller *t) { (void)t->Scrub(jog); });
        return 0;
    }
    case kRecallLoc:
        ResetTransport();
        Push(new RecallLocDialog(0, recallText, 0));
        following = 1;
        return 0;
    case kPlus: PlusMinus(-1); return 0;
    case kMinus: PlusMinus(1); return 0;
    case kHorzZoomIn:
    case kHorzZoomOut:
        if ((g = TheGrafix()))
            (void)g->HorzZoom(g->HorzZoom() + (key == kHorzZoomIn ? -1 : 1));
        return 0;
    case kVertZoomIn:
    case kVertZoomOut:
        if ((g = TheGrafix()))
            (void)g->VertZoom(g->VertZoom() + (key == kVertZoomIn ? -1 : 1), 0);
        return 0;
    case kScrollUp:
    case kScrollDown:
        if ((g = TheGrafix()))
            g->VertScroll(g->CurTopTrack() + (key == kScrollUp ? -1 : 1));
        return 0;
    case kUp:
    case kDown:
        if (Held(kLetterV)) {
            if ((g = TheGrafix()))
                g->VertScroll(g->CurTopTrack() + (key == kUp ? -1 : 1));
            return 0;
        }
        return SMPTEDialog::ButtonPress(key);
    case kTrackSolo:
        // With zoom solo on, the plain key also goes to zoom solo, and so switches it off.
        if (Shifted() || (c && c->ZoomTrackSoloFlag()))
            ToggleZoomSolo();
        else
            ToggleSolo();
        return 0;
    case kZoomSolo: ToggleZoomSolo(); return 0;
    default: return SMPTEDialog::ButtonPress(key);
    }
}

int SMPTETransportDialog::ButtonRelease(unsigned key)
{
    if (Buttons::IsTrack(key)) {
        Controller *c = theController;
        if (c && c->TrackSoloFlag())
            (void)c->SetTrackSolo(int(key) - 1, 0);
        return 0;
    }
    return SMPTEDialog::ButtonRelease(key);
}

int SMPTETransportDialog::Wheel(int movement, unsigned counter)
{
    Controller *c = theController;
    // Tick drops `following` once the transport reports stopped, so each wheel move in these modes
    // sets it again.
    if (c && (c->ShuttleFlag() || c->JogFlag())) {
        if (c->ShuttleFlag())
            (void)c->Shuttle(movement, counter);
        else
            (void)c->Jog(movement, counter);
        following = 1;
        CursorOff();
        return 0;
    }
    return SMPTEDialog::Wheel(movement, counter);
}

// Unsoloed tracks are written as 0, so a track dropped from the solo goes dark at the next blink.
// With solo off no light is touched.
void SMPTETransportDialog::SoloLights()
{
    Controller *c = theController;
    if (!c || !c->TrackSoloFlag())
        return;
    Light(kTrackSolo, blinkPhase);
    for (int t = 0; t < kTracks; ++t) {
        const int on = c->Solo(t) ? blinkPhase : 0;
        Light(unsigned(t + 1), on);
        Light(kSolo1 + unsigned(t), on);
    }
}

int SMPTETransportDialog::Tick()
{
    Controller *c = theController;
    if (following && c) {
        // The override would stop the transport and clear `cued`, hence the base class version.
        SMPTEDialog::SetSMPTE(c->CurSample());
        // A pending delayed go counts as running, so the entry keeps following although the
        // controller reports stopped.
        if (c->State() != Controller::Stopped || (theRI8 && theRI8->DelayedGoFlag())) {
            CursorOff();
        } else {
            following = 0;
            CursorOn();
        }
    }
    // The countdown is found at 0, 1, 0, 1, so the lights change on ticks 1, 3, 5 and so on.
    if (blinkCountdown != 0) {
        --blinkCountdown;
    } else {
        blinkCountdown = 1;
        blinkPhase = !blinkPhase;
        SoloLights();
    }
    return 0;
}

int SMPTETransportDialog::Strip(unsigned, unsigned position)
{
    ResetTransport();
    // Zero to the project's end in 64 bits, so ends beyond 2^31 - 1 map as
    // smaller ones do; the strip's top end is the end itself.
    const long long low = SampleNumber::ZeroBias();
    long long high = theController ? theController->SongEnd().Sample() : low;
    if (high < low)
        high = low;
    const long long p = position > unsigned(Map::kStripTop) ? Map::kStripTop : (long long)position;
    // The scaled formula stops short of the end: with a top of 9 and a range of 1000 samples,
    // position 9 would give offset 900, not 999. The top is therefore set to `high` directly. The
    // product is formed in 128 bits because range times position can exceed 64.
    long long mapped = high;
    if (p < Map::kStripTop)
        mapped = low + (long long)((__int128)(high - low + 1) * p / (Map::kStripTop + 1));
    SetSMPTE(SampleNumber(mapped));
    return 0;
}

int SMPTETransportDialog::Cancel()
{
    ResetTransport();
    return SMPTEDialog::Cancel();
}

// ---- the range check ----

namespace {

struct EditRangeCheck {
    bool refused;
    const char *line0;
    const char *line1;
};

// Any type other than 0 and 1 is logged as POST, though only type 2 gets the double length check.
const char *FadeTypeName(int fadeType) { return fadeType == 0 ? "MID" : fadeType == 1 ? "PRE" : "POST"; }

}  // namespace

int SMPTETransportDialog::IsValidEdit(long long in, long long out, long long fade, int fadeType, int closeChain)
{
    RTXDebug::Printf("Checking for valid edit: in=%09llx out=%09llx fade=%09llx fadeType=%s\n", (unsigned long long)in,
                     (unsigned long long)out, (unsigned long long)fade, FadeTypeName(fadeType));
    const SampleNumber invalid = SampleNumber::Invalid();
    const long long length = out - in;
    // All tests are computed first and the first that refuses gives the message, so an undefined
    // point is reported ahead of a wrong order. For in 1000, out 1150 and fade 100 the length is
    // 150: type 0 passes (150 >= 100), type 2 is refused (150 < 200), and type 1 has no length
    // test.
    const EditRangeCheck checks[] = {
        {in == invalid.Sample(), "IN NOT DEFINED", nullptr},
        {out == invalid.Sample(), "OUT NOT DEFINED", nullptr},
        {out <= in, "OUT POINT MUST", "FOLLOW IN POINT"},
        {fadeType == 0 && length < fade, "EDIT LENGTH MUST", "BE >= FADE TIME"},
        {fadeType == 2 && length < 2 * fade, "EDIT LENGTH MUST", "BE >= 2X FADE"},
    };
    for (const EditRangeCheck &check : checks) {
        if (!check.refused)
            continue;
        // Without a dialog the reason goes only to the log; the answer is 0 either way.
        Dialog *top = theDialogManager ? theDialogManager->CurDialog() : nullptr;
        if (top)
            top->Message(check.line0, check.line1, closeChain);
        else
            RTXDebug::Printf("LCD message: %s\n", check.line0);
        return 0;
    }
    return 1;
}
