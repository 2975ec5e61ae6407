// The folder chooser and the new-folder name page (ExploreDirDialog.h).
#include "dialog/ExploreDirDialog.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/BgReporters.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/Field.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/TextField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "util/CDList.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

using namespace panelkey;

namespace {

// The controller's archive write mode while files are staged for a disc. The constructor turns it
// into the kBurn page, and Tick starts the image job from it.
constexpr int kBurnWriteMode = 2;
// The tick that draws reloads the countdown with 5, the next five count it down to 0, and the one
// after draws again.
constexpr int kBlinkTicks = 5;
constexpr unsigned long kDamaged = 1;

// The jobs whose CANCEL asks first.
bool Cancellable(int operation)
{
    switch (operation) {
    case 25:
    case 26:
    case 28:
    case 30:
    case 31:
    case 33:
    case 34:
    case 36:
    case 37: return true;
    default: return false;
    }
}

// The jobs that count their files on the progress line.
bool CountsFiles(int operation) { return operation == 25 || operation == 26 || operation == 28 || operation == 36; }

// Null and empty names count as root too. Name() answers "" when the browser has no selection to
// give, so callers can use !NameIsRoot() as the test that a real folder was selected.
bool IsRootName(const char *name)
{
    return !name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "/") == 0;
}

}  // namespace

// ---- CreateDirDialog ---------------------------------------------------------

CreateDirDialog::CreateDirDialog(MorvaDirExplorer *explorer, char *name, int size, int filter, int *result, int level)
    : LongNameDialog("NEW FOLDER:", name, size, result, level, 0, 0), explorer(explorer), filter(filter)
{}

// Acts on ENTER alone: checks the name, makes the folder, and passes the key to the base only
// after the folder exists. A refusal returns before that, so the base does not accept a name for
// which nothing was made.
int CreateDirDialog::ButtonPress(unsigned key)
{
    if (key != kEnter)
        return LongNameDialog::ButtonPress(key);
    char name[256] = {};
    if (auto *field = dynamic_cast<ScrollingTextField *>(Field(1)))
        std::snprintf(name, sizeof name, "%s", field->Text());
    FileSystem::StripTrailingBlanks(name, int(std::strlen(name)));
    if (!*name) {
        RTXDebug::Printf("Can't create blank folder\n");
        return Message("  FOLDER NAME   ", " CAN'T BE BLANK ", 1);
    }
    for (const char *c = name; *c; ++c) {
        if (FileSystem::IsValidChar(*c))
            continue;
        RTXDebug::Printf("Can't use '%c' in folder name\n", *c);
        char line1[24];
        std::snprintf(line1, sizeof line1, "CANT CONTAIN '%c'", *c);
        return Message("  FOLDER NAME   ", line1, 1);
    }
    // Starts as an error so that a page without a browser ends in the general creation message
    // instead of passing for a success.
    err::Code status = err::NoVolume;
    {
        BlinkOpBlock blink(this, "    CREATING    ");
        if (explorer)
            status = explorer->CreateDirectory(name, filter);
    }
    if (status == err::FileExists) {
        RTXDebug::Printf("Folder [%s] already on file\n", name);
        return Message(" ERROR CREATING ", "DUPLICATE FOLDER", 1);
    }
    if (status != err::NoError) {
        RTXDebug::Printf("Error %x creating folder: %s\n", unsigned(status), name);
        return Message(" ERROR CREATING ", "   NEW FOLDER   ", 1);
    }
    return LongNameDialog::ButtonPress(key);
}

// ---- ExploreDirDialog: making and showing -------------------------------------

