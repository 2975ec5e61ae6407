/*
 * Runs disk checks in two ways and lists a disk's defects. A verify is queued to the background
 * task manager, and its progress page polls the shared task status on each tick until the job is
 * finished, cancelled or failed. A check or repair runs inside Accept instead: the engine's
 * volumes are unmounted if needed, the volume is examined, the volumes are mounted again and only
 * then are the fault counts shown. The defect list is read into a heap array that passes to the
 * page showing it.
 */
#include "dialog/DiskCheckDialogs.h"

#include <cstdio>
#include <cstring>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DiskPageVolumes.h"
#include "dialog/Field.h"
#include "dialog/NumericField.h"
#include "dialog/PanelKey.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/Fault.h"
#include "panel/BlinkOpBlock.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "volume/FileVolume.h"

namespace {

using diskpage::LabelOf;
using diskpage::MountedByEngine;
using diskpage::VolumeOf;

// Writes straight to the display, past the page's fields; without a display it does nothing.
void WriteLcd(int column, int line, const char *text)
{
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(column, line, text, 1);
}

// The field ids of the two field pages.
constexpr int kCountsField = 1;
// Both ids can be 1 because the two fields sit on different pages.
constexpr int kIndexField = 1;

}  // namespace

// ---- VerifyDiskDialog -------------------------------------------------------

VerifyDiskDialog::VerifyDiskDialog(int level) : AudioStorageDeviceDialog("VERIFY DISK:", 1, level) {}

// The refusals that depend on the disk come before the question, so the user is not asked about a
// disk that cannot be verified.
int VerifyDiskDialog::Accept()
{
    if (AudioStorageDeviceDialog::Accept() < 0)
        return Continue();
    const int volume = SelectedVolumeID();
    if (FileSystem::IsProtected(volume))
        return Message("CAN'T VERIFY THE", "  SYSTEM DISK   ", 1);
    if (MountedByEngine(volume))
        return Message("  CAN'T VERIFY  ", " A MOUNTED DISK ", 1);
    // The fixed text leaves room for a label of 10 characters; a longer one is cut, not written
    // past the buffer.
    char question[24];
    std::snprintf(question, sizeof question, "VERIFY DISK %s?", LabelOf(volume));
    if (Confirm(question, 0, "NO", "YES") != 1)
        return Message("VERIFY CANCELLED", nullptr, 1);
    // Tested after the question, so a task that started while it was open is still noticed.
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (tasks && tasks->IsTaskRunning())
        return Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
    // A job that was not queued is no verify under way.
    if (!tasks)
        return Message("VERIFY FAILED", nullptr, 1);
    // The status is reset before the job is queued. Otherwise the progress page could read the end
    // of an earlier job as the end of this one.
    tasks->Status(BackgroundTaskManager::kIdle);
    if (tasks->QueueEvent(MorvaEvent(BackgroundTaskManager::kVerify, unsigned(volume), 0, 0), 0))
        return Message("VERIFY FAILED", nullptr, 1);
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new VerifyProgressDialog(Level() + 1));
    return Continue();
}

// ---- VerifyProgressDialog ---------------------------------------------------

VerifyProgressDialog::VerifyProgressDialog(int level)
    : MessageProgressDialog("VERIFY:         ", "IN PROGRESS...  ", level)
{}

// Leaving only requests a cancel. The page learns the outcome in Tick, once the manager reports
// kCancelled or another end.
int VerifyProgressDialog::ButtonPress(unsigned key)
{
    const bool leave = key == panelkey::kMenuPrev || key == panelkey::kMenuEscFP || key == panelkey::kCancel;
    if (leave && !ended && Confirm("CANCEL VERIFY?", 1, "NO", "YES") == 1)
        if (BackgroundTaskManager *tasks = theBackgroundTaskManager)
            tasks->RequestCancel();
    return Continue();  // the page stays until the job ends
}

