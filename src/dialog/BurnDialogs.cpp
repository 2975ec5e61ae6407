// The disc pages of the file menu (BurnDialogs.h).
#include "dialog/BurnDialogs.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/ExportWriteDialog.h"
#include "dialog/Field.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/PreferencePages.h"
#include "dialog/TextField.h"
#include "dialog/ValueField.h"
#include "file/CImportFileData.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "volume/CFileManagementData.h"

using namespace panelkey;

namespace {

// kFileExport doubles as an origin: FinalizeOptionDialog compares it with the key code it was
// given.
constexpr unsigned kMarkIn = 86, kMarkOut = 87, kNameProject = 417, kFileExport = 488;
// The write modes. A selection page stores one in the controller before it pushes BurnToDialog,
// whose Accept() reads it back to choose the disc test and the kind of burn.
constexpr int kDataDisc = 2, kAudioCD = 3;
constexpr int kBurn = FileSystem::kOpBurn;
// The one-second pages: 20 dialog ticks.
constexpr int kOneSecond = 20;
// The image measurement's room beyond the image, in MB.
constexpr long long kImageMarginMB = 10;
constexpr long long kMB = 1'048'576;
// The link parameter of the backup mode.
constexpr int kBackupModeParameter = 44;
// Twelve name columns and the four of ".IMG" fill the panel's 16.
constexpr int kNameColumns = 12;

// Takes ownership of the dialog, deleting it when there is no manager to push it on.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

std::string Size(long long bytes)
{
    char text[32] = {};
    FileSystem::SizeString(text, bytes);
    return text;
}

// " TASK RUNNING!  " while the background task manager has a job.
bool TaskRunning(const Dialog *page)
{
    // A missing manager counts as no running task, so callers that go on to use the manager test
    // it again themselves.
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (!tasks || !tasks->IsTaskRunning())
        return false;
    (void)page->Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
    return true;
}

// The measurement's end: the background-task bar it showed goes, as the
// folder pages do at the end of the jobs they watch, so the image job
// that follows is not taken for a running one.
void HideJobBar()
{
    if (Grafix *g = theGrafix)
        g->BackgroundTaskLCDOnFlag(0);
}

// Without a manager the job is only logged; the caller is not told.
void QueueJob(unsigned type, unsigned parameter)
{
    if (BackgroundTaskManager *tasks = theBackgroundTaskManager)
        (void)tasks->QueueEvent(MorvaEvent(type, parameter, 0, 0), 0);
    else
        RTXDebug::Printf("No background task manager for job %u\n", type);
}

// Backup mode 0 (append), passed on to the linked units, and the
// preferences marked changed: what the finalize and export-name pages store
// beside their answer.
void BackupModeZero()
{
    if (Controller *c = theController)
        if (::Prefs *p = c->Prefs())
            p->BackupMode(0);
    // Sent and marked even when there are no preferences at hand to change.
    prefpage::SendToLinkedUnits(kBackupModeParameter, 0);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
}

// Without a controller the mode is 0, which is neither the data disc nor the audio CD, so
// BurnToDialog::Accept() starts no burn on it.
int WriteMode()
{
    Controller *c = theController;
    return c ? c->ArchiveWriteMode() : 0;
}

void SetWriteMode(int mode)
{
    if (Controller *c = theController)
        c->ArchiveWriteMode(mode);
}

// Null without a file system; BurnToDialog::Accept() then finds no image to burn.
CFileManagementList *BurnList()
{
    FileSystem *fs = theFileSystem;
    return fs ? &fs->FileBurnList() : nullptr;
}

void EmptyBurnList()
{
    if (FileSystem *fs = theFileSystem)
        (void)fs->DelEntry(&fs->FileBurnList(), "", 1);
}

// Counts just the entries marked with the burn operation; BurnBytes() sums the same ones, so the
// two figures belong together.
int BurnCount()
{
    FileSystem *fs = theFileSystem;
    return fs ? fs->GetEntryCount(&fs->FileBurnList(), kBurn) : 0;
}

long long BurnBytes()
{
    FileSystem *fs = theFileSystem;
    return fs ? fs->GetEntryTotalSize(&fs->FileBurnList(), kBurn) : 0;
}

// Puts one audio file on the burn list, `number` being its place in ascending order. The file
// isn't checked here: callers run burn::TrackFileOK() first.
err::Code AddTrack(const std::string &path, int number)
{
    FileSystem *fs = theFileSystem;
    if (!fs)
        return err::NoVolume;
    return fs->AddEntry(&fs->FileBurnList(), path.c_str(), 0, kBurn, 0, 0, number, FileSystem::kOrderAscending);
}

// The explorer's selection and folders, read under its lock.
struct Place {
    // Owned copies, so the strings stay usable after the explorer's lock is released and its
    // selection moves on.
    std::string name, longName, folder, relative, converted;
};

// Reads the fields in one hold of the lock, so they describe one selection. A null explorer gives
// empty strings, and a getter that fails leaves its own field empty.
Place Where(MorvaDirExplorer *explorer)
{
    Place p;
    if (!explorer)
        return p;
    std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
    // Set back to null before each call below, so a getter that sets nothing can't pass off the
    // previous text as its own.
    char *text = nullptr;
    if (explorer->GetSelectionName(text) == err::NoError && text)
        p.name = text;
    text = nullptr;
    if (explorer->GetSelectionLongName(text) == err::NoError && text)
        p.longName = text;
    text = nullptr;
    if (explorer->GetCurrentDirPath(text) == err::NoError && text)
        p.folder = text;
    text = nullptr;
    if (explorer->GetCurrentRelativeDirPath(text) == err::NoError && text)
        p.relative = text;
    text = nullptr;
    if (explorer->GetConvertedName(text) == err::NoError && text)
        p.converted = text;
    // The long name falls back to the plain one, because the paths are built from the long name.
    if (p.longName.empty())
        p.longName = p.name;
    return p;
}

// Joins volume letter, folder and long name: C, "/A" and "x.wav" give "C:/A/x.wav". The explorer
// is used unchecked, so callers must have tested it.
std::string PathOf(MorvaDirExplorer *explorer, const Place &p)
{
    return std::string(1, FileSystem::VolumeToLetter(explorer->VolumeID())) + ":" + p.folder + "/" + p.longName;
}

// The one-second page with the burner's tray opened; the page is waited
// for.
void TrayOpenMessage(const char *line0, const char *line1)
{
    // A tray that won't open is logged and no more; the message still tells the user which disc to
    // insert.
    if (FileSystem *fs = theFileSystem)
        if (err::Code rc = fs->EjectMedia(FileSystem::UseHostConnectedDVD(), 0, 0); rc != err::NoError)
            RTXDebug::Printf("Can't open the burner's tray [%s]\n", ErrorText(rc));
    PushModal(new MessageTimeoutDialog(line0, line1, 0, kOneSecond));
}

}  // namespace

