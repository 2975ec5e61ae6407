// The two maintenance chains of backup media, twins of the restore chain:
//
// | page                  | title              | what it does                                      |
// |-----------------------|--------------------|---------------------------------------------------|
// | SalvageBackupDialog   | "RECOVER FROM:"    | the archive chooser (mounted disks allowed);      |
// |                       |                    | archive format 4 on a native broadcast-wave save  |
// |                       |                    | volume, else 3; ENTER opens the salvage explorer  |
// |                       |                    | under "    READING     ", or the network log-in    |
// | DiscardBackupDialog   | "DELETE FROM:"     | the same for the discard explorer                 |
// | SalvageDataSetsDialog | "RECOVER BACKUPS:" | the reset, the stop, one salvage request; the     |
// |                       |                    | tape page then follows the archiver               |
// | DiscardDataSetsDialog | "DELETE BACKUPS:"  | the same with one discard request                 |
//
// A salvage enters the sets the user picks in the explorer into the
// medium's catalog again; a discard removes them from the medium. The
// archiver asks which sets through the set page (DataSetStatusDialog), and
// a discard asks twice before it deletes.
//
// The chooser's ENTER: a refusal of the chooser's own checks keeps it open;
// a volume that needs a network login opens the chain's user-name page;
// any other volume (a tape too: the explorer reads none) opens the chain's
// explorer. The chooser stays open under the next page.
//
// The progress page's Initialize: " ARCHIVE DEVICE" / "   NOT FOUND"
// closes the chain; else the archiver reset; the transport stopped, solos
// cleared and the state saved under "    WORKING     "; MIDI machine
// control and 9-pin off (the tape page puts them back at the end) and the
// request under "    WORKING     ".
//
// The menu tree offers the salvage chain ("RECOVER BACKUPS" in the expert
// menu); backups are deleted with the file browser, so no menu entry opens
// "DELETE FROM:".
//
// All run on the dialog manager's task.
#pragma once

#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/StorageDeviceDialog.h"
#include "dialog/TapeDialog.h"

class Archiver;

class SalvageBackupDialog : public ArchiveStorageDeviceDialog, public NamedPage {
public:
    explicit SalvageBackupDialog(int level);
    void Initialize() override;
    int Accept() override;
    const char *ClassName() const override { return "SalvageBackupDialog"; }
};

class DiscardBackupDialog : public ArchiveStorageDeviceDialog, public NamedPage {
public:
    explicit DiscardBackupDialog(int level);
    void Initialize() override;
    int Accept() override;
    const char *ClassName() const override { return "DiscardBackupDialog"; }
};

// The progress page of both chains; `step` names the request in the tape
// page's steps.
class BackupSetsJobDialog : public TapeDialog, public NamedPage {
public:
    BackupSetsJobDialog(const char *title, const char *step, int level);
    void Initialize() override;

protected:
    // Sends the chain's request.
    virtual int Request(Archiver *archiver) = 0;

private:
    const char *step;
};

class SalvageDataSetsDialog : public BackupSetsJobDialog {
public:
    explicit SalvageDataSetsDialog(int level);
    const char *ClassName() const override { return "SalvageDataSetsDialog"; }

protected:
    int Request(Archiver *archiver) override;
};

class DiscardDataSetsDialog : public BackupSetsJobDialog {
public:
    explicit DiscardDataSetsDialog(int level);
    const char *ClassName() const override { return "DiscardDataSetsDialog"; }

protected:
    int Request(Archiver *archiver) override;
};
