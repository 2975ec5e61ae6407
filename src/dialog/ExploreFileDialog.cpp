// The file chooser (ExploreFileDialog.h).
#include "dialog/ExploreFileDialog.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/Field.h"
#include "dialog/PanelKey.h"
#include "dialog/TextField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

using namespace panelkey;

namespace {

// Compared with ArchiveWriteMode() in the constructor. On a match the page takes the kBurn kind
// and never runs the mount check, so mountError stays at its initial 0.
constexpr int kBurnWriteMode = 2;
// This bit and the next are tested in SelectionFlags(). This one stops Enter() from opening a
// folder; kListFolder makes an entry of a traversed list count as a folder even where
// IsDirectory() says no.
constexpr unsigned long kDamaged = 1;
constexpr unsigned long kListFolder = 2;
constexpr int kAny = MorvaDirExplorer::kAnyEntry;

// The jobs whose CANCEL asks first; a zip is not among them, and the file
// chooser never kills a job's program.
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
    case 36: return true;
    default: return false;
    }
}

// Null, empty, "." and "/" all read as the root. Name() returns "" when the browser fails, so a
// failed selection also lands here, and the callers use this as their test for "no real entry
// selected".
bool IsRootName(const char *name)
{
    return !name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "/") == 0;
}

}  // namespace

// ---- making and showing ---------------------------------------------------------

ExploreFileDialog::ExploreFileDialog(MorvaDirExplorer *explorer, int level) : FileManagementDialog(explorer, level)
{
    FileSystem *fs = theFileSystem;
    volume = fs && explorer ? fs->Volume(explorer->VolumeID()) : nullptr;
    // Burn kind is settled before any mount attempt. Since explorer may still be null here with
    // mountError at 0, Initialize() and Keys() test the pointer as well as the error.
    if (theController && theController->ArchiveWriteMode() == kBurnWriteMode) {
        kind = kBurn;
        return;
    }
    BlinkOpBlock blink(nullptr, "    MOUNTING    ");
    // A missing browser is turned into NoVolume, so outside the burn kind the mountError test
    // alone is enough to know that a browser exists.
    mountError = explorer ? explorer->InitCheck(1) : err::NoVolume;
    if (mountError != err::NoError) {
        RTXDebug::Printf("ExploreFileDialog dir err %d [%s]\n", mountError, ErrorText(mountError));
        if (explorer)
            explorer->DebugDump(0);
    }
}

ExploreFileDialog::~ExploreFileDialog()
{
    // The medium lock goes with the page, unless the engine has the volume
    // as an audio disk or a job still works on it.
    FileSystem *fs = theFileSystem;
    // -1 stands for "no browser", in which case there is no volume id to unlock.
    const int id = explorer ? explorer->VolumeID() : -1;
    if (!fs || id == -1)
        return;
    if (theRI8 && theRI8->IsMountedAudioVolume(id))
        return;
    if (BackgroundTaskManager *tasks = theBackgroundTaskManager; tasks && tasks->HoldsVolume(id))
        return;
    (void)fs->Unlock(id, 0, 0);
}

void ExploreFileDialog::AddSelectionFields(const char *title)
{
    // On this path `line` stays null. Shift() then answers -1, and Refresh() and
    // UpdateSelectionName() draw nothing over the error text.
    if (mountError != err::NoError) {
        AddField(new StaticField(0, 0, 0, "CANT MOUNT DRIVE"));
        AddField(new StaticField(0, 0, 1, "PRESS ANY BUTTON"));
        return;
    }
    AddField(new StaticField(0, 0, 0, title));
    line = new ScrollingStaticField(2, 0, 1, 16, ".               ", 0);
    AddField(line);
}

// Any failure gives "" instead of null, so callers can compare or copy the result directly. Code
// that compares names across a move copies the first one into a std::string before the browser
// moves on.
const char *ExploreFileDialog::Name()
{
    char *name = nullptr;
    if (!explorer || explorer->GetSelectionName(name) != err::NoError || !name)
        return "";
    return name;
}

bool ExploreFileDialog::NameIsRoot() { return IsRootName(Name()); }

bool ExploreFileDialog::AtTopLevel() const { return explorer && explorer->IsMountDir(); }

