/*
 * Follows the archiver job that is already running and shows it on the front panel until it ends.
 * Each tick reads the archiver's state and reacts in a fixed order: pending messages, errors, a
 * question to confirm, a state just entered, then the status line. Once the archiver falls back to
 * idle, Close undoes the job's side effects, writes the volumes out, picks the closing text and
 * may queue a follow-up event. The dialog talks to the job only through the archiver's calls, and
 * shares the tracks-update semaphore and the step hook with other code.
 */
#include "dialog/TapeDialog.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DataSetStatusDialog.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "dialog/RovazUrizDialogs.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "model/DataSet.h"
#include "model/OffsetMap.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/sony/SonyTransceiver.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/ThreadSafety.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

// The job's end posts one update to the tracks view. The semaphore is made
// with a count of 0 and nobody holds it here: this Signal is a wake-up, not
// the release of a lock this task took, which the analysis cannot tell.
constexpr unsigned kLinkSoloKey = 433;
// Both texts are padded to 16 characters, the same width StatusLine builds, so they fill the line
// they replace.
constexpr const char *kCancelling = "   CANCELLING   ";
constexpr const char *kUnloading = "   UNLOADING    ";
// Import destination 1: the clipboard; 0: the current project.
constexpr int kImportToClipboard = 1;
constexpr int kImportToProject = 0;
// These three are values of the controller's archive write mode, which Close reads after a job
// without errors to decide whether to queue an event or skip the final message.
constexpr int kAudioCDWriteMode = 3;
constexpr int kImageWriteMode = 2;
constexpr int kNoCloseWriteMode = 1;
constexpr unsigned kBurnAudioCDEvent = 23;
constexpr unsigned kMakeImageEvent = 21;
constexpr int kHostTapeType = 4;

// Guards stepHook, which exists once for the whole program and not per dialog.
std::mutex hookLock;
TapeDialog::StepHook stepHook;

::Prefs *P() { return theController ? theController->Prefs() : nullptr; }

// The first line of the overwrite question by the medium's format.
const char *EraseLine(int mediaFormat)
{
    switch (mediaFormat) {
    case 6: return "ERASE AUDIO";
    case 4: return "ERASE UDF";
    case 7: return "ERASE HFS";
    case 9: return "ERASE FAT32";
    default: return "ERASE EXISTING";
    }
}

}  // namespace

// Counts tracks by disk group: a group with anything selected adds a full disk's worth to all, and
// to installed only when its disk is present. With 8 tracks per disk, three selected groups and
// one of them not installed give installed 16 and all 24. Both results are zeroed first, so a
// missing engine or catalog yields 0 and 0.
void TapeDialog::SelectedTracks(const Archiver *archiver, int &installed, int &all)
{
    installed = all = 0;
    RI8 *engine = theRI8;
    const TapeCatalog *catalog = archiver->Catalog();
    if (!engine || !catalog)
        return;
    for (int group = 0; group < Archiver::kDiskGroups; ++group) {
        if (catalog->SelectedGroupCount(group) == 0)
            continue;
        all += engine->TracksPerDisk();
        if (engine->InstalledFlag(group))
            installed += engine->TracksPerDisk();
    }
}

// ---- construction, keys -----------------------------------------------------

TapeDialog::TapeDialog(const char *title, int level) : MessageProgressDialog(title, "", level)
{
    // The short name is cut from the title once and then used in the cancel question, the closing
    // text and the TEMPLATE checks. ShortNameOf turns a null title into an empty name.
    const std::string name = ShortNameOf(title);
    std::snprintf(shortName, sizeof shortName, "%s", name.c_str());
}

// Close can return before it reaches its own ReleaseTracks, so the destructor gives the semaphore
// back in that case. After a normal close this does nothing.
TapeDialog::~TapeDialog() { ReleaseTracks(); }

// After this call a non-null tracksSem means that the wait succeeded and one Signal is owed. A
// failed wait clears the pointer, so that ReleaseTracks does not signal a semaphore that was not
// taken.
void TapeDialog::HoldTracks()
{
    if (Grafix *g = theGrafix)
        tracksSem = g->UpdateTracksSem();
    if (tracksSem && tracksSem->Wait(0) != 0)
        tracksSem = nullptr;
}

// Clearing the pointer makes a second call harmless. Close and the destructor both call this, and
// an extra Signal would raise the semaphore's count by one too many.
void TapeDialog::ReleaseTracks()
{
    if (tracksSem)
        (void)tracksSem->Signal();
    tracksSem = nullptr;
}

