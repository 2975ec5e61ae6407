/*
 * Latches the current sample when the page opens, lets keys choose which point it will become, and
 * marks that point when the opening key is released. Between those moments the choice lives in
 * kind, pointID and pointType: SetKind resets them together, Digit changes only the number, and
 * ShowMark repaints after either. Accept picks the marking routine by kind. A routine that refuses
 * puts a message on top and returns 0, which makes Accept keep the page open beneath it and
 * announce no change.
 */
#include "dialog/MarkLocDialog.h"

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/LocatePointOps.h"
#include "dialog/PanelKey.h"
#include "dialog/SMPTETransportDialog.h"
#include "model/LocatePoint.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "remote/LED.h"

using namespace panelkey;

namespace {

// kMarkLoc also serves as the number of the button light.
enum : unsigned { kMarkLoc = 64, kMarkIn = 86, kMarkOut = 87, kMarkSync = 88 };

// The snap direction handed to the controller, by kind.
constexpr int kSnapDirection[] = {0, -1, -2, -3, 0, 0};

// Does nothing without a display or its LEDs. Switching off twice is harmless, which matters
// because Accept, Finish and the destructor all do it.
void MarkLocLight(int on)
{
    if (Display *display = theDisplay)
        if (LED *led = display->Led())
            led->ButtonLight(kMarkLoc, on);
}

}  // namespace

// A kind outside 0 to 5 becomes kUser. This keeps kind a valid index into the six entries of
// kSnapDirection.
MarkLocDialog::MarkLocDialog(unsigned key, int kind, int level)
    : CursorDialog(level, 0, 0), key(key), kind(kind < kUser || kind > kMultiOut ? kUser : kind)
{}

// A page closed from above (by its refusal's timeout) is not finished:
// the light goes off here too.
MarkLocDialog::~MarkLocDialog() { MarkLocLight(0); }

void MarkLocDialog::Initialize()
{
    CursorDialog::Initialize();
    MarkLocLight(1);
    // Latched before ShowMark, which snaps and shows this value.
    if (Controller *c = theController)
        marked = c->CurSample();
    SetKind(kind);
    ShowMark();
}

void MarkLocDialog::Finish()
{
    MarkLocLight(0);
    CursorDialog::Finish();
}

// Any number typed so far is lost when the kind changes, and the next digit starts a new one.
void MarkLocDialog::SetKind(int newKind)
{
    kind = newKind;
    digitFlag = 0;
    pointType = 0;
    const Song *song = theController ? theController->Song() : nullptr;
    switch (kind) {
    case kIn:
    case kOut:
    case kSync: pointID = -kind; break;
    case kMultiIn:
        pointType = -1;
        // Without a song the number is 0, a value that both MarkUserPoint and MarkMultiPoint
        // refuse.
        pointID = song ? Song::MultiMarkInPointID(song->NextFreeMultiIn()) : 0;
        break;
    case kMultiOut:
        pointType = -2;
        pointID = song ? Song::MultiMarkOutPointID(song->NextFreeMultiOut()) : 0;
        break;
    default: pointID = song ? song->NextFreePoint() : 0; break;
    }
}

// The result depends on the present kind, so the same sample may snap elsewhere after a change of
// kind.
SampleNumber MarkLocDialog::ApplySnap(SampleNumber sample) const
{
    const Controller *c = theController;
    return c ? c->ApplySnap(sample, kSnapDirection[kind]) : sample;
}

void MarkLocDialog::ShowMark()
{
    Controller *c = theController;
    if (!c)
        return;
    // Only the shown value is snapped. The latched one stays as it was, so switching kinds never
    // snaps an already snapped position.
    c->ShowSMPTE(ApplySnap(marked));
    c->ShowDisplay(pointID, pointType, "MARKING", nullptr);
}

void MarkLocDialog::Digit(int digit)
{
    // Digits come in pairs: the first starts a number, the second ends it.
    const bool first = digitFlag == 0;
    // Typing 4, 2, 7 gives 4, then 4 * 10 + 2 = 42, then 7 as a new number. For multi-mark points
    // the arithmetic is done on the range number, which is converted out of the point ID and back.
    if (pointType == -1)
        pointID = Song::MultiMarkInPointID(first ? digit : Song::MultiMarkInID(pointID) * 10 + digit);
    else if (pointType == -2)
        pointID = Song::MultiMarkOutPointID(first ? digit : Song::MultiMarkOutID(pointID) * 10 + digit);
    else
        pointID = first ? digit : pointID * 10 + digit;
    digitFlag = first ? 1 : 0;
    ShowMark();
}

