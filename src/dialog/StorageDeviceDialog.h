// The chooser of a storage volume that a disk job works on: line 0 holds
// the job's title, line 1 the highlighted volume's drive label and name
// ("%s:%-14s"). The volumes listed are those the kind admits (the file
// system manager's scan options); each chooser keeps a list of its own, so
// two choosers on the stack never see each other's rows.
//
// | key or event      | what the chooser does                                          |
// |-------------------|----------------------------------------------------------------|
// | opening           | " SCANNING " while the transport stops and the list is built;  |
// |                   | an empty list: " STORAGE DEVICE" / "   NOT FOUND", closing the  |
// |                   | job's chain; else the preselected volume (or the first) shown  |
// | SPACE             | " %s AVAILABLE" with the volume's free room, when known        |
// | ENTER, STOP (FP)  | Accept: the volume checked; -1 (every dialog closes) refuses    |
// | other keys        | the field: UP, DOWN, letters and the wheel move the choice     |
// | any key, wheel    | swallowed while the optical drive is loading (not CANCEL or    |
// |                   | MENU/PREV)                                                     |
//
// Accept's checks: the floppy needs a disk ("NO FLOPPY FOUND"); the
// optical drive must not be held by a disc job (" TASK RUNNING!  "), must
// be ready ("  DISK FORMAT   " while it formats) and hold a disc
// ("     INSERT     ", tray opened); an audio disk's id must be enabled in
// the preferences ("   DISK ID: %c" / "  IS DISABLED  "). The network
// volume is mounted first; an invalid server address refuses (" SERVER IP
// ADDR "), any other failure asks the job for a login (RequiresNetworkLogin).
//
// On destruction a volume chosen (or preselected) that the engine does not
// use as an audio disk is let go by the host again, and record recovery
// resumes.
#pragma once

#include "dialog/FieldDialog.h"
#include "file/CStorageDeviceData.h"
#include "file/FileSystem.h"

class MorvaDirExplorer;
class ValueField;

class StorageDeviceDialog : public FieldDialog {
public:
    ~StorageDeviceDialog() override;

    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Tick() override;
    int Accept() override;
    void Refresh() override;
    void AddFields() override;

    // Rebuilds the list and the field's choices.
    void Scan();
    int LookupDeviceID(int index) const;
    const char *LookupDeviceDesc(int index) const;
    long long LookupDeviceCapacity(int index) const;
    // The field's change handler: writes line 1.
    void AdjustValue(int index);

    int RequiresNetworkLogin() const { return networkLogin; }
    MorvaDirExplorer *SelectedVolumeExplorer() const { return explorer; }
    int SelectedVolumeID() const { return selected; }
    const char *Title() const { return title; }
    // The labels listed, in order (for the pages that show them).
    int DeviceCount() const { return devices.numberOfItems(); }

protected:
    StorageDeviceDialog(const char *title, const FileSystem::ScanOptions &admits, int purpose, int level);

    // The kinds' opening: no archive-device link, the engine's save volume
    // preselected.
    void PreselectSaveVolume();
    // The volume preselected before the scan (-1: none), or the one Accept
    // hands on in place of the chosen one.
    void Preselect(int id) { selected = id; }
    // What an empty list shows: " STORAGE DEVICE" / "   NOT FOUND", whose
    // dismissal closes the job's chain.
    virtual void NothingFound();
    // A one-second page (any key closes it too), waited for.
    static void Brief(const char *line0, const char *line1);
    // A page waited for until a key closes it.
    static void Notice(const char *line0, const char *line1);

private:
    const CStorageDeviceData *Row(int index) const;

    const char *title;
    FileSystem::ScanOptions admits;
    int purpose;
    int selected = -1;
    MorvaDirExplorer *explorer = nullptr;
    int networkLogin = 0;
    int blinkPhase = 0;
    int blinkCountdown = 0;
    long lastDriveStatus = 0;
    ValueField *deviceField = nullptr;
    CDList<CStorageDeviceData> devices;
};

// The audio disks (and the host volumes and the optical drive, where an
// audio disk may stand): the mount, format and clone choosers. The
// optical drive must hold a writeable disc ("INSERT WRITEABLE").
class AudioStorageDeviceDialog : public StorageDeviceDialog {
public:
    AudioStorageDeviceDialog(const char *title, int unformatted, int level);
    void Initialize() override;
    int Accept() override;
};

// The host volumes and the optical drive (and, in expert mode, the system
// volumes), without mounting any: the unmount chooser.
class AudioUnmountStorageDeviceDialog : public StorageDeviceDialog {
public:
    AudioUnmountStorageDeviceDialog(const char *title, int level);
    void Initialize() override;
};
