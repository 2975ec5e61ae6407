// A long-operation block: a scope object made on the stack around a call
// that may take seconds, which shows (and animates) a text on the LCD while
// the call runs. Printf changes the text to report progress. The LCD side
// comes with the dialog base; the block already keeps its text.
#pragma once

class Dialog;

class LongOpBlock {
public:
    static constexpr int kTextSize = 17;  // 16 characters and the terminator

    explicit LongOpBlock(Dialog *dialog = nullptr, const char *text = "    WORKING     ");
    virtual ~LongOpBlock();
    LongOpBlock(const LongOpBlock &) = delete;
    LongOpBlock &operator=(const LongOpBlock &) = delete;

    // Formats a progress text (cut to 16 characters).
    void Printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    const char *Text() const { return text; }
    Dialog *TheDialog() const { return dialog; }
    // The block that was current when this one started (null when none).
    LongOpBlock *Outer() const { return outer; }
    static LongOpBlock *Current();
    // The block's progress timer: running (non-zero) while the display
    // animates the operation. TimerShowing is program-wide: whether any
    // block now shows with its timer running (the heartbeat shows the
    // screen's busy indicator meanwhile).
    void TimerState(int running);
    int TimerState() const { return timerState; }
    static bool TimerShowing();

private:
    Dialog *dialog;
    char text[kTextSize] = {};
    LongOpBlock *outer;
    int timerState = 0;
};
