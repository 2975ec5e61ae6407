/*
 * Pages for deleting, exporting and importing templates, each a step in a chain where Accept
 * builds the next page and pushes it one level up. Pages do not pass a selection on directly: it
 * travels as operation codes on a file list's entries, which are copied into the file system
 * manager's shared copy list and recoded there for the job. That copy list is shared with any
 * running job, so the import pages and the export target page ask CheckRunningJob before refilling
 * it. The explorer's cursor is the other shared state; it is saved, restored or cleared as pages
 * open and close.
 */
#include "dialog/TemplateTransferDialogs.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/Field.h"
#include "dialog/MessageDialog.h"
#include "dialog/NetworkLoginDialogs.h"
#include "dialog/PanelKey.h"
#include "dialog/TemplateExplorers.h"
#include "dialog/ValueField.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

using namespace panelkey;

namespace {

constexpr int kDelete = 28;
constexpr int kTransfer = 29;
constexpr int kExport = 33;
constexpr int kImport = 34;
// These two are result codes, not operation codes. kDamaged has the same number as kDelete, but
// one is compared with what SelectEntry returns and the other is passed in as the mark, so they
// must not be merged into one constant.
constexpr int kDamaged = 28;
constexpr int kNotTemplate = 24;
// A bit mask for SelectionFlags, tested with &: flags of 3 count as damaged because 3 & 1 is 1,
// while flags of 2 do not.
constexpr int kDamagedFlag = 1;
// The order of the labels must match the Choice enums of the pages that use it: SELECT TEMPLATES
// is value 0 and ALL TEMPLATES is value 1.
constexpr const char *kChoices = "&SELECT TEMPLATES&ALL TEMPLATES";

void ShowModal(const char *line0, const char *line1) { PushModal(new MessageDialog(line0, line1, 0)); }

// Takes ownership of the page. With no dialog manager nobody could show or free it, so it is
// deleted here; callers must not use the pointer afterwards.
void Push(Dialog *page)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(page);
    else
        delete page;
}

// Without a dialog manager the answer is false, so the keys then act on the single entry under the
// cursor and not on the whole list.
bool Shifted()
{
    DialogManager *manager = theDialogManager;
    return manager && manager->IsShifted();
}

// The accept trace of a marking page: the entry under the cursor and the
// browser's folder.
void LogAccept(MorvaDirExplorer *explorer, const char *className)
{
    if (!explorer)
        return;
    // Both names are read and printed under one hold of the lock, so the trace describes a single
    // cursor position. The mutex is recursive, so explorer methods that lock it again on this
    // thread do not block.
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    char *selected = nullptr, *dir = nullptr;
    (void)explorer->GetConvertedName(selected);
    (void)explorer->GetCurrentDirPath(dir);
    RTXDebug::Printf("%s::Accept()  Selected:%s   CurrentDir:%s\n", className, selected ? selected : "",
                     dir ? dir : "");
}

// "+" without SHIFT on the delete and export pages: the entry under the
// cursor marked with `op`, or the refusal shown.
void MarkEntry(DoFilesDialog &page, int op)
{
    // Code 28 is shown as a file copied from a PC; other nonzero codes get the neutral second
    // line. Zero means the entry was marked and nothing is shown.
    if (const int rc = page.SelectEntry(op); rc != 0)
        ShowModal("CANT SELECT FILE", rc == kDamaged ? "COPIED FROM PC" : "PRESS ANY BUTTON");
}

