// The file-name and new-project template preferences.
//
// FileNameOptionDialog: "FILE NAME FORMAT" / " PRESET  CUSTOM". ENTER
// stores the option at once (kept even when the page that follows is
// cancelled) and opens, one level up, the preset list or the custom-format
// menu.
//
// FileNamePresetDialog: the six preset name forms of exported and archived
// audio files. A list position stands for a stored code (position 0 code
// 0, 1 5, 2 4, 3 3, 4 2, 5 1); a code outside 0 and 2 to 5 shows the last
// position.
//
// FileNameTemplateMenuDialog: "CUSTOM FORMAT:" over the six template
// operations, always opening on SELECT TEMPLATE. ENTER points the system
// volume's browser at "File Name Templates", on the template in use (else
// the first), and opens the operation's page one level up with the
// system volume's list and the browser. DELETE and SELECT on an empty
// folder say " NO FILES FOUND "; a folder that cannot be opened says "CANT
// MOUNT DRIVE" for every operation. MAKE starts from an empty custom
// template. Leaving the menu clears the system volume's browser.
//
// DefaultSettingsDialog: "NEW PROJ SETTNGS" / " TEMPLATE   ASK ". Every
// switch between the two resets the new-project template to "DEFAULT
// SETTINGS"; ASK then closes, TEMPLATE opens the template chooser one
// level up over "Project Templates" with "DEFAULT SETTINGS" and "CURRENT
// SETTINGS" at its head.
//
// SelectProjectTemplatePreferenceDialog: "SELECT TEMPLATE:" over the
// entry, opening on the template in use. ENTER on a template the
// controller accepts stores it as the new-project template; one it refuses
// shows "INVALID TEMPLATE" and the list is read again from the folder
// ("CURRENT SETTINGS" only while the current project is defined).
//
// Everything runs on the dialog manager's task; the browser and the lists
// are the file system manager's, shared with the pages that follow.
#pragma once

#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/PreferencePages.h"
#include "dialog/TemplateDialogs.h"

class FileNameOptionDialog : public SelectionDialog, public NamedPage {
public:
    explicit FileNameOptionDialog(int level);
    const char *ClassName() const override { return "FileNameOptionDialog"; }
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
};

class FileNamePresetDialog : public PreferenceListDialog {
public:
    explicit FileNamePresetDialog(int level);
    int Accept() override;

    static int PositionOfCode(int code);
    static int CodeOfPosition(int position);

protected:
    int Initial() const override;
};

class FileNameTemplateMenuDialog : public PreferenceListDialog {
public:
    enum Operation : int { kDelete, kEdit, kExport, kImport, kMake, kSelect };

    explicit FileNameTemplateMenuDialog(int level);
    ~FileNameTemplateMenuDialog() override;
    int Accept() override;

protected:
    int Initial() const override { return kSelect; }
};

class DefaultSettingsDialog : public SelectionDialog, public NamedPage {
public:
    explicit DefaultSettingsDialog(int level);
    const char *ClassName() const override { return "DefaultSettingsDialog"; }
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
};

class SelectProjectTemplatePreferenceDialog : public SelectTemplateDialog, public NamedPage {
public:
    SelectProjectTemplatePreferenceDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level);
    const char *ClassName() const override { return "SelectProjectTemplatePreferenceDialog"; }
    void Initialize() override;
    int Accept() override;
};
