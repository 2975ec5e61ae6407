// The file pages that browse a volume through its browser
// (file/MorvaDirExplorer.h) and hand file jobs to the background task
// manager (bgtask/BackgroundTaskManager.h).
//
// FileManagementDialog is their base: the drive label for the titles, the
// file-count text, and the three steps the pages call before a job:
//
// | step               | what it checks and does                                      | result          |
// |--------------------|--------------------------------------------------------------|-----------------|
// | CopyToWritableDisk | both volumes of the copy list ("CANT FIND VOLUME"); unless a | 0 queued; 16,   |
// |                    | zip, the destinations that exist ("OVERWRITE FILE(S)?", YES  | 32 (NO), 33     |
// |                    | first); the free room less what is overwritten ("NOT ENOUGH  | (no room)       |
// |                    | SPACE" / "<size> XTRA REQ'D"); then the job is queued and    |                 |
// |                    | the manager's status set                                     |                 |
// | CopyToBurnableDisk | the disc's room (not in expert mode), the staging folder     | 0; 16, 33, 34   |
// |                    | "Temp/Disk Images/<image>" of the system volume (twice the   | (the staging    |
// |                    | size free), then the job queued in archive write mode 2      | folder itself)  |
// | BackOutOfBackups   | a selection in or on a backup set moves the browser up       | true when moved |
//
// Files the copy overwrites are not removed beforehand: the copy writes
// each file under a temporary name and puts it over the old one only when
// it is whole, so a copy that fails, is cancelled or runs out of room keeps
// the old files. The delete list keeps the names the overwrite question
// was about.
//
// CreateDirDialog is the "NEW FOLDER:" name page that makes a folder in the
// browser's current folder.
//
// ExploreDirDialog is the "SELECT FOLDER:" page in which a folder is picked;
// each user overrides Accept (dialog/ArchiveExplorers.h). Line 1 shows the
// selection after the current folder's path:
//
// | kind           | line 1                                     |
// |----------------|--------------------------------------------|
// | kFolder        | "<path>/<folder>/" (a backup set: its text)|
// | kNewFolder     | "<path>/<new folder>"                      |
// | kRootDirectory | "<path>/<root directory>"                  |
// | kBurn          | " PRESS ENTER TO " over the burn text      |
//
// | key            | what it does                                                  |
// |----------------|---------------------------------------------------------------|
// | UP / DOWN      | previous / next folder; "<root directory>" and "<new folder>" |
// |                | above the first; "TOP OF DIRECTORY", "END OF DIRECTORY"       |
// | wheel          | the same without the edge messages                            |
// | "+" / "-"      | into the selected folder / up one level (" NO MORE LEVELS ")  |
// | 0-9, A-Z       | the next folder starting with that character                  |
// | ENTER          | on "<new folder>" the name page; else Accept                  |
// | LEFT / RIGHT   | scroll line 1                                                 |
// | CANCEL         | while a job the page queued runs: "<OP> IN PROGRESS" /        |
// |                | "CANCEL?"; else closes the chain                              |
//
// While the job its Accept queued runs, the page shows its progress every
// sixth tick ("+    3 OF 12   +"), and its end (" COPY COMPLETE " or the
// error) closes the chain.
#pragma once

#include "dialog/FieldDialog.h"

class FileVolume;
class MorvaDirExplorer;
class ScrollingStaticField;

class FileManagementDialog : public FieldDialog {
public:
    FileManagementDialog(MorvaDirExplorer *explorer, int level);

    MorvaDirExplorer *Explorer() const { return explorer; }
    const char *DriveLabel() const { return driveLabel; }
    FileVolume *SourceVolume() const { return sourceVolume; }
    FileVolume *DestinationVolume() const { return destinationVolume; }

    // The short name of a job's operation ("COPY", "????" for one without).
    static const char *OperationName(int operation);
    // "%5d FLS", or "    ? FLS" for a negative count; the characters
    // written (buffer of at least 12 bytes).
    static int CountString(char *buffer, int count);
    // The two LCD lines that report a failed job of operation `code`
    // ("CANT %s FILE", or the disk's sense data, the missing disk or
    // folder, a full disk, a duplicate name); buffers of 40 bytes.
    static void JobFailureLines(int error, const char *code, char *line0, char *line1);