std::string TapeDialog::ShortNameOf(const char *title)
{
    if (!title)
        return "";
    // Titles are cut to 7 characters and then at the first colon: "RESTORE: X" becomes "RESTORE"
    // and "EXPORT: X" becomes "EXPORT". "TEMPLATE:" has 8 letters before its colon, so it is kept
    // whole for the second cut; otherwise it would end as "TEMPLAT" and the comparisons with
    // "TEMPLATE" would fail.
    std::string name = std::strcmp(title, "TEMPLATE:") == 0 ? std::string(title) : std::string(title).substr(0, 7);
    const size_t colon = name.find(':');
    if (colon != std::string::npos)
        name.resize(colon);
    return name;
}

// Replaces the one hook for every dialog; an empty function turns the reports off.
void TapeDialog::OnStep(StepHook hook)
{
    std::lock_guard<std::mutex> hold(hookLock);
    stepHook = std::move(hook);
}

void TapeDialog::Step(const char *step)
{
    // The hook is copied under the lock and called after the lock is released. A hook may
    // therefore call OnStep itself without deadlocking, and a slow one does not block others that
    // want the lock.
    StepHook hook;
    {
        std::lock_guard<std::mutex> hold(hookLock);
        hook = stepHook;
    }
    if (hook)
        hook(step);
}

// The blink block lives exactly as long as the call, so its destructor runs as soon as the call
// returns or throws.
void TapeDialog::Under(const char *text, const std::function<void()> &call)
{
    BlinkOpBlock blink(this, text);
    call();
}

// Stops the transport, clears the solo and saves the state, in that order, under one blink block.
// Without a controller nothing is done, but the step is still reported.
void TapeDialog::StopForJob()
{
    Under(nullptr, [] {
        if (Controller *c = theController) {
            (void)c->Stop(0);
            (void)c->TrackSolo(0, -1);
            (void)c->SaveState(0);
        }
    });
    Step("Stop");
}

// Takes over the page: it is deleted here when there is no manager, and handed to the manager
// otherwise, so callers must not touch it afterwards. Callers go straight on when this returns;
// StateChange, for one, resumes a paused job, which relies on ProcessDialog having finished with
// the page.
void TapeDialog::RunPage(Dialog *page)
{
    DialogManager *manager = theDialogManager;
    if (!manager) {
        delete page;
        return;
    }
    manager->PushDialog(page);
    manager->ProcessDialog();
}

void TapeDialog::Initialize()
{
    MessageProgressDialog::Initialize();
    // Remembers whether MMC and 9-pin control were on when the dialog opened. Close turns back on
    // only what was on here, so a control the user had switched off stays off.
    mmcWasOn = theMIDIReceiver && theMIDIReceiver->MMCEnabled() ? 1 : 0;
    ninePinWasOn = theSonyTransceiver && theSonyTransceiver->IsEnabled() ? 1 : 0;
}

int TapeDialog::ButtonPress(unsigned key)
{
    using namespace panelkey;
    if (key == kMenuEscFP || key == kMenuPrev || key == kCancel) {
        char line[32];
        // With the longest short name this reads "CANCEL TEMPLATE?", which is 16 characters.
        std::snprintf(line, sizeof line, "CANCEL %s?", shortName);
        if (Confirm(line, 0, "NO", "YES") == 1)
            Under(kCancelling, [] {
                if (Archiver *archiver = theArchiver)
                    (void)archiver->Abort();
            });
        return Continue();
    }
    // The solo page is only pushed, not run as RunPage would do, so this key press returns at
    // once.
    if (key == kLinkSoloKey && MORVA_machineLinkFlag == 0)
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(new RovazUrizSoloDialog(0));
    // Every other key, the transport keys included, is ignored while the
    // job runs.
    return Continue();
}

// ---- the tick -----------------------------------------------------------------

