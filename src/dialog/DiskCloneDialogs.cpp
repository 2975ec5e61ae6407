/*
 * Two chains of panel pages run here: one starts a background clone of a disk, the other sets up a
 * mirrored pair. In both, a chooser's Accept() checks the selected volume and pushes the next page
 * one level deeper, handing the ids on through its constructor. The clone chain ends by queueing a
 * job; the progress page then polls the background manager from Tick(), and a cancel is a request
 * whose outcome arrives by the same route. The mirror chain queues no job: its confirmation page
 * works inside Accept(), storing the pair, unmounting, optionally initialising, then mounting.
 */
#include "dialog/DiskCloneDialogs.h"

#include <cstdio>
#include <cstring>

#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "control/EnableEditsPeer.h"
#include "dialog/DialogManager.h"
#include "dialog/DiskPageVolumes.h"
#include "dialog/PanelKey.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/EngineGlobals.h"
#include "volume/FileVolume.h"

namespace {

using diskpage::LabelOf;
using diskpage::MountedByEngine;
using diskpage::VolumeOf;

// False as well when the id resolves to no volume, so the mirror choosers refuse such a disk with
// the same message as a non-audio one.
bool IsAudio(int id)
{
    FileVolume *v = VolumeOf(id);
    return v && v->IsAudioVolume();
}

// The keys that ask to leave a progress page: MENU/PREV, the front panel's
// MENU and CANCEL.
bool AsksToLeave(unsigned key)
{
    return key == panelkey::kMenuPrev || key == panelkey::kMenuEscFP || key == panelkey::kCancel;
}

// A message page at level 0, shown and waited for.
void WaitForMessage(const char *line0, const char *line1)
{
    // Pushing puts the page up and ProcessDialog() then runs it, so the caller goes on to its next
    // message or question after this one. Without a manager nothing is shown and the caller simply
    // continues.
    DialogManager *manager = theDialogManager;
    if (!manager)
        return;
    manager->PushDialog(new MessageDialog(line0, line1, 0));
    manager->ProcessDialog();
}

// The size of a volume's device in bytes (64 bits); the volume's own
// capacity by its path when the device gives none.
long long DiskBytes(int id)
{
    // The result is -1 when there is no file system to ask. A device answer counts only if the
    // call succeeds and both numbers are nonzero, since a zero in either would make the disk look
    // empty.
    FileSystem *fs = theFileSystem;
    if (!fs)
        return -1;
    unsigned long count = 0, size = 0;
    // The count is widened before the multiplication, because the product can exceed 32 bits:
    // 8388608 blocks of 512 bytes are 4294967296 bytes, one more than a 32-bit unsigned long can
    // hold.
    if (fs->GetDeviceSize(id, &count, &size, nullptr) == err::NoError && count && size)
        return static_cast<long long>(static_cast<unsigned long long>(count) * size);
    char path[4] = {FileSystem::VolumeToLetter(id), ':', '\0'};
    return fs->Capacity(path);
}

}  // namespace

// ---- CopyDiskSourceDialog ---------------------------------------------------

CopyDiskSourceDialog::CopyDiskSourceDialog(int level) : AudioStorageDeviceDialog("CLONE FROM DISK:", 0, level) {}

int CopyDiskSourceDialog::Accept()
{
    // A negative result from the base class means there is no selection to act on, so the page
    // stays and SelectedVolumeID() is not read.
    if (AudioStorageDeviceDialog::Accept() < 0)
        return Continue();
    const int source = SelectedVolumeID();
    if (FileSystem::IsProtected(source))
        return Message("CAN'T CLONE THE ", "  SYSTEM DISK   ", 1);
    if (MountedByEngine(source))
        return Message(" UNMOUNT AUDIO  ", " DISK TO CLONE  ", 1);
    // The next page sits on top of this one, which stays open underneath; that is why MENU/PREV in
    // the destination chooser has two pages to leave.
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new CopyDiskDestDialog(source, Level() + 1));
    return Continue();
}

