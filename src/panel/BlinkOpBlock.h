// A blink block: a scope object made around an operation that takes a
// moment, which blinks a text on the LCD (the LCD's present text when none
// is given) until the block ends. The LCD side comes with the dialog base;
// until then the block keeps its text where the display and tests read it
// (Current), and counts the blocks shown.
#pragma once

class Dialog;

class BlinkOpBlock {
public:
    static constexpr int kTextSize = 17;  // 16 characters and the terminator

    explicit BlinkOpBlock(Dialog *dialog = nullptr, const char *text = nullptr);
    ~BlinkOpBlock();
    BlinkOpBlock(const BlinkOpBlock &) = delete;
    BlinkOpBlock &operator=(const BlinkOpBlock &) = delete;

    const char *Text() const { return text; }
    Dialog *TheDialog() const { return dialog; }
    // The text the innermost block of this thread blinks; null when none.
    static const char *Current();
    // Blocks made so far, program-wide.
    static int Shown();

private:
    Dialog *dialog;
    char text[kTextSize] = {};
    BlinkOpBlock *outer;
};
