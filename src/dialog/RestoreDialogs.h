// The restore chain: from the restore entries of the menus to a running
// restore.
//
// | page                     | title           | what it does                                            |
// |--------------------------|-----------------|---------------------------------------------------------|
// | RestoreFromDialog        | "RESTORE FROM:" | the archive chooser; archive format 4 on a native        |
// |                          |                 | broadcast-wave save volume, else 3; read mode 0          |
// | SpecialRestoreFromDialog | "RESTORE FROM:" | the same with read mode 1 (cluster by cluster)           |
// | RestoreChoiceDialog      | "RESTORE PROJ:" | "FROM TAPE LBA#" (expert), "SUBSET" (expert and I/O      |
// |                          |                 | debug), "SELECTED", "ALL PROJECTS"; starts on SELECTED   |
// | RestoreLBADialog         | "RESTORE FROM"  | "LBA#: xxxxxxxx": 8 hexadecimal digits, 0 to 7FFFFFFE    |
// | RestoreDialog and kinds  | "RESTORE:"      | the checks, the stop, the lock and the restore request;  |
// |                          |                 | then the tape page follows the archiver                  |
//
// The chooser's ENTER: a running disk mirror refuses (" CAN'T RESTORE  " /
// " IN DISK MIRROR ", the chain closed); a refusal of the chooser's own
// checks keeps it open; a volume that needs a network login opens the
// login; a tape drive opens the choice page; a volume that cannot hold
// archives refuses (" CAN'T RESTORE " / "FROM THIS FORMAT", the chain
// kept); any other volume, and the network volume, opens the restore
// explorer under "    READING     ". Every page but the progress page stays
// open under the next one, so CANCEL steps back through the chain.
//
// The progress page's Initialize: "NO DISKS MOUNTED" and " ARCHIVE DEVICE"
// / "   NOT FOUND" close the chain; a busy optical drive is waited for under
// "    LOADING     ", at most 30 s (after which the restore is sent and the
// archiver reports the drive); the archiver reset; the transport stopped,
// solos cleared and the state saved under "    WORKING     "; the medium
// locked, MIDI machine control and 9-pin off, and one restore request.
//
// All run on the dialog manager's task.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/StorageDeviceDialog.h"
#include "dialog/TapeDialog.h"

class NumericField;
class ValueField;

class RestoreFromDialog : public ArchiveStorageDeviceDialog, public NamedPage {
public:
    explicit RestoreFromDialog(int level);
    void Initialize() override;
    int Accept() override;
    const char *ClassName() const override { return "RestoreFromDialog"; }
};

class SpecialRestoreFromDialog : public RestoreFromDialog {
public:
    explicit SpecialRestoreFromDialog(int level);
    void Initialize() override;
    const char *ClassName() const override { return "SpecialRestoreFromDialog"; }
};

class RestoreChoiceDialog : public FieldDialog, public NamedPage {
public:
    explicit RestoreChoiceDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "RestoreChoiceDialog"; }

private:
    ValueField *choice = nullptr;
};

class RestoreLBADialog : public FieldDialog, public NamedPage {
public:
    static constexpr long kLastBlock = 0x7FFFFFFE;
    explicit RestoreLBADialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "RestoreLBADialog"; }

private:
    NumericField *block = nullptr;
};

class RestoreDialog : public TapeDialog, public NamedPage {
public:
    // No rescue: the whole 32-bit word set.
    static constexpr unsigned long kNoStartBlock = 0xFFFFFFFFul;
    // How long the page waits for a busy optical drive.
    static constexpr long long kDriveWaitMicros = 30'000'000;

    RestoreDialog(const char *title, int selection, int level);
    void Initialize() override;
    const char *ClassName() const override { return "RestoreDialog"; }
    // Which restore the chain was opened for: the chooser row it came from.
    int RestoreKind() const { return selection; }
    unsigned long StartBlock() const { return startBlock; }

protected:
    void StartBlock(unsigned long block) { startBlock = block; }

private:
    int selection;
    unsigned long startBlock = kNoStartBlock;
};

class RestoreAllDialog : public RestoreDialog {
public:
    explicit RestoreAllDialog(int level) : RestoreDialog("RESTORE:", 0, level) {}
    const char *ClassName() const override { return "RestoreAllDialog"; }
};

class RestoreDataSetsDialog : public RestoreDialog {
public:
    explicit RestoreDataSetsDialog(int level) : RestoreDialog("RESTORE:", 1, level) {}
    const char *ClassName() const override { return "RestoreDataSetsDialog"; }
};

class RestoreProjectsDialog : public RestoreDialog {
public:
    explicit RestoreProjectsDialog(int level) : RestoreDialog("RESTORE:", 2, level) {}
    const char *ClassName() const override { return "RestoreProjectsDialog"; }
};

class RestoreLBATapeDialog : public RestoreAllDialog {
public:
    RestoreLBATapeDialog(unsigned long startBlock, int level) : RestoreAllDialog(level) { StartBlock(startBlock); }
    const char *ClassName() const override { return "RestoreLBATapeDialog"; }
};
