// The backup chain and the backup optimizer (BackupDialogs.h).
#include "dialog/BackupDialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/ExportDialogs.h"
#include "dialog/ExportWriteDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/NumericField.h"
#include "dialog/PanelKey.h"
#include "dialog/PreferencePages.h"
#include "dialog/TextField.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "model/DataSet.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/sony/SonyTransceiver.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTime.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "volume/FileVolume.h"

using namespace panelkey;

namespace {

constexpr int kLegacyFormat = 3;
constexpr int kNativeFormat = 4;
constexpr int kWaveOnlyFormat = 5;
constexpr int kBothFormat = 6;
// The write mode that stages a disc image. In this mode BackupDialog checks the free space before
// the job and clears the system volume's explorer when the page closes.
constexpr int kImageWriteMode = 2;
// Passed to IncludeUndoLevels for every format except wave-only, which passes 0.
constexpr int kAllUndoLevels = 99;
constexpr int kLastProject = 999;
constexpr unsigned kMarkLoc = 64;
constexpr unsigned kMarkIn = 86;
constexpr unsigned kMarkOut = 87;
constexpr unsigned kBackupKey = 93;
// The link parameter of the backup mode.
constexpr int kBackupModeParameter = 44;
// The fill-silence preference that asks instead of giving a linear mode.
constexpr int kAskFill = 2;
// Typed as 64 bits so that a block count multiplied by it is computed in 64 bits.
constexpr uint64_t kBlockBytes = 512;

::Prefs *P() { return theController ? theController->Prefs() : nullptr; }

// Takes over a freshly allocated page. Without a dialog manager the page is deleted at once, so a
// caller must not touch the pointer after this call.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

void PrefsChanged() { prefpage::MarkDirty(Controller::kDirtyPrefs); }

// Without a controller the format reads as legacy, which sends the option pages down the branch
// that asks the fewest questions.
int Format() { return theController ? theController->ArchiveFormat() : kLegacyFormat; }

void Format(int format)
{
    if (Controller *c = theController)
        c->ArchiveFormat(format);
}

// A missing engine or save volume counts as not native, so FormatFallback then drops to the legacy
// format.
bool SaveIsNativeBWAV()
{
    const FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    return save && save->IsNativeBWAV();
}

bool DeviceIsSCSI()
{
    Archiver *archiver = theArchiver;
    return archiver && FileSystem::IsSCSI(archiver->Device());
}

// Stores the mode, sends it to the linked units and marks the preferences dirty. The linked units
// get the mode even when this unit has no preferences object to store it in.
void BackupMode(int mode)
{
    if (::Prefs *p = P())
        p->BackupMode(mode);
    prefpage::SendToLinkedUnits(kBackupModeParameter, mode);
    PrefsChanged();
}

// Every project off the archiver's selection and its data set's.
void ClearSelection(Archiver *archiver)
{
    // The selection is held in two places, the archiver and the project array of its data set, so
    // both are cleared before a new selection is built.
    archiver->UnselectProject(0);
    if (DataSet *set = archiver->DataSet())
        set->Projects()->ResetSelected();
}

void NameSet(Archiver *archiver, const char *name)
{
    if (DataSet *set = archiver->DataSet())
        set->Name(name);
}

// The data set named after the first selected project, then the branch of
// one project.
void OneProject(const Dialog *from, Archiver *archiver)
{
    // The name must be set before the branch goes on: BackupNameDialog offers the data set's name
    // as its initial text, and the legacy branch can lead straight to the backup page.
    NameSet(archiver, exportchain::FirstSelectedName().c_str());
    backupchain::SingleProject(from);
}

std::string Size(long long bytes)
{
    char text[16] = {};
    FileSystem::SizeString(text, bytes);
    return text;
}

}  // namespace

// ---- the shared steps -------------------------------------------------------

