/*
 * Carries out ENTER on the folder pages that export templates and import project or file-name
 * templates. Each Accept lets the base page act first, logs the choice, checks the chosen place
 * and then hands over to a copy job or an import choice page. What passes between the pages is the
 * browser's position, so each import leaves it where the next page expects it: on the templates'
 * folder for projects, inside the folder on a file for file names. The browser is shared state,
 * and steps that must see one position run under its lock.
 */
#include "dialog/TemplateExplorers.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "dialog/DialogManager.h"
#include "dialog/DoFilesDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/TemplateTransferDialogs.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace {

// Pushes the message and returns at once without closing the page, so callers follow it with
// Continue().
void Show(const char *line0, const char *line1)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new MessageDialog(line0, line1, 0));
}

void LogAccept(MorvaDirExplorer *explorer, const char *className)
{
    // The names are printed while the lock is held, as they are pointers obtained from the browser
    // and not copies.
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    char *selected = nullptr, *relative = nullptr;
    (void)explorer->GetConvertedName(selected);
    (void)explorer->GetCurrentRelativeDirPath(relative);
    RTXDebug::Printf("%s::Accept()  Selected:%s   CurrentRelativeDir:%s\n", className, selected ? selected : "",
                     relative ? relative : "");
}

// The browser into the folder ENTER chose: the root for the root entry,
// else the selected folder. The root is opened, not only selected: a disk
// browsed through its own list (a FAT disk in a bay) has the root's entries
// listed only then.
void EnterChosen(MorvaDirExplorer *explorer, int kind)
{
    if (kind == ExploreDirDialog::kRootDirectory)
        (void)explorer->OpenRootDirectory();
    else
        (void)explorer->OpenCurrentDirectory();
}

}  // namespace

// ---- export -----------------------------------------------------------------

ExportTemplatesExploreDirDialog::ExportTemplatesExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, true, true)
{}

// The checks run from the target disk over a running job to the copy list, and the user is asked
// only when all of them pass. The burn entry then leaves early; only a writable disk gets a
// destination path.
int ExportTemplatesExploreDirDialog::Accept()
{
    if (ExploreDirDialog::Accept() < 0 || !explorer)
        return Continue();
    LogAccept(explorer, "ExportTemplatesExploreDirDialog");
    FileSystem *fs = theFileSystem;
    if (!fs)
        return Continue();
    if (RI8 *engine = theRI8; engine && engine->IsMountedAudioVolume(explorer->VolumeID())) {
        Show(" CAN'T WRITE TO ", " A MOUNTED DISK ");
        return Continue();
    }
    // Only kFree and kOther go on to the export; the other two answers leave the user on this
    // page.
    switch (runningjob::CheckRunningJob(this)) {
    case runningjob::Check::kStay:
    case runningjob::Check::kRefused: return Continue();
    case runningjob::Check::kFree:
    case runningjob::Check::kOther: break;
    }
    CFileManagementList *copies = &fs->FileCopyList();
    const int op = fs->GetEntryOperation(copies);
    const int count = fs->GetEntryCount(copies, op);
    const long long bytes = fs->GetEntryTotalSize(copies, op);
    if (op == 0 || count == 0) {
        Show("NOTHING SELECTED", "PRESS ANY BUTTON");
        return Continue();
    }
    // Twelve files give "   12 FLS/" followed by the size.
    char countText[16], size[16], line0[40];
    (void)CountString(countText, count);
    FileSystem::SizeString(size, bytes);
    std::snprintf(line0, sizeof line0, "%s/%s", countText, size);
    // Anything but YES (1) counts as cancelled, including leaving the question without an answer.
    if (Confirm(line0, "PROCEED?", 1, "NO", "YES") != 1)
        return Message("EXPORT CANCELLED", "PRESS ANY BUTTON", 1);

    // The burn entry returns from this branch, so the read-only test and the destination path
    // below apply only to folders and the root.
    if (SelectionKind() == kBurn) {
        if (fs->IsOpenCD_DA(explorer->VolumeID())) {
            Show(" CAN'T BURN TO ", "   OPEN CD-R    ");
            return Continue();
        }
        (void)CopyToBurnableDisk(op, count, bytes, "Templates");
        return Continue();
    }
    if (fs->IsReadOnlyDisk(explorer->VolumeID())) {
        Show(" CAN'T WRITE TO ", " READ-ONLY DISK ");
        return Continue();
    }
    char folder[FileSystem::kNameSize] = {};
    {
        // The directory and the selection are read under one hold, so that the path can't mix two
        // browser positions.
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        char *dir = nullptr, *selection = nullptr;
        (void)explorer->GetCurrentDirPath(dir);
        UpdateSelectionName(-1);
        (void)explorer->GetSelectionName(selection);
        const char letter = FileSystem::VolumeToLetter(explorer->VolumeID());
        // On volume D in "/A", a chosen folder "B" gives "D:/A/B"; the root entry, an empty name
        // or "." gives "D:/A".
        const bool none = SelectionKind() != kFolder || !selection || !selection[0] || std::strcmp(selection, ".") == 0;
        if (none)
            std::snprintf(folder, sizeof folder, "%c:%s", letter, dir ? dir : "");
        else
            std::snprintf(folder, sizeof folder, "%c:%s/%s", letter, dir ? dir : "", selection);
    }
    RTXDebug::Printf("Export templates to %s\n", folder);
    // The destination is written into the copy list's entries, so this must come before the copy
    // starts.
    if (fs->SetEntryDestPath(copies, folder) == err::DuplicateFilename) {
        Show(" RECURSIVE COPY ", "PRESS ANY BUTTON");
        return Continue();
    }
    (void)CopyToWritableDisk(op, count, bytes, 1);
    return Continue();
}

