/*
 * Gathers the recovery files, lets the user pick a destination and hands the files to a background
 * job. The two pages share the file system's copy list: the chooser fills and marks it when it
 * opens, and the folder chooser counts the marked entries, gives them a destination and starts the
 * job. From then on the task manager's status links the job to the page, whose Tick starts the
 * burn after staging or ends the chain. Calls that read or move the explorer's position are made
 * under its lock.
 */
#include "dialog/SaveCFTDialogs.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DoFilesDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/NetworkLoginDialogs.h"
#include "dialog/PanelKey.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "panel/BlinkOpBlock.h"
#include "panel/MorvaEvent.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kZip = 37;
constexpr int kBurnWriteMode = 2;

bool IsLeaveKey(unsigned key)
{
    return key == panelkey::kMenuPrev || key == panelkey::kMenuEscFP || key == panelkey::kCancel;
}

// Takes ownership of the page: the manager gets it, or it is deleted when there is no manager, so
// callers do not free it.
void Push(Dialog *next)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(next);
    else
        delete next;
}

// A message over the page that keeps it (the key that closes it closes
// nothing else).
void Show(const char *line0, const char *line1) { Push(new MessageDialog(line0, line1, 0)); }

}  // namespace

// ---- the chooser ------------------------------------------------------------

SaveCFTRecoveryFilesDialog::SaveCFTRecoveryFilesDialog(int level) : SaveStorageDeviceDialog("SAVE TO:", 0, 0, level) {}

void SaveCFTRecoveryFilesDialog::Initialize()
{
    SaveStorageDeviceDialog::Initialize();
    FileSystem *fs = theFileSystem;
    if (!fs)
        return;
    char path[1024] = {};
    MorvaDirExplorer *explorer = fs->SystemDirExplorer(MORVA_cftFolder, path);
    FileVolume *system = explorer ? explorer->Volume() : nullptr;
    if (!system)
        return;
    // Held from the clearing of the list until the marks are set, so whoever else takes this lock
    // does not meet a half-loaded list.
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    system->ClearFileListEntries();
    (void)system->LoadFileListEntries(path, 0, 0);
    system->SetFileListIter();
    CFileManagementList *listed = fs->FileList(explorer->VolumeID());
    CFileManagementList *copies = &fs->FileCopyList();
    (void)fs->ListCopy(copies, listed);
    // The marks belong to the copy list alone: the system volume's list
    // is browsed by other pages.
    fs->SetEntryOperation(listed, 0, 0);
    // The folder chooser reads this mark back with GetEntryOperation to learn which entries to
    // count and copy.
    fs->SetEntryOperation(copies, kZip, 0);
}

int SaveCFTRecoveryFilesDialog::ButtonPress(unsigned key)
{
    if (IsLeaveKey(key))
        return Continue();
    return SaveStorageDeviceDialog::ButtonPress(key);
}

int SaveCFTRecoveryFilesDialog::Accept()
{
    if (SaveStorageDeviceDialog::Accept() < 0)
        return Continue();
    if (RequiresNetworkLogin()) {
        Push(new ServerSaveCFTRecoveryFilesUserNameDialog(0, Level() + 1));
        return Continue();
    }
    // The notice stands as long as `busy` lives, which covers both fetching the volume's explorer
    // and building the next page.
    BlinkOpBlock busy(this, "    READING     ");
    Push(new SaveCFTExploreDirDialog(SelectedVolumeExplorer(), Level() + 1));
    return Continue();
}

// ---- the folder chooser -----------------------------------------------------

SaveCFTExploreDirDialog::SaveCFTExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, true, true)
{}

// Builds the path from the browser's position. On volume D in "/Music" with "Takes" selected it
// gives "D:/Music/Takes"; with "." or nothing selected it gives "D:/Music", the current folder
// itself. The lock is kept until the text is formatted, because both parts are pointers obtained
// from the explorer.
void SaveCFTExploreDirDialog::Destination(char *out)
{
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    char *dir = nullptr, *selection = nullptr;
    (void)explorer->GetCurrentDirPath(dir);
    UpdateSelectionName(-1);
    (void)explorer->GetSelectionName(selection);
    const char letter = FileSystem::VolumeToLetter(explorer->VolumeID());
    if (!selection || !selection[0] || std::strcmp(selection, ".") == 0)
        std::snprintf(out, FileSystem::kNameSize, "%c:%s", letter, dir ? dir : "");
    else
        std::snprintf(out, FileSystem::kNameSize, "%c:%s/%s", letter, dir ? dir : "", selection);
}