void backupchain::FormatFallback()
{
    // This step can lower the format to 3 but does not raise it. On a native volume a format of 4,
    // 5 or 6 chosen earlier stays as it is.
    if (!SaveIsNativeBWAV())
        Format(kLegacyFormat);
}

// On true the caller must stop, because BackupModeDialog::Accept carries the chain on itself with
// LegacyStart or NamingStep. A caller that went on as well would push two followers.
bool backupchain::ModeStep(const Dialog *from)
{
    if (DeviceIsSCSI()) {
        Push(new BackupModeDialog(from->Level() + 1));
        return true;
    }
    // Storing 0 here also replaces an overwrite mode left over from an earlier backup to a SCSI
    // device.
    BackupMode(0);
    return false;
}

void backupchain::LegacyStart(const Dialog *from)
{
    // The undo levels are set before the push because BackupDialog::Initialize can start the job
    // by itself.
    if (Archiver *archiver = theArchiver)
        archiver->IncludeUndoLevels(kAllUndoLevels);
    Push(new BackupDialog("BACKUP:", from->Level() + 1));
}

void backupchain::NamingStep(const Dialog *from)
{
    Archiver *archiver = theArchiver;
    // With one set per project, a single typed name could not serve them all, so the name page is
    // skipped. The wave format and the tracks, which that page would otherwise set in its Accept,
    // are therefore set here. A single project goes to the name page whatever the grouping is.
    if (archiver && archiver->SelectedProjectCount() != 1 && archiver->Grouping() != 0) {
        archiver->WaveFormat(1);
        if (Controller *c = theController)
            archiver->ArchiveTracks(c->ValidTracks());
        Start(from);
        return;
    }
    Push(new BackupNameDialog(from->Level() + 1));
}

void backupchain::Start(const Dialog *from)
{
    // The format picks both the undo levels and the page, so it must be final by now. Format 5
    // gives 0 levels and ExportDialog; format 4 or 6 gives 99 levels and BackupDialog.
    const bool wave = Format() == kWaveOnlyFormat;
    if (Archiver *archiver = theArchiver)
        archiver->IncludeUndoLevels(wave ? 0 : kAllUndoLevels);
    if (wave)
        Push(new ExportDialog("BACKUP:", from->Level() + 1));
    else
        Push(new BackupDialog("BACKUP:", from->Level() + 1));
}

void backupchain::SingleProject(const Dialog *from)
{
    // One project needs no grouping question. Setting 0 here also removes a grouping left by an
    // earlier pass through BackupGroupingDialog.
    if (Archiver *archiver = theArchiver)
        archiver->Grouping(0);
    // The fallback must come before the format is read: on a save volume that is not native it
    // turns the test below false, and the type page is skipped.
    FormatFallback();
    if (Format() != kLegacyFormat) {
        Push(new BackupTypeDialog(from->Level() + 1));
        return;
    }
    if (ModeStep(from))
        return;
    LegacyStart(from);
}

// All divisions round down. For example, 1,228,800 blocks are 614,400 KB; at 1,024 KB/s that is
// 600 seconds, or 10 minutes. On tape the span count of 0 is raised to 1, which adds 2 and gives
// 12. With 4,096,000 blocks the span count is 2 and the tape addition is 3.
unsigned long backupchain::Minutes(unsigned long long blocks, unsigned long rate, bool tape)
{
    const unsigned long long kilobytes = blocks / 2;
    unsigned long long minutes = kilobytes / (rate ? rate : 1) / 60;
    if (tape) {
        const unsigned long long spans = kilobytes / 1024000;
        minutes += 1 + (spans ? spans : 1);
    }
    return (unsigned long)minutes;
}

std::string backupchain::MinutesText(unsigned long minutes)
{
    // Zero takes the plural form, so a job shorter than a minute on a device other than tape reads
    // "0 MINUTES".
    char text[32];
    std::snprintf(text, sizeof text, minutes == 1 ? "%lu MINUTE" : "%lu MINUTES", minutes);
    return text;
}

// ---- BackupToDialog -----------------------------------------------------------

