/*
 * Runs the pages on which a volume's files are browsed, marked and then deleted, copied or moved.
 * The cursor lives in the explorer and the marks in fileList, where operation 0 means unmarked.
 * UpdateSelectionName ties the two together by turning the cursor into fullPath, the key that
 * Marked and AddCurrent work with, so it has to run after a cursor move. Accept copies the list
 * into the file system's delete or copy list and then clears the marks. Deleting is queued to the
 * background task manager, whose progress and end reach the page through Tick and
 * runningjob::Watch.
 */
#include "dialog/DoFilesDialog.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "dialog/DialogManager.h"
#include "dialog/Field.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/RunningJob.h"
#include "file/CImportFileData.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "panel/BlinkOpBlock.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

using namespace panelkey;

namespace {

constexpr int kDamagedFlag = 1;
// The countdown runs from this value to 0, so five calls of Watch pass undrawn and the sixth flips
// the mark and redraws.
constexpr int kBlinkTicks = 5;
constexpr unsigned kErase = 75;
constexpr unsigned kInsertSpace = 390;
constexpr unsigned kSlide = 76;
constexpr unsigned kCut = 78;
constexpr unsigned kCopyKey = 79;
constexpr unsigned kMoveKey = 81;
constexpr unsigned kHash = 145;
constexpr int kCopy = 25;
constexpr int kMove = 26;
// The number has a second use: AddCurrent returns it for a damaged entry, and its callers test for
// it to show "COPIED FROM PC". Changing the value or the test affects both uses.
constexpr int kDelete = 28;
constexpr int kTemplates = 29;
constexpr int kZip = 37;
// How long the copy and move pages show "BROWSE TO PASTE": 4 s of ticks.
constexpr int kHandOverTicks = 80;

bool OwnsTitle(int operation) { return operation == kCopy || operation == kMove || operation == kDelete; }

// "<WORD> <label>:" padded to the title's 10 columns: two characters of a
// label whose second is a digit ("COPY 10:"), else one ("COPY A:").
void FamilyTitle(char (&out)[16], const char *word, const char *label)
{
    char text[32];
    // Testing label[0] first keeps an empty label from being read past its end. "DELETE" with
    // label "10" makes "DELETE 10:", exactly ten characters, so the title stops short of the size
    // field at column 10.
    if (label[0] && label[1] >= '0' && label[1] <= '9')
        std::snprintf(text, sizeof text, "%s %.2s:", word, label);
    else
        std::snprintf(text, sizeof text, "%s %.1s:", word, label);
    std::snprintf(out, sizeof out, "%-10.10s", text);
}

// Starts from runningjob's constant and can be replaced through CancelWaitMicros;
// CancelAndAwaitStop reads it anew on each wait.
long long cancelWaitMicros = runningjob::kCancelWaitMicros;

// The jobs whose file counts the progress line shows.
bool CountsFiles(int operation)
{
    switch (operation) {
    case 25:
    case 26:
    case 28:
    case 33:
    case 34:
    case 36: return true;
    default: return false;
    }
}

void ShowModal(const char *line0, const char *line1) { PushModal(new MessageDialog(line0, line1, 0)); }

}  // namespace