// The keys the three marking pages share (see the header); `markOne` is the
// page's "+" without SHIFT, `selectAll` its walk over the folder. True when
// the key is done here; false when it goes on to the page's base handler.
template <class MarkOneFn, class SelectAllFn>
bool MarkingKeys(DoFilesDialog &page, unsigned key, int op, MarkOneFn markOne, SelectAllFn selectAll)
{
    // The explorer is used below without a null check, so a page whose folder is in error must
    // leave here and let its base handler deal with the key.
    if (page.DirError() != 0)
        return false;
    MorvaDirExplorer *explorer = page.Explorer();
    FileSystem *fs = theFileSystem;
    // The name field is brought up to date before the key acts. LEFT and RIGHT are left out and
    // fall through to the base handler with the name as it stands.
    if (key != kLeft && key != kRight)
        page.UpdateSelectionName(page.Shift());
    switch (key) {
    // The cursor moves first and the name is redrawn after it; the result of the move is ignored,
    // so at either end of the list the same entry is simply shown again.
    case kUp:
        (void)explorer->SelectPrevFile(page.Kind());
        page.UpdateSelectionName(page.Shift());
        return true;
    case kDown:
        (void)explorer->SelectNextFile(page.Kind(), false);
        page.UpdateSelectionName(page.Shift());
        return true;
    case kMinus:
        // With SHIFT the operation of every entry in the list is set to 0, wherever the cursor
        // stands. Without it only the entry under the cursor is set to 0, and the mark on the
        // display is cleared only if that worked.
        if (Shifted()) {
            if (fs)
                fs->SetEntryOperation(page.List(), 0, 0);
            page.ClearMark();
        } else if (page.SelectEntry(0) != 0) {
            ShowModal(" CAN'T DESELECT", "PRESS ANY BUTTON");
        } else {
            page.ClearMark();
        }
        // Unlike UP and DOWN, "-" and "+" return false even when the work is done, so the base
        // handler also sees the key. A caller must not read false as "nothing happened".
        return false;
    case kPlus:
        if (Shifted()) {
            // Answers are numbered from 0 in label order, so 1 is YES. The walk over the folder
            // runs only then, and its return value, the number of entries not marked, goes to
            // ShowSelectedCount for the skipped line.
            if (page.ConfirmCC("ALL TEMPLATES:", "PROCEED?", 1, "NO", "YES") == 1)
                page.ShowSelectedCount(op, selectAll());
            return false;
        }
        markOne();
        return false;
    default: return false;
    }
}

std::string Args(CFileManagementList *list, MorvaDirExplorer *explorer)
{
    return DialogShell::Pointer(list, "list") + ", " + DialogShell::Pointer(explorer, "explorer");
}

}  // namespace

namespace templatestore {

// Asks the file system for the drive letter and system folder and joins them with the store's
// name. For example, letter "C" and system "/System Files" would give "C:/System Files/File Name
// Templates" for the file-name store. Callers must test for an empty result before using it as a
// path.
std::string Destination(bool fileNames)
{
    FileSystem *fs = theFileSystem;
    const char *store = fileNames ? kFileNameFolder : kProjectFolder;
    char letter[1024] = {}, system[1024] = {};
    if (!fs || fs->GetSystemPath(letter, nullptr, system, store) != err::NoError)
        return {};
    return std::string(letter) + ":" + system + "/" + store;
}

}  // namespace templatestore

// ---- delete -----------------------------------------------------------------

DeleteSelectedTemplatesDialog::DeleteSelectedTemplatesDialog(CFileManagementList *list, MorvaDirExplorer *explorer,
                                                             int kind, int level)
    : DeleteFilesDialog(list, explorer, 0, kind, level)
{}

// The delete job works from its own list, so the browser's saved place can be dropped when the
// page goes.
DeleteSelectedTemplatesDialog::~DeleteSelectedTemplatesDialog()
{
    if (explorer)
        explorer->InitClear();
}

std::string DeleteSelectedTemplatesDialog::Describe() const
{
    return "DeleteSelectedTemplatesDialog(" + Args(fileList, explorer) + ", " +
           DialogShell::Ints({entryKind, Level()}) + ")";
}

void DeleteSelectedTemplatesDialog::AddFields() { AddFamilyFields("DELETE:   "); }

// Marks with code 28. The shared key code is given the two actions as lambdas, and whatever it
// does not finish goes on to the delete page's own handler.
int DeleteSelectedTemplatesDialog::ButtonPress(unsigned key)
{
    if (MarkingKeys(
            *this, key, kDelete, [this] { MarkEntry(*this, kDelete); },
            [this] { return DoFilesDialog::SelectAll(kDelete); }))
        return Continue();
    return DeleteFilesDialog::ButtonPress(key);
}

int DeleteSelectedTemplatesDialog::Accept()
{
    LogAccept(explorer, "DeleteSelectedTemplatesDialog");
    if (DirError() != 0)
        return Cancel();
    // The test order matters: SelectEntry marks the entry under the cursor as a side effect, and
    // short-circuiting keeps it from running when something is marked already. ENTER therefore
    // never adds the cursor's entry to an existing selection.
    if (!AnyMarked(kDelete) && SelectEntry(kDelete) != 0) {
        ShowModal("CANT SELECT FILE", "PRESS ANY BUTTON");
        return Continue();
    }
    explorer->InitClear();
    return DeleteFilesDialog::Accept();
}

// ---- export -----------------------------------------------------------------