// ---- CopyDiskDestDialog -----------------------------------------------------

int CopyDiskDestDialog::answer = 0;

CopyDiskDestDialog::CopyDiskDestDialog(int source, int level)
    : AudioStorageDeviceDialog("CLONE TO DISK:", 0, level), source(source)
{}

int CopyDiskDestDialog::ButtonPress(unsigned key)
{
    if (key == panelkey::kMenuPrev) {
        Finish();
        return 2;  // this chooser and the source chooser
    }
    return AudioStorageDeviceDialog::ButtonPress(key);
}

int CopyDiskDestDialog::Accept()
{
    if (AudioStorageDeviceDialog::Accept() < 0)
        return Continue();
    const int destination = SelectedVolumeID();
    if (FileSystem::IsProtected(destination))
        return Message("CAN'T CLONE TO  ", "THE SYSTEM DISK ", 1);
    // The destination is about to be overwritten sector by sector, so it must not be in use by the
    // engine; the source chooser applies the same test to its own disk.
    if (MountedByEngine(destination))
        return Message(" UNMOUNT AUDIO  ", " DISK TO CLONE  ", 1);
    if (destination == source)
        return Message("CAN'T CLONE DISK", "   TO ITSELF    ", 0);
    // The variable is static, so the address given to the confirmation stays valid whatever
    // becomes of this chooser. It is cleared first so that an earlier YES cannot linger when the
    // new question is left unanswered.
    answer = 0;
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new CloneDiskConfirmDialog(source, destination, &answer, Level() + 1));
    return Continue();
}

// ---- CloneDiskConfirmDialog -------------------------------------------------

CloneDiskConfirmDialog::CloneDiskConfirmDialog(int source, int destination, int *answer, int level)
    : ConfirmDialog("ARE YOU SURE?", nullptr, answer, "NO", "YES", 0, level), source(source), destination(destination),
      answer(answer)
{}

// Each id is masked to eight bits so that it cannot spill into the neighbouring field or the copy
// flag. Source 2 and destination 3 give 0x10000 | 0x300 | 0x02 = 0x10302.
unsigned CloneDiskConfirmDialog::JobParameter(int source, int destination)
{
    return kExactCopy | ((unsigned(destination) & 0xffu) << 8) | (unsigned(source) & 0xffu);
}

// Nothing is queued until the answer, the sizes and the background manager have all been checked;
// each refusal returns before the job's status is touched.
int CloneDiskConfirmDialog::Accept()
{
    // Choice 1 is the second label, YES; any other value counts as NO. The result is also written
    // through the caller's pointer, if there is one.
    const int yes = Choice() == 1 ? 1 : 0;
    if (answer)
        *answer = yes;
    CursorOff();
    if (!yes)
        return Message("CLONE CANCELLED", nullptr, 1);

    char sourcePath[4] = {FileSystem::VolumeToLetter(source), ':', '\0'};
    char destPath[4] = {FileSystem::VolumeToLetter(destination), ':', '\0'};
    const long long sourceBytes = DiskBytes(source);
    const long long destBytes = DiskBytes(destination);
    RTXDebug::Printf("Clone Disk: %s (%lld) -> %s (%lld)\n", sourcePath, sourceBytes, destPath, destBytes);
    // A smaller destination is a warning, not a refusal: the user sees how much is lacking and may
    // still go on. Equal sizes pass without a question.
    if (destBytes < sourceBytes) {
        char text[32];
        FileSystem::SizeString(text, sourceBytes - destBytes);
        // The bound is the room left after the size text, less one for the terminator that strncat
        // adds itself.
        std::strncat(text, " XTRA REQ'D", sizeof text - std::strlen(text) - 1);
        WaitForMessage("NOT ENOUGH SPACE", text);
        if (ConfirmCC(" MAY LOSE AUDIO ", "PROCEED?", 0, "NO", "YES") != 1)
            return Message("CLONE CANCELLED", nullptr, 1);
    }
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    // This test has to come before the status reset below, which would otherwise overwrite the
    // state of a job still running.
    if (tasks && tasks->IsTaskRunning())
        return Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
    // A job that was not queued is no clone under way.
    if (!tasks)
        return Message("CLONE FAILED", nullptr, 1);
    // The reset must precede the queueing. The manager could still hold the end status of an
    // earlier job, and the new progress page would take it for the end of this one on its first
    // tick.
    tasks->Status(BackgroundTaskManager::kIdle);
    // A nonzero result means the event was not queued, so no progress page is pushed; that page
    // would wait for an end that never comes.
    if (tasks->QueueEvent(MorvaEvent(BackgroundTaskManager::kClone, JobParameter(source, destination), 0, 0), 0))
        return Message("CLONE FAILED", nullptr, 1);
    char label[24];
    std::snprintf(label, sizeof label, "%s->%s", LabelOf(source), LabelOf(destination));
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new CopyProgressDialog(label, Level() + 1));
    return Continue();
}

