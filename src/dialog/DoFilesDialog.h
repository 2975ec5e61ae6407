// The multi-file pages: one folder of a volume walked through its browser,
// its entries marked in a file-management list with one job's operation
// code (an entry is marked while it is in the list with that code), and
// the background job the page queued followed on its tick.
//
// The template pages stand on it too (dialog/TemplateTransferDialogs.h).
//
// DoFilesDialog, the family base. Its subclasses add the four fields in
// AddFields (AddFamilyFields): the 10-column title and the 5-column size
// on line 0, the mark column 15 ("+" for a marked entry), and line 1 the
// folder path and the entry's name, scrolled with LEFT and RIGHT. A
// browser that does not open turns the page into "CANT MOUNT DRIVE" /
// "PRESS ANY BUTTON", which any key leaves through Cancel.
//
// | key          | what the page does                                          |
// |--------------|-------------------------------------------------------------|
// | 0-9, A-Z     | the next entry starting with that character                 |
// | UP / DOWN    | previous / next entry ("TOP OF DIRECTORY", "END OF          |
// |              | DIRECTORY" at the ends)                                     |
// | SPACE        | " %s AVAILABLE": the free room of the browser's drive       |
// | "#"          | a folder's size computed (" COMPUTING SIZE "); a sound      |
// |              | file's format in the title ("PCM441/16", "PCM 48/24");      |
// |              | else the marked count and size over "    SELECTED"          |
// | ENTER        | Accept; CANCEL: Cancel (every mark cleared, the delete list |
// |              | emptied, the chain closed)                                  |
//
// While the job the page queued runs, line 1 shows "%c   WORKING    %c" or
// "%c%5d OF %-5d%c" (every sixth tick, "+" and a blank in turn); its end
// shows "%s COMPLETE" or the error (JobEndLines), resets the manager's
// status, error and bar, and closes the chain. A host DVD drive emptied
// under the page closes it.
//
// DeleteFilesDialog marks with 28 (DELETE): ERASE marks or unmarks the
// entry, INSERT SPACE marks the folder after "SELECT ALL FILES" /
// "PROCEED?" (or unmarks everything when the entry is marked). ENTER asks
// "%5d FLS/<size>" / "PROCEED?" and "CANNOT BE UNDONE" / "PROCEED?" (both
// NO first), hands the marks to the delete list and queues the delete job.
//
// CopyFilesDialog (25, COPY and CUT) and MoveFilesDialog (26, MOVE and
// SLIDE) mark the same way; ENTER shows the count and size ("   12 FLS
// 300MB", a move's joined by "/") over "BROWSE TO PASTE" for 4 seconds,
// hands the marks to the copy list and closes the chain: the file browser's
// PASTE then copies or moves them (dialog/BrowseFileDialog.h). A move
// starts the browser again at the volume's top.
//
// Every way out of the pages leaves the volume's list unmarked: Cancel,
// a refused delete, a queued delete and a copy or move handed over.
//
// A job already running is asked about first (CheckRunningJob): a copy,
// move, delete, backup, export, import or save job may be cancelled
// ("%s IN PROGRESS" / "CANCEL?"), and the page then waits, blinking, until
// the job has stopped before it touches any list; a job of another kind,
// or one that does not stop in time, gives " TASK RUNNING!  " / "   TRY
// LATER    ", closing the chain.
//
// Everything runs on the dialog manager's task; the job runs on the
// background task manager's and is read through its status accessors.
#pragma once

#include "dialog/ExploreDirDialog.h"

class CFileManagementList;
class ScrollingStaticField;
class StaticField;

namespace runningjob {

// What the running-job check found.
enum class Check { kFree, kStay, kRefused, kOther };

// The check above, made on `page`. kFree: no job runs any more (one was
// cancelled and has stopped); kStay: the user kept the job (the page
// stays); kRefused: " TASK RUNNING!  " was shown closing the chain; kOther
// (only without `refuseOthers`): a job that may not be cancelled runs, and
// nothing was asked.
Check CheckRunningJob(const Dialog *page, bool refuseOthers = true);

// Asks the running job to stop and waits, blinking on `page`, until it
// has (any status but watched or cancel requested) or the wait below runs
// out: true when it stopped.
bool CancelAndAwaitStop(const Dialog *page);

// How long the check waits for a cancelled job to stop, in microseconds
// of the runtime clock (10 s). Tests shorten it.
constexpr long long kCancelWaitMicros = 10'000'000;
void CancelWaitMicros(long long micros);

// One tick of a page that follows the job it queued: the progress line
// while the job runs (`blinkOn` and `blinkCountdown` the page's), its end
// reported as above. True with the handler's result in `result` when the
// job ended; false when the page's own tick goes on.
bool Watch(Dialog *page, int &blinkOn, int &blinkCountdown, int &result);

}  // namespace runningjob