    // The steps of the table above; program-wide error codes.
    int CopyToWritableDisk(int operation, int fileCount, long long totalBytes, int statusAfter);
    int CopyToBurnableDisk(int operation, int fileCount, long long totalBytes, const char *imageName);
    bool BackOutOfBackups(int levels);

protected:
    // Shows a message page and waits until a key closes it.
    void WaitForMessage(const char *line0, const char *line1);
    // LCD line 0 "<OP> FILES: s->d" (or "<OP> FILES:   " for a name longer
    // than four letters) and a blank line 1.
    void ShowJobLines(int operation);
    // Whether the browser's selection is a backup set, or a backup folder
    // holding its set's file.
    bool SelectionIsBackup();

    MorvaDirExplorer *explorer;
    FileVolume *sourceVolume = nullptr;
    FileVolume *destinationVolume = nullptr;
    char driveLabel[20] = "?";
};

class CreateDirDialog : public LongNameDialog {
public:
    // `name` (`size` bytes, its text the first shown) and `result` are the
    // caller's; `filter` selects the new folder among that kind of entry.
    CreateDirDialog(MorvaDirExplorer *explorer, char *name, int size, int filter, int *result, int level);
    int ButtonPress(unsigned key) override;

private:
    MorvaDirExplorer *explorer;
    int filter;
};

class ExploreDirDialog : public FileManagementDialog {
public:
    enum Kind : int { kFolder = 0, kNewFolder = 1, kRootDirectory = 2, kBurn = 3 };

    ExploreDirDialog(MorvaDirExplorer *explorer, int level, bool allowNewFolder, bool allowRoot);
    ~ExploreDirDialog() override;

    void AddFields() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Tick() override;
    // Redraws line 1; after the new-folder page, takes the folder it made.
    void Refresh() override;
    // The guard of every override: -1 after "CAN'T SELECT DIR" for a
    // damaged folder, else the base's accept.
    int Accept() override;
    void ShowCursor() override {}

    // Rebuilds line 1; `shift` the scroll to keep, -1 to start at the entry.
    void UpdateSelectionName(int shift);

    virtual const char *ClassName() const { return "ExploreDirDialog"; }
    int SelectionKind() const { return kind; }
    int MountError() const { return mountError; }
    bool AllowNewFolder() const { return allowNewFolder; }
    bool AllowRoot() const { return allowRoot; }

protected:
    // For a folder (or the root) chosen to take files from: whether it holds
    // a file. When it holds none, " NO FILES FOUND" is shown, for a second
    // with "USE THE '+' KEY" when it has folders to open, else until a key.
    // The browser is left where it stood.
    bool ChosenFolderHasFiles();
    // The line 1 text of the burn kind for the browser's disc.
    const char *BurnText() const;
    // The edge and refusal messages ("PRESS ANY BUTTON" under each): kept
    // until line 1 is rebuilt, then shown over the page (ShowRefusal, which
    // passes the handler's result on).
    void Refuse(const char *line0);
    int ShowRefusal(int result);
    int Keys(unsigned key);
    // The selection name, refreshed from the browser (never null).
    const char *Name();
    bool NameIsRoot();
    bool AtTopLevel() const;
    // The current scroll of line 1.
    int Shift() const;
    // Steps of the keys and the wheel: true when the selection moved.
    bool Up(bool messages);
    bool Down(bool messages);
    int Cancelling();

    ScrollingStaticField *line = nullptr;
    int kind = kFolder;
    int mountError = 0;
    bool allowNewFolder;
    bool allowRoot;
    FileVolume *volume = nullptr;
    int blinkPhase = 0;
    int blinkCountdown = 0;
    char newFolderName[32] = {};
    int folderCreated = 0;
    bool naming = false;
    bool shown = false;  // Initialize has placed the browser
    const char *refusal = nullptr;
};
