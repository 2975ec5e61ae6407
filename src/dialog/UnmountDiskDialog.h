// The front panel's unmount: "UNMOUNT DISK:" chooses a host volume or the
// optical drive (the system volumes too in expert mode) and lets the host
// unmount it under "   UNMOUNTING   ", opening the optical drive's tray
// after. Choosing the main disk asks "UNMOUNT AUDIO   " / "DISK %s?" (NO
// first) and, with the disks mounted, the unmount questions, then saves the
// state and unmounts the recorder's disks before the host's unmount; when
// they fail to unmount, the common after-unmount report ends the page and
// the host keeps the volume.
// Answers " DISK UNMOUNTED " or " UNMOUNT FAILED "; "NO DISKS FOUND" /
// "   TO UNMOUNT   " when nothing can be unmounted.
#pragma once

#include "dialog/StorageDeviceDialog.h"

class UnmountDiskDialog : public AudioUnmountStorageDeviceDialog {
public:
    explicit UnmountDiskDialog(int level);
    int Accept() override;

protected:
    void NothingFound() override;
};
