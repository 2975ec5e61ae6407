// The run-time option page: open while an option line is typed on the keys
// (the option filter collects the line). "STOP (FP)", "MENU/ESC (FP)",
// "ENTER" and "CANCEL" close it and its whole chain; every other key gets
// the common key handling.
#pragma once

#include "dialog/Dialog.h"

class OptionDialog : public Dialog {
public:
    explicit OptionDialog(int level);
    int ButtonPress(unsigned key) override;
};
