// The file browser's operation keys (BrowseFileDialog.h): delete, move and
// copy open the marking pages (DoFilesDialog.h) on the volume's list, paste
// copies or moves what the copy list holds into the folder browsed (or
// stages it for a blank disc), and backup, restore, export and import open
// their choice pages on the folder browsed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/BackupDialogs.h"
#include "dialog/BrowseFileDialog.h"
#include "dialog/DialogManager.h"
#include "dialog/DoFilesDialog.h"
#include "dialog/ExportDialogs.h"
#include "dialog/Field.h"
#include "dialog/ImportDialogs.h"
#include "dialog/MessageDialog.h"
#include "dialog/PreferencePages.h"
#include "dialog/RestoreDialogs.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/Prefs.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace {

// Mark() tells its three uses apart by these codes. The move and delete codes also go into
// AddEntry() as the entry's operation, so they can't be renumbered freely.
constexpr int kCopy = 25;
constexpr int kMove = 26;
constexpr int kDelete = 28;
// A bit tested in the explorer's SelectionFlags(); other bits may be set beside it.
constexpr unsigned long kDamaged = 1;
// The export ranges the two export keys choose: whole files, the marks.
constexpr int kWholeFiles = 4;
constexpr int kMarkedRange = 1;
// " NO FILES FOUND" over "USE THE '+' KEY" stays a second.
constexpr int kHintTicks = 20;
// A disc's name: at most 12 characters.
constexpr int kDiscNameSize = 13;

// Several keys share one operation, so the rest of the page works on these values and not on key
// codes.
enum class Operation {
    kNone,
    kDelete,
    kMove,
    kCopy,
    kPaste,
    kBackup,
    kRestore,
    kFileExport,
    kClipExport,
    kFileImport,
    kClipImport
};

// Folds the key codes into operations. A key without one gives kNone, which IsOperationKey()
// reports as false.
Operation OperationOf(unsigned key)
{
    switch (key) {
    case 75:   // ERASE
    case 390:  // INSERT SPACE
        return Operation::kDelete;
    case 76:  // SLIDE
    case 81:  // MOVE
        return Operation::kMove;
    case 78:  // CUT
    case 79:  // COPY
        return Operation::kCopy;
    case 80:  // PASTE
    case 95:  // LISTEN
        return Operation::kPaste;
    case 93: return Operation::kBackup;
    case 411: return Operation::kRestore;
    case 488: return Operation::kFileExport;
    case 489: return Operation::kClipExport;
    case 490: return Operation::kFileImport;
    case 491: return Operation::kClipImport;
    default: return Operation::kNone;
    }
}

// A null name, an empty one and "." count alike as no entry. Mark() then refuses, while Paste()
// takes the folder itself as its destination.
bool IsNoSelection(const char *name) { return !name || !*name || std::strcmp(name, ".") == 0; }

::Prefs *P() { return theController ? theController->Prefs() : nullptr; }

}  // namespace

bool BrowseFileDialog::IsOperationKey(unsigned key) { return OperationOf(key) != Operation::kNone; }

// Returns true only when *result has been set, with the key used up. On false *result is
// untouched, even if a refusal has already been shown.
bool BrowseFileDialog::OperationKeys(unsigned key, int *result)
{
    const Operation op = OperationOf(key);
    // Paste alone skips this gate: it has a disc branch of its own. Any other value, kNone
    // included, draws the refusal on the disc row, so IsOperationKey() has to be asked first.
    if (op != Operation::kPaste) {
        if (row == kNewFolder)
            return false;
        if (row == kDisc) {
            Refuse("UNFORMATTED DISK");
            return false;
        }
    }
    // Move and copy need an entry row; the other operations below, paste aside, also accept the
    // root directory row.
    const bool folderRows = row == kEntry || row == kRootDirectory;
    switch (op) {
    case Operation::kDelete: return folderRows && Mark(kDelete, result);
    case Operation::kMove: return row == kEntry && Mark(kMove, result);
    case Operation::kCopy: return row == kEntry && Mark(kCopy, result);
    case Operation::kPaste: return Paste(result);
    case Operation::kBackup: return folderRows && BackupOrRestore(false, result);
    case Operation::kRestore: return folderRows && BackupOrRestore(true, result);
    case Operation::kFileExport: return folderRows && Export(false, result);
    case Operation::kClipExport: return folderRows && Export(true, result);
    case Operation::kFileImport: return folderRows && Import(false, result);
    case Operation::kClipImport: return folderRows && Import(true, result);
    case Operation::kNone: break;
    }
    return false;
}

