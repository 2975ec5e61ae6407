// The choice of a ZU-2424 project to import and its conversion
// (ImportDialogs.h): the background task manager converts the project's
// tracks into broadcast-wave files (job 38), then the controller makes a
// project of them.
#include <cstdio>
#include <cstring>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/TapeModeConverter.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/Field.h"
#include "dialog/ImportDialogs.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/RunningJob.h"
#include "engine/RI8.h"
#include "file/CZU2424ProjectData.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "volume/FileVolume.h"

using namespace panelkey;

namespace {

constexpr int kNameFieldID = 1;
constexpr size_t kFolderNameLength = 28;
// The find mask of folders.
constexpr unsigned char kFindFolders = 0x20;
constexpr int kBlinkTicks = 5;
constexpr unsigned long kDirtyProject = 1;

void WriteLcd(int row, const char *text)
{
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(0, row, text, 1);
}

// "%c:TEMP/RI Zadavivo" on the save volume, "" without one.
std::string WorkingFolder()
{
    // The empty result matters to RemoveWorkingFolder, which deletes nothing when there is no save
    // volume.
    const FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    if (!save)
        return "";
    char path[64];
    std::snprintf(path, sizeof path, "%c:TEMP/RI Zadavivo", save->DriveLetter());
    return path;
}

// Called before a conversion, to drop what an earlier one left, and after a complete import. The
// failure paths do not call it, so their folder stays until the next start.
void RemoveWorkingFolder()
{
    FileSystem *fs = theFileSystem;
    const std::string folder = WorkingFolder();
    if (fs && !folder.empty() && fs->IsFile(folder.c_str(), kFindFolders))
        (void)fs->RemoveDir(folder.c_str(), 1, false);
}

// The two lines of a conversion's error.
struct FailureText {
    int error;
    const char *line0;
};
// Each text fills the 16 columns of the display. A code that is not listed keeps the general "CANT
// IMPORT FILE" set in Failed.
constexpr FailureText kFailures[] = {
    {17, "WRITE PROTECTED "}, {33, "NOT ENOUGH SPACE"}, {51, "NON AUDIO VOLUME"},
    {57, " INVALID FORMAT "}, {62, " TRACK TOO LONG "},
};

// Takes the dialog over in either case: without a manager it is deleted here, so the caller must
// not touch it afterwards.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

}  // namespace

// Variables that start from the class constants, so the waits can be changed at run time; a settle
// time of 0 skips the sleep in Converted.
int SelectZU2424ProjectDialog::settleTicks = SelectZU2424ProjectDialog::kSettleTicks;
int SelectZU2424ProjectDialog::cancelWaitTicks = SelectZU2424ProjectDialog::kCancelWaitTicks;

SelectZU2424ProjectDialog::SelectZU2424ProjectDialog(int level) : FieldDialog(level, 0, 0) {}

// The list belongs to this choice: the next import detects again.
SelectZU2424ProjectDialog::~SelectZU2424ProjectDialog()
{
    // Still set when the page is closed in the middle of a cancel wait; otherwise null, which
    // delete ignores.
    delete waitBlink;
    if (FileSystem *fs = theFileSystem) {
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        fs->ClearZU2424ProjectEntries();
    }
}

// Gives the name of the folder that Converted looks for under the working folder, so it must agree
// with the one the conversion writes. "D:Jobs/My.Song.prj" loses its path and last extension and
// becomes "My.Song_TAPE"; a null name gives "_TAPE".
std::string SelectZU2424ProjectDialog::FolderName(const char *projectName)
{
    std::string base(projectName ? projectName : "");
    if (size_t slash = base.find_last_of("/\\:"); slash != std::string::npos)
        base.erase(0, slash + 1);
    if (size_t dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    base += "_TAPE";
    // The limit includes the suffix: a base of 23 characters keeps all of "_TAPE", and a longer
    // one loses part or all of it.
    if (base.size() > kFolderNameLength)
        base.resize(kFolderNameLength);
    return base;
}

void SelectZU2424ProjectDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "SELECT PROJECT:"));
    // The dots are a placeholder until UpdateSelectionName puts a project name in; the pointer is
    // kept for that.
    nameField = new ScrollingStaticField(kNameFieldID, 0, 1, 16, ".               ", 0);
    AddField(nameField);
}