// ---- shared -----------------------------------------------------------------

std::string burn::ImageFolderPath()
{
    // Returns an empty string when there is no file system or the system path can't be had.
    // Callers test for that, since joining a name to it would give a path outside the image
    // folder.
    FileSystem *fs = theFileSystem;
    if (!fs)
        return {};
    char letter[1024] = {}, system[1024] = {};
    if (fs->GetSystemPath(letter, nullptr, system, kImageFolder) != err::NoError || !letter[0])
        return {};
    return std::string(letter) + ":" + system + "/" + kImageFolder;
}

// Accepts a file only if the archiver can read it and it is 44100 Hz with 16 bits. On a failed
// check the reason goes into whichever of the two lines the caller asked for; both may be null, as
// BurnChoiceDialog passes them when it skips files silently.
bool burn::TrackFileOK(const char *path, std::string *line0, std::string *line1)
{
    Archiver *archiver = theArchiver;
    if (!archiver)
        return false;
    CImportFileData record;
    char text0[40] = {}, text1[40] = {};
    const err::Code rc = archiver->CheckFile(path, &record, 44100, 16, 0, false);
    if (rc != err::NoError) {
        std::snprintf(text0, sizeof text0, "WAV HEADER ERROR");
        std::snprintf(text1, sizeof text1, "CAN'T BURN FILE");
        RTXDebug::Printf("WAV HEADER ERROR: CAN'T BURN FILE\n");
        RTXDebug::Printf("ErrorCode = %04xH [%s]\n", unsigned(rc), ErrorText(rc));
    } else if (record.SampleRate() != 44100) {
        // Built to fill 16 columns: 48000 Hz gives "CANT BURN  48000", and 24 bits below gives
        // "CANT BURN 24 BIT".
        std::snprintf(text0, sizeof text0, "CANT BURN %6d", record.SampleRate());
        std::snprintf(text1, sizeof text1, "FILE TO 44.1 CD");
    } else if (record.BitsPerSample() != 16) {
        std::snprintf(text0, sizeof text0, "CANT BURN %2d BIT", record.BitsPerSample());
        std::snprintf(text1, sizeof text1, "FILE TO %2dBIT CD", 16);
    } else {
        return true;
    }
    // The header error was logged in its own branch, with its code, so only the two format
    // refusals are logged here.
    if (rc == err::NoError)
        RTXDebug::Printf("%s %s\n", text0, text1);
    if (line0)
        *line0 = text0;
    if (line1)
        *line1 = text1;
    return false;
}

// ---- MakeImageDialog --------------------------------------------------------

MakeImageDialog::MakeImageDialog(int level) : ImageStorageDeviceDialog("MAKE FROM:", 1, level) {}

// A negative answer from the base means the device was not accepted, and the chooser stays.
// Otherwise the folder page opens over it.
int MakeImageDialog::Accept()
{
    if (ImageStorageDeviceDialog::Accept() < 0)
        return Continue();
    MorvaDirExplorer *explorer = nullptr;
    {
        // The inner scope ends the blinking message before the next page is pushed.
        BlinkOpBlock blink(this, "    READING     ");
        explorer = SelectedVolumeExplorer();
    }
    Push(new MakeImageExploreDirDialog(explorer, Level() + 1));
    return Continue();
}

// ---- MakeImageExploreDirDialog ------------------------------------------------

MakeImageExploreDirDialog::MakeImageExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, false, true)
{}

// The room an image needs, margin included. A measurement of 0 counts as 1 MB, giving (1 + 10) *
// 1048576 = 11534336 bytes; 700 MB gives 744488960.
long long MakeImageExploreDirDialog::NeededBytes(int measuredMB)
{
    const long long size = measuredMB > 0 ? measuredMB : 1;
    return (size + kImageMarginMB) * kMB;
}