// A missing explorer or a missing engine reads as "not mounted audio", so callers need no null
// checks of their own for this question.
bool BrowseFileDialog::MountedAudio() const
{
    return explorer && theRI8 && theRI8->IsMountedAudioVolume(explorer->VolumeID());
}

// Takes ownership of the page: the manager gets it, or it is deleted when there is no manager.
// Either way the answer is Continue(), so the browser stays open underneath.
int BrowseFileDialog::OpenOver(Dialog *page)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(page);
    else
        delete page;
    return Continue();
}

// Turns "inside the folder" into "on the folder". Browsing B within A, the explorer ends in A with
// B selected, and the current path joined to Name() then spells the folder that was browsed. The
// explorer must not be null.
void BrowseFileDialog::SelectBrowsedFolder()
{
    // Held over the move and the reading of the name, so the row is judged on the selection just
    // made. The lock is recursive, which lets callees take it again.
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    // Up one folder selects the folder browsed; at the top, the root.
    if (AtTopLevel() || explorer->OpenParentDirectory() != err::NoError)
        (void)explorer->SelectRootDirectory();
    row = NameIsRoot() ? kRootDirectory : kEntry;
    info = kTitle;
    UpdateSelectionName(-1);
}

// Opens the marking page for delete, move or copy. The checks run from the volume, through a
// running job, down to the selected entry, and a page is created only after they pass.
bool BrowseFileDialog::Mark(int op, int *result)
{
    FileSystem *fs = theFileSystem;
    if (!fs)
        return false;
    const bool move = op == kMove, copy = op == kCopy;
    // Copy is let through because it only reads from the mounted disk; move and delete would
    // change it.
    if (!copy && MountedAudio()) {
        Refuse(move ? "CAN'T MOVE FROM" : "CANT DELETE FROM", " A MOUNTED DISK ");
        return false;
    }
    // kStay leaves the key unused, kRefused uses it up and keeps the page, and the remaining two
    // answers let the operation go on.
    switch (runningjob::CheckRunningJob(this, false)) {
    case runningjob::Check::kStay: return false;
    case runningjob::Check::kRefused: *result = Continue(); return true;
    case runningjob::Check::kFree:
    case runningjob::Check::kOther: break;
    }
    CFileManagementList *list = fs->FileList(explorer->VolumeID());
    // No mark of an earlier page is carried into this one.
    fs->SetEntryOperation(list, 0, 0);
    // The delete list is separate from the volume's `list`, so clearing the marks above does not
    // reach it.
    if (op == kDelete)
        (void)fs->DelEntry(&fs->FileDeleteList(), "", 1);
    // Brings the shown name up to the explorer's selection before Name() and the full path are
    // relied on, keeping the present scroll position.
    UpdateSelectionName(Shift());
    if (IsNoSelection(Name())) {
        Refuse("NO FILE SELECTED ");
        return false;
    }
    // The page's class follows the operation, with copy as the remaining case. An initialSelect of
    // 2 is passed after SELECT ALL is confirmed, 1 for the single entry under the cursor.
    const auto open = [&](int initialSelect) {
        if (op == kDelete)
            return OpenOver(new DeleteFilesDialog(list, explorer, initialSelect, 0, Level() + 1));
        if (move)
            return OpenOver(new MoveFilesDialog(list, explorer, initialSelect, Level() + 1));
        return OpenOver(new CopyFilesDialog(list, explorer, initialSelect, Level() + 1));
    };
    // With SHIFT the page opens on the whole list, so the tests of the single entry further down
    // are not run. Any answer but 1 (YES) opens nothing.
    if (theDialogManager && theDialogManager->IsShifted()) {
        if (ConfirmCC("SELECT ALL FILES", "PROCEED?", 1, "NO", "YES") != 1)
            return false;
        *result = open(2);
        return true;
    }
    const char *failure = copy ? "CAN'T COPY FILE" : move ? "CAN'T MOVE FILE" : "CANT DELETE FILE";
    // Tested before AddEntry(), so a damaged entry leaves no mark behind.
    if (explorer->SelectionFlags() & kDamaged) {
        char *folder = nullptr;
        (void)explorer->GetCurrentDirPath(folder);
        char path[1024];
        std::snprintf(path, sizeof path, "%c:%s/%s", FileSystem::VolumeToLetter(explorer->VolumeID()),
                      folder ? folder : "", Name());
        RTXDebug::Printf("%s is damaged\n", path);
        Refuse(failure, "COPIED FROM PC");
        return false;
    }
    // Move and delete mark the entry before their page opens, so a write-protected file is refused
    // here and no page appears. Copy marks nothing at this point and goes straight to its page.
    if (!copy) {
        const err::Code rc = fs->AddEntry(list, fullPath, 1, op, IsFolder() ? 1 : 0, 2, 0, 0);
        if (rc == err::WriteProtected) {
            RTXDebug::Printf("%s is read-only\n", fullPath);
            Refuse(failure, "WRITE PROTECTED");
            return false;
        }
        if (rc != err::NoError) {
            Refuse(failure, int(rc) == kDelete ? "COPIED FROM PC" : "PRESS ANY BUTTON");
            return false;
        }
    }
    *result = open(1);
    return true;
}