int VerifyProgressDialog::Tick()
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    if (ended || !tasks)
        return Continue();
    BgDiskReporter *reporter = tasks->DiskReporter();
    switch (tasks->Status()) {
    case BackgroundTaskManager::kWatched: {
        char line0[40], line1[40];
        // Both texts fill 16 columns: block 0x1a2b with 3 errors at 42% gives "VERIFY: 00001a2b"
        // and "   3 ERRORS  42%".
        std::snprintf(line0, sizeof line0, "VERIFY: %08lx", reporter->CurrentBlock());
        std::snprintf(line1, sizeof line1, "%4d ERRORS %3d%%", reporter->ErrorCount(), reporter->Progress());
        // Each line is compared with the one on show, so a tick that brings nothing new causes no
        // redraw.
        bool changed = false;
        if (std::strcmp(Line(0), line0) != 0) {
            Line0(line0);
            changed = true;
        }
        if (std::strcmp(Line(1), line1) != 0) {
            Line1(line1);
            changed = true;
        }
        if (changed)
            Refresh();
        break;
    }
    case BackgroundTaskManager::kCancelled:
        // Set before the message opens, here and in the other two endings, so that later ticks
        // return at the top and the result is not announced twice.
        ended = true;
        (void)Message("VERIFY CANCELLED", nullptr, 1);
        break;
    case BackgroundTaskManager::kFinished: {
        ended = true;
        char line1[24];
        std::snprintf(line1, sizeof line1, "%4d ERRORS", reporter->ErrorCount());
        (void)Message("VERIFY COMPLETE", line1, 1);
        break;
    }
    case BackgroundTaskManager::kFailed:
        ended = true;
        (void)Message("VERIFY FAILED", nullptr, 1);
        break;
    default: break;  // not started yet, or a cancel asked for
    }
    return Continue();
}

// ---- DiagnoseDiskDialog -----------------------------------------------------

DiagnoseDiskDialog::DiagnoseDiskDialog(const char *title, const char *verb, int repair, int level)
    : AudioStorageDeviceDialog(title, 0, level), faults(new Fault(repair)), title(title), verb(verb), repair(repair)
{}

// This page owns the fault record; DiskErrorDialog only borrows the pointer.
DiagnoseDiskDialog::~DiagnoseDiskDialog() { delete faults; }

// Checking and repairing make the same call. What differs is the blinking text and the `repair`
// value the Fault was built with. A missing volume gives NoVolume, which Accept shows as a failed
// check.
int DiagnoseDiskDialog::RunCheck(int volume)
{
    BlinkOpBlock block(this, repair ? "   REPAIRING    " : "    CHECKING    ");
    FileVolume *v = VolumeOf(volume);
    return v ? v->CheckIntegrity(faults) : err::NoVolume;
}

int DiagnoseDiskDialog::Accept()
{
    Controller *c = theController;
    if (c && c->State() != Controller::Stopped)
        return Message("CAN'T CHECK IN  ", "PLAY OR RECORD  ", 1);
    if (AudioStorageDeviceDialog::Accept() < 0)
        return Continue();
    const int volume = SelectedVolumeID();
    RTXDebug::Printf("***DiagnoseDiskDialog: USED TO RESET RI8 VOLUME %d\n", volume);
    FileVolume *v = VolumeOf(volume);
    char mark[40] = {};
    if (MORVA_useCFTFlag && v && !v->ClosedForCFT(mark))
        return Message("UNSAVED DATA", "CAN'T CHECK DISK", 1);
    char question[32];
    std::snprintf(question, sizeof question, "%s DISK %s?", verb, LabelOf(volume));
    if (Confirm(question, 1, "NO", "YES") != 1)
        return Complete();

    RI8 *engine = theRI8;
    // Unmounting is needed only when the engine has its volumes mounted and the chosen one is an
    // audio volume. If it fails, Accept leaves before the disk is touched.
    const bool unmounted = engine && engine->MountedFlag() && v && v->IsAudioVolume();
    if (unmounted)
        if (const int result = CommonUnmount(0, 0, 0))
            return CommonAfterUnmount(result, 0, 0);
    const int rc = RunCheck(volume);
    // Mounting follows whatever the check returned, so a failed check does not leave the engine
    // without its volumes.
    const int mounted = unmounted ? CommonMount(0) : 0;
    if (rc == 0) {
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(new DiskErrorDialog(faults, 0));
    } else {
        (void)Message("CAN'T CHECK DISK", nullptr, 0);
    }
    // Runs the result page before Accept returns, while this page and the fault record it owns
    // still exist. The outcome of the mount is dealt with after that.
    if (DialogManager *manager = theDialogManager)
        manager->ProcessDialog();
    return unmounted ? CommonAfterMount(mounted, 0, 0, 1) : Complete();
}

// ---- DiskErrorDialog --------------------------------------------------------

DiskErrorDialog::DiskErrorDialog(Fault *faults, int level) : FieldDialog(level, 0, 0), faults(faults) {}

