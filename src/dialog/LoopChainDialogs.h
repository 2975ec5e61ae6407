// The loop chain: a time range of some tracks repeated a number of times
// after itself, inserting or overwriting (Controller::NPELoop).
//
// | page                 | LCD                                        | ENTER                            |
// |----------------------|--------------------------------------------|----------------------------------|
// | LoopFromTracksDialog | "LOOP:     TRACKS" / "&ALL    &TRACK ARM"  | the tracks                       |
// | LoopModeDialog       | "LOOP:       MODE" / "&INSERT &OVERWRITE"  | INSERT or OVERWRITE              |
// | LoopCountDialog      | "LOOP:      COUNT" / "  xxxx REPEATS"      | the count; the loop runs         |
//
// The count, -999 to 999, opens on the last loop's (the controller's
// current edit parameters); no page resets it, and every count in range,
// zero and negative ones included, reaches the controller as typed: what
// those mean is the loop operation's business.
//
// The modify of the last loop starts on LoopXfadeDialog ("LOOP:
// XFADE") and runs LoopFromStartDialog and LoopFromEndDialog (the range
// checked with a MID crossfade) before the track page, first-step flag
// clear. Every page names LOOP as its cancel key. Low memory refuses the
// chain ("OUT OF MEMORY" / "CAN'T DO LOOP"), a loop the controller could
// not make shows "NO DISK SPACE" / "CAN'T LOOP"; both close the chain.
#pragma once

#include "dialog/EditChainDialogs.h"
#include "dialog/FieldDialog.h"

class NumericField;

class LoopFromTracksDialog : public ChainTracksDialog {
public:
    LoopFromTracksDialog(int firstStep, int level);
    int Accept() override;
};

class LoopModeDialog : public EditModeDialog {
public:
    explicit LoopModeDialog(int level);
    int Accept() override;
};

class LoopCountDialog : public FieldDialog {
public:
    static constexpr long kMinimum = -999, kMaximum = 999;

    explicit LoopCountDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *Selection() override;
    NumericField *CountField() const { return countField; }

private:
    NumericField *countField = nullptr;
};

class LoopXfadeDialog : public ChainXfadeDialog {
public:
    explicit LoopXfadeDialog(int level) : ChainXfadeDialog(editchain::kLoop, level) {}
};

class LoopFromStartDialog : public ChainFromStartDialog {
public:
    explicit LoopFromStartDialog(int level) : ChainFromStartDialog(editchain::kLoop, level) {}
};

class LoopFromEndDialog : public ChainFromEndDialog {
public:
    explicit LoopFromEndDialog(int level) : ChainFromEndDialog(editchain::kLoop, level) {}
};