// Everything that can refuse comes first, then the question, and only then are the explorer's
// selection and the copy list's destination changed. Answering NO therefore leaves both as they
// were.
bool BrowseFileDialog::Paste(int *result)
{
    FileSystem *fs = theFileSystem;
    if (!fs)
        return false;
    if (MountedAudio()) {
        Refuse(" CAN'T WRITE TO ", " A MOUNTED DISK ");
        return false;
    }
    switch (runningjob::CheckRunningJob(this, true)) {
    case runningjob::Check::kStay: return false;
    case runningjob::Check::kRefused: *result = Continue(); return true;
    case runningjob::Check::kFree:
    case runningjob::Check::kOther: break;
    }
    CFileManagementList *copies = &fs->FileCopyList();
    // The operation stored in the copy list decides between copying and moving. Zero means nothing
    // is marked, and the count is then not asked for.
    const int op = fs->GetEntryOperation(copies);
    const int count = op ? fs->GetEntryCount(copies, op) : 0;
    const long long total = fs->GetEntryTotalSize(copies, op);
    if (op == 0 || count == 0) {
        Refuse("NOTHING SELECTED");
        return false;
    }
    const int id = explorer->VolumeID();
    char size[16];
    // A disc paste must fit twice: on the disc, and on the system volume.
    if (row == kDisc) {
        if (fs->IsOpenCD_DA(id)) {
            Refuse(" CAN'T PASTE TO ", "   OPEN CD-R    ");
            return false;
        }
        FileVolume *disc = fs->Volume(FileSystem::UseHostConnectedDVD());
        // A missing volume or a negative figure counts as no room, so any data at all is refused.
        // With 700 MB to paste and 650 MB free, the excess shown is 50 MB.
        const long long room = std::max(disc ? disc->FreeBytes() : 0, 0LL);
        if (total > room) {
            char limit[16];
            FileSystem::SizeString(size, total - room);
            FileSystem::SizeString(limit, room);
            RTXDebug::Printf("Can't add file: %s over %s limit\n", size, limit);
            std::snprintf(refusalText1, sizeof refusalText1, "%s OVER LIMIT", size);
            Refuse("DATA DOESN'T FIT", refusalText1);
            return false;
        }
        FileVolume *system = fs->Volume(fs->GetSystemVolumeID());
        const long long systemRoom = std::max(system ? system->FreeBytes() : 0, 0LL);
        if (total > systemRoom) {
            const std::string name = fs->GetSystemVolumeVolName();
            const char letter = FileSystem::VolumeToLetter(fs->GetSystemVolumeID());
            FileSystem::SizeString(size, total - systemRoom);
            // The volume name is cut to 7 characters: blank, letter, colon, 7 and " FULL" make 15,
            // inside the 16 columns of a panel line.
            std::snprintf(refusalText, sizeof refusalText, " %c:%.7s FULL", letter, name.c_str());
            std::snprintf(refusalText1, sizeof refusalText1, "%s XTRA REQ'D", size);
            RTXDebug::Printf("%c:%s FULL %s\n", letter, name.c_str(), refusalText1);
            Refuse(refusalText, refusalText1);
            return false;
        }
    } else {
        if (fs->IsReadOnlyDisk(id)) {
            Refuse(" CAN'T PASTE TO ", " READ-ONLY DISK ");
            return false;
        }
        char drive[4];
        std::snprintf(drive, sizeof drive, "%c:", FileSystem::VolumeToLetter(id));
        const long long room = fs->FreeBytes(drive);
        // A negative figure on either side skips this test and lets the paste proceed, unlike the
        // disc branch above, which raises negative room to zero.
        if (room >= 0 && total >= 0 && total > room) {
            FileSystem::SizeString(size, total - room);
            std::snprintf(refusalText1, sizeof refusalText1, "%s XTRA REQ'D", size);
            Refuse("NOT ENOUGH SPACE", refusalText1);
            return false;
        }
    }
    char countText[16], question[40];
    (void)CountString(countText, count);
    FileSystem::SizeString(size, total);
    std::snprintf(question, sizeof question, "%s/%s", countText, size);
    // The cursor's starting answer aside, only a returned 1 goes on; the question shows the count
    // and the total, joined by a slash.
    if (Confirm(question, "PROCEED?", 1, "NO", "YES") != 1)
        return false;

    // nameResult is cleared before the page runs, so a page left without an answer reads as zero
    // and cancels the burn. The buffer already holds the name offered.
    if (row == kDisc) {
        std::snprintf(nameBuffer, sizeof nameBuffer, "UNTITLED");
        nameResult = 0;
        PushModal(new LongNameDialog("NAME DISK:", nameBuffer, kDiscNameSize, &nameResult, 0, 0, 0));
        if (!nameResult) {
            Refuse("INVALID FILENAME", " BURN CANCELLED ");
            return false;
        }
        (void)CopyToBurnableDisk(op, count, total, nameBuffer);
        *result = Continue();
        return true;
    }

    // The folder browsed is the destination.
    SelectBrowsedFolder();
    char dest[FileSystem::kNameSize];
    {
        // The folder, the name and the destination stored from them are taken under one lock, so
        // they describe the same selection.
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        char *folder = nullptr;
        (void)explorer->GetCurrentDirPath(folder);
        const char letter = FileSystem::VolumeToLetter(id);
        // With a name selected, folder "/A" and name "B" on volume C give "C:/A/B". Without one
        // the folder's own path is the destination.
        if (IsNoSelection(Name()))
            std::snprintf(dest, sizeof dest, "%c:%s", letter, folder ? folder : "");
        else
            std::snprintf(dest, sizeof dest, "%c:%s/%s", letter, folder ? folder : "", Name());
        if (fs->SetEntryDestPath(copies, dest) == err::DuplicateFilename) {
            // Into the folder it lies in: the browser goes back in, on it.
            (void)explorer->OpenCurrentDirectory();
            (void)explorer->SelectFile(dest, 0);
            row = kEntry;
            UpdateSelectionName(-1);
            Refuse(" RECURSIVE COPY ");
            *result = Continue();
            return true;
        }
    }
    // The name is redrawn only when the job could not be started; the page stays open in both
    // cases.
    if (CopyToWritableDisk(op, count, total, BackgroundTaskManager::kWatched) != err::NoError)
        UpdateSelectionName(-1);
    *result = Continue();
    return true;
}

