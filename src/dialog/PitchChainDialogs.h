// The pitch change chain: the pitch of a time range of some tracks changed
// by a number of cents. Unlike the other chains it does not end in one
// controller edit: its last page prepares the edit's undo level, sets the
// archiver up for an export of the current project's flattened audio of
// the chosen tracks and queues the export job (33) to the background task
// manager, which runs on after the pages have closed. How that job applies
// the change and brings the audio back is the job's business, not the
// chain's.
//
// | page                  | LCD                                        | ENTER                    |
// |-----------------------|--------------------------------------------|--------------------------|
// | PitchFromTracksDialog | "PITCH    :TRACKS" / "&ALL    &TRACK ARM"  | the tracks               |
// | PitchDeltaDialog      | "PITCH CORRECTION" / "  xxxx.xx cents"     | the job queued           |
//
// The change is hundredths of a cent, -99900 to 99900 (-999.00 to +999.00
// cents); a new change (the track page made with the first-step flag)
// starts at 0.00, and 0 accepted shows "NO PITCH CHANGE".
//
// A background job already running is looked at before anything is
// written: a copy, move or export job may be cancelled ("%s IN PROGRESS" /
// "CANCEL?", YES first); the page then waits, blinking, until the job has
// stopped, so the archiver's settings never change under a running export.
// NO, a job that does not stop in time and a job of any other kind give "
// TASK RUNNING!  " / "   TRY LATER    " and close the chain with nothing
// written and no undo level prepared.
//
// The modify of the last pitch change starts on PitchXfadeDialog ("PITCH:
// XFADE") and runs PitchFromStartDialog and PitchFromEndDialog (the range
// checked with a MID crossfade) before the track page, first-step flag
// clear. The track and modify pages name PITCH as their cancel key; the
// value page has none. Low memory refuses the chain ("OUT OF MEMORY" /
// "CAN'T FIX PITCH").
#pragma once

#include "dialog/EditChainDialogs.h"
#include "dialog/FieldDialog.h"

class NumericField;

class PitchFromTracksDialog : public ChainTracksDialog {
public:
    PitchFromTracksDialog(int firstStep, int level);
    int Accept() override;
};

class PitchDeltaDialog : public FieldDialog {
public:
    static constexpr long kMinimum = -99900, kMaximum = 99900;
    // The undo level's operation code and the job the page queues.
    static constexpr int kPitchOperation = 13;
    static constexpr int kExportJob = 33;

    explicit PitchDeltaDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *Selection() override;
    NumericField *ValueField() const { return valueField; }

private:
    // Whether the job may be queued now: no job runs, or the running one
    // was cancelled and has stopped. Otherwise the refusal is on top.
    bool JobMayStart();
    // The archiver set for the export of the chosen tracks' flattened
    // audio onto the boot volume, and its data set filled.
    void PrepareExport();

    NumericField *valueField = nullptr;
};

class PitchXfadeDialog : public ChainXfadeDialog {
public:
    explicit PitchXfadeDialog(int level) : ChainXfadeDialog(editchain::kPitch, level) {}
};

class PitchFromStartDialog : public ChainFromStartDialog {
public:
    explicit PitchFromStartDialog(int level) : ChainFromStartDialog(editchain::kPitch, level) {}
};

class PitchFromEndDialog : public ChainFromEndDialog {
public:
    explicit PitchFromEndDialog(int level) : ChainFromEndDialog(editchain::kPitch, level) {}
};