BackupToDialog::BackupToDialog(int level) : StagingDeviceDialog("BackupToDialog", "BACKUP TO:", 1, 1, 1, level) {}

// Clears what an earlier backup left behind, each time the page opens. The whole-song range
// matters most on the legacy branch, which goes to the backup page without passing
// BackupRangeDialog.
void BackupToDialog::Initialize()
{
    if (Controller *c = theController) {
        c->ArchiveFormat(SaveIsNativeBWAV() ? kNativeFormat : kLegacyFormat);
        c->ArchiveDirName("");
        c->ArchiveFileName("");
        c->ArchiveWriteMode(0);
        if (::Prefs *p = c->Prefs())
            p->ExportType(0);
    }
    if (Archiver *archiver = theArchiver)
        archiver->TimeRange(Archiver::kWholeSong);
    PrefsChanged();
    ArchiveStorageDeviceDialog::Initialize();
}

// Sorts the chosen device onto one of five roads: server login, tape, direct project choice,
// folder exploration or staging. Each road returns a Continue() or staging count, so this page
// stays under its follower.
int BackupToDialog::Accept()
{
    // A negative result from the base chooser means the device was not accepted, so nothing is
    // pushed.
    if (ArchiveStorageDeviceDialog::Accept() < 0)
        return Continue();
    const int id = SelectedVolumeID();
    // The login comes before any look at the volume, since the server page has to collect the user
    // name first.
    if (RequiresNetworkLogin()) {
        Push(new ServerBackupUserNameDialog(0, Level() + 1));
        return Continue();
    }
    FileSystem *fs = theFileSystem;
    // A network drive goes to exploration without the mount and media checks that a local volume
    // has to pass.
    bool explore = FileSystem::IsNetworkDrive(id);
    if (!explore && fs) {
        if (fs->IsTape(id)) {
            // Tape takes the legacy format whatever the save volume is, which overrides the native
            // format Initialize may have set.
            Format(kLegacyFormat);
            Push(new BackupChoiceDialog(Level() + 1));
            return Continue();
        }
        // The result of the mount is dropped because IsMounted() is asked again below. A volume
        // that stays unmounted, or whose medium is not valid for backup and restore, skips
        // exploration and goes to the project choice.
        FileVolume *volume = fs->Volume(id);
        if (volume && !volume->IsMounted())
            (void)volume->Mount(1);
        explore = volume && volume->IsMounted() && fs->ValidBackRestMedia(id);
    }
    if (!explore) {
        Push(new BackupChoiceDialog(Level() + 1));
        return Continue();
    }
    Controller *c = theController;
    // Initialize set the write mode to 0, so another value here means it was changed while the
    // chooser was open; that leads to the staging road.
    if (!c || c->ArchiveWriteMode() == 0) {
        // The text blinks until this block is left, so it covers both the explorer lookup and the
        // building of the folder page.
        BlinkOpBlock blink(this, "    READING     ");
        MorvaDirExplorer *explorer = SelectedVolumeExplorer();
        if (!explorer && fs)
            explorer = fs->DirExplorer(id);
        Push(new BackupExploreDirDialog(explorer, Level() + 1));
        return Continue();
    }
    return StageAfterRunningJob();
}

int BackupToDialog::StagingOn()
{
    if (FileSystem *fs = theFileSystem)
        (void)fs->ResetSystemTempPath("Disk Images", "MORVA Backup");
    Push(new BackupChoiceDialog(Level() + 1));
    return Continue();
}

// ---- BackupChoiceDialog ---------------------------------------------------------

BackupChoiceDialog::BackupChoiceDialog(int level) : FieldDialog(level, 0, 0) {}

void BackupChoiceDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "BACKUP PROJ:"));
    // The order of the entries fixes the numbers Accept compares: 0 selected, 1 current, 2 all.
    // Reordering the string means changing Accept too.
    choice = new ValueField(1, 0, 1, 16, "&SELECTED PROJS &CURRENT PROJECT &ALL PROJECTS", 1, 1);
    AddField(choice);
}

