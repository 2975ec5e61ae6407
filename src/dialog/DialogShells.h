// The shell pages of the dialogs the menu entries open, until each dialog's
// own page is built: one class per dialog, each with the constructor its
// callers use, so a real page can later replace its shell class by class
// without touching a caller.
//
// What every shell does:
// - keeps what it was given: its class name and its constructor arguments,
//   in order, as text ("CutFromTracksDialog(1, 2)"; a pointer argument
//   reads "null" or the kind of object it points to);
// - on opening logs one debug line "Dialog shell: CLASS(ARGUMENTS)" and
//   shows its class name on the LCD (the first 16 characters on line 0,
//   the next 16 on line 1), keeping the controller off both lines;
// - "ENTER" completes it (Dialog::Complete: it and the `level` dialogs
//   under it close), "MENU/PREV" closes it alone (Dialog::Previous); every
//   other key does nothing, so a shell changes no state.
//
// Rules of the room: shells are dialogs like any other (made on the heap,
// the stack's from the push on, used on the dialog manager's task only).
#pragma once

#include <string>
#include <vector>

#include "dialog/Dialog.h"
#include "model/ChannelMask.h"
#include "model/SampleNumber.h"

class CFileManagementList;
class MorvaDirExplorer;

class DialogShell : public Dialog {
public:
    DialogShell(const char *className, std::string arguments, int level);
    void Initialize() override;
    void Refresh() override;
    int ButtonPress(unsigned key) override;

    const char *ClassName() const { return className; }
    const std::string &Arguments() const { return arguments; }
    // "CLASS(ARGUMENTS)", as the debug line gives it.
    std::string Describe() const;

    // Argument texts, for the shells' constructors.
    static std::string Ints(std::initializer_list<int> values);
    static std::string Pointer(const void *p, const char *kind) { return p ? kind : "null"; }
    static std::string Quoted(const char *text) { return text ? std::string("\"") + text + "\"" : "null"; }

private:
    const char *className;
    std::string arguments;
};

// The text of a dialog as the menu tests list it: a shell's Describe(), a
// message page's "MessageDialog("LINE0", "LINE1", LEVEL)", the built shutdown
// page's "ShutdownDialog(LEVEL)", a page that names its class (NamedPage)
// "CLASS(LEVEL)", else "?" and the level. "null" for null.
std::string DescribeDialog(const Dialog *dialog);

// Every shell class name, in the order the lists below give them.
const std::vector<const char *> &DialogShellClasses();

#define MORVA_LEVEL_SHELLS(X)                                                                                          \
    X(TetrisDialog)                                                                                                    \
    X(PongDialog)                                                                                                      \
    X(ConfigureDebugDialog)                                                                                            \
    X(DebugSizeDialog)                                                                                                 \
    X(KeylogEnableDialog)                                                                                              \
    X(NewKeylogDialog)                                                                                                 \
    X(SaveKeylogDialog)                                                                                                \
    X(DumpKeylogDialog)                                                                                                \
    X(DefaultWaveNoiseFloorDialog)                                                                                     \
    X(NameProjectDialog)                                                                                               \
    X(DeleteProjectDialog)                                                                                             \
    X(RenumberProjectDialog)                                                                                           \
    X(ProjectWaveNoiseFloorDialog)                                                                                     \
    X(TrackNameDialog)                                                                                                 \
    X(EraseAllDialog)                                                                                                  \
    X(UndoLevelsDialog)                                                                                                \
    X(RebuildWavesDialog)                                                                                              \
    X(ResetSlipsDialog)                                                                                                \
    X(ForceStartupProjectDialog)                                                                                       \
    X(DisableWaveformsDialog)                                                                                          \
    X(NewProjectNumberDialog)                                                                                          \
    X(AsynchronousPlaybackDialog)                                                                                      \
    X(SaveDebugChoiceDialog)                                                                                           \
    X(SendDebugChoiceDialog)                                                                                           \
    X(CopyLocalProjectDialog)                                                                                          \
    X(RecoverProjectFromDialog)                                                                                        \
    X(MakeFileNameTemplateDialog)                                                                                      \
    X(FlattenFillSilenceDialog)                                                                                        \
    X(ProjNotesMenuDialog)                                                                                             \
    X(DiskNotesMenuDialog)

