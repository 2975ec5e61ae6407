// The folder choosers of the archive functions: ExploreDirDialogs
// (ExploreDirDialog.h) that differ in what ENTER does with the folder. Each
// opens the next page of its chain one level up and stays under it.
//
// | page                        | new folder | root | ENTER                                      |
// |-----------------------------|------------|------|--------------------------------------------|
// | BackupExploreDirDialog      | yes        | yes  | "BACKUP PROJ:"; inside a backup "  CAN'T   |
// |                             |            |      | BACKUP  " / "WITHIN A BACKUP " for a second|
// | RestoreExploreDirDialog     | no         | yes  | "RESTORE PROJ:" on the folder holding the  |
// |                             |            |      | backup set chosen                          |
// | ExportExploreDirDialog      | caller's   | the  | the export's project choice; inside a      |
// |                             |            | call.| backup "  CAN'T EXPORT  "                  |
// | ImportExploreDirDialog      | no         | yes  | a folder without files: " NO FILES FOUND"; |
// |                             |            |      | else the import destination or choice      |
// | DiscardFileExploreDirDialog | no         | yes  | "DELETE BACKUPS:"                          |
// | SalvageFileExploreDirDialog | no         | yes  | "RECOVER BACKUPS:"                         |
// | SaveDebugExploreDirDialog   | yes        | yes  | the debug-log description; a mounted audio |
// |                             |            |      | disk: " CAN'T WRITE TO " / " A MOUNTED     |
// |                             |            |      | DISK "                                     |
#pragma once

#include "dialog/ExploreDirDialog.h"

class BackupExploreDirDialog : public ExploreDirDialog {
public:
    BackupExploreDirDialog(MorvaDirExplorer *explorer, int level);
    int Accept() override;
    const char *ClassName() const override { return "BackupExploreDirDialog"; }
};

class RestoreExploreDirDialog : public ExploreDirDialog {
public:
    RestoreExploreDirDialog(MorvaDirExplorer *explorer, int level);
    int Accept() override;
    const char *ClassName() const override { return "RestoreExploreDirDialog"; }
};

class ExportExploreDirDialog : public ExploreDirDialog {
public:
    ExportExploreDirDialog(MorvaDirExplorer *explorer, int level, bool allowNewFolder, bool allowRoot);
    int Accept() override;
    const char *ClassName() const override { return "ExportExploreDirDialog"; }
};

class ImportExploreDirDialog : public ExploreDirDialog {
public:
    ImportExploreDirDialog(MorvaDirExplorer *explorer, int level);
    int Accept() override;
    const char *ClassName() const override { return "ImportExploreDirDialog"; }
};

class DiscardFileExploreDirDialog : public ExploreDirDialog {
public:
    DiscardFileExploreDirDialog(MorvaDirExplorer *explorer, int level);
    int Accept() override;
    const char *ClassName() const override { return "DiscardFileExploreDirDialog"; }
};

class SalvageFileExploreDirDialog : public ExploreDirDialog {
public:
    SalvageFileExploreDirDialog(MorvaDirExplorer *explorer, int level);
    int Accept() override;
    const char *ClassName() const override { return "SalvageFileExploreDirDialog"; }
};

class SaveDebugExploreDirDialog : public ExploreDirDialog {
public:
    SaveDebugExploreDirDialog(MorvaDirExplorer *explorer, int level);
    int Accept() override;
    const char *ClassName() const override { return "SaveDebugExploreDirDialog"; }
};