ExploreDirDialog::ExploreDirDialog(MorvaDirExplorer *explorer, int level, bool allowNewFolder, bool allowRoot)
    : FileManagementDialog(explorer, level), allowNewFolder(allowNewFolder), allowRoot(allowRoot)
{
    FileSystem *fs = theFileSystem;
    volume = fs && explorer ? fs->Volume(explorer->VolumeID()) : nullptr;
    // A disc to be burned is not mounted or checked. Returning here leaves mountError at 0, so the
    // page gets its normal fields and keys, with kBurn deciding what they do.
    if (theController && theController->ArchiveWriteMode() == kBurnWriteMode) {
        kind = kBurn;
        return;
    }
    BlinkOpBlock blink(nullptr, "    MOUNTING    ");
    // This result steers the rest of the page: any error gives the two-line error text in
    // AddFields, skips the browsing set-up in Initialize and makes Keys answer a press with
    // Cancel().
    mountError = explorer ? explorer->InitCheck(1) : err::NoVolume;
    if (mountError != err::NoError) {
        RTXDebug::Printf("ExploreDirDialog dir err %d [%s]\n", mountError, ErrorText(mountError));
        if (explorer)
            explorer->DebugDump(0);
    }
}

ExploreDirDialog::~ExploreDirDialog()
{
    // The medium lock goes with the page, unless the engine has the volume
    // as an audio disk or a job the page queued still works on it.
    FileSystem *fs = theFileSystem;
    const int id = explorer ? explorer->VolumeID() : -1;
    if (!fs || id == -1)
        return;
    if (theRI8 && theRI8->IsMountedAudioVolume(id))
        return;
    if (BackgroundTaskManager *tasks = theBackgroundTaskManager; tasks && tasks->HoldsVolume(id))
        return;
    (void)fs->Unlock(id, 0, 0);
}

void ExploreDirDialog::AddFields()
{
    if (mountError != err::NoError) {
        AddField(new StaticField(0, 0, 0, "CANT MOUNT DRIVE"));
        AddField(new StaticField(0, 0, 1, "PRESS ANY BUTTON"));
        return;
    }
    AddField(new StaticField(0, 0, 0, "SELECT FOLDER:"));
    line = new ScrollingStaticField(1, 0, 1, 16, ".               ", 0);
    AddField(line);
}

// The pointer comes from the browser, so a caller that needs the text after moving the selection
// copies it first, as Up and Down do with before.
const char *ExploreDirDialog::Name()
{
    char *name = nullptr;
    if (!explorer || explorer->GetSelectionName(name) != err::NoError || !name)
        return "";
    return name;
}

bool ExploreDirDialog::NameIsRoot() { return IsRootName(Name()); }

bool ExploreDirDialog::AtTopLevel() const { return explorer && explorer->IsMountDir(); }

int ExploreDirDialog::Shift() const { return line ? line->ShiftX() : -1; }

void ExploreDirDialog::Initialize()
{
    FieldDialog::Initialize();
    CursorOff();
    if (mountError != err::NoError || !explorer)
        return;
    // The lock has to be recursive: UpdateSelectionName, called at the end, takes it again on the
    // same thread.
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    if (kind != kBurn) {
        // Tries the place remembered from the last visit first. If the restored selection is not a
        // directory, its parent is opened so that a folder is selected. When either step fails, or
        // leaves no name, the page starts at the root or at the first folder.
        bool failed = explorer->InitRestore(volume) != err::NoError;
        if (!failed && !explorer->IsDirectory())
            failed = explorer->OpenParentDirectory() != err::NoError;
        if (failed || !*Name()) {
            if (allowRoot)
                (void)explorer->SelectRootDirectory();
            else
                (void)explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly);
        }
        if (NameIsRoot()) {
            if (allowRoot) {
                kind = kRootDirectory;
                (void)explorer->SelectRootDirectory();
            } else {
                kind = kNewFolder;
            }
        } else {
            kind = kFolder;
        }
    }
    shown = true;
    UpdateSelectionName(-1);
}

const char *ExploreDirDialog::BurnText() const
{
    FileSystem *fs = theFileSystem;
    const int id = explorer ? explorer->VolumeID() : -1;
    if (fs && id >= 0) {
        if (fs->IsBlankCD_R(id))
            return "   BURN CD-R    ";
        if (fs->IsBlankCD_RW(id))
            return "   BURN CD-RW   ";
        if (fs->IsBlankDVD_R(id))
            return "   BURN DVD-R   ";
        if (fs->IsBlankDVD_RW(id))
            return "   BURN DVD-RW  ";
    }
    return "   BURN DISK    ";
}