void SelectZU2424ProjectDialog::Initialize()
{
    FieldDialog::Initialize();
    CursorOff();
    blink = 0;
    blinkCountdown = 0;
    if (nameField)
        nameField->SetShift(0);
    FileSystem *fs = theFileSystem;
    if (fs) {
        // The list is shared through the file system, so the sync semaphore is held while the page
        // takes or moves its position in it.
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        current = fs->ZU2424ProjectList().peekHead();
    }
    if (current) {
        UpdateSelectionName(-1);
        return;
    }
    // From here on a key or ENTER only cancels, and the wheel does nothing.
    empty = true;
    AddField(new StaticField(2, 0, 0, "CANT MOUNT DRIVE"));
    AddField(new StaticField(3, 0, 1, "PRESS ANY BUTTON"));
    FieldDialog::Refresh();
}

std::string SelectZU2424ProjectDialog::Chosen() const { return current ? current->ProjectName() : ""; }

int SelectZU2424ProjectDialog::Shift() const { return nameField ? nameField->ShiftX() : 0; }

// A scroll of -1 shows the name from its start, for a new selection; another value is kept as the
// shift, so a redraw does not jump back.
void SelectZU2424ProjectDialog::UpdateSelectionName(int scroll)
{
    if (!current || !nameField)
        return;
    nameField->Label(current->ProjectName(), scroll == -1 ? 0 : scroll);
    nameField->ShowUTF8();
}

void SelectZU2424ProjectDialog::Refresh()
{
    FieldDialog::Refresh();
    // During a conversion the project name must not be drawn over the progress line; Tick fills
    // the blanked second row.
    if (converting) {
        WriteLcd(0, "IMPORTING AUDIO ");
        WriteLcd(1, "                ");
        return;
    }
    UpdateSelectionName(Shift());
}

// True while a watched job runs that is either this page's conversion or one shown on the display.
// Other statuses do not count, even with the display flag on.
bool SelectZU2424ProjectDialog::JobBusy() const
{
    const BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (!tasks || tasks->Status() != BackgroundTaskManager::kWatched)
        return false;
    Grafix *g = theGrafix;
    return converting || (g && g->BackgroundTaskLCDOnFlag());
}

int SelectZU2424ProjectDialog::ButtonPress(unsigned key)
{
    // Nothing to choose: any key leaves.
    if (empty)
        return Cancel();
    // Ignoring keys here also keeps the selection fixed: Converted works out the folder name from
    // the current project, so moving it during the job would make it look for the wrong folder.
    if (JobBusy() || WaitingForCancel())
        return Continue();
    if (key != kLeft && key != kRight)
        UpdateSelectionName(Shift());
    FileSystem *fs = theFileSystem;
    if ((key == kUp || key == kDown) && fs && current) {
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        CDList<CZU2424ProjectData> &list = fs->ZU2424ProjectList();
        // A null neighbour leaves the selection where it is.
        if (CZU2424ProjectData *next = key == kUp ? list.prev(current) : list.next(current))
            current = next;
    }
    if (key == kUp || key == kDown)
        UpdateSelectionName(-1);
    return FieldDialog::ButtonPress(key);
}

int SelectZU2424ProjectDialog::Wheel(int movement, unsigned counter)
{
    // The same guard as in ButtonPress, for the same reason: the selection must not move under a
    // running conversion.
    if (empty || JobBusy() || WaitingForCancel())
        return Continue();
    FileSystem *fs = theFileSystem;
    if (movement != 0 && fs && current) {
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        CDList<CZU2424ProjectData> &list = fs->ZU2424ProjectList();
        // Positive movement goes to the previous entry, as the up key does.
        if (CZU2424ProjectData *next = movement > 0 ? list.prev(current) : list.next(current))
            current = next;
    }
    UpdateSelectionName(-1);
    return FieldDialog::Wheel(movement, counter);
}

