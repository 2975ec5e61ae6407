// The shell pages of the dialogs that the root page's keys open and that no
// menu entry opens: the locate and time entries, the slide and slip pages
// and the export chain. Each keeps its class name and its constructor
// arguments and shows its class on the LCD, as every shell does
// (dialog/DialogShells.h), until its own page is built.
#pragma once

#include "dialog/ChangeLocDialog.h"
#include "dialog/DialogShells.h"
#include "dialog/MarkLocDialog.h"
#include "dialog/RollAndClipDialogs.h"  // IWYU pragma: export

class MorvaDirExplorer;

#define MORVA_ROOT_LEVEL_SHELLS(X)                                                                                     \
    X(TimeCalcDialog)                                                                                                  \
    X(SoundMasterVariSpeedDialog)                                                                                      \
    X(SlipDialog)                                                                                                      \
    X(ExportFormatDialog)                                                                                              \
    X(ExportToDialog)                                                                                                  \
    X(ExportLinearDialog)                                                                                              \
    X(ExportStereoTracksDialog)

#define MORVA_ROOT_LEVEL_SHELL_CLASS(Name)                                                                             \
    class Name : public DialogShell {                                                                                  \
    public:                                                                                                            \
        explicit Name(int level) : DialogShell(#Name, Ints({level}), level) {}                                         \
    };
MORVA_ROOT_LEVEL_SHELLS(MORVA_ROOT_LEVEL_SHELL_CLASS)
#undef MORVA_ROOT_LEVEL_SHELL_CLASS

// A mode (or a flag) before the level.
#define MORVA_ROOT_MODE_SHELLS(X) X(EnterTimeDialog) X(SlideDialog) X(ServerExportUserNameDialog)
#define MORVA_ROOT_MODE_SHELL_CLASS(Name)                                                                              \
    class Name : public DialogShell {                                                                                  \
    public:                                                                                                            \
        Name(int mode, int level) : DialogShell(#Name, Ints({mode, level}), level) {}                                  \
    };
MORVA_ROOT_MODE_SHELLS(MORVA_ROOT_MODE_SHELL_CLASS)
#undef MORVA_ROOT_MODE_SHELL_CLASS

// The export of the tracks as mono files: the level, then the chain's
// three modes.
class ExportTracksDialog : public DialogShell {
public:
    ExportTracksDialog(int level, int mode, int a, int b)
        : DialogShell("ExportTracksDialog", Ints({level, mode, a, b}), level)
    {}
};

// The choice of the export's destination folder on a device: the device's
// browser, the level, whether folders may be made and whether any folder
// may be chosen.
class ExportExploreDirDialog : public DialogShell {
public:
    ExportExploreDirDialog(MorvaDirExplorer *explorer, int level, bool makeFolders, bool anyFolder)
        : DialogShell("ExportExploreDirDialog",
                      Pointer(explorer, "explorer") + ", " + Ints({level, int(makeFolders), int(anyFolder)}), level),
          explorer(explorer)
    {}
    MorvaDirExplorer *Explorer() const { return explorer; }

private:
    MorvaDirExplorer *explorer;
};