void ExploreDirDialog::UpdateSelectionName(int shift)
{
    if (!line || !explorer)
        return;
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    std::string name = Name();
    char *longName = nullptr;
    std::string shownName =
        explorer->GetSelectionLongName(longName) == err::NoError && longName ? std::string(longName) : name;
    char *relative = nullptr;
    (void)explorer->GetCurrentRelativeDirPath(relative);  // the path shown is what the browser has either way
    // While the browser walks a list, the entry is named by its source path instead:
    // "A:/Reels/Day1" gives "Day1", and a path without a separator is taken whole.
    if (explorer->TraverseList()) {
        if (const CFileManagementData *entry = explorer->GetCurrentFileListEntry()) {
            const std::string path = entry->SrcPath();
            const size_t slash = path.find_last_of("/\\:");
            name = slash == std::string::npos ? path : path.substr(slash + 1);
            shownName = name;
        }
    }

    std::string text;
    if (relative && kind != kBurn) {
        (void)explorer->InitSave();  // the place is remembered for the next visit only
        text = relative;
        if (!text.empty())
            text += "/";
        // The prefix also fixes where the text starts to show. With the path "Reels/Day1" the text
        // so far is "Reels/Day1/", 11 characters, and a shift of -1 becomes 11, so the window
        // opens on the entry with the path to its left. A shift of 0 or more is kept.
        if (shift == -1)
            shift = int(text.size());
    }
    if (shift < 0)
        shift = 0;
    // Drawing can change the kind. A selection whose name is empty or reads as root turns kFolder
    // into kRootDirectory, and the next key then acts on the root.
    if (kind == kFolder && IsRootName(name.c_str()))
        kind = kRootDirectory;

    switch (kind) {
    case kFolder: {
        char *description = nullptr;
        if (explorer->IsDSET() && explorer->GetDataSetDesc(description) == err::NoError && description)
            text += description;
        else
            text += shownName;
        text += "/";
        break;
    }
    case kNewFolder: text += "<new folder>"; break;
    case kRootDirectory: text += "<root directory>"; break;
    default:
        text = BurnText();
        shift = 0;
        if (Display *display = theDisplay)
            display->Lcd()->WriteString(0, 0, " PRESS ENTER TO ", 1);
        break;
    }
    line->Label(text.c_str(), shift);
    line->ShowUTF8();
}

// Keeps the pointer and not a copy, so the text must outlive the key's handling; the callers here
// pass string literals. A second refusal before the first is shown replaces it.
void ExploreDirDialog::Refuse(const char *line0) { refusal = line0; }

// A refusal is shown only with a result of 0. It is cleared for other results too, so that it
// can't turn up after a later key.
int ExploreDirDialog::ShowRefusal(int result)
{
    if (refusal && result == 0)
        (void)Message(refusal, "PRESS ANY BUTTON", 0);
    refusal = nullptr;
    return result;
}

void ExploreDirDialog::Refresh()
{
    FieldDialog::Refresh();
    // Keys set this flag when it opened the name page, so other redraws skip the step. That page
    // fills folderCreated through a pointer; if it stayed 0, the kind is left alone.
    if (naming) {
        // The name page closed: a folder made is selected.
        naming = false;
        if (folderCreated) {
            RTXDebug::Printf("Created new folder: %s\n", newFolderName);
            kind = kFolder;
        }
        CursorOff();
    }
    if (shown && line && mountError == err::NoError)
        UpdateSelectionName(kind == kFolder ? Shift() : -1);
}

// ---- ExploreDirDialog: keys ----------------------------------------------------