// With no selection line the answer is -1, the same value UpdateSelectionName() takes as "start at
// the entry".
int ExploreFileDialog::Shift() const { return line ? line->ShiftX() : -1; }

void ExploreFileDialog::Initialize()
{
    FieldDialog::Initialize();
    CursorOff();
    // Returning here leaves `shown` false, so a later Refresh() does not touch a selection that
    // was never made.
    if (mountError != err::NoError || !explorer)
        return;
    {
        // The lock spans restoring the place, choosing the kind and resetting the marks, so
        // another thread that takes it cannot move the browser between these steps.
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        if (kind != kBurn) {
            // The place remembered by InitSave() is tried first. If it cannot be restored, or
            // yields an empty name, the first entry is selected instead; if that too gives no real
            // name, the page opens on the root.
            if (explorer->InitRestore(volume) != err::NoError || !*Name())
                (void)explorer->SelectFirstFile(kAny);
            if (NameIsRoot()) {
                kind = kRootDirectory;
                (void)explorer->SelectRootDirectory();
            } else {
                kind = kFile;
            }
            // Marks a file page left on the volume's list are not this
            // page's.
            if (FileSystem *fs = theFileSystem)
                fs->ResetEntry(fs->FileList(explorer->VolumeID()));
        }
    }
    shown = true;
    UpdateSelectionName(-1);
}

// The tests run in order and the first match wins. Without a file system, a browser or a matching
// disc type the text falls through to "unformatted disk".
const char *ExploreFileDialog::MediumText() const
{
    FileSystem *fs = theFileSystem;
    const int id = explorer ? explorer->VolumeID() : -1;
    if (fs && id >= 0) {
        if (fs->IsOpenCD_DA(id))
            return "open CD-R disk";
        if (fs->IsBlankCD_R(id))
            return "blank CD-R disk";
        if (fs->IsBlankCD_RW(id))
            return "blank CD-RW disk";
        if (fs->IsBlankDVD_R(id))
            return "blank DVD-R disk";
        if (fs->IsBlankDVD_RW(id))
            return "blank DVD-RW disk";
    }
    return "unformatted disk";
}

void ExploreFileDialog::UpdateSelectionName(int shift)
{
    if (!explorer)
        return;
    // The mutex is recursive because some callers, such as the letter keys in Keys(), already hold
    // it when they get here.
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    const std::string name = Name();
    char *longName = nullptr;
    const std::string shownName =
        explorer->GetSelectionLongName(longName) == err::NoError && longName ? std::string(longName) : name;

    // The selected path first: what the subclass opens.
    char *folder = nullptr;
    (void)explorer->GetCurrentDirPath(folder);
    // With folder "/A" and long name "b.wav" on letter C this gives "C:/A/b.wav". A null folder
    // becomes an empty part, and anything beyond the buffer's 1023 characters is cut.
    std::snprintf(selectedPath, sizeof selectedPath, "%c:%s/%s", FileSystem::VolumeToLetter(explorer->VolumeID()),
                  folder ? folder : "", shownName.c_str());
    // While a list is traversed, the entry's own source path replaces the path just built, because
    // a listed entry need not lie in the browser's current folder.
    if (explorer->TraverseList())
        if (const CFileManagementData *entry = explorer->GetCurrentFileListEntry())
            std::snprintf(selectedPath, sizeof selectedPath, "%s", entry->SrcPath());

    if (!line)
        return;
    std::string text;
    char *relative = nullptr;
    (void)explorer->GetCurrentRelativeDirPath(relative);  // the path shown is what the browser has either way
    // The burn kind has no folder to remember or show, so it skips this and keeps an empty text
    // until the switch below.
    if (relative && kind != kBurn) {
        (void)explorer->InitSave();  // the place is remembered for the next visit
        text = relative;
        if (!text.empty())
            text += "/";
        // Scrolls just past the folder part: relative "A/B" becomes "A/B/", four characters, so
        // shift 4 puts the entry's name at the left edge. A shift given by the caller is kept as
        // it is.
        if (shift == -1)
            shift = int(text.size());
    }
    // Still -1 when there was no relative path; the line then starts at its first character.
    if (shift < 0)
        shift = 0;
    switch (kind) {
    case kFile: {
        const bool folderSelected =
            explorer->IsDirectory() || (explorer->TraverseList() && (explorer->SelectionFlags() & kListFolder));
        char *description = nullptr;
        // A data set folder is shown by its description when it has one. Only the display changes:
        // selectedPath keeps the real name.
        if (folderSelected && explorer->IsDSET() && explorer->GetDataSetDesc(description) == err::NoError &&
            description)
            text += description;
        else
            text += shownName;
        if (folderSelected)
            text += "/";
        break;
    }
    case kRootDirectory: text += "<root directory>"; break;
    default:
        text = MediumText();
        shift = 0;
        break;
    }
    line->Label(text.c_str(), shift);
    line->ShowUTF8();
}