class DoFilesDialog : public FileManagementDialog {
public:
    DoFilesDialog(CFileManagementList *list, int operation, MorvaDirExplorer *explorer, int initialSelect, int kind,
                  int level);

    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Tick() override;
    int Accept() override;
    int Cancel() override;
    void ShowCursor() override {}
    void Refresh() override;

    // Marks (0: unmarks) the entry under the cursor: 0, 28 for a damaged
    // entry, else the list insertion's code.
    int SelectEntry(int op);
    // Marks every entry of the folder of the page's kind, the one under the
    // cursor last; the number not marked.
    int SelectAll(int op);
    // Redraws both lines; `shift` the scroll of line 1 to keep, -1 to start
    // at the entry's name.
    void UpdateSelectionName(int shift);

    CFileManagementList *List() const { return fileList; }
    int Operation() const { return operation; }
    int Kind() const { return entryKind; }
    int DirError() const { return dirError; }
    const char *FullPath() const { return fullPath; }
    // Whether the list holds the entry under the cursor with the page's
    // operation.
    bool Marked();

    // The two lines a job's end shows (its short text `code`, its error):
    // "%s COMPLETE" / "PRESS ANY BUTTON" for error 0, else the error's.
    static void JobEndLines(const char *code, int error, char (&line0)[40], char (&line1)[40]);
    // "%d FLS SELECTED" over "%d FLS SKIPPED" or "PRESS ANY BUTTON", logged
    // and shown until a key closes it.
    void ShowSelectedCount(int op, int skipped);
    // The mark column blanked.
    void ClearMark();
    // Scroll of line 1 now (0 without the field).
    int Shift() const;
    // Whether some entry of the list carries `op`.
    bool AnyMarked(int op) const;
    // What line 0 shows: kTitle, kTotals (the totals message was shown: the
    // next redraw puts the title back) or kAudioFormat.
    enum InfoState : int { kTitle = 0, kTotals = 1, kAudioFormat = 2 };
    int Info() const { return infoState; }

protected:
    // The marking keys of the delete, copy and move pages: `single` marks
    // or unmarks the entry under the cursor, `all` marks the folder after
    // "SELECT ALL FILES" (or unmarks everything when the entry is marked).
    // A failed mark shows `failure` over "WRITE PROTECTED" (for error 17
    // when `writeProtect`), "COPIED FROM PC" or "PRESS ANY BUTTON".
    void MarkOrUnmark(unsigned key, unsigned single, unsigned all, const char *failure, bool writeProtect);
    // The copy and move pages' ENTER: the marks handed to the copy list
    // ("NOTHING SELECTED" when there are none), the chain closed.
    int HandOver(const char *className, bool move);
    // The four fields with the title, or the drive message.
    void AddFamilyFields(const char *title);
    // The walk of SelectAll: from the entry after the cursor round the
    // folder (wrapping) to the entry it started on, each entry judged by
    // itself; with `templatesOnly` an entry that is not a project template
    // is not marked (24, logged). The number not marked.
    int WalkAll(int op, bool templatesOnly);
    // The entry under the cursor marked for `op` under " COMPUTING SIZE ";
    // 28 (logged) for a damaged entry, with `templatesOnly` 24 (logged) for
    // one that is not a project template.
    int AddCurrent(int op, bool templatesOnly);
    // Whether the entry under the cursor is a project template, the list's
    // marks kept: the check enters the folder and leaves it again, and on a
    // disk browsed through its own list (a FAT disk in a bay, a native
    // disk) that reloads the volume's file list, the page's list, which
    // would drop every mark already set.
    bool IsProjectTemplateKeepingMarks();

    CFileManagementList *fileList;
    int operation;
    int initialSelect;
    int entryKind;
    int dirError = 0;
    char fullPath[1024] = {};
    StaticField *titleField = nullptr;
    StaticField *sizeField = nullptr;
    StaticField *markField = nullptr;
    ScrollingStaticField *pathField = nullptr;
    int blinkOn = 0;
    int blinkCountdown = 0;
    // SPACE and "#" act while it is 0 or 2; a subclass may set it.
    int phase = 0;
    int infoState = kTitle;
    int sampleRate = 0;
    int bitsPerSample = 0;
    char title[16] = {};
};

class DeleteFilesDialog : public DoFilesDialog {
public:
    DeleteFilesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int initialSelect, int kind, int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;
};

class CopyFilesDialog : public DoFilesDialog {
public:
    CopyFilesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int initialSelect, int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;
};

class MoveFilesDialog : public DoFilesDialog {
public:
    MoveFilesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int initialSelect, int level);
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;
};
