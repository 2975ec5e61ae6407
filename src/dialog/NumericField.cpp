/*
 * Turns key presses, wheel turns and strip touches into a whole number kept within a range, and
 * shows it on the page. Inputs work out a new number and hand it to the virtual SetValue, which
 * clamps, stores, redraws and reports, so a subclass overriding it catches digits, steps, wheel
 * and strip alike. The value, sign flag, typed digit count and wheel counter are shared state, and
 * the counter must follow the value or the next turn starts from the wrong place. Subclasses limit
 * the number, skip undefined projects or light track keys.
 */
#include "dialog/NumericField.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/Controller.h"
#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/System.h"
#include "panel/Buttons.h"
#include "remote/Display.h"
#include "rtx/RTXDebug.h"
#include "util/WheelMap.h"

using namespace panelkey;

namespace {

constexpr int kHexFlag = 16;
constexpr unsigned kEditKeyOffset = 331;  // "EDIT n" is n + 331
constexpr int kTracks = 48;

bool Held(unsigned key) { return theDialogManager && theDialogManager->IsButtonPressed(key); }
long FastStep(int limit) { return theDialogManager ? theDialogManager->FastValue(limit) : 1; }

// Track 0 (no track), numbers above 48 and a missing display are ignored, so callers can pass a
// field's value unchecked. Track 5 lights buttons 5 and 336.
void TrackLights(long track, int on)
{
    if (track < 1 || track > kTracks || !theDisplay)
        return;
    theDisplay->Led()->ButtonLight(unsigned(track), on);
    theDisplay->Led()->ButtonLight(unsigned(track) + kEditKeyOffset, on);
}

}  // namespace

// ---- NumericField -----------------------------------------------------------

NumericField::NumericField(int id, int x, int y, int w, long value, long minimum, long maximum, int flags, int extra)
    : EditField(id, x, y, w, 1), value(int32_t(value)), minimum(int32_t(minimum)), maximum(int32_t(maximum)),
      format(flags & 0xF), base(flags & kHexFlag ? 16 : 10), counter(int(minimum), int(maximum), 0), extra(extra),
      textSize(size_t(w > 0 ? w : 0) + 1)
{}

// The buffer only grows: a field made narrower keeps its larger one. Code that writes the text
// calls this first, because the width may have changed since the last write.
void NumericField::FitText()
{
    const size_t needed = size_t(W() > 0 ? W() : 0) + 1;
    if (needed > textSize) {
        NewText(needed);
        textSize = needed;
    }
}

void NumericField::Initialize(Dialog *owner)
{
    EditField::Initialize(owner);
    value = int32_t(numeric::Clamp(value, minimum, maximum));
    if (value < 0)
        sign = -1;
    ValueToText();
    counter.MinMax(int(minimum), int(maximum));
    counter.Value(int(value));
}

void NumericField::SetValue(long v)
{
    value = int32_t(numeric::Clamp(v, minimum, maximum));
    // Zero leaves the sign alone, which is what lets "-" work: the key sets the sign and the value
    // 0, and a following 5 then gives 0 * 10 - 5 = -5. Clearing the sign here would turn that into
    // +5.
    if (value != 0)
        sign = value < 0 ? -1 : 0;
    counter.Value(int(value));
    ValueToText();
    Show();
    Report();
}

void NumericField::Value(long v)
{
    value = int32_t(v);
    counter.Value(int(value));
    ValueToText();
    Show();
}

// A new bound reaches the counter at once, but the stored value is not clamped until the next
// SetValue.
void NumericField::Minimum(long m)
{
    minimum = int32_t(m);
    counter.MinMax(int(minimum), int(maximum));
}

void NumericField::Maximum(long m)
{
    maximum = int32_t(m);
    counter.MinMax(int(minimum), int(maximum));
}

void NumericField::DecimalPoint(int n) { decimals = n < 0 ? 0 : n > numeric::kMaxDecimals ? numeric::kMaxDecimals : n; }

void NumericField::ValueToText()
{
    FitText();
    numeric::NumericText(text.get(), textSize, value, sign != 0, Layout());
}

long NumericField::TextToValue() const { return std::strtol(text.get(), nullptr, base); }

// In base 16 the letter C gives 10 + 2 = 12. In base 10 letters leave d at -1 and are refused, and
// *digit stays untouched.
bool NumericField::IsDigit(unsigned key, int *digit) const
{
    int d = -1;
    if (Buttons::IsNumeric(key))
        d = int(key - kDigit0);
    else if (base == 16 && Buttons::IsAlpha(key))
        d = 10 + int(key - kLetterA);
    if (d < 0 || d >= base)
        return false;
    *digit = d;
    return true;
}

