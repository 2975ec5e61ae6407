// The shared edit record the edit chains fill step by step, the flag that
// says whether the running chain modifies the last edit, and the common
// ending every chain's last page runs.
//
// Rules of the room:
// - There is one record for the whole program (Edit_NPEStruct); every page
//   reaches it through Edit_Edit. One chain runs at a time, on the dialog
//   manager's task only.
// - A chain's first page loads the record from the controller's current
//   edit parameters (Edit_GetData); each page fills its part; the last page
//   writes it back (Edit_SetData) just before the controller's edit runs.
// - A modify chain (Edit_ModifyFlag set) starts after Controller::UndoNPE
//   exchanged the controller's parameters with those of the last edit:
//   writing the record back first undoes that edit, so the new one takes
//   its place. MODIFY EDIT, CANCEL and MENU/PREV on a page of such a chain
//   exchange the parameters back and close the chain (Edit_ModifyCancel).
#pragma once

#include "model/NPEData.h"
#include "rtx/ErrorCodes.h"

class Controller;
class Dialog;
class LongOpBlock;

// The record the chains fill.
extern NPEData Edit_NPEStruct;
// The pointer every page reaches the record through.
extern NPEData *const Edit_Edit;
// Non-zero while the record describes a modify, else 0. Set by every
// Edit_GetData.
extern int Edit_ModifyFlag;

// Loads the controller's current edit parameters into the record and sets
// the modify flag to `modify`. Without a controller the record is reset to
// its defaults.
void Edit_GetData(int modify);
// Writes the record back as the controller's edit parameters (the
// controller keeps its own crossfade type); with the modify flag set, the
// edit being modified is undone first.
void Edit_SetData();
// On a modify chain, MODIFY EDIT, CANCEL and MENU/PREV put the controller's
// parameters back as they were before the modify and answer 1 (the page
// then closes the chain with its Cancel); every other key, or any key
// outside a modify, answers 0 and changes nothing.
int Edit_ModifyCancel(unsigned key);

// A modify chain's first page calls Edit_ModifyBegun once it has loaded
// the record; Edit_ModifyEnded, when the chain closes, puts the
// controller's parameters back as before the modify unless the chain ran
// its edit (Edit_SetData) or was abandoned (Edit_ModifyCancel) meanwhile:
// a chain that a refusal closed leaves the parameters as it found them.
void Edit_ModifyBegun();
void Edit_ModifyEnded();

// A controller edit that runs under a long-operation block.
using EditOperation = err::Code (Controller::*)(LongOpBlock *);

// The common ending of a chain, on its last page: under a blink block with
// the default "    WORKING     " text the record is written back and the
// edit runs. Success closes the chain (the page's Complete()). A failure
// shows "NO DISK SPACE" over `failure` and closes the chain when the
// message is dismissed; when the chain was a modify, the edit undone for
// it is redone first, so a modify that fails leaves the project as it was
// before the modify.
// `blinkText` replaces the default text (null: the default).
int Edit_RunEdit(Dialog *page, EditOperation operation, const char *failure, const char *blinkText = nullptr);
// The same ending without its answer on the page: the edit's result, the
// earlier edit of a failed modify already redone.
err::Code Edit_Run(Dialog *page, EditOperation operation, const char *failure, const char *blinkText = nullptr);
