// The slide chain: the audio of some tracks between IN and OUT shifted by a
// signed time, applied live so the time can be trimmed by ear.
//
// | page                  | prompt                                    | ENTER                          |
// |-----------------------|-------------------------------------------|--------------------------------|
// | SlideDialog           | "SLIDE:" / "&EDIT   &REAL-TIME"           | the chain, or the slip page    |
// |                       | (only with the slip option, "/SLIP")      | (dialog/SlipDialog.h)          |
// | SlideFromTracksDialog | "SLIDE:    TRACKS" / "&ALL    &TRACK ARM" | the tracks                     |
// | SlideTimeDialog       | "SLIDE:      TIME"                        | the slide at the time shown    |
// | SlideUnitsDialog      | "SLIDE TIME UNITS" / FRAMES (or BEATS),   | the unit of the time page      |
// |                       | MSECS                                     |                                |
//
// The time page types the slide in milliseconds ("   xxxxx MSEC", -9999 to
// 9999) or, with the units preference 1, in the project's display units
// with the sign shown at column 0 of line 1 ("-" and "+" set it). Other
// stored units show no field and slide by 0. PLAY applies the slide and
// plays the range from its pre-roll; while it plays, passing OUT plus the
// project's post-roll stops, slides again with the time shown and replays,
// so every change is heard on the next pass. The first application runs
// the controller's slide start, which keeps the tracks as they were; every
// later one slides from those copies, and the undo level is rewritten with
// the final time each time. ENTER applies the time and closes the chain;
// SLIDE or CANCEL leave what was applied in place.
//
// The modify of the last slide runs SlideXfadeDialog ("SLIDE:     XFADE"),
// SlideFromStartDialog, SlideFromEndDialog (the range checked with the
// record's crossfade type) and the track page with the first-step flag
// clear. Every page but the units page names SLIDE as its cancel key.
#pragma once

#include "dialog/EditChainDialogs.h"
#include "dialog/FieldDialog.h"
#include "dialog/SelectionDialog.h"

class NumericField;
class SampleField;

class SlideDialog : public SelectionDialog {
public:
    SlideDialog(int firstStep, int level);
    const char *FormatString() override { return "SLIDE:          \n&EDIT   &REAL-TIME"; }
    int InitialValue() override { return 0; }
    int Accept() override;
    int FirstStep() const { return firstStep; }

private:
    int firstStep;
};

class SlideFromTracksDialog : public ChainTracksDialog {
public:
    SlideFromTracksDialog(int firstStep, int level);
    int Accept() override;
};

class SlideTimeDialog : public FieldDialog {
public:
    // The units preference's values.
    enum Units : int { kMilliseconds = 0, kDisplayUnits = 1 };
    static constexpr long kMaxMilliseconds = 9999;

    explicit SlideTimeDialog(int level);

    void AddFields() override;
    const char *Selection() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;
    int Accept() override;
    int Cancel() override;

    // Applies the time shown (see the header); with `play` the range then
    // plays from its pre-roll. Answers the page's pop count.
    int SlideAll(int play);
    // The slide in samples that the field shows (0 without a field).
    int SlideSamples();
    // The milliseconds field's start value for a slide of `samples` at
    // `rate`: worked out in 64 bits and held to the field's range, so a long
    // slide shows the field's end, never a wrapped number.
    static long StartMilliseconds(long long samples, unsigned long rate);

    NumericField *MillisecondsField() const { return msField; }
    SampleField *TimeField() const { return timeField; }
    int Playing() const { return playing; }
    int SlideStarted() const { return started; }

private:
    // Whether the field holds a time that can be applied; else "INVALID
    // TIME" is shown over the page.
    bool ValidTime();
    int Replay();
    void StopPlaying();
    void ShowSign();

    NumericField *msField = nullptr;
    SampleField *timeField = nullptr;
    int playing = 0;
    int started = 0;
    bool failed = false;
    char selectionText[28] = {};
};

class SlideUnitsDialog : public SelectionDialog {
public:
    explicit SlideUnitsDialog(int level);
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
};

class SlideXfadeDialog : public ChainXfadeDialog {
public:
    explicit SlideXfadeDialog(int level) : ChainXfadeDialog(editchain::kSlide, level) {}
};

class SlideFromStartDialog : public ChainFromStartDialog {
public:
    explicit SlideFromStartDialog(int level) : ChainFromStartDialog(editchain::kSlide, level) {}
};

class SlideFromEndDialog : public ChainFromEndDialog {
public:
    explicit SlideFromEndDialog(int level) : ChainFromEndDialog(editchain::kSlide, level) {}
};