// Only starts the measurement and returns. The result arrives through the task manager's status,
// which Tick() watches, and sourcePath is kept in the page because the naming step needs it later.
int MakeImageExploreDirDialog::Accept()
{
    if (!explorer)
        return Cancel();
    if (ExploreDirDialog::Accept() < 0)
        return Continue();
    const Place p = Where(explorer);
    RTXDebug::Printf("MakeImageExploreDirDialog::Accept()  Selected:%s   CurrentDir:%s\n", p.converted.c_str(),
                     p.folder.c_str());
    // The folder itself (".") keeps a trailing "/" on its path. The path
    // carries the volume's letter: the image maker is handed recorder paths.
    const std::string letter = std::string(1, FileSystem::VolumeToLetter(explorer->VolumeID())) + ":";
    if (p.name == ".")
        sourcePath = letter + p.folder + "/";
    else
        sourcePath = letter + p.folder + "/" + p.longName;
    const std::string folder = burn::ImageFolderPath();
    // Asked before GetISOImageSize(), since Tick() reads the manager's one status and could not
    // tell another job's outcome from the measurement's.
    if (TaskRunning(this))
        return Continue();
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (!tasks || folder.empty()) {
        RTXDebug::Printf("No image folder or background task manager\n");
        return Message("CANT MAKE IMAGE ", "PRESS ANY BUTTON", 1);
    }
    // Zero makes the next watched tick draw the checking line at once.
    checkCountdown = 0;
    (void)tasks->GetISOImageSize(sourcePath.c_str(), folder.c_str(), "test");
    return Continue();
}

// Follows the measurement started by Accept(). While it is watched the line blinks; on failure or
// finish the status goes back to idle before any page is shown, so each outcome is handled once.
int MakeImageExploreDirDialog::Tick()
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (!tasks)
        return ExploreDirDialog::Tick();
    switch (tasks->Status()) {
    case BackgroundTaskManager::kWatched:
        // Draws at zero, then counts down from 5, so the line changes every sixth tick, about 0.3
        // seconds at 20 ticks a second. The two marks and the text between them make 16 columns.
        if (checkCountdown == 0) {
            checkCountdown = 5;
            checkPhase ^= 1;
            const char mark = checkPhase ? '+' : ' ';
            char text[24];
            std::snprintf(text, sizeof text, "%cCHECKING SIZE %c", mark, mark);
            if (Display *display = theDisplay)
                display->Lcd()->WriteString(0, 1, text, 1);
        } else {
            --checkCountdown;
        }
        // The measurement's own lines, not the file jobs' progress.
        return FieldDialog::Tick();
    case BackgroundTaskManager::kFailed: {
        // The error and the operation's code are read before the resets below wipe them; the
        // message is built from these copies.
        const int error = tasks->Error();
        char code[16] = {};
        tasks->OpCode(code);
        tasks->Status(BackgroundTaskManager::kIdle);
        tasks->Error(0);
        tasks->Operation(0);
        HideJobBar();
        char line0[40], line1[40];
        JobFailureLines(error, code, line0, line1);
        RTXDebug::Printf("%s failed: %s %s\n", code, line0, line1);
        PushModal(new MessageDialog(line0, line1, 0));
        return Complete();
    }
    case BackgroundTaskManager::kFinished: {
        // Cleared ahead of the question, so a tick that comes while it is open does not find the
        // job finished a second time.
        tasks->Status(BackgroundTaskManager::kIdle);
        tasks->Error(0);
        tasks->Operation(0);
        HideJobBar();
        const int measured = tasks->BackgroundTaskTotalMB();
        // The question shows the image's own size, at least 1 MB. The margin enters only in the
        // room test that follows.
        const long long size = measured > 0 ? measured : 1;
        const std::string required = Size(size * kMB) + " REQUIRED";
        if (Confirm(required.c_str(), "PROCEED?", 1, "NO", "YES") != 1)
            return Cancel();
        FileSystem *fs = theFileSystem;
        // The image folder lies on the system path, so the system volume's room is what counts.
        // Without a file system the room is 0.
        const int system = fs ? fs->GetSystemVolumeID() : -1;
        const char drive[3] = {FileSystem::VolumeToLetter(system), ':', 0};
        const long long room = fs ? fs->FreeBytes(drive) : 0;
        const long long needed = NeededBytes(measured);
        if (Fits(measured, room)) {
            std::snprintf(imageName, sizeof imageName, "UNTITLED");
            // The page gets the path measured, so the image is made from the same folder even if
            // the browser's selection has moved since.
            Push(new NameImageFileMKISOFS(sourcePath.c_str(), imageName, 13, Level() + 1));
            return Continue();
        }
        // With 700 MB measured and 600 MB free, 710 MB are needed and 110 MB are reported missing.
        // Negative room counts as zero, so it can't inflate the figure.
        const std::string extra = Size(needed - (room > 0 ? room : 0)) + " XTRA REQ'D";
        return Message("NOT ENOUGH SPACE", extra.c_str(), 1);
    }
    default: break;
    }
    // With no measurement under way the page ticks like any folder page.
    return ExploreDirDialog::Tick();
}

// ---- NameImageFileMKISOFS -----------------------------------------------------

NameImageFileMKISOFS::NameImageFileMKISOFS(const char *sourcePath, const char *, int, int level)
    : FieldDialog(level, kNameProject, 0), sourcePath(sourcePath ? sourcePath : "")
{}

// The name field is kept in a member because Accept() reads its text and moves its cursor. The
// ending is a fixed field right after the name's last column, so it can't be edited.
void NameImageFileMKISOFS::AddFields()
{
    AddField(new StaticField(0, 0, 0, "NAME IMAGE FILE:"));
    nameField = new ProjectNameField(1, 0, 1, kNameColumns, "");
    AddField(nameField);
    AddField(new StaticField(2, kNameColumns, 1, ".IMG"));
}