// ---- CopyProgressDialog -----------------------------------------------------

CopyProgressDialog::CopyProgressDialog(const char *label, int level)
    : MessageProgressDialog("CLONE           ", "IN PROGRESS...  ", level)
{
    // The text is copied because the caller's label is a local array that is gone once its
    // Accept() returns. A null label becomes an empty one, and a long one is cut to fit.
    std::snprintf(this->label, sizeof this->label, "%s", label ? label : "");
}

int CopyProgressDialog::ButtonPress(unsigned key)
{
    // The conditions are tested left to right, so the question appears only for a leaving key
    // while the job has not ended. YES is preselected here, unlike in the questions that start a
    // clone.
    if (AsksToLeave(key) && !ended && Confirm("CANCEL CLONE?", 1, "NO", "YES") == 1)
        if (BackgroundTaskManager *tasks = theBackgroundTaskManager)
            tasks->RequestCancel();
    return Continue();  // the page stays until the job ends
}

// Tick() calls this after checking that the manager exists and its status is kWatched; the pointer
// is not tested again here.
void CopyProgressDialog::ShowRunning()
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    BgDiskReporter *reporter = tasks->DiskReporter();
    char line0[40], line1[40];
    // Narrowing to int first lets a block number held as unsigned 0xFFFFFFF9 match -7 even where
    // long is 64 bits wide.
    if (static_cast<long>(static_cast<int>(reporter->CurrentBlock())) == kMappingWaves) {
        std::snprintf(line0, sizeof line0, "CLONE %s         ", label);
        std::snprintf(line1, sizeof line1, "MAPPING WAVES...");
    } else {
        // The 3 is the field width taken by the asterisk, so 7 prints as "  7%" and the line keeps
        // its length as the number grows.
        std::snprintf(line0, sizeof line0, "CLONE %s %*d%%", label, 3, reporter->Progress());
        // For example, 3725 seconds give 62 minutes and 5 seconds, shown as "TIME LEFT  62:05".
        // The longest time shown is 998:59; from 59940 seconds on, the dashes appear instead.
        const int seconds = reporter->SecondsLeft();
        const int minutes = seconds / 60;
        if (minutes >= kNoEstimateMinutes)
            std::snprintf(line1, sizeof line1, "TIME LEFT  --:--");
        else
            std::snprintf(line1, sizeof line1, "TIME LEFT %3d:%02d", minutes, seconds % 60);
    }
    // Ticks come far more often than the text changes, so the display is refreshed once at the
    // end, and only if at least one line differs.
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
}