bool ExploreDirDialog::Up(bool messages)
{
    // Above the first folder the order is root, then new folder. At the top level with both
    // allowed, repeated steps go folder, root directory, new folder, then TOP OF DIRECTORY; inside
    // a folder the root is passed over.
    switch (kind) {
    case kFolder: {
        // Whether the step moved is judged by comparing names, not by the call's result, so the
        // old name has to be copied before the step.
        const std::string before = Name();
        (void)explorer->SelectPrevFile(MorvaDirExplorer::kFoldersOnly);
        if (before != Name())
            return true;
        if (allowRoot && AtTopLevel()) {
            kind = kRootDirectory;
            (void)explorer->SelectRootDirectory();
            return true;
        }
        if (allowNewFolder && !AtTopLevel()) {
            kind = kNewFolder;
            return true;
        }
        if (messages)
            Refuse("TOP OF DIRECTORY");
        return false;
    }
    case kNewFolder:
        if (messages)
            Refuse("TOP OF DIRECTORY");
        return false;
    case kRootDirectory:
        if (allowNewFolder) {
            kind = kNewFolder;
            return true;
        }
        if (messages)
            Refuse("TOP OF DIRECTORY");
        return false;
    default: Refuse("UNFORMATTED DISK"); return false;
    }
}

bool ExploreDirDialog::Down(bool messages)
{
    switch (kind) {
    case kFolder: {
        const std::string before = Name();
        (void)explorer->SelectNextFile(MorvaDirExplorer::kFoldersOnly, false);
        // A changed name is not enough: a step past the last folder may leave an empty or root
        // name, which also counts as the end.
        if (before != Name() && !NameIsRoot())
            return true;
        // The last folder stays selected.
        (void)explorer->SelectDirectory(before.c_str(), MorvaDirExplorer::kFoldersOnly);
        if (messages)
            Refuse("END OF DIRECTORY");
        return false;
    }
    case kNewFolder:
        if (allowRoot && AtTopLevel()) {
            kind = kRootDirectory;
            (void)explorer->SelectRootDirectory();
            return true;
        }
        if (explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) == err::NoError && !NameIsRoot()) {
            kind = kFolder;
            return true;
        }
        if (messages)
            Refuse("END OF DIRECTORY");
        return false;
    case kRootDirectory: {
        if (messages) {
            BlinkOpBlock blink(this, "    READING     ");
            (void)explorer->OpenRootDirectory();
        } else {
            (void)explorer->OpenRootDirectory();
        }
        // Opening the root moved the browser to its contents. If no folder is there, the root is
        // selected again, so the kind and the browser still agree.
        if (explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) == err::NoError && !NameIsRoot()) {
            kind = kFolder;
            return true;
        }
        (void)explorer->SelectRootDirectory();
        if (messages)
            Refuse("END OF DIRECTORY");
        return false;
    }
    default: Refuse("UNFORMATTED DISK"); return false;
    }
}

// Keys calls this after it has found a task manager with a watched job, so the pointer is used
// without a test.
int ExploreDirDialog::Cancelling()
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    const int operation = tasks->Operation();
    if (!Cancellable(operation))
        return Continue();
    char code[16] = {};
    tasks->OpCode(code);
    char question[32];
    std::snprintf(question, sizeof question, "%s IN PROGRESS", code);
    if (Confirm(question, "CANCEL?", 1, "NO", "YES") == 1) {
        tasks->RequestCancel();
        if (operation == BackgroundTaskManager::kZip) {
            // The zip child of this job alone, by its process id.
            const int rc = tasks->KillZipChild();
            RTXDebug::Printf("Kill zip task: rc %x\n", unsigned(rc));
        }
        char line0[32];
        std::snprintf(line0, sizeof line0, " %s CANCELLED ", code);
        return Message(line0, "PRESS ANY BUTTON", 1);
    }
    ShowJobLines(operation);
    return Continue();
}

int ExploreDirDialog::ButtonPress(unsigned key) { return ShowRefusal(Keys(key)); }