// Cleans and checks the name, asks before an existing image is replaced, and only then hands the
// job to the task manager. Each refusal returns before anything has been started.
int NameImageFileMKISOFS::Accept()
{
    char name[kNameColumns + 1] = {};
    std::snprintf(name, sizeof name, "%s", nameField && nameField->Text() ? nameField->Text() : "");
    // Done before the check, so trailing blanks neither count as characters of the name nor keep
    // an all-blank entry from becoming UNTITLED.
    FileSystem::StripTrailingBlanks(name, int(std::strlen(name)));
    // Stops at the first character not allowed. An '&' is turned down here even where
    // IsValidChar() would let it pass.
    for (int i = 0; name[i]; ++i) {
        if (FileSystem::IsValidChar(name[i]) && name[i] != '&')
            continue;
        RTXDebug::Printf("can't use '%c' in file name\n", name[i]);
        RTXDebug::Printf("Can't use '%c' in file name %s\n", name[i], name);
        char line[24];
        std::snprintf(line, sizeof line, "CANT CONTAIN '%c'", name[i]);
        Push(new MessageDialog("IMAGE FILE NAME", line, 0));
        if (nameField) {
            // Puts the cursor on the offending character, whose index in the name is also its
            // column in the field.
            nameField->CursorX(i);
            ShowCursor();
        }
        return Continue();
    }
    if (!name[0])
        std::snprintf(name, sizeof name, "UNTITLED");
    const std::string folder = burn::ImageFolderPath();
    const std::string path = folder + "/" + name + ".IMG";
    FileSystem *fs = theFileSystem;
    // The question is put only if the file is there. Any answer but 1 returns to the name, which
    // can then be changed.
    if (fs && !folder.empty() && fs->IsFile(path.c_str(), 0) &&
        Confirm("OVERWRITE FILE?", nullptr, 0, "NO", "YES") != 1) {
        RTXDebug::Printf("File [%s] already exists\n", path.c_str());
        return Continue();
    }
    if (TaskRunning(this))
        return Continue();
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    // The existence test used the full path with ".IMG"; the image maker is handed the folder and
    // the bare name separately.
    if (!tasks || folder.empty())
        return Message("CANT MAKE IMAGE ", "PRESS ANY BUTTON", 1);
    (void)tasks->MakeISOImage(sourcePath.c_str(), folder.c_str(), name);
    return Message("  MAKING IMAGE  ", "PRESS ANY BUTTON", 1);
}

// ---- the image choosers ---------------------------------------------------------

ImageFileChooser::ImageFileChooser(const char *className, const char *title, CFileManagementList *list,
                                   MorvaDirExplorer *explorer, int level)
    : SelectFileDialog(list, explorer, level), className(className), title(title)
{}

void ImageFileChooser::AddFields() { AddPromptFields(title); }

// Names the page by the class name given to the constructor, so the derived choosers share this
// one description.
std::string ImageFileChooser::Describe() const
{
    return std::string(className) + "(" + (List() ? "list" : "null") + ", " + (Explorer() ? "explorer" : "null") +
           ", " + std::to_string(Level()) + ")";
}

void ImageFileChooser::Initialize()
{
    SelectFileDialog::Initialize();
    // Nothing is selected without a drive or an explorer; the derived Accept() methods test the
    // same pair and cancel.
    if (!DriveMounted() || !Explorer())
        return;
    if (Explorer()->SelectFirstFile(MorvaDirExplorer::kAnyEntry) == err::NoError) {
        UpdateSelectionName(-1);
        return;
    }
    (void)Message(" NO FILE FOUND  ", "PRESS ANY BUTTON", 1);
}

// Refreshes the selection first, so that FullPath() stands for the entry highlighted now. The
// place read from the explorer serves the log only.
std::string ImageFileChooser::ChosenPath()
{
    UpdateSelectionName(-1);
    const Place p = Where(Explorer());
    RTXDebug::Printf("%s::Accept()  Selected:%s   CurrentDir:%s\n", className, p.converted.c_str(), p.folder.c_str());
    return FullPath();
}

SelectImgAndBurnDVDCDDialog::SelectImgAndBurnDVDCDDialog(CFileManagementList *list, MorvaDirExplorer *explorer,
                                                         int level)
    : ImageFileChooser("SelectImgAndBurnDVDCDDialog", "SELECT IMAGE:", list, explorer, level)
{}

// Puts the chosen image on the burn list and goes on to the disc page, which finds it there.
int SelectImgAndBurnDVDCDDialog::Accept()
{
    if (!DriveMounted() || !Explorer())
        return Cancel();
    const std::string path = ChosenPath();
    FileSystem *fs = theFileSystem;
    if (!fs)
        return Continue();
    // BurnToDialog takes the first marked entry as its image, so entries left from an earlier
    // choice have to go first.
    EmptyBurnList();
    if (err::Code rc = fs->AddEntry(&fs->FileBurnList(), path.c_str(), 0, kBurn, 0, 0, 0, 0); rc != err::NoError) {
        RTXDebug::Printf("Can't add %s to the burn list [%s]\n", path.c_str(), ErrorText(rc));
        return Message("CANT BURN IMAGE ", "PRESS ANY BUTTON", 1);
    }
    // Set before the push because BurnToDialog receives only a level and reads the mode from the
    // controller.
    SetWriteMode(kDataDisc);
    Push(new BurnToDialog(Level() + 1));
    return Continue();
}

ImageFileDeleteDialog::ImageFileDeleteDialog(CFileManagementList *list, MorvaDirExplorer *explorer, int level)
    : ImageFileChooser("ImageFileDeleteDialog", "DELETE DVD IMAGE", list, explorer, level)
{}

