/*
 * Edits a sample position as separate sub-values and converts them to and from a sample number
 * through one of the controller's counters. The sub-values live in `entry`; `counter` only mirrors
 * the selected one for the wheel, so code that changes the selection or a value has to bring the
 * two back in step, mostly through FollowSelection. Initialize must run first, since it gives
 * `entry` its layout. The controller's counter is looked up at each use, and without one the
 * conversions do nothing or give zero.
 */
#include "dialog/SampleField.h"

#include <cstring>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "model/Prefs.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "panel/Buttons.h"
#include "util/WheelMap.h"

using namespace panelkey;

namespace {

bool Held(unsigned key) { return theDialogManager && theDialogManager->IsButtonPressed(key); }
long FastStep(int limit) { return theDialogManager ? theDialogManager->FastValue(limit) : 1; }
// Feet at and above this read as a position before zero.
constexpr int kNegativeFeet = 9900;

}  // namespace

// The base needs the width before the members exist, so the counter is looked up from the
// parameter here; Counter() would read a `counterIndex` not yet set.
SampleField::SampleField(int id, int x, int y, int format, int counterIndex, int textMode)
    : EditField(id, x, y,
                theController && theController->Counter(counterIndex)
                    ? theController->Counter(counterIndex)->TextWidth(format)
                    : 14,
                1),
      format(format), counterIndex(counterIndex), textMode(textMode), counter(0, 1, 4)
{
    // Format 6 means a signed offset on the SMPTE counter alone; the same number on another
    // counter leaves the entry unsigned.
    entry.SignedOffset(format == kSignedOffsetFormat && counterIndex == kSmpte);
}

SampleCounter *SampleField::Counter() const { return theController ? theController->Counter(counterIndex) : nullptr; }

void SampleField::Initialize(Dialog *owner)
{
    EditField::Initialize(owner);
    subfield::Table table;
    if (SampleCounter *c = Counter()) {
        table.count = c->FieldCount(format);
        // The loop below writes at index i of the table's columns, so the count is capped before
        // it.
        if (table.count > subfield::kMax)
            table.count = subfield::kMax;
        for (int i = 0; i < table.count; ++i)
            c->SetField(i, &table.columns[i], &table.digits[i], &table.minima[i], &table.maxima[i], format, nullptr);
    }
    entry.Layout(table);
    const bool seconds = theController && theController->Prefs() && theController->Prefs()->DefaultField() != 0;
    SelectField(seconds ? 2 : 1);
    EndEntry();
    ValueToText();
}

void SampleField::FollowSelection()
{
    if (entry.Count() == 0)
        return;
    const int i = entry.Selected();
    CursorX(entry.Column());
    // The bounds lie one step outside the sub-field's range: for 0 to 59 the counter runs from -1
    // to 60, so a turn past either end still reaches WheelTo as a value beyond the range.
    counter.MinMax(entry.Tables().minima[i] - 1, entry.Tables().maxima[i] + 1);
    counter.Value(entry.Value(i));
}

void SampleField::SelectField(int i)
{
    entry.Select(i);
    FollowSelection();
}

void SampleField::EndEntry()
{
    entry.EndEntry();
    FollowSelection();
}

void SampleField::SetField(int i, int v)
{
    entry.Value(i, v);
    if (i == entry.Selected())
        counter.Value(v);
    Redraw();
}

void SampleField::Redraw()
{
    ValueToText();
    Show();
}

void SampleField::ValueToText()
{
    SampleCounter *c = Counter();
    if (!c)
        return;
    char full[SampleCounter::kTextSize];
    c->ValueToText(full, entry.Values(), textMode, format);
    // The text is formatted whole, then cut to the field's width. strncpy adds no terminator when
    // the text fills the room, hence the explicit zero.
    const size_t room = size_t(W() > 0 ? W() : 0);
    std::strncpy(text.get(), full, room);
    text[room] = 0;
}

void SampleField::SetSample(SampleNumber sample)
{
    // The counter writes straight into the entry's values, so the wheel counter is reloaded below.
    // The sign is cleared as well: an owner showing a negative offset has to set SignFlag after
    // this call.
    if (SampleCounter *c = Counter())
        c->SetSample(sample, entry.Values(), format);
    entry.Negative(false);
    if (entry.Count() > 0)
        counter.Value(entry.Value(entry.Selected()));
    Redraw();
}