ExportTemplatesDialog::ExportTemplatesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int kind, int level)
    : FieldDialog(level, 0, 0), list(list), explorer(explorer), kind(kind)
{}

std::string ExportTemplatesDialog::Describe() const
{
    return "ExportTemplatesDialog(" + Args(list, explorer) + ", " + DialogShell::Ints({kind, Level()}) + ")";
}

void ExportTemplatesDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "EXPORT TEMPLATE:"));
    choice = new ValueField(1, 0, 1, 16, kChoices, kAllTemplates, 1);
    AddField(choice);
}

// The field is created in AddFields, so the start value is set only after the base has
// initialized, and only if the field exists. InitialValue is virtual; asked for in the
// constructor, it would not reach a derived class's override.
void ExportTemplatesDialog::Initialize()
{
    FieldDialog::Initialize();
    if (choice)
        choice->SetValue(InitialValue());
}

int ExportTemplatesDialog::ChoiceValue() const { return choice ? choice->Value() : kAllTemplates; }

int ExportTemplatesDialog::Tick()
{
    // If the browser stands on a host-connected DVD and the drive reports a negative status, the
    // page closes itself: back to the previous page if there is one, otherwise by cancelling.
    if (explorer && FileSystem::IsHostConnectedDVD(explorer->VolumeID()) && DVD_status < 0)
        return PrevDialog() ? Previous() : Cancel();
    return FieldDialog::Tick();
}

int ExportTemplatesDialog::Accept()
{
    (void)FieldDialog::Accept();
    FileSystem *fs = theFileSystem;
    if (!explorer || !list || !fs)
        return Message("CAN'T FIND DRIVE", "EXPORT CANCELLED", 1);
    {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        // Used as a test that the folder holds at least one entry of this kind, but it also moves
        // the cursor to that entry. The lock is released before any further page is pushed.
        if (explorer->SelectFirstFile(kind) != err::NoError)
            return Message(" NO FILES FOUND ", "PRESS ANY BUTTON", 1);
    }
    if (ChoiceValue() == kSelectTemplates) {
        Push(new ExportSelectedTemplatesDialog(list, explorer, kind, Level() + 1));
        return Continue();
    }
    // ALL TEMPLATES needs no marking page: every entry of the list gets code 29 here, the same
    // code the marking page sets, so the target page can treat both routes alike. The final 0 in
    // the next page's arguments records that no marking page lies between.
    fs->SetEntryOperation(list, kTransfer, 0);
    explorer->InitClear();
    Push(new ExportTemplatesToDialog(list, Level() + 1, 0));
    return Continue();
}

ExportSelectedTemplatesDialog::ExportSelectedTemplatesDialog(CFileManagementList *list, MorvaDirExplorer *explorer,
                                                             int kind, int level)
    : DoFilesDialog(list, kTransfer, explorer, 0, kind, level)
{}

ExportSelectedTemplatesDialog::~ExportSelectedTemplatesDialog()
{
    if (explorer)
        explorer->InitClear();
}

std::string ExportSelectedTemplatesDialog::Describe() const
{
    return "ExportSelectedTemplatesDialog(" + Args(fileList, explorer) + ", " +
           DialogShell::Ints({entryKind, Level()}) + ")";
}

void ExportSelectedTemplatesDialog::AddFields() { AddFamilyFields("TEMPLATE: "); }

int ExportSelectedTemplatesDialog::ButtonPress(unsigned key)
{
    if (MarkingKeys(
            *this, key, kTransfer, [this] { MarkEntry(*this, kTransfer); },
            [this] { return DoFilesDialog::SelectAll(kTransfer); }))
        return Continue();
    return DoFilesDialog::ButtonPress(key);
}

int ExportSelectedTemplatesDialog::Accept()
{
    (void)FieldDialog::Accept();
    LogAccept(explorer, "ExportSelectedTemplatesDialog");
    if (DirError() != 0)
        return Cancel();
    // With nothing marked, the entry under the cursor is marked and exported. If that fails the
    // page stays open and the browser's saved place is kept, since InitClear comes after this
    // test.
    if (!AnyMarked(kTransfer) && SelectEntry(kTransfer) != 0) {
        ShowModal("CANT SELECT FILE", "PRESS ANY BUTTON");
        return Continue();
    }
    explorer->InitClear();
    Push(new ExportTemplatesToDialog(fileList, Level() + 1, 1));
    return Continue();
}

ExportTemplatesToDialog::ExportTemplatesToDialog(CFileManagementList *list, int level, int back)
    : SaveStorageDeviceDialog("EXPORT TO:", 0, 1, level), list(list), back(back)
{}

