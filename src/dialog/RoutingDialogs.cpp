/*
 * Edits the song's track, output and digital I/O routing from panel pages and has the controller
 * apply it. On the input and output pages a track key writes the song at once and the key lights
 * are repainted from it, so ENTER only has to apply what is there, while CANCEL writes back the
 * copy taken at opening and applies that. The reset and digital pages leave the song alone until
 * Accept. In every Accept the order is store, apply, mark the project dirty, close, because the
 * apply calls carry no routing of their own.
 */
#include "dialog/RoutingDialogs.h"

#include "control/Controller.h"
#include "dialog/NumericField.h"
#include "engine/RI8.h"
#include "model/Song.h"
#include "panel/Buttons.h"
#include "remote/Display.h"
#include "remote/LED.h"

namespace {

using routing::kInputs;
using routing::kPageOutputs;
using routing::kTracks;

// The pages' cancel keys.
constexpr unsigned kDigInKey = 92, kRouteKey = 519;
constexpr unsigned kEditKeyOffset = 331;  // "EDIT n" is n + 331
constexpr int kFieldId = 1;
constexpr int kZeroPadded = 2;

::Song *S()
{
    // Looked up afresh at each use, so no page holds a song pointer from one key to the next. Null
    // without a controller, which each caller checks.
    Controller *c = theController;
    return c ? c->Song() : nullptr;
}

// The light of track key k (1 to 48) and of its EDIT key.
void TrackLights(int key, int on)
{
    if (!theDisplay)
        return;
    LED *led = theDisplay->Led();
    led->ButtonLight(unsigned(key), on);
    led->ButtonLight(unsigned(key) + kEditKeyOffset, on);
}

// Takes a 0-based track, so key k asks about k - 1. Without theRI8 no track counts as having
// audio, and the track keys of the routing pages then do nothing.
bool HasAudio(int track) { return theRI8 && theRI8->IsValidAudioTrack(track); }

// The call passes no entries: the song must already hold the wanted routing, on ENTER and on
// CANCEL alike.
void ApplyRouting()
{
    if (Controller *c = theController)
        (void)c->IORouting();
}

void ApplyDigitalIO()
{
    if (Controller *c = theController)
        (void)c->SetDigitalIO();
}

void MarkProjectDirty()
{
    if (Controller *c = theController)
        (void)c->DirtyState(Controller::kDirtyProject);
}

}  // namespace

// ---- the input and output pages ------------------------------------------------------

RoutingPage::RoutingPage(const Layout &layout, int level) : FieldDialog(level, kDigInKey, kRouteKey), layout(layout) {}

// Column 13 puts the two digits over the "xx" of label0. The field starts at 1 and runs to the
// layout's maximum: 24 inputs or 48 tracks.
void RoutingPage::AddFields()
{
    AddField(new StaticField(0, 0, 0, layout.label0));
    AddField(new StaticField(0, 0, 1, layout.label1));
    field = new NumericField(kFieldId, 13, 0, 2, 1, 1, layout.maximum, kZeroPadded);
    field->FuncPtr(&RoutingPage::SetSelected);
    AddField(field);
}

// The entries are copied before a track key can change one, since the copy is all that CANCEL has
// to go back to. The empty mask and the cleared update bit then keep the controller from painting
// over the page's own lights.
void RoutingPage::Initialize()
{
    FieldDialog::Initialize();
    for (int i = 0; i < Entries(); ++i)
        kept[i] = Entry(i);
    if (Controller *c = theController)
        c->TrackSelectMask(LogicalChannelMask());
    UpdateMask(Controller::kUpdateTrackLights, 0);
    if (field)
        field->SetValue(field->Value());
}

void RoutingPage::Refresh()
{
    FieldDialog::Refresh();
    if (field)
        field->SetValue(field->Value());
}

// Without a field this gives 1, so callers that subtract 1 still get a valid index, 0.
long RoutingPage::Selected() const { return field ? field->Value() : 1; }

// The new value is ignored because LightState reads it again through Selected().
void RoutingPage::SetSelected(int) { ShowOutput(); }

// State 2 is replaced by the shared blinkPhase, so blinking keys flip together. Only keys 1 to
// layout.keys are written: 48 on the input page, 24 on the output page.
void RoutingPage::ShowOutput()
{
    const int lit = layout.keys;
    for (int i = 0; i < lit; ++i) {
        const int state = LightState(i);
        TrackLights(i + 1, state == 2 ? blinkPhase : state);
    }
}

int RoutingPage::ButtonPress(unsigned key)
{
    if (!Buttons::IsTrack(key))
        return FieldDialog::ButtonPress(key);
    // A track key ends a number being typed: the next digit starts anew.
    if (field)
        field->EndEntry();
    const int k = int(key);
    // A track key that fails one of these tests is still consumed here and does not reach
    // FieldDialog.
    if (k <= layout.keys && HasAudio(k - 1) && S()) {
        TrackKey(k);
        ShowOutput();
    }
    return Continue();
}