int BackupChoiceDialog::Accept()
{
    // Without the field the choice falls to the current project, the smaller of the two selections
    // made on this page.
    const int chosen = choice ? choice->Value() : 1;
    // This branch leaves before ClearSelection, so projects already marked are still marked when
    // the selection page opens.
    if (chosen == 0) {
        Push(new BackupSelectedDialog(Level() + 1));
        return Continue();
    }
    Archiver *archiver = theArchiver;
    if (!archiver)
        return Continue();
    ClearSelection(archiver);
    ProjectArray *projects = SystemProjectArray();
    if (chosen == 1) {
        ::Prefs *p = P();
        // Without preferences the project number falls to 0; when the array gives no entry, the
        // data set gets an empty name.
        const int current = p ? p->CurProject() : 0;
        archiver->SelectProject(current);
        const Project *entry = projects ? projects->GetProject(current) : nullptr;
        NameSet(archiver, entry ? entry->Name() : "");
        backupchain::SingleProject(this);
        return Continue();
    }
    // The loop stops at 999 or at the end of the array, whichever comes first, and begins at 1, so
    // entry 0 is left out. Undefined entries are skipped.
    if (projects)
        for (int n = 1; n <= kLastProject && n < ProjectArray::kEntries; ++n)
            if (projects->GetProject(n)->IsDefined())
                archiver->SelectProject(n);
    // When the system holds one defined project, "all" is the same as a single project: the set
    // takes that project's name and the grouping question is skipped.
    if (archiver->SelectedProjectCount() == 1) {
        OneProject(this, archiver);
        return Continue();
    }
    NameSet(archiver, "FULL BACKUP");
    Push(new BackupGroupingDialog(Level() + 1));
    return Continue();
}

// ---- BackupSelectedDialog -------------------------------------------------------

int BackupSelectedDialog::Accept()
{
    Archiver *archiver = theArchiver;
    if (!archiver)
        return Continue();
    // Accepting with nothing marked takes the project on display, so the user need not mark a
    // project to back up just one.
    if (archiver->SelectedProjectCount() == 0)
        archiver->SelectProject(Shown());
    const int count = archiver->SelectedProjectCount();
    if (count == 1) {
        OneProject(this, archiver);
        return Continue();
    }
    // The longest int has 11 characters and the suffix 9, so 24 bytes hold any count with its
    // terminator.
    char name[24];
    std::snprintf(name, sizeof name, "%d PROJECTS", count);
    NameSet(archiver, name);
    Push(new BackupGroupingDialog(Level() + 1));
    return Continue();
}

// ---- BackupGroupingDialog -------------------------------------------------------

BackupGroupingDialog::BackupGroupingDialog(int level) : SelectionDialog(level, kBackupKey, 0) {}

int BackupGroupingDialog::Accept()
{
    // The values run opposite to the choices: PROJECT is choice 0 but grouping 1, and SET is
    // choice 1 but grouping 0.
    if (Archiver *archiver = theArchiver)
        archiver->Grouping(Choice() == 0 ? 1 : 0);
    backupchain::FormatFallback();
    if (Format() != kLegacyFormat) {
        Push(new BackupTypeDialog(Level() + 1));
        return Continue();
    }
    if (!backupchain::ModeStep(this))
        backupchain::LegacyStart(this);
    return Continue();
}

// ---- BackupTypeDialog -----------------------------------------------------------

BackupTypeDialog::BackupTypeDialog(int level) : FieldDialog(level, 0, 0) {}