int TapeDialog::Tick()
{
    Archiver *archiver = theArchiver;
    if (!archiver) {
        // Nothing to follow: a page left open here would wait for ever,
        // every key but the cancel keys ignored.
        RTXDebug::Printf("TapeDialog: no archiver to follow\n");
        return Message(" ARCHIVER ERROR ", nullptr, 1);
    }
    // Sampled once at the top, so that StatusLine judges the whole tick by a single count. No
    // reporter counts as 0 blocks, which makes StatusLine show the archiver's own status.
    const unsigned long blocks = archiver->Reporter() ? archiver->Reporter()->BlockCount() : 0;

    // Messages go before the error check, so what the archiver has to say is shown before an abort
    // or the closing work. One message is taken per tick.
    if (archiver->MessageCount() != 0) {
        char title[Archiver::kMessageLineSize] = {}, text[Archiver::kMessageLineSize] = {};
        archiver->GetMessage(title, text);
        return Message(title, text[0] ? text : nullptr, 0);
    }

    bool finished = false;
    // An error ends the dialog only once the archiver is idle. Until then each tick asks for the
    // abort again and returns, which keeps Close from running while the job is still active.
    if (archiver->ErrorCode() != 0) {
        if (archiver->State() != Archiver::kIdle) {
            Under(kCancelling, [archiver] { (void)archiver->Abort(); });
            return Continue();
        }
        finished = true;
    }

    if (archiver->State() == Archiver::kConfirming) {
        // The question may have been answered with a page that left the archiver neither ready nor
        // idle. The user is then asked whether to cancel; after a NO the next tick comes back here
        // if the archiver is still confirming, and puts the question again.
        const int pops = ConfirmStep(archiver);
        if (pops != 0)
            return pops;
        const int now = archiver->State();
        if (now != Archiver::kReady && now != Archiver::kIdle) {
            char line[32];
            std::snprintf(line, sizeof line, "CANCEL %s?", shortName);
            if (Confirm(line, 0, "NO", "YES") == 1)
                Under(kCancelling, [archiver] { (void)archiver->Abort(); });
        }
        return Continue();
    }

    const int now = archiver->State();
    // lastState lets each entry into a state be handled once, and not on every tick spent in it.
    // It is -1 until a state has been recorded, so an idle archiver on the first tick is not taken
    // for a finished job: only a later change to idle, or an error while idle, leads to Close.
    if (now != lastState) {
        finished = lastState != -1 && now == Archiver::kIdle;
        lastState = now;
        if (now == Archiver::kReady || now == Archiver::kPreparing || now == Archiver::kPaused)
            return StateChange(archiver, now);
    }

    StatusLine(archiver, blocks);
    if (!finished)
        return Dialog::Tick();
    return Close(archiver);
}

// CONFIRMING: the answer by the job's mode. A non-zero result ends the
// tick with that pop count (a message page's 0 is returned by the caller).
int TapeDialog::ConfirmStep(Archiver *archiver)
{
    // The selection of a restore picks the page: 1 is by data set, 2 by project, and anything else
    // restores all sets. An import is confirmed without asking.
    switch (archiver->Mode()) {
    case Archiver::kBackup:
    case Archiver::kExport: return ConfirmWrite(archiver);
    case Archiver::kRestore:
        if (archiver->RestoreSelection() == 1)
            RunPage(new DataSetStatusDialog(archiver, 0));
        else if (archiver->RestoreSelection() == 2)
            RunPage(new ProjectStatusDialog(archiver, 0));
        else
            return ConfirmRestoreAll(archiver);
        return 0;
    case Archiver::kImport: Under(nullptr, [archiver] { (void)archiver->Confirm(1); }); return 0;
    case Archiver::kDiscard:
    case Archiver::kSalvage: RunPage(new DataSetStatusDialog(archiver, 0)); return 0;
    default: return 0;
    }
}

// A backup or export: the overwrite question, when the medium holds data.
int TapeDialog::ConfirmWrite(Archiver *archiver)
{
    if (archiver->OverwritePrompt()) {
        char line[24];
        std::snprintf(line, sizeof line, "%s?", archiver->DiskBackupFlag() ? "DISK" : "TAPE");
        // Only an answer of 1 lets the write go ahead. On a refusal a removable medium is answered
        // with Confirm(0), while any other device has its job aborted.
        if (Confirm(EraseLine(archiver->MediaFormat()), line, 0, "NO", "YES") != 1) {
            FileSystem *fs = theFileSystem;
            if (fs && fs->IsRemovable(archiver->Device(), 1))
                Under(kUnloading, [archiver] { (void)archiver->Confirm(0); });
            else
                Under(kCancelling, [archiver] { (void)archiver->Abort(); });
            return 0;
        }
    }
    Under(nullptr, [archiver] { (void)archiver->Confirm(1); });
    return 0;
}