int RoutingPage::Tick()
{
    // Flips on ticks 2, 4, 6 and so on. The base Tick still runs on each tick.
    if (++tickCount % 2 == 0) {
        blinkPhase = !blinkPhase;
        ShowOutput();
    }
    return FieldDialog::Tick();
}

int RoutingPage::Accept()
{
    ApplyRouting();
    MarkProjectDirty();
    return Dialog::Accept();
}

// The old entries must be back in the song before ApplyRouting, or the cancelled ones would be
// applied. All 48 are restored, on the output page too, although its keys change only the first
// 24.
int RoutingPage::Cancel()
{
    if (S())
        for (int i = 0; i < Entries(); ++i)
            Entry(i, kept[i]);
    ApplyRouting();
    return Dialog::Cancel();
}

InputRoutingDialog::InputRoutingDialog(int level)
    : RoutingPage({"InputRoutingDialog", "ROUTE INPUT: xx ", " SELECT TRACKS  ", kInputs, kTracks}, level)
{}

int InputRoutingDialog::Entry(int track) const
{
    const ::Song *s = S();
    return s ? s->InputRouting(track) : routing::StandardInput(track);
}

void InputRoutingDialog::Entry(int track, int input) const
{
    if (::Song *s = S())
        s->InputRouting(track, input);
}

// The selected input to the track, or the track back to its standard input
// when the selected input feeds it already.
void InputRoutingDialog::TrackKey(int key)
{
    // With input 5 selected (index 4), key 27 (track 26) stores 4 on the first press and the
    // standard 26 - 24 = 2 on the second. With input 3 selected, repeated presses leave the track
    // at 2, as that is its standard input.
    const int track = key - 1;
    const int input = int(Selected()) - 1;
    Entry(track, Entry(track) == input ? routing::StandardInput(track) : input);
}

int InputRoutingDialog::LightState(int track) const
{
    const int input = Entry(track);
    // Tested before the standard routing, so a standard entry blinks as well: with input 1
    // selected and nothing changed, keys 1 and 25 blink and the others stay dark.
    if (input == int(Selected()) - 1)
        return 2;
    return input != routing::StandardInput(track) ? 1 : 0;
}

OutputRoutingDialog::OutputRoutingDialog(int level)
    : RoutingPage({"OutputRoutingDialog", "ROUTE TRACK: xx", " SELECT OUTPUT  ", kTracks, kPageOutputs}, level)
{}

int OutputRoutingDialog::Entry(int output) const
{
    const ::Song *s = S();
    return s ? s->OutputRouting(output) : routing::StandardTrack(output);
}

void OutputRoutingDialog::Entry(int output, int track) const
{
    if (::Song *s = S())
        s->OutputRouting(output, track);
}

// The selected track leaves every other output of the page; the pressed
// output then carries it, or nothing when it carried it already. A track is
// thus on at most one of the page's outputs.
void OutputRoutingDialog::TrackKey(int key)
{
    const int output = key - 1;
    const int track = int(Selected()) - 1;
    // The pressed output is left out so that the line after the loop still sees its old track and
    // can switch it off. Example: track 5 on output 5, key 8 pressed: output 5 becomes -1, output
    // 8 takes index 4 and loses what it carried.
    for (int o = 0; o < kPageOutputs; ++o)
        if (o != output && Entry(o) == track)
            Entry(o, -1);
    Entry(output, Entry(output) == track ? -1 : track);
}

int OutputRoutingDialog::LightState(int output) const
{
    const int track = Entry(output);
    if (track == int(Selected()) - 1)
        return 2;
    // An output that carries nothing (-1) stays dark, even where that differs from the standard
    // routing.
    return track != -1 && track != routing::StandardTrack(output) ? 1 : 0;
}

// ---- reset ----------------------------------------------------------------------------

ResetRoutingDialog::ResetRoutingDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *ResetRoutingDialog::FormatString() { return "RESET ROUTING:\n &IN  &OUT  &BOTH  "; }

int ResetRoutingDialog::Accept()
{
    // Follows the order of the "&" items in FormatString; InitialValue's 2 is kBoth. Change them
    // together.
    enum { kIn, kOut, kBoth };
    if (::Song *s = S()) {
        if (choice == kIn || choice == kBoth)
            for (int t = 0; t < kTracks; ++t)
                s->InputRouting(t, routing::StandardInput(t));
        // Runs over all 48 stored outputs, so 25 to 48 are set to -1 along with the visible ones.
        if (choice == kOut || choice == kBoth)
            for (int o = 0; o < routing::kOutputs; ++o)
                s->OutputRouting(o, routing::StandardTrack(o));
    }
    ApplyRouting();
    MarkProjectDirty();
    return Dialog::Accept();
}

// ---- the two-channel digital input and output -------------------------------------------

Digital2ChRoutingDialog::Digital2ChRoutingDialog(int level) : FieldDialog(level, kDigInKey, kRouteKey) {}

