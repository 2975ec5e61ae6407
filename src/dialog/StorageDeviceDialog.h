// The chooser of a storage volume that a disk job works on: line 0 holds
// the job's title, line 1 the highlighted volume's drive label and name
// ("%s:%-14s"). The volumes listed are those the kind admits (the file
// system manager's scan options); each chooser keeps a list of its own, so
// two choosers on the stack never see each other's rows.
//
// | key or event      | what the chooser does                                          |
// |-------------------|----------------------------------------------------------------|
// | opening           | "    LOADING     " while the optical drive is busy (30 s at     |
// |                   | most), " SCANNING " while the transport stops and the list is  |
// |                   | built; an empty list: " STORAGE DEVICE" / "   NOT FOUND",      |
// |                   | closing the job's chain; else the preselected volume (the      |
// |                   | preferred archive device where the kind keeps the link) or    |
// |                   | the first                                                      |
// | SPACE             | " %s AVAILABLE" with the volume's free room, when known        |
// | ENTER, STOP (FP)  | Accept: the volume checked; -1 (every dialog closes) refuses    |
// | other keys        | the field: UP, DOWN, letters and the wheel move the choice     |
// | any key, wheel    | swallowed while the optical drive is loading (not CANCEL or    |
// |                   | MENU/PREV); the list is rebuilt once when the drive is ready   |
//
// Accept, in order: a writing job (purpose 2) that chose the optical drive
// with a blank disc stages it on the system volume (write mode 2, or 3 for
// a CD-audio export onto a blank CD); the archive-device link stores the
// volume as the preferred archive device; then the checks: the floppy
// needs a disk ("NO FLOPPY FOUND"); the optical drive must not be held by a
// disc job (" TASK RUNNING!  "), must be ready ("  DISK FORMAT   " while it
// formats) and hold a disc ("     INSERT     ", tray opened); an audio
// disk's id must be enabled in the preferences ("   DISK ID: %c" / "  IS
// DISABLED  "). The network volume is mounted first; an invalid server
// address refuses (" SERVER IP ADDR "), any other failure asks the job for
// a login (RequiresNetworkLogin). Last, the link makes the volume the
// archiver's device (reset under "    WORKING     ") when it is not yet.
// A refusal keeps what the steps before it set (write mode, preference).
//
// On destruction a volume chosen (or preselected) that the engine does not
// use as an audio disk is let go by the host again (unmounted, medium
// unlocked), unless a background job or the archiver's running job holds
// it: that job lets it go at its end. Record recovery resumes.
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

    // How long the opening waits for a busy optical drive (the drive's own
    // limit for becoming ready), in microseconds of the runtime clock.
    static constexpr long long kDriveWaitMicros = 30'000'000;

protected:
    // The kinds map their flags onto the scan options; `purpose` is 0
    // (reading), 1, 2 (a job that writes files onto the volume) or 3.
    StorageDeviceDialog(const char *title, const FileSystem::ScanOptions &admits, int purpose, int level);

    // The archive-device link (on unless a kind clears it): the preferred
    // archive device is preselected, and the accepted volume becomes the
    // preference and the archiver's device.
    void ArchiveLink(bool on) { archiveLink = on; }
    // A CD-audio export: a blank CD (not a DVD) is the staging target.
    void CDAudioTarget(bool on) { cdAudioTarget = on; }

    // The kinds' opening: no archive-device link, the engine's save volume
    // preselected.
    void PreselectSaveVolume();
    // The volume preselected before the scan (-1: none), or the one Accept
    // hands on in place of the chosen one.
    void Preselect(int id) { selected = id; }
    // What an empty list shows: " STORAGE DEVICE" / "   NOT FOUND", whose
    // dismissal closes the job's chain.
    virtual void NothingFound();
    // The kinds' last check: a volume without a file browser (none in the
    // slot, or nothing behind it: a removable drive emptied since the scan,
    // a volume gone with its device) refuses with " NO DISK FOUND  " (-1)
    // and leaves no selected explorer; else 0.
    int NeedsExplorer();
    // The volume a job still holds (a background job, or the archiver's
    // running job on its device).
    static bool HeldByJob(int id);
    // A one-second page (any key closes it too), waited for.
    static void Brief(const char *line0, const char *line1);
    // A page waited for until a key closes it.
    static void Notice(const char *line0, const char *line1);

private:
    const CStorageDeviceData *Row(int index) const;

    const char *title;
    FileSystem::ScanOptions admits;
    int purpose;
    bool archiveLink = true;
    bool cdAudioTarget = false;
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

// The archive jobs' chooser (backup, restore, export, import, browse,
// salvage, discard): the system, host and network volumes, the optical
// drive, the audio disks and the tape drives. With `writing`, a blank disc
// in the optical drive is staged on the system volume; a CD-audio export
// (export type 2) stages only onto a blank CD. Refuses an audio disk the
// engine has mounted unless `allowMounted` (" CAN'T SAVE TO "), and a
// volume without a file browser (" NO DISK FOUND  ").
class ArchiveStorageDeviceDialog : public StorageDeviceDialog {
public:
    ArchiveStorageDeviceDialog(const char *title, int allowMounted, int unformatted, int writing, int level);
    void Initialize() override;
    int Accept() override;
    int AllowMounted() const { return allowMounted; }

protected:
    // Without `tapes`, the tape drives stay out of the list ("BROWSE:":
    // a tape holds no folders to browse).
    ArchiveStorageDeviceDialog(const char *title, int allowMounted, int unformatted, int writing, int level,
                               bool tapes);

private:
    int allowMounted;
};

// The save and load choosers of notes, macros, key logs, debug files and
// templates: the system, host and network volumes, the optical drive and,
// with `audioDisks`, the audio disks. Refuses as the archive kind does
// (a mounted audio disk never), then mounts the volume; the system
// volume's browser starts again at its root.
class SaveStorageDeviceDialog : public StorageDeviceDialog {
public:
    SaveStorageDeviceDialog(const char *title, int reading, int audioDisks, int level);
    int Accept() override;
};

// The software update's chooser: the archive kind's volumes and the web
// pseudo device "WEB" (listed after the volumes while the list is short
// enough), which is accepted without a check or a file browser.
class SoftwareStorageDeviceDialog : public StorageDeviceDialog {
public:
    SoftwareStorageDeviceDialog(const char *title, int level);
    int Accept() override;
};

// The disc image's source chooser: the system and host volumes and, with
// `opticalDrive`, the optical drive; a volume needs a file browser.
class ImageStorageDeviceDialog : public StorageDeviceDialog {
public:
    ImageStorageDeviceDialog(const char *title, int opticalDrive, int level);
    int Accept() override;
};

// The burn target's chooser: the optical drive and the audio disks.
class BurnableStorageDeviceDialog : public StorageDeviceDialog {
public:
    BurnableStorageDeviceDialog(const char *title, int level);
};