// With the other key held too, the result is the number in the range nearest to 0: in 1 .. 999
// that is 1.
void NumericField::StepKey(int direction, unsigned otherKey)
{
    EndEntry();
    const long step = FastStep(W() - 1);
    if (Held(otherKey)) {
        SetValue(numeric::Clamp(0, minimum, maximum));
        return;
    }
    SetValue(numeric::Step(value, direction * step, minimum, maximum));
}

int NumericField::ButtonPress(unsigned key)
{
    int digit = 0;
    if (key == kMinus || key == kPlus) {
        sign = key == kMinus ? -1 : 0;
        SetValue(numeric::Clamp(0, minimum, maximum));
        EndEntry();
        return 0;
    }
    // Typing 4 then 2 into an empty entry gives 0 * 10 + 4 = 4, then 4 * 10 + 2 = 42. Refused
    // digits are not counted, so with a minimum of 1 a leading 0 does nothing and the next digit
    // still starts a new entry.
    if (IsDigit(key, &digit)) {
        long start = value;
        if (entered == 0) {
            CursorX(W() - 1);
            start = 0;
        }
        long candidate = 0;
        if (!numeric::TypeDigit(start, digit, base, sign != 0, minimum, maximum, &candidate))
            return 0;
        SetValue(candidate);
        if (entered < W())
            ++entered;
        return entered >= W() ? 1 : 0;
    }
    if (key == kUp) {
        StepKey(+1, kDown);
        return 0;
    }
    if (key == kDown) {
        StepKey(-1, kUp);
        return 0;
    }
    return EditField::ButtonPress(key);
}

// The wheel counter keeps its count in 32 bits, two to sixteen counts a
// value: near the top of a range as wide as the hexadecimal block addresses
// its bounds wrap, and its value can land anywhere. A sound counter moves
// the value with the turn and by at most one value a wheel step; anything
// else is such a wrap and is not taken.
void NumericField::Wheel(int delta)
{
    counter.Add(delta);
    EndEntry();
    const long target = counter.Value();
    const long long moved = (long long)target - value;
    // At value 100 with delta 3, targets 100 to 103 pass. A target of 99 or 104 is dropped and the
    // counter is put back to 100, so the bad count does not carry into the next turn.
    if ((delta >= 0 && (moved < 0 || moved > delta)) || (delta < 0 && (moved > 0 || moved < delta))) {
        counter.Value(int(value));
        return;
    }
    if (target != value)
        SetValue(target);
}

// Touches that map to the number already held store and report nothing, though they still end a
// typed entry.
void NumericField::Strip(unsigned, unsigned position)
{
    const long v = Map::StripLong(int(position), minimum, maximum);
    EndEntry();
    if (v != value)
        SetValue(v);
}

// ---- VariSpeedFactorField ---------------------------------------------------

VariSpeedFactorField::VariSpeedFactorField(int id, int x, int y, int w, long value, long minimum, long maximum,
                                           int flags)
    : NumericField(id, x, y, w, value, minimum, maximum, flags, 0)
{}

namespace {
// Holds a plain pointer and owns nothing, so a page must clear it before it is destroyed.
std::atomic<VariSpeedFactor *> gVariSpeedFactor{nullptr};
}  // namespace

void VariSpeedFactorField::Listener(VariSpeedFactor *listener) { gVariSpeedFactor.store(listener); }

VariSpeedFactor *VariSpeedFactorField::Listener() { return gVariSpeedFactor.load(); }

void VariSpeedFactorField::SetValue(long v)
{
    // Read once, so that LimitFactor and SetFactor go to the same page even if the listener
    // changes in between.
    VariSpeedFactor *page = Listener();
    if (page)
        v = page->LimitFactor(v);
    NumericField::SetValue(v);
    if (page)
        page->SetFactor(value, 0);
}

// ---- ProjectIDField, DefinedProjectIDField --------------------------------

namespace {
long CurrentProject() { return theController && theController->Prefs() ? theController->Prefs()->CurProject() : 1; }
bool IsDefined(long n)
{
    ::System *system = theController ? theController->System() : nullptr;
    return system && system->Projects() && system->Projects()->GetProject(int(n))->IsDefined();
}
}  // namespace

ProjectIDField::ProjectIDField(int id, int x, int y, int w)
    : NumericField(id, x, y, w, CurrentProject(), 1, 999, numeric::kZeroPadded, 0)
{}

// The search includes `from` itself, so callers pass the neighbour of the current number. 0 can
// mean "none" because project numbers start at 1.
long DefinedProjectIDField::NextDefined(long from, int direction) const
{
    for (long n = from; n >= minimum && n <= maximum; n += direction)
        if (IsDefined(n))
            return n;
    return 0;
}

// UP and DOWN bypass StepKey here, so they move one defined project at a time, without the repeat
// speed-up or the both-keys shortcut. Typed digits can still reach an undefined number.
int DefinedProjectIDField::ButtonPress(unsigned key)
{
    if (key != kUp && key != kDown)
        return ProjectIDField::ButtonPress(key);
    StepSkipping(key == kUp ? 1 : -1, [this](long from, int direction) { return NextDefined(from, direction); });
    return 0;
}