std::string ExportTemplatesToDialog::Describe() const
{
    return "ExportTemplatesToDialog(" + DialogShell::Pointer(list, "list") + ", " + DialogShell::Ints({Level(), back}) +
           ")";
}

// Fills the shared copy list at most once per page. Initialize tries first; if a job was still
// running then, Accept tries again, and it goes no further until this returns true. Without a file
// system it stays false.
bool ExportTemplatesToDialog::FillCopyList()
{
    if (copied)
        return true;
    // The copy list is the running job's until it has stopped.
    if (runningjob::CheckRunningJob(this) != runningjob::Check::kFree)
        return false;
    if (FileSystem *fs = theFileSystem) {
        (void)fs->ListCopy(&fs->FileCopyList(), list);
        // Only entries carrying 29 are recoded to 33, so unmarked entries that came along in the
        // copy are not exported. The recoding is done on the copy; the template list keeps its 29
        // marks.
        fs->SetEntryOperation(&fs->FileCopyList(), kExport, kTransfer);
        copied = true;
    }
    return copied;
}

void ExportTemplatesToDialog::Initialize()
{
    SaveStorageDeviceDialog::Initialize();
    (void)FillCopyList();
}

int ExportTemplatesToDialog::ButtonPress(unsigned key)
{
    // The return value is the number of pages to close. From ALL TEMPLATES back is 0, so 1 page
    // closes; from the marking page back is 1, so 2 close. Both end at "EXPORT TEMPLATE:".
    if (key == kMenuPrev)
        return back + 1;
    return SaveStorageDeviceDialog::ButtonPress(key);
}

int ExportTemplatesToDialog::Accept()
{
    if (SaveStorageDeviceDialog::Accept() < 0)
        return Continue();
    // The list must be filled before the log-in or folder page opens, because neither is given the
    // template list and both depend on the copy list.
    if (!FillCopyList())
        return Continue();
    if (RequiresNetworkLogin()) {
        Push(new ServerExportTemplatesUserNameDialog(0, Level() + 1));
        return Continue();
    }
    Dialog *page;
    {
        // The braces end the blinking message's lifetime once the folder page is built, so it is
        // gone before that page is pushed.
        BlinkOpBlock blink(this, "    READING     ");
        page = new ExportTemplatesExploreDirDialog(SelectedVolumeExplorer(), Level() + 1);
    }
    Push(page);
    return Continue();
}

// ---- import source ----------------------------------------------------------

TemplateSourceDialog::TemplateSourceDialog(const char *className, bool fileNames, int level)
    : SaveStorageDeviceDialog("IMPORT FROM:", 1, 1, level), className(className), fileNames(fileNames)
{}

std::string TemplateSourceDialog::Describe() const
{
    return std::string(className) + "(" + std::to_string(Level()) + ")";
}

int TemplateSourceDialog::Accept()
{
    if (SaveStorageDeviceDialog::Accept() < 0)
        return Continue();
    // Server targets branch off here, before the media check, which applies only to a volume that
    // needs no log-in.
    if (RequiresNetworkLogin()) {
        if (fileNames)
            Push(new ServerImportFileNameTemplatesUserNameDialog(0, Level() + 1));
        else
            Push(new ServerImportProjectTemplatesUserNameDialog(0, Level() + 1));
        return Continue();
    }
    FileSystem *fs = theFileSystem;
    const int id = SelectedVolumeID();
    if (!fs || !fs->ValidImportMedia(id))
        return Message("CANT IMPORT FROM", "THIS DISK FORMAT", 0);
    Dialog *page;
    {
        // The volume is checked before the folder page is constructed over its explorer. The
        // result of the check is not used, so the folder page opens either way.
        BlinkOpBlock blink(this, "    READING     ");
        (void)fs->CheckVolume(unsigned(id), nullptr, nullptr, nullptr, nullptr);
        if (fileNames)
            page = new ImportFileNameTemplatesExploreDirDialog(SelectedVolumeExplorer(), Level() + 1);
        else
            page = new ImportProjectTemplatesExploreDirDialog(SelectedVolumeExplorer(), Level() + 1);
    }
    Push(page);
    return Continue();
}

ImportProjectTemplatesFromDialog::ImportProjectTemplatesFromDialog(int level)
    : TemplateSourceDialog("ImportProjectTemplatesFromDialog", false, level)
{}