void CopyProgressDialog::ShowFailure(int error)
{
    if (error == err::SCSICheckCondition) {
        // The values start at zero because the call's result is ignored; whatever it leaves unset
        // is shown as zero. Key 3, code 0x11 and qualifier 0 read "K=3H C=11H Q=00H", exactly 16
        // characters.
        int id = 0, key = 0, code = 0, qualifier = 0;
        (void)FileSystem::LastSenseData(&id, &key, &code, &qualifier);
        char line0[24], line1[24];
        std::snprintf(line0, sizeof line0, "SCSI ERROR ID=%02x", id);
        std::snprintf(line1, sizeof line1, "K=%01xH C=%02xH Q=%02xH", key, code, qualifier);
        // This page is waited for, so the user sees it before the one with the numbers replaces
        // it.
        WaitForMessage("SCSI ERR DETECTD", "PRESS ANY BUTTON");
        (void)Message(line0, line1, 1);
    } else if (error == err::DiskFull) {
        (void)Message("DISK TOO SMALL", nullptr, 1);
    } else {
        (void)Message("CLONE FAILED", nullptr, 1);
    }
}

int CopyProgressDialog::Tick()
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    // Once an end has been reported, later ticks do nothing; the manager's status can stay at its
    // end value, and the message would otherwise come up again.
    if (ended || !tasks)
        return Continue();
    switch (tasks->Status()) {
    case BackgroundTaskManager::kWatched: ShowRunning(); break;
    case BackgroundTaskManager::kCancelled:
        ended = true;
        (void)Message("CLONE CANCELLED", nullptr, 1);
        break;
    case BackgroundTaskManager::kFinished:
        ended = true;
        (void)Message("CLONE COMPLETE", nullptr, 1);
        break;
    case BackgroundTaskManager::kFailed:
        // The flag is set before the failure pages, since the SCSI case waits for a key and the
        // end must already count as handled by then.
        ended = true;
        ShowFailure(tasks->Error());
        break;
    default: break;  // not started yet, or a cancel asked for
    }
    return Continue();
}

// ---- DiskMirrorMasterDialog -------------------------------------------------

DiskMirrorMasterDialog::DiskMirrorMasterDialog(int level) : AudioStorageDeviceDialog("MOUNT MAIN DISK:", 0, level) {}

int DiskMirrorMasterDialog::Accept()
{
    if (AudioStorageDeviceDialog::Accept() < 0)
        return Continue();
    const int main = SelectedVolumeID();
    // Both halves of a pair must be audio volumes. The main disk is tested here, so the mirror
    // chooser has only its own selection left to test.
    if (!IsAudio(main))
        return Message(" MAIN DISK MUST ", " BE AUDIO DISK  ", 0);
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new DiskMirrorSlaveDialog(main, Level() + 1));
    return Continue();
}

// ---- DiskMirrorSlaveDialog --------------------------------------------------

DiskMirrorSlaveDialog::DiskMirrorSlaveDialog(int main, int level)
    : AudioStorageDeviceDialog("MIRROR TO DISK:", 0, level), mainID(main)
{}

int DiskMirrorSlaveDialog::ButtonPress(unsigned key)
{
    if (key == panelkey::kMenuPrev) {
        Finish();
        return 2;  // this chooser and the main-disk chooser
    }
    return AudioStorageDeviceDialog::ButtonPress(key);
}

int DiskMirrorSlaveDialog::Accept()
{
    if (AudioStorageDeviceDialog::Accept() < 0)
        return Continue();
    const int mirror = SelectedVolumeID();
    // Comparing ids comes first: the main disk has already passed the audio test, so choosing it
    // again would not be caught by the test below.
    if (mirror == mainID)
        return Message("  CAN'T MIRROR  ", " DISK TO ITSELF ", 0);
    if (!IsAudio(mirror))
        return Message(" MIRROR MUST BE ", "   AUDIO DISK   ", 0);
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new DiskMirrorConfirmDialog(mainID, mirror, Level() + 1));
    return Continue();
}

// ---- DiskMirrorConfirmDialog ------------------------------------------------

DiskMirrorConfirmDialog::DiskMirrorConfirmDialog(int main, int mirror, int level)
    : SelectionDialog(level, 0, 0), mainID(main), mirrorID(mirror)
{}

const char *DiskMirrorConfirmDialog::FormatString()
{
    return configuring ? "MIRROR DISK:    \n+ CONFIGURING  +" : "ARE DISKS EXACT \nCOPIES?  &NO &YES ";
}

