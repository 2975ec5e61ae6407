// The pages that set where the project's time starts and the two film marks
// measured from it:
//
// | page                   | shows                                  | ENTER                                      |
// |------------------------|----------------------------------------|--------------------------------------------|
// | ProjectStartTimeDialog | "SET START TIME:" over the start, in   | the same start: nothing; an empty project: |
// |                        | time code whatever the display mode    | the start set, the transport at it; with   |
// |                        |                                        | audio: AssignStartDialog one level up      |
// | AssignStartDialog      | "MOVE AUDIO?" NO / YES (NO first)      | YES moves every region by the start's      |
// |                        |                                        | change, NO leaves them on the timeline;    |
// |                        |                                        | then the start set, the transport at it    |
// | FFOAMarkerDialog       | "SET FFOA OFFSET:" "REL TO? ST FFOA"   | AssignOffsetDialog one level up with the   |
// |                        |                                        | reference (0 the start, 1 the FFOA)        |
// | AssignOffsetDialog     | "FFOA OFFSET:" 12:00.0 / 15:00.0 feet  | the offset set (below)                     |
// | LFOAMarkerDialog       | "SET LFOA:" over the song's end count, | the count stored; 9900 feet and more:      |
// |                        | in feet and frames whatever the mode   | "CANT EXCEED 9900"                         |
//
// The offset of the first frame of action from the start: kept relative to
// the FFOA, the FFOA stays on the timeline and the start moves by the
// difference (" CAN'T MOVE SM" when that would put it before the timeline's
// origin); kept relative to the start, the FFOA moves, and audio with it
// when the user says so. An offset other than the machine's default is set
// and then warned of ("WARNING: MACHINE" / " FFOA DIFFERENT"); the offset
// already set closes the page at once. Every start change goes through the
// controller's start-time command, which tells linked units and moves the
// counters and locate points with it.
//
// A move that would push audio off an end of the timeline asks "LOSE
// EARLY" or "LOSE LATE" / "AUDIO?" (CNCL first); CNCL there, or to "MOVE
// AUDIO?", changes nothing: the start, the offset and the audio change
// together in the last page's accept. Everything runs on the dialog
// manager's task.
#pragma once

#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SMPTEDialog.h"
#include "dialog/SelectionDialog.h"

class ProjectStartTimeDialog : public SMPTEDialog, public NamedPage {
public:
    const char *ClassName() const override { return "ProjectStartTimeDialog"; }
    explicit ProjectStartTimeDialog(int level);
    void Initialize() override;
    SampleNumber InitialTime() override;
    int Accept() override;
};

class AssignStartDialog : public SelectionDialog, public NamedPage {
public:
    const char *ClassName() const override { return "AssignStartDialog"; }
    AssignStartDialog(SampleNumber newStart, int level);
    const char *FormatString() override { return "MOVE AUDIO?\n    &NO    &YES"; }
    int InitialValue() override { return 0; }
    int Accept() override;

    SampleNumber NewStart() const { return newStart; }

private:
    SampleNumber newStart;
};

class FFOAMarkerDialog : public SelectionDialog, public NamedPage {
public:
    const char *ClassName() const override { return "FFOAMarkerDialog"; }
    explicit FFOAMarkerDialog(int level);
    const char *FormatString() override { return "SET FFOA OFFSET:\nREL TO? &ST  &FFOA"; }
    int InitialValue() override { return 0; }
    int Accept() override;
};

class AssignOffsetDialog : public SelectionDialog, public NamedPage {
public:
    const char *ClassName() const override { return "AssignOffsetDialog"; }
    // `reference` 0: the start stays; 1: the first frame of action stays.
    AssignOffsetDialog(int reference, int level);
    const char *FormatString() override { return "FFOA OFFSET:\n&12:00.0  &15:00.0"; }
    int InitialValue() override;
    int Accept() override;

    // 12 and 15 feet in the film counter's packed form.
    static constexpr int kOffset12Feet = 0xC0000, kOffset15Feet = 0xF0000;

private:
    // The FFOA moves off the start by `delta`: whether the audio goes with
    // it, asked; false when the user cancelled.
    bool MoveAudioWithOffset(SampleNumber delta);

    int reference;
};

class LFOAMarkerDialog : public SMPTEDialog, public NamedPage {
public:
    const char *ClassName() const override { return "LFOAMarkerDialog"; }
    explicit LFOAMarkerDialog(int level);
    void Initialize() override;
    SampleNumber InitialTime() override;
    int Accept() override;

    // The largest count the film counter holds (just under 9900 feet).
    static constexpr int kLargestCount = 648806399;
};
