// The file browser (BrowseFileDialog.h).
#include "dialog/BrowseFileDialog.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/BgReporters.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/Field.h"
#include "dialog/PanelKey.h"
#include "dialog/RunningJob.h"
#include "engine/RI8.h"
#include "file/CImportFileData.h"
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
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

using namespace panelkey;

namespace {

constexpr unsigned kHash = 145;
constexpr int kBurnWriteMode = 2;
constexpr int kBlinkTicks = 5;
constexpr int kTitleWidth = 10;
constexpr int kSizeColumn = 10;
// Bits of SelectionFlags(), tested with & so that other bits set beside them don't matter.
// kDamaged stops a folder from being opened or measured; kListFolder tells a folder from a file
// while the explorer walks a list.
constexpr unsigned long kDamaged = 1;
constexpr unsigned long kListFolder = 2;
constexpr int kAny = MorvaDirExplorer::kAnyEntry;
constexpr const char *kBlankSize = "     ";
constexpr const char *kUnmeasured = " #=MB";

// The keys of the file operations (delete, move, copy, paste), which keep
// the scroll of line 1 as SPACE and "#" do.
bool KeepsScroll(unsigned key)
{
    switch (key) {
    case 75:   // ERASE
    case 390:  // INSERT SPACE
    case 76:   // SLIDE
    case 81:   // MOVE
    case 78:   // CUT
    case 79:   // COPY
    case 80:   // PASTE
    case 95:   // LISTEN
    case kSpace:
    case kHash: return true;
    default: return false;
    }
}

// The jobs whose progress line counts files.
bool CountsFiles(int operation)
{
    return operation == BackgroundTaskManager::kCopy || operation == BackgroundTaskManager::kMove ||
           operation == BackgroundTaskManager::kDelete;
}

bool IsRootName(const char *name)
{
    // Null and empty count as the root too. Name() gives "" when nothing can be selected, so after
    // SelectFirstFile this test is also how an empty folder is recognised.
    return !name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "/") == 0;
}