// While configuring, SelectionDialog's drawing is bypassed and CursorDialog's is called directly,
// because the question and its choices no longer apply. The cursor is switched off and both LCD
// lines are written in full.
void DiskMirrorConfirmDialog::Refresh()
{
    if (!configuring) {
        SelectionDialog::Refresh();
        return;
    }
    CursorDialog::Refresh();
    CursorOff();
    if (Display *display = theDisplay) {
        display->Lcd()->WriteString(0, 0, "MIRROR DISK:    ", 1);
        display->Lcd()->WriteString(0, 1, "+ CONFIGURING  +", 1);
    }
}

// The page's own question decides which way this goes. YES, the disks are exact copies, leads to
// one more confirmation and 0; NO leads to the offer to initialise and 1. Declining either
// follow-up gives -1.
int DiskMirrorConfirmDialog::AskInitialise()
{
    char question[24];
    std::snprintf(question, sizeof question, "INIT %s + %s? ", LabelOf(mainID), LabelOf(mirrorID));
    if (Choice() == 1)
        return Confirm("ARE YOU SURE?", 0, "NO", "YES") == 1 ? 0 : -1;
    return Confirm(question, "", 0, "NO", "YES") == 1 ? 1 : -1;
}

// Returns true to go on. On false, *result holds the value Accept() must return; on true it is
// left untouched. *waves is set only when the disks are to be initialised.
bool DiskMirrorConfirmDialog::CheckSizes(bool initialise, int *waves, int *result)
{
    FileSystem *fs = theFileSystem;
    unsigned long mainBlocks = 0, mainSize = 0, mirrorBlocks = 0, mirrorSize = 0;
    if (!fs || fs->CheckVolume(unsigned(mainID), &mainBlocks, &mainSize, nullptr, nullptr) != err::NoError ||
        fs->CheckVolume(unsigned(mirrorID), &mirrorBlocks, &mirrorSize, nullptr, nullptr) != err::NoError) {
        *result = Message("CANT CHECK DISKS", nullptr, 1);
        return false;
    }
    if (mirrorBlocks < mainBlocks) {
        *result = Message("MIRROR TOO SMALL", nullptr, 1);
        return false;
    }
    // Disks whose contents are kept skip the limit and the questions below, which concern
    // formatting alone.
    if (!initialise)
        return true;
    // Both disks are initialised, so both are held to the limit: the
    // mirror may well be the larger of the two.
    for (const unsigned long long bytes : {static_cast<unsigned long long>(mainBlocks) * mainSize,
                                           static_cast<unsigned long long>(mirrorBlocks) * mirrorSize}) {
        // The limit itself is allowed: 2147483648 blocks of 512 bytes make exactly 1 << 40 bytes
        // and pass, while one block more is refused.
        if (bytes > kAudioLimit) {
            char size[16];
            FileSystem::SizeString(size, static_cast<long long>(bytes));
            RTXDebug::Printf("Drive too large to format as Audio:MORVA_BWAV: %s\n", size);
            *result = Message("CANT INIT MIRROR", " DISK OVER 1 TB ", 0);
            return false;
        }
    }
    *waves = Confirm("INIT FOR WAVES?", 1, "NO", "YES") == 1 ? 1 : 0;
    // This is the last question before anything is changed, and NO is preselected. Up to here a
    // cancel leaves the disks, the preferences and the mounts as they were.
    if (Confirm("ERASE OLD DATA?", 0, "NO", "YES") != 1) {
        *result = Message("MIRROR CANCELLED", nullptr, 1);
        return false;
    }
    return true;
}