namespace runningjob {

void CancelWaitMicros(long long micros) { cancelWaitMicros = micros; }

// Asks the running job to cancel and waits for it, at most cancelWaitMicros. True means the job
// has stopped or there is no task manager. False means it was still running at the deadline, and
// the caller must then leave the job's lists alone.
bool CancelAndAwaitStop(const Dialog *page)
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (!tasks)
        return true;
    tasks->RequestCancel();
    bool stopped = Stopped(tasks->Status());
    if (!stopped) {
        BlinkOpBlock blink(const_cast<Dialog *>(page));
        const long long deadline = RTXClock::Now() + cancelWaitMicros;
        while (!stopped && RTXClock::Now() < deadline) {
            (void)RTXClock::Sleep(20'000, [tasks] { return Stopped(tasks->Status()); });
            stopped = Stopped(tasks->Status());
        }
    }
    return stopped;
}

// Decides whether a page may start a job while another is shown on the LCD. kFree means none was
// shown or the old one was cancelled and has stopped. kOther means a job that cannot be cancelled
// is running and the caller did not ask for refusal. kStay means the user kept the job, and
// kRefused that the page has already told the user to try later. Only the first two let a caller
// go on.
Check CheckRunningJob(const Dialog *page, bool refuseOthers)
{
    Grafix *g = theGrafix;
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (!g || !tasks || !g->BackgroundTaskLCDOnFlag())
        return Check::kFree;
    char code[16] = {};
    tasks->OpCode(code);
    // This case shows nothing; the caller learns of the other job from the answer alone.
    if (!Cancellable(tasks->Operation()) && !refuseOthers)
        return Check::kOther;
    if (!Cancellable(tasks->Operation())) {
        RTXDebug::Printf("%s running, can't start another job\n", code);
        (void)page->Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
        return Check::kRefused;
    }
    char question[32];
    std::snprintf(question, sizeof question, "%s IN PROGRESS", code);
    if (page->Confirm(question, "CANCEL?", 1, "NO", "YES") != 1)
        return Check::kStay;
    // The job works through the copy and delete lists until it stops: no
    // list is touched before it has.
    if (!CancelAndAwaitStop(page)) {
        RTXDebug::Printf("%s did not stop, can't start another job\n", code);
        (void)page->Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
        return Check::kRefused;
    }
    char line0[32];
    std::snprintf(line0, sizeof line0, " %s CANCELLED ", code);
    ShowModal(line0, "PRESS ANY BUTTON");
    return Check::kFree;
}

// Called from a page's tick to follow the background job. It returns true once, when it finds the
// job finished, with the handler's answer in result. Otherwise it returns false and leaves result
// untouched, so the caller must not use it then. The blink state belongs to the page and is passed
// in by reference, which keeps the rhythm going from tick to tick.
bool Watch(Dialog *page, int &blinkOn, int &blinkCountdown, int &result)
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    Grafix *g = theGrafix;
    if (!tasks)
        return false;
    char code[16] = {};
    tasks->OpCode(code);
    if (g && g->BackgroundTaskLCDOnFlag() && tasks->Status() == BackgroundTaskManager::kWatched) {
        if (blinkCountdown > 0) {
            --blinkCountdown;
            return false;
        }
        blinkCountdown = kBlinkTicks;
        blinkOn ^= 1;
        const char mark = blinkOn ? '+' : ' ';
        char text[40];
        std::snprintf(text, sizeof text, "%c   WORKING    %c", mark, mark);
        const BgFileReporter *reporter = tasks->Reporter();
        const int total = reporter->TotalFiles();
        const int processed = reporter->TotalProcessedFiles();
        // The file being worked on is shown, hence the plus one: 2 of 10 done reads "    3 OF 10
        // " between the two marks, 16 columns in all. Once all files are processed the WORKING
        // text stays, so the count cannot read 11 OF 10.
        if (CountsFiles(tasks->Operation()) && processed < total)
            std::snprintf(text, sizeof text, "%c%5d OF %-5d%c", mark, processed + 1, total, mark);
        if (Display *display = theDisplay) {
            page->CursorOff();
            display->Lcd()->WriteString(0, 1, text, 1);
        }
        return false;
    }
    if (tasks->Status() != BackgroundTaskManager::kFinished)
        return false;
    // Error and text are taken before the manager is reset below. The reset to idle comes before
    // any message goes up, so a later tick finds no finished job and the same end is not reported
    // twice.
    const int error = tasks->Error();
    char line0[40], line1[40];
    DoFilesDialog::JobEndLines(code, error, line0, line1);
    tasks->Status(BackgroundTaskManager::kIdle);
    tasks->Error(0);
    if (g)
        g->BackgroundTaskLCDOnFlag(0);
    if (error == 0) {
        RTXDebug::Printf("%s\n", line0);
        result = page->Message(line0, line1, 1);
        return true;
    }
    RTXDebug::Printf("%s failed: %s %s\n", code, line0, line1);
    // A failure is put up as a separate modal page while this page completes; a success uses the
    // page's own Message and returns its result.
    ShowModal(line0, line1);
    result = page->Complete();
    return true;
}

}  // namespace runningjob

// ---- DoFilesDialog ----------------------------------------------------------

DoFilesDialog::DoFilesDialog(CFileManagementList *list, int operation, MorvaDirExplorer *explorer, int initialSelect,
                             int kind, int level)
    : FileManagementDialog(explorer, level), fileList(list), operation(operation), initialSelect(initialSelect),
      entryKind(kind)
{
    // Zero promises that both the explorer and the list exist and that the directory could be
    // opened. The other methods lean on this: with any other value they return early, and each
    // button closes the page.
    dirError = explorer && list ? int(explorer->InitCheck(0)) : -1;
    if (dirError != 0) {
        RTXDebug::Printf("DoFilesDialog dir err %d\n", dirError);
        if (explorer)
            explorer->DebugDump(0);
    }
}

// Builds the fields shared by the family, to be called from a page's AddFields. In the error case
// just two fixed lines are added and the field pointers are left unset, which is why Shift and
// Refresh test pathField. The text is also kept in title, so that UpdateSelectionName can put it
// back after the totals were shown.
void DoFilesDialog::AddFamilyFields(const char *text)
{
    std::snprintf(title, sizeof title, "%s", text);
    if (dirError != 0) {
        AddField(new StaticField(0, 0, 0, "CANT MOUNT DRIVE"));
        AddField(new StaticField(1, 0, 1, "PRESS ANY BUTTON"));
        return;
    }
    // The top row is divided without overlap: title in columns 0 to 9, size in 10 to 14 and the
    // mark in 15. The path has the whole second row and scrolls.
    titleField = new StaticField(0, 0, 0, title);
    sizeField = new StaticField(1, 10, 0, "     ");
    markField = new StaticField(2, 15, 0, " ");
    pathField = new ScrollingStaticField(3, 0, 1, 16, ".               ", 0);
    AddField(titleField);
    AddField(sizeField);
    AddField(markField);
    AddField(pathField);
}

// Opens the page on the current entry and carries out the marking the caller asked for:
// initialSelect 1 marks the entry under the cursor, 2 marks the whole folder, and any other value
// marks nothing. The base class goes first, and the name is drawn again at the end because marking
// may have changed size and mark.
void DoFilesDialog::Initialize()
{
    FileManagementDialog::Initialize();
    CursorOff();
    phase = 0;
    UpdateSelectionName(-1);
    if (dirError != 0)
        return;
    (void)explorer->InitSave();
    if (initialSelect == 1) {
        // A refusal does not close the page; the user is told why and can go on browsing.
        const int rc = SelectEntry(operation);
        if (rc == int(err::WriteProtected))
            ShowModal("CANT SELECT FILE", "WRITE PROTECTED");
        else if (rc == kDelete)
            ShowModal("CANT SELECT FILE", "COPIED FROM PC");
        else if (rc != 0)
            ShowModal("CANT SELECT FILE", "PRESS ANY BUTTON");
    } else if (initialSelect == 2) {
        ShowSelectedCount(operation, SelectAll(operation));
    }
    UpdateSelectionName(-1);
}

