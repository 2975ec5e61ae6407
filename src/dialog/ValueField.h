// The choice field: one of up to 50 texts shown in its W columns, chosen
// with a letter key (the next choice that starts with it), UP and DOWN
// (no wrap), the jog wheel (through a wheel counter over the choices) or
// the touch strip (the strip's length spread over the choices).
//
// A choice string is a row of choice texts, each introduced by "&"
// ("&OFF&ON"); text before the first "&" is ignored, and blanks inside or
// after a choice text belong to it. The caller's string must outlive the
// field; the field parses its own copy. A dialog may instead add its
// choices with AddValue (texts that outlive the field).
//
// SetValue is the one way a choice changes with a display and a callback:
// it clamps, shows, and then calls the change callback with the index as
// asked (before clamping), also when nothing changed. Value(int) only sets
// the index.
#pragma once

#include <memory>

#include "dialog/Field.h"
#include "util/WheelMap.h"

class ValueField : public EditField {
public:
    static constexpr int kMaxValues = 50;

    ValueField(int id, int x, int y, int w, const char *choices, int initial, int editFlag);

    // Parses the choices, then sets the counter to the initial choice.
    void Initialize(Dialog *dialog) override;
    int ButtonPress(unsigned key) override;
    void Wheel(int delta) override;
    void Strip(unsigned event, unsigned position) override;
    // W blanks, then the current choice's text.
    void Show() const override;
    virtual void SetValue(int index);

    // Adds the choices of the choice string (nothing without one).
    void InitValues();
    // No choices, the counter over 0..-1.
    void ResetValues();
    // Appends a choice; the 51st and later are dropped with "ValueField():
    // TOO MANY VALUES!".
    void AddValue(const char *text);
    int Value() const { return current; }
    void Value(int index) { current = index; }
    int Count() const { return count; }
    // The current choice's text.
    const char *Name() const { return values[current >= 0 && current < kMaxValues ? current : 0]; }
    // A new copy of the current choice's text as written in the choice
    // string (between its "&" and the next); null when it is empty or the
    // field was not built from a string.
    std::unique_ptr<char[]> Selection() const;
    void FuncPtr(FieldCallback callback) { onChange = callback; }

private:
    // The counter over 0..count-1 (its value is not touched).
    void CounterRange();

    int current;
    int count = 0;
    const char *values[kMaxValues];
    const char *choices;
    WheelCounter counter{0, -1, 4};
    FieldCallback onChange;
};

// What the vari-speed page does with the unit its units field chose. The
// page implements it and installs itself while it is open; until then
// nothing listens.
class VariSpeedUnits {
public:
    virtual ~VariSpeedUnits() = default;
    virtual void SetUnits(int units) = 0;
};

// A choice field of vari-speed units: after every SetValue it tells the
// installed listener the chosen unit.
class VariSpeedUnitsField : public ValueField {
public:
    VariSpeedUnitsField(int id, int x, int y, int w, const char *choices, int initial);
    void SetValue(int index) override;
    // The listener (null: none).
    static void Listener(VariSpeedUnits *listener);
    static VariSpeedUnits *Listener();
};
