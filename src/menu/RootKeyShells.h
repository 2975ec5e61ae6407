// The shell pages of the dialogs that the root page's keys open and that no
// menu entry opens: the locate and time entries (the export chain's pages are dialog/ExportDialogs.h). Each keeps its
// class name and its constructor arguments and shows its class on the LCD, as every shell does (dialog/DialogShells.h),
// until its own page is built.
#pragma once

#include "dialog/ChangeLocDialog.h"
#include "dialog/DialogShells.h"
#include "dialog/ExportDialogs.h"
#include "dialog/MarkLocDialog.h"
#include "dialog/RollAndClipDialogs.h"  // IWYU pragma: export

#define MORVA_ROOT_LEVEL_SHELLS(X)                                                                                     \
    X(TimeCalcDialog)                                                                                                  \
    X(SoundMasterVariSpeedDialog)

#define MORVA_ROOT_LEVEL_SHELL_CLASS(Name)                                                                             \
    class Name : public DialogShell {                                                                                  \
    public:                                                                                                            \
        explicit Name(int level) : DialogShell(#Name, Ints({level}), level) {}                                         \
    };
MORVA_ROOT_LEVEL_SHELLS(MORVA_ROOT_LEVEL_SHELL_CLASS)
#undef MORVA_ROOT_LEVEL_SHELL_CLASS

// A mode (or a flag) before the level.
#define MORVA_ROOT_MODE_SHELLS(X) X(EnterTimeDialog)
#define MORVA_ROOT_MODE_SHELL_CLASS(Name)                                                                              \
    class Name : public DialogShell {                                                                                  \
    public:                                                                                                            \
        Name(int mode, int level) : DialogShell(#Name, Ints({mode, level}), level) {}                                  \
    };
MORVA_ROOT_MODE_SHELLS(MORVA_ROOT_MODE_SHELL_CLASS)
#undef MORVA_ROOT_MODE_SHELL_CLASS