int SaveCFTExploreDirDialog::Accept()
{
    if (ExploreDirDialog::Accept() < 0 || !explorer)
        return Continue();
    {
        // The inner block releases the lock before the questions below wait for the user.
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        char *selected = nullptr, *relative = nullptr;
        (void)explorer->GetConvertedName(selected);
        (void)explorer->GetCurrentRelativeDirPath(relative);
        RTXDebug::Printf("SaveCFTExploreDirDialog::Accept()  Selected:%s   CurrentRelativeDir:%s\n",
                         selected ? selected : "", relative ? relative : "");
    }
    FileSystem *fs = theFileSystem;
    Controller *c = theController;
    if (!fs)
        return Continue();
    if (RI8 *engine = theRI8; engine && engine->IsMountedAudioVolume(explorer->VolumeID())) {
        Show(" CAN'T WRITE TO ", " A MOUNTED DISK ");
        return Continue();
    }
    switch (runningjob::CheckRunningJob(this)) {
    case runningjob::Check::kStay:
    case runningjob::Check::kRefused: return Continue();
    case runningjob::Check::kFree:
    case runningjob::Check::kOther: break;
    }
    if (c)
        c->ZipFileName(MORVA_cftFolder);
    CFileManagementList *copies = &fs->FileCopyList();
    // An operation of 0 means that nothing is marked; the count is then forced to 0, so the
    // empty-list test below ends the attempt.
    const int op = fs->GetEntryOperation(copies);
    const int count = op != 0 ? fs->GetEntryCount(copies, op) : 0;
    const long long bytes = fs->GetEntryTotalSize(copies, op);
    if (count == 0) {
        RTXDebug::Printf("CFT Error:  recovery folder %s is empty\n", MORVA_cftFolder);
        // The closing 1 chains the message to this page, so the key that dismisses it closes both.
        // Show passes 0 and leaves the page open.
        return Message("   CAN'T FIND   ", " RECOVERY FILES ", 1);
    }
    if (SelectionKind() == kBurn) {
        if (fs->IsOpenCD_DA(explorer->VolumeID()))
            return Message(" CAN'T BURN TO ", "   OPEN CD-R    ", 1);
    } else if (fs->IsReadOnlyDisk(explorer->VolumeID())) {
        return Message(" CAN'T WRITE TO ", " READ-ONLY DISK ", 1);
    }
    char countText[16], size[16], line0[40];
    (void)CountString(countText, count);
    FileSystem::SizeString(size, bytes);
    std::snprintf(line0, sizeof line0, "%s/%s", countText, size);
    // Answers count from 0 in the order given, so 1 is YES; every other result is taken as a
    // refusal.
    if (Confirm(line0, "PROCEED?", 1, "NO", "YES") != 1)
        return Message(" SAVE CANCELLED ", "PRESS ANY BUTTON", 1);

    // A disc has no destination folder, so the overwrite and recursion checks are skipped. The
    // page stays open for Tick to follow the staging job.
    if (SelectionKind() == kBurn) {
        (void)CopyToBurnableDisk(op, count, bytes, MORVA_cftFolder);
        return Continue();
    }
    char folder[FileSystem::kNameSize] = {};
    Destination(folder);
    // `folder` brings its own terminator within kNameSize; the slash and ".ZIP" add five
    // characters, which the spare eight bytes hold.
    char archive[FileSystem::kNameSize + kCftFolderSize + 8];
    std::snprintf(archive, sizeof archive, "%s/%s%s", folder, MORVA_cftFolder, ".ZIP");
    if (fs->IsFile(archive, 0)) {
        RTXDebug::Printf("%s Overwrite?\n", archive);
        if (Confirm("OVERWRITE FILE?", 0, "NO", "YES") != 1)
            return Continue();
        // The old archive stays until the new one is whole (see the header).
    }
    // Gives the marked entries their destination, so it has to come before the copy is started. It
    // also detects a copy onto itself, which the name test above cannot see.
    if (fs->SetEntryDestPath(copies, folder) == err::DuplicateFilename) {
        // The recovery folder itself was chosen: the browser goes into it,
        // on the entry that would be copied onto itself.
        {
            std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
            (void)explorer->OpenCurrentDirectory();
            (void)explorer->SelectFile(folder, 0);
        }
        // Opening the folder has moved the browser, so the selection kind and the shown name are
        // brought in line with its new position.
        kind = kFolder;
        UpdateSelectionName(-1);
        Show(" RECURSIVE COPY ", "PRESS ANY BUTTON");
        return Continue();
    }
    (void)CopyToWritableDisk(op, count, bytes, BackgroundTaskManager::kWatched);
    return Continue();
}

// Handles only a job that finished without error; running and failed jobs go to the base. A disc
// passes here twice: the first finish, with write mode 2, is the staging and queues the burn; the
// second finds mode 0 and shows the closing message.
int SaveCFTExploreDirDialog::Tick()
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (!tasks || tasks->Status() != BackgroundTaskManager::kFinished || tasks->Error() != 0)
        return ExploreDirDialog::Tick();
    Controller *c = theController;
    if (c && c->ArchiveWriteMode() == kBurnWriteMode) {
        // The recovery files are staged for the disc: the image is made
        // and burned next, and this page follows that job too.
        (void)tasks->QueueEvent(MorvaEvent(BackgroundTaskManager::kMakeImageAndBurn, 0, 0, 0), 0);
        // The status has to leave kFinished and the mode has to drop to 0 together. With the
        // status left alone, the next Tick would take the staging's result for the end of the
        // burn.
        tasks->Status(BackgroundTaskManager::kWatched);
        c->ArchiveWriteMode(0);
        if (FileSystem *fs = theFileSystem)
            if (MorvaDirExplorer *system = fs->DirExplorer(fs->GetSystemVolumeID()))
                system->InitClear();
        return Continue();
    }
    if (Grafix *g = theGrafix)
        g->BackgroundTaskLCDOnFlag(0);
    // Going idle marks the result as taken, so the finished job is reported once.
    tasks->Status(BackgroundTaskManager::kIdle);
    return Message("CONTACT SUPPORT", "FOR INSTRUCTIONS", 1);
}
