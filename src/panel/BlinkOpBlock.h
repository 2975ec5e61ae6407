// The blink block: the long-operation block the system makes around its
// controller calls (every transport key, mounts, saves). Half a second
// after it starts, LCD line 1 shows its text centred with "+" over its
// first and last character; every further half second the two ends change
// between "+" and a blank, until the block ends (LongOpBlock.h).
#pragma once

#include "panel/LongOpBlock.h"

// The blink: alternately "+" and a blank at both ends of the text, at the
// places of the text's first and last character when the block started.
class BlinkOpTimer : public LongOpTimer {
public:
    BlinkOpTimer(unsigned long oldMask, LongOpText *text);
    ~BlinkOpTimer() override;
    void Tick() override;

private:
    int phase = 0;  // touched only on the tick task
};

class BlinkOpBlock : public LongOpBlock {
public:
    // `text` null: "    WORKING     ".
    explicit BlinkOpBlock(Dialog *dialog = nullptr, const char *text = nullptr);
    // Blocks made so far, program-wide (a count for tests and the log).
    static int Shown();
};
