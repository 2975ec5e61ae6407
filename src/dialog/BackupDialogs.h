// The backup chain: from the BACKUP key (or the file menu's "BACKUP") to
// the running backup, and the backup optimizer of the expert menu. Each
// page is pushed by the one before it one level higher and stays under its
// follower (Continue()), so CANCEL steps back and the chain closes from
// its end.
//
// | page                   | LCD                      | what it does                                        |
// |------------------------|--------------------------|-----------------------------------------------------|
// | BackupToDialog         | "BACKUP TO:"             | the archive chooser; resets format, names, range,   |
// |                        |                          | write mode and export type; tape: format 3          |
// | BackupChoiceDialog     | "BACKUP PROJ:"           | SELECTED PROJS, CURRENT PROJECT, ALL PROJECTS        |
// | BackupSelectedDialog   | "PROJ:xxx #SEL:xx"       | picks projects one by one                           |
// | BackupGroupingDialog   | "BACKUP GROUPING:"       | one set per project (1) or one set (0)              |
// | BackupTypeDialog       | "BACKUP TYPE:"           | archive format 3, 4, 5 or 6                         |
// | BackupRangeDialog      | "TIME RANGE:"            | time range 1 (MARK IN/OUT) or 3 (ALL)               |
// | BackupLinearDialog     | "FILL SILENCE:"          | the linear mode of broadcast-wave files             |
// | BackupNameDialog       | "BACKUP NAME:"           | the data set's and the archive file's name          |
// | BackupModeDialog       | "BACKUP MODE:"           | append (0) or overwrite (1), sent to linked units   |
// | BackupDialog           | "BACKUP:"                | checks, marks, sizes, asks and starts the backup    |
// | TapeOptimizationDialog | "BACKUP OPTIMIZER"       | the tape drive's data-compression switch            |
//
// Archive formats: 3 the legacy data-set format, 4 the native format with
// undo levels, 5 broadcast-wave files without undo levels (written by the
// export write page), 6 both broadcast-wave and native files.
//
// Everything runs on the dialog manager's task.
#pragma once

#include <cstdint>
#include <string>

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/ProjectMarkPage.h"
#include "dialog/SelectionDialog.h"
#include "dialog/StagingDeviceDialog.h"
#include "dialog/StorageDeviceDialog.h"
#include "dialog/TapeDialog.h"

class DefinedProjectIDField;
class ProjectNameField;
class ValueField;

namespace backupchain {

// The steps the option pages share (each pushes one level above `from`).
// The archive format falls back to 3 on a save volume that is not a native
// broadcast-wave volume.
void FormatFallback();
// A SCSI archive device asks the mode (BackupModeDialog; true: the step
// stopped there); any other sets backup mode 0, sends it to the linked
// units and marks the preferences dirty (false: go on).
bool ModeStep(const Dialog *from);
// 99 undo levels and the backup page.
void LegacyStart(const Dialog *from);
// Several projects in one set each: wave format 1, the valid tracks and
// the start; otherwise the name page.
void NamingStep(const Dialog *from);
// Format 5: no undo levels and the export write page; otherwise 99 undo
// levels and the backup page.
void Start(const Dialog *from);
// One project chosen (the data set already named after it).
void SingleProject(const Dialog *from);

// The minutes a backup of `blocks` (512 bytes) takes at `rate` KB/s (0
// counts as 1); a tape drive adds one minute and one more per 1,024,000
// KB (at least one).
unsigned long Minutes(unsigned long long blocks, unsigned long rate, bool tape);
// "%d MINUTE" for 1, "%d MINUTES" otherwise.
std::string MinutesText(unsigned long minutes);

}  // namespace backupchain

class BackupToDialog : public StagingDeviceDialog, public NamedPage {
public:
    explicit BackupToDialog(int level);
    void Initialize() override;
    int Accept() override;
    const char *ClassName() const override { return "BackupToDialog"; }

    // The staging road after the chooser: a running background job is
    // cancelled (when it may be) and waited for before the staging folder
    // is emptied and the project page opens. A pop count.
    int Staging() { return StageAfterRunningJob(); }

private:
    // Empties the staging folder and opens the project page.
    int StagingOn() override;
};

class BackupChoiceDialog : public FieldDialog, public NamedPage {
public:
    explicit BackupChoiceDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "BackupChoiceDialog"; }

private:
    ValueField *choice = nullptr;
};

class BackupSelectedDialog : public ProjectMarkPage {
public:
    explicit BackupSelectedDialog(int level) : ProjectMarkPage(level) {}
    int Accept() override;
    const char *ClassName() const override { return "BackupSelectedDialog"; }
};