void DiskErrorDialog::AddFields()
{
    // Without a record the counts come from a default Fault, so the page still opens.
    const Fault none;
    const Fault &f = faults ? *faults : none;
    // Each entry is 12 characters, the width of the field: 7 faults in all read "TOTAL:     7".
    std::snprintf(choices, sizeof choices, "&TOTAL: %5d&STRAY: %5d&TRUNC: %5d&XLINK: %5d&OTHER: %5d", f.TotalCount(),
                  f.StrayCount(), f.TruncCount(), f.CrossCount(), f.OtherCount());
    RTXDebug::Printf("Disk Errors: %d  (Stray: %d  Truncate: %d  CrossLink: %d  Other: %d)\n", f.TotalCount(),
                     f.StrayCount(), f.TruncCount(), f.CrossCount(), f.OtherCount());
    AddField(new StaticField(0, 0, 0, "DISK ERRORS:"));
    counts = new ValueField(kCountsField, 2, 1, 12, choices, 0, 1);
    AddField(counts);
}

// ---- ShowDefectListDialog ---------------------------------------------------

ShowDefectListDialog::ShowDefectListDialog(int level) : AudioStorageDeviceDialog("DEFECT LIST:", 1, level) {}

int ShowDefectListDialog::Accept()
{
    if (AudioStorageDeviceDialog::Accept() < 0)
        return Continue();
    const int volume = SelectedVolumeID();
    int count = 0;
    unsigned long *list = nullptr;
    // Stays in force when there is no file system, so that case ends in the same message as a
    // failed read.
    err::Code rc = err::NoVolume;
    {
        BlinkOpBlock block(this);
        Controller *c = theController;
        if (c)
            (void)c->Stop(0);
        if (FileSystem *fs = theFileSystem)
            rc = fs->ReadVolumeDefects(volume, &count, &list);
        // Done whether or not the read succeeded: the controller is sent to the position it
        // reports now, after the stop.
        if (c) {
            SampleNumber position = c->CurSample();
            (void)c->GotoSample(&position, 0);
        }
    }
    if (rc != err::NoError || count < 0) {
        // A failed read may still have left an array, and deleting null is harmless.
        delete[] list;
        return Message("CANT GET DEFECTS", nullptr, 1);
    }
    // The array passes to the new page, whose destructor frees it; with no manager to take the
    // page it is freed here.
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new DefectListDialog(volume, count, list, Level() + 1));
    else
        delete[] list;
    return Continue();
}

// ---- DefectListDialog -------------------------------------------------------

DefectListDialog::DefectListDialog(int volume, int count, unsigned long *list, int level)
    : FieldDialog(level, 0, 0), volume(volume), count(list ? count : 0), list(list)
{}

DefectListDialog::~DefectListDialog() { delete[] list; }

void DefectListDialog::AddFields()
{
    std::snprintf(title, sizeof title, "DISK %c DEFECTS:", FileSystem::VolumeToLetter(volume));
    AddField(new StaticField(0, 0, 0, title));
    // The index field covers the four x's, leaving the colon in column 4.
    AddField(new StaticField(0, 0, 1, "xxxx:"));
    // The index runs from 0 to count, where 0 stands for the total and not for an entry.
    index = new NumericField(kIndexField, 0, 1, 4, 0, 0, count, numeric::kRight);
    index->FuncPtr(&DefectListDialog::SetDefect);
    AddField(index);
}

void DefectListDialog::Initialize()
{
    FieldDialog::Initialize();
    // The callback is run once by hand, so the total replaces the placeholder before the index is
    // first moved.
    SetDefect(index ? int(index->Value()) : 0);
}

// Entries count from 1, so index 3 reads list[2]. With 12 defects, index 0 shows "TOTAL:   12
// DEFS" across the whole line. The constructor sets count to 0 for a null list, so the range test
// also keeps that list from being read.
void DefectListDialog::SetDefect(int n)
{
    char text[24];
    if (n <= 0 || n > count) {
        std::snprintf(text, sizeof text, "TOTAL:%5d DEFS", count);
        WriteLcd(0, 1, text);
        return;
    }
    // The colon after the index again (the total line wrote over it), then
    // the entry from column 5.
    std::snprintf(text, sizeof text, ":LBA%08lx", list[n - 1]);
    // Starts at column 4 to spare the index digits: entry 0x1a2b gives ":LBA00001a2b", 12
    // characters ending in column 15.
    WriteLcd(4, 1, text);
}