// Refuse() only stores a text; it is shown here, after the key has been handled and the selection
// redrawn. A result other than 0 drops the message, and the text is cleared either way so that it
// cannot appear after a later key.
int ExploreFileDialog::ShowRefusal(int result)
{
    if (refusal && result == 0)
        (void)Message(refusal, "PRESS ANY BUTTON", 0);
    refusal = nullptr;
    return result;
}

void ExploreFileDialog::Refresh()
{
    FieldDialog::Refresh();
    if (shown && line && mountError == err::NoError)
        UpdateSelectionName(Shift());
}

int ExploreFileDialog::Cancel() { return Dialog::Cancel(); }

// ---- keys --------------------------------------------------------------------------

bool ExploreFileDialog::Up(bool messages)
{
    switch (kind) {
    case kFile: {
        // The name is copied because the edge of the folder is recognised by comparing it with the
        // name after the move: an unchanged name, or a root name, means there was nothing above.
        const std::string before = Name();
        (void)explorer->SelectPrevFile(kAny);
        if (before != Name() && !NameIsRoot())
            return true;
        (void)explorer->SelectFile(before.c_str(), kAny);
        // Above the first entry of the top level lies the "<root directory>" item, so this counts
        // as a move and returns true. In deeper folders the same edge is refused.
        if (AtTopLevel()) {
            kind = kRootDirectory;
            (void)explorer->SelectRootDirectory();
            return true;
        }
        if (messages)
            Refuse("TOP OF DIRECTORY");
        return false;
    }
    case kRootDirectory:
        if (messages)
            Refuse("TOP OF DIRECTORY");
        return false;
    default: Refuse("UNFORMATTED DISK"); return false;
    }
}