class BackupGroupingDialog : public SelectionDialog, public NamedPage {
public:
    explicit BackupGroupingDialog(int level);
    const char *FormatString() override { return "BACKUP GROUPING:\n  &PROJECT  &SET"; }
    int InitialValue() override { return 0; }
    int Accept() override;
    const char *ClassName() const override { return "BackupGroupingDialog"; }
};

class BackupTypeDialog : public FieldDialog, public NamedPage {
public:
    explicit BackupTypeDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "BackupTypeDialog"; }
    // Several projects going into one set: only DSET and MORVA offered.
    bool OneSetOfSeveral() const { return oneSetOfSeveral; }

private:
    ValueField *type = nullptr;
    bool oneSetOfSeveral = false;
};

class BackupRangeDialog : public SelectionDialog, public NamedPage {
public:
    explicit BackupRangeDialog(int level);
    const char *FormatString() override { return "TIME RANGE:\n&MARK IN/OUT  &ALL"; }
    int InitialValue() override { return 1; }
    int Accept() override;
    const char *ClassName() const override { return "BackupRangeDialog"; }
};

class BackupLinearDialog : public FieldDialog, public NamedPage {
public:
    explicit BackupLinearDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "BackupLinearDialog"; }

private:
    ValueField *fill = nullptr;
};

class BackupNameDialog : public FieldDialog, public NamedPage {
public:
    explicit BackupNameDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *ClassName() const override { return "BackupNameDialog"; }

private:
    ProjectNameField *name = nullptr;
};

class BackupModeDialog : public SelectionDialog, public NamedPage {
public:
    explicit BackupModeDialog(int level);
    void Initialize() override;
    const char *FormatString() override { return "BACKUP MODE:\n&APPEND &OVERWRITE"; }
    int InitialValue() override { return 0; }
    int Accept() override;
    const char *ClassName() const override { return "BackupModeDialog"; }
};

// The backup page: a tape page that checks, marks, sizes, asks and sends
// the backup request; the tape page's tick runs the job from there.
//
// | step | what                                                              | refusal                            |
// |------|-------------------------------------------------------------------|------------------------------------|
// | 1    | no audio disk mounted                                             | "NO DISKS MOUNTED"                 |
// | 2    | the archiver has no device                                        | " ARCHIVE DEVICE" / " ID%2d NOT    |
// |      |                                                                   | FOUND"                             |
// | 3    | transport stopped, solo off, state saved                          |                                    |
// | 4    | the projects marked under " MARKING FILES  ", the DOS time stamp  |                                    |
// | 5    | staging a disc: larger than the blank disc, or the system volume  | "DATA DOESN'T FIT" / "%s OVER      |
// |      | short of twice the bytes (64-bit sizes)                           | LIMIT"; " %c:%s FULL" / " XTRA     |
// |      |                                                                   | REQ'D"                             |
// | 6    | ShowBackupSize 1: " %s REQUIRED"; 2: "%d MINUTE(S)"; "PROCEED?"   | NO                                 |
// | 7    | machine control and 9-pin off, Backup()                           |                                    |
//
// A refusal of steps 5 and 6 waits for a busy optical drive under
// "    LOADING     " (at most 30 s), resets the archiver and shows the
// cancelled text of the short name, closing the chain.
class BackupDialog : public TapeDialog, public NamedPage {
public:
    // How long a refused backup waits for a busy optical drive.
    static constexpr long long kDriveWaitMicros = 30'000'000;

    BackupDialog(const char *title, int level);
    ~BackupDialog() override;
    void Initialize() override;
    const char *ClassName() const override { return "BackupDialog"; }

    // Whether a staged set of `bytes` fits the blank disc's free bytes and,
    // twice over, the system volume's (64-bit sizes).
    enum class DiscFit { kFits, kOverDisc, kSystemShort };
    static DiscFit FitOf(uint64_t bytes, long long discFree, long long systemFree);

private:
    bool FitsTheDisc(uint64_t bytes);
    bool Proceed(uint64_t blocks);
    void Start();
    void Cancelled();
};

class TapeOptimizationDialog : public SelectionDialog, public NamedPage {
public:
    explicit TapeOptimizationDialog(int level);
    const char *FormatString() override { return "BACKUP OPTIMIZER\n&DISABLED &ENABLED"; }
    int InitialValue() override;
    int Accept() override;
    const char *ClassName() const override { return "TapeOptimizationDialog"; }
};