// A restore of every set: all selected, then the room on the audio disks.
int TapeDialog::ConfirmRestoreAll(Archiver *archiver)
{
    int group = 0;
    unsigned long missing = 0, uninstalled = 0;
    bool room = false;
    // The sets must be selected before the space check and before SelectedTracks, as the latter
    // counts only groups that have something selected.
    Under(nullptr, [&] {
        if (TapeCatalog *catalog = archiver->Catalog())
            for (int i = 0; i < catalog->SetCount(); ++i)
                if (::DataSet *set = catalog->DataSet(i))
                    set->SelectedFlag(1);
        room = archiver->IsSpaceAvailable(&group, &missing, &uninstalled);
    });
    if (room) {
        (void)archiver->Confirm(1);
        return 0;
    }
    // uninstalled is a bit mask with one bit per disk group, and group is the one that did not
    // fit. If group is 2 and bit 2 (value 4) is clear, the disk is present but full, so the job is
    // aborted. If the bit is set, the disk is absent, and the user may restore just the tracks
    // that have one.
    if (!(uninstalled & (1ul << group))) {
        char size[24] = {}, line[40];
        // missing counts blocks of 512 bytes. The product is formed in 64 bits because 8388608
        // blocks already make 4294967296 bytes, one more than 32 bits can hold.
        FileSystem::SizeString(size, (long long)((unsigned long long)missing * 512ull));
        std::snprintf(line, sizeof line, "%s XTRA REQ'D", size);
        Under(kCancelling, [archiver] { (void)archiver->Abort(); });
        RTXDebug::Printf("%s %s\n", "AUDIO DRIVE FULL", line);
        return Message("AUDIO DRIVE FULL", line, 0);
    }
    int installed = 0, all = 0;
    SelectedTracks(archiver, installed, all);
    char line[32];
    // With 8 tracks per disk, two groups selected and one installed, the question reads "RESTORE 8
    // OF 16 TRACKS?".
    std::snprintf(line, sizeof line, "RESTORE %d OF %d", installed, all);
    (void)archiver->Confirm(Confirm(line, "TRACKS? ", 1, "NO", "YES") == 1 ? 1 : 0);
    return 0;
}

// Called by Tick only when the archiver has just entered READY, PREPARING or PAUSED; whatever is
// not one of the first two is treated as PAUSED.
int TapeDialog::StateChange(Archiver *archiver, int state)
{
    if (state == Archiver::kReady) {
        Under(nullptr, [archiver] { (void)archiver->Ready(); });
        return Continue();
    }
    if (state == Archiver::kPreparing)
        return Prepare(archiver);
    // PAUSED: the archiver's status until a key, then on.
    const Archiver::StatusText status = archiver->Status();
    // status is a named local so that its text stays valid for as long as the page runs.
    RunPage(new MessageDialog(status.c_str(), "PRESS ANY BUTTON", 0));
    Under(nullptr, [archiver] { (void)archiver->Resume(); });
    return Continue();
}

// PREPARING: a backup or export marks its projects, a restore merges the
// set it has just restored; then the next set is asked for.
int TapeDialog::Prepare(Archiver *archiver)
{
    Controller *c = theController;
    int status = 0;
    const int mode = archiver->Mode();
    if (mode == Archiver::kBackup || mode == Archiver::kExport) {
        BlinkOpBlock blink(this, " MARKING FILES  ");
        const ::DataSet *set = archiver->DataSet();
        // Marking is skipped when no project is selected, when there is no set, or when the set's
        // tape status is 1; the job then goes straight to Set below.
        if (archiver->SelectedProjectCount() != 0 && set && set->TapeStatus() != 1) {
            const int format = c ? c->ArchiveFormat() : 0;
            const int marked = mode == Archiver::kBackup
                                   ? MarkProjects(&blink, true, false, true, false)
                                   : MarkProjects(&blink, false, true, format == 5 || format == 6, false);
            // A marking failure is not stored as the archiver's error: it is answered with
            // Confirm(0), and Set is not called.
            if (marked != 0) {
                Under(nullptr, [archiver] { (void)archiver->Confirm(0); });
                return Continue();
            }
        }
    } else if (mode == Archiver::kRestore && archiver->RestoredDataFlag()) {
        // Complete data is merged without asking. Partial data is merged only on a YES; on a NO
        // the space it took on the disks is reclaimed instead.
        bool merge = true;
        if (archiver->RestoredPartialFlag())
            merge = Confirm("SALVAGE PARTIAL", "PROJ? ", 1, "NO", "YES") == 1;
        if (merge) {
            BlinkOpBlock blink(this);
            TapeCatalog *catalog = archiver->Catalog();
            ::DataSet *set = catalog ? catalog->DataSet(archiver->DataSetNumber()) : nullptr;
            status = c ? int(c->MergeProjects(set, &blink)) : 0;
        } else {
            BlinkOpBlock blink(this, " RECLAIMING ALL ");
            int count = 0;
            status = c ? int(c->ReclaimSpace(0, &count, &blink, 0)) : 0;
        }
    }
    if (status != 0) {
        // Storing the status in the archiver is what ends the job: the following ticks find an
        // error, abort until the archiver is idle, and then call Close, which reads the same code.
        archiver->ErrorCode(status);
        RTXDebug::Printf("Archiver::ErrorCode() = %d [%s]\n", status, ErrorText(status));
        return Message(" ARCHIVER ERROR ", nullptr, 0);
    }
    Under(nullptr, [archiver] { (void)archiver->Set(); });
    return Continue();
}

