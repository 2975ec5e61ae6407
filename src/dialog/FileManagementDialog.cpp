// The base of the file pages: the copy checks and queueing, the staging of
// a disc's files, and the step out of a backup set (ExploreDirDialog.h).
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/ExploreDirDialog.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "panel/BlinkOpBlock.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "util/CDList.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kOverwrittenMark = 28;
// The one operation that CopyToWritableDisk queues without looking for existing destinations or
// asking about them. It is the code OperationName shows as "ZIP".
constexpr int kZipOperation = 37;
constexpr int kBurnWriteMode = 2;

}  // namespace

// The explorer may be null. The label is copied once here, so driveLabel does not follow a later
// change of the explorer's volume.
FileManagementDialog::FileManagementDialog(MorvaDirExplorer *explorer, int level)
    : FieldDialog(level, 0, 0), explorer(explorer)
{
    if (explorer && explorer->Volume()) {
        std::snprintf(driveLabel, sizeof driveLabel, "%s", explorer->Volume()->DriveLabel());
    }
}

const char *FileManagementDialog::OperationName(int operation)
{
    switch (operation) {
    case 0: return "NONE";
    case 25: return "COPY";
    case 26: return "MOVE";
    case 33: return "EXPORT";
    case 34: return "IMPORT";
    case 36: return "SAVE";
    case 37: return "ZIP";
    default: return "????";
    }
}

// Both lines get a general text first, and the switch then replaces one or both, so an error
// without a case still reads sensibly. With code "COPY", a duplicate name shows "CANT COPY FILE"
// over " DUPLICATE NAME ", while a full disk replaces the first line and keeps "PRESS ANY BUTTON".
// Each buffer must hold at least 40 bytes.
void FileManagementDialog::JobFailureLines(int error, const char *code, char *line0, char *line1)
{
    constexpr size_t kSize = 40;
    std::snprintf(line0, kSize, "CANT %s FILE", code);
    std::snprintf(line1, kSize, "PRESS ANY BUTTON");
    switch (error) {
    // The four values start at zero because the result of the query is ignored. Both texts fill 16
    // columns: id 3, key 5, sense 0x3a and qualifier 0 print "SCSI ERROR ID=03" and "K=5H C=3aH
    // Q=00H".
    case err::SCSICheckCondition: {
        int id = 0, key = 0, sense = 0, qualifier = 0;
        (void)FileSystem::LastSenseData(&id, &key, &sense, &qualifier);
        std::snprintf(line0, kSize, "SCSI ERROR ID=%02x", unsigned(id));
        std::snprintf(line1, kSize, "K=%01xH C=%02xH Q=%02xH", unsigned(key), unsigned(sense), unsigned(qualifier));
        break;
    }
    case err::NoVolume: std::snprintf(line0, kSize, " DISK NOT FOUND"); break;
    case err::DirectoryNotFound: std::snprintf(line1, kSize, "FOLDER NOT FOUND"); break;
    case err::DiskFull: std::snprintf(line0, kSize, "  DISK IS FULL  "); break;
    case err::DuplicateFilename: std::snprintf(line1, kSize, " DUPLICATE NAME "); break;
    default: break;
    }
}

// A negative count stands for an unknown one. The result is the length written: 12 gives "   12
// FLS", nine characters, and the width grows from 100000 on. The buffer size is not checked, so
// the caller must leave room for 15 bytes, the terminator included, to cover the largest int.
int FileManagementDialog::CountString(char *buffer, int count)
{
    if (count < 0)
        return std::sprintf(buffer, "    ? FLS");
    return std::sprintf(buffer, "%5d FLS", count);
}

void FileManagementDialog::WaitForMessage(const char *line0, const char *line1)
{
    PushModal(new MessageDialog(line0, line1, 0));
}