// Counts what is marked with op over the whole list, so marks made earlier are included. The
// skipped number covers just the walk that has ended, and a zero gives way to the usual prompt.
void DoFilesDialog::ShowSelectedCount(int op, int skipped)
{
    FileSystem *fs = theFileSystem;
    char line0[40], line1[40];
    std::snprintf(line0, sizeof line0, "%d FLS SELECTED", fs ? fs->GetEntryCount(fileList, op) : 0);
    if (skipped)
        std::snprintf(line1, sizeof line1, "%d FLS SKIPPED", skipped);
    else
        std::snprintf(line1, sizeof line1, "PRESS ANY BUTTON");
    RTXDebug::Printf("%s\n", line0);
    RTXDebug::Printf("%s\n", line1);
    ShowModal(line0, line1);
}

int DoFilesDialog::Shift() const { return pathField ? pathField->ShiftX() : 0; }

void DoFilesDialog::ClearMark()
{
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(15, 0, " ", 1);
}

// True when the entry in fullPath carries this page's own operation. The "+" on the display is
// wider: it appears for any operation other than 0. fullPath must match the cursor, so
// UpdateSelectionName has to run first.
bool DoFilesDialog::Marked()
{
    FileSystem *fs = theFileSystem;
    if (!fs || !fileList)
        return false;
    std::lock_guard<std::recursive_mutex> hold(fileList->Lock());
    const CFileManagementData *entry = fs->GetEntry(fileList, fullPath);
    return entry && entry->Operation() == operation;
}

// Rebuilds fullPath and the display from the explorer's cursor. A shift of 0 or more keeps the
// user's scroll position; a negative one scrolls to the start of the entry's name. The fields are
// used without a test, so AddFamilyFields must have run. fullPath is written before the early
// return for a missing selection or relative path, which leaves the display as it was.
void DoFilesDialog::UpdateSelectionName(int shift)
{
    if (dirError != 0 || !explorer)
        return;
    FileSystem *fs = theFileSystem;
    std::string line, size = "     ";
    bool marked = false;
    {
        // The names come back as pointers from the explorer, so they are turned into strings while
        // its lock is held. Where both locks are needed, this one is taken before the file list's;
        // keep that order to avoid a deadlock.
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        char *selection = nullptr, *longName = nullptr, *dir = nullptr, *relative = nullptr;
        (void)explorer->GetSelectionName(selection);
        (void)explorer->GetSelectionLongName(longName);
        (void)explorer->GetCurrentDirPath(dir);
        const bool haveRelative = explorer->GetCurrentRelativeDirPath(relative) == err::NoError;
        // The long name is preferred, then the short one; with neither, the name is empty.
        std::string name = longName && longName[0] ? longName : selection ? selection : "";
        // The volume's list entry follows the cursor only while the browser
        // walks that list: a template check leaves it behind.
        const CFileManagementData *entry = explorer->TraverseList() ? explorer->GetCurrentFileListEntry() : nullptr;
        if (entry) {
            std::snprintf(fullPath, sizeof fullPath, "%s", entry->SrcPath());
            const char *slash = std::strrchr(entry->SrcPath(), '/');
            name = slash ? slash + 1 : entry->SrcPath();
        } else {
            std::snprintf(fullPath, sizeof fullPath, "%c:%s/%s", FileSystem::VolumeToLetter(explorer->VolumeID()),
                          dir ? dir : "", name.c_str());
        }
        if (!selection || !haveRelative || !relative)
            return;
        line = relative;
        if (!line.empty())
            line += "/";
        if (shift < 0)
            shift = int(line.size());
        const bool none = !selection[0] || std::strcmp(selection, ".") == 0;
        char text[16] = {};
        if (none) {
            line += ".";
        } else if (explorer->IsDirectory()) {
            char *description = nullptr;
            if (explorer->IsDSET() && explorer->GetDataSetDesc(description) == err::NoError && description)
                line += description;
            else
                line += name;
            if (entryKind == 0)
                line += "/";
            // Zero is a real size for an empty folder, so -1 stands for not known. A folder's size
            // is taken from its list entry, and only while that entry is current; otherwise "
            // #=MB" points to the key that computes it.
            long long known = -1;
            if (fs && fileList) {
                std::lock_guard<std::recursive_mutex> listHold(fileList->Lock());
                const CFileManagementData *entry = fs->GetEntry(fileList, fullPath);
                if (entry && entry->IsCurrent())
                    known = entry->Size();
            }
            if (known >= 0)
                FileSystem::SizeString(text, known);
            else
                std::snprintf(text, sizeof text, " #=MB");
            size = text;
        } else {
            line += name;
            FileSystem::SizeString(text, fs ? fs->FileSize(fullPath) : -1);
            size = text;
        }
    }
    if (fs && fileList) {
        std::lock_guard<std::recursive_mutex> hold(fileList->Lock());
        const CFileManagementData *entry = fs->GetEntry(fileList, fullPath);
        marked = entry && entry->Operation() != 0;
    }
    if (infoState == kAudioFormat) {
        char text[32];
        // The two rates near 44 kHz are divided by 100 to keep a third digit: 44100 gives
        // "PCM441/24" at 24 bits, while 48000 gives "PCM 48/24". Both fit the ten columns of the
        // title.
        const int unit = sampleRate == 44056 || sampleRate == 44100 ? 100 : 1000;
        std::snprintf(text, sizeof text, "PCM%3d/%2d", sampleRate / unit, bitsPerSample);
        titleField->Label(text);
    } else {
        if (infoState == kTotals) {
            // The totals last until the next redraw: this step returns to the title state, so the
            // next press of the hash key starts its round again.
            infoState = kTitle;
            if (OwnsTitle(operation))
                titleField->Label(title);
        }
        // Pages that are not copy, move or delete show the drive being browsed. The template and
        // zip operations are left out here and below, so their title is neither changed nor
        // redrawn.
        if (!OwnsTitle(operation) && operation != kTemplates && operation != kZip) {
            char browse[16];
            FamilyTitle(browse, "BROWSE", DriveLabel());
            titleField->Label(browse);
        }
    }
    pathField->Label(line.c_str(), shift);
    if (operation != kTemplates && operation != kZip)
        titleField->Show();
    pathField->ShowUTF8();
    sizeField->Label(size.c_str());
    sizeField->Show();
    markField->Label(marked ? "+" : " ");
    markField->Show();
}