int ExploreDirDialog::Keys(unsigned key)
{
    Grafix *g = theGrafix;
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    // While a watched job owns the display, CANCEL is the one key that acts; the others are
    // swallowed, so they do not move the browser during the job.
    if (g && tasks && g->BackgroundTaskLCDOnFlag()) {
        if (tasks->Status() == BackgroundTaskManager::kWatched) {
            if (key == kCancel)
                return Cancelling();
            return Continue();
        }
        if (tasks->Status() == BackgroundTaskManager::kFailed) {
            g->BackgroundTaskLCDOnFlag(0);
            tasks->Status(BackgroundTaskManager::kIdle);
        }
    }
    // Past this point explorer is not null; Up, Down and the branches below rely on it.
    if (mountError != err::NoError || !explorer)
        return Cancel();

    if (Buttons::IsAlphaNum(key)) {
        const char letter = char(Buttons::ToAscii(key));
        std::unique_lock<std::recursive_mutex> hold(explorer->Lock());
        if (kind == kFolder) {
            if (explorer->SelectNextFile(letter, MorvaDirExplorer::kFoldersOnly) == err::NoError)
                UpdateSelectionName(-1);
        } else if (kind == kRootDirectory) {
            (void)explorer->OpenCurrentDirectory();  // the root stands selected: the top folder stays current
            bool found = explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) == err::NoError && !NameIsRoot();
            // The first folder may already be the match. For "d" with "Day1" first the search is
            // skipped, since asking for the next one could step past it. The casts matter because
            // tolower is undefined for negative char values.
            if (found && std::tolower((unsigned char)Name()[0]) != std::tolower((unsigned char)letter))
                found = explorer->SelectNextFile(letter, MorvaDirExplorer::kFoldersOnly) == err::NoError;
            if (found) {
                kind = kFolder;
                UpdateSelectionName(-1);
            } else {
                (void)explorer->SelectRootDirectory();
            }
        } else if (kind == kBurn) {
            hold.unlock();
            Refuse("UNFORMATTED DISK");
        }
        return Continue();
    }

    if (key == kEnter && kind == kNewFolder) {
        // Both are cleared for each visit: the name is the first text the new page shows, and a
        // value left from an earlier folder would make Refresh report one that was not made.
        std::memset(newFolderName, 0, sizeof newFolderName);
        folderCreated = 0;
        // The name page closes back onto this page, whose Refresh takes
        // the folder made.
        naming = true;
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(new CreateDirDialog(explorer, newFolderName, int(sizeof newFolderName),
                                                    MorvaDirExplorer::kFoldersOnly, &folderCreated, 0));
        return Continue();
    }

    if (key == kUp || key == kDown) {
        // The scroll is read before the step. A move from folder to folder keeps it, so the text
        // does not jump; a change of kind or a failed step starts at the entry.
        const int shift = kind == kFolder ? Shift() : -1;
        const bool moved = key == kUp ? Up(true) : Down(true);
        UpdateSelectionName(moved && kind == kFolder && shift >= 0 ? shift : -1);
        return Continue();
    }

    if (key == kMinus) {
        if (kind == kBurn) {
            Refuse("UNFORMATTED DISK");
            return Continue();
        }
        // Read before OpenParentDirectory, which changes the level.
        const bool top = AtTopLevel();
        if (!top && explorer->OpenParentDirectory() == err::NoError) {
            kind = NameIsRoot() ? kRootDirectory : kFolder;
            if (kind == kRootDirectory)
                (void)explorer->SelectRootDirectory();
        } else if (allowRoot && top) {
            kind = kRootDirectory;
            (void)explorer->SelectRootDirectory();
        } else {
            Refuse(" NO MORE LEVELS ");
        }
        UpdateSelectionName(-1);
        return Continue();
    }

    if (key == kPlus) {
        switch (kind) {
        case kFolder:
            if (explorer->SelectionFlags() & kDamaged) {
                RTXDebug::Printf("Directory is damaged\n");
                Refuse(" CAN'T OPEN DIR ");
                break;
            }
            {
                err::Code opened;
                {
                    BlinkOpBlock blink(this, "    READING     ");
                    opened = explorer->OpenCurrentDirectory();
                }
                if (opened != err::NoError) {
                    // A folder that cannot be read keeps its place.
                    RTXDebug::Printf("Can't open folder [%s]\n", ErrorText(opened));
                    Refuse(" CAN'T OPEN DIR ");
                    break;
                }
            }
            // The browser is now inside the folder. If a subfolder is found the kind stays
            // kFolder; when there is none, the browser stays inside on the new-folder entry if
            // that is allowed, else it goes back up.
            if (explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) == err::NoError && !NameIsRoot()) {
                UpdateSelectionName(-1);
            } else if (allowNewFolder) {
                kind = kNewFolder;
                UpdateSelectionName(-1);
            } else {
                {
                    BlinkOpBlock blink(this, "    READING     ");
                    (void)explorer->OpenParentDirectory();
                }
                UpdateSelectionName(-1);
                Refuse(" NO MORE LEVELS ");
            }
            break;
        case kRootDirectory: {
            {
                BlinkOpBlock blink(this, "    READING     ");
                (void)explorer->OpenRootDirectory();
            }
            if (explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) == err::NoError && !NameIsRoot()) {
                kind = kFolder;
                UpdateSelectionName(-1);
            } else if (allowNewFolder) {
                kind = kNewFolder;
                UpdateSelectionName(-1);
            } else {
                (void)explorer->SelectRootDirectory();
                Refuse(" NO MORE LEVELS ");
            }
            break;
        }
        case kBurn: Refuse("UNFORMATTED DISK"); break;
        default: break;
        }
        return Continue();
    }

    return FieldDialog::ButtonPress(key);
}

