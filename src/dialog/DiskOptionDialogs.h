// The pages that change how the disks are used: making them portable, the
// disk array's mode, live recording of 24 tracks at 192 kHz with the
// tracks that play back without it, synchronous SCSI and the record file
// size.
//
// | page                      | LCD                                | ENTER                                  |
// |---------------------------|------------------------------------|----------------------------------------|
// | MakeDiskPortableDialog    | "MAKE PORTABLE" / "DISK?" NO YES   | YES: the unmount warnings, the state   |
// |                           | ("CAN'T CONVERT" / "NO DISKS       | saved and the disks made portable and  |
// |                           | MOUNTED" without disks)            | unmounted under "  SAVING STATE  ";    |
// |                           |                                    | "  DISK IS NOW   " / "    PORTABLE    "|
// |                           |                                    | or, on a 3.x unit with a project above |
// |                           |                                    | 99, "PROJ>99:USE ONLY" / "IN 3.30 OR   |
// |                           |                                    | ABOVE"                                 |
// | ConfigureRaidDialog       | "CONFIG RAID:" over the audio disks| ConfigureRaidParamDialog one level up  |
// | ConfigureRaidParamDialog  | "CONFIGURE RAID:" and the 4 modes  | the mode sent to the array, logged     |
// |                           |                                    | (" (err)" on failure); nothing shown   |
// | LiveRecord192ModeDialog   | "24 TRKS AT 192K:" / DISABLED      | ENABLED: live mode on; DISABLED: the   |
// |                           | ENABLED                            | track choice one level up              |
// | LiveRecordOffTracksDialog | "SELECT TRACKS:" / 1-12 13-24 SELCT| the choice (and the custom tracks)     |
// |                           | (the tracks lit)                   | stored, live mode off                  |
// | SynchronousSCSIDialog     | "SYNCHRONOUS SCSI" DISABLED ENABLED| MORVA_scsiSync; "REMOUNT DISKS" /      |
// |                           |                                    | "TO CHANGE MODE"                       |
// | RecordFileSizeDialog      | "RECORD FILE SIZE" 2 GB 8 MB       | MORVA_maxFileSize; "REMOUNT DISKS" /   |
// |                           |                                    | "TO CHANGE SIZE"                       |
//
// The custom track choice holds 1 to 12 of the tracks the audio setup has.
// The two run-time switches are not preferences: they count from the next
// mount and are not saved. The array page has no menu entry.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"
#include "dialog/StorageDeviceDialog.h"

class ValueField;

class MakeDiskPortableDialog : public FieldDialog, public NamedPage {
public:
    explicit MakeDiskPortableDialog(int level);
    const char *ClassName() const override { return "MakeDiskPortableDialog"; }
    void Initialize() override;
    void AddFields() override;
    int Accept() override;
    const char *Selection() override;

private:
    ValueField *answer = nullptr;
    char selection[20] = {};
};

class ConfigureRaidDialog : public AudioStorageDeviceDialog, public NamedPage {
public:
    explicit ConfigureRaidDialog(int level);
    const char *ClassName() const override { return "ConfigureRaidDialog"; }
    int Accept() override;
};

class ConfigureRaidParamDialog : public FieldDialog, public NamedPage {
public:
    ConfigureRaidParamDialog(int volume, int level);
    const char *ClassName() const override { return "ConfigureRaidParamDialog"; }
    void AddFields() override;
    int Accept() override;
    const char *Selection() override;
    int Volume() const { return volume; }

    // The array's mode for each choice, in choice order.
    static int ModeOf(int choice);

private:
    int volume;
    ValueField *mode = nullptr;
    char selection[20] = {};
};

class LiveRecord192ModeDialog : public SelectionDialog, public NamedPage {
public:
    explicit LiveRecord192ModeDialog(int level);
    const char *ClassName() const override { return "LiveRecord192ModeDialog"; }
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
};

class LiveRecordOffTracksDialog : public MultiTrackSelectDialog, public NamedPage {
public:
    explicit LiveRecordOffTracksDialog(int level);
    const char *ClassName() const override { return "LiveRecordOffTracksDialog"; }
    const char *FormatString() override;
    int Accept() override;

    static constexpr int kMaxTracks = 12;
};

class SynchronousSCSIDialog : public SelectionDialog, public NamedPage {
public:
    explicit SynchronousSCSIDialog(int level);
    const char *ClassName() const override { return "SynchronousSCSIDialog"; }
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
};

class RecordFileSizeDialog : public SelectionDialog, public NamedPage {
public:
    explicit RecordFileSizeDialog(int level);
    const char *ClassName() const override { return "RecordFileSizeDialog"; }
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
};