void BackupTypeDialog::AddFields()
{
    Archiver *archiver = theArchiver;
    // Decided once while the fields are built and kept for Accept, because the same value means
    // different things in the two lists: value 1 is MORVA in the short list and BOTH in the long
    // one.
    oneSetOfSeveral = archiver && archiver->SelectedProjectCount() >= 2 && archiver->Grouping() == 0;
    AddField(new StaticField(0, 0, 0, "BACKUP TYPE:"));
    if (oneSetOfSeveral)
        type = new ValueField(1, 0, 1, 16, "&DSET(LEGACY)    &MORVA(WITH UNDO)", 1, 1);
    else
        type =
            new ValueField(1, 0, 1, 16, "&DSET(LEGACY)    &BOTH(BWAV+MORVA)&MORVA(WITH UNDO)&BWAV(NO UNDO)   ", 3, 1);
    AddField(type);
}

int BackupTypeDialog::Accept()
{
    // In the long list the values 0, 1, 2 and 3 give formats 3, 6, 4 and 5. In the short list 0
    // and 1 give 3 and 4. A missing field counts as legacy.
    const int chosen = type ? type->Value() : 0;
    if (chosen == 0) {
        Format(kLegacyFormat);
        if (!backupchain::ModeStep(this))
            backupchain::LegacyStart(this);
        return Continue();
    }
    if (chosen == 1)
        Format(oneSetOfSeveral ? kNativeFormat : kBothFormat);
    else if (chosen == 2)
        Format(kNativeFormat);
    else
        Format(kWaveOnlyFormat);
    // Several projects in one set skip the range and fill-silence pages and keep the time range
    // the archiver already holds.
    if (!oneSetOfSeveral) {
        Push(new BackupRangeDialog(Level() + 1));
        return Continue();
    }
    // NamingStep would reach the same page here, since the grouping is 0 in this case.
    if (!backupchain::ModeStep(this))
        Push(new BackupNameDialog(Level() + 1));
    return Continue();
}

// ---- BackupRangeDialog ----------------------------------------------------------

BackupRangeDialog::BackupRangeDialog(int level) : SelectionDialog(level, kBackupKey, 0) {}

int BackupRangeDialog::Accept()
{
    Archiver *archiver = theArchiver;
    if (archiver)
        archiver->TimeRange(Choice() == 0 ? Archiver::kMarkInOut : Archiver::kWholeSong);
    const int format = Format();
    // The fill-silence setting concerns broadcast-wave files, so format 4 passes this block
    // without touching the linear mode.
    if (format == kWaveOnlyFormat || format == kBothFormat) {
        const ::Prefs *p = P();
        // The preference doubles as the linear mode itself: any value other than 2 goes straight
        // to the archiver, while 2 opens the page that asks.
        const int fill = p ? p->ExportFillSilenceFormat() : 0;
        if (fill == kAskFill) {
            Push(new BackupLinearDialog(Level() + 1));
            return Continue();
        }
        if (archiver)
            archiver->LinearMode(fill);
    }
    // Reached when no fill question is needed; otherwise BackupLinearDialog::Accept takes these
    // same two steps.
    if (!backupchain::ModeStep(this))
        backupchain::NamingStep(this);
    return Continue();
}

// ---- BackupLinearDialog ---------------------------------------------------------

BackupLinearDialog::BackupLinearDialog(int level) : FieldDialog(level, 0, 0) {}

void BackupLinearDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "FILL SILENCE:"));
    fill = new ValueField(1, 0, 1, 16, nullptr, 0, 1);
    // The rows come from the table shared with the export pages, so a field value is a row index
    // and not a mode code. The last row is preselected.
    for (const exportchain::LinearChoice &row : exportchain::kLinearChoices)
        fill->AddValue(row.text);
    fill->Value(int(std::size(exportchain::kLinearChoices)) - 1);
    AddField(fill);
}

int BackupLinearDialog::Accept()
{
    const int index = fill ? fill->Value() : 0;
    const int count = int(std::size(exportchain::kLinearChoices));
    // Translates the row index to its code. An index outside the table falls back to row 0, which
    // keeps the array access in bounds.
    if (Archiver *archiver = theArchiver)
        archiver->LinearMode(exportchain::kLinearChoices[index >= 0 && index < count ? index : 0].code);
    if (!backupchain::ModeStep(this))
        backupchain::NamingStep(this);
    return Continue();
}

