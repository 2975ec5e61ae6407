// The shared edit record the edit chains fill step by step, and the flag
// that says whether the chain modifies the last edit. Both belong to the
// dialog manager's task: only dialogs on it read or write them.
#pragma once

#include "model/NPEData.h"

// The record the chains fill.
extern NPEData Edit_Edit;
// 1 while the record describes a modify (writing it back undoes the
// previous edit first), else 0.
extern int Edit_ModifyFlag;

// Loads the controller's current edit parameters into Edit_Edit and sets
// the modify flag to `modify`. Without a controller the record is reset
// to its defaults.
void Edit_GetData(int modify);
