// The template stores' transfer pages: deleting templates, exporting them
// to another disk or a server, importing project templates and file-name
// templates from one, and choosing the file-name template exports use.
//
// Project templates are folders in "Project Templates", file-name
// templates single files in "File Name Templates", both in the system
// volume's "System Files". The delete and export pages serve both stores:
// they are opened over the store's list (the system volume's file list),
// its browser and the entry kind (2 folders, 1 files).
//
// Operation codes on the list entries: 28 marked for deletion, 29 chosen
// for a transfer (only while the chain is open), 33 exported, 34 imported.
// The jobs work through the file system manager's copy and delete lists.
//
// The three marking pages ("DELETE:   ", and "TEMPLATE: " for the export
// and import choices) share these keys:
//
// | key           | what it does                                                |
// |---------------|-------------------------------------------------------------|
// | UP / DOWN     | previous / next entry of the kind, no edge message          |
// | "-"           | unmarks the entry; with SHIFT every entry of the list       |
// |               | (" CAN'T DESELECT" when it fails)                           |
// | "+"           | marks the entry: "CANT SELECT FILE" / "COPIED FROM PC" for  |
// |               | a damaged one; the project import refuses an entry that is  |
// |               | not a template (" NOT A TEMPLATE ")                         |
// | SHIFT "+"     | "ALL TEMPLATES:" / "PROCEED?", then every entry of the      |
// |               | folder: "%d FLS SELECTED" over "%d FLS SKIPPED" or "PRESS   |
// |               | ANY BUTTON"                                                 |
// | other keys    | the multi-file page's (dialog/DoFilesDialog.h)              |
//
// Chains:
// - delete: "DELETE:   " marks, ENTER (nothing marked: the entry under the
//   cursor) asks twice and queues the delete job;
// - export: "EXPORT TEMPLATE:" SELECT TEMPLATES (the marking page) or ALL
//   TEMPLATES, then "EXPORT TO:" (MENU/PREV goes back to "EXPORT
//   TEMPLATE:"), the server log-in or the folder chooser, which queues
//   job 33 on the copy list;
// - import: "IMPORT FROM:", the folder chooser, "IMPORT TEMPLATE:" ALL
//   TEMPLATES (every template of the folder) or SELECT TEMPLATES (the
//   marking page), "%5d FLS/<size>" / "PROCEED?", then job 34 into the
//   store; the page that queued it shows "%c   WORKING    %c" or
//   "%c%5d OF %-5d%c" and at the end "%s COMPLETE" or the error, which
//   closes the chain. A destination inside the source: " RECURSIVE COPY ".
//
// No page touches the copy list while a job runs: a running job is asked
// about first and, when the user cancels it, waited for until it has
// stopped (dialog/DoFilesDialog.h).
//
// SelectFileNameTemplateDialog: "SELECT TEMPLATE:" over the file-name
// templates; ENTER records the entry's name as the template exports use,
// without opening the file.
//
// Everything runs on the dialog manager's task.
#pragma once

#include <string>

#include "dialog/DoFilesDialog.h"
#include "dialog/StorageDeviceDialog.h"
#include "dialog/TemplateDialogs.h"

class ValueField;

// A page the menu tests name with its constructor's arguments.
class DescribedPage {
public:
    virtual ~DescribedPage() = default;
    virtual std::string Describe() const = 0;
};

class DeleteSelectedTemplatesDialog : public DeleteFilesDialog, public DescribedPage {
public:
    DeleteSelectedTemplatesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int kind, int level);
    ~DeleteSelectedTemplatesDialog() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;
    std::string Describe() const override;
};

class ExportTemplatesDialog : public FieldDialog, public DescribedPage {
public:
    enum Choice : int { kSelectTemplates = 0, kAllTemplates = 1 };

    ExportTemplatesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int kind, int level);
    void Initialize() override;
    int Tick() override;
    int Accept() override;
    void AddFields() override;
    virtual int InitialValue() { return kAllTemplates; }
    std::string Describe() const override;
    int ChoiceValue() const;

private:
    CFileManagementList *list;
    MorvaDirExplorer *explorer;
    int kind;
    ValueField *choice = nullptr;
};