// ---- BackupNameDialog -----------------------------------------------------------

BackupNameDialog::BackupNameDialog(int level) : FieldDialog(level, 0, 0) {}

void BackupNameDialog::AddFields()
{
    Archiver *archiver = theArchiver;
    const DataSet *set = archiver ? archiver->DataSet() : nullptr;
    AddField(new StaticField(0, 0, 0, "BACKUP NAME:      "));
    // Offers the name set by the selection page, such as "FULL BACKUP" or "3 PROJECTS", for
    // editing.
    name = new ProjectNameField(1, 0, 1, 16, set ? set->Name() : "");
    AddField(name);
}

int BackupNameDialog::Accept()
{
    char text[40] = {};
    // Copies at most 39 characters and turns a missing field or text into an empty string.
    std::snprintf(text, sizeof text, "%s", name && name->Text() ? name->Text() : "");
    // Trailing blanks go before the empty test, so a name made of blanks also becomes "UNTITLED".
    FileSystem::StripTrailingBlanks(text, int(std::strlen(text)));
    if (!text[0])
        std::snprintf(text, sizeof text, "UNTITLED");
    Archiver *archiver = theArchiver;
    Controller *c = theController;
    // The data set and the archive file get the same text. All of these settings must be in place
    // before Start, whose page can begin the job.
    if (archiver) {
        NameSet(archiver, text);
        archiver->WaveFormat(1);
        if (c)
            archiver->ArchiveTracks(c->ValidTracks());
    }
    if (c)
        c->ArchiveFileName(text);
    backupchain::Start(this);
    return Continue();
}

// ---- BackupModeDialog -----------------------------------------------------------

BackupModeDialog::BackupModeDialog(int level) : SelectionDialog(level, kBackupKey, 0) {}

void BackupModeDialog::Initialize()
{
    SelectionDialog::Initialize();
    Archiver *archiver = theArchiver;
    // The disk check comes first, and the else lets one message at most appear even when both
    // conditions hold.
    if (!theRI8 || !theRI8->MountedFlag())
        (void)Message("NO DISKS MOUNTED", nullptr, 1);
    else if (!archiver || archiver->SelectedProjectCount() == 0)
        (void)Message("NOTHING SELECTED", "BACKUP CANCELLED", 1);
}

int BackupModeDialog::Accept()
{
    // The mode is stored before the next page is pushed, since that page can be the one that
    // starts the backup.
    BackupMode(Choice() == 1 ? 1 : 0);
    // The fallback runs again because the format alone decides here whether the chain goes to the
    // legacy start or on to naming.
    backupchain::FormatFallback();
    if (Format() == kLegacyFormat)
        backupchain::LegacyStart(this);
    else
        backupchain::NamingStep(this);
    return Continue();
}

// ---- BackupDialog ---------------------------------------------------------------

BackupDialog::BackupDialog(const char *title, int level) : TapeDialog(title, level) {}

// Staging uses the system volume in image write mode alone, so its explorer is cleared in that
// mode and left as it is in the others.
BackupDialog::~BackupDialog()
{
    Controller *c = theController;
    FileSystem *fs = theFileSystem;
    if (c && fs && c->ArchiveWriteMode() == kImageWriteMode)
        if (MorvaDirExplorer *explorer = fs->DirExplorer(fs->GetSystemVolumeID()))
            explorer->InitClear();
}