// Marks the entry in fullPath with op, or unmarks it when op is 0, and returns 0 on success. A
// damaged entry is refused with kDelete, a folder that is no template with DirectoryNotFound when
// templatesOnly is set, and a missing file system with NoVolume; otherwise the answer is
// AddEntry's. The caller must have refreshed fullPath for the current cursor.
int DoFilesDialog::AddCurrent(int op, bool templatesOnly)
{
    if (explorer->SelectionFlags() & kDamagedFlag) {
        RTXDebug::Printf("%s is damaged\n", fullPath);
        return kDelete;
    }
    if (templatesOnly && !IsProjectTemplateKeepingMarks()) {
        RTXDebug::Printf("%s is not a project template\n", fullPath);
        return int(err::DirectoryNotFound);
    }
    FileSystem *fs = theFileSystem;
    if (!fs)
        return int(err::NoVolume);
    BlinkOpBlock blink(this, " COMPUTING SIZE ");
    return int(fs->AddEntry(fileList, fullPath, 1, op, explorer->IsDirectory() ? 1 : 0, 2, 0, 0));
}

// Asks the explorer whether the entry is a project template without losing the user's marks, since
// the check can reload the file list. The marked entries are copied by value first, because
// pointers into the list might not outlive a reload, and are put back afterwards. With no list or
// no marks the answer is returned directly.
bool DoFilesDialog::IsProjectTemplateKeepingMarks()
{
    struct Mark {
        std::string path;
        int isDirectory, flags, isCurrent, count, operation, sequence;
        long long size;
    };
    std::vector<Mark> marks;
    if (fileList) {
        std::lock_guard<std::recursive_mutex> hold(fileList->Lock());
        for (CFileManagementData *e = fileList->peekHead(); e; e = fileList->next(e))
            if (e->Operation() != 0)
                marks.push_back({e->SrcPath(), e->IsDirectory(), e->Flags(), e->IsCurrent(), e->Count(), e->Operation(),
                                 e->Sequence(), e->Size()});
    }
    // The list's lock is not held during this call; it was released with the copy above and is
    // taken again for the restore.
    const bool found = explorer->IsProjectTemplate();
    if (!fileList || marks.empty())
        return found;
    std::lock_guard<std::recursive_mutex> hold(fileList->Lock());
    for (const Mark &m : marks) {
        CFileManagementData *entry = nullptr;
        // The search is by path and stops at the first match, so an entry that the reload
        // recreated gets its mark back instead of being listed twice.
        for (CFileManagementData *e = fileList->peekHead(); e && !entry; e = fileList->next(e))
            if (m.path == e->SrcPath())
                entry = e;
        if (!entry) {
            // No longer listed: the mark goes back as its own entry.
            entry = new CFileManagementData(m.path.c_str(), m.isDirectory, m.flags);
            fileList->addToTail(entry);
        } else if (entry->Operation() != 0) {
            continue;  // still marked: the list was not reloaded
        }
        entry->IsCurrent(m.isCurrent);
        entry->Count(m.count);
        entry->Size(m.size);
        entry->Sequence(m.sequence);
        // The operation goes back together with size, count and sequence, so totals and order
        // after the check are those from before it.
        entry->Operation(m.operation);
    }
    return found;
}

// Marks the entry under the cursor, or unmarks it with op 0, and returns AddCurrent's code.
// Refresh and marking share one hold of the explorer's lock, so the cursor cannot move to another
// entry between them. The second refresh shows the new mark and size.
int DoFilesDialog::SelectEntry(int op)
{
    if (dirError != 0)
        return int(err::NoVolume);
    const int shift = Shift();
    int rc;
    {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        UpdateSelectionName(shift);
        rc = AddCurrent(op, false);
    }
    UpdateSelectionName(shift);
    return rc;
}