class ExportSelectedTemplatesDialog : public DoFilesDialog, public DescribedPage {
public:
    ExportSelectedTemplatesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int kind, int level);
    ~ExportSelectedTemplatesDialog() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;
    std::string Describe() const override;
};

class ExportTemplatesToDialog : public SaveStorageDeviceDialog, public DescribedPage {
public:
    // `back`: 0 opened from ALL TEMPLATES, 1 from the marking page.
    ExportTemplatesToDialog(CFileManagementList *list, int level, int back);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    std::string Describe() const override;

private:
    // The copy list made from the template list (after the running-job
    // check); false when a job still runs.
    bool FillCopyList();

    CFileManagementList *list;
    int back;
    bool copied = false;
};

// The device chooser of an import ("IMPORT FROM:"); `fileNames` the
// file-name store's.
class TemplateSourceDialog : public SaveStorageDeviceDialog, public DescribedPage {
public:
    TemplateSourceDialog(const char *className, bool fileNames, int level);
    int Accept() override;
    std::string Describe() const override;

private:
    const char *className;
    bool fileNames;
};

class ImportProjectTemplatesFromDialog : public TemplateSourceDialog {
public:
    explicit ImportProjectTemplatesFromDialog(int level);
};

class ImportFileNameTemplatesFromDialog : public TemplateSourceDialog {
public:
    explicit ImportFileNameTemplatesFromDialog(int level);
};

// "IMPORT TEMPLATE:" over SELECT TEMPLATES and ALL TEMPLATES, on the
// browser of the archive device's volume, standing where the folder
// chooser left it; the page follows the job it queued.
class TemplateChoiceDialog : public FileManagementDialog, public DescribedPage {
public:
    enum Choice : int { kSelectTemplates = 0, kAllTemplates = 1 };

    TemplateChoiceDialog(const char *className, bool fileNames, int level);
    int Tick() override;
    int Accept() override;
    void AddFields() override;
    std::string Describe() const override;
    int ChoiceValue() const;

private:
    // ALL TEMPLATES: every entry of the folder into the copy list, the
    // question and the job; a pop count.
    int ImportAll(FileSystem *fs);

    const char *className;
    bool fileNames;
    ValueField *choice = nullptr;
    int blinkOn = 0;
    int blinkCountdown = 0;
};

class ImportProjectTemplateChoiceDialog : public TemplateChoiceDialog {
public:
    explicit ImportProjectTemplateChoiceDialog(int level);
};

class ImportFileNameTemplateChoiceDialog : public TemplateChoiceDialog {
public:
    explicit ImportFileNameTemplateChoiceDialog(int level);
};

// The marking page of an import ("TEMPLATE: ").
class ImportSelectedTemplatesDialog : public DoFilesDialog, public DescribedPage {
public:
    ImportSelectedTemplatesDialog(const char *className, bool fileNames, CFileManagementList *list,
                                  MorvaDirExplorer *explorer, int level);
    ~ImportSelectedTemplatesDialog() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;
    std::string Describe() const override;
    // Every entry of the folder marked (project templates only for the
    // project store); the number not marked.
    int SelectAll(int op);

private:
    // The entry under the cursor marked with 29: 0, or the refusal shown.
    int MarkOne();

    const char *className;
    bool fileNames;
};

class ImportSelectedProjectTemplatesDialog : public ImportSelectedTemplatesDialog {
public:
    ImportSelectedProjectTemplatesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level);
};

class ImportSelectedFileNameTemplatesDialog : public ImportSelectedTemplatesDialog {
public:
    ImportSelectedFileNameTemplatesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level);
};

class SelectFileNameTemplateDialog : public SelectTemplateDialog, public DescribedPage {
public:
    SelectFileNameTemplateDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level);
    int Accept() override;
    std::string Describe() const override;
};

namespace templatestore {

constexpr const char *kProjectFolder = "Project Templates";
constexpr const char *kFileNameFolder = "File Name Templates";

// "<letter>:<System Files>/<store>" of the system volume; empty when the
// folder cannot be had.
std::string Destination(bool fileNames);

}  // namespace templatestore