ImportFileNameTemplatesFromDialog::ImportFileNameTemplatesFromDialog(int level)
    : TemplateSourceDialog("ImportFileNameTemplatesFromDialog", true, level)
{}

// ---- import choice ----------------------------------------------------------

namespace {

// A free function because it is called while the base class is being constructed, before the
// page's own members exist. It returns null when the file system, controller or preferences are
// absent, and the page's methods test for that.
MorvaDirExplorer *ArchiveExplorer()
{
    FileSystem *fs = theFileSystem;
    Controller *c = theController;
    ::Prefs *prefs = c ? c->Prefs() : nullptr;
    return fs && prefs ? fs->DirExplorer(prefs->ArchiveDevice()) : nullptr;
}

}  // namespace

TemplateChoiceDialog::TemplateChoiceDialog(const char *className, bool fileNames, int level)
    : FileManagementDialog(ArchiveExplorer(), level), className(className), fileNames(fileNames)
{
    // Only traces where the browser stands. The explorer member is set by the base constructor, so
    // it can be used here; each name starts as null and prints as empty if the browser gives none.
    if (explorer) {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        char *selection = nullptr, *longName = nullptr, *dir = nullptr;
        (void)explorer->GetSelectionName(selection);
        (void)explorer->GetSelectionLongName(longName);
        (void)explorer->GetCurrentDirPath(dir);
        RTXDebug::Printf("%s: %s (%s) in %s\n", className, selection ? selection : "", longName ? longName : "",
                         dir ? dir : "");
    }
}

std::string TemplateChoiceDialog::Describe() const
{
    return std::string(className) + "(" + std::to_string(Level()) + ")";
}

void TemplateChoiceDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "IMPORT TEMPLATE:"));
    choice = new ValueField(1, 0, 1, 16, kChoices, kAllTemplates, 1);
    AddField(choice);
}

int TemplateChoiceDialog::ChoiceValue() const { return choice ? choice->Value() : kAllTemplates; }

int TemplateChoiceDialog::Tick()
{
    if (explorer && FileSystem::IsHostConnectedDVD(explorer->VolumeID()) && DVD_status < 0)
        return PrevDialog() ? Previous() : Cancel();
    int result = 0;
    // Follows the job this page queued. When Watch returns true it has decided the outcome, and
    // its result is returned in place of the base tick.
    if (runningjob::Watch(this, blinkOn, blinkCountdown, result))
        return result;
    return FileManagementDialog::Tick();
}

int TemplateChoiceDialog::Accept()
{
    FileSystem *fs = theFileSystem;
    if (!explorer || !fs)
        return Message("CAN'T FIND DRIVE", "IMPORT CANCELLED", 1);
    // The volume is looked up again at ENTER, since it may have been unmounted after the page
    // opened.
    FileVolume *volume = fs->Volume(explorer->VolumeID());
    if (!volume || !volume->IsMounted())
        return Message("CANT FIND VOLUME", "IMPORT CANCELLED", 1);
    CFileManagementList *sourceList = fs->FileList(explorer->VolumeID());
    if (ChoiceValue() == kSelectTemplates) {
        // The copy list stays the running job's: the marking page replaces
        // it only after its own running-job check.
        fs->SetEntryOperation(sourceList, 0, 0);
        if (fileNames)
            Push(new ImportSelectedFileNameTemplatesDialog(sourceList, explorer, Level() + 1));
        else
            Push(new ImportSelectedProjectTemplatesDialog(sourceList, explorer, Level() + 1));
        return Continue();
    }
    // Two answers leave the page open with the lists untouched. Only after the other two may the
    // source marks and the copy list be reset, as the copy list could otherwise still be in use by
    // a job.
    switch (runningjob::CheckRunningJob(this)) {
    case runningjob::Check::kStay:
    case runningjob::Check::kRefused: return Continue();
    case runningjob::Check::kFree:
    case runningjob::Check::kOther: break;
    }
    fs->SetEntryOperation(sourceList, 0, 0);
    (void)fs->DelEntry(&fs->FileCopyList(), "", 1);
    return ImportAll(fs);
}