// Marks each entry of entryKind in the folder and returns how many were refused. The walk begins
// after the cursor and comes round to it, so the starting entry is handled last: with A, B, C, D
// and the cursor on B the order is C, D, A, B. The explorer's lock is held throughout; the methods
// called here can take it again because it is recursive.
int DoFilesDialog::WalkAll(int op, bool templatesOnly)
{
    if (dirError != 0)
        return 0;
    const int shift = Shift();
    int skipped = 0;
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    UpdateSelectionName(shift);
    const std::string start = fullPath;
    // One round of the folder at most: a start the walk never meets again
    // (an entry of another kind) still ends it, on the entry before it.
    const int limit = explorer->CountFiles(entryKind);
    // Counting reads the folder through: the walk starts again after the
    // entry it started on.
    char *name = nullptr;
    if (explorer->GetSelectionName(name) == err::NoError && name && name[0] && std::strcmp(name, ".") != 0) {
        // The name is copied first, so that SelectFile does not work on a pointer the explorer
        // itself handed out.
        const std::string current = name;
        (void)explorer->SelectFile(current.c_str(), MorvaDirExplorer::kAnyEntry);
    }
    for (int steps = 0; steps < limit; ++steps) {
        // With true the search goes on past the end of the folder, as the walk needs in order to
        // return to its start; the Down key passes false and gets an error there instead.
        if (explorer->SelectNextFile(entryKind, true) != err::NoError)
            break;
        UpdateSelectionName(shift);
        if (const int rc = AddCurrent(op, templatesOnly); rc != 0) {
            // These two codes are left out of the log because AddCurrent has already written its
            // own line for a damaged entry and for a folder that is no template.
            if (rc != kDelete && rc != int(err::DirectoryNotFound))
                RTXDebug::Printf("can't select %s rc %d [%s]\n", fullPath, rc, ErrorText(rc));
            ++skipped;
        }
        // Tested after marking, so that the starting entry is included before the walk ends.
        if (start == fullPath)
            break;
    }
    UpdateSelectionName(shift);
    return skipped;
}

int DoFilesDialog::SelectAll(int op) { return WalkAll(op, false); }

// Handles browsing and the information keys, then lets the base class see the key. Digits,
// letters, Left and Right end here, as do some refusals; the other keys fall through to the base
// handler. The derived pages deal with their marking keys first and then call this method.
int DoFilesDialog::ButtonPress(unsigned key)
{
    if (dirError != 0)
        return Cancel();
    FileSystem *fs = theFileSystem;
    const int shift = Shift();
    if ((key >= kDigit0 && key <= kDigit9) || (key >= kLetterA && key <= kLetterZ)) {
        // Keys up to kDigit9 become '0' to '9' and the rest 'A' to 'Z'. This relies on the digit
        // key codes lying below the letter codes.
        const char c = key <= kDigit9 ? char('0' + (key - kDigit0)) : char('A' + (key - kLetterA));
        if (explorer->SelectNextFile(c, entryKind) == err::NoError) {
            phase = 0;
            UpdateSelectionName(shift);
        }
        return Continue();
    }
    switch (key) {
    case kUp:
        if (explorer->SelectPrevFile(entryKind) != err::NoError)
            ShowModal("TOP OF DIRECTORY", "PRESS ANY BUTTON");
        UpdateSelectionName(shift);
        break;
    case kDown:
        // Passing false stops the cursor at the last entry, which is what makes the end message
        // possible.
        if (explorer->SelectNextFile(entryKind, false) != err::NoError)
            ShowModal("END OF DIRECTORY", "PRESS ANY BUTTON");
        UpdateSelectionName(shift);
        break;
    case kLeft:
    case kRight:
        if (pathField) {
            if (key == kLeft)
                pathField->ShiftLeft();
            else
                pathField->ShiftRight();
            pathField->ShowUTF8();
        }
        return Continue();
    case kSpace: {
        if (phase != 0 && phase != 2)
            break;
        char drive[8];
        std::snprintf(drive, sizeof drive, "%c:", FileSystem::VolumeToLetter(explorer->VolumeID()));
        const long long room = fs ? fs->FreeBytes(drive) : -1;
        // A negative result means the free space could not be told, and nothing is shown.
        if (room >= 0) {
            char text[16], line0[32];
            FileSystem::SizeString(text, room);
            std::snprintf(line0, sizeof line0, " %s AVAILABLE", text);
            if (DialogManager *manager = theDialogManager)
                manager->PushDialog(new MessageDialog(line0, "PRESS ANY BUTTON", 0));
        }
        break;
    }
    // Successive presses give more information about the entry: a folder of unknown size is
    // measured first, a readable audio file shows its format, and then the totals of all marked
    // entries appear. A file that the archiver does not accept, or a folder already measured, goes
    // straight to the totals.
    case kHash: {
        if (phase != 0 && phase != 2)
            break;
        if (explorer->SelectionFlags() & kDamagedFlag) {
            RTXDebug::Printf("%s is damaged\n", fullPath);
            if (DialogManager *manager = theDialogManager)
                manager->PushDialog(new MessageDialog("CAN'T GET SIZE", "COPIED FROM PC", 0));
            return Continue();
        }
        if (!fs)
            break;
        bool sizeKnown = false;
        {
            std::lock_guard<std::recursive_mutex> hold(fileList->Lock());
            const CFileManagementData *entry = fs->GetEntry(fileList, fullPath);
            // Only a current entry with a size of 0 or more counts as known, the same rule by
            // which UpdateSelectionName picks between a size and " #=MB".
            sizeKnown = entry && entry->IsCurrent() && entry->Size() >= 0;
        }
        const bool folder = explorer->IsDirectory();
        if (folder && !sizeKnown) {
            // Returns to the title state so that the redraw after measuring shows the plain title
            // with the new size. The entry is added with operation 0, so measuring a folder does
            // not mark it.
            infoState = kTitle;
            {
                BlinkOpBlock blink(this, " COMPUTING SIZE ");
                (void)fs->AddEntry(fileList, fullPath, 1, 0, 1, 2, 0, 0);
            }
            UpdateSelectionName(shift);
            break;
        }
        bool sound = false;
        CImportFileData data;
        if (!folder && theArchiver) {
            BlinkOpBlock blink(this, "    READING     ");
            // The file is read where it lies: its whole drive path.
            sound = theArchiver->CheckFile(fullPath, &data, 0, 0, 0, false) == err::NoError;
        }
        // The format is shown from the title state alone. The next press finds kAudioFormat and
        // takes the branch below, which moves on to the totals.
        if (sound && infoState == kTitle) {
            infoState = kAudioFormat;
            sampleRate = data.SampleRate();
            bitsPerSample = data.BitsPerSample();
            UpdateSelectionName(shift);
        } else if (infoState != kTotals) {
            infoState = kTotals;
            char count[16], size[16], line0[40];
            (void)CountString(count, fs->GetEntryCount(fileList, operation));
            FileSystem::SizeString(size, fs->GetEntryTotalSize(fileList, operation));
            std::snprintf(line0, sizeof line0, "%s %s", count, size);
            if (DialogManager *manager = theDialogManager)
                manager->PushDialog(new MessageDialog(line0, "    SELECTED", 0));
        }
        break;
    }
    default: break;
    }
    return FileManagementDialog::ButtonPress(key);
}

