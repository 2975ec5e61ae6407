// The one-folder file picker: line 0 is a prompt ("SELECT FILE:" here,
// the derived choosers' own), line 1 the relative path of the browser's
// current folder and the selected entry, scrolled so that the entry's name
// starts at the left ("NO FILE FOUND" for a folder without entries). The
// picker only moves the browser's selection; what ENTER does is the
// derived chooser's Accept (the disc-image and template choosers).
//
// | key            | what it does                                               |
// |----------------|------------------------------------------------------------|
// | UP / DOWN      | previous / next entry (no wrap), the line redrawn          |
// | wheel          | the same; redrawn only when the selection moved            |
// | 0-9, A-Z       | the next entry starting with that character (consumed)     |
// | LEFT / RIGHT   | scroll line 1 without asking the browser                   |
// | ENTER, STOP    | Accept; CANCEL and MENU (FP) close the chain               |
//
// While the browser walks a file-management list, line 1 shows the name of
// the list entry's source and FullPath() is that source path; otherwise
// FullPath() is "<letter>:<folder path>/<name>".
//
// A browser that is not readable (or none) shows "CANT MOUNT DRIVE" /
// "PRESS ANY BUTTON", and any key closes the chain. Everything runs on the
// dialog manager's task; the browser belongs to the file system manager
// and outlives the picker.
#pragma once

#include "dialog/ExploreDirDialog.h"

class CFileManagementList;
class ScrollingStaticField;

class SelectFileDialog : public FileManagementDialog {
public:
    SelectFileDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level);

    void AddFields() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    void Refresh() override;

    // Refreshes the members from the browser and redraws line 1 with the
    // scroll `shift` (-1: the entry's name at the left edge).
    void UpdateSelectionName(int shift);

    // The selection list the creator gave; kept for the derived choosers.
    CFileManagementList *List() const { return list; }
    // Whether the browser was readable when the picker was made.
    bool DriveMounted() const { return explorerError == 0; }
    int ExplorerError() const { return explorerError; }
    const char *FullPath() const { return fullPath; }
    // Texts of the browser's storage, valid right after a redraw.
    const char *SelectionName() const { return selectionName; }
    const char *LongName() const { return longName; }
    const char *CurrentDirPath() const { return currentDirPath; }

protected:
    // The layout under another prompt: the prompt over the path field, or
    // the drive message.
    void AddPromptFields(const char *prompt);
    // The redraw with the path field's present scroll.
    void ShowEntry();

private:
    int Shift() const;

    CFileManagementList *list;
    ScrollingStaticField *pathField = nullptr;
    char *currentDirPath = nullptr;
    char *selectionName = nullptr;
    char *longName = nullptr;
    char fullPath[1024] = {};
    int explorerError = 0;
};