// Walks the folder, adds each acceptable entry to the copy list with code 34, then asks with the
// total and queues the job. Entries refused on the way are only logged, so one bad entry does not
// stop the rest. The caller must have settled any running job first.
int TemplateChoiceDialog::ImportAll(FileSystem *fs)
{
    CFileManagementList *copies = &fs->FileCopyList();
    const int kind = fileNames ? MorvaDirExplorer::kFilesOnly : MorvaDirExplorer::kFoldersOnly;
    {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        // Every entry of the folder the chooser picked, the first to the
        // last, each judged by itself.
        // The root chosen as the source leaves no folder selected in it:
        // the root itself is opened (and so listed).
        if (!fileNames && explorer->OpenCurrentDirectory() != err::NoError)
            (void)explorer->OpenRootDirectory();
        err::Code step = explorer->SelectFirstFile(kind);
        while (step == err::NoError) {
            char *selection = nullptr, *longName = nullptr, *dir = nullptr;
            (void)explorer->GetSelectionName(selection);
            (void)explorer->GetSelectionLongName(longName);
            (void)explorer->GetCurrentDirPath(dir);
            char path[1024];
            // The list entry only while the browser walks the list: the
            // template check of the entry before leaves it behind.
            const CFileManagementData *entry = explorer->TraverseList() ? explorer->GetCurrentFileListEntry() : nullptr;
            // The list entry already has a full source path. Otherwise one is built from letter,
            // folder and name, the long name preferred over the short: letter E, folder "/JOBS"
            // and long name "Site A" give "E:/JOBS/Site A".
            if (entry)
                std::snprintf(path, sizeof path, "%s", entry->SrcPath());
            else
                std::snprintf(path, sizeof path, "%c:%s/%s", FileSystem::VolumeToLetter(explorer->VolumeID()),
                              dir ? dir : "",
                              longName && longName[0] ? longName
                              : selection             ? selection
                                                      : "");
            int rc;
            // The damage test comes first, so a damaged folder is never examined as a project
            // template. That second test is skipped for the file-name store, whose entries are
            // single files.
            if (explorer->SelectionFlags() & kDamagedFlag) {
                RTXDebug::Printf("%s is damaged\n", path);
                rc = kDamaged;
            } else if (!fileNames && !explorer->IsProjectTemplate()) {
                RTXDebug::Printf("%s is not a project template\n", path);
                rc = kNotTemplate;
            } else {
                BlinkOpBlock blink(this, " COMPUTING SIZE ");
                rc = int(fs->AddEntry(copies, path, 1, kImport, fileNames ? 0 : 1, 2, 0, 0));
                if (rc != 0)
                    RTXDebug::Printf("can't select %s rc %d [%s]\n", path, rc, ErrorText(rc));
            }
            // Reached for refused entries as well as added ones, so the loop moves on each time
            // and ends when no next entry is found.
            step = explorer->SelectNextFile(kind, false);
        }
        // Undoes the step into the folder made before the walk and saves that place, so that a
        // second ENTER on this page starts from the same folder. Nothing is saved if the browser
        // could not go up.
        if (!fileNames && explorer->OpenParentDirectory() == err::NoError)
            (void)explorer->InitSave();
    }
    // Count and size cover only entries that were added with code 34, so damaged and refused ones
    // do not appear in the question.
    const int count = fs->GetEntryCount(copies, kImport);
    const long long bytes = fs->GetEntryTotalSize(copies, kImport);
    if (count == 0) {
        ShowModal("NOTHING SELECTED", "PRESS ANY BUTTON");
        return Continue();
    }
    char countText[16], size[16], line0[40];
    (void)CountString(countText, count);
    FileSystem::SizeString(size, bytes);
    // The buffer is large enough for the longest parts: 15 characters of count, the slash and 15
    // of size make 31, plus the terminator 32, within 40.
    std::snprintf(line0, sizeof line0, "%s/%s", countText, size);
    if (Confirm(line0, "PROCEED?", 1, "NO", "YES") != 1)
        return Message("IMPORT CANCELLED", "PRESS ANY BUTTON", 1);
    const std::string destination = templatestore::Destination(fileNames);
    char folder[FileSystem::kNameSize] = {};
    std::snprintf(folder, sizeof folder, "%s", destination.c_str());
    // The destination is set on the whole copy list in one call. DuplicateFilename here means the
    // store lies inside the source, and the page stays open without queuing a job.
    if (destination.empty() || fs->SetEntryDestPath(copies, folder) == err::DuplicateFilename) {
        ShowModal(" RECURSIVE COPY ", "PRESS ANY BUTTON");
        return Continue();
    }
    (void)CopyToWritableDisk(kImport, count, bytes, 1);
    return Continue();
}

ImportProjectTemplateChoiceDialog::ImportProjectTemplateChoiceDialog(int level)
    : TemplateChoiceDialog("ImportProjectTemplateChoiceDialog", false, level)
{}