// The status line, refreshed every sixth tick.
void TapeDialog::StatusLine(Archiver *archiver, unsigned long blocks)
{
    // The countdown is reloaded with one less than the period because the refreshing tick counts
    // too: a period of 6 gives one refresh and five skipped ticks. The toggle below works the same
    // way, but counts refreshes and not ticks.
    if (refreshCountdown != 0) {
        --refreshCountdown;
        return;
    }
    refreshCountdown = kRefreshTicks - 1;
    blinkPhase = !blinkPhase;
    if (toggleCountdown == 0) {
        toggleCountdown = kToggleRefreshes - 1;
        reporterToggle = !reporterToggle;
    } else {
        --toggleCountdown;
    }
    const int state = archiver->State();
    const bool working = state == Archiver::kBackingUpFiles || state == Archiver::kRestoringFiles ||
                         state == Archiver::kExportingFiles || state == Archiver::kImportingFiles;
    const TapeReporter *reporter = archiver->Reporter();
    std::string text;
    // The reporter's figures are used only while files are being moved and blocks have been
    // counted. While waiting for a tape the text is blanked on every other refresh, so it blinks.
    if (blocks == 0 || !working || !reporter) {
        text = state == Archiver::kWaitingForTape && !blinkPhase ? "" : archiver->Status().c_str();
    } else if (archiver->RescueFlag() ||
               (archiver->Mode() == Archiver::kRestore && archiver->RestoreSelection() == 2)) {
        // A rescue restore, or one of single projects, has no total to
        // count down. (A later job of another mode keeps the selection of
        // the last restore: only a restore reads it.)
        text = " SIZE UNKNOWN ";
    } else if (reporterToggle &&
               (state == Archiver::kImportingFiles || state == Archiver::kExportingFiles || blocks > kLongJobBlocks)) {
        text = reporter->Status2().c_str();
    } else {
        text = reporter->Status().c_str();
    }
    const char mark = blinkPhase ? '+' : ' ';
    char line[24];
    // One mark, 14 characters of text, padded or cut, and one mark again make exactly 16, so each
    // refresh fully covers the one before.
    std::snprintf(line, sizeof line, "%c%-14.14s%c", mark, text.c_str(), mark);
    Line1(line);
    Display *display = theDisplay;
    if (display)
        display->Lcd()->WriteString(0, 1, line, 1);
    if (state == Archiver::kImportingFiles && archiver->GetReformatFileCount() != 0 && display)
        display->Lcd()->WriteString(0, 0, "  REFORMATTING  ", 1);
}

// ---- the closing work -------------------------------------------------------------

// Projects a restore left with playlist errors: one page each.
bool TapeDialog::ReportIncompleteRestores()
{
    Controller *c = theController;
    ::System *system = c ? c->System() : nullptr;
    ProjectArray *projects = system ? system->Projects() : nullptr;
    if (!projects)
        return false;
    bool partial = false;
    // Entry 0 is left out; projects are looked up from 1.
    for (int n = 1; n < ProjectArray::kEntries; ++n) {
        Project *project = projects->GetProject(n);
        if (!project || project->ErrorCount() == 0)
            continue;
        partial = true;
        RTXDebug::Printf("PROJ%03d partially restored with %d playlist errors\n", n, project->ErrorCount());
        char line[24];
        std::snprintf(line, sizeof line, "  IN PROJECT %d", n);
        RunPage(new MessageDialog("AUDIO INCOMPLETE", line, 0));
        // Clearing the count keeps the same project from being reported again after a later
        // restore, and the state is marked dirty because the project has changed.
        project->ErrorCount(0);
        (void)c->DirtyState(1);
    }
    return partial;
}

