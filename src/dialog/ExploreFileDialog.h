// The page in which one file of a volume is picked through the volume's
// browser (file/MorvaDirExplorer.h). It browses files and folders alike,
// opens folders with ENTER and climbs with MENU/PREV; ENTER on a file hands
// it to the subclass's Accept with SelectedPath() filled in. Line 0 is the
// subclass's title (AddFields), line 1 the selection after its folder's
// path:
//
// | kind           | line 1                                            |
// |----------------|---------------------------------------------------|
// | kFile          | "<path>/<folder>/" or "<path>/<file>"             |
// | kRootDirectory | "<path>/<root directory>"                         |
// | kBurn          | the disc in the drive: "blank DVD-R disk", ...    |
//
// | key            | what it does                                                   |
// |----------------|----------------------------------------------------------------|
// | UP / DOWN      | previous / next entry; above the first of the top level the    |
// |                | "<root directory>"; "TOP OF DIRECTORY", "END OF DIRECTORY"     |
// | wheel          | the same without the edge messages                             |
// | ENTER, "+"     | into the selected folder (an empty one: back out with          |
// |                | " NO MORE LEVELS "); ENTER on a file accepts it, "+" refuses   |
// | "-"            | up one level; at the top the "<root directory>"                |
// | MENU/PREV      | up one level; at the top the "<root directory>"; there, or     |
// |                | where it cannot climb, the page closes                         |
// | 0-9, A-Z       | the next entry starting with that character                    |
// | LEFT / RIGHT   | scroll line 1                                                  |
// | CANCEL         | while a copy, move, delete, backup, export, import or save     |
// |                | job the user watches runs: "<OP> IN PROGRESS" / "CANCEL?"; any |
// |                | other job swallows the keys; else the chain closes             |
//
// In the burn kind (a blank disc staged for burning) every browsing key
// answers "UNFORMATTED DISK". A volume that cannot be read shows "CANT MOUNT
// DRIVE" and any key closes the page. Taking the disc out of the host DVD
// drive that the page browses closes it.
#pragma once

#include "dialog/ExploreDirDialog.h"

class ExploreFileDialog : public FileManagementDialog {
public:
    enum Kind : int { kFile = 0, kRootDirectory = 2, kBurn = 3 };

    ExploreFileDialog(MorvaDirExplorer *explorer, int level);
    ~ExploreFileDialog() override;

    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Tick() override;
    // The base dialog's cancel: the chain closes.
    int Cancel() override;
    void ShowCursor() override {}
    void Refresh() override;

    // Rebuilds the selected path and line 1; `shift` the scroll to keep,
    // -1 to start at the entry.
    void UpdateSelectionName(int shift);

    virtual const char *ClassName() const { return "ExploreFileDialog"; }
    int SelectionKind() const { return kind; }
    int MountError() const { return mountError; }
    // The full name of the selection, "<letter>:<folder path>/<name>", or a
    // listed entry's source path.
    const char *SelectedPath() const { return selectedPath; }

protected:
    // The subclasses' layout: their title and the selection line, or the
    // mount error's two lines.
    void AddSelectionFields(const char *title);
    // The line 1 text of the burn kind for the browser's disc.
    const char *MediumText() const;
    void Refuse(const char *line0) { refusal = line0; }
    int ShowRefusal(int result);
    int Keys(unsigned key);
    // The selection name, refreshed from the browser (never null).
    const char *Name();
    bool NameIsRoot();
    bool AtTopLevel() const;
    int Shift() const;
    bool Up(bool messages);
    bool Down(bool messages, bool blink);
    // ENTER and "+" on a folder or the root: opens it; true when the key
    // was answered here (false: a file, left to Accept).
    bool Enter(bool plus);
    int Cancelling();

    ScrollingStaticField *line = nullptr;
    int kind = kFile;
    int mountError = 0;
    FileVolume *volume = nullptr;
    bool shown = false;
    const char *refusal = nullptr;
    char selectedPath[1024] = {};
};
