// The modify of the last edit (MODIFY EDIT, and "MODIFY EDIT" in
// "MAIN/EDIT MENU:") and the re-punch of a recording, its modify chain.
//
// ModifyEditDialog::NewDialog looks at the current undo level and gives the
// page the caller pushes:
//
// | current level                                | page                                          |
// |----------------------------------------------|-----------------------------------------------|
// | the song keeps no undo level                 | "  CAN'T MODIFY  " / "ZERO UNDO LEVELS"       |
// | a RECORD whose take is not on the clipboard  | "  CAN'T MODIFY  " / " MULTIPLE PUNCH "       |
// | none (0), undone, REVERSE (9), IMPORT (10),  | "NO ACTIVE EDIT" / "PRESS ANY BUTTON"         |
// | a RECORD on a card interleaving at 192 kHz   |                                               |
// | or one without punch points                  |                                               |
// | modifiable, free memory low                  | "OUT OF MEMORY" / "CAN'T DO MODIFY"           |
// | RECORD                                       | RePunchXfadeDialog ("RECORD:    XFADE")       |
// | CUT, COPY, ERASE, INSERT                     | the chain's crossfade page (EditChainDialogs) |
// | PASTE, MOVE, SLIDE, LOOP, GAIN, PITCH        | the chain's crossfade page                    |
//
// Every page is made with the caller's level, so a message closes the menu
// pages beneath it when dismissed. Before a chain's first page is given,
// the controller's edit parameters are exchanged with those the level saved
// (Controller::UndoNPE), so the chain starts from the edit as it was done,
// and the transport is located to it: the punch-in of a recording (with
// the REC IN and REC OUT marks on its punch points) and the destination of
// a paste, the source IN of every other edit.
//
// The re-punch chain: "RECORD:    XFADE" (the record crossfade, in and out
// alike) → "RECORD:       IN" → "RECORD:      OUT" → the recording undone
// and its take laid again between the new points (Controller::NPERePunch).
// The points must lie inside the punch range recorded (the record's
// FromStart to FromEnd); a point outside it shows "IN POINT BEFORE" (or
// BEYOND, or "OUT POINT ...") over " ORIGINAL PUNCH" for two seconds, then
// the page offers the range's limit, the transport there. The standing
// crossfade times are the same after the re-punch as before it. A
// re-punch that fails redoes the recording on its tracks before "MODIFY
// FAILED" shows, so the take is as it was. MODIFY EDIT, CANCEL and
// MENU/PREV abandon the chain (Edit_ModifyCancel).
//
// RePunchToTracksDialog is the re-punch's track page; no page or menu
// entry makes one, so the re-punch always works on the recorded tracks.
//
// Rules of the room: dialog manager's task only; the undo, locate, mark
// and edit operations are controller commands the pages wait for.
#pragma once

#include "dialog/SMPTETransportDialog.h"
#include "dialog/TrackSelectDialog.h"
#include "dialog/XfadeDialog.h"

class Dialog;

class ModifyEditDialog {
public:
    // The first page of the modify of the last edit, or the message that
    // says why there is none, made with `level`.
    static Dialog *NewDialog(int level);
};

// The re-punch's crossfade: one time for the punch in, the punch out and
// the edit crossfade of the re-punch.
class RePunchXfadeDialog : public XfadeDialog {
public:
    explicit RePunchXfadeDialog(int level);
    ~RePunchXfadeDialog() override;
    void Initialize() override;
    int Accept() override;
    void AddFields() override;
};

// The new punch-in.
class RePunchFromStartDialog : public SMPTETransportDialog {
public:
    explicit RePunchFromStartDialog(int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    SampleNumber InitialTime() override;
};

// The new punch-out; its Accept runs the re-punch.
class RePunchFromEndDialog : public SMPTETransportDialog {
public:
    explicit RePunchFromEndDialog(int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    SampleNumber InitialTime() override;
};

// The tracks of a re-punch: SAME (the recorded tracks) or TRACK ARM.
class RePunchToTracksDialog : public TrackSelectDialog {
public:
    explicit RePunchToTracksDialog(int level);
    void Initialize() override;
    const char *FormatString() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;

    // Before the page opens: track keys beyond this unit's tracks are
    // ignored.
    void InOnlyFlag(int on) { inOnly = on; }
    int XfadeType() const { return xfadeType; }

private:
    int inOnly = 0;
    int xfadeType = 0;
};
