// The pages that pick a stored locate point by number and show it: line 0
// the point's time, line 1 the label ("LOC" unless given), the point field
// (a LocateIDField, every point or only the editable ones) and the point's
// name ("UNDEFINED" for a number that names no point, blanks for a point
// that has no name). A character blinks at column 15 of line 0.
//
// | key                  | what it does                                         |
// |----------------------|------------------------------------------------------|
// | RIGHT                | nothing (the name is shown, not edited)              |
// | ENTER, STOP (FP)     | Accept                                               |
// | CANCEL, the cancel   | Cancel                                               |
// | keys                 |                                                      |
// | any other            | the point field (digits, UP, DOWN, the mark keys,    |
// |                      | letters, the wheel), then the base (the transport)   |
//
// RecallLocDialog locates to the chosen point ("R" blinks, RECALL LOC lit
// while open, RECALL LOC again cancels):
//
// | key                        | what it does                                       |
// |----------------------------|----------------------------------------------------|
// | ENTER, STOP (FP)           | locate to the chosen point; a number naming no     |
// |                            | point shows "UNDEFINED" for one second instead      |
// | REWIND, REWIND (FP)        | locate to the nearest start or end of audio before  |
// | FASTFWD, FASTFWD (FP)      | ... or after the position                           |
// | AUTO PLAY                  | auto play on or off                                 |
// | "-"                        | the point at or before the position (the one before |
// |                            | when it lies exactly there), located; with no point |
// |                            | at or before it, nothing and the page stays         |
// | "+"                        | the point after the position, located               |
//
// With the cue flag (opened from the root page) a locate applies the
// project's pre-roll and lets auto play start playback; from a time-entry
// page neither. Every locate is kept to the valid audio of the project.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/LocateBlink.h"
#include "model/SampleNumber.h"

class LocateIDField;
class TextField;

class LocatePointDialog : public FieldDialog {
public:
    LocatePointDialog(char blink, const char *label, int level, unsigned key1, unsigned key2);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;
    void AddFields() override;

    // The point field's change callback: shows the point's time, label and
    // name.
    void SetLocID(int id, int type);

    LocateIDField *PointField() const { return pointField; }
    TextField *NameField() const { return nameField; }
    const char *Label() const { return label; }

protected:
    // The label, the point field (every point with `allPoints`, else only
    // the editable ones) and the name field.
    void AddPointFields(int allPoints);

private:
    LocateBlink blink;
    LocateIDField *pointField = nullptr;
    TextField *nameField = nullptr;
    const char *label;
    // Set once the fields are made and shown: the callback of the point
    // field's opening choice finds nothing to draw on before.
    bool ready = false;
};

class RecallLocDialog : public LocatePointDialog {
public:
    RecallLocDialog(int cue, const char *label, int level);
    void Initialize() override;
    void Finish() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;

    // Locates to `sample`: with the cue flag less the pre-roll, then kept
    // between the first and the last valid sample.
    void Cue(SampleNumber sample);
    int CueFlag() const { return cue; }

private:
    // "-" (step -1) and "+" (step 1).
    int NearPoint(int step);

    int cue;
};
