// The gain chain: the level of a time range of some tracks changed by a
// constant gain, or faded from a start gain to an end gain
// (Controller::NPEGainChange).
//
// | page                 | LCD                                        | ENTER                           |
// |----------------------|--------------------------------------------|---------------------------------|
// | GainFromTracksDialog | "GAIN/FADE:TRACKS" / "&ALL    &TRACK ARM"  | the tracks                      |
// | GainStartDialog      | "GAIN CHANGE/FADE" / "START:xxxx.xx dB"    | the start gain (a new change:   |
// |                      |                                            | the end gain too)               |
// | GainEndDialog        | "GAIN CHANGE/FADE" / "END:  xxxx.xx dB"    | the end gain; the change runs   |
//
// Gains are hundredths of a decibel, -14400 to 2100 (-144.00 dB to
// +21.00 dB), typed with two decimals. A new change (the track page made
// with the first-step flag) starts at 0.00 dB: the controller's start and
// end gains are reset before the record is loaded, so no change starts
// from the last one's gains. On a new change the end page opens on the
// start gain just accepted; a modify keeps the end gain of the change it
// modifies.
//
// The modify of the last gain change starts on GainXfadeDialog ("GAIN:
// XFADE") and runs GainFromStartDialog and GainFromEndDialog (the range
// checked with a MID crossfade) before the track page, first-step flag
// clear. The track and modify pages name GAIN/FADE as their cancel key;
// the value pages have none. Low memory refuses the chain ("OUT OF
// MEMORY" / "CANT CHANGE GAIN"), a change the controller could not make
// shows "NO DISK SPACE" / "CANT CHANGE GAIN"; both close the chain.
#pragma once

#include "dialog/EditChainDialogs.h"
#include "dialog/FieldDialog.h"

class NumericField;

class GainFromTracksDialog : public ChainTracksDialog {
public:
    GainFromTracksDialog(int firstStep, int level);
    int Accept() override;
};

// The start and end value pages share their layout; each says which gain
// of the record it shows and what its ENTER does.
class GainValueDialog : public FieldDialog {
public:
    static constexpr long kMinimum = -14400, kMaximum = 2100;

    void AddFields() override;
    const char *Selection() override;
    NumericField *ValueField() const { return valueField; }

protected:
    GainValueDialog(const char *line1, int level);
    virtual int StartValue() const = 0;

private:
    const char *line1;
    NumericField *valueField = nullptr;
};

class GainStartDialog : public GainValueDialog {
public:
    explicit GainStartDialog(int level);
    int Accept() override;

protected:
    int StartValue() const override;
};

class GainEndDialog : public GainValueDialog {
public:
    explicit GainEndDialog(int level);
    int Accept() override;

protected:
    int StartValue() const override;
};

class GainXfadeDialog : public ChainXfadeDialog {
public:
    explicit GainXfadeDialog(int level) : ChainXfadeDialog(editchain::kGain, level) {}
};

class GainFromStartDialog : public ChainFromStartDialog {
public:
    explicit GainFromStartDialog(int level) : ChainFromStartDialog(editchain::kGain, level) {}
};

class GainFromEndDialog : public ChainFromEndDialog {
public:
    explicit GainFromEndDialog(int level) : ChainFromEndDialog(editchain::kGain, level) {}
};