// ---- project templates ------------------------------------------------------

ImportProjectTemplatesExploreDirDialog::ImportProjectTemplatesExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, false, true)
{}

// Steps into the chosen folder to see whether it holds folders, then steps out again so that the
// browser stands on it for the choice page.
int ImportProjectTemplatesExploreDirDialog::Accept()
{
    if (ExploreDirDialog::Accept() < 0 || !explorer)
        return Continue();
    LogAccept(explorer, "ImportProjectTemplatesExploreDirDialog");
    bool found;
    {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        EnterChosen(explorer, SelectionKind());
        found = explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) == err::NoError;
        // A failing SelectNextFile means there is exactly one folder inside. If a data set name
        // can be read there, the user picked a single template and not the folder around it, so
        // the browser goes up one level more: two steps up in all, against one when there are two
        // or more folders.
        if (found && explorer->SelectNextFile(MorvaDirExplorer::kFoldersOnly, false) != err::NoError) {
            // The two texts are not used afterwards; only the return code counts.
            char nameText[MorvaDirExplorer::kTextSize] = {}, extensionText[MorvaDirExplorer::kTextSize] = {};
            char *name = nameText, *extension = extensionText;
            if (explorer->GetDataSetFileName(name, extension) == err::NoError)
                (void)explorer->OpenParentDirectory();
        }
        // At the top there is no parent to open, so the root itself is selected instead.
        if (explorer->OpenParentDirectory() != err::NoError)
            (void)explorer->SelectRootDirectory();
    }
    // The message is shown after the lock is released, so the browser is not held while the user
    // reads it.
    if (!found) {
        PushModal(new MessageDialog("  NO TEMPLATES  ", "PRESS ANY BUTTON", 0));
        UpdateSelectionName(-1);
        return Continue();
    }
    (void)BackOutOfBackups(1);
    (void)explorer->InitSave();
    // Pushed only once the browser has been moved out of any backup and its position settled,
    // since the choice page works from there.
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new ImportProjectTemplateChoiceDialog(Level() + 1));
    return Continue();
}

// ---- file-name templates ----------------------------------------------------

ImportFileNameTemplatesExploreDirDialog::ImportFileNameTemplatesExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, false, true)
{}

// Unlike the project import, this one does not step back out: the browser stays inside the folder
// it entered.
int ImportFileNameTemplatesExploreDirDialog::Accept()
{
    if (ExploreDirDialog::Accept() < 0 || !explorer)
        return Continue();
    LogAccept(explorer, "ImportFileNameTemplatesExploreDirDialog");
    bool folders, files;
    {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        EnterChosen(explorer, SelectionKind());
        // The order matters: both calls move the selection, and asking for files last leaves the
        // browser on the first file. The other way round it would end on a sub-folder.
        folders = explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) == err::NoError;
        files = explorer->SelectFirstFile(MorvaDirExplorer::kFilesOnly) == err::NoError;
        if (files)
            (void)explorer->InitSave();
    }
    if (!files) {
        // With sub-folders present the hint closes by itself after 20 ticks, one second at 20
        // ticks a second; with nothing inside, the message waits for a key.
        if (folders)
            PushModal(new MessageTimeoutDialog(" NO FILES FOUND", "USE THE '+' KEY", 0, 20));
        else
            PushModal(new MessageDialog(" NO FILES FOUND", "PRESS ANY BUTTON", 0));
        UpdateSelectionName(-1);
        return Continue();
    }
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new ImportFileNameTemplateChoiceDialog(Level() + 1));
    return Continue();
}