// A positive movement goes up the list and a negative one down, by one entry per call however
// large the movement is. Unlike the arrow keys, the wheel shows no message at either end.
int DoFilesDialog::Wheel(int movement, unsigned counter)
{
    if (dirError == 0 && movement != 0) {
        const int shift = Shift();
        const err::Code rc =
            movement > 0 ? explorer->SelectPrevFile(entryKind) : explorer->SelectNextFile(entryKind, false);
        if (rc == err::NoError)
            UpdateSelectionName(shift);
    }
    return FileManagementDialog::Wheel(movement, counter);
}

// Turns a job's error code into the two LCD lines. The second line is preset to the usual prompt,
// and the cases with more to say overwrite it. An unlisted code gives the general "CANT ... FILE".
void DoFilesDialog::JobEndLines(const char *code, int error, char (&line0)[40], char (&line1)[40])
{
    std::snprintf(line1, sizeof line1, "PRESS ANY BUTTON");
    switch (error) {
    case 0: std::snprintf(line0, sizeof line0, "%s COMPLETE", code); break;
    case int(err::SCSICheckCondition): {
        int id = 0, key = 0, sense = 0, qualifier = 0;
        (void)FileSystem::LastSenseData(&id, &key, &sense, &qualifier);
        // The drive's last sense data fills both lines: ID 5 with key 3, code 11 hex and qualifier
        // 0 reads "SCSI ERROR ID=05" and "K=3H C=11H Q=00H", 16 characters each.
        std::snprintf(line0, sizeof line0, "SCSI ERROR ID=%02x", unsigned(id));
        std::snprintf(line1, sizeof line1, "K=%01xH C=%02xH Q=%02xH", unsigned(key), unsigned(sense),
                      unsigned(qualifier));
        break;
    }
    case int(err::NoVolume): std::snprintf(line0, sizeof line0, "CANT FIND VOLUME"); break;
    case int(err::DirectoryNotFound):
        std::snprintf(line0, sizeof line0, "CANT %s FILE", code);
        std::snprintf(line1, sizeof line1, "FOLDER NOT FOUND");
        break;
    case int(err::UserCancelled): {
        // The wording shrinks as the job's code grows, to stay within 16 columns: 6 letters with "
        // CANCELLED", 7 with " CANCEL'D" and 8 with " CANCL'D" each make exactly 16.
        const std::size_t length = std::strlen(code);
        std::snprintf(line0, sizeof line0,
                      length <= 6   ? "%s CANCELLED"
                      : length == 7 ? "%s CANCEL'D"
                                    : "%s CANCL'D",
                      code);
        break;
    }
    case int(err::DiskFull): std::snprintf(line0, sizeof line0, "NOT ENOUGH SPACE"); break;
    case int(err::DuplicateFilename):
        std::snprintf(line0, sizeof line0, "CANT %s FILE", code);
        std::snprintf(line1, sizeof line1, " DUPLICATE NAME ");
        break;
    default: std::snprintf(line0, sizeof line0, "CANT %s FILE", code); break;
    }
}

// Leaves the page when the DVD status turns negative while the explorer is on a host-connected
// DVD, going back one page if there is one. Otherwise the background job is watched, and the base
// class gets the tick unless the job's end already produced an answer.
int DoFilesDialog::Tick()
{
    if (DVD_status < 0 && explorer && FileSystem::IsHostConnectedDVD(explorer->VolumeID()))
        return PrevDialog() ? Previous() : Cancel();
    int result = 0;
    if (runningjob::Watch(this, blinkOn, blinkCountdown, result))
        return result;
    return FileManagementDialog::Tick();
}