int MarkLocDialog::ButtonPress(unsigned pressed)
{
    switch (pressed) {
    case kMenuEscFP:
    case kCancel: return Complete();
    case kUp:
    case kMarkIn: SetKind(kIn); break;
    case kDown:
    case kMarkOut: SetKind(kOut); break;
    case kMarkSync: SetKind(kSync); break;
    default:
        if (pressed >= kDigit0 && pressed <= kDigit9) {
            // Digit repaints by itself, so the repaint after the switch is skipped.
            Digit(int(pressed - kDigit0));
            return Continue();
        }
        return Dialog::ButtonPress(pressed);
    }
    ShowMark();
    return Continue();
}

int MarkLocDialog::ButtonRelease(unsigned released)
{
    // Releasing a digit or a kind key does not mark; only the key that opened the page does.
    if (released == key)
        return Accept();
    return Dialog::ButtonRelease(released);
}

int MarkLocDialog::Tick()
{
    blink.Tick();
    return Dialog::Tick();
}

void MarkLocDialog::StoreLastLocate(Controller &c) const
{
    // Number and type are stored together, because a number under type -1 or -2 has to be
    // converted to find its range.
    c.LastLocateID(pointID);
    c.LastLocateType(pointType);
    (void)c.DirtyState(Controller::kDirtyProject);
}

int MarkLocDialog::MarkUserPoint(Controller &c, Song &song, SampleNumber snapped)
{
    // The position is checked before the number, so a point already there is refused even if it
    // carries the number being marked.
    if (const LocatePoint *other = locatepoints::UserPointAt(song, snapped)) {
        c.ShowDisplay(other->ID(), 0, "DUPLICATE", nullptr);
        // The timeout page writes no text of its own, so the "DUPLICATE" line stays readable under
        // it.
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(new TimeoutDialog(Level() + 1, locatepoints::kMessageTicks));
        return 0;
    }
    // Typing 0 twice gives the number 0, which is refused here.
    if (pointID <= 0 || song.NumUserPoints() >= locatepoints::kMaxUserPoints) {
        locatepoints::NoPointsLeft(*this, locatepoints::kMaxUserPoints);
        return 0;
    }
    // An existing point of that number moves here and loses its name.
    c.MarkPoint(snapped, pointID, 0, "");
    StoreLastLocate(c);
    return 1;
}

void MarkLocDialog::MarkReserved(Controller &c, SampleNumber snapped)
{
    if (kind == kIn)
        c.MarkIn(snapped);
    else if (kind == kOut)
        c.MarkOut(snapped);
    else
        c.MarkRef(snapped);
    // A number typed in these kinds changes only the point stored as the
    // last located one.
    StoreLastLocate(c);
    // Checked after the mark is stored, so the cycle picks up the new border. SYNC is not a border
    // of the cycle.
    if (kind != kSync && c.CycleFlag())
        RearmCycle(c);
}

void MarkLocDialog::RearmCycle(Controller &c)
{
    SampleNumber in = c.MarkIn();
    SampleNumber out = c.MarkOut();
    if (!SMPTETransportDialog::IsValidEdit(in.Sample(), out.Sample(), PlayFadeSamples(), 2, 0))
        return;  // the check showed why; the cycle stays as it was
    // Blinks until the function returns, covering the restart of the cycle.
    BlinkOpBlock blocked(this);
    (void)c.Cycle(&in, &out);
}

int MarkLocDialog::MarkMultiPoint(Controller &c)
{
    const int range = kind == kMultiIn ? Song::MultiMarkInID(pointID) : Song::MultiMarkOutID(pointID);
    // The number 0 is tested by itself because SetKind uses it when there is no song, so it is
    // refused whatever range it converts to.
    if (pointID == 0 || range < 1 || range > locatepoints::kMaxRanges) {
        locatepoints::NoPointsLeft(*this, locatepoints::kMaxRanges + 1);
        return 0;
    }
    // Multi-mark points take the latched position itself, never snapped.
    if (kind == kMultiIn)
        c.MarkMultiIn(marked, range);
    else
        c.MarkMultiOut(marked, range);
    StoreLastLocate(c);
    return 1;
}

int MarkLocDialog::Accept()
{
    MarkLocLight(0);
    Controller *c = theController;
    Song *song = c ? c->Song() : nullptr;
    // Without a song the page closes with nothing marked.
    if (!c || !song)
        return Dialog::Accept();
    // Taken once, after the last change of kind, so the user and reserved points store the
    // position that was shown.
    const SampleNumber snapped = ApplySnap(marked);
    int markedOne = 1;
    switch (kind) {
    case kUser: markedOne = MarkUserPoint(*c, *song, snapped); break;
    case kMultiIn:
    case kMultiOut: markedOne = MarkMultiPoint(*c); break;
    default: MarkReserved(*c, snapped); break;
    }
    if (!markedOne)
        return Continue();  // the refusal on top closes this page with it
    locatepoints::PointsChanged();
    return Dialog::Accept();
}