int SelectZU2424ProjectDialog::Accept()
{
    if (empty)
        return Cancel();
    RTXDebug::Printf("SelectZU2424ProjectDialog::Accept()  Selected:%s\n", Chosen().c_str());
    // The working folder is on the save volume, so the volume is checked before a job is queued.
    // The page stays open after the message.
    const FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    if (!save || !save->IsNativeBWAV()) {
        (void)Message("CAN'T IMPORT:", "NON BWAV DISK", 0);
        return Continue();
    }
    Grafix *g = theGrafix;
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (g && tasks && g->BackgroundTaskLCDOnFlag()) {
        // Fills jobCode with the running job's name. It is a member because CancelWaitStep still
        // needs it on later ticks.
        tasks->OpCode(jobCode);
        if (!runningjob::Cancellable(tasks->Operation()))
            return Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
        char question[32];
        std::snprintf(question, sizeof question, "%s IN PROGRESS", jobCode);
        // Only the answer 1, YES, goes on; otherwise the page is redrawn and the job is left
        // running.
        if (Confirm(question, "CANCEL?", 1, "NO", "YES") != 1) {
            Refresh();
            return Continue();
        }
        // The conversion is queued only once the running job has stopped:
        // its status must not be written over while it still runs.
        tasks->RequestCancel();
        // Starts the count again; the first check follows at once instead of on the next tick.
        waitTicks = 0;
        waitBlink = new BlinkOpBlock(this);
        return CancelWaitStep();
    }
    return StartConversion();
}

// One step of the wait, made by Accept and then by each Tick, so the page does not block. A
// missing manager counts as stopped.
int SelectZU2424ProjectDialog::CancelWaitStep()
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    const bool stopped = !tasks || runningjob::Stopped(tasks->Status());
    // With a limit of 3, steps 1 and 2 wait and step 3 gives up.
    if (!stopped && ++waitTicks < cancelWaitTicks)
        return Continue();
    // Ends the wait before any dialog is shown, so a later Tick does not come back here.
    waitTicks = -1;
    delete waitBlink;
    waitBlink = nullptr;
    if (!stopped) {
        RTXDebug::Printf("SelectZU2424ProjectDialog: %s did not stop\n", jobCode);
        return Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
    }
    // Started first, so that the CANCELLED message pushed next lies on top of whatever the start
    // has shown.
    const int result = StartConversion();
    char line[32];
    std::snprintf(line, sizeof line, " %s CANCELLED ", jobCode);
    Push(new MessageDialog(line, "PRESS ANY BUTTON", 0));
    return result;
}

int SelectZU2424ProjectDialog::StartConversion()
{
    FileSystem *fs = theFileSystem;
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (!fs || !tasks || !current)
        return Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
    {
        RTXSemaphoreBlock hold(FileSystem::SyncSem());
        current->Select();
    }
    // Must come before the job is queued: the conversion writes into this folder, and old audio
    // left there could pass the check in Converted.
    RemoveWorkingFolder();
    (void)tasks->QueueEvent(MorvaEvent(BackgroundTaskManager::kConvert, 0, 0, 0), 0);
    // Replaces the old status before converting is set, so Tick cannot take an earlier job's end
    // for this one's.
    tasks->Status(BackgroundTaskManager::kWatched);
    converting = true;
    WriteLcd(0, "IMPORTING AUDIO ");
    WriteLcd(1, "                ");
    return Continue();
}

// Drives the page in three stages: a pending cancel wait comes first, then the progress line while
// the job runs, then the result of this page's own job.
int SelectZU2424ProjectDialog::Tick()
{
    if (WaitingForCancel())
        return CancelWaitStep();
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    Grafix *g = theGrafix;
    const int status = tasks ? tasks->Status() : BackgroundTaskManager::kIdle;
    if (g && g->BackgroundTaskLCDOnFlag() && status == BackgroundTaskManager::kWatched) {
        if (blinkCountdown > 0) {
            --blinkCountdown;
        } else {
            // The marks change on every sixth tick: five ticks count down to 0 and the next one
            // toggles.
            blinkCountdown = kBlinkTicks;
            blink = !blink;
            const char end = blink ? '+' : ' ';
            char line[24];
            // At 42 percent the line is "+ 42% COMPLETE +", exactly 16 columns.
            std::snprintf(line, sizeof line, "%c%3d%% COMPLETE %c", end, g->BackgroundTaskPercent(), end);
            WriteLcd(1, line);
        }
        return FieldDialog::Tick();
    }
    // Only the job this page queued is reported: a status left by an
    // earlier job nobody watched is not this import's.
    if (!converting)
        return FieldDialog::Tick();
    // The manager exists here: without one the status was set to idle above.
    if (status == BackgroundTaskManager::kFailed)
        return Failed(tasks->Error());
    if (status == BackgroundTaskManager::kFinished) {
        // A watched job ends in status 4 whatever its result: an error
        // there is a failed conversion too.
        if (const int error = tasks->Error(); error != 0)
            return Failed(error);
        return Converted();
    }
    return FieldDialog::Tick();
}