// Asks for one particular operation; entries that are merely listed, for example after their size
// was computed, have operation 0 and do not match other values.
bool DoFilesDialog::AnyMarked(int op) const
{
    if (!fileList)
        return false;
    std::lock_guard<std::recursive_mutex> hold(fileList->Lock());
    for (CFileManagementData *e = fileList->peekHead(); e; e = fileList->next(e))
        if (e->Operation() == op)
            return true;
    return false;
}

int DoFilesDialog::Accept() { return FileManagementDialog::Accept(); }

// Leaving the page drops the marks in its list and clears out the delete list, so a later visit
// does not start with old choices.
int DoFilesDialog::Cancel()
{
    if (FileSystem *fs = theFileSystem) {
        if (fileList)
            fs->SetEntryOperation(fileList, 0, 0);
        (void)fs->DelEntry(&fs->FileDeleteList(), "", 1);
    }
    return Complete();
}

void DoFilesDialog::Refresh()
{
    // A refresh may find the page without its fields, either before they are added or in the error
    // case, so the redraw depends on pathField.
    FileManagementDialog::Refresh();
    if (pathField)
        UpdateSelectionName(Shift());
}

// Handles the two marking keys of a page: single toggles the entry under the cursor, and all marks
// the folder or clears the marks. failure is the first line when an entry is refused. writeProtect
// chooses whether the write-protect reason is named; without it the user sees the general prompt.
void DoFilesDialog::MarkOrUnmark(unsigned key, unsigned single, unsigned all, const char *failure, bool writeProtect)
{
    FileSystem *fs = theFileSystem;
    if (dirError != 0 || !fs)
        return;
    // Both keys act on fullPath, so it is brought up to the cursor first. Left and Right just
    // scroll the line and need no refresh.
    if (key != kLeft && key != kRight)
        UpdateSelectionName(Shift());
    if (key == single) {
        if (Marked()) {
            if (SelectEntry(0) != 0)
                ShowModal(" CAN'T DESELECT", "PRESS ANY BUTTON");
            else
                ClearMark();
        } else if (const int rc = SelectEntry(operation); rc != 0) {
            ShowModal(failure, rc == int(err::WriteProtected) && writeProtect ? "WRITE PROTECTED"
                               : rc == kDelete                                ? "COPIED FROM PC"
                                                                              : "PRESS ANY BUTTON");
        }
    } else if (key == all) {
        // The entry under the cursor decides, not the list as a whole: on a marked entry the key
        // clears all marks, while on an unmarked one it asks to select everything, even if others
        // are marked already.
        if (Marked()) {
            fs->SetEntryOperation(fileList, 0, 0);
            ClearMark();
        } else if (ConfirmCC("SELECT ALL FILES", "PROCEED?", 1, "NO", "YES") == 1) {
            ShowSelectedCount(operation, SelectAll(operation));
        }
    }
}

// Passes the marked files on to be pasted elsewhere: the list is copied into the file system's
// copy list, a short notice with count and size goes up, and the page ends as accepted. className
// is used for the log alone. With nothing marked the page stays open and the copy list is not
// touched.
int DoFilesDialog::HandOver(const char *className, bool move)
{
    FileSystem *fs = theFileSystem;
    if (!fs || dirError != 0)
        return Continue();
    {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        char *selected = nullptr, *dir = nullptr;
        (void)explorer->GetConvertedName(selected);
        (void)explorer->GetCurrentDirPath(dir);
        RTXDebug::Printf("%s::Accept()  Selected:%s   CurrentDir:%s\n", className, selected ? selected : "",
                         dir ? dir : "");
    }
    // Count and size are taken now because the marks they are based on are cleared further down.
    const int count = fs->GetEntryCount(fileList, operation);
    const long long bytes = fs->GetEntryTotalSize(fileList, operation);
    if (count == 0) {
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(new MessageDialog("NOTHING SELECTED", "PRESS ANY BUTTON", 0));
        return Continue();
    }
    // A move is pasted somewhere else: the browser starts again at the top.
    if (move)
        explorer->InitClear();
    char countText[16], size[16], line0[40];
    (void)CountString(countText, count);
    FileSystem::SizeString(size, bytes);
    // The separator differs by operation: a space for a copy and a slash for a move.
    std::snprintf(line0, sizeof line0, "%s%s%s", countText, move ? "/" : " ", size);
    PushModal(new MessageTimeoutDialog(line0, "BROWSE TO PASTE", 0, kHandOverTicks));
    (void)fs->ListCopy(&fs->FileCopyList(), fileList);
    // The marks are cleared after ListCopy has run; clearing them first would leave the copy
    // without its operations.
    fs->SetEntryOperation(fileList, 0, 0);
    // The qualified name matters: a plain Accept() would go to the derived page's override, which
    // calls HandOver again without end.
    return DoFilesDialog::Accept();
}

// ---- DeleteFilesDialog ------------------------------------------------------

DeleteFilesDialog::DeleteFilesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int initialSelect, int kind,
                                     int level)
    : DoFilesDialog(list, kDelete, explorer, initialSelect, kind, level)
{}

void DeleteFilesDialog::AddFields()
{
    char text[16];
    FamilyTitle(text, "DELETE", DriveLabel());
    AddFamilyFields(text);
}

