// The menu page's choice field: one line of the LCD showing one of a row of
// texts, moved through by "UP" (the next text), "DOWN" (the previous), the
// jog wheel (one text per step) and the touch strip (its positions 0 to 127
// spread over the texts). Neither the keys nor the wheel wrap.
//
// A small field of the menu page's own, until the dialogs' shared choice
// field takes its place; it keeps that field's names (AddValue, Value,
// SetValue, ButtonPress, Wheel, Strip, Show). The texts are not copied:
// they must outlive the field (the menu entries' labels do).
#pragma once

class MenuValueField {
public:
    static constexpr int kMaxValues = 50;

    MenuValueField(int x, int y, int width, int initial);
    // Appends a text; more than kMaxValues are dropped with a log line.
    void AddValue(const char *text);
    int Value() const { return current; }
    int Count() const { return count; }
    // The shown text, "" without texts.
    const char *Name() const;
    // Clamps to the texts, stores and shows it.
    void SetValue(int index);
    // "UP" and "DOWN" move by one; every other key is left alone. 0.
    int ButtonPress(unsigned key);
    void Wheel(int delta);
    void Strip(unsigned event, unsigned position);
    // Blanks the field's columns, then writes the shown text.
    void Show() const;

private:
    int x;
    int y;
    int width;
    int current;
    int count = 0;
    const char *values[kMaxValues] = {};
};