// Runs the whole preparation as the page opens. The order matters: refusals that need no work come
// first, marking comes before the block total is read, and the job starts once both the size and
// the user agree.
void BackupDialog::Initialize()
{
    TapeDialog::Initialize();
    if (!theRI8 || !theRI8->MountedFlag()) {
        (void)Message("NO DISKS MOUNTED", nullptr, 1);
        return;
    }
    Archiver *archiver = theArchiver;
    Controller *c = theController;
    if (archiver && archiver->NoDevice()) {
        const ::Prefs *p = P();
        char line[24];
        std::snprintf(line, sizeof line, " ID%2d NOT FOUND", p ? int(p->ArchiveDevice()) : 0);
        (void)Message(" ARCHIVE DEVICE", line, 1);
        return;
    }
    if (!archiver || !c)
        return;
    StopForJob();
    {
        // The inner block ends the blinking text before a size message or the question needs the
        // display.
        BlinkOpBlock blink(this, " MARKING FILES  ");
        const int selected = archiver->SelectedProjectCount();
        // The log counts one set per project when grouping is on and a single set otherwise: 5
        // projects give 5 or 1.
        RTXDebug::Printf("Backup %d projects in %d dataset(s)\n", selected, archiver->Grouping() ? selected : 1);
        MarkProjects(&blink, true, c->ArchiveFormat() == kBothFormat, true, true);
        if (DataSet *set = archiver->DataSet())
            set->BackupTime(RTXTime::GetDOSDateTime(nullptr));
        if (RI8 *engine = theRI8)
            engine->SetFileParameters(0, 0);
    }
    // Block counts times 512 overflow 32 bits past 4 GiB.
    const uint64_t blocks = archiver->TotalBlockCount();
    // The space check runs first, so the user is not asked to proceed with a set that cannot fit.
    // A false from either one leads to Cancelled().
    if (FitsTheDisc(blocks * kBlockBytes) && Proceed(blocks)) {
        Start();
        return;
    }
    Cancelled();
}

// Negative free counts are treated as 0, and the disc is tested before the system volume. With
// 3,000 bytes, 4,000 free on the disc and 5,000 on the system volume, the doubled 6,000 exceeds
// 5,000 and gives kSystemShort. With 6,000 free there it fits, as equality is enough.
BackupDialog::DiscFit BackupDialog::FitOf(uint64_t bytes, long long discFree, long long systemFree)
{
    const uint64_t disc = discFree < 0 ? 0 : uint64_t(discFree);
    const uint64_t system = systemFree < 0 ? 0 : uint64_t(systemFree);
    if (bytes > disc)
        return DiscFit::kOverDisc;
    if (2 * bytes > system)
        return DiscFit::kSystemShort;
    return DiscFit::kFits;
}

bool BackupDialog::FitsTheDisc(uint64_t bytes)
{
    Controller *c = theController;
    FileSystem *fs = theFileSystem;
    // Space is checked in image write mode alone. Other modes pass, as does a missing controller
    // or file system.
    if (!c || !fs || c->ArchiveWriteMode() != kImageWriteMode)
        return true;
    FileVolume *disc = fs->Volume(FileSystem::UseHostConnectedDVD());
    // A missing volume counts as having no free bytes, so any set with data is refused as too
    // large for the disc.
    const long long discFree = std::max(disc ? disc->FreeBytes() : 0, 0LL);
    FileVolume *system = fs->Volume(fs->GetSystemVolumeID());
    const long long systemFree = std::max(system ? system->FreeBytes() : 0, 0LL);
    const DiscFit fit = FitOf(bytes, discFree, systemFree);
    if (fit == DiscFit::kFits)
        return true;
    if (fit == DiscFit::kOverDisc) {
        // The unsigned subtraction cannot wrap, because kOverDisc means bytes is larger than
        // discFree.
        const long long over = (long long)(bytes - uint64_t(discFree));
        RTXDebug::Printf("Can't add file: %s over %s limit\n", Size(over).c_str(), Size(discFree).c_str());
        (void)Message("DATA DOESN'T FIT", (Size(over) + " OVER LIMIT").c_str(), 0);
    } else {
        // Here the doubled size is known to exceed the free bytes, so the difference is positive.
        // It is the extra space needed, not the total.
        const long long missing = (long long)(2 * bytes - uint64_t(systemFree));
        // Seven characters of the name keep the line to 15: a blank, the letter, a colon, the name
        // and " FULL".
        const std::string name = fs->GetSystemVolumeVolName().substr(0, 7);
        const char letter = FileSystem::VolumeToLetter(fs->GetSystemVolumeID());
        char line[24];
        std::snprintf(line, sizeof line, " %c:%s FULL", letter, name.c_str());
        RTXDebug::Printf("%c:%s FULL %s\n", letter, name.c_str(), Size(missing).c_str());
        (void)Message(line, (Size(missing) + " XTRA REQ'D").c_str(), 0);
    }
    // The reason waits for its key before the cancelled text follows.
    if (DialogManager *manager = theDialogManager)
        manager->ProcessDialog();
    return false;
}