int DeleteFilesDialog::ButtonPress(unsigned key)
{
    if (DirError() != 0)
        return Cancel();
    // The marking keys come before the shared handler, so that handler already works with the new
    // marks.
    MarkOrUnmark(key, kErase, kInsertSpace, "CANT DELETE FILE", true);
    return DoFilesDialog::ButtonPress(key);
}

// Starts the deletion in the background after checking for a running job and asking twice. The
// marked list becomes the file system's delete list, the job is queued, and the page stays open so
// that Tick can show progress and end. Staying with or being refused by a running job returns to
// the page with the marks intact.
int DeleteFilesDialog::Accept()
{
    RTXDebug::Printf("DeleteFilesDialog::Accept()\n");
    FileSystem *fs = theFileSystem;
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (!fs || DirError() != 0)
        return Continue();
    switch (runningjob::CheckRunningJob(this)) {
    case runningjob::Check::kStay: return Continue();
    case runningjob::Check::kRefused: return Continue();
    case runningjob::Check::kFree:
    case runningjob::Check::kOther: break;
    }
    // Over folders (the template stores) the count is of the folders
    // marked, not of the files inside them.
    int count = 0;
    // Kind 0 uses the file system's count; for other kinds the list itself is walked under its
    // lock.
    if (Kind() == 0) {
        count = fs->GetEntryCount(fileList, kDelete);
    } else {
        std::lock_guard<std::recursive_mutex> hold(fileList->Lock());
        for (CFileManagementData *e = fileList->peekHead(); e; e = fileList->next(e))
            count += e->Operation() == kDelete ? 1 : 0;
    }
    const long long bytes = fs->GetEntryTotalSize(fileList, kDelete);
    if (count == 0) {
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(new MessageDialog("NOTHING SELECTED", "PRESS ANY BUTTON", 0));
        return Continue();
    }
    char countText[16], size[16], line0[40];
    (void)CountString(countText, count);
    FileSystem::SizeString(size, bytes);
    std::snprintf(line0, sizeof line0, "%s/%s", countText, size);
    // The second question is asked only after a YES to the first. NO to either one drops the marks
    // as well as the pending delete list, so the user has to mark again.
    if (Confirm(line0, "PROCEED?", 0, "NO", "YES") != 1 ||
        Confirm("CANNOT BE UNDONE", "PROCEED?", 0, "NO", "YES") != 1) {
        RTXDebug::Printf("Delete cancelled\n");
        fs->SetEntryOperation(fileList, 0, 0);
        (void)fs->DelEntry(&fs->FileDeleteList(), "", 1);
        return Message("DELETE CANCELLED", "PRESS ANY BUTTON", 1);
    }
    (void)fs->ListCopy(&fs->FileDeleteList(), fileList);
    // The delete list holds its copy by now, so clearing the page's marks does not affect the job.
    // The list is filled before the event is queued, because the job may start at once.
    fs->SetEntryOperation(fileList, 0, 0);
    if (tasks) {
        (void)tasks->QueueEvent(MorvaEvent(kDelete, 0, 0, 0), 0);
        // kWatched is the state in which Watch draws progress, provided the background LCD flag is
        // set too.
        tasks->Status(BackgroundTaskManager::kWatched);
    }
    if (Display *display = theDisplay) {
        const FileVolume *volume = fs->GetEntrySrcVolume(&fs->FileDeleteList());
        char text[32];
        // With drive A this reads "DELETE FILES: A:", 16 characters. The second row is blanked to
        // make way for the progress line that Watch writes there.
        std::snprintf(text, sizeof text,
                      "DELETE FILES: %c:", volume ? FileSystem::VolumeToLetter(volume->VolumeID()) : '?');
        display->Lcd()->WriteString(0, 0, text, 1);
        display->Lcd()->WriteString(0, 1, "                ", 1);
    }
    return Continue();
}

// ---- CopyFilesDialog and MoveFilesDialog ---------------------------------------

CopyFilesDialog::CopyFilesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int initialSelect, int level)
    : DoFilesDialog(list, kCopy, explorer, initialSelect, 0, level)
{}

void CopyFilesDialog::AddFields()
{
    char text[16];
    FamilyTitle(text, "COPY", DriveLabel());
    AddFamilyFields(text);
}

int CopyFilesDialog::ButtonPress(unsigned key)
{
    if (DirError() != 0)
        return Cancel();
    // A write-protected entry may be copied: a refused mark is no protection.
    MarkOrUnmark(key, kCopyKey, kCut, "CAN'T COPY FILE", false);
    return DoFilesDialog::ButtonPress(key);
}

// Passing false leaves the explorer where it is, so browsing for the target goes on from the
// source folder.
int CopyFilesDialog::Accept() { return HandOver("CopyFilesDialog", false); }

MoveFilesDialog::MoveFilesDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int initialSelect, int level)
    : DoFilesDialog(list, kMove, explorer, initialSelect, 0, level)
{}

void MoveFilesDialog::AddFields()
{
    char text[16];
    FamilyTitle(text, "MOVE", DriveLabel());
    AddFamilyFields(text);
}

int MoveFilesDialog::ButtonPress(unsigned key)
{
    if (DirError() != 0)
        return Cancel();
    // Here the write-protect reason is named, unlike on the copy page, since a move also has to
    // remove the source.
    MarkOrUnmark(key, kMoveKey, kSlide, "CAN'T MOVE FILE", true);
    return DoFilesDialog::ButtonPress(key);
}

int MoveFilesDialog::Accept() { return HandOver("MoveFilesDialog", true); }
