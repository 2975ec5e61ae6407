// The pages of the room on the audio disks: reclaiming the clusters no
// project uses, recovering unused takes into a new project, the low-disk
// warning level and the recording time left.
//
// | page                | LCD                                  | ENTER                                  |
// |---------------------|--------------------------------------|----------------------------------------|
// | ReclaimSpaceDialog  | "RECLAIM SPACE?" / "    NO    YES",  | YES: "DELETE UNDO?", "ARE YOU SURE?",  |
// |                     | NO first                             | then the reclaim (mode 0) under        |
// |                     |                                      | " RECLAIM SPACE  "                     |
// | RecoverAudioDialog  | "RECOVER AUDIO" / "MORE THAN xx SEC" | "ARE YOU SURE?", then the recovery     |
// |                     | (0 to 99, 2 first)                   | (mode 1) under " RECOVER AUDIO  "      |
// | LowDiskDialog       | "LOW DISK LEVEL" / "WARNING: xx MIN" | the minutes stored, sent to the linked |
// |                     | (0 to 99, the preference first)      | units (parameter 43), prefs dirty      |
// | ShowDiskSpaceDialog | the controller's "RECORD TIME LEFT"  | - (MENU (FP) and CANCEL close it)      |
//
// The reclaim and the recovery answer as one: 0 (or any NO) completes; the
// no-memory code shows "NO FREE RAM" / "CAN'T RECLAIM" (or "RECOVER");
// any other code "ERRS IN PROJ nnn" / "REPAIR & RETRY" with the project the
// controller found damaged. A recovery with no free project number left is
// refused on opening with "TOO MANY PROJS!". Every message closes the chain.
//
// All run on the dialog manager's task; the reclaim and the recovery block
// it inside the controller call under their busy text.
#pragma once

#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/PreferencePages.h"
#include "dialog/SelectionDialog.h"

class ReclaimSpaceDialog : public SelectionDialog, public NamedPage {
public:
    explicit ReclaimSpaceDialog(int level);
    const char *ClassName() const override { return "ReclaimSpaceDialog"; }
    const char *FormatString() override;
    int InitialValue() override { return 0; }
    int Accept() override;
};

class RecoverAudioDialog : public PreferenceNumberDialog {
public:
    explicit RecoverAudioDialog(int level);
    void Initialize() override;
    int Accept() override;

protected:
    long Initial() const override { return 2; }
};

class LowDiskDialog : public PreferenceNumberDialog {
public:
    explicit LowDiskDialog(int level);
    int Accept() override;

protected:
    long Initial() const override;
};

class ShowDiskSpaceDialog : public Dialog, public NamedPage {
public:
    explicit ShowDiskSpaceDialog(int level);
    const char *ClassName() const override { return "ShowDiskSpaceDialog"; }
    void Initialize() override;
    void Finish() override;
};

// What a reclaim or a recovery answered, shown as the table above says;
// the handler's result. `word` names the step in the memory message.
int ReportReclaim(Dialog &page, int status, int project, const char *word);