// Reads sourceVolume and destinationVolume, so the copy methods set both before they call it. A
// null volume shows as "?".
void FileManagementDialog::ShowJobLines(int operation)
{
    Display *display = theDisplay;
    if (!display)
        return;
    const char *name = OperationName(operation);
    char text[40];
    // The row is 16 columns wide. "COPY FILES: C->D" fills it exactly, while "EXPORT FILES:"
    // leaves no room for the drives and is padded with blanks to cover older text.
    if (std::strlen(name) <= 4)
        std::snprintf(text, sizeof text, "%s FILES: %c->%c", name,
                      sourceVolume ? FileSystem::VolumeToLetter(sourceVolume->VolumeID()) : '?',
                      destinationVolume ? FileSystem::VolumeToLetter(destinationVolume->VolumeID()) : '?');
    else
        std::snprintf(text, sizeof text, "%s FILES:   ", name);
    LCD *lcd = display->Lcd();
    lcd->WriteString(0, 0, text, 1);
    lcd->WriteString(0, 1, "                ", 1);
}

// Finds both volumes from the copy list, settles the overwrite question, tests the room and only
// then queues the job, so every early return leaves nothing queued. A negative totalBytes means
// the size is unknown. The delete list filled by the check is not emptied here, even when the user
// cancels.
int FileManagementDialog::CopyToWritableDisk(int operation, int fileCount, long long totalBytes, int statusAfter)
{
    FileSystem *fs = theFileSystem;
    sourceVolume = fs ? fs->GetEntrySrcVolume(&fs->FileCopyList()) : nullptr;
    destinationVolume = fs ? fs->GetEntryDestVolume(&fs->FileCopyList()) : nullptr;
    if (!sourceVolume || !destinationVolume) {
        WaitForMessage("CANT FIND VOLUME", "PRESS ANY BUTTON");
        return err::NoVolume;
    }

    // The destinations that exist go to the delete list: the question is
    // about them, and their room comes back when they are replaced.
    bool overwriting = false;
    if (operation != kZipOperation) {
        // The blinking text belongs to this scope, so it is gone before the overwrite question or
        // a message comes up.
        BlinkOpBlock blink(this, "    CHECKING    ");
        overwriting = fs->EntryCheck(&fs->FileCopyList(), &fs->FileDeleteList()) != 0;
    }
    if (overwriting) {
        // Copying 700 bytes over files that hold 300 leaves 400 to find room for. When the
        // replaced files are the larger ones the total drops below zero, and the room test further
        // down is then skipped. An unknown size on either side leaves the total as it was.
        const long long replaced = fs->GetEntryTotalSize(&fs->FileDeleteList(), kOverwrittenMark);
        if (totalBytes >= 0 && replaced >= 0)
            totalBytes -= replaced;
        if (Confirm(fileCount == 1 ? "OVERWRITE FILE?" : "OVERWRITE FILES?", 1, "NO", "YES") != 1)
            return err::UserCancelled;
    }

    char path[8];
    // Room is measured on the volume the explorer shows, and on the copy list's destination only
    // when the explorer has none.
    const FileVolume *room = explorer && explorer->Volume() ? explorer->Volume() : destinationVolume;
    std::snprintf(path, sizeof path, "%c:", FileSystem::VolumeToLetter(room->VolumeID()));
    const long long freeBytes = fs->FreeBytes(path);
    // An exact fit passes, and so does an unknown size on either side. The message gives the
    // shortfall, not the total: 500 bytes against 450 free asks for 50 more.
    if (totalBytes >= 0 && freeBytes >= 0 && totalBytes > freeBytes) {
        char size[16];
        FileSystem::SizeString(size, totalBytes - freeBytes);
        RTXDebug::Printf("Can't copy files: %s more space required\n", size);
        char line1[40];
        std::snprintf(line1, sizeof line1, "%s XTRA REQ'D", size);
        WaitForMessage("NOT ENOUGH SPACE", line1);
        return err::DiskFull;
    }

    // The old files are not removed here: the copy replaces each one only
    // when its new bytes are whole, so a failed or cancelled copy keeps it.
    if (BackgroundTaskManager *tasks = theBackgroundTaskManager) {
        (void)tasks->QueueEvent(MorvaEvent(unsigned(operation), 0, 0, 0), 0);
        tasks->Status(statusAfter);
    }
    ShowJobLines(operation);
    return err::NoError;
}