// Settles what an import leaves behind. On an error the user may keep partial data, which sets
// partial; otherwise a clipboard import is undone and an imported project is deleted. Waveforms
// are built only when something was kept.
void TapeDialog::FinishImport(Archiver *archiver, int error, bool &partial)
{
    Controller *c = theController;
    ::Prefs *p = P();
    const int destination = p ? p->ImportDestination() : kImportToProject;
    bool waveforms = true;
    // The edit is posted before the error is looked at, so the UndoEdit below has an edit to take
    // back.
    if (destination == kImportToClipboard && c)
        c->PostEdit();
    (void)archiver->DelFile("", 1);
    if (error != 0) {
        if (destination == kImportToClipboard) {
            if (archiver->RestoredDataFlag() && Confirm("SALVAGE PARTIAL", "CLIP? ", 1, "NO", "YES") == 1) {
                partial = true;
            } else {
                if (c)
                    (void)c->UndoEdit();
                waveforms = false;
            }
        } else if (archiver->ProjectNumber() != 0 && archiver->SaveProjectNumber() != 0) {
            if (archiver->RestoredDataFlag() && Confirm("SALVAGE PARTIAL", "PROJ? ", 1, "NO", "YES") == 1) {
                partial = true;
            } else {
                // The current project is set back to the saved number along with the deletion,
                // since ReloadProject later goes to whatever the preferences name as current.
                Under(nullptr, [&] {
                    if (c)
                        (void)c->DeleteProject(archiver->ProjectNumber(), 0);
                    if (p)
                        p->CurProject(archiver->SaveProjectNumber());
                });
                waveforms = false;
            }
        } else {
            waveforms = false;
        }
    }
    if (waveforms && theRI8) {
        BlinkOpBlock blink(this);
        (void)theRI8->MakeWaves(&blink, 1);
        theRI8->GetClipBoardWaveData();
    }
}

void TapeDialog::Unload(Archiver *archiver)
{
    BlinkOpBlock blink(this, kUnloading);
    if (archiver->TapeType() == kHostTapeType)
        RTXDebug::Printf("SCSI scan\n");
    // A negative drive status gets one wait to recover; the disc is ejected only if the status is
    // still negative afterwards.
    if (DVD_status < 0) {
        ShowDVDStatus();
        (void)RTXTask::Sleepus(kDriveBusyMicros);
        if (DVD_status < 0) {
            FileSystem *fs = theFileSystem;
            const int rc = fs ? int(fs->EjectMedia(FileSystem::UseHostConnectedDVD(), 0, 0)) : -1;
            RTXDebug::Printf("Eject DVD to reset status rc %d\n", rc);
        }
    }
    (void)archiver->Reset();
    Step("Reset");
}

// Must run after FinishImport, which may have changed the current project. An import to the
// clipboard returns without a reload. An import to a project also locates to the start of the
// song, and takes that as the start time if the preference asks for it.
void TapeDialog::ReloadProject(Archiver *archiver)
{
    Controller *c = theController;
    ::Prefs *p = P();
    if (!c || !p)
        return;
    const int mode = archiver->Mode();
    if (mode == Archiver::kImport && p->ImportDestination() == kImportToClipboard)
        return;
    BlinkOpBlock blink(this);
    (void)c->GotoProject(p->CurProject(), nullptr);
    if (RI8 *engine = theRI8)
        engine->SetFileParameters(0, 0);
    if (mode == Archiver::kImport && p->ImportDestination() == kImportToProject) {
        ::Song *song = c->Song();
        SampleNumber start = song ? song->SongStart() : SampleNumber();
        if (p->ImportProjectStartTime()) {
            (void)c->StartTime(&start);
            (void)c->DirtyState(1);
        }
        (void)c->GotoSample(&start, 0);
    }
}

// Every volume the recorder's own engines keep is written out (its table
// and folders), then the host is told to write its buffers; both finish
// before the caller goes on.
void TapeDialog::FlushVolumes()
{
    if (FileSystem *fs = theFileSystem)
        for (int id = 0; id < FileSystem::kNumVolumes; ++id) {
            // Unmounted, unchanged and read-only volumes are passed over. A failed update is only
            // logged, so one bad volume does not keep the rest from being written.
            FileVolume *v = fs->Volume(id);
            if (!v || !v->IsMounted() || !v->IsDirty() || v->IsReadOnly())
                continue;
            const err::Code rc = v->Update(1);
            if (rc != err::NoError)
                RTXDebug::Printf("Flush of volume %c: failed rc %d\n", FileSystem::VolumeToLetter(id), int(rc));
        }
    ::sync();
    Step("Flush");
}