// The last component of a path ("/", "\\" or ":" before it).
std::string LastComponent(const std::string &path)
{
    // "C:/KITS/KICK.WAV" gives "KICK.WAV". A path without a separator comes back whole, and one
    // that ends in a separator gives an empty string.
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// ---- making and showing -------------------------------------------------------------

BrowseFileDialog::BrowseFileDialog(MorvaDirExplorer *explorer, int level, bool allowNewFolder, bool allowRoot)
    : FileManagementDialog(explorer, level), allowNewFolder(allowNewFolder), allowRoot(allowRoot)
{
    FileSystem *fs = theFileSystem;
    const int id = explorer ? explorer->VolumeID() : -1;
    volume = fs && id >= 0 ? fs->Volume(id) : nullptr;
    // A blank or open disc holds no volume to browse: it is not mounted.
    if (fs && id >= 0 && (!volume || !volume->IsValid()) && fs->IsBurnableDisk(id)) {
        // The disc row is set without a mount attempt and explorerError keeps its initial 0, so
        // the page opens with its normal fields instead of the mount error text.
        row = kDisc;
        return;
    }
    BlinkOpBlock blink(nullptr, "    MOUNTING    ");
    // The result is kept, not thrown: AddFields shows the error text for it, Initialize places
    // nothing, and Keys() closes the page at the next button.
    explorerError = explorer ? explorer->InitCheck(1) : err::NoVolume;
    if (explorerError != err::NoError)
        RTXDebug::Printf("BrowseFileDialog dir err %d [%s]\n", explorerError, ErrorText(explorerError));
}

BrowseFileDialog::~BrowseFileDialog()
{
    // The medium may be taken out again, unless the engine has the volume
    // as an audio disk or a job still works on it.
    FileSystem *fs = theFileSystem;
    const int id = explorer ? explorer->VolumeID() : -1;
    if (!fs || id < 0)
        return;
    if (theRI8 && theRI8->IsMountedAudioVolume(id))
        return;
    if (BackgroundTaskManager *tasks = theBackgroundTaskManager; tasks && tasks->HoldsVolume(id))
        return;
    (void)fs->Unlock(id, 0, 0);
}

void BrowseFileDialog::AddFields()
{
    // On this path titleField, sizeField and pathField stay null. The three are made together
    // further down, so the rest of the page tests pathField alone before it touches any of them.
    if (explorerError != err::NoError) {
        AddField(new StaticField(0, 0, 0, "CANT MOUNT DRIVE"));
        AddField(new StaticField(1, 0, 1, "PRESS ANY BUTTON"));
        return;
    }
    titleField = new StaticField(0, 0, 0, "");
    AddField(titleField);
    sizeField = new StaticField(1, kSizeColumn, 0, kBlankSize);
    AddField(sizeField);
    pathField = new ScrollingStaticField(2, 0, 1, 16, ".               ", 0);
    AddField(pathField);
}

const char *BrowseFileDialog::Name()
{
    // The pointer comes from the explorer and is not a copy. Code that compares names across a
    // move, as Up and Down do, has to put the old name into a std::string first.
    char *name = nullptr;
    if (!explorer || explorer->GetSelectionName(name) != err::NoError || !name)
        return "";
    return name;
}

bool BrowseFileDialog::NameIsRoot() { return IsRootName(Name()); }

bool BrowseFileDialog::AtTopLevel() const { return explorer && explorer->IsMountDir(); }

bool BrowseFileDialog::IsFolder() const
{
    // While the explorer walks a list, a folder may be known only by the flag of its list entry,
    // so IsDirectory alone does not settle it.
    return explorer &&
           (explorer->IsDirectory() || (explorer->TraverseList() && (explorer->SelectionFlags() & kListFolder)));
}

// Without a path field this gives -1, the same value UpdateSelectionName reads as "start at the
// entry".
int BrowseFileDialog::Shift() const { return pathField ? pathField->ShiftX() : -1; }

void BrowseFileDialog::Initialize()
{
    FieldDialog::Initialize();
    CursorOff();
    info = kTitle;
    // With no usable explorer `shown` stays false, which keeps Refresh and Wheel from rebuilding
    // fields that were not made.
    if (explorerError != err::NoError || !explorer)
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        if (row != kDisc) {
            // The place saved by InitSave during an earlier visit is tried first. The first entry
            // is taken when it can't be restored or when the restored place has no name.
            if (explorer->InitRestore(volume) != err::NoError || !*Name())
                (void)explorer->SelectFirstFile(kAny);
            // A root name at this point means that there is no entry to stand on, so one of the
            // fixed rows is taken instead.
            if (!NameIsRoot()) {
                row = kEntry;
            } else if (allowRoot) {
                row = kRootDirectory;
                (void)explorer->SelectRootDirectory();
            } else {
                row = kNewFolder;
            }
            // Marks that other pages left on the lists are not this page's.
            if (FileSystem *fs = theFileSystem) {
                fs->ResetEntry(fs->FileList(explorer->VolumeID()));
                fs->ResetEntry(&fs->FileCopyList());
                fs->ResetEntry(&fs->FileDeleteList());
            }
        }
    }
    shown = true;
    UpdateSelectionName(-1);
}