SampleNumber SampleField::GetSample()
{
    SampleCounter *c = Counter();
    if (!c)
        return SampleNumber(0);
    // Sub-value 4 is filled in before the conversion, not taken from what was typed. For feet it
    // carries the sign: 9899 feet give 0, 9900 give -1.
    if (counterIndex == kBarsBeats)
        entry.Value(4, 0);
    else if (counterIndex == kFeetFrames)
        entry.Value(4, entry.Value(2) >= kNegativeFeet ? -1 : 0);
    return SampleNumber(c->GetSample(entry.Values(), format));
}

int SampleField::IsValidSample()
{
    // The result is an index, so 0 already names a bad sub-field; only a negative result means
    // that none is bad.
    const int bad = entry.FirstOutOfRange();
    if (bad < 0)
        return 1;
    SelectField(bad);
    EndEntry();
    return 0;
}

void SampleField::IntToValue(int packed)
{
    if (SampleCounter *c = Counter())
        c->IntToValue(packed, entry.Values());
}

int SampleField::ValueToInt()
{
    SampleCounter *c = Counter();
    return c ? c->ValueToInt(entry.Values()) : 0;
}

void SampleField::StepKey(int direction, unsigned otherKey)
{
    const int digits = entry.Count() ? entry.Tables().digits[entry.Selected()] : 1;
    const int step = int(FastStep(digits - 1));
    // Whichever key comes second finds the other one down, so the order does not matter. The first
    // key has already stepped the value, which the reset then replaces.
    if (Held(otherKey)) {
        EndEntry();
        SampleNumber zero(0);
        if (counterIndex != kSmpte && theController && theController->Song())
            zero = theController->Song()->StartTime().Unbias();
        SetSample(zero);
        return;
    }
    entry.Step(direction * step);
    FollowSelection();
    Redraw();
}

int SampleField::ButtonPress(unsigned key)
{
    if (Buttons::IsNumeric(key)) {
        const int before = entry.Selected();
        entry.Digit(int(key - kDigit0));
        // A digit can move the entry into another sub-field, which needs new bounds and a new
        // cursor column; otherwise only the value is reloaded.
        if (entry.Selected() != before)
            FollowSelection();
        else if (entry.Count())
            counter.Value(entry.Value(before));
        Redraw();
        return 0;
    }
    switch (key) {
    case kUp: StepKey(+1, kDown); return 0;
    case kDown: StepKey(-1, kUp); return 0;
    case kLeft:
        // Typing ends even when the focus then leaves the field. Index 0 is the rightmost
        // sub-field, so LEFT raises the index.
        EndEntry();
        if (entry.Selected() + 1 >= entry.Count())
            return -1;
        SelectField(entry.Selected() + 1);
        Owner()->ShowCursor();
        return 0;
    case kRight:
        EndEntry();
        if (entry.Selected() <= 0)
            return 1;
        SelectField(entry.Selected() - 1);
        Owner()->ShowCursor();
        return 0;
    default: return 0;
    }
}

void SampleField::Wheel(int delta)
{
    if (entry.Count() == 0)
        return;
    // The sub-values hold a magnitude, so under a minus sign the wheel is reversed: one step up
    // from -5 has to give 4, shown as -4.
    counter.Add(entry.Negative() ? -delta : delta);
    const int i = entry.Selected();
    const int before = entry.Value(i);
    entry.WheelTo(counter.Value());
    // After a carry the sub-field can differ from the counter, say 0 against 60, so the counter
    // takes over the entry's value.
    if (entry.Value(i) != before)
        counter.Value(entry.Value(i));
    Redraw();
}

void SampleField::Strip(unsigned, unsigned position)
{
    if (entry.Count() == 0)
        return;
    const int i = entry.Selected();
    const long v = Map::StripLong(int(position), entry.Tables().minima[i], entry.Tables().maxima[i]);
    EndEntry();
    if (v != entry.Value(i))
        SetField(i, int(v));
}
