// The file browser of one volume (a disk, an interchange or optical disc, a
// network volume) on the two LCD lines, over the volume's browser
// (file/MorvaDirExplorer.h):
//
//   line 0: the title ("BROWSE 1:" / "BROWSE C: "), the file count of a
//           folder ("  123 FLS") or the audio format of a file
//           ("PCM441/24"), and at column 10 the size of the selection
//           (" #=MB" for a folder not measured yet)
//   line 1: the relative path and the selection, scrolled with LEFT/RIGHT
//
// | row            | line 1 after the path      | size field                     |
// |----------------|----------------------------|--------------------------------|
// | kEntry         | "<file>" or "<folder>/"    | the file's size; the folder's  |
// |                | (a backup set: its text)   | when measured, else " #=MB"    |
// | kNewFolder     | "<new folder>"             | blank                          |
// | kRootDirectory | "<root directory>"         | as for a folder                |
// | kDisc          | the disc text alone        | unchanged                      |
//
// Movement, from the top: "<new folder>" (allowed), "<root directory>"
// (allowed, top level only), then the entries:
//
// | row            | UP                        | DOWN                           |
// |----------------|---------------------------|--------------------------------|
// | kEntry         | previous; at the first:   | next; at the last              |
// |                | root, new folder, or      | "END OF DIRECTORY"             |
// |                | "TOP OF DIRECTORY"        |                                |
// | kNewFolder     | "TOP OF DIRECTORY"        | root (top level), else first   |
// | kRootDirectory | new folder, or "TOP ..."  | the root opened, first entry   |
// | kDisc          | "UNFORMATTED DISK"        | "UNFORMATTED DISK"             |
//
// The wheel moves the same way without the edge messages. ENTER and "+"
// enter a folder or the root (" NO MORE LEVELS " on a file or an empty
// folder, " CAN'T OPEN DIR " on a damaged one); ENTER on "<new folder>"
// opens the name page. "-" climbs; MENU/PREV climbs and at the top leaves
// the browser. SPACE shows " <size> AVAILABLE". "#" measures a folder
// (" COMPUTING SIZE "), and on a measured one toggles its file count in
// the title; on a file it reads the sound format and toggles it in the
// title. Any other key puts the title back.
//
// The edit and archive keys start file operations on the selection
// (BrowseFileOperations.cpp):
//
// | key                  | rows         | what it does                                |
// |----------------------|--------------|---------------------------------------------|
// | ERASE, INSERT SPACE  | entry, root  | the delete page on the entry (with SHIFT,   |
// |                      |              | after "SELECT ALL FILES", on the folder)    |
// | MOVE, SLIDE          | entry        | the move page, the same way                 |
// | COPY, CUT            | entry        | the copy page, the same way                 |
// | PASTE, LISTEN        | every row    | the copy list's count and size over         |
// |                      |              | "PROCEED?", then the copy or move into the  |
// |                      |              | folder browsed; on a blank disc "NAME       |
// |                      |              | DISK:" and the files staged and burned      |
// | BACKUP, RESTORE      | entry, root  | the backup or restore choice on the folder  |
// | FILE / CLIP EXPORT   | entry, root  | the export menu on the folder (whole files, |
// |                      |              | or the marks: "IN NOT DEFINED" without)     |
// | FILE / CLIP IMPORT   | entry, root  | the import choice on the folder (" NO FILES |
// |                      |              | FOUND" when it holds none)                  |
//
// On a blank disc every key but PASTE shows "UNFORMATTED DISK". A volume
// the engine has mounted as an audio disk refuses deletes, moves, pastes,
// backups and restores (" A MOUNTED DISK "). Delete, move, copy and paste
// first ask about a running copy, move, delete, backup, export, import or
// save ("<OP> IN PROGRESS" / "CANCEL?"); a paste is refused while a job of
// another kind runs (" TASK RUNNING!  ").
//
// While a job the browser watches runs, keys are swallowed, but CANCEL on
// a copy, move, delete, backup, export, import or save asks "<OP> IN
// PROGRESS" / "CANCEL?". The tick shows the job's progress on line 1 every
// sixth tick and its end: the error, the disc burn queued after a staged
// copy, or " <OP> COMPLETE ", each closing the chain.
//
// Everything runs on the dialog manager's task; the job runs on the
// background task manager's, and the browser reads its status, error,
// operation and reporter counts without a lock.
#pragma once

