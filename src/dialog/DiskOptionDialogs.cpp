/*
 * Holds the setup pages that change how disks are used, each applying its choice when the user
 * accepts it. Some act on the running system through the controller or the file system, some write
 * preferences and mark them dirty, and two set plain globals. Two pages lead to a further page one
 * level up, which does the actual work: the disk choice opens the array mode page, and switching
 * live recording off opens the track choice. Controller, engine and manager are global pointers
 * that may be null, so each use tests them first.
 */
#include "dialog/DiskOptionDialogs.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/CFTManager.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "settings/RecordFileSize.h"

namespace {

// The two field numbers may be equal because the fields belong to different pages.
constexpr int kAnswerField = 1, kModeField = 1;
constexpr int kEditable = 1;

// Takes ownership of next. With no manager to receive it the page is deleted here, so callers can
// pass a new object and forget it.
void Push(Dialog *next)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(next);
    else
        delete next;
}

void MarkPrefsDirty()
{
    if (Controller *c = theController)
        (void)c->DirtyState(Controller::kDirtyPrefs);
}

::Prefs *CurrentPrefs()
{
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

// The value field's choice text into `out` (20 bytes).
const char *ChoiceText(const ValueField *field, char *out)
{
    // A missing field or a field without a name gives an empty text, and snprintf cuts a longer
    // name to 19 characters plus the terminator. The callers' selection buffers must therefore
    // hold at least 20 bytes.
    std::snprintf(out, 20, "%s", field && field->Name() ? field->Name() : "");
    return out;
}

// The tracks of the fixed choices: 1 to 12 and 13 to 24.
LogicalChannelMask Tracks(int first, int count)
{
    // Track numbers count from zero here: Tracks(12, 12) sets 12 to 23, which the page shows as
    // 13-24.
    LogicalChannelMask mask;
    for (int t = first; t < first + count; ++t)
        mask.SetTrack(t);
    return mask;
}

}  // namespace

// ---- make portable ----------------------------------------------------------

MakeDiskPortableDialog::MakeDiskPortableDialog(int level) : FieldDialog(level, 0, 0) {}

void MakeDiskPortableDialog::Initialize()
{
    FieldDialog::Initialize();
    if (!theRI8 || !theRI8->MountedFlag())
        (void)Message("CAN'T CONVERT", "NO DISKS MOUNTED", 1);
}

void MakeDiskPortableDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "MAKE PORTABLE"));
    AddField(new StaticField(0, 0, 1, "DISK?"));
    // The choices count from 0 in text order, so NO is 0 and YES is 1, the value Accept tests for.
    answer = new ValueField(kAnswerField, 9, 1, 3, "&NO&YES", 0, kEditable);
    AddField(answer);
}

const char *MakeDiskPortableDialog::Selection() { return ChoiceText(answer, selection); }

int MakeDiskPortableDialog::Accept()
{
    if (!answer || answer->Value() != 1)
        return Complete();
    CursorOff();
    int portable = 1;
    // A negative answer from the warnings ends the page before anything is saved or unmounted.
    if (CommonUnmountWarnings(&portable, nullptr) < 0)
        return Complete();
    Controller *c = theController;
    if (!c)
        return Complete();
    {
        // Saves the state and the notes, makes the disks portable and
        // unmounts them.
        BlinkOpBlock busy(this, "  SAVING STATE  ");
        (void)c->Shutdown(&busy, 1, 0, 1);
    }
    // The busy block has gone out of scope by now, so its text is finished with before one of the
    // closing messages appears.
    if (MORVA_useCFTFlag && theRecoveryManager)
        theRecoveryManager->Suspend(false);
    ProjectArray *projects = c->System() ? c->System()->Projects() : nullptr;
    // A missing system or project array skips the warning and gives the plain success message.
    // With major version 3, a last project of 100 brings the warning and 99 does not.
    if (MORVA_majorVer <= 3 && projects && projects->LastDefinedProject() > 99)
        return Message("PROJ>99:USE ONLY", "IN 3.30 OR ABOVE", 1);
    return Message("  DISK IS NOW   ", "    PORTABLE    ", 1);
}

// ---- disk array -------------------------------------------------------------

ConfigureRaidDialog::ConfigureRaidDialog(int level) : AudioStorageDeviceDialog("CONFIG RAID:", 0, level) {}

int ConfigureRaidDialog::Accept()
{
    // SelectedVolumeID is read only after the base page has accepted without a negative result.
    if (AudioStorageDeviceDialog::Accept() < 0)
        return Continue();
    Push(new ConfigureRaidParamDialog(SelectedVolumeID(), Level() + 1));
    return Continue();
}

ConfigureRaidParamDialog::ConfigureRaidParamDialog(int volume, int level) : FieldDialog(level, 0, 0), volume(volume) {}