void DiskMirrorConfirmDialog::StorePair() const
{
    Controller *c = theController;
    ::Prefs *prefs = c ? c->Prefs() : nullptr;
    if (!prefs)
        return;
    // The names start empty: the file system names only host volumes.
    char mainName[256] = {}, mirrorName[256] = {};
    if (FileSystem *fs = theFileSystem) {
        fs->GetDeviceName(mainID, mainName);
        fs->GetDeviceName(mirrorID, mirrorName);
    }
    prefs->SingleDiskConfigID(mainID);
    // The configured bit shares the byte with the id, so mirror 3 is stored as 0x83; code that
    // reads the preference must mask the bit off to get the volume id back.
    prefs->DualDiskMirrorID(mirrorID | kMirrorConfigured);
    prefs->SingleDiskConfigName(mainName);
    prefs->DualDiskMirrorName(mirrorName);
    (void)c->DirtyState(4);
    (void)c->SaveState(0);
}

// The recorder's disks must already be unmounted when this runs; Accept() sees to that. The first
// error is kept and makes the remaining stages, and the other disk in the same stage, be skipped.
int DiskMirrorConfirmDialog::InitialiseBoth(int waves)
{
    FileSystem *fs = theFileSystem;
    RI8 *engine = theRI8;
    if (!fs || !engine)
        return err::NoVolume;
    int error = 0;
    {
        // Each stage has its own braces so that its block object is destroyed, and its blinking
        // text ended, before the next stage begins.
        BlinkOpBlock block(this, "   UNMOUNTING   ");
        for (int id : {mainID, mirrorID})
            if (error == 0 && id != FileSystem::kDVDID)
                error = fs->UnMountRemovableVolume(id);
    }
    if (error == 0) {
        BlinkOpBlock block(this, "  INITIALIZING  ");
        // Both disks get the same parameters from one loop, so their layouts cannot drift apart if
        // a value is changed later.
        for (int id : {mainID, mirrorID})
            if (error == 0)
                error = engine->InitDisk({.volume = id,
                                          .clusterBytes = kClusterBytes,
                                          .metaClusters = kMetaClusters,
                                          .kind = kAudioKind,
                                          .waves = waves != 0,
                                          .label = nullptr});
    }
    if (error == 0) {
        BlinkOpBlock block(this, "    MOUNTING    ");
        fs->MountAllHostVolumes(0);
    }
    if (error != 0)
        RTXDebug::Printf("Mirror init of %s + %s failed [%s]\n", LabelOf(mainID), LabelOf(mirrorID), ErrorText(error));
    return error;
}

int DiskMirrorConfirmDialog::Accept()
{
    CursorOff();
    const int initialise = AskInitialise();
    // The -1 must be caught here, because further down the value is used as a plain yes or no and
    // -1 would count as yes.
    if (initialise < 0)
        return Message("MIRROR CANCELLED", nullptr, 1);
    int waves = 0;
    int result = 0;
    if (!CheckSizes(initialise != 0, &waves, &result))
        return result;

    // The flag must be set before Refresh(), which reads it to choose between the question and the
    // configuring text.
    configuring = 1;
    Refresh();
    StorePair();

    RI8 *engine = theRI8;
    // The engine has to let go of its disks before the mirror is set or a disk is initialised. If
    // unmounting fails, the method ends here and mirroring is not switched on.
    if (engine && engine->MountedFlag())
        if (const int unmounted = CommonUnmount(0, 0, 1))
            return CommonAfterUnmount(unmounted, 1, 0);

    // The pair is handed over before mirroring is made active, so that it does not become active
    // with an earlier pair or none.
    if (FileSystem *fs = theFileSystem)
        fs->SetMirrorParameters(mainID, mirrorID);
    FileSystem::MirrorActive(1);
    // The flag is cleared first and EnableEdits() called after it, so the call works from the new
    // value.
    MORVA_allowEditsFlag = 0;
    controlpeer::EnableEdits();

    // Mounting is tried only if initialising succeeded or was not asked for. Either way one error
    // value reaches CommonAfterMount(), which gives the page's result.
    int error = initialise ? InitialiseBoth(waves) : 0;
    if (error == 0)
        error = CommonMount(1);
    return CommonAfterMount(error, 1, 0, 1);
}