// `messages` and `blink` are both false for the wheel, so fast turning brings up neither edge
// messages nor the READING display. The burn refusal ignores `messages` and is stored in either
// case.
bool ExploreFileDialog::Down(bool messages, bool blink)
{
    switch (kind) {
    case kFile: {
        const std::string before = Name();
        (void)explorer->SelectNextFile(kAny, false);
        if (before != Name() && !NameIsRoot())
            return true;
        // The last entry stays selected.
        (void)explorer->SelectFile(before.c_str(), kAny);
        if (messages)
            Refuse("END OF DIRECTORY");
        return false;
    }
    case kRootDirectory: {
        if (blink) {
            BlinkOpBlock block(this, "    READING     ");
            (void)explorer->OpenRootDirectory();
        } else {
            (void)explorer->OpenRootDirectory();
        }
        // Going down from the root means entering it and taking its first entry. With no entry
        // there the root item is selected again and the kind stays unchanged.
        if (explorer->SelectFirstFile(kAny) == err::NoError && !NameIsRoot()) {
            kind = kFile;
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

// True means the key is finished, even when it ended in a refusal. False comes back only for ENTER
// on a plain file, which Keys() then passes on to the base dialog.
bool ExploreFileDialog::Enter(bool plus)
{
    switch (kind) {
    case kRootDirectory: {
        {
            // The inner braces end the READING display before the selection is changed and the
            // line redrawn.
            BlinkOpBlock block(this, "    READING     ");
            (void)explorer->OpenRootDirectory();
        }
        if (explorer->SelectFirstFile(kAny) == err::NoError && !NameIsRoot()) {
            kind = kFile;
        } else {
            (void)explorer->SelectRootDirectory();
            Refuse(" NO MORE LEVELS ");
        }
        UpdateSelectionName(-1);
        return true;
    }
    case kFile: {
        const bool folderSelected =
            explorer->IsDirectory() || (explorer->TraverseList() && (explorer->SelectionFlags() & kListFolder));
        if (!folderSelected) {
            if (!plus)
                return false;  // a file: accepted
            Refuse(" NO MORE LEVELS ");
            return true;
        }
        // Tested before opening, so the browser is not moved into a folder it reports as damaged.
        if (explorer->SelectionFlags() & kDamaged) {
            RTXDebug::Printf("Directory is damaged\n");
            Refuse(" CAN'T OPEN DIR ");
            return true;
        }
        err::Code opened;
        {
            BlinkOpBlock block(this, "    READING     ");
            opened = explorer->OpenCurrentDirectory();
        }
        if (opened != err::NoError) {
            // A folder that cannot be read keeps its place.
            RTXDebug::Printf("Can't open folder [%s]\n", ErrorText(opened));
            Refuse(" CAN'T OPEN DIR ");
            return true;
        }
        // An opened folder without entries is left again through its parent, so the user stays
        // where they were and gets the refusal. If climbing ends on a root name, the kind has to
        // follow.
        if (explorer->SelectFirstFile(kAny) != err::NoError || NameIsRoot()) {
            {
                BlinkOpBlock block(this, "    READING     ");
                (void)explorer->OpenParentDirectory();
            }
            if (NameIsRoot()) {
                kind = kRootDirectory;
                (void)explorer->SelectRootDirectory();
            }
            Refuse(" NO MORE LEVELS ");
        }
        UpdateSelectionName(-1);
        return true;
    }
    default: Refuse("UNFORMATTED DISK"); return true;
    }
}

// Called from Keys() only after the task manager was found non-null and a watched job was seen, so
// it uses the pointer without a test.
int ExploreFileDialog::Cancelling()
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    const int operation = tasks->Operation();
    if (!Cancellable(operation))
        return Continue();
    char code[16] = {};
    tasks->OpCode(code);
    char question[32];
    std::snprintf(question, sizeof question, "%s IN PROGRESS", code);
    // 1 is the second answer, YES. Any other result leaves the job running and puts its lines back
    // through ShowJobLines().
    if (Confirm(question, "CANCEL?", 1, "NO", "YES") == 1) {
        tasks->RequestCancel();
        char line0[32];
        std::snprintf(line0, sizeof line0, " %s CANCELLED ", code);
        return Message(line0, "PRESS ANY BUTTON", 1);
    }
    ShowJobLines(operation);
    return Continue();
}

// Keys() returns from many places; wrapping it here gives each of them the same handling of a
// stored refusal.
int ExploreFileDialog::ButtonPress(unsigned key) { return ShowRefusal(Keys(key)); }

int ExploreFileDialog::Keys(unsigned key)
{
    Grafix *g = theGrafix;
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    // A watched job owns the display, so this comes before any browsing: CANCEL goes to
    // Cancelling() and other keys are swallowed.
    if (g && tasks && g->BackgroundTaskLCDOnFlag()) {
        if (tasks->Status() == BackgroundTaskManager::kWatched) {
            if (key == kCancel)
                return Cancelling();
            return Continue();
        }
        // The first key after a failed job clears the flag and the status, then carries on below
        // as an ordinary key.
        if (tasks->Status() == BackgroundTaskManager::kFailed) {
            g->BackgroundTaskLCDOnFlag(0);
            tasks->Status(BackgroundTaskManager::kIdle);
        }
    }
    if (mountError != err::NoError || !explorer) {
        RTXDebug::Printf("Unexpected dirErr %d\n", mountError);
        return Cancel();
    }

    if (Buttons::IsAlphaNum(key)) {
        const char letter = char(Buttons::ToAscii(key));
        // Held over the search and the redraw together. It is a unique_lock rather than a
        // lock_guard because the burn branch lets go of it early.
        std::unique_lock<std::recursive_mutex> hold(explorer->Lock());
        if (kind == kFile) {
            if (explorer->SelectNextFile(letter, kAny) == err::NoError)
                UpdateSelectionName(-1);
        } else if (kind == kRootDirectory) {
            (void)explorer->OpenRootDirectory();
            bool found = explorer->SelectFirstFile(kAny) == err::NoError && !NameIsRoot();
            // The first entry is checked by its own initial, ignoring case: for 'b' an opening
            // "Bass" is taken at once, and only otherwise does the search move on to a later
            // entry.
            if (found && std::tolower((unsigned char)Name()[0]) != std::tolower((unsigned char)letter))
                found = explorer->SelectNextFile(letter, kAny) == err::NoError && !NameIsRoot();
            if (found) {
                kind = kFile;
                UpdateSelectionName(-1);
            } else {
                (void)explorer->SelectRootDirectory();
            }
        } else {
            hold.unlock();
            Refuse("UNFORMATTED DISK");
        }
        return Continue();
    }

    // Climbs like "-", with one difference: on the root item, or where the parent cannot be
    // opened, it closes the page instead of refusing.
    if (key == kMenuPrev) {
        if (kind == kRootDirectory)
            return Previous();
        if (kind == kBurn) {
            Refuse("UNFORMATTED DISK");
            return Continue();
        }
        if (AtTopLevel()) {
            kind = kRootDirectory;
            (void)explorer->SelectRootDirectory();
        } else if (explorer->OpenParentDirectory() == err::NoError) {
            kind = NameIsRoot() ? kRootDirectory : kFile;
            if (kind == kRootDirectory)
                (void)explorer->SelectRootDirectory();
        } else {
            return Previous();
        }
        UpdateSelectionName(-1);
        return Continue();
    }

    if (key == kUp || key == kDown) {
        // The scroll is read before the move, as the redraw afterwards replaces the label. It is
        // kept only if the move succeeded and ended on an entry, so names can be compared at the
        // same scroll position.
        const int shift = kind == kFile ? Shift() : -1;
        const bool moved = key == kUp ? Up(true) : Down(true, true);
        UpdateSelectionName(moved && kind == kFile && shift >= 0 ? shift : -1);
        return Continue();
    }

    if (key == kMinus) {
        if (kind == kBurn) {
            Refuse("UNFORMATTED DISK");
            return Continue();
        }
        // The parent is tried only below the top level. At the top the root item is selected, and
        // the refusal is left for a parent that failed to open.
        if (!AtTopLevel() && explorer->OpenParentDirectory() == err::NoError) {
            kind = NameIsRoot() ? kRootDirectory : kFile;
            if (kind == kRootDirectory)
                (void)explorer->SelectRootDirectory();
        } else if (AtTopLevel()) {
            kind = kRootDirectory;
            (void)explorer->SelectRootDirectory();
        } else {
            Refuse(" NO MORE LEVELS ");
        }
        UpdateSelectionName(-1);
        return Continue();
    }

    if (key == kEnter || key == kPlus) {
        if (Enter(key == kPlus))
            return Continue();
        // A file: accepted below.
    }

    // Also reached by ENTER on a file, so selectedPath is fresh when the base dialog handles the
    // key. LEFT and RIGHT skip the rebuild and act on the line as it stands.
    if (key != kLeft && key != kRight)
        UpdateSelectionName(kind == kFile ? Shift() : -1);
    return FieldDialog::ButtonPress(key);
}

int ExploreFileDialog::Wheel(int movement, unsigned counter)
{
    if (movement != 0 && mountError == err::NoError && explorer) {
        const int shift = kind == kFile ? Shift() : -1;
        const bool moved = movement < 0 ? Down(false, false) : Up(false);
        // On an entry the line is redrawn even after a failed move, because Up() and Down()
        // reselect by name. A failed move on the root or in the burn kind leaves the line alone.
        if (moved || kind == kFile)
            UpdateSelectionName(moved && kind == kFile && shift >= 0 ? shift : -1);
    }
    return ShowRefusal(FieldDialog::Wheel(movement, counter));
}

// A negative DVD_status matters only if the browsed volume is the host's DVD drive. The page then
// steps back to the previous dialog if there is one, else the whole chain is cancelled.
int ExploreFileDialog::Tick()
{
    // The disc it browses was taken out of the host DVD drive.
    if (DVD_status < 0 && explorer && FileSystem::IsHostConnectedDVD(explorer->VolumeID()))
        return PrevDialog() ? Previous() : Cancel();
    return FieldDialog::Tick();
}