// The array's mode numbers do not follow the order on the page: choice 0 (ALARM OFF) gives mode 4,
// choice 1 gives 1, choice 2 gives 2 and choice 3 (ALTERNATE HD) gives 0. A choice outside 0 to 3
// falls back to mode 4.
int ConfigureRaidParamDialog::ModeOf(int choice)
{
    // ALARM OFF, READ DRIVE 0, READ DRIVE 1, ALTERNATE HD.
    static constexpr int kModes[] = {4, 1, 2, 0};
    return choice >= 0 && choice < 4 ? kModes[choice] : kModes[0];
}

void ConfigureRaidParamDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "CONFIGURE RAID:"));
    // Each choice is padded to the field's width of 12. Their order must match kModes in ModeOf,
    // since the position alone picks the mode.
    mode = new ValueField(kModeField, 2, 1, 12, "&ALARM OFF   &READ DRIVE 0&READ DRIVE 1&ALTERNATE HD", 0, kEditable);
    AddField(mode);
}

const char *ConfigureRaidParamDialog::Selection() { return ChoiceText(mode, selection); }

int ConfigureRaidParamDialog::Accept()
{
    const int m = ModeOf(mode ? mode->Value() : 0);
    int status = 0;
    // Starts as an error so that a missing file system is logged with " (err)" rather than as a
    // success.
    err::Code rc = err::NoVolume;
    if (FileSystem *fs = theFileSystem)
        rc = fs->ConfigureRAID(volume, m, &status);
    RTXDebug::Printf("ConfigureRAID: Mode %d, Status = %d%s\n", m, status, rc != err::NoError ? " (err)" : "");
    return Complete();
}

// ---- live recording at 192 kHz ----------------------------------------------

LiveRecord192ModeDialog::LiveRecord192ModeDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *LiveRecord192ModeDialog::FormatString() { return "24 TRKS AT 192K:\n&DISABLED &ENABLED"; }

int LiveRecord192ModeDialog::InitialValue()
{
    const ::Prefs *p = CurrentPrefs();
    return p && p->LiveRecord192Mode() ? 1 : 0;
}

int LiveRecord192ModeDialog::Accept()
{
    // ENABLED takes effect at once. DISABLED changes nothing yet: the mode is switched off in
    // LiveRecordOffTracksDialog::Accept, so leaving that page without accepting keeps the mode as
    // it was.
    if (Choice() == 1) {
        if (Controller *c = theController)
            (void)c->LiveRecord192Mode(1);
        MarkPrefsDirty();
        return Complete();
    }
    Push(new LiveRecordOffTracksDialog(Level() + 1));
    return Continue();
}

LiveRecordOffTracksDialog::LiveRecordOffTracksDialog(int level)
    : MultiTrackSelectDialog(Tracks(0, 12), Tracks(12, 12),
                             CurrentPrefs() ? CurrentPrefs()->PlaybackTracksMask() : LogicalChannelMask(), 1,
                             CurrentPrefs() ? CurrentPrefs()->PlaybackTracksMode() : 0, 1, kMaxTracks, level, 0, 0)
{}

const char *LiveRecordOffTracksDialog::FormatString() { return "SELECT TRACKS:\n&1-12 &13-24 &SELCT"; }

int LiveRecordOffTracksDialog::Accept()
{
    if (::Prefs *p = CurrentPrefs()) {
        // The custom mask is written for choice 2 (SELCT) alone. With 1-12 or 13-24 the stored
        // mask stays untouched, and the constructor offers it again the next time.
        p->PlaybackTracksMode(Choice());
        if (Choice() == 2)
            p->PlaybackTracksMask(Current());
    }
    if (Controller *c = theController)
        (void)c->LiveRecord192Mode(0);
    MarkPrefsDirty();
    return MultiTrackSelectDialog::Accept();
}

// ---- run-time switches ------------------------------------------------------

SynchronousSCSIDialog::SynchronousSCSIDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *SynchronousSCSIDialog::FormatString() { return "SYNCHRONOUS SCSI\n&DISABLED &ENABLED"; }

int SynchronousSCSIDialog::InitialValue() { return MORVA_scsiSync ? 1 : 0; }

int SynchronousSCSIDialog::Accept()
{
    // Choice 0 or 1 goes straight into the global, which InitialValue reads back when the page is
    // opened again.
    MORVA_scsiSync = Choice();
    return Message("REMOUNT DISKS", "TO CHANGE MODE", 1);
}

RecordFileSizeDialog::RecordFileSizeDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *RecordFileSizeDialog::FormatString() { return "RECORD FILE SIZE\n  &2 GB   &8 MB   "; }

// A nonzero setting stands for 8 MB, the second choice, and zero for 2 GB.
int RecordFileSizeDialog::InitialValue() { return MORVA_maxFileSize ? 1 : 0; }

int RecordFileSizeDialog::Accept()
{
    MORVA_maxFileSize = Choice();
    return Message("REMOUNT DISKS", "TO CHANGE SIZE", 1);
}