// Partial wins over any error, and a cancel over other errors. The cancel wording shrinks as the
// name grows to stay within 16 characters: "EXPORT CANCELLED", "RESTORE CANCEL'D" and "TEMPLATE
// CANCL'D" are each exactly 16.
std::string TapeDialog::ClosingText(const char *name, bool partial, int error)
{
    const size_t length = name ? std::strlen(name) : 0;
    const char *format = nullptr;
    if (partial)
        format = "PARTIAL %s";
    else if (error == err::UserCancelled)
        format = length <= 6 ? "%s CANCELLED" : length == 7 ? "%s CANCEL'D" : "%s CANCL'D";
    else if (error != 0)
        format = "%s FAILED";
    else if (name && std::strcmp(name, "TEMPLATE") == 0)
        format = "%s CREATED";
    else
        format = "%s COMPLETE";
    char text[32];
    std::snprintf(text, sizeof text, format, name ? name : "");
    return text;
}

// The order matters: the import is settled before the archiver is reset, the project is reloaded
// after that, and the volumes are flushed before the archive device is unlocked. The tracks
// semaphore goes back last, when the changes are complete.
int TapeDialog::Close(Archiver *archiver)
{
    // The error is read once, before Unload resets the archiver, and this copy serves all the
    // later steps.
    const int error = archiver->ErrorCode();
    const int mode = archiver->Mode();
    bool partial = false;
    if (mode == Archiver::kRestore)
        partial = ReportIncompleteRestores();
    if (mode == Archiver::kImport)
        FinishImport(archiver, error, partial);
    Unload(archiver);

    archiver->ClearProjectEntries();
    Controller *c = theController;
    if (c) {
        c->ArchiveDirName("");
        c->ArchiveFileName("");
        if (::System *system = c->System())
            system->Projects()->ResetSelected();
    }
    ReloadProject(archiver);

    if (mmcWasOn && theMIDIReceiver)
        theMIDIReceiver->EnableMMC(1);
    if (ninePinWasOn && theSonyTransceiver)
        theSonyTransceiver->Enable(1);
    Step("MachineControl");

    // A user's cancel and a partial result are not reported as failures; the closing text alone
    // tells of them.
    if (error != 0 && error != err::UserCancelled && !partial) {
        RTXDebug::Printf("Archiver::ErrorCode() %d [%s]\n", error, ErrorText(error));
        if (RAMCheck(error, shortName, 1))
            return Dialog::Tick();
    }
    const std::string text = ClosingText(shortName, partial, error);
    if (error == 0 && std::strcmp(shortName, "TEMPLATE") == 0)
        if (FileSystem *fs = theFileSystem)
            if (MorvaDirExplorer *explorer = fs->DirExplorer(archiver->Device()))
                explorer->InitClear();
    RTXDebug::Printf("%s\n", text.c_str());

    FlushVolumes();
    (void)RTXTask::Sleepus(kFlushWaitMicros);
    if (FileSystem *fs = theFileSystem) {
        ::Prefs *p = P();
        (void)fs->Unlock(p ? p->ArchiveDevice() : -1, 0, 0);
    }
    Step("Unlock");
    // The job is over: the tracks view may show what it changed.
    ReleaseTracks();

    if (error == 0 && c) {
        // Write mode 3 queues event 23 and mode 2 queues event 21; both then end without a closing
        // message, as does mode 1. Any other mode falls through to the message. After an error
        // none of this is looked at, so no event is queued for a failed job.
        const int writeMode = c->ArchiveWriteMode();
        if (writeMode == kAudioCDWriteMode || writeMode == kImageWriteMode) {
            const unsigned type = writeMode == kAudioCDWriteMode ? kBurnAudioCDEvent : kMakeImageEvent;
            if (BackgroundTaskManager *tasks = theBackgroundTaskManager)
                (void)tasks->QueueEvent(MorvaEvent(type, 0, 0, 0), 0);
            Step(writeMode == kAudioCDWriteMode ? "Event 23" : "Event 21");
            if (writeMode == kImageWriteMode)
                if (FileSystem *fs = theFileSystem)
                    if (MorvaDirExplorer *explorer = fs->DirExplorer(fs->GetSystemVolumeID()))
                        explorer->InitClear();
            // Set back to 0 so that the next job does not queue the same event again.
            c->ArchiveWriteMode(0);
            return Complete();
        }
        if (writeMode == kNoCloseWriteMode)
            return Complete();
    }
    return Message(text.c_str(), nullptr, 1);
}

// ---- marking the projects of a backup or export -----------------------------------

