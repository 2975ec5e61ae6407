// The long-operation blocks' view of the dialogs, the LCD and the
// controller's update mask (panel/LongOpBlock.h): the dialog manager
// installs it while it exists. It reads the program's globals
// (theDialogManager, theDisplay, theController), so one object serves.
#pragma once

class LongOpHost;

LongOpHost *DialogLongOpHost();
