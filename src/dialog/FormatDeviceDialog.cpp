/*
 * Leads the user from choosing a disk to a queued format job, in two pages. The first refuses
 * disks that must not be formatted, asks for confirmation and tries a mount to learn whether the
 * disk holds a volume. It passes the volume number and that finding to the second, which asks for
 * the type and queues the job for the background task. The optical drive is unmounted from the
 * host by the first page, any other disk by the second, just before queueing.
 */
#include "dialog/FormatDeviceDialog.h"

#include <cstdio>

#include "bgtask/BackgroundTaskManager.h"
#include "dialog/DialogManager.h"
#include "dialog/DiskPageVolumes.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "panel/BlinkOpBlock.h"
#include "panel/MorvaEvent.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

namespace {

// The format job's parameter: bit 16 says the volume is given.
constexpr unsigned kVolumeGiven = 0x10000u;

using diskpage::VolumeOf;

}  // namespace

// ---- FormatDeviceDialog -----------------------------------------------------

FormatDeviceDialog::FormatDeviceDialog(int menuValue, int level)
    : AudioStorageDeviceDialog("FORMAT DISK:", 1, level), menuValue(menuValue)
{}

int FormatDeviceDialog::Accept()
{
    // A negative result from the base page means no disk was accepted, so the page stays as it is.
    if (AudioStorageDeviceDialog::Accept() < 0)
        return Continue();
    const int volume = SelectedVolumeID();
    if (FileSystem::IsProtected(volume))
        return Message("CAN'T INIT THE  ", "SYSTEM DISK     ", 1);
    if (RI8 *engine = theRI8; engine && engine->IsMountedAudioVolume(volume))
        return Message(" CAN'T FORMAT ", " A MOUNTED DISK ", 1);

    FileSystem *fs = theFileSystem;
    char question[24];
    if (fs && volume == FileSystem::kDVDID && fs->IsDVD_RAM(volume))
        std::snprintf(question, sizeof question, "FORMAT DVD-RAM?");
    else if (fs && volume == FileSystem::kDVDID && fs->IsBD_RE(volume))
        std::snprintf(question, sizeof question, "FORMAT BD-RE?");
    else {
        // At most three characters of the label are used, so that "FORMAT DISK ABC?" just fills 16
        // columns.
        FileVolume *v = VolumeOf(volume);
        std::snprintf(question, sizeof question, "FORMAT DISK %.3s?", v ? v->DriveLabel() : "?");
    }
    if (Confirm(question, 0, "NO", "YES") != 1)
        return Message("FORMAT CANCELLED", nullptr, 1);

    // The host has to let go of the optical disc before the trial mount below.
    if (volume == FileSystem::kDVDID) {
        BlinkOpBlock block(this, "   UNMOUNTING   ");
        RTXDebug::Printf("Unmounting optical disk\n");
        if (fs)
            fs->UnmountAllHostVolumes(1);
    }
    int hasData = 0;
    {
        BlinkOpBlock block(this, "    CHECKING    ");
        FileVolume *v = VolumeOf(volume);
        // A mount that succeeds is the sign of old data, and the volume is released again straight
        // away. "No volume" or any other failure leaves hasData at 0, and the next page then skips
        // its erase question.
        if (fs && fs->CheckVolume(unsigned(volume), nullptr, nullptr, nullptr, nullptr) == err::NoError && v) {
            const err::Code mounted = v->Mount(0);
            if (mounted == err::NoVolume) {
                RTXDebug::Printf("No volume to init\n");
            } else if (mounted == err::NoError) {
                hasData = 1;
                (void)v->Unmount(0);  // only looked at: nothing was written
            }
        }
    }
    if (fs && fs->IsDisk(volume)) {
        if (DialogManager *manager = theDialogManager)
            manager->PushDialog(new FormatTypeDialog(volume, hasData, 0));
        return Continue();
    }
    return Message("NOT IMPLEMENTED", nullptr, 1);
}

// ---- FormatTypeDialog -------------------------------------------------------

FormatTypeDialog::FormatTypeDialog(int volume, int hasData, int level)
    : SelectionDialog(level, 0, 0), volume(volume), hasData(hasData)
{}

// QUICK is choice 0 and FULL is choice 1. Accept passes this number on as the type in the job
// parameter.
const char *FormatTypeDialog::FormatString() { return "FORMAT TYPE:\n  &QUICK   &FULL  "; }

// Packs the type into bits 0 to 7 and the volume into bits 8 to 15. Volume 3 with type 1 gives
// 0x10301. The masks keep an outsized value from spilling into its neighbour or into the flag bit.
unsigned FormatTypeDialog::JobParameter(int volume, int type)
{
    return kVolumeGiven | ((unsigned(volume) & 0xffu) << 8) | (unsigned(type) & 0xffu);
}

int FormatTypeDialog::Accept()
{
    const int type = Choice();
    CursorOff();
    // A disk without old data needs no second question, so the answer starts as yes.
    bool goOn = true;
    if (hasData)
        goOn = Confirm("ERASE OLD DATA?", 0, "NO", "YES") == 1;
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    // Tested before this page unmounts anything, so a busy background task leaves the disk as it
    // was.
    if (tasks && tasks->IsTaskRunning())
        return Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
    FileSystem *fs = theFileSystem;
    if (!goOn) {
        // Only the optical drive was already taken from the host by the page before, so only it
        // has to be mounted again. Other disks are unmounted further down, past this return.
        if (volume == FileSystem::kDVDID) {
            BlinkOpBlock block(this, "    MOUNTING    ");
            RTXDebug::Printf("Remount host disk %c\n", FileSystem::VolumeToLetter(volume));
            if (fs)
                fs->MountAllHostVolumes(0);
        }
        (void)Message("FORMAT CANCELLED", nullptr, 0);
        // Runs the message now, because this page completes on the next line.
        if (DialogManager *manager = theDialogManager)
            manager->ProcessDialog();
        return Complete();
    }
    // A disk other than the optical drive leaves the host before its drive
    // formats it.
    if (volume != FileSystem::kDVDID) {
        // Starts as a failure, so a missing file system ends in "UNMOUNT FAILED" and no format is
        // queued for a disk the host may still hold.
        err::Code rc = err::NoVolume;
        {
            BlinkOpBlock block(this, "   UNMOUNTING   ");
            if (fs)
                rc = fs->UnMountRemovableVolume(volume);
        }
        if (rc != err::NoError) {
            RTXDebug::Printf("Can't unmount disk %c for its format [%s]\n", FileSystem::VolumeToLetter(volume),
                             ErrorText(int(rc)));
            return Message(" UNMOUNT FAILED ", nullptr, 1);
        }
    }
    // A job that was not queued is no format under way.
    if (!tasks || tasks->QueueEvent(MorvaEvent(BackgroundTaskManager::kFormat, JobParameter(volume, type), 0, 0), 0))
        return Message("FORMAT FAILED", nullptr, 1);
    (void)Message("FORMATTING DISK:", nullptr, 0);
    if (DialogManager *manager = theDialogManager)
        manager->ProcessDialog();
    return Complete();
}
