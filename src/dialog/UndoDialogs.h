// The undo and redo pages: each names the level it works on and asks NO or
// YES; the redo of a recording first asks on which of the recorded tracks.
//
// | page             | opened by                      | line 0                       | YES runs            |
// |------------------|--------------------------------|------------------------------|---------------------|
// | UndoDialog       | UNDO (73), the menu's UNDO     | "UNDO CUT?      L3"          | Controller::UndoEdit|
// | RedoTracksDialog | REDO (428) on a recording      | "REDO RECORD TRKS"           | pushes RedoDialog   |
// | RedoDialog       | REDO on any other level        | "REDO CUT?      L3"          | Controller::RedoEdit|
//
// The name is the level's operation with a question mark, left in eight
// columns; the count ("L" and the number of levels in effect; on the redo
// page one more, the level it would bring back) fills the last three and is
// left out when the song keeps a single level. Both pages open on YES.
//
// Before the question the transport is located to where the edit was and
// the marks are set to its range, so the user sees what will change:
//
// | level's operation | located to                               | marks set                         |
// |-------------------|------------------------------------------|-----------------------------------|
// | RECORD            | its ToStart (the punch-in)               | REC IN and REC OUT at its punch   |
// |                   |                                          | points; IN and OUT at its range   |
// |                   |                                          | with the auto mark preference     |
// | PASTE             | its ToStart (the destination)            | none (IN, OUT and SYNC stay)      |
// | any other         | its FromStart                            | IN, OUT and SYNC at its range     |
//
// A position that is not defined falls back to FromStart, then (undo only)
// the cursor position saved with the level, then where the transport was.
// The undo page takes its parameters from the level (Song::UndoNPE); the
// redo page from the controller's current edit parameters, which after an
// undo are those of the undone edit.
//
// The refusals are messages that close the page with them: "  CANNOT UNDO"
// / "0 LEVEL SELECTED" (undo switched off), " MAXIMUM LEVEL" / "NOTHING TO
// UNDO" (the current level was undone already), "NOTHING TO UNDO" (a level
// never used), "NOTHING TO REDO" / "ZERO UNDO LEVELS" and "NOTHING TO REDO"
// (no undone level after the current one), "OUT OF MEMORY" / "CAN'T DO
// EDIT" (the tracks page below MORVA_lowMemLimit KB of free memory).
//
// The tracks page (a track page, dialog/TrackSelectDialog.h) works on the
// shared edit record that the REDO entry loaded: SAME stands for the tracks
// the recording changed. Only the keys of the recorded tracks count; the
// first on SAME moves to TRACK ARM with every recorded track but that one.
// Accepting with tracks picked stores them as the record's destination
// tracks and opens the redo page over it, whose YES closes both: the
// controller redoes a recording only on the tracks of its edit mask, which
// this page set. MODIFY EDIT, MENU/PREV and CANCEL close the tracks page
// and leave the controller's edit parameters as they are.
//
// Rules of the room: dialog manager's task only; the undo, redo, locate
// and mark operations are controller commands the pages wait for, under
// a blink block.
#pragma once

#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"
#include "dialog/TrackSelectDialog.h"
#include "model/SampleNumber.h"

class NPEData;

namespace undopage {
// Levels whose operation is set and that are in effect (not undone).
int ActiveLevels();
// Locates to where the edit `p` describes and sets the marks to its range,
// by `operation` (the table above); `saved` is the level's saved cursor
// position (invalid: none) and `fallback` the last choice.
void LocateAndMark(const NPEData &p, int operation, SampleNumber saved, SampleNumber fallback);
}  // namespace undopage

class UndoDialog : public SelectionDialog, public NamedPage {
public:
    explicit UndoDialog(int level);

    const char *ClassName() const override { return "UndoDialog"; }
    void Initialize() override;
    int Accept() override;
    const char *FormatString() override;
    int InitialValue() override { return 1; }

private:
    char text[48] = {};
};

class RedoDialog : public SelectionDialog, public NamedPage {
public:
    explicit RedoDialog(int level);

    const char *ClassName() const override { return "RedoDialog"; }
    void Initialize() override;
    int Accept() override;
    const char *FormatString() override;
    int InitialValue() override { return 1; }

private:
    char text[48] = {};
};

class RedoTracksDialog : public TrackSelectDialog, public NamedPage {
public:
    explicit RedoTracksDialog(int level);

    const char *ClassName() const override { return "RedoTracksDialog"; }
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    const char *FormatString() override { return "REDO RECORD TRKS\n&SAME   &TRACK ARM"; }
};