int ExploreDirDialog::Wheel(int movement, unsigned counter)
{
    if (movement != 0 && mountError == err::NoError && explorer) {
        const int shift = kind == kFolder ? Shift() : -1;
        const bool moved = movement < 0 ? Down(false) : Up(false);
        // A folder page is redrawn even after a failed step, because Down then selects the old
        // folder again; the other kinds are redrawn only when they moved.
        if (moved || kind == kFolder)
            UpdateSelectionName(moved && kind == kFolder && shift >= 0 ? shift : -1);
    }
    return ShowRefusal(FieldDialog::Wheel(movement, counter));
}

// ---- ExploreDirDialog: the job it follows ---------------------------------------

int ExploreDirDialog::Tick()
{
    if (DVD_status < 0 && explorer && FileSystem::IsHostConnectedDVD(explorer->VolumeID()))
        return PrevDialog() ? Previous() : Cancel();

    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    Grafix *g = theGrafix;
    Display *display = theDisplay;
    if (!tasks)
        return FieldDialog::Tick();
    char code[16] = {};
    tasks->OpCode(code);
    const int operation = tasks->Operation();

    if (g && g->BackgroundTaskLCDOnFlag() && tasks->Status() == BackgroundTaskManager::kWatched) {
        if (blinkCountdown == 0) {
            blinkCountdown = kBlinkTicks;
            blinkPhase ^= 1;
            const char mark = blinkPhase ? '+' : ' ';
            char text[40];
            std::snprintf(text, sizeof text, "%c   WORKING    %c", mark, mark);
            const BgFileReporter *reporter = tasks->Reporter();
            const int total = reporter->TotalFiles();
            const int processed = reporter->TotalProcessedFiles();
            // With 2 of 12 files done and the mark on, this gives "+    3 OF 12   +": the file in
            // work is counted, hence the 1 added. The processed < total test keeps it from reading
            // 13 OF 12 at the end, where WORKING stays.
            if (CountsFiles(operation) && processed < total)
                std::snprintf(text, sizeof text, "%c%5d OF %-5d%c", mark, processed + 1, total, mark);
            if (display) {
                if (operation == 9)
                    display->Lcd()->WriteString(0, 0, "  MAKING IMAGE  ", 1);
                else if (operation == 10)
                    display->Lcd()->WriteString(0, 0, " BURNING CD/DVD ", 1);
                display->Lcd()->WriteString(0, 1, text, 1);
            }
        } else {
            --blinkCountdown;
        }
    } else if (tasks->Status() == BackgroundTaskManager::kFinished) {
        // The error is read before it is cleared, and the status goes to idle before any message,
        // so the next tick does not report the same ending twice.
        const int error = tasks->Error();
        tasks->Status(BackgroundTaskManager::kIdle);
        tasks->Error(0);
        if (error != 0) {
            char line0[40], line1[40];
            JobFailureLines(error, code, line0, line1);
            RTXDebug::Printf("%s FAILED: %s %s\n", code, line0, line1);
            if (g)
                g->BackgroundTaskLCDOnFlag(0);
            return Message(line0, line1, 1);
        }
        Controller *c = theController;
        // A finished staging copy is half the work. The LCD flag is left on, unlike in the other
        // endings, because a second job follows. The write mode goes back to 0 so that the next
        // page of this kind is not opened as a burn page.
        if (c && c->ArchiveWriteMode() == kBurnWriteMode) {
            // The staged copy for the disc is whole: the image is made and
            // burned next.
            (void)tasks->QueueEvent(MorvaEvent(BackgroundTaskManager::kMakeImageAndBurn, 0, 0, 0), 0);
            c->ArchiveWriteMode(0);
            if (FileSystem *fs = theFileSystem)
                if (MorvaDirExplorer *system = fs->DirExplorer(fs->GetSystemVolumeID()))
                    system->InitClear();
            return Complete();
        }
        if (g)
            g->BackgroundTaskLCDOnFlag(0);
        char done[40];
        std::snprintf(done, sizeof done, " %s COMPLETE ", code);
        RTXDebug::Printf("%s\n", done);
        return Message(done, nullptr, 1);
    }
    return FieldDialog::Tick();
}

