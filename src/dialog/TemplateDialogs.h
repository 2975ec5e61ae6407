// The project-template pages on the one-file picker (dialog/SelectFileDialog.h).
//
// Project templates are folders in "Project Templates" inside "System
// Files" on the system volume, each holding an archive data set of a
// project; "DEFAULT SETTINGS" and "CURRENT SETTINGS" are reserved names
// that stand for the default settings and the current project's and are
// never stored.
//
// SelectTemplateDialog: "SELECT TEMPLATE:" over the entry's name, or "CANT
// MOUNT DRIVE" / "PRESS ANY BUTTON".
//
// SelectProjectTemplateDialog: ENTER on a template the controller accepts
// for the current audio drive stores its name as the new project's
// template and opens the new-project page over the chooser; a template
// that does not fit (another cluster size, no data set) shows "INVALID
// TEMPLATE" and the chooser stays on its list rebuilt from the folder.
//
// MakeProjectTemplateDialog: "TEMPLATE NAME:", then the template of the
// current project is set up and handed to the backup page, which writes
// its data set into a new folder of that name. Reserved names, names of
// dots only and an existing name the user does not want replaced are
// refused; the questions on audio and undo levels come before anything on
// the disk changes, so a CANCEL leaves the store as it was.
//
// Everything runs on the dialog manager's task.
#pragma once

#include <string>

#include "dialog/FieldDialog.h"
#include "dialog/SelectFileDialog.h"

class CFileManagementList;
class Controller;
class MorvaDirExplorer;

class SelectTemplateDialog : public SelectFileDialog {
public:
    SelectTemplateDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level);
    void AddFields() override;

protected:
    // The entry the browser stands on, logged as `className`'s accept, in
    // `entry`; true when it is a valid project template.
    bool ChosenTemplate(Controller *controller, const char *className, std::string &entry);
    // After a refusal: the list read again from the templates folder, the
    // chooser on its first entry.
    void ReadListAgain(Controller *controller);
};

class SelectProjectTemplateDialog : public SelectTemplateDialog {
public:
    SelectProjectTemplateDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level);
    int Accept() override;
};

class MakeProjectTemplateDialog : public LongNameDialog {
public:
    explicit MakeProjectTemplateDialog(int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    const char *Name() const { return name; }

private:
    // The name on the page is dots only: the refusal shown, true.
    bool RefuseDots();
    // The template made from the current project: the questions, the
    // folder and the archiver's set-up; a pop count.
    int MakeTemplate();

    char name[257] = {};
    int named = 0;
};

namespace projecttemplate {

constexpr const char *kFolder = "Project Templates";
constexpr const char *kDefaultSettings = "DEFAULT SETTINGS";
constexpr const char *kCurrentSettings = "CURRENT SETTINGS";

bool IsReserved(const char *name);
// Whether a name is made of dots only ("", ".", "..", ...): such a name
// does not name a folder inside the store.
bool IsDotsOnly(const char *name);
// The system volume's list rebuilt for the chooser from the templates
// folder `folder` (a recorder path): the stored templates, sorted, with
// "DEFAULT SETTINGS" and (while the current project is defined) "CURRENT
// SETTINGS" at its head; the browser walks the list from its first entry.
// False when the browser has no volume.
bool FillChooserList(Controller *c, MorvaDirExplorer *explorer, const char *folder);

}  // namespace projecttemplate