// The target gives only the direction; the search starts beside the current value. From 5, with 6
// and 7 undefined and 8 defined, an upward turn lands on 8. When none is found the old value is
// set again, which brings the counter back in step.
void DefinedProjectIDField::Wheel(int delta)
{
    WheelSkipping(delta, [this](long from, int direction) { return NextDefined(from, direction); });
}

// ---- TrackSelectField -------------------------------------------------------

TrackSelectField::TrackSelectField(int id, int x, int y, int w, long maximum, long value, int allowNone,
                                   int logicalOnly)
    : NumericField(id, x, y, w, value, allowNone ? 0 : 1, maximum, numeric::kZeroPadded, 0), logicalOnly(logicalOnly)
{}

void TrackSelectField::SetFocus() { TrackLights(value, 1); }

void TrackSelectField::LoseFocus()
{
    TrackLights(value, 0);
    EndEntry();
}

// The old track's lights must go out before the store, since the store overwrites the number they
// belong to. The partner receives the clamped value. Link partners one way only: two fields
// matched to each other would call back and forth without end.
void TrackSelectField::SetValue(long v)
{
    TrackLights(value, 0);
    NumericField::SetValue(v);
    TrackLights(value, 1);
    if (partner)
        partner->SetValue(value);
}

// A track key's code is the track number itself, while the valid-track set counts from 0. An
// accepted key returns 1 and moves the focus on; a refused one changes nothing.
int TrackSelectField::ButtonPress(unsigned key)
{
    if (!Buttons::IsTrack(key))
        return NumericField::ButtonPress(key);
    const int n = int(key);
    if (!theController || !theController->ValidAudioTracks().Track(n - 1))
        return 0;
    if (logicalOnly && n > theController->NumLogicalTracks(0))
        return 0;
    SetValue(n);
    return 1;
}

// ---- TrackPairSelectField ---------------------------------------------------

TrackPairSelectField::TrackPairSelectField(int id, int x, int y, int w, long tracks, long value)
    : NumericField(id, x, y, w, value, 0, (tracks - 1) / 2, numeric::kRight, 0), tracks(int32_t(tracks))
{}

// The value counts pairs from 0: value 2 lights tracks 5 and 6, as (5 - 1) / 2 and (6 - 1) / 2 are
// both 2. The other tracks are switched off in the same pass.
void TrackPairSelectField::PairLights() const
{
    for (int t = 1; t <= kTracks; ++t)
        TrackLights(t, (t - 1) / 2 == value);
}

// The base Initialize clamps the value without going through SetValue, so the lights have to be
// set here, after it.
void TrackPairSelectField::Initialize(Dialog *owner)
{
    NumericField::Initialize(owner);
    PairLights();
}

void TrackPairSelectField::SetValue(long v)
{
    NumericField::SetValue(v);
    PairLights();
}

void TrackPairSelectField::ValueToText()
{
    FitText();
    char shown[16];
    // Value 2 reads " 5/ 6", which needs a field at least five wide.
    snprintf(shown, sizeof shown, "%2d/%2d", 2 * value + 1, 2 * value + 2);
    const size_t room = size_t(W() > 0 ? W() : 0);
    RTX_ASSERT(std::strlen(shown) <= room);
    std::strncpy(text.get(), shown, room);
    // strncpy adds no terminator when the text fills the room, so it is written by hand.
    text[room] = 0;
}

void TrackPairSelectField::Show() const { Write(x, text.get()); }

int TrackPairSelectField::ButtonPress(unsigned key)
{
    if (Buttons::IsTrack(key)) {
        const int n = int(key);
        if (n - 1 >= tracks)
            return 0;
        SetValue((n - 1) / 2);
        return 1;
    }
    // Digits are swallowed because they would be typed as a pair index, not as a track number.
    if (Buttons::IsNumeric(key))
        return 0;
    return NumericField::ButtonPress(key);
}

// ---- PastePointField --------------------------------------------------------

PastePointField::PastePointField(int id, int x, int y, long count)
    : NumericField(id, x, y, 5, 1, 1, count, numeric::kZeroPadded, 0)
{}

void PastePointField::SetValue(long v)
{
    CursorX(v == maximum ? 0 : 1);
    NumericField::SetValue(v);
}

// The top value is the "DONE?" entry and not a paste point: with a count of 6, value 2 shows
// "02/05" and value 6 shows "DONE?".
void PastePointField::Show() const
{
    char shown[32];
    if (value == maximum)
        snprintf(shown, sizeof shown, "DONE?");
    else
        snprintf(shown, sizeof shown, "%02ld/%02ld", long(value), long(maximum) - 1);
    Write(x, shown);
}