#include "dialog/ExploreDirDialog.h"

class FileVolume;
class ScrollingStaticField;
class StaticField;

class BrowseFileDialog : public FileManagementDialog {
public:
    enum Row : int { kEntry = 0, kNewFolder = 1, kRootDirectory = 2, kDisc = 3 };
    enum InfoState : int { kTitle = 0, kFileCount = 1, kAudioFormat = 2 };

    BrowseFileDialog(MorvaDirExplorer *explorer, int level, bool allowNewFolder, bool allowRoot);
    ~BrowseFileDialog() override;

    void AddFields() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Tick() override;
    // Finishes the page and keeps it open.
    int Accept() override;
    // The base dialog's cancel: the chain closes.
    int Cancel() override;
    void ShowCursor() override {}
    void Refresh() override;

    // Rebuilds the three fields from the browser; `shift` the scroll of
    // line 1, -1 to start at the entry.
    void UpdateSelectionName(int shift);

    int SelectionRow() const { return row; }
    int Info() const { return info; }
    int MountError() const { return explorerError; }
    bool AllowNewFolder() const { return allowNewFolder; }
    bool AllowRoot() const { return allowRoot; }
    // "<letter>:<folder path>/<name>", or a listed entry's source path.
    const char *FullPath() const { return fullPath; }

private:
    // The selection name, refreshed from the browser (never null).
    const char *Name();
    bool NameIsRoot();
    bool AtTopLevel() const;
    bool IsFolder() const;
    int Shift() const;
    const char *DiscText() const;
    // A message to show over the page once the key is handled.
    void Refuse(const char *line0, const char *line1 = nullptr);
    int ShowRefusal(int result);

    int Keys(unsigned key);
    // The keys while a job runs; true when the key was answered (*result).
    bool JobKeys(unsigned key, int *result);
    int Cancelling(int operation, const char *code);
    // Movement of the keys and the wheel: true when the selection moved.
    bool Up(bool messages);
    bool Down(bool messages);
    void Letter(unsigned key);
    void Enter(unsigned key);
    void Climb();
    int MenuPrev();
    void Space();
    // "#"; false when the key stops there (a damaged folder).
    bool Information();
    // The row after a step up: an entry, or the root.
    void TakeEntryOrRoot();
    // The end of a failed or finished job; a pop count.
    int JobEnded(const char *code);

    // The operation keys: true when the key is done (*result), false when
    // it takes the common end of a key.
    static bool IsOperationKey(unsigned key);
    bool OperationKeys(unsigned key, int *result);
    // Delete, move (26) and copy (25): the marking page opened.
    bool Mark(int op, int *result);
    bool Paste(int *result);
    bool BackupOrRestore(bool restore, int *result);
    bool Export(bool clip, int *result);
    bool Import(bool clip, int *result);
    // The folder browsed made the selection (up one folder, or the root at
    // the top), and the row taken from it.
    void SelectBrowsedFolder();
    // Whether the engine has the volume mounted as an audio disk.
    bool MountedAudio() const;
    // `page` pushed over the browser, which stays.
    int OpenOver(Dialog *page);
    void ShowProgress(int operation);

    StaticField *titleField = nullptr;
    StaticField *sizeField = nullptr;
    ScrollingStaticField *pathField = nullptr;
    char *selectionName = nullptr;
    char fullPath[1024] = {};
    int row = kEntry;
    int info = kTitle;
    int explorerError = 0;
    bool allowNewFolder;
    bool allowRoot;
    FileVolume *volume = nullptr;
    int blinkPhase = 0;
    int blinkCountdown = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    char nameBuffer[32] = {};
    int nameResult = 0;
    bool naming = false;  // the new-folder page is open over the browser
    bool shown = false;   // Initialize has placed the browser
    const char *refusal = nullptr;
    const char *refusal1 = nullptr;
    char refusalText[40] = {};
    char refusalText1[40] = {};
};