bool ExploreDirDialog::ChosenFolderHasFiles()
{
    bool hasFolder = false;
    bool hasFile = false;
    {
        // Looking means going in and coming out again. The lock covers the whole trip, so no other
        // holder finds the browser in the wrong folder, and it is released before a message page
        // is opened.
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        // The root stands selected as the top folder itself.
        const bool opened = kind == kRootDirectory || explorer->OpenCurrentDirectory() == err::NoError;
        if (kind == kRootDirectory)
            (void)explorer->OpenRootDirectory();
        if (opened) {
            hasFolder = explorer->SelectFirstFile(MorvaDirExplorer::kFoldersOnly) == err::NoError;
            hasFile = explorer->SelectFirstFile(MorvaDirExplorer::kFilesOnly) == err::NoError;
        }
        // Undoes the step in: the root is selected again, a folder is left through its parent. A
        // folder that did not open is not stepped out of, as that would end one level too high.
        if (kind == kRootDirectory)
            (void)explorer->SelectRootDirectory();
        else if (opened && explorer->OpenParentDirectory() != err::NoError)
            (void)explorer->SelectRootDirectory();
    }
    if (hasFile)
        return true;
    // Runs before the test of kind below, which it can change from kFolder to kRootDirectory.
    UpdateSelectionName(-1);
    if (DialogManager *manager = theDialogManager) {
        if (hasFolder && kind == kFolder)
            manager->PushDialog(new MessageTimeoutDialog(" NO FILES FOUND", "USE THE '+' KEY", 0, 20));
        else
            manager->PushDialog(new MessageDialog(" NO FILES FOUND", "PRESS ANY BUTTON", 0));
    }
    return false;
}

int ExploreDirDialog::Accept()
{
    if (kind == kNewFolder)
        RTXDebug::Printf("ExploreDirDialog::Accept()  Should never get here!\n");
    // The same damage test as for "+", so a folder refused there can't be chosen here either.
    if (explorer && (explorer->SelectionFlags() & kDamaged)) {
        RTXDebug::Printf("Directory is damaged\n");
        Refuse("CAN'T SELECT DIR");
        return -1;
    }
    return FieldDialog::Accept();
}
