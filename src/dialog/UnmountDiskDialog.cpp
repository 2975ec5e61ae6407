/*
 * Unmounts the volume picked from the storage device list. If it is the configured single disk,
 * the user must confirm and a mounted recorder has to release its disks first; only then does the
 * file system unmount the volume.
 */
#include "dialog/UnmountDiskDialog.h"

#include <cstdio>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "volume/FileVolume.h"

UnmountDiskDialog::UnmountDiskDialog(int level) : AudioUnmountStorageDeviceDialog("UNMOUNT DISK:", level) {}

// The unmount's own words for an empty list.
void UnmountDiskDialog::NothingFound() { (void)Message("NO DISKS FOUND", "   TO UNMOUNT   ", 1); }

int UnmountDiskDialog::Accept()
{
    // A negative answer from the base means no usable choice was made, so the page stays open.
    if (StorageDeviceDialog::Accept() < 0)
        return Continue();
    const int volume = SelectedVolumeID();
    FileSystem *fs = theFileSystem;
    Controller *c = theController;
    ::Prefs *prefs = c ? c->Prefs() : nullptr;
    if (prefs && volume == prefs->SingleDiskConfigID()) {
        const char *label = "?";
        if (FileVolume *v = fs ? fs->Volume(volume) : nullptr)
            label = v->DriveLabel();
        char line1[24];
        std::snprintf(line1, sizeof line1, "DISK %.3s?", label);
        // The question opens on NO, and any answer but YES ends the page with nothing unmounted.
        if (Confirm("UNMOUNT AUDIO   ", line1, 0, "NO", "YES") != 1)
            return Complete();
        if (theRI8 && theRI8->MountedFlag()) {
            int portable = 0, convert = 0;
            if (CommonUnmountWarnings(&portable, &convert) < 0)
                return Complete();
            // The host must not take the volume away under an engine that
            // still uses it: a failed unmount of the recorder's disks ends
            // here with its report.
            if (const int result = CommonUnmount(portable, 1, 0))
                return CommonAfterUnmount(result, 0, 0);
        }
    }
    // Starts as a failure, so a missing file system is reported as a failed unmount.
    err::Code status = err::NoVolume;
    {
        BlinkOpBlock block(this, "   UNMOUNTING   ");
        if (fs) {
            // The DVD is ejected only after a successful unmount, and a failed eject does not
            // change the reported result.
            status = fs->UnMountRemovableVolume(volume);
            if (status == err::NoError && volume == FileSystem::kDVDID)
                (void)fs->EjectMedia(FileSystem::kDVDID, 0, 0);
        }
    }
    if (status != err::NoError)
        return Message(" UNMOUNT FAILED ", nullptr, 1);
    return Message(" DISK UNMOUNTED ", nullptr, 1);
}
