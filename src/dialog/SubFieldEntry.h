// The editing engine of a time position field: a position split into up to
// five sub-fields (index 0 the smallest unit, as the controller's counters
// split it), one of them selected, with calculator entry, stepping with
// carries, the wheel's odometer and the zero crossing of signed offsets.
// The field (SampleField) owns one, fills its tables from the counter and
// shows what it holds; the engine knows nothing of counters or the LCD, so
// its arithmetic can be checked against plain numbers.
//
// Rules of the room:
// - Sub-values are not forced into their ranges: typed digits are taken as
//   typed ("75" seconds stays 75) and FirstOutOfRange reports them.
// - Signed offsets (`signedOffset`, the SMPTE counter's format 6) keep the
//   magnitude in the sub-values and the sign apart. A step or wheel move
//   that would carry out of the top sub-field is refused (nothing changes);
//   a borrow out of the top crosses zero and flips the sign. Every other
//   layout drops the carry or borrow out of the top, so the value wraps
//   (23:59:59 and 00:00:00 are neighbours).
// - A carry sets a sub-field to its minimum and a borrow to its maximum,
//   whatever the size of the step; only single-unit moves are plain
//   arithmetic.
//
// Typed entry: the first digit after a selection clears the selected
// sub-field; each digit enters at the right of the selected sub-field and
// shifts the earlier ones up through the sub-fields taken in so far, each
// newly reached sub-field cleared first. Once the top sub-field is taken in,
// the entry goes on downward: the selection moves one sub-field down and
// digits fill it alone. At most the sum of all digit counts is typed; a
// further digit is ignored until the entry ends.
#pragma once

namespace subfield {

constexpr int kMax = 5;

struct Table {
    int count = 0;
    int digits[kMax] = {};
    int columns[kMax] = {};
    int minima[kMax] = {};
    int maxima[kMax] = {};
};

class Entry {
public:
    void Layout(const Table &table);
    const Table &Tables() const { return table; }

    int Count() const { return table.count; }
    int Selected() const { return selected; }
    // The text column of the selected sub-field's last digit.
    int Column() const { return table.columns[selected]; }
    int Value(int i) const { return values[i]; }
    const int *Values() const { return values; }
    int *Values() { return values; }
    void Value(int i, int v) { values[i] = v; }
    bool Negative() const { return negative; }
    void Negative(bool on) { negative = on; }
    int Typed() const { return typed; }
    int TotalDigits() const { return totalDigits; }
    bool SignedOffset() const { return signedOffset; }
    void SignedOffset(bool on) { signedOffset = on; }

    // Selects sub-field i (clamped to the sub-fields) and starts a new entry
    // state above it (the digits typed so far stay counted).
    void Select(int i);
    // Ends the typed entry and reselects the selected sub-field.
    void EndEntry();
    // Ends the typed entry without reselecting (the wheel's way).
    void EndEntryKeepSelection();
    // One typed digit 0..9; false when it was ignored.
    bool Digit(int d);
    // "UP" (+step) or "DOWN" (-step) on the selected sub-field, after the
    // entry ended; the step is reversed for a negative offset. False when
    // refused (the value is as it was).
    bool Step(int step);
    // The carry loop from the selected sub-field with `delta` (already in
    // magnitude terms). False when refused.
    bool Carry(int delta);
    // The wheel: the wheel counter's target for the selected sub-field (one
    // beyond either end at most) reached by carrying the difference; the
    // typed entry ends without reselecting. False when refused.
    bool WheelTo(int target);
    // The first sub-field whose value is outside its range, or -1.
    int FirstOutOfRange() const;

private:
    Table table;
    int values[kMax] = {};
    bool negative = false;
    bool signedOffset = false;
    int selected = 0;
    int typed = 0;
    int totalDigits = 0;
    int entryTop = 0;
    int remaining = 0;
    int nextSub = 0;
    bool downward = false;

    void TakeInNext();
    void ShiftIn(int digit);
    void CrossZero(const int *copy);
};

}  // namespace subfield