// Stages the files in an image folder on the system volume instead of writing to the disc
// directly. The disc's room is tested first, then the staging volume's. After that the copy list
// is pointed at the new folder, the job is queued, and the controller is given the write mode and
// image name.
int FileManagementDialog::CopyToBurnableDisk(int operation, int fileCount, long long totalBytes, const char *imageName)
{
    (void)fileCount;
    FileSystem *fs = theFileSystem;
    if (!fs) {
        WaitForMessage("CANT FIND VOLUME", "PRESS ANY BUTTON");
        return err::NoVolume;
    }
    const char *name = OperationName(operation);

    // The disc's own room, unless expert mode lets the user try.
    if (explorer && explorer->VolumeID() >= 0) {
        char path[8];
        std::snprintf(path, sizeof path, "%c:", FileSystem::VolumeToLetter(explorer->VolumeID()));
        const long long freeBytes = fs->FreeBytes(path);
        if (totalBytes >= 0 && freeBytes >= 0 && totalBytes > freeBytes && !MORVA_expertFlag) {
            char size[16], room[16], line0[40], line1[40];
            FileSystem::SizeString(size, totalBytes);
            FileSystem::SizeString(room, freeBytes);
            std::snprintf(line0, sizeof line0, "CAN'T %s %s", name, size);
            std::snprintf(line1, sizeof line1, " TO %s DISK", room);
            RTXDebug::Printf("%s%s\n", line0, line1);
            WaitForMessage(line0, line1);
            return err::DiskFull;
        }
    }

    sourceVolume = fs->GetEntrySrcVolume(&fs->FileCopyList());
    char letter[1024] = {}, system[1024] = {};
    const err::Code found = fs->GetSystemPath(letter, nullptr, system, "Temp");
    std::string staging = std::string(letter) + ":" + system + "/Temp";
    // The destination is the staging volume, not the disc, so the job lines show the system
    // drive's letter. The path is built even when the lookup failed, which is why the result is
    // tested here before the path is used.
    destinationVolume = found == err::NoError ? fs->GetVolume(staging.c_str(), nullptr, false) : nullptr;
    if (!sourceVolume || !destinationVolume) {
        WaitForMessage("CANT FIND VOLUME", "PRESS ANY BUTTON");
        return err::NoVolume;
    }

    {
        // Staging inside a folder that is itself being copied would make the copy take in its own
        // output. The lock is held while the entry is in use, because the pointer leads into the
        // shared list.
        CFileManagementList &list = fs->FileCopyList();
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        const CFileManagementData *self = fs->GetEntry(&list, staging.c_str());
        if (self && self->Operation() == operation) {
            RTXDebug::Printf("Can't make image of 'System Files/Temp' folder within itself!\n");
            WaitForMessage(" RECURSIVE COPY ", "PRESS ANY BUTTON");
            return err::DuplicateFilename;
        }
    }

    staging += "/Disk Images";
    // An earlier staging folder goes before the free space is read, so that the bytes it held
    // count as room for this one.
    if (fs->IsFile(staging.c_str(), 0))
        (void)fs->RemoveDir(staging.c_str(), 1, false);

    const long long freeBytes = fs->FreeBytes(staging.c_str());
    // The staging volume must have twice the total free: 300 MB of files need 600 MB, and with 500
    // MB free the message asks for 100 MB more. Unlike the disc's own test, expert mode does not
    // lift this one.
    if (totalBytes >= 0 && freeBytes >= 0 && 2 * totalBytes > freeBytes) {
        char size[16], line0[40], line1[40];
        const std::string volumeName = fs->GetSystemVolumeVolName().substr(0, 7);
        FileSystem::SizeString(size, 2 * totalBytes - freeBytes);
        std::snprintf(line0, sizeof line0, " %c:%s FULL", letter[0], volumeName.c_str());
        std::snprintf(line1, sizeof line1, "%s XTRA REQ'D", size);
        RTXDebug::Printf("%c:%s FULL %s\n", letter[0], volumeName.c_str(), size);
        WaitForMessage(line0, line1);
        return err::DiskFull;
    }

    (void)fs->CreateDir(staging.c_str(), 0, true);
    // The image gets its own folder below "Disk Images", which therefore has to be created first.
    // The copy list must carry this path before the job is queued. A null name leaves "Disk
    // Images/" itself as the destination.
    staging += "/";
    staging += imageName ? imageName : "";
    char folder[FileSystem::kNameSize] = {};
    std::snprintf(folder, sizeof folder, "%s", staging.c_str());
    (void)fs->SetEntryDestPath(&fs->FileCopyList(), folder);
    (void)fs->CreateDir(staging.c_str(), 0, true);

    if (BackgroundTaskManager *tasks = theBackgroundTaskManager)
        (void)tasks->QueueEvent(MorvaEvent(unsigned(operation), 0, 0, 0), 0);
    if (Controller *c = theController) {
        c->ArchiveWriteMode(kBurnWriteMode);
        c->ImageName(imageName ? imageName : "");
    }
    if (BackgroundTaskManager *tasks = theBackgroundTaskManager)
        tasks->Status(BackgroundTaskManager::kWatched);
    ShowJobLines(operation);
    return err::NoError;
}