// Both directions share this path and differ in the refusal text and the page opened.
bool BrowseFileDialog::BackupOrRestore(bool restore, int *result)
{
    if (MountedAudio()) {
        Refuse(restore ? "CANT RESTORE FRM" : "CAN'T BACKUP TO", " A MOUNTED DISK ");
        return false;
    }
    // Must come before InitSave(), so that the place saved is the folder that was browsed and not
    // an entry inside it.
    SelectBrowsedFolder();
    (void)explorer->InitSave();
    if (restore)
        *result = OpenOver(new RestoreChoiceDialog(Level() + 1));
    else
        *result = OpenOver(new BackupChoiceDialog(Level() + 1));
    return true;
}

// The menu page receives nothing but its level. The chosen range reaches it through the
// preferences, which are therefore set and marked changed before it opens.
bool BrowseFileDialog::Export(bool clip, int *result)
{
    SelectBrowsedFolder();
    (void)explorer->InitSave();
    Controller *c = theController;
    ::Prefs *p = P();
    if (!c || !p)
        return false;
    c->DriveSelectMode(1);
    c->ArchiveWriteMode(0);
    // IN is tested first, so with both marks missing the message names IN. The key still counts as
    // used.
    if (clip && (c->MarkIn().IsInvalid() || c->MarkOut().IsInvalid())) {
        Refuse(c->MarkIn().IsInvalid() ? "IN NOT DEFINED" : "OUT NOT DEFINED", "EXPORT CANCELLED");
        *result = Continue();
        return true;
    }
    p->ExportRange(clip ? kMarkedRange : kWholeFiles);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    *result = OpenOver(new ExportMenuDialog(Level() + 1));
    return true;
}

