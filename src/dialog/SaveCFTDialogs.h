// Saving the record-recovery files after a recording was cut short: the
// recorder's recovery folder zipped into one archive named after it, in a
// folder the user picks or onto a blank disc.
//
// SaveCFTRecoveryFilesDialog is the "SAVE TO:" chooser (writable volumes,
// no audio disks). On opening it lists the recovery folder of the system
// volume into the copy list, every entry marked for the zip job (37), and
// leaves the system volume's own list unmarked. The cancel keys are
// ignored: the chain ends only with a save or a message. ENTER opens the
// network login for this job when the volume needs one, else, under
// "    READING     ", the folder chooser below one level up.
//
// SaveCFTExploreDirDialog is that folder chooser ("<new folder>" and
// "<root directory>" offered). ENTER, in order:
// | check                                    | shown                                  | then   |
// |------------------------------------------|----------------------------------------|--------|
// | a damaged folder                         | the base's "CAN'T SELECT DIR"          | stays  |
// | the volume is a mounted audio disk       | " CAN'T WRITE TO " / " A MOUNTED DISK "| stays  |
// | a job runs                               | "<OP> IN PROGRESS" / "CANCEL?" (NO     | as     |
// |                                          | stays), or " TASK RUNNING!  "          | shown  |
// | nothing in the copy list                 | "   CAN'T FIND   " / " RECOVERY FILES "| closes |
// | a blank disc that is an open CD-R        | " CAN'T BURN TO " / "   OPEN CD-R    " | closes |
// | a read-only disk                         | " CAN'T WRITE TO " / " READ-ONLY DISK "| closes |
// | "<count>/<size>" / "PROCEED?" answered NO| " SAVE CANCELLED "                     | closes |
// | the archive exists: "OVERWRITE FILE?"    | NO first; NO stays                     |        |
// | the folder lies in the recovery folder   | " RECURSIVE COPY "                     | stays  |
// Then the zip job is queued and followed (a disc: the files staged, then
// the image made and burned). A zip that ended well shows "CONTACT
// SUPPORT" / "FOR INSTRUCTIONS", closing the chain.
//
// An archive of the same name is not removed when the user agrees to
// replace it: the zip job builds the new one beside it and puts it in its
// place only when zip has ended well, so a zip that fails, is cancelled or
// runs out of room leaves the old archive as it was.
#pragma once

#include "dialog/ExploreDirDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/StorageDeviceDialog.h"

class SaveCFTRecoveryFilesDialog : public SaveStorageDeviceDialog, public NamedPage {
public:
    explicit SaveCFTRecoveryFilesDialog(int level);
    const char *ClassName() const override { return "SaveCFTRecoveryFilesDialog"; }
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
};

class SaveCFTExploreDirDialog : public ExploreDirDialog {
public:
    SaveCFTExploreDirDialog(MorvaDirExplorer *explorer, int level);
    const char *ClassName() const override { return "SaveCFTExploreDirDialog"; }
    int Accept() override;
    int Tick() override;

private:
    // The destination folder "<letter>:<path>[/<folder>]" into `out`
    // (FileSystem::kNameSize bytes).
    void Destination(char *out);
};