// Removes the highlighted image file and closes with a message either way; a missing file system
// is reported as not deleted.
int ImageFileDeleteDialog::Accept()
{
    if (!DriveMounted() || !Explorer())
        return Cancel();
    const std::string path = ChosenPath();
    CursorOff();
    // Written straight to the display, so it is on the panel while the removal below runs.
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(0, 1, "   DELETING...  ", 1);
    FileSystem *fs = theFileSystem;
    const err::Code rc = fs ? fs->RemoveFile(path.c_str()) : err::NoVolume;
    if (rc == err::NoError)
        return Message(" IMAGE DELETED ", "PRESS ANY BUTTON", 1);
    RTXDebug::Printf("There was an error deleting the file.\n");
    return Message("  NOT DELETED   ", "PRESS ANY BUTTON", 1);
}

// ---- BurnToDialog ---------------------------------------------------------------

BurnToDialog::BurnToDialog(int level) : BurnableStorageDeviceDialog("BURN TO:", level) {}

void BurnToDialog::Initialize()
{
    BurnableStorageDeviceDialog::Initialize();
    if (DeviceCount() == 0)
        return;  // the chooser's own " STORAGE DEVICE" message closes the chain
    FileSystem *fs = theFileSystem;
    // A unit can list devices and still have no burner, which is why this is asked after the
    // device count.
    if (!fs || !fs->HasHostConnectedDVD()) {
        (void)Message("NO CD/DVD BURNER", "PRESS ANY BUTTON", 1);
        return;
    }
    Refresh();
}

void BurnToDialog::Refresh()
{
    BurnableStorageDeviceDialog::Refresh();
    AdjustValue();
}

// Fixes the choice on the first host-connected DVD drive and remembers it in burnerID, which the
// disc tests and Accept() depend on. If none is listed, burnerID is left as it was and the "no
// device" text appears.
void BurnToDialog::AdjustValue()
{
    char text[48] = "B:DVD no device ";
    auto *field = dynamic_cast<ValueField *>(Field(1));
    for (int i = 0; i < DeviceCount(); ++i) {
        if (!FileSystem::IsHostConnectedDVD(LookupDeviceID(i)))
            continue;
        burnerID = LookupDeviceID(i);
        if (field)
            field->SetValue(i);
        // A one-letter name, the colon and 14 columns of description make 16; the cut below keeps
        // a longer name from running off the line.
        std::snprintf(text, sizeof text, "%s:%-14s", field && field->Name() ? field->Name() : "", LookupDeviceDesc(i));
        break;
    }
    text[16] = 0;
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(0, 1, text, 1);
}

int BurnToDialog::ButtonPress(unsigned key)
{
    // ENTER waits until DVD_status is exactly 0, while the two keys that leave the page work at
    // any time.
    if (key == kEnter)
        return DVD_status != 0 ? Continue() : BurnableStorageDeviceDialog::ButtonPress(key);
    if (key == kCancel || key == kMenuPrev)
        return BurnableStorageDeviceDialog::ButtonPress(key);
    return Continue();  // the burner is the optical drive: nothing else to choose
}

// Audio goes on a blank CD-R or CD-RW, or on a CD still open for audio. Any other mode needs a
// blank disc, DVD or CD. Without a known burner no disc is suitable.
bool BurnToDialog::SuitableDisc(int writeMode) const
{
    FileSystem *fs = theFileSystem;
    if (!fs || burnerID < 0)
        return false;
    if (writeMode == kAudioCD)
        return fs->IsBlankCD_R(burnerID) || fs->IsBlankCD_RW(burnerID) || fs->IsOpenCD_DA(burnerID);
    return fs->IsBlankDVD_R(burnerID) || fs->IsBlankDVD_RW(burnerID) || fs->IsBlankCD_R(burnerID) ||
           fs->IsBlankCD_RW(burnerID);
}

void BurnToDialog::InsertDisc(const char *line0, const char *line1) { TrayOpenMessage(line0, line1); }

// Settles what to burn, then whether the disc suits, then whether the data fits, and asks last.
// The audio branch passes on to the finalize page; the data branch queues the burn itself.
int BurnToDialog::Accept()
{
    const int mode = WriteMode();
    FileSystem *fs = theFileSystem;
    CFileManagementList *list = BurnList();
    // Nothing to burn to, or (a data disc) nothing marked to burn: a burn
    // never starts on a guess.
    bool image = false;
    std::string imagePath;
    long long imageSize = 0;
    if (mode == kDataDisc && list) {
        // The path and size are copied out while the list is locked, so nothing below depends on
        // an entry that may change or go.
        std::lock_guard<std::recursive_mutex> hold(list->Lock());
        for (CDListIterator<CFileManagementData> it(*list); it.node(); ++it)
            if (it.node()->Operation() != 0) {
                image = true;
                imagePath = it.node()->SrcPath();
                imageSize = it.node()->Size();
                break;
            }
    }
    if (burnerID < 0 || !fs || (mode == kDataDisc && !image))
        return Message("NOTHING SELECTED", "PRESS ANY BUTTON", 1);
    // After the wrong disc the page stays, so pressing ENTER again repeats the test with the new
    // one.
    if (!SuitableDisc(mode)) {
        if (mode == kAudioCD)
            InsertDisc("INSERT NEW CD-R ", "      DISK      ");
        else
            InsertDisc("INSERT NEW DVD-R", "  OR CD-R DISK  ");
        return Continue();
    }
    if (mode == kAudioCD) {
        char line[40];
        std::snprintf(line, sizeof line, "%2d TRACKS %s", BurnCount(), Size(BurnBytes()).c_str());
        if (ConfirmCC(line, "BURN?", 1, "NO", "YES") == 1) {
            // Origin 0 is not the file export key, so the finalize page queues the audio burn when
            // it is answered.
            Push(new FinalizeOptionDialog(Level() + 1, 0));
            return Continue();
        }
        return Message(" BURN CANCELLED ", "PRESS ANY BUTTON", 1);
    }
    if (mode != kDataDisc)
        return Continue();
    // A negative size in the entry means it is not known there, so the file itself is measured
    // before the comparison.
    if (imageSize < 0)
        imageSize = fs->FileSize(imagePath.c_str());
    const char drive[3] = {FileSystem::VolumeToLetter(burnerID), ':', 0};
    const long long room = fs->FreeBytes(drive);
    // An image of 5000 MB against 4400 MB of room is refused with 600 MB over the limit; an exact
    // fit passes.
    if (imageSize > room) {
        const std::string excess = Size(imageSize - room);
        const std::string line = excess + " OVER LIMIT";
        RTXDebug::Printf("Can't add file: %s over %s limit\n", excess.c_str(), Size(room).c_str());
        return Message("DATA DOESN'T FIT", line.c_str(), 1);
    }
    const std::string required = Size(imageSize) + " REQUIRED";
    if (ConfirmCC(required.c_str(), "BURN?", 1, "NO", "YES") == 1) {
        // The event carries no path. The image stays on the burn list, which must not be emptied
        // between here and the burn.
        QueueJob(BackgroundTaskManager::kBurnImage, 0);
        return Complete();
    }
    return Message(" BURN CANCELLED ", "PRESS ANY BUTTON", 1);
}