ImportFileNameTemplateChoiceDialog::ImportFileNameTemplateChoiceDialog(int level)
    : TemplateChoiceDialog("ImportFileNameTemplateChoiceDialog", true, level)
{}

// ---- import of chosen templates ---------------------------------------------

ImportSelectedTemplatesDialog::ImportSelectedTemplatesDialog(const char *className, bool fileNames,
                                                             CFileManagementList *list, MorvaDirExplorer *explorer,
                                                             int level)
    : DoFilesDialog(list, kTransfer, explorer, 0,
                    fileNames ? MorvaDirExplorer::kFilesOnly : MorvaDirExplorer::kFoldersOnly, level),
      className(className), fileNames(fileNames)
{}

// Initialize stepped into the chosen folder, so closing steps back out and saves the place. The
// import choice page below shares this browser and may open a marking page again, which restores
// from that saved place.
ImportSelectedTemplatesDialog::~ImportSelectedTemplatesDialog()
{
    if (explorer && DirError() == 0 && explorer->OpenParentDirectory() == err::NoError)
        (void)explorer->InitSave();
}

std::string ImportSelectedTemplatesDialog::Describe() const
{
    return std::string(className) + "(" + Args(fileList, explorer) + ", " + std::to_string(Level()) + ")";
}

void ImportSelectedTemplatesDialog::AddFields() { AddFamilyFields("TEMPLATE: "); }

void ImportSelectedTemplatesDialog::Initialize()
{
    // The browser is placed before the base's first redraw saves it.
    if (DirError() == 0) {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        const bool restored = explorer->InitRestore(nullptr) == err::NoError;
        // Puts the browser inside the chosen folder in steps: restore the saved place, go up if it
        // is not on a directory, then open the selected folder. If the restore failed or the
        // selection is missing, "." or "/", the root is used instead. The null test must stay
        // ahead of the strcmp calls.
        if (restored && !explorer->IsDirectory())
            (void)explorer->OpenParentDirectory();
        char *selection = nullptr;
        (void)explorer->GetSelectionName(selection);
        if (!restored || !selection || std::strcmp(selection, ".") == 0 || std::strcmp(selection, "/") == 0)
            (void)explorer->SelectRootDirectory();
        else
            (void)explorer->OpenCurrentDirectory();
        (void)explorer->SelectFirstFile(entryKind);
    }
    DoFilesDialog::Initialize();
}

// The second argument limits the walk to project templates; it is true for the project store and
// false for the file-name store.
int ImportSelectedTemplatesDialog::SelectAll(int op) { return WalkAll(op, !fileNames); }

int ImportSelectedTemplatesDialog::ButtonPress(unsigned key)
{
    if (MarkingKeys(
            *this, key, kTransfer,
            [this] {
                (void)MarkOne();
                // The name is redrawn whether or not the entry was marked, since the template
                // check may have disturbed what is shown.
                UpdateSelectionName(Shift());
            },
            [this] { return SelectAll(kTransfer); }))
        return Continue();
    return DoFilesDialog::ButtonPress(key);
}

// For the project store the entry must pass the template check before it is marked; file-name
// entries go straight to SelectEntry. The check used here keeps the marks already set. Any nonzero
// result has been shown to the user already, so callers must not report it again.
int ImportSelectedTemplatesDialog::MarkOne()
{
    int rc;
    if (!fileNames && !IsProjectTemplateKeepingMarks()) {
        UpdateSelectionName(Shift());
        RTXDebug::Printf("%s is not a project template\n", FullPath());
        rc = kNotTemplate;
    } else {
        rc = SelectEntry(kTransfer);
    }
    if (rc != 0) {
        RTXDebug::Printf("can't select template rc %d [%s]\n", rc, ErrorText(rc));
        if (fileNames)
            ShowModal("CANT SELECT FILE", "PRESS ANY BUTTON");
        else
            ShowModal(" NOT A TEMPLATE ", "PRESS ANY BUTTON");
    }
    return rc;
}

