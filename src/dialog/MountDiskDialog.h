// The front panel's mount: "MOUNT DISK:" chooses the main audio disk.
// Choosing the main disk the preferences name, with no mirror configured,
// mounts it (nothing to do when the disks are mounted already); choosing
// another disk, or any disk while a mirror is configured, asks first
// (MountDiskConfirmDialog one level up).
//
// MountDiskConfirmDialog: "SWITCH TO ID %s?" with the volume's drive label,
// NO first. YES makes the volume the main disk (its id and device name in
// the preferences, the mirror no longer configured), shows "MOUNT DISK:" /
// "+   WORKING    +", unmounts the disks mounted (saving the state; when
// nothing is mounted, only the state is saved) and mounts the new main
// disk. The preferences stay switched when the mount then fails. Every
// mount ends in the common mount report, which may offer to choose again.
#pragma once

#include "dialog/SelectionDialog.h"
#include "dialog/StorageDeviceDialog.h"

class MountDiskDialog : public AudioStorageDeviceDialog {
public:
    explicit MountDiskDialog(int level);
    int Accept() override;
};

class MountDiskConfirmDialog : public SelectionDialog {
public:
    MountDiskConfirmDialog(int volume, int level);
    const char *FormatString() override;
    int InitialValue() override { return 0; }
    int Accept() override;
    int Volume() const { return volume; }

private:
    int volume;
    int working = 0;
    char formatted[48] = {};
};
