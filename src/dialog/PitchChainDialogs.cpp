/*
 * Takes the tracks and an amount in cents, then hands the pitch change to a background job. The
 * track page stores its mask in the edit record and pushes the value page. There Accept rejects
 * zero, makes sure no other job is in the way, prepares the undo level and the archiver, and
 * queues the export job last. The pages do not wait for that job to finish.
 */
#include "dialog/PitchChainDialogs.h"

#include <cstdio>

#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DoFilesDialog.h"
#include "dialog/NumericField.h"
#include "dialog/RunningJob.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "panel/MorvaEvent.h"
#include "platform/VolumeRoster.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr int kValueFieldId = 1;
// The value stands over the "xxxx.xx" of "  xxxx.xx cents".
constexpr int kValueColumn = 2, kValueWidth = 7, kDecimals = 2;
// The archiver's settings of the export: broadcast-wave files, one per
// track, the range between the marks.
constexpr int kWaveFormat = 1, kLinearMode = 1;
constexpr int kExportWriteMode = 1;
constexpr int kExportTypeMono = 0;

// The jobs the page may cancel: copy, move and export.
bool Cancellable(int operation)
{
    return operation == BackgroundTaskManager::kCopy || operation == BackgroundTaskManager::kMove ||
           operation == BackgroundTaskManager::kExportCopy;
}

}  // namespace

// ---- the tracks -----------------------------------------------------------------

PitchFromTracksDialog::PitchFromTracksDialog(int firstStep, int level)
    : ChainTracksDialog(editchain::kPitch, firstStep, level)
{
    // A new change starts at 0 cents, never at the last change's.
    if (!firstStep)
        return;
    Controller *c = theController;
    if (::System *system = c ? c->System() : nullptr)
        system->NPE()->PitchChange(0);
}

int PitchFromTracksDialog::Accept()
{
    Controller *c = theController;
    // With no track chosen the page simply stays open; nothing is stored or pushed.
    if (!c || c->EditMask().IsZero())
        return Continue();
    SourceTracksDialog::Accept();
    Edit_Edit->FromTracksLogical(c->EditMask());
    editchain::Push(new PitchDeltaDialog(Level() + 1));
    return Continue();
}

// ---- the change -----------------------------------------------------------------

PitchDeltaDialog::PitchDeltaDialog(int level) : FieldDialog(level, 0, 0) {}

void PitchDeltaDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "PITCH CORRECTION"));
    AddField(new StaticField(0, 0, 1, "  xxxx.xx cents"));
    // Seven columns hold the longest value exactly: -99900 with two decimals reads "-999.00". The
    // field starts from the record, so a modify shows the previous change.
    valueField = new NumericField(kValueFieldId, kValueColumn, 1, kValueWidth, Edit_Edit->PitchChange(), kMinimum,
                                  kMaximum, numeric::kRight);
    valueField->DecimalPoint(kDecimals);
    AddField(valueField);
}

const char *PitchDeltaDialog::Selection() { return valueField ? valueField->Selection() : ""; }

bool PitchDeltaDialog::JobMayStart()
{
    Grafix *g = theGrafix;
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    // With no job shown as running, or no manager to run one, there is nothing to wait for.
    if (!g || !tasks || !g->BackgroundTaskLCDOnFlag())
        return true;
    char code[16] = {};
    tasks->OpCode(code);
    if (Cancellable(tasks->Operation())) {
        // The code holds at most 15 characters and the rest of the text 12, so 27 plus the
        // terminator fit into 32.
        char question[32];
        std::snprintf(question, sizeof question, "%s IN PROGRESS", code);
        // The archiver is set up only once the job has stopped: a running
        // export still reads its settings.
        if (Confirm(question, "CANCEL?", 1, "NO", "YES") == 1 && runningjob::CancelAndAwaitStop(this))
            return true;
    }
    // Reached for a job of another kind, for NO, and for a job that did not stop in time; all
    // three are refused alike.
    RTXDebug::Printf("%s running, can't queue the pitch change\n", code);
    (void)Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
    return false;
}

// Makes the settings first, then selects and resets the device, and only then fills the data set.
// The block count is read from that set, so it has to come after the files are added; a missing
// set counts as 0 blocks.
void PitchDeltaDialog::PrepareExport()
{
    Controller *c = theController;
    Archiver *archiver = theArchiver;
    if (!c || !archiver) {
        RTXDebug::Printf("PitchDeltaDialog: no archiver, nothing marked\n");
        return;
    }
    archiver->WaveFormat(kWaveFormat);
    archiver->LinearMode(kLinearMode);
    archiver->TimeRange(Archiver::kMarkInOut);
    archiver->ArchiveTracks(c->EditMask());
    c->ArchiveWriteMode(kExportWriteMode);
    if (::Prefs *prefs = c->Prefs())
        prefs->ExportType(kExportTypeMono);
    (void)c->DirtyState(Controller::kDirtyPrefs);
    archiver->ResetDevice();
    const int volume = FileSystem::OpSysVolume();
    archiver->Device(volume);
    // The boot volume is looked up only for the trace line; the export goes to the volume set
    // above.
    platform::HostVolumeInfo boot;
    const int device = platform::BootHostVolume(&boot) ? boot.device : -1;
    RTXDebug::Printf("Export to device %x (%x)\n", unsigned(volume), unsigned(device));
    (void)archiver->Reset();
    const ::Prefs *prefs = c->Prefs();
    ::DataSet *set = archiver->DataSet();
    (void)c->AddFlatFiles(prefs ? prefs->CurProject() : 0, set, false);
    archiver->AddBlockCount(set ? int(set->BlockCount()) : 0);
    RTXDebug::Printf("Total: %08lx blocks marked\n", archiver->TotalBlockCount());
}

int PitchDeltaDialog::Accept()
{
    // The value is in hundredths of a cent: 100.00 cents, one semitone, arrives as 10000.
    const int change = int(valueField->Value());
    if (change == 0)
        return Message("NO PITCH CHANGE", nullptr, 1);
    // Comes before the first write, so a refusal leaves the recorded change, the undo level and
    // the archiver untouched.
    if (!JobMayStart())
        return Continue();
    Controller *c = theController;
    Edit_Edit->PitchChange(change);
    {
        BlinkOpBlock blink(this, "     WORKING    ");
        Edit_SetData();
        if (c)
            (void)c->PreEdit(kPitchOperation);
        PrepareExport();
        // Queued last, because the job works from the undo level and archiver settings made just
        // above.
        if (BackgroundTaskManager *tasks = theBackgroundTaskManager)
            (void)tasks->QueueEvent(MorvaEvent(kExportJob, 0, 0, 0), 0);
    }
    // Runs after the block has ended the working display, and without waiting for the queued job.
    if (c)
        c->PostEdit();
    return Dialog::Accept();
}
