// The time entry pages: locate to a typed time, to a time plus or minus a
// typed offset, and the time calculator that sets the sync offset.
//
// | page               | opened by                                  | ENTER                       |
// |--------------------|--------------------------------------------|-----------------------------|
// | EnterTimeDialog    | ENTER TIME on the root page                | locate to the time typed;   |
// |                    |                                            | it is kept as the last time |
// | AddTimeDialog      | "+" on the root page (on the position), in | locate to base + offset;    |
// | SubtractTimeDialog | ENTER TIME (on the time typed so far) or a | it and the page it came     |
// | ("-")              | transport time entry                       | from close                  |
// | TimeCalcDialog     | CALC on the root page                      | the sync offset: internal   |
// |                    |                                            | minus external time         |
//
// EnterTimeDialog opens on the last time accepted in it during this run
// (the project's start before the first). The first digit typed starts a
// new time instead of editing that preset: from zero in timecode display,
// from the project's start in bars and beats or feet and frames (whose
// counters count from there). The entry stands on line 1.
//
// The offset pages show the base time on line 0 in the counter's units and
// blink their sign ("+" or "-") at column 15 of line 0; the offset is typed
// on line 1 from zero. The engine adds or subtracts it on its circular
// timeline (RI8::AddOffset, RI8::SubtractOffset).
//
//   TimeCalcDialog:   00:01:00:00        the internal time (the position)
//                     00:00:58:00   EX   the external time (the sync master)
//
// Both times can be corrected before ENTER; the offset is stored as a
// magnitude with a sign flag (1 when the internal time is before the
// external one), the project marked dirty.
//
// Rules of the room: dialog manager task only. The last time lives for the
// whole run; a time is always biased, as the project keeps it.
#pragma once

#include <string>

#include "dialog/LocateBlink.h"
#include "dialog/SMPTEDialog.h"
#include "model/SampleNumber.h"

class SampleField;

class EnterTimeDialog : public SMPTEDialog {
public:
    // `locate`: passed on to the locate (with auto play on, play starts).
    EnterTimeDialog(int locate, int level);
    ~EnterTimeDialog() override;

    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Accept() override;
    SampleNumber InitialTime() override;

    int LocateFlag() const { return locate; }
    // The last time accepted this run (invalid before the first).
    static SampleNumber LastTime();
    // Forgets it, as at the start of a run (tests).
    static void ResetLastTime();

private:
    int locate;
    int fresh = 1;
};

class TimeOffsetDialog : public SMPTEDialog {
public:
    struct Kind {
        char sign;  // '+' or '-': shown blinking
        int add;    // 1 add, 0 subtract
        unsigned cancelKey;
    };
    TimeOffsetDialog(SampleNumber base, const Kind &kind, int locate, int level);
    ~TimeOffsetDialog() override;

    void AddFields() override;
    int Tick() override;
    int Accept() override;

    SampleNumber Base() const { return base; }
    int LocateFlag() const { return locate; }
    int AddFlag() const { return add; }
    const std::string &BaseText() const { return baseText; }

private:
    SampleNumber base;
    int add;
    int locate;
    LocateBlink blink;
    std::string baseText;
};

class AddTimeDialog : public TimeOffsetDialog {
public:
    AddTimeDialog(SampleNumber base, int locate, int level);
    ~AddTimeDialog() override;
};

class SubtractTimeDialog : public TimeOffsetDialog {
public:
    SubtractTimeDialog(SampleNumber base, int locate, int level);
    ~SubtractTimeDialog() override;
};

class TimeCalcDialog : public FieldDialog {
public:
    explicit TimeCalcDialog(int level);
    ~TimeCalcDialog() override;

    void Initialize() override;
    int Accept() override;
    void AddFields() override;

    SampleField *InternalField() const { return internalField; }
    SampleField *ExternalField() const { return externalField; }

private:
    SampleField *internalField = nullptr;
    SampleField *externalField = nullptr;
};