// ---- FinalizeCDDialog -----------------------------------------------------------

FinalizeCDDialog::FinalizeCDDialog(int level) : BurnToDialog(level) {}

void FinalizeCDDialog::AddFields()
{
    BurnToDialog::AddFields();
    AddField(new StaticField(0, 0, 0, "FINALIZE:"));
}

// Works only on a CD still open for audio in the burner that AdjustValue() found. Otherwise the
// tray opens and the page stays for another try.
int FinalizeCDDialog::Accept()
{
    FileSystem *fs = theFileSystem;
    if (!fs || burnerID < 0 || !fs->IsOpenCD_DA(burnerID)) {
        InsertDisc("     INSERT     ", " OPEN CD-R DISK ");
        return Continue();
    }
    if (Confirm("FINALIZE CD?", nullptr, 0, "NO", "YES") != 1)
        return Message("   CANCELLED   ", "PRESS ANY BUTTON", 1);
    QueueJob(BackgroundTaskManager::kFinalize, 1);
    return Complete();
}

// ---- FinalizeOptionDialog -------------------------------------------------------

FinalizeOptionDialog::FinalizeOptionDialog(int level, unsigned origin) : SelectionDialog(level, 0, 0), origin(origin) {}

std::string FinalizeOptionDialog::Describe() const
{
    return "FinalizeOptionDialog(" + std::to_string(Level()) + ", " + std::to_string(origin) + ")";
}

// The answer goes into the controller before a job is queued or the export page opened, so it is
// in place when either begins.
int FinalizeOptionDialog::Accept()
{
    if (Controller *c = theController)
        c->ArchiveFinalizeCD(Choice() == 1 ? 1 : 0);
    BackupModeZero();
    // Reached from the file export key, the export page comes next and no burn is queued here. Any
    // other origin queues the audio burn at once.
    if (origin == kFileExport) {
        Push(new ExportDialog("EXPORT:", Level() + 1));
        return Continue();
    }
    QueueJob(BackgroundTaskManager::kBurnAudio, 0);
    return Complete();
}

// ---- BurnFromDialog -------------------------------------------------------------

BurnFromDialog::BurnFromDialog(int level) : ImageStorageDeviceDialog("BURN FROM:", 0, level) {}

int BurnFromDialog::Accept()
{
    if (ImageStorageDeviceDialog::Accept() < 0)
        return Continue();
    MorvaDirExplorer *explorer = nullptr;
    {
        BlinkOpBlock blink(this, "    READING     ");
        // The volume is checked before its explorer is asked for, under the same blinking message.
        if (FileSystem *fs = theFileSystem)
            (void)fs->CheckVolume(unsigned(SelectedVolumeID()), nullptr, nullptr, nullptr, nullptr);
        explorer = SelectedVolumeExplorer();
    }
    Push(new BurnExploreDirDialog(explorer, Level() + 1));
    return Continue();
}

// ---- BurnExploreDirDialog -------------------------------------------------------

BurnExploreDirDialog::BurnExploreDirDialog(MorvaDirExplorer *explorer, int level)
    : ExploreDirDialog(explorer, level, false, true)
{}

int BurnExploreDirDialog::Accept()
{
    if (!explorer)
        return Cancel();
    if (ExploreDirDialog::Accept() < 0)
        return Continue();
    const Place p = Where(explorer);
    RTXDebug::Printf("BurnExploreDirDialog::Accept()  Selected:%s   CurrentRelativeDir:%s\n", p.converted.c_str(),
                     p.relative.c_str());
    // Only a folder or the root has to hold files; with another kind of row the test is skipped.
    // Without files the page stays.
    if ((kind == kFolder || kind == kRootDirectory) && !ChosenFolderHasFiles())
        return Continue();
    // The place is kept: the archiver's device reset of the next page
    // brings the browser back to it.
    (void)explorer->InitSave();
    Push(new BurnChoiceDialog(Level() + 1));
    return Continue();
}

// ---- BurnChoiceDialog -----------------------------------------------------------

BurnChoiceDialog::BurnChoiceDialog(int level) : FieldDialog(level, 0, 0) {}

void BurnChoiceDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "BURN FILES:"));
    // The entries count from 0, so "SELECTED FILES" is 0 and "ALL FILES" is 1, the numbers
    // Accept() tests.
    choice = new ValueField(1, 0, 1, 16, "&SELECTED FILES&ALL FILES", InitialValue(), 1);
    AddField(choice);
}