int SelectZU2424ProjectDialog::Failed(int error)
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    // Clears the manager's result so that the failure is not reported again on the next tick.
    tasks->Status(BackgroundTaskManager::kIdle);
    tasks->Error(0);
    tasks->Operation(0);
    converting = false;
    const char *line0 = "CANT IMPORT FILE";
    for (const FailureText &f : kFailures)
        if (f.error == error)
            line0 = f.line0;
    // For lack of space the two amounts go to the log, in hexadecimal; both stay 0 when no
    // converter is installed.
    if (error == 33) {
        unsigned long long available = 0, required = 0;
        if (TapeModeConverter *converter = TapeModeConverter::Installed()) {
            available = converter->TM_spaceAvailable();
            required = converter->TM_spaceRequired();
        }
        RTXDebug::Printf("%09llx space available vs %09llx required\n", available, required);
    }
    RTXDebug::Printf("Tape mode convert failed: %s %s\n", line0, "PRESS ANY BUTTON");
    // The closing message first, the error over it: dismissing the error
    // shows "IMPORT FAILED", whose dismissal closes the chain.
    const int result = Message("IMPORT FAILED   ", "PRESS ANY BUTTON", 1);
    Push(new MessageDialog(line0, "PRESS ANY BUTTON", 0));
    return result;
}

// Runs once the job has ended without an error: finds the converted audio, makes the project, adds
// the audio files, then moves to the start. A failure on the way ends with IMPORT FAILED and
// leaves the working folder in place.
int SelectZU2424ProjectDialog::Converted()
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    tasks->Status(BackgroundTaskManager::kIdle);
    tasks->Error(0);
    tasks->Operation(0);
    converting = false;
    if (Grafix *g = theGrafix)
        g->BackgroundTaskLCDOnFlag(0);
    if (settleTicks > 0)
        (void)RTXTask::Sleep(settleTicks);
    const std::string folder = FolderName(Chosen().c_str());
    // For a project "Demo" on drive C this is "C:TEMP/RI Zadavivo/Demo_TAPE/Audio Files".
    const std::string audio = WorkingFolder() + "/" + folder + "/Audio Files";
    FileSystem *fs = theFileSystem;
    if (!fs || !fs->IsFile(audio.c_str(), kFindFolders)) {
        RTXDebug::Printf("Import error: %s not found\n", audio.c_str());
        return Message("IMPORT FAILED ", nullptr, 1);
    }
    Controller *c = theController;
    if (!c)
        return Message("IMPORT FAILED ", nullptr, 1);
    {
        // Lives for both controller calls and the locate, and ends with this scope, before the
        // closing message.
        BlinkOpBlock block(this);
        if (const int rc = int(c->MakeZU2424Project(audio.c_str(), folder.c_str(), &block)); rc != 0) {
            RTXDebug::Printf("Import error: Make project rc %d %s\n", rc, ErrorText(rc));
            return Message("IMPORT FAILED ", nullptr, 1);
        }
        // Only after the project has been made, since the files are added to it.
        if (const int rc = int(c->InjectZU2424AudioFiles(audio.c_str(), &block)); rc != 0) {
            RTXDebug::Printf("Import error: Inject audio files rc %d %s\n", rc, ErrorText(rc));
            return Message("IMPORT FAILED ", nullptr, 1);
        }
        // Without a song the position is a default SampleNumber.
        SampleNumber start = c->Song() ? c->Song()->SongStart() : SampleNumber();
        const ::Prefs *p = c->Prefs();
        // The preference decides only whether the start time is set and the project marked dirty;
        // the move to the start happens either way.
        if (p && p->ImportProjectStartTime()) {
            (void)c->StartTime(&start);
            (void)c->DirtyState(kDirtyProject);
        }
        (void)c->GotoSample(&start, 0);
    }
    // Last, because both controller calls read the audio from this folder.
    RemoveWorkingFolder();
    RTXDebug::Printf("Import complete\n");
    return Message("IMPORT COMPLETE ", nullptr, 1);
}
