// The folder choosers of the template transfers, on the browser of the
// volume the device chooser (or a server log-in) picked; each is the
// folder page of dialog/ExploreDirDialog.h with its own ENTER.
//
// ExportTemplatesExploreDirDialog (new folders and the root offered):
// ENTER exports the copy list's templates into the chosen folder (the
// root: its path alone) as job 33 after "%5d FLS/<size>" / "PROCEED?",
// and the page follows the job. Refused: a mounted audio disk (" CAN'T
// WRITE TO " / " A MOUNTED DISK "), a read-only disk (" READ-ONLY DISK "),
// an empty copy list ("NOTHING SELECTED"), a folder inside what is
// exported (" RECURSIVE COPY "); NO gives "EXPORT CANCELLED", closing the
// chain. A blank disc is staged for its burn under "Templates"; a running
// job is asked about first (dialog/DoFilesDialog.h).
//
// ImportProjectTemplatesExploreDirDialog (the root offered): ENTER on the
// folder that holds the templates opens the import choice, the browser
// standing on that folder ("  NO TEMPLATES  " when it holds no folder).
//
// ImportFileNameTemplatesExploreDirDialog (the root offered): ENTER on a
// folder holding files opens the file-name template import choice, the
// browser inside the folder on its first file; a folder with only
// sub-folders says " NO FILES FOUND" / "USE THE '+' KEY" for a second, an
// empty one " NO FILES FOUND" / "PRESS ANY BUTTON".
//
// These are the choosers' least forms: what the template pages need of
// them.
#pragma once

#include "dialog/ExploreDirDialog.h"

class ExportTemplatesExploreDirDialog : public ExploreDirDialog {
public:
    ExportTemplatesExploreDirDialog(MorvaDirExplorer *explorer, int level);
    const char *ClassName() const override { return "ExportTemplatesExploreDirDialog"; }
    int Accept() override;
};

class ImportProjectTemplatesExploreDirDialog : public ExploreDirDialog {
public:
    ImportProjectTemplatesExploreDirDialog(MorvaDirExplorer *explorer, int level);
    const char *ClassName() const override { return "ImportProjectTemplatesExploreDirDialog"; }
    int Accept() override;
};

class ImportFileNameTemplatesExploreDirDialog : public ExploreDirDialog {
public:
    ImportFileNameTemplatesExploreDirDialog(MorvaDirExplorer *explorer, int level);
    const char *ClassName() const override { return "ImportFileNameTemplatesExploreDirDialog"; }
    int Accept() override;
};