void BurnChoiceDialog::Initialize()
{
    FieldDialog::Initialize();
    // Each start of the page begins with an empty burn list, so tracks chosen on an earlier visit
    // are not burned along with the new ones.
    EmptyBurnList();
    if (choice) {
        choice->SetValue(InitialValue());
        choice->Show();
    }
}

// Leads to marking files one by one, or gathers the folder's files at once, up to the limits of
// tracks and bytes, and goes on to the disc page.
int BurnChoiceDialog::Accept()
{
    Controller *c = theController;
    // Read before the archiver's reset and then given back to it. It is -1 without preferences,
    // and no explorer is looked up in that case.
    const int device = c && c->Prefs() ? c->Prefs()->ArchiveDevice() : -1;
    {
        BlinkOpBlock blink(this, "    WORKING     ");
        if (Archiver *archiver = theArchiver) {
            archiver->ResetDevice();
            archiver->Device(device);
        }
    }
    FileSystem *fs = theFileSystem;
    MorvaDirExplorer *explorer = fs && device >= 0 ? fs->DirExplorer(device) : nullptr;
    // A missing choice field is treated like "SELECTED FILES", the choice that puts nothing on the
    // list by itself.
    if (!choice || choice->Value() == 0) {
        Push(new BurnFileStatusDialog(explorer, Level() + 1));
        return Continue();
    }
    // The folder's files in the explorer's order, read under its lock; the
    // headers are read after it, so no file is opened while it is held.
    std::vector<std::string> files;
    if (explorer) {
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        if (explorer->OpenCurrentDirectory() == err::NoError)
            for (err::Code rc = explorer->SelectFirstFile(MorvaDirExplorer::kFilesOnly); rc == err::NoError;
                 rc = explorer->SelectNextFile(MorvaDirExplorer::kFilesOnly, false))
                files.push_back(PathOf(explorer, Where(explorer)));
    }
    // The number the next accepted file gets; skipped files leave no gap in the numbering.
    int n = 1;
    for (const std::string &path : files) {
        if (!burn::TrackFileOK(path.c_str(), nullptr, nullptr))
            continue;  // skipped: takes no number
        (void)AddTrack(path, n);
        // The file is added first, so that BurnBytes() includes it, and taken out again if it
        // passes either limit. The loop ends there, and later files are not tried even if a
        // smaller one would fit. `fs` is not null here: paths are gathered only through an
        // explorer, and that needs the file system.
        if (n > burn::kMaxTracks || BurnBytes() > burn::kMaxBytes) {
            (void)fs->DelEntry(&fs->FileBurnList(), path.c_str(), 0);
            break;
        }
        ++n;
    }
    // Stored before the disc page opens, since that page takes its disc test from the mode.
    SetWriteMode(kAudioCD);
    if (BurnCount() > 0) {
        RTXDebug::Printf("%d files selected to burn\n", BurnCount());
        Push(new BurnToDialog(Level() + 1));
        return Continue();
    }
    return Message("NOTHING SELECTED", "PRESS ANY BUTTON", 1);
}

// ---- BurnFileStatusDialog -------------------------------------------------------

BurnFileStatusDialog::BurnFileStatusDialog(MorvaDirExplorer *explorer, int level)
    : FieldDialog(level, 0, 0), explorer(explorer)
{
    // Zero means the folder can be used. A missing explorer gives -1, and any non-zero value makes
    // Initialize() show the mount message and ButtonPress() cancel.
    folderError = explorer ? explorer->InitCheck(0) : -1;
}

void BurnFileStatusDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "SELECT FILES:"));
    line = new ScrollingStaticField(1, 0, 1, 16, ".               ", 0);
    AddField(line);
}

// Without a line field the answer is -1, which UpdateSelectionName() takes as a request to work
// out the scroll position itself.
int BurnFileStatusDialog::Shift() const { return line ? line->ShiftX() : -1; }

// Starts with an empty burn list and the first file of the folder. If the folder can't be used the
// page says so, and dumps the explorer's state when there is one.
void BurnFileStatusDialog::Initialize()
{
    FieldDialog::Initialize();
    CursorOff();
    if (folderError == 0 && explorer) {
        EmptyBurnList();
        {
            // Opening the folder and selecting its first file form one step under the lock; it is
            // let go before the name is drawn.
            std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
            (void)explorer->OpenCurrentDirectory();
            (void)explorer->SelectFirstFile(MorvaDirExplorer::kFilesOnly);
        }
        UpdateSelectionName(-1);
        return;
    }
    (void)Message("CANT MOUNT DRIVE", "PRESS ANY BUTTON", 1);
    if (explorer)
        explorer->DebugDump(0);
}

void BurnFileStatusDialog::UpdateSelectionName(int shift)
{
    if (!explorer)
        return;
    const Place p = Where(explorer);
    filePath = PathOf(explorer, p);
    int track = 0;
    if (FileSystem *fs = theFileSystem) {
        CFileManagementList *list = &fs->FileBurnList();
        // The entry found belongs to the list, so it is read under the list's lock and just its
        // number is kept.
        std::lock_guard<std::recursive_mutex> hold(list->Lock());
        if (const CFileManagementData *entry = fs->GetEntry(list, filePath.c_str()))
            track = entry->Sequence();
    }
    if (line && !p.name.empty()) {
        std::string text = p.relative;
        if (!text.empty())
            text += "/";
        // Scrolls past the folder so the file's name starts the line: "A/B" and "x.wav" give
        // "A/B/x.wav" with a shift of 4. Other values keep the scroll the user has set.
        if (shift == -1)
            shift = int(text.size());
        text += p.name;
        line->Label(text.c_str(), shift < 0 ? 0 : shift);
        line->ShowUTF8();
    }
    // Three columns from 13 on, right after the 13 characters of "SELECT FILES:". Track 3 shows as
    // "T03"; blanks remove the mark of the file shown before.
    char mark[8] = "   ";
    if (track != 0)
        std::snprintf(mark, sizeof mark, "T%02d", track);
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(13, 0, mark, 1);
}