const char *BrowseFileDialog::DiscText() const
{
    FileSystem *fs = theFileSystem;
    const int id = explorer ? explorer->VolumeID() : -1;
    // The first test that answers yes decides the text. Without a file system or a volume, or when
    // no test matches, the disc is called unformatted.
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

// Redraws both LCD lines from the explorer's present selection and rebuilds fullPath on the way.
// Whatever moves the selection or changes `row` or `info` has to end here before the display is
// right.
void BrowseFileDialog::UpdateSelectionName(int shift)
{
    if (!explorer || !pathField)
        return;
    // The mutex is recursive, so this can be called by Keys and Wheel, which hold it already, as
    // well as by Initialize and Refresh, which don't.
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    char *longName = nullptr, *folder = nullptr, *relative = nullptr;
    selectionName = nullptr;
    (void)explorer->GetSelectionName(selectionName);
    (void)explorer->GetSelectionLongName(longName);
    (void)explorer->GetCurrentDirPath(folder);
    (void)explorer->GetCurrentRelativeDirPath(relative);  // the path shown is what the browser has either way
    // May be null for a selection that is in no list; each use below tests it or sits behind such
    // a test.
    const CFileManagementData *entry = explorer->GetCurrentFileListEntry();
    std::string shownName = longName ? longName : (selectionName ? selectionName : "");

    if (entry && explorer->TraverseList()) {
        // A listed entry is shown by the name of its source.
        shownName = LastComponent(entry->SrcPath());
        // The text goes into the buffer that selectionName points to. Its limit is therefore
        // kTextSize, since sizeof would give only the size of the pointer.
        if (selectionName)
            std::snprintf(selectionName, MorvaDirExplorer::kTextSize, "%s", shownName.c_str());
        std::snprintf(fullPath, sizeof fullPath, "%s", entry->SrcPath());
    } else {
        // Letter C, folder "/DRUMS" and name "KICK.WAV" give "C:/DRUMS/KICK.WAV"; without a folder
        // it is "C:/KICK.WAV". Information() hands this path to the archiver and to AddFile.
        std::snprintf(fullPath, sizeof fullPath, "%c:%s/%s", FileSystem::VolumeToLetter(explorer->VolumeID()),
                      folder ? folder : "", shownName.c_str());
    }

    std::string text;
    if (row != kDisc) {
        // With no name or no path the fields keep what they showed before. The disc row skips this
        // test because its text needs neither.
        if (!selectionName || !relative)
            return;
        (void)explorer->InitSave();  // the next opening comes back here
        // With the relative path "DRUMS" the text begins "DRUMS/", 6 characters, so a shift of -1
        // becomes 6 and the entry's name starts at the left edge. An empty path gives no slash and
        // a shift of 0.
        text = relative;
        if (!text.empty())
            text += "/";
        if (shift == -1)
            shift = int(text.size());
    }
    if (shift < 0)
        shift = 0;

    // The size of a folder is known once "#" measured it into the list.
    auto folderSize = [&] {
        // A size counts only while the list entry is current and its size is not -1. Otherwise the
        // field shows the "#" hint, even if an older measurement exists.
        if (entry && entry->IsCurrent() && entry->Size() != -1) {
            char size[32];
            FileSystem::SizeString(size, entry->Size());
            sizeField->Label(size);
        } else {
            sizeField->Label(kUnmeasured);
        }
    };
    switch (row) {
    case kEntry:
        // A file's size is asked for by its full path at every rebuild, so fullPath must be set
        // before this switch. Without a file system -1 is passed on as the size.
        if (!IsFolder()) {
            text += shownName;
            char size[32];
            FileSystem::SizeString(size, theFileSystem ? theFileSystem->FileSize(fullPath) : -1);
            sizeField->Label(size);
        } else {
            char *description = nullptr;
            // The description replaces the name on the display only. fullPath was built earlier
            // from the real name, so operations on the folder still find it.
            if (explorer->IsDSET() && explorer->GetDataSetDesc(description) == err::NoError && description)
                text += description;
            else
                text += shownName;
            text += "/";
            folderSize();
        }
        break;
    case kNewFolder:
        text += "<new folder>";
        sizeField->Label(kBlankSize);
        break;
    case kRootDirectory:
        text += "<root directory>";
        folderSize();
        break;
    default:
        // The disc text replaces the whole line, and the scroll is set to 0 because no path stands
        // before it.
        text = DiscText();
        shift = 0;
        break;
    }

    char title[40];
    // Each form of the title fills kTitleWidth columns, so a shorter one leaves nothing behind
    // from a longer one. A folder without a list entry passes -1 as its count.
    if (info == kFileCount) {
        char count[16];
        CountString(count, entry ? entry->Count() : -1);
        std::snprintf(title, sizeof title, "%-*s", kTitleWidth, count);
    } else if (info == kAudioFormat) {
        // The 44.1 kHz family needs three digits: 44100 / 100 gives "PCM441/24", while 48000 /
        // 1000 gives "PCM 48/24". The division drops the remainder, so 44056 shows as 440.
        const int divisor = sampleRate == 44056 || sampleRate == 44100 ? 100 : 1000;
        char format[24];
        std::snprintf(format, sizeof format, "PCM%3d/%2d", sampleRate / divisor, bitsPerSample);
        std::snprintf(title, sizeof title, "%-*s", kTitleWidth, format);
    } else if (std::isdigit(static_cast<unsigned char>(driveLabel[1]))) {
        // A digit in second place means a two-character drive label. "BROWSE ", two characters and
        // ":" make 10 columns; the other form reaches the same width with one character and ": ".
        std::snprintf(title, sizeof title, "BROWSE %.2s:", driveLabel);
    } else {
        std::snprintf(title, sizeof title, "BROWSE %.1s: ", driveLabel);
    }
    titleField->Label(title);

    pathField->Label(text.c_str(), shift);
    pathField->ShowUTF8();
    titleField->Show();
    sizeField->Show();
}

void BrowseFileDialog::Refuse(const char *line0, const char *line1)
{
    // Only the pointers are kept until ShowRefusal runs, after the caller has returned. Pass a
    // literal or a member such as refusalText; a local buffer would be gone by then.
    refusal = line0;
    refusal1 = line1;
}

int BrowseFileDialog::ShowRefusal(int result)
{
    // A nonzero result drops the message. The pointers are cleared in both cases, so a refusal
    // can't turn up again at a later key.
    if (refusal && result == 0)
        (void)Message(refusal, refusal1 ? refusal1 : "PRESS ANY BUTTON", 0);
    refusal = nullptr;
    refusal1 = nullptr;
    return result;
}

void BrowseFileDialog::Refresh()
{
    FieldDialog::Refresh();
    if (naming) {
        // The new-folder page closed: the folder it made is selected.
        naming = false;
        // nameResult is cleared before the name page opens, so a nonzero value comes from that
        // page. If no folder was made, the row stays on "<new folder>".
        if (nameResult) {
            RTXDebug::Printf("Created new folder: %s\n", nameBuffer);
            row = kEntry;
        }
        CursorOff();
        if (shown && pathField)
            UpdateSelectionName(-1);
        return;
    }
    // Another page closed over the browser: the selection is drawn again with the scroll it had,
    // since the user has not moved.
    if (shown && pathField)
        UpdateSelectionName(Shift());
}

int BrowseFileDialog::Accept()
{
    Finish();  // the base's accept without closing: the browser stays
    return Continue();
}

int BrowseFileDialog::Cancel() { return Dialog::Cancel(); }

// ---- movement ----------------------------------------------------------------------------

bool BrowseFileDialog::Up(bool messages)
{
    // Up and Down expect the caller to hold the explorer's lock and to have checked that the
    // explorer exists, as Keys and Wheel do.
    switch (row) {
    case kEntry: {
        const std::string before = Name();
        (void)explorer->SelectPrevFile(kAny);
        // The explorer's return value is not used. The same name as before, or a root name, means
        // that there was no previous entry, and the old one is selected again below.
        if (before != Name() && !NameIsRoot())
            return true;
        (void)explorer->SelectFile(before.c_str(), kAny);  // the first entry stays selected
        // With both fixed rows allowed, UP from the first entry of the top level gives the root,
        // and the next UP gives "<new folder>". In a subfolder there is no root row, so "<new
        // folder>" follows at once.
        if (allowRoot && AtTopLevel()) {
            row = kRootDirectory;
            (void)explorer->SelectRootDirectory();
            return true;
        }
        if (allowNewFolder && !AtTopLevel()) {
            row = kNewFolder;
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
            row = kNewFolder;
            return true;
        }
        if (messages)
            Refuse("TOP OF DIRECTORY");
        return false;
    // This refusal does not look at `messages`, so turning the wheel on a disc shows it as well.
    default: Refuse("UNFORMATTED DISK"); return false;
    }
}

bool BrowseFileDialog::Down(bool messages)
{
    switch (row) {
    case kEntry: {
        const std::string before = Name();
        (void)explorer->SelectNextFile(kAny, false);
        if (before != Name() && !NameIsRoot())
            return true;
        (void)explorer->SelectFile(before.c_str(), kAny);  // the last entry stays selected
        if (messages)
            Refuse("END OF DIRECTORY");
        return false;
    }
    case kNewFolder:
        if (allowRoot && AtTopLevel()) {
            row = kRootDirectory;
            (void)explorer->SelectRootDirectory();
            return true;
        }
        // Selecting again from the start puts the explorer on a real entry before the row says
        // kEntry; an empty folder leaves the row where it is.
        if (explorer->SelectFirstFile(kAny) == err::NoError && !NameIsRoot()) {
            row = kEntry;
            return true;
        }
        if (messages)
            Refuse("END OF DIRECTORY");
        return false;
    case kRootDirectory: {
        // The READING notice belongs to the key. The wheel passes false and opens the root without
        // it.
        if (messages) {
            BlinkOpBlock blink(this, "    READING     ");
            (void)explorer->OpenRootDirectory();
        } else {
            (void)explorer->OpenRootDirectory();
        }
        // If the opened root holds no entry, the root itself is selected again below, so that the
        // explorer and `row` still agree.
        if (explorer->SelectFirstFile(kAny) == err::NoError && !NameIsRoot()) {
            row = kEntry;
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

void BrowseFileDialog::TakeEntryOrRoot()
{
    // After a climb the row must match what the explorer has selected. Without a usable name the
    // choice falls to the root, then to "<new folder>", as far as the page allows them, and last
    // to the first entry.
    if (!NameIsRoot()) {
        row = kEntry;
    } else if (allowRoot) {
        row = kRootDirectory;
        (void)explorer->SelectRootDirectory();
    } else if (allowNewFolder) {
        row = kNewFolder;
    } else {
        (void)explorer->SelectFirstFile(kAny);
        row = kEntry;
    }
}

// ---- keys ----------------------------------------------------------------------------------

void BrowseFileDialog::Letter(unsigned key)
{
    const char letter = char(Buttons::ToAscii(key));
    switch (row) {
    case kEntry: (void)explorer->SelectNextFile(letter, kAny); break;
    case kRootDirectory: {
        (void)explorer->OpenCurrentDirectory();  // the root stands selected: the top folder stays current
        // The first entry is compared before the search, because a search for the next match
        // starting from it could pass over it. With "Bass" and "Bells" in the folder, B takes
        // "Bass" without searching.
        bool found = explorer->SelectFirstFile(kAny) == err::NoError && !NameIsRoot();
        if (found &&
            std::tolower(static_cast<unsigned char>(Name()[0])) != std::tolower(static_cast<unsigned char>(letter)))
            found = explorer->SelectNextFile(letter, kAny) == err::NoError && !NameIsRoot();
        if (found)
            row = kEntry;
        else
            (void)explorer->SelectRootDirectory();
        break;
    }
    case kDisc: Refuse("UNFORMATTED DISK"); break;
    default: break;
    }
}

void BrowseFileDialog::Enter(unsigned key)
{
    switch (row) {
    case kEntry: {
        if (!IsFolder()) {
            Refuse(" NO MORE LEVELS ");
            return;
        }
        // The flag is tested before the open, so a folder marked damaged is refused without being
        // read.
        if (explorer->SelectionFlags() & kDamaged) {
            RTXDebug::Printf("Directory is damaged\n");
            Refuse(" CAN'T OPEN DIR ");
            return;
        }
        err::Code opened;
        {
            BlinkOpBlock blink(this, "    READING     ");
            opened = explorer->OpenCurrentDirectory();
        }
        if (opened != err::NoError) {
            // A folder that cannot be read keeps its place.
            RTXDebug::Printf("Can't open folder [%s]\n", ErrorText(opened));
            Refuse(" CAN'T OPEN DIR ");
            return;
        }
        // The row is kEntry already, so a folder with entries needs nothing more than its first
        // one selected.
        if (explorer->SelectFirstFile(kAny) == err::NoError && !NameIsRoot())
            return;
        if (allowNewFolder) {
            row = kNewFolder;  // a folder can be made inside the empty one
            return;
        }
        {
            // The folder is empty and offers no row to stand on, so it is left again before the
            // refusal is shown.
            BlinkOpBlock blink(this, "    READING     ");
            (void)explorer->OpenParentDirectory();
        }
        TakeEntryOrRoot();
        Refuse(" NO MORE LEVELS ");
        return;
    }
    case kRootDirectory: {
        {
            BlinkOpBlock blink(this, "    READING     ");
            (void)explorer->OpenRootDirectory();
        }
        if (explorer->SelectFirstFile(kAny) == err::NoError && !NameIsRoot()) {
            row = kEntry;
        } else if (allowNewFolder) {
            row = kNewFolder;
        } else {
            (void)explorer->SelectRootDirectory();
            Refuse(" NO MORE LEVELS ");
        }
        return;
    }
    case kDisc: Refuse("UNFORMATTED DISK"); return;
    default: (void)key; return;  // "+" on "<new folder>" does nothing
    }
}

void BrowseFileDialog::Climb()
{
    if (row == kDisc) {
        Refuse("UNFORMATTED DISK");
        return;
    }
    // Read before the climb, because it separates two cases: at the top the root row may be taken,
    // while a failed climb from a lower folder is refused and does not jump to the root.
    const bool top = AtTopLevel();
    if (!top && explorer->OpenParentDirectory() == err::NoError) {
        TakeEntryOrRoot();
    } else if (allowRoot && top) {
        row = kRootDirectory;
        (void)explorer->SelectRootDirectory();
    } else {
        Refuse(" NO MORE LEVELS ");
    }
}

int BrowseFileDialog::MenuPrev()
{
    // The root row is the last stop, so the key leaves the browser here. From one folder down it
    // takes a climb to the top level, the root row if allowed, and then the exit.
    if (row == kRootDirectory)
        return Previous();
    const bool top = AtTopLevel();
    if (!top && explorer->OpenParentDirectory() == err::NoError) {
        TakeEntryOrRoot();
    } else if (allowRoot && top) {
        row = kRootDirectory;
        (void)explorer->SelectRootDirectory();
    } else {
        return Previous();
    }
    // Keys() returns the result of this method directly and skips its common end, so the title
    // reset and the redraw are done here.
    info = kTitle;
    UpdateSelectionName(-1);
    return Continue();
}

void BrowseFileDialog::Space()
{
    if (row == kNewFolder || !theFileSystem)
        return;
    char drive[4];
    std::snprintf(drive, sizeof drive, "%c:", FileSystem::VolumeToLetter(explorer->VolumeID()));
    const long long bytes = theFileSystem->FreeBytes(drive);
    // A negative count means that the free space could not be read, and the key then shows
    // nothing.
    if (bytes < 0)
        return;
    char size[16];
    FileSystem::SizeString(size, bytes);
    // Built in a member because Refuse keeps the pointer until the key has been handled.
    std::snprintf(refusalText, sizeof refusalText, " %s AVAILABLE", size);
    Refuse(refusalText);
}

bool BrowseFileDialog::Information()
{
    if (row == kDisc) {
        Refuse("UNFORMATTED DISK");
        return true;
    }
    if (row == kNewFolder)
        return true;
    UpdateSelectionName(Shift());  // the full path of what is selected now
    if (explorer->SelectionFlags() & kDamaged) {
        RTXDebug::Printf("Directory is damaged\n");
        Refuse("CAN'T GET SIZE", "COPIED FROM PC");
        return false;
    }
    if (row == kRootDirectory || IsFolder()) {
        const CFileManagementData *entry = explorer->GetCurrentFileListEntry();
        // The first "#" finds no measured size and counts the folder. Once it is measured, each
        // further "#" switches the title between the drive and the file count.
        if (entry && entry->IsCurrent() && entry->Size() != -1) {
            info = info == kFileCount ? kTitle : kFileCount;
            return true;
        }
        BlinkOpBlock blink(this, " COMPUTING SIZE ");
        (void)explorer->AddFile(fullPath);  // counts the folder's files and bytes into the list
        // The root is selected again after the count, so the redraw that follows still finds it as
        // the selection.
        if (row == kRootDirectory)
            (void)explorer->SelectRootDirectory();
        return true;
    }
    Archiver *archiver = theArchiver;
    if (!archiver)
        return true;
    CImportFileData data;
    err::Code status;
    {
        BlinkOpBlock blink(this, "    READING     ");
        // The whole drive path: the file is read where it lies, not in the
        // archive folder.
        status = archiver->CheckFile(fullPath, &data, 0, 0, 0, false);
    }
    // The format is kept in members because the title is built later, by UpdateSelectionName. When
    // the check fails, the title stays as it was and no message appears.
    if (status == err::NoError) {
        sampleRate = data.SampleRate();
        bitsPerSample = data.BitsPerSample();
        info = info == kAudioFormat ? kTitle : kAudioFormat;
    }
    return true;
}

int BrowseFileDialog::Cancelling(int operation, const char *code)
{
    char question[32];
    std::snprintf(question, sizeof question, "%s IN PROGRESS", code);
    if (Confirm(question, "CANCEL?", 1, "NO", "YES") == 1) {
        // This only asks for the cancel; the job itself runs on another task. The manager is used
        // untested because JobKeys, the caller, has already found it.
        theBackgroundTaskManager->RequestCancel();
        char line0[32];
        std::snprintf(line0, sizeof line0, " %s CANCELLED ", code);
        return Message(line0, "PRESS ANY BUTTON", 1);
    }
    // The job goes on: its volumes (this page queued it) or its name alone.
    char text[40];
    if (sourceVolume && destinationVolume)
        std::snprintf(text, sizeof text, "%s FILES: %c->%c", code, FileSystem::VolumeToLetter(sourceVolume->VolumeID()),
                      FileSystem::VolumeToLetter(destinationVolume->VolumeID()));
    else
        std::snprintf(text, sizeof text, "%s FILES:   ", code);
    (void)operation;
    if (Display *display = theDisplay) {
        display->Lcd()->WriteString(0, 0, text, 1);
        display->Lcd()->WriteString(0, 1, "                ", 1);
    }
    return Continue();
}

bool BrowseFileDialog::JobKeys(unsigned key, int *result)
{
    Grafix *g = theGrafix;
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (!g || !tasks || !g->BackgroundTaskLCDOnFlag())
        return false;
    char code[16] = {};
    tasks->OpCode(code);
    // A watched job takes every key: apart from a CANCEL that the operation allows, the key just
    // continues the page.
    if (tasks->Status() == BackgroundTaskManager::kWatched) {
        const int operation = tasks->Operation();
        *result = key == kCancel && runningjob::Cancellable(operation) ? Cancelling(operation, code) : Continue();
        return true;
    }
    // The failed job is set to idle and false is returned, so the same key goes on to do its
    // normal work.
    if (tasks->Status() == BackgroundTaskManager::kFailed) {
        // A job failed with nobody watching: its report goes from the LCD.
        g->BackgroundTaskLCDOnFlag(0);
        tasks->Status(BackgroundTaskManager::kIdle);
    }
    return false;
}

// The refusal is shown here, after Keys() has returned and its lock on the explorer has gone, so
// the message page never waits for the user with the explorer locked.
int BrowseFileDialog::ButtonPress(unsigned key) { return ShowRefusal(Keys(key)); }

int BrowseFileDialog::Keys(unsigned key)
{
    int result = 0;
    if (JobKeys(key, &result))
        return result;
    if (explorerError != err::NoError || !explorer) {
        RTXDebug::Printf("Unexpected dirErr %d\n", explorerError);
        return Cancel();
    }
    // The operations ask questions and open pages: the browser's lock is
    // not held across them.
    const int keptShift = Shift();
    if (IsOperationKey(key) && OperationKeys(key, &result))
        return result;
    std::unique_lock<std::recursive_mutex> hold(explorer->Lock());
    // kSpace and kHash redraw with the scroll taken before the key. For the other keys outside
    // KeepsScroll, -1 stands unless a move from entry to entry puts the scroll back.
    int endShift = KeepsScroll(key) ? keptShift : -1;

    if (Buttons::IsAlphaNum(key)) {
        Letter(key);
    } else if (key == kUp || key == kDown) {
        const bool fromEntry = row == kEntry;
        (void)(key == kUp ? Up(true) : Down(true));
        // A move between two entries, or a stop at the edge, keeps the scroll so that long names
        // can be compared. Reaching or leaving a fixed row starts afresh.
        if (fromEntry && row == kEntry)
            endShift = keptShift;
    } else if (key == kEnter && row == kNewFolder) {
        std::memset(nameBuffer, 0, sizeof nameBuffer);
        // Name and result are members because the name page fills them in after this call has
        // returned.
        nameResult = 0;
        // The name page closes back onto this page, whose Refresh takes
        // the folder made.
        naming = true;
        // The lock is given up before the page opens, since that page works on the same explorer.
        hold.unlock();
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(
                new CreateDirDialog(explorer, nameBuffer, int(sizeof nameBuffer), kAny, &nameResult, 0));
        return Continue();
    } else if (key == kEnter || key == kPlus) {
        Enter(key);
    } else if (key == kMinus) {
        Climb();
    } else if (key == kMenuPrev && row != kDisc) {
        // On the disc row there is no folder to climb from, so the key passes on to the base
        // dialog instead.
        return MenuPrev();
    } else if (key == kSpace) {
        Space();
    } else if (key == kHash) {
        if (!Information())
            return Continue();
    }

    // The common end of a key.
    if (key != kHash)
        info = kTitle;
    // LEFT and RIGHT scroll the path field through the base dialog. A rebuild here with a shift of
    // -1 would undo the scroll already reached.
    if (key != kLeft && key != kRight)
        UpdateSelectionName(endShift);
    hold.unlock();
    return FieldDialog::ButtonPress(key);
}

int BrowseFileDialog::Wheel(int movement, unsigned counter)
{
    if (movement != 0 && explorerError == err::NoError && explorer && shown) {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        const bool fromEntry = row == kEntry;
        // The scroll is read before the move and follows the same rule as the keys: kept from
        // entry to entry, otherwise started afresh.
        const int shift = Shift();
        (void)(movement < 0 ? Down(false) : Up(false));
        UpdateSelectionName(fromEntry && row == kEntry ? shift : -1);
    }
    return ShowRefusal(FieldDialog::Wheel(movement, counter));
}

// ---- the job it follows --------------------------------------------------------------------

void BrowseFileDialog::ShowProgress(int operation)
{
    // The countdown runs 5, 4, 3, 2, 1 and the line is drawn by the call that finds 0, so five
    // calls pass between two drawings. The phase flips at each drawing and makes the "+" marks
    // blink.
    if (blinkCountdown != 0) {
        --blinkCountdown;
        return;
    }
    blinkCountdown = kBlinkTicks;
    blinkPhase ^= 1;
    const char mark = blinkPhase ? '+' : ' ';
    char text[40];
    std::snprintf(text, sizeof text, "%c   WORKING    %c", mark, mark);
    if (BackgroundTaskManager *tasks = theBackgroundTaskManager; tasks && CountsFiles(operation)) {
        const BgFileReporter *reporter = tasks->Reporter();
        const int total = reporter->TotalFiles();
        const int processed = reporter->TotalProcessedFiles();
        // The number shown is the file being worked on: 3 done of 12 shows 4 OF 12. The parts add
        // up to 16 columns (1 + 5 + 4 + 5 + 1). With every file done the WORKING text stays.
        if (processed < total)
            std::snprintf(text, sizeof text, "%c%5d OF %-5d%c", mark, processed + 1, total, mark);
    }
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(0, 1, text, 1);
}

int BrowseFileDialog::JobEnded(const char *code)
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    Grafix *g = theGrafix;
    // The error is read before it is cleared. Going back to idle keeps the next tick from
    // reporting the same end again.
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
    // A failed copy has returned above, so only a complete one leads to the burn. The LCD flag is
    // left on here, since another job follows.
    if (c && c->ArchiveWriteMode() == kBurnWriteMode) {
        // The staged copy for the disc is whole: the image is made and
        // burned next.
        (void)tasks->QueueEvent(MorvaEvent(BackgroundTaskManager::kMakeImageAndBurn, 0, 0, 0), 0);
        // Cleared so that the end of the burn job takes the ordinary COMPLETE path and does not
        // queue another burn.
        c->ArchiveWriteMode(0);
        return Complete();
    }
    if (g)
        g->BackgroundTaskLCDOnFlag(0);
    char done[40];
    std::snprintf(done, sizeof done, " %s COMPLETE ", code);
    RTXDebug::Printf("%s\n", done);
    return Message(done, nullptr, 1);
}

int BrowseFileDialog::Tick()
{
    // The disc it browses was taken out of the host DVD drive.
    if (DVD_status < 0 && explorer && FileSystem::IsHostConnectedDVD(explorer->VolumeID()))
        return PrevDialog() ? Previous() : Cancel();

    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (!tasks)
        return FieldDialog::Tick();
    char code[16] = {};
    tasks->OpCode(code);
    Grafix *g = theGrafix;
    // Progress needs both the LCD flag and a watched job. A finished job is reported even with the
    // flag off, and its result goes back as the tick's result.
    if (g && g->BackgroundTaskLCDOnFlag() && tasks->Status() == BackgroundTaskManager::kWatched)
        ShowProgress(tasks->Operation());
    else if (tasks->Status() == BackgroundTaskManager::kFinished)
        return JobEnded(code);
    return FieldDialog::Tick();
}