void Digital2ChRoutingDialog::Initialize()
{
    FieldDialog::Initialize();
    if (Controller *c = theController)
        c->TrackSelectMask(LogicalChannelMask());
    UpdateMask(Controller::kUpdateTrackLights, 0);
    // This page shows nothing on the track keys, so lights left from before are put out once the
    // controller has stopped updating them.
    for (int k = 1; k <= kTracks; ++k)
        TrackLights(k, 0);
}

void Digital2ChRoutingDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "DIG IN L:xx R:xx"));
    AddField(new StaticField(0, 0, 1, "   OUT L:xx R:xx"));
    const ::Song *s = S();
    const long highest = theController ? theController->NumLogicalTracks(0) : kTracks;
    // The order in left, in right, out left, out right is shared by places, tracks and the v array
    // in Accept.
    const int stored[4] = {s ? s->DigitalInLeft() : -1, s ? s->DigitalInRight() : -1, s ? s->DigitalOutLeft() : -1,
                           s ? s->DigitalOutRight() : -1};
    const struct {
        int x, y;
    } places[4] = {{9, 0}, {14, 0}, {9, 1}, {14, 1}};
    for (int i = 0; i < 4; ++i) {
        // A stored track beyond the unit's tracks shows as none.
        const long value = stored[i] >= 0 && stored[i] < highest ? stored[i] + 1 : 0;
        tracks[i] = new TrackSelectField(i + 1, places[i].x, places[i].y, 2, highest, value, 1, 1);
    }
    // Left is paired with left and right with right, after the loop because both fields of a pair
    // must exist.
    tracks[0]->MatchField(tracks[2]);
    tracks[1]->MatchField(tracks[3]);
    for (TrackSelectField *f : tracks)
        AddField(f);
}

const char *const *Digital2ChRoutingDialog::Refusal(long inLeft, long inRight, long outLeft, long outRight)
{
    static const char *const kSameTrack[] = {"CAN'T ASSIGN L&R", "TO SAME TRACK"};
    static const char *const kInGroups[] = {"SELECT INS FROM", "SAME GROUP OF 24"};
    static const char *const kOutGroups[] = {"SELECT OUTS FROM", "SAME GROUP OF 24"};
    // Two zeros pass: both channels may be set to none.
    auto same = [](long a, long b) { return a && b && a == b; };
    // Tracks 1 and 24 both give group 0; 24 and 25 give 23 / 24 = 0 and 24 / 24 = 1 and are
    // refused. A channel set to none is never apart.
    auto apart = [](long a, long b) { return a && b && (a - 1) / 24 != (b - 1) / 24; };
    if (same(inLeft, inRight) || same(outLeft, outRight))
        return kSameTrack;
    if (apart(inLeft, inRight))
        return kInGroups;
    if (apart(outLeft, outRight))
        return kOutGroups;
    return nullptr;
}

int Digital2ChRoutingDialog::Accept()
{
    long v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = tracks[i] ? tracks[i]->Value() : 0;
    // Checked before anything is stored, so a refusal leaves the song as it was.
    if (const char *const *refusal = Refusal(v[0], v[1], v[2], v[3]))
        return Message(refusal[0], refusal[1], 0);
    if (::Song *s = S()) {
        // The fields count from 1 with 0 for none, the song from 0 with -1 for none.
        s->DigitalInLeft(int(v[0]) - 1);
        s->DigitalInRight(int(v[1]) - 1);
        s->DigitalOutLeft(int(v[2]) - 1);
        s->DigitalOutRight(int(v[3]) - 1);
    }
    ApplyDigitalIO();
    MarkProjectDirty();
    return Dialog::Accept();
}

// ---- the multichannel digital input tracks ------------------------------------------------

DigitalInTracksDialog::DigitalInTracksDialog(LogicalChannelMask validTracks, int level)
    : MultiTrackSelectDialog(validTracks, LogicalChannelMask(), validTracks, 0,
                             S() && !S()->DigitalInAllTracksFlag() ? 1 : 0, 1, 0, level, kDigInKey, kRouteKey),
      validTracks(validTracks)
{}

const char *DigitalInTracksDialog::FormatString() { return "DIGITAL INPUTS: \n &ALL     &SELECT "; }

void DigitalInTracksDialog::Initialize()
{
    const ::Song *s = S();
    LogicalChannelMask start = validTracks;
    if (s && s->DigitalInTracksPref().IsValid()) {
        start = s->DigitalInTracksPref();
        // A stored selection can name tracks outside the valid ones; these are dropped from the
        // starting selection, not from the song.
        for (int t = 0; t < kTracks; ++t)
            if (!validTracks.Track(t))
                start.ClearTrack(t);
    }
    Custom(start);
    MultiTrackSelectDialog::Initialize();
}

int DigitalInTracksDialog::Accept()
{
    if (::Song *s = S()) {
        // 1 is SELECT, the second "&" item of FormatString.
        if (Choice() == 1) {
            s->DigitalInTracksPref(Current());
            s->DigitalInAllTracksFlag(0);
        } else {
            s->DigitalInAllTracksFlag(1);
        }
    }
    ApplyDigitalIO();
    MarkProjectDirty();
    return MultiTrackSelectDialog::Accept();
}