int TapeDialog::MarkProjects(LongOpBlock *block, bool perSet, bool flatFiles, bool flatFlag, bool allProjects)
{
    Archiver *archiver = theArchiver;
    Controller *c = theController;
    RI8 *engine = theRI8;
    ::DataSet *set = archiver ? archiver->DataSet() : nullptr;
    // Returns 0, the same as success, when there is no archiver, controller or set, so Prepare
    // carries on.
    if (!archiver || !c || !set)
        return 0;
    if (FileVolume *save = engine ? engine->SaveVolume() : nullptr) {
        RTXDebug::Printf("%c: Erasing old backup files\n", save->DriveLetter());
        for (const char *pattern : {"\\BACKUP\\*.TMP", "\\BACKUP\\*.TXT", "\\BACKUP\\*.BIN"})
            (void)save->RemoveFile(pattern);
    }
    // The projects to mark: the selected records of the project list; the
    // export pages select through the archiver's selection instead, which
    // is taken when the list is empty.
    std::vector<std::pair<int, std::string>> chosen;
    // Numbers and names are copied out here, before the set is reset below, so the loop does not
    // depend on the project list.
    for (CProjectData *entry = archiver->ProjectList()->peekHead(); entry; entry = archiver->ProjectList()->next(entry))
        if (entry->Selected())
            chosen.emplace_back(entry->ProjectNum(), entry->ProjectName() ? entry->ProjectName() : "");
    // Saved because ResetAll wipes these flags; they are put back after the reset and again at the
    // end.
    std::vector<int> selection;
    for (int n = 1; n < ProjectArray::kEntries; ++n)
        if (archiver->IsSelected(n))
            selection.push_back(n);
    if (archiver->ProjectList()->isEmpty())
        for (int n : selection)
            chosen.emplace_back(n, archiver->ProjectName(n) ? archiver->ProjectName(n) : "");

    if (engine)
        (void)engine->ClearMarks();
    archiver->BackupMap()->Reset();
    set->ResetAll();
    // Resetting the set clears its project flags, which are the selection.
    for (int n : selection)
        archiver->SelectProject(n);

    // Adds the marked blocks of each installed, non-empty group to the set. A project number of 0
    // stands for the whole set and only leaves out the log line.
    auto addGroupCounts = [&](int project) {
        for (int group = 0; group < Archiver::kDiskGroups; ++group) {
            const unsigned long count = archiver->BackupMap()->GroupCount(group);
            if (!engine || !engine->InstalledFlag(group) || count == 0)
                continue;
            set->AddGroupCount(group, count);
            if (project > 0)
                RTXDebug::Printf("MarkProject(%d): %08lu blocks marked\n", project, count);
        }
    };
    int status = 0;
    for (const auto &[n, name] : chosen) {
        if (block)
            block->Printf(" MARK PROJ %03d  ", n);
        status = int(c->MarkProject(n, set));
        // With grouping 1 a set holds one project and takes its name, so the loop stops after the
        // first one unless all projects are wanted. In that case the marks and the map are cleared
        // between projects, so the next project's group counts do not include this one's blocks.
        if (archiver->Grouping() == 1) {
            set->Name(name.c_str());
            if (perSet) {
                (void)c->AddWaveforms(set);
                archiver->ProjectNumber(n);
                (void)c->AdjustProject(n);
                addGroupCounts(n);
            }
            if (!allProjects)
                break;
            if (engine)
                (void)engine->ClearMarks();
            archiver->BackupMap()->Reset();
        }
        if (flatFiles) {
            {
                Grafix *g = theGrafix;
                // The semaphore is taken only if it is not held already: waiting for it a second
                // time would block on a Signal that the holder itself has to give.
                if (g && !HoldsUpdateTracks()) {
                    RTXSemaphoreBlock hold(g->UpdateTracksSem());
                    (void)c->AddFlatFiles(n, set, flatFlag);
                } else {
                    (void)c->AddFlatFiles(n, set, flatFlag);
                }
            }
            archiver->ProjectNumber(n);
            if (!allProjects)
                break;
        }
    }
    // With grouping 0 all chosen projects share one set, so the waveforms and group counts are
    // added once, after the loop has marked every project.
    if (perSet && archiver->Grouping() == 0) {
        (void)c->AddWaveforms(set);
        for (int p = 1; p < ProjectArray::kEntries; ++p)
            if (archiver->IsSelected(p)) {
                archiver->ProjectNumber(p);
                (void)c->AdjustProject(p);
            }
        addGroupCounts(0);
    }
    // Marking copies the project entries into the set: the selection is
    // put back as it was.
    for (int n : selection)
        archiver->SelectProject(n);
    if (allProjects)
        archiver->AddBlockCount(int(set->BlockCount()));
    return status;
}