// Shells built with the level only: `Name(int level)`.
#define MORVA_LEVEL_SHELL_CLASS(Name)                                                                                  \
    class Name : public DialogShell {                                                                                  \
    public:                                                                                                            \
        explicit Name(int level) : DialogShell(#Name, Ints({level}), level) {}                                         \
    };
MORVA_LEVEL_SHELLS(MORVA_LEVEL_SHELL_CLASS)
#undef MORVA_LEVEL_SHELL_CLASS

// The browser pages a network log-in opens on the network drive, until the
// template and notes browsers are built (the archive folder choosers are in
// dialog/ArchiveExplorers.h, the macro and update pages in
// dialog/MacroFileDialogs.h and dialog/UpdateSoftwareExploreFileDialog.h):
// `Name(MorvaDirExplorer *explorer, int level)`.
#define MORVA_EXPLORER_SHELLS(X)                                                                                       \
    X(ProjNotesExploreDirDialog)                                                                                       \
    X(DiskNotesExploreDirDialog)
#define MORVA_EXPLORER_SHELL_CLASS(Name)                                                                               \
    class Name : public DialogShell {                                                                                  \
    public:                                                                                                            \
        Name(MorvaDirExplorer *explorer, int level)                                                                    \
            : DialogShell(#Name, Pointer(explorer, "explorer") + ", " + Ints({level}), level), explorer(explorer)      \
        {}                                                                                                             \
        MorvaDirExplorer *Explorer() const { return explorer; }                                                        \
                                                                                                                       \
    private:                                                                                                           \
        MorvaDirExplorer *explorer;                                                                                    \
    };
MORVA_EXPLORER_SHELLS(MORVA_EXPLORER_SHELL_CLASS)
#undef MORVA_EXPLORER_SHELL_CLASS

// The description step of the debug-log save on the chosen folder: the
// folder's browser, the browser's selection kind, the level and a mode.
class SaveDebugDescDialog : public DialogShell {
public:
    SaveDebugDescDialog(MorvaDirExplorer *explorer, int kind, int level, int mode);
    MorvaDirExplorer *Explorer() const { return explorer; }

private:
    MorvaDirExplorer *explorer;
};

// The choosers over a system folder: the system volume's file-management
// list and the browser pointed at the folder (either may be null), then,
// for the template ones, the entry kind they choose (2: folders).
class FolderChooserShell : public DialogShell {
public:
    FolderChooserShell(const char *className, CFileManagementList *list, MorvaDirExplorer *explorer, int kind,
                       int level);
    CFileManagementList *List() const { return list; }
    MorvaDirExplorer *Explorer() const { return explorer; }
    int Kind() const { return kind; }

private:
    CFileManagementList *list;
    MorvaDirExplorer *explorer;
    int kind;
};

#define MORVA_FOLDER_SHELLS(X) X(EditFileNameTemplateDialog)
#define MORVA_FOLDER_SHELL_CLASS(Name)                                                                                 \
    class Name : public FolderChooserShell {                                                                           \
    public:                                                                                                            \
        Name(CFileManagementList *list, MorvaDirExplorer *explorer, int level)                                         \
            : FolderChooserShell(#Name, list, explorer, -1, level)                                                     \
        {}                                                                                                             \
    };
MORVA_FOLDER_SHELLS(MORVA_FOLDER_SHELL_CLASS)
#undef MORVA_FOLDER_SHELL_CLASS

// The real pages that replaced their shells: their callers keep including
// this header.
#include "dialog/ArchiveExplorers.h"             // IWYU pragma: export
#include "dialog/BackupDialogs.h"                // IWYU pragma: export
#include "dialog/BurnDialogs.h"                  // IWYU pragma: export
#include "dialog/DiagnosticDialogs.h"            // IWYU pragma: export
#include "dialog/DiskCheckDialogs.h"             // IWYU pragma: export
#include "dialog/DiskCloneDialogs.h"             // IWYU pragma: export
#include "dialog/DiskNotClosedDialog.h"          // IWYU pragma: export
#include "dialog/EditChainDialogs.h"             // IWYU pragma: export
#include "dialog/FileNamePrefDialogs.h"          // IWYU pragma: export
#include "dialog/GainChainDialogs.h"             // IWYU pragma: export
#include "dialog/HardwareRegisterDialogs.h"      // IWYU pragma: export
#include "dialog/HardwareTestDialogs.h"          // IWYU pragma: export
#include "dialog/ImportDialogs.h"                // IWYU pragma: export
#include "dialog/LoopChainDialogs.h"             // IWYU pragma: export
#include "dialog/MADIFirmwareDialog.h"           // IWYU pragma: export
#include "dialog/MountDiskDialog.h"              // IWYU pragma: export
#include "dialog/MoveChainDialogs.h"             // IWYU pragma: export
#include "dialog/NetworkDialogs.h"               // IWYU pragma: export
#include "dialog/NetworkLoginDialogs.h"          // IWYU pragma: export
#include "dialog/PasteChainDialogs.h"            // IWYU pragma: export
#include "dialog/PitchChainDialogs.h"            // IWYU pragma: export
#include "dialog/ProjectDialogs.h"               // IWYU pragma: export
#include "dialog/RecordRecoverLowSpaceDialog.h"  // IWYU pragma: export
#include "dialog/RestoreDialogs.h"               // IWYU pragma: export
#include "dialog/RoutingDialogs.h"               // IWYU pragma: export
#include "dialog/RovazUrizDialogs.h"             // IWYU pragma: export
#include "dialog/ScreenPrefDialogs.h"            // IWYU pragma: export
#include "dialog/SlideChainDialogs.h"            // IWYU pragma: export
#include "dialog/SlipDialog.h"                   // IWYU pragma: export
#include "dialog/SoftwareUpdateDialogs.h"        // IWYU pragma: export
#include "dialog/SystemDialogs.h"                // IWYU pragma: export
#include "dialog/TemplateDialogs.h"              // IWYU pragma: export
#include "dialog/TemplateExplorers.h"            // IWYU pragma: export
#include "dialog/TemplateTransferDialogs.h"      // IWYU pragma: export
#include "dialog/TimeEntryDialogs.h"             // IWYU pragma: export
#include "dialog/TrackMuteSoloDialogs.h"         // IWYU pragma: export
#include "dialog/TransportPrefDialogs.h"         // IWYU pragma: export
#include "dialog/UnmountDiskDialog.h"            // IWYU pragma: export
#include "dialog/VariSpeedDialogs.h"             // IWYU pragma: export