bool BrowseFileDialog::Import(bool clip, int *result)
{
    // Kept because SelectBrowsedFolder() overwrites `row`, and the message below depends on where
    // the key was pressed.
    const int from = row;
    bool holdsFolder = false, holdsFile = false;
    {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        // Into the folder selected; a file leaves the browser in its folder.
        if (row == kRootDirectory || IsFolder())
            (void)explorer->OpenCurrentDirectory();
        // Both probes move the explorer's selection, so they finish before SelectBrowsedFolder()
        // settles it again. A find whose name is the root is not counted as an entry.
        holdsFolder = explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) == err::NoError && !NameIsRoot();
        holdsFile = explorer->SelectFirstFile(MorvaDirExplorer::kFilesOnly) == err::NoError && !NameIsRoot();
    }
    SelectBrowsedFolder();
    if (!holdsFile) {
        // The hint to go deeper makes sense only for an entry with folders in it and no files. It
        // closes after its 20 ticks, while the other message waits for a button.
        if (holdsFolder && from == kEntry)
            *result = OpenOver(new MessageTimeoutDialog(" NO FILES FOUND", "USE THE '+' KEY", 0, kHintTicks));
        else
            Refuse(" NO FILES FOUND", "PRESS ANY BUTTON");
        *result = Continue();
        return true;
    }
    ::Prefs *p = P();
    if (!p)
        return false;
    // Stored ahead of the page, which is given only its level: 1 for a clip import, 0 for a file
    // import.
    p->ImportDestination(clip ? 1 : 0);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    *result = OpenOver(new ImportChoiceDialog(Level() + 1));
    return true;
}