int ImportSelectedTemplatesDialog::Accept()
{
    (void)FieldDialog::Accept();
    LogAccept(explorer, "ImportSelectedTemplatesDialog");
    FileSystem *fs = theFileSystem;
    if (DirError() != 0 || !fs)
        return Cancel();
    // If nothing is marked, the entry under the cursor is tried under the same rules as "+".
    // MarkOne shows its own refusal, so the page just stays open.
    if (!AnyMarked(kTransfer) && MarkOne() != 0)
        return Continue();
    switch (runningjob::CheckRunningJob(this)) {
    case runningjob::Check::kStay:
    case runningjob::Check::kRefused: return Continue();
    case runningjob::Check::kFree:
    case runningjob::Check::kOther: break;
    }
    // The code is read from the list, and 0 means no entry is marked, which makes the count 0 and
    // ends in the message below. Code, count and size must all be taken before the marks are
    // cleared further down.
    const int op = fs->GetEntryOperation(fileList);
    const int count = op ? fs->GetEntryCount(fileList, op) : 0;
    const long long bytes = fs->GetEntryTotalSize(fileList, op);
    if (count == 0) {
        ShowModal("NOTHING SELECTED", "PRESS ANY BUTTON");
        return Continue();
    }
    char countText[16], size[16], line0[40];
    (void)CountString(countText, count);
    FileSystem::SizeString(size, bytes);
    std::snprintf(line0, sizeof line0, "%s/%s", countText, size);
    if (Confirm(line0, "PROCEED?", 1, "NO", "YES") != 1)
        return Message("IMPORT CANCELLED", "PRESS ANY BUTTON", 1);
    CFileManagementList *copies = &fs->FileCopyList();
    (void)fs->ListCopy(copies, fileList);
    // The order matters: the marks are copied first, then cleared on the source list, and then
    // only the copy's entries with the remembered code become 34. Clearing before the copy would
    // leave nothing to recode.
    fs->SetEntryOperation(fileList, 0, 0);
    fs->SetEntryOperation(copies, kImport, op);
    const std::string destination = templatestore::Destination(fileNames);
    char folder[FileSystem::kNameSize] = {};
    std::snprintf(folder, sizeof folder, "%s", destination.c_str());
    if (destination.empty() || fs->SetEntryDestPath(copies, folder) == err::DuplicateFilename) {
        ShowModal(" RECURSIVE COPY ", "PRESS ANY BUTTON");
        return Continue();
    }
    (void)CopyToWritableDisk(kImport, count, bytes, 1);
    return Continue();
}

ImportSelectedProjectTemplatesDialog::ImportSelectedProjectTemplatesDialog(CFileManagementList *list,
                                                                           MorvaDirExplorer *explorer, int level)
    : ImportSelectedTemplatesDialog("ImportSelectedProjectTemplatesDialog", false, list, explorer, level)
{}

ImportSelectedFileNameTemplatesDialog::ImportSelectedFileNameTemplatesDialog(CFileManagementList *list,
                                                                             MorvaDirExplorer *explorer, int level)
    : ImportSelectedTemplatesDialog("ImportSelectedFileNameTemplatesDialog", true, list, explorer, level)
{}

// ---- the file-name template in use ------------------------------------------

SelectFileNameTemplateDialog::SelectFileNameTemplateDialog(CFileManagementList *list, MorvaDirExplorer *explorer,
                                                           int level)
    : SelectTemplateDialog(list, explorer, level)
{}

std::string SelectFileNameTemplateDialog::Describe() const
{
    return "SelectFileNameTemplateDialog(" + Args(List(), Explorer()) + ", " + std::to_string(Level()) + ")";
}

// Records the name of the entry under the cursor in the preferences and marks them as changed.
// Without an explorer or a mounted drive the page closes normally and the earlier choice stays.
int SelectFileNameTemplateDialog::Accept()
{
    MorvaDirExplorer *ex = Explorer();
    Controller *c = theController;
    if (!ex || !DriveMounted())
        return Dialog::Accept();
    // The names are copied into strings under the lock, because they are still needed after it is
    // released and the browser's pointers should not be relied on by then.
    std::string name, folder;
    {
        std::lock_guard<std::recursive_mutex> hold(ex->Lock());
        char *converted = nullptr, *dir = nullptr;
        if (ex->GetConvertedName(converted) == err::NoError && converted)
            name = converted;
        if (ex->GetCurrentDirPath(dir) == err::NoError && dir)
            folder = dir;
    }
    RTXDebug::Printf("SelectFileNameTemplateDialog::Accept()  Selected:%s   CurrentDir:%s\n", name.c_str(),
                     folder.c_str());
    // Only the name is kept: the export reads the file when it needs it.
    if (c && c->Prefs()) {
        c->Prefs()->FileNameTemplate(name.c_str());
        (void)c->DirtyState(Controller::kDirtyPrefs);
    }
    // Ends the browser's walk over the list and saves its place before the page closes.
    ex->TraverseList(false);
    (void)ex->InitSave();
    return Dialog::Accept();
}