// Only the success of the lookup matters. The name and extension it produces are dropped.
bool FileManagementDialog::SelectionIsBackup()
{
    char nameText[MorvaDirExplorer::kTextSize] = {};
    char extensionText[MorvaDirExplorer::kTextSize] = {};
    char *name = nameText;
    char *extension = extensionText;
    return explorer && explorer->GetDataSetFileName(name, extension) == err::NoError;
}

// Looks for a backup in three places: the current selection, the only folder inside the selected
// one, and the selection after one step up. On success it climbs and returns true, otherwise it
// restores the place saved at the start and returns false. The lock is held throughout, so the
// explorer cannot be moved between the steps by another task that takes it.
bool FileManagementDialog::BackOutOfBackups(int levels)
{
    if (!explorer)
        return false;
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    (void)explorer->InitSave();
    // Climbs from wherever the successful test left the explorer, then saves that place over the
    // one saved at entry. With levels at 2, a match on the selection ends two folders up, a match
    // inside the selected folder one up, and a match after the step up three up.
    const auto backOut = [&] {
        for (int i = 0; i < levels; ++i)
            (void)explorer->OpenParentDirectory();
        (void)explorer->InitSave();
        RTXDebug::Printf("backed out of backup directory\n");
        return true;
    };
    if (SelectionIsBackup())
        return backOut();
    if (levels > 1) {
        if (explorer->OpenCurrentDirectory() == err::NoError) {
            if (explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) == err::NoError) {
                // A folder holding one backup folder and nothing else.
                char *first = nullptr;
                std::string only;
                // The name is copied because the pointer leads to text this method does not own,
                // and the selection moves on the next line.
                if (explorer->GetSelectionName(first) == err::NoError && first)
                    only = first;
                // Failing to find a second folder proves there is just one. That folder is then
                // selected again by name, so the backup test does not depend on where the failed
                // step left the selection.
                const bool single = explorer->SelectNextFile(MorvaDirExplorer::kFoldersOnly, false) != err::NoError;
                if (single) {
                    (void)explorer->SelectDirectory(only.c_str(), MorvaDirExplorer::kFoldersOnly);
                    if (SelectionIsBackup())
                        return backOut();
                }
            }
            (void)explorer->OpenParentDirectory();
        }
    }
    if (explorer->OpenParentDirectory() == err::NoError && SelectionIsBackup())
        return backOut();
    (void)explorer->InitRestore(nullptr);
    return false;
}
