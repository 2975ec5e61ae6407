// The pages that examine a disk: VERIFY DISK (the whole surface read as
// background job 40), CHECK DISK and REPAIR DISK (the volume's file system
// walked in the foreground, its faults counted by kind), and the drive's
// defect list.
//
// | page                  | what it does                                                        |
// |-----------------------|---------------------------------------------------------------------|
// | VerifyDiskDialog      | "VERIFY DISK:" (unformatted disks listed); refuses the boot or      |
// |                       | archive volume ("CAN'T VERIFY THE" / "  SYSTEM DISK   ") and a disk |
// |                       | the engine has mounted ("  CAN'T VERIFY  " / " A MOUNTED DISK "),   |
// |                       | asks "VERIFY DISK %s?" (NO first), refuses while a job runs, then   |
// |                       | queues the job and shows VerifyProgressDialog                       |
// | VerifyProgressDialog  | "VERIFY: %08lx" / "%4d ERRORS %3d%%" while the job runs (a line     |
// |                       | written only when it changed); "CANCEL VERIFY?" (YES first) on      |
// |                       | MENU/PREV, MENU (FP), CANCEL; ends only on the job's end: "VERIFY   |
// |                       | COMPLETE" / "%4d ERRORS", "VERIFY CANCELLED", "VERIFY FAILED"       |
// | DiagnoseDiskDialog    | the transport rolling: "CAN'T CHECK IN  " / "PLAY OR RECORD  ";     |
// |                       | record recovery on and the volume left open by a recording:        |
// |                       | "UNSAVED DATA" / "CAN'T CHECK DISK"; "%s DISK %s?" (YES first); an  |
// |                       | audio volume while the recorder's disks are mounted is checked with |
// |                       | them unmounted and mounted again after (with the mount report);     |
// |                       | the faults on DiskErrorDialog, or "CAN'T CHECK DISK"                |
// | DiskErrorDialog       | "DISK ERRORS:" over the five counts (TOTAL, STRAY, TRUNC, XLINK,    |
// |                       | OTHER) turned with the wheel or the arrows; ENTER or CANCEL closes  |
// | ShowDefectListDialog  | "DEFECT LIST:" (unformatted disks listed); the transport stopped,   |
// |                       | the drive's defect list read under "    WORKING     " and the      |
// |                       | transport located back; "CANT GET DEFECTS" when the drive refuses   |
// | DefectListDialog      | "DISK %c DEFECTS:", index 0 "TOTAL:%5d DEFS", index n the n-th      |
// |                       | entry "LBA%08lx" after the index and its colon                      |
//
// VERIFY DISK has no entry in the menu tree.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/StorageDeviceDialog.h"

class Fault;
class NumericField;
class ValueField;

class VerifyDiskDialog : public AudioStorageDeviceDialog {
public:
    explicit VerifyDiskDialog(int level);
    int Accept() override;
};

class VerifyProgressDialog : public MessageProgressDialog {
public:
    explicit VerifyProgressDialog(int level);
    int ButtonPress(unsigned key) override;
    int Tick() override;

private:
    bool ended = false;
};

class DiagnoseDiskDialog : public AudioStorageDeviceDialog {
public:
    DiagnoseDiskDialog(const char *title, const char *verb, int repair, int level);
    ~DiagnoseDiskDialog() override;
    DiagnoseDiskDialog(const DiagnoseDiskDialog &) = delete;
    DiagnoseDiskDialog &operator=(const DiagnoseDiskDialog &) = delete;
    int Accept() override;

    const char *Verb() const { return verb; }
    int Repair() const { return repair; }
    const Fault *Faults() const { return faults; }

private:
    // The check itself under its busy text; the check's result.
    int RunCheck(int volume);

    Fault *faults;
    const char *title;
    const char *verb;
    int repair;
};

class CheckDiskDialog : public DiagnoseDiskDialog {
public:
    explicit CheckDiskDialog(int level) : DiagnoseDiskDialog("CHECK DISK:", "CHECK", 0, level) {}
};

class RepairDiskDialog : public DiagnoseDiskDialog {
public:
    explicit RepairDiskDialog(int level) : DiagnoseDiskDialog("REPAIR DISK:", "REPAIR", 1, level) {}
};

class DiskErrorDialog : public FieldDialog {
public:
    DiskErrorDialog(Fault *faults, int level);
    void AddFields() override;

private:
    ValueField *counts = nullptr;
    Fault *faults;
    char choices[96] = {};
};

class ShowDefectListDialog : public AudioStorageDeviceDialog {
public:
    explicit ShowDefectListDialog(int level);
    int Accept() override;
};

class DefectListDialog : public FieldDialog {
public:
    // Takes the list (count entries, made with new[]).
    DefectListDialog(int volume, int count, unsigned long *list, int level);
    ~DefectListDialog() override;
    DefectListDialog(const DefectListDialog &) = delete;
    DefectListDialog &operator=(const DefectListDialog &) = delete;
    void Initialize() override;
    void AddFields() override;
    // Entry `index` on line 2 (0: the total).
    void SetDefect(int index);

    int Count() const { return count; }

private:
    int volume;
    int count;
    unsigned long *list;
    NumericField *index = nullptr;
    char title[20] = {};
};