// Checks the selected file as an audio track and shows the reason when it is refused. Where()
// accepts a null explorer, but PathOf() does not, so the test stands between them.
bool BurnFileStatusDialog::OKtoAdd()
{
    std::string line0, line1;
    const Place p = Where(explorer);
    if (!explorer || p.name.empty())
        return false;
    const std::string path = PathOf(explorer, p);
    if (burn::TrackFileOK(path.c_str(), &line0, &line1))
        return true;
    PushModal(new MessageDialog(line0.c_str(), line1.c_str(), 0));
    return false;
}

// Reports how far the total lies above burn::kMaxBytes. Callers come here only when it does, so
// the excess is positive.
int BurnFileStatusDialog::OverLimit(long long total)
{
    const std::string excess = Size(total - burn::kMaxBytes);
    RTXDebug::Printf("Can't add file: %s over limit\n", excess.c_str());
    const std::string text = excess + " OVER LIMIT";
    return Message("NOT ENOUGH SPACE", text.c_str(), 1);
}

// Handles the letters, the add and remove keys and the arrows. Except for letters, a key then also
// goes to the base page, which is where ENTER and CANCEL are dealt with.
int BurnFileStatusDialog::ButtonPress(unsigned key)
{
    if (folderError != 0 || !explorer) {
        RTXDebug::Printf("Unexpected dirErr %d\n", folderError);
        return Cancel();
    }
    FileSystem *fs = theFileSystem;
    // A letter searches for the next file by that character and stops here, so the base page does
    // not see it.
    if (Buttons::IsAlphaNum(key)) {
        (void)explorer->SelectNextFile(char(Buttons::ToAscii(key)), MorvaDirExplorer::kFilesOnly);
        UpdateSelectionName(-1);
        return Continue();
    }
    if (key == kMarkIn || key == kPlus) {
        // filePath must name the file highlighted now, because it is what gets added to the list;
        // the scroll position is kept.
        UpdateSelectionName(Shift());
        if (fs && OKtoAdd()) {
            // Raised before the add, so the first file becomes track 1. The name is drawn again
            // afterwards to show the new mark.
            ++trackCounter;
            (void)AddTrack(filePath, trackCounter);
            UpdateSelectionName(Shift());
            const long long total = BurnBytes();
            if (total > burn::kMaxBytes)
                return OverLimit(total);
        }
    } else if (key == kMarkOut || key == kMinus) {
        UpdateSelectionName(Shift());
        // The counter falls only if DelEntry() returns 1, so the remove key on a file that isn't
        // marked does not upset the numbering.
        if (fs && fs->DelEntry(&fs->FileBurnList(), filePath.c_str(), 0) == 1)
            --trackCounter;
        UpdateSelectionName(Shift());
    } else if (key == kUp) {
        // At either end of the folder a message is waited for, then the name is drawn again for
        // whatever is still selected.
        if (explorer->SelectPrevFile(MorvaDirExplorer::kFilesOnly) != err::NoError)
            PushModal(new MessageDialog("TOP OF DIRECTORY", "PRESS ANY BUTTON", 0));
        UpdateSelectionName(Shift());
    } else if (key == kDown) {
        if (explorer->SelectNextFile(MorvaDirExplorer::kFilesOnly, false) != err::NoError)
            PushModal(new MessageDialog("END OF DIRECTORY", "PRESS ANY BUTTON", 0));
        UpdateSelectionName(Shift());
    }
    return FieldDialog::ButtonPress(key);
}

// Moves one file for each event, whatever the size of the movement: negative goes forward,
// positive back. Unlike the arrow keys it gives no message at the ends.
int BurnFileStatusDialog::Wheel(int movement, unsigned counter)
{
    if (explorer && folderError == 0 && movement != 0) {
        if (movement < 0)
            (void)explorer->SelectNextFile(MorvaDirExplorer::kFilesOnly, false);
        else
            (void)explorer->SelectPrevFile(MorvaDirExplorer::kFilesOnly);
        UpdateSelectionName(Shift());
    }
    return FieldDialog::Wheel(movement, counter);
}

// Takes the marked tracks to the disc page. With none marked, the highlighted file is burned
// alone.
int BurnFileStatusDialog::Accept()
{
    const Place p = Where(explorer);
    RTXDebug::Printf("BurnFileStatusDialog::Accept()  Selected:%s   CurrentRelativeDir:%s\n", p.converted.c_str(),
                     p.relative.c_str());
    // The count comes first, so a highlighted file that can't be burned raises no message when
    // others are already marked. The explorer is tested before OKtoAdd() and PathOf() use it.
    if (BurnCount() == 0 && explorer && OKtoAdd()) {
        (void)AddTrack(PathOf(explorer, p), 1);
        trackCounter = 1;
    }
    const long long total = BurnBytes();
    if (total > burn::kMaxBytes)
        return OverLimit(total);
    SetWriteMode(kAudioCD);
    // Still empty when the highlighted file was refused above or there was none to take.
    if (BurnCount() == 0)
        return Message("NOTHING SELECTED", "PRESS ANY BUTTON", 1);
    RTXDebug::Printf("%d files selected to burn\n", BurnCount());
    Push(new BurnToDialog(Level() + 1));
    return Continue();
}
