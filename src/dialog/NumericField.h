// The numeric fields: a whole number between a minimum and a maximum, typed
// calculator-style (each digit enters at the right), stepped with "UP" and
// "DOWN" (faster while the key repeats), dialled with the wheel or set from
// the touch strip, and shown in one of the formats of numeric::NumericText.
//
// | key / event      | NumericField                                                      |
// |------------------|-------------------------------------------------------------------|
// | digit            | a new entry starts from 0 (cursor at the right), else from the    |
// |                  | value; a candidate outside the range is ignored; after W digits   |
// |                  | the focus moves on (+1)                                           |
// | "-" / "+"        | the sign set / cleared, the value 0 clamped into the range       |
// | "UP" / "DOWN"    | step FastValue(W - 1), stopping at the bound; both held: 0        |
// |                  | clamped into the range                                            |
// | wheel / strip    | the wheel counter / Map::StripLong over the range                 |
// | anything else    | the field default ("LEFT" -1, "RIGHT" +1)                         |
//
// Every key but the digits, the wheel, the strip and leaving the field end a
// typed entry. Steps and candidates are computed in 64 bits (see
// NumericValue.h), so no sum wraps back into the range.
//
// The kinds:
// | kind                   | range and format                 | what it adds                         |
// |------------------------|----------------------------------|--------------------------------------|
// | VariSpeedFactorField   | the caller's                     | LimitFactor before, SetFactor after  |
// | ProjectIDField         | 1 .. 999 from the current project| -                                    |
// | DefinedProjectIDField  | as ProjectIDField                | UP/DOWN/wheel only to defined ones   |
// | TrackSelectField       | 0 or 1 .. maximum                | track keys, TRACK n / EDIT n lights, |
// |                        |                                  | a partner kept in step               |
// | TrackPairSelectField   | pairs of tracks, "%2d/%2d"       | track keys, the pair's lights        |
// | PastePointField        | 1 .. count, "%02ld/%02ld", DONE? | -                                    |
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialog/Field.h"
#include "dialog/NumericValue.h"
#include "util/WheelMap.h"

class NumericField : public EditField {
public:
    // flags: bits 0-3 the format (numeric::Format), bit 4 hexadecimal.
    // `extra` is kept and has no meaning (every dialog passes 0).
    NumericField(int id, int x, int y, int w, long value, long minimum, long maximum, int flags, int extra = 0);

    void Initialize(Dialog *dialog) override;
    void LoseFocus() override { EndEntry(); }
    int ButtonPress(unsigned key) override;
    void Wheel(int delta) override;
    void Strip(unsigned event, unsigned position) override;

    // Clamps, keeps the sign of a non-zero value, shows it and reports it.
    virtual void SetValue(long v);
    virtual void ValueToText();
    virtual long TextToValue() const;

    long Value() const { return value; }
    // Stores unclamped, shows, reports nothing.
    void Value(long v);
    long Minimum() const { return minimum; }
    long Maximum() const { return maximum; }
    void Minimum(long m);
    void Maximum(long m);
    void DecimalPoint(int n);
    void EndEntry() { entered = 0; }
    bool IsDigit(unsigned key, int *digit) const;
    int Entered() const { return entered; }
    bool Negative() const { return sign != 0; }

    // The owning dialog's operation called with every stored value.
    void FuncPtr(FieldCallback callback) { onChange = callback; }

protected:
    numeric::Layout Layout() const { return {W(), format, decimals, base}; }
    // "UP" (+1) or "DOWN" (-1) with the other key held or not.
    void StepKey(int direction, unsigned otherKey);
    void Report() const { onChange(Owner(), int(value)); }
    // For the fields that skip numbers (projects a list does not define):
    // a step or a wheel turn goes to the nearest number `next(from,
    // direction)` accepts, 0 meaning none (the value then stays).
    template <class Next>
    void StepSkipping(int direction, Next next)
    {
        EndEntry();
        if (const long n = next(long(value) + direction, direction))
            SetValue(n);
    }
    template <class Next>
    void WheelSkipping(int delta, Next next)
    {
        counter.Add(delta);
        EndEntry();
        const long target = counter.Value();
        if (target == value)
            return;
        const int direction = target > value ? 1 : -1;
        const long n = next(long(value) + direction, direction);
        SetValue(n ? n : value);
    }

    int32_t value;
    int sign = 0;
    int32_t minimum;
    int32_t maximum;
    int format;
    int decimals = 0;
    int base;
    int entered = 0;
    WheelCounter counter;
    int extra;
    FieldCallback onChange;

    // The text buffer's size: a dialog may widen the field after it was
    // made (the vari-speed page does), and the text then needs more room.
    void FitText();

private:
    size_t textSize;
};

// What the vari-speed page does with the factor its factor field holds.
// The page implements it and installs itself while it is open; until then
// the field keeps its range alone.
class VariSpeedFactor {
public:
    virtual ~VariSpeedFactor() = default;
    // The factor the page allows nearest to `factor`.
    virtual long LimitFactor(long factor) = 0;
    virtual void SetFactor(long factor, int flags) = 0;
};

// The vari-speed page's factor: every value passes the page's LimitFactor
// first and goes to its SetFactor(value, 0) after.
class VariSpeedFactorField : public NumericField {
public:
    VariSpeedFactorField(int id, int x, int y, int w, long value, long minimum, long maximum, int flags);
    void SetValue(long v) override;
    // The listener (null: none).
    static void Listener(VariSpeedFactor *listener);
    static VariSpeedFactor *Listener();
};

class ProjectIDField : public NumericField {
public:
    ProjectIDField(int id, int x, int y, int w);
};

class DefinedProjectIDField : public ProjectIDField {
public:
    DefinedProjectIDField(int id, int x, int y, int w) : ProjectIDField(id, x, y, w) {}
    int ButtonPress(unsigned key) override;
    void Wheel(int delta) override;

private:
    // The first defined project from `from` in `direction`, within the
    // range; 0 when none.
    long NextDefined(long from, int direction) const;
};

class TrackSelectField : public NumericField {
public:
    TrackSelectField(int id, int x, int y, int w, long maximum, long value, int allowNone, int logicalOnly);
    void SetFocus() override;
    void LoseFocus() override;
    int ButtonPress(unsigned key) override;
    void SetValue(long v) override;
    // Every later SetValue also sets the partner.
    void MatchField(TrackSelectField *other) { partner = other; }

private:
    int logicalOnly;
    TrackSelectField *partner = nullptr;
};

class TrackPairSelectField : public NumericField {
public:
    TrackPairSelectField(int id, int x, int y, int w, long tracks, long value);
    void Initialize(Dialog *dialog) override;
    int ButtonPress(unsigned key) override;
    void SetValue(long v) override;
    void ValueToText() override;
    void Show() const override;

private:
    void PairLights() const;
    int32_t tracks;
};

class PastePointField : public NumericField {
public:
    PastePointField(int id, int x, int y, long count);
    void SetValue(long v) override;
    void Show() const override;
};