// Preference 1 asks with the size and 2 with the estimated time. Any other value, or no
// preferences at all, goes ahead without a question.
bool BackupDialog::Proceed(uint64_t blocks)
{
    const ::Prefs *p = P();
    const int show = p ? p->ShowBackupSize() : 0;
    std::string question;
    if (show == 1) {
        question = " " + Size((long long)(blocks * kBlockBytes)) + " REQUIRED";
    } else if (show == 2) {
        Archiver *archiver = theArchiver;
        const unsigned long rate = archiver ? (unsigned long)archiver->DeviceXferRate() : 0;
        const bool tape = archiver && archiver->DeviceIsTape();
        question = backupchain::MinutesText(backupchain::Minutes(blocks, rate, tape));
    } else {
        return true;
    }
    // YES is the second button and returns 1; any other result refuses the backup.
    return Confirm(question.c_str(), "PROCEED?", 1, "NO", "YES") == 1;
}

void BackupDialog::Start()
{
    // MIDI and 9-pin control are switched off before Backup() is called, so the request goes out
    // with external machine control already disabled.
    Under(nullptr, [] {
        if (MIDIReceiver *midi = theMIDIReceiver)
            midi->EnableMMC(0);
        if (SonyTransceiver *sony = theSonyTransceiver)
            sony->Enable(0);
        Step("MachineControlOff");
        Archiver *archiver = theArchiver;
        if (archiver && archiver->Backup() != 0)
            RTXDebug::Printf("BackupDialog: the archiver refused the backup\n");
        Step("Backup");
    });
}

void BackupDialog::Cancelled()
{
    {
        BlinkOpBlock blink(this, "    LOADING     ");
        // A drive that stays busy (a door left open) is not waited for
        // beyond the limit: the reset goes out and the cancel shows.
        const long long start = RTXSystem::Time();
        // A negative status means the drive is busy. The loop ends when it turns zero or positive
        // or when 30 seconds have passed, and the sleep gives other tasks time between two looks.
        while (DVD_status < 0 && RTXSystem::Time() - start < kDriveWaitMicros) {
            ShowDVDStatus();
            (void)RTXTask::Sleep(291);
        }
        // The reset follows the wait, and the blinking text ends with this block, before the
        // cancelled message is shown.
        if (Archiver *archiver = theArchiver)
            (void)archiver->Reset();
        Step("Reset");
    }
    (void)Message(ExportDialog::CancelText(ShortName()).c_str(), nullptr, 1);
}

// ---- TapeOptimizationDialog -----------------------------------------------------

TapeOptimizationDialog::TapeOptimizationDialog(int level) : SelectionDialog(level, 0, 0) {}

// Any nonzero flag becomes 1, so the result matches one of the two choices, DISABLED (0) or
// ENABLED (1).
int TapeOptimizationDialog::InitialValue() { return FILESCSI_tapeCompressionFlag.load() != 0 ? 1 : 0; }

int TapeOptimizationDialog::Accept()
{
    // The flag changes on accept alone, so leaving the page by CANCEL keeps the old setting. This
    // page stands outside the backup chain and ends through the base Accept instead of Continue().
    FILESCSI_tapeCompressionFlag.store(Choice() == 1 ? 1 : 0);
    return Dialog::Accept();
}
