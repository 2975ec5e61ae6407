// The middle steps of the export chain: which projects, the reformat
// quality, the time range, the silence fill, the tracks and the file name
// (ExportDialogs.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/EditRecord.h"
#include "dialog/ExportDialogs.h"
#include "dialog/ExportWriteDialog.h"
#include "dialog/Field.h"
#include "dialog/NumericField.h"
#include "dialog/PanelKey.h"
#include "dialog/PreferencePages.h"
#include "dialog/TextField.h"
#include "dialog/ValueField.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "model/DataSet.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/LED.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"

using namespace panelkey;

namespace {

constexpr unsigned kMarkLoc = 64;
constexpr unsigned kMarkIn = 86;
constexpr unsigned kMarkOut = 87;
// Base of the second row of track lights: track t, counted from 0, has its light at this number
// plus t, while the first row uses t + 1.
constexpr unsigned kFirstEditKey = 332;
constexpr unsigned kFileExportKey = 488;
// The number of track lights set, and the track count used when there is no controller to ask.
constexpr int kTracks = 48;
constexpr int kNoTracksTicks = 20;
// The link parameter of the backup mode.
constexpr int kBackupModeParameter = 44;

::Prefs *P() { return theController ? theController->Prefs() : nullptr; }

// Takes over the dialog in both cases: without a manager it is deleted at once, so callers must
// not use the pointer after this call.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

void PrefsChanged() { prefpage::MarkDirty(Controller::kDirtyPrefs); }

// Every project off the archiver's selection and its data set's.
void ClearSelection(Archiver *archiver)
{
    archiver->UnselectProject(0);
    if (DataSet *set = archiver->DataSet())
        set->Projects()->ResetSelected();
}

// Backup mode 0, stored and passed on to linked units.
void BackupModeZero()
{
    if (::Prefs *p = P())
        p->BackupMode(0);
    prefpage::SendToLinkedUnits(kBackupModeParameter, 0);
}

void NoTracks() { PushModal(new MessageTimeoutDialog("   NO TRACKS  ", "   SELECTED  ", 0, kNoTracksTicks)); }

// The write page, or the name page for one project.
void NameOrWrite(int level)
{
    Archiver *archiver = theArchiver;
    Controller *c = theController;
    // With exactly one project its name is stored as the archive file name, and ExportNameDialog
    // reads it back from the controller as the text to edit. With none or several there is no
    // single name to offer.
    if (archiver && c && archiver->SelectedProjectCount() == 1) {
        c->ArchiveFileName(exportchain::FirstSelectedName().c_str());
        Push(new ExportNameDialog(level));
        return;
    }
    // Cleared so that a name left from an earlier export does not carry over to the write page.
    if (c)
        c->ArchiveFileName("");
    Push(new ExportDialog("EXPORT:", level));
}

// The backup mode page's way on (ExportModeDialog, ExportInvalidMediaDialog).
void ModeChosen(int mode, int level)
{
    // The mode is stored, sent to the linked units and marked dirty before the next page is
    // pushed, so that page already finds it in place.
    if (::Prefs *p = P())
        p->BackupMode(mode);
    prefpage::SendToLinkedUnits(kBackupModeParameter, mode);
    PrefsChanged();
    NameOrWrite(level);
}

}  // namespace

// ---- shared steps -----------------------------------------------------------

bool exportchain::NeedsReformat()
{
    ::Prefs *p = P();
    ::Song *song = theController ? theController->Song() : nullptr;
    // True only for export type 2 with a current song whose rate is not 44100. At 48000 type 2
    // needs a conversion and type 1 does not; without preferences or a song the answer is false.
    return p && song && p->ExportType() == 2 && song->SampleRate() != 44100;
}

// Looks in the archiver's own project list first and in the system's project array second. The
// first selected entry ends the search, even if its name is null, which gives "".
std::string exportchain::FirstSelectedName()
{
    Archiver *archiver = theArchiver;
    if (!archiver)
        return "";
    CDList<CProjectData> *list = archiver->ProjectList();
    for (CProjectData *entry = list->peekHead(); entry; entry = list->next(entry))
        if (entry->Selected())
            return entry->ProjectName() ? entry->ProjectName() : "";
    // The array is searched from 1, as in ExportChoiceDialog::Accept(), so entry 0 is never
    // considered.
    ProjectArray *projects = SystemProjectArray();
    for (int n = 1; projects && n < ProjectArray::kEntries; ++n)
        if (archiver->IsSelected(n))
            return projects->GetProject(n)->Name();
    return "";
}

void exportchain::StereoFileName(const char *projectName, char *out, int size)
{
    static const char kSuffix[] = "-stereo.WAV";
    // The suffix is 11 characters and sizeof adds its terminator. A size of 32 therefore leaves 20
    // characters for the base name: 20 + 11 + 1 fills the buffer exactly.
    const int room = size - int(sizeof kSuffix);  // the base name's characters
    // The buffer cannot hold even the bare suffix, so the result is an empty string, or nothing is
    // written when size is 0 or less.
    if (room < 0) {
        if (size > 0)
            out[0] = '\0';
        return;
    }
    std::snprintf(out, size_t(room) + 1, "%s", projectName ? projectName : "");
    const int length = int(std::strlen(out));
    // Trailing blanks go before blanks are replaced; otherwise a padded name would end in a run of
    // underscores.
    FileSystem::StripTrailingBlanks(out, length);
    (void)FileSystem::ReplaceInvalidChars(out, int(std::strlen(out)), '_');
    (void)FileSystem::ReplaceBlanks(out, int(std::strlen(out)), '_');
    // Removes underscores at the end, whether typed or substituted: "Take 1__" becomes "Take_1__"
    // and then "Take_1", giving "Take_1-stereo.WAV".
    for (int n = int(std::strlen(out)); n > 0 && out[n - 1] == '_'; --n)
        out[n - 1] = '\0';
    // Reached when the name was null, empty or made up only of blanks and underscores. The same
    // limit applies, so a small buffer cuts this word too.
    if (!out[0])
        std::snprintf(out, size_t(room) + 1, "untitled");
    // strncat's limit excludes the terminator, hence the extra 1 taken off the space that is left.
    std::strncat(out, kSuffix, size_t(size) - std::strlen(out) - 1);
}

// The common junction after the projects are chosen: it settles the time range, then the silence
// fill, then goes on to the tracks. Each setting is either taken from the preferences or asked on
// a page of its own, and that page resumes the chain.
int exportchain::AfterProjects(Dialog *from, bool rangeDone)
{
    ::Prefs *p = P();
    Controller *c = theController;
    Archiver *archiver = theArchiver;
    if (!p || !c)
        return from->Continue();
    // ExportRangeDialog comes back with rangeDone true. Skipping this block keeps the question
    // from being asked again and the preference from overwriting the range just chosen.
    if (!rangeDone) {
        const int range = p->ExportRange();
        // 4 is the preference value that means asking each time; the other values go to the
        // archiver as they are.
        if (range == 4) {
            Push(new ExportRangeDialog(from->Level() + 1));
            return from->Continue();
        }
        // Range 1 runs between the two marks, so both must be defined. If one is not, the chain
        // stops with a message and no further page is pushed.
        if (range == 1) {
            if (c->MarkIn().IsInvalid())
                return from->Message("IN NOT DEFINED", nullptr, 1);
            if (c->MarkOut().IsInvalid())
                return from->Message("OUT NOT DEFINED", nullptr, 1);
        }
        if (archiver)
            archiver->TimeRange(range);
    }
    const int type = p->ExportType();
    // Types 1 and 2 always use linear mode 1, so the fill preference is not consulted and its page
    // never appears for them.
    if (type == 1 || type == 2) {
        if (archiver)
            archiver->LinearMode(1);
    } else {
        const int fill = p->ExportFillSilenceFormat();
        // Here 2 means asking. ExportLinearDialog then sets the mode and calls TrackPage() itself.
        if (fill == 2) {
            Push(new ExportLinearDialog(from->Level() + 1));
            return from->Continue();
        }
        if (archiver)
            archiver->LinearMode(fill);
    }
    return TrackPage(from);
}

// Type 0 picks any set of tracks; other types, and missing preferences, get the page with one left
// and one right track.
int exportchain::TrackPage(Dialog *from)
{
    ::Prefs *p = P();
    const int level = from->Level() + 1;
    if (p && p->ExportType() == 0)
        Push(new ExportTracksDialog(1, level, 0, 0));
    else
        Push(new ExportStereoTracksDialog(level));
    return from->Continue();
}

// ---- ExportChoiceDialog -----------------------------------------------------

ExportChoiceDialog::ExportChoiceDialog(int level) : FieldDialog(level, 0, 0) {}

void ExportChoiceDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "EXPORT PROJ:"));
    choice = new ValueField(1, 0, 1, 16, "&SELECTED PROJS &CURRENT PROJECT &ALL PROJECTS", 1, 1);
    AddField(choice);
}

int ExportChoiceDialog::Accept()
{
    // The value follows the order of the texts in AddFields(): 0 selected, 1 current, 2 all.
    // Reordering them there changes what is exported.
    const int chosen = choice ? choice->Value() : 1;
    // Leaves before the selection is cleared, so projects already marked are still marked on the
    // next page.
    if (chosen == 0) {
        Push(new ExportSelectedDialog(Level() + 1));
        return Continue();
    }
    Archiver *archiver = theArchiver;
    ::Prefs *p = P();
    int selected = 0;
    if (archiver) {
        // Earlier marks have to go first, or they would be exported along with the new choice.
        ClearSelection(archiver);
        if (chosen == 1) {
            archiver->SelectProject(p ? p->CurProject() : 0);
            selected = 1;
        } else if (ProjectArray *projects = SystemProjectArray()) {
            // Entries that are not defined are skipped, and `selected` counts only those really
            // handed to the archiver.
            for (int n = 1; n < ProjectArray::kEntries; ++n)
                if (projects->GetProject(n)->IsDefined()) {
                    archiver->SelectProject(n);
                    ++selected;
                }
        }
    }
    // The quality question is put only if something was selected and the song's rate needs
    // converting.
    if (selected > 0 && exportchain::NeedsReformat()) {
        Push(new ExportReformatQualityDialog(Level() + 1));
        return Continue();
    }
    return exportchain::AfterProjects(this, false);
}

// ---- ExportSelectedDialog ---------------------------------------------------

int ExportSelectedDialog::Accept()
{
    Archiver *archiver = theArchiver;
    // With no project marked, the one on show is taken. The need for reformatting is worked out
    // again here; if projects were already marked, reformatNeeded keeps the value it had.
    if (archiver && archiver->SelectedProjectCount() == 0) {
        archiver->SelectProject(Shown());
        reformatNeeded = exportchain::NeedsReformat();
    }
    if (reformatNeeded) {
        Push(new ExportReformatQualityDialog(Level() + 1));
        return Continue();
    }
    return exportchain::AfterProjects(this, false);
}

// ---- ExportReformatQualityDialog --------------------------------------------

ExportReformatQualityDialog::ExportReformatQualityDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *ExportReformatQualityDialog::FormatString() { return "REFORMAT QUALITY\n  &Q1   &Q2   &Q3"; }

int ExportReformatQualityDialog::InitialValue()
{
    ::Prefs *p = P();
    return p ? p->ResampleAudioQualityFormat() : 0;
}

// The quality is stored before the chain resumes. rangeDone is false because this page comes ahead
// of the range question, not after it.
int ExportReformatQualityDialog::Accept()
{
    if (::Prefs *p = P())
        p->RateConvertMode(Choice());
    PrefsChanged();
    return exportchain::AfterProjects(this, false);
}

// ---- ExportRangeDialog ------------------------------------------------------

ExportRangeDialog::ExportRangeDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *ExportRangeDialog::FormatString() { return "TIME RANGE:\n&IN/OUT &MULTI &ALL"; }

// Index 2 is ALL, so accepting the page unchanged exports the full range.
int ExportRangeDialog::InitialValue() { return 2; }

int ExportRangeDialog::Accept()
{
    // The choices count from 0 and the archiver's ranges from 1: IN/OUT gives 1, MULTI 2 and ALL
    // 3.
    if (Archiver *archiver = theArchiver)
        archiver->TimeRange(Choice() + 1);
    return exportchain::AfterProjects(this, true);
}

// ---- ExportLinearDialog -----------------------------------------------------

ExportLinearDialog::ExportLinearDialog(int level) : FieldDialog(level, 0, 0) {}

void ExportLinearDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "FILL SILENCE:"));
    fill = new ValueField(1, 0, 1, 16, nullptr, 0, 1);
    // Values are added in table order, so the field's value is also the row index that Accept()
    // uses to look up the code.
    for (const exportchain::LinearChoice &row : exportchain::kLinearChoices)
        fill->AddValue(row.text);
    // Starts on the last row of the table, so adding a row at its end also changes the default.
    fill->Value(int(std::size(exportchain::kLinearChoices)) - 1);
    AddField(fill);
}

int ExportLinearDialog::Accept()
{
    const int index = fill ? fill->Value() : 0;
    const int count = int(std::size(exportchain::kLinearChoices));
    // The row's code is passed on, not its index. An index outside the table falls back to row 0.
    if (Archiver *archiver = theArchiver)
        archiver->LinearMode(exportchain::kLinearChoices[index >= 0 && index < count ? index : 0].code);
    // Goes straight to the track page: returning through AfterProjects() would find the preference
    // still at 2 and ask again.
    return exportchain::TrackPage(this);
}

// ---- ExportTracksDialog -----------------------------------------------------

namespace {

// Needed as a function because the mask is passed to the base class constructor. Without a
// controller the mask is empty.
LogicalChannelMask LocalTracks()
{
    Controller *c = theController;
    return c ? c->LocalValidTracks() : LogicalChannelMask();
}

}  // namespace

ExportTracksDialog::ExportTracksDialog(int loadRecord, int level, unsigned cancelKey, unsigned cancelKey2)
    : TrackSelectDialog(loadRecord, LocalTracks(), 1, level, cancelKey, cancelKey2), loadRecord(loadRecord),
      key1(cancelKey), key2(cancelKey2)
{}

const char *ExportTracksDialog::FormatString() { return "EXPORT:   TRACKS\n&ALL    &TRACK ARM"; }

void ExportTracksDialog::Initialize()
{
    TrackSelectDialog::Initialize();
    // The tracks in the edit record are shown as picked only if they differ from the page's first
    // choice; if they match, that choice already shows them.
    const LogicalChannelMask source = Edit_Edit->FromTracksLogical();
    if (source != FirstChoice())
        ShowPicked(source);
}

int ExportTracksDialog::Accept()
{
    Controller *c = theController;
    // The mask is read before the base Accept() runs, so the edit record and the archiver both get
    // the tracks that were picked at the key press.
    const LogicalChannelMask tracks = c ? c->EditMask() : LogicalChannelMask();
    // An empty mask brings up the timed message and leaves the page open with nothing stored.
    if (tracks.IsZero()) {
        NoTracks();
        return Continue();
    }
    (void)TrackSelectDialog::Accept();
    Edit_Edit->FromTracksLogical(tracks);
    Edit_SetData();
    if (Archiver *archiver = theArchiver)
        archiver->ArchiveTracks(tracks);
    BackupModeZero();
    prefpage::MarkDirty(Controller::kDirtySystem | Controller::kDirtyPrefs);
    // This path skips the name page unless exactly one project is selected, as NameOrWrite()
    // decides.
    NameOrWrite(Level() + 1);
    return Continue();
}

// ---- ExportStereoTracksDialog -----------------------------------------------

ExportStereoTracksDialog::ExportStereoTracksDialog(int level) : FieldDialog(level, 0, 0) {}

void ExportStereoTracksDialog::AddFields()
{
    ::Prefs *p = P();
    Controller *c = theController;
    const long tracks = c ? c->NumLogicalTracks(0) : kTracks;
    AddField(new StaticField(0, 0, 0, "EXPORT:   TRACKS"));
    // The two "xx" are placeholders at columns 5 and 14, exactly where the two-character fields
    // below are put; text and columns must change together.
    AddField(new StaticField(0, 0, 1, "LEFT:xx RIGHT:xx"));
    // Preferences count tracks from 0 and the field from 1, hence the + 1 here and the - 1 in
    // Accept(). Without preferences the pair is 1 and 2.
    left = new TrackSelectField(1, 5, 1, 2, tracks, p ? p->ExportLeft() + 1 : 1, 1, 1);
    right = new TrackSelectField(2, 14, 1, 2, tracks, p ? p->ExportRight() + 1 : 2, 1, 1);
    AddField(left);
    AddField(right);
}

void ExportStereoTracksDialog::Initialize()
{
    FieldDialog::Initialize();
    if (Controller *c = theController)
        c->TrackSelectMask(LogicalChannelMask());
    UpdateMask(4, 0);  // the track keys stop showing the arm state
    if (theDisplay) {
        ::Prefs *p = P();
        // Only the left track is lit at the start. -1 matches no track, so without preferences all
        // lights go out.
        const int lit = p ? p->ExportLeft() : -1;
        LED *led = theDisplay->Led();
        for (int t = 0; t < kTracks; ++t) {
            led->ButtonLight(unsigned(t + 1), t == lit);
            led->ButtonLight(kFirstEditKey + unsigned(t), t == lit);
        }
    }
}

int ExportStereoTracksDialog::Accept()
{
    long l = left ? left->Value() : 0;
    long r = right ? right->Value() : 0;
    // 0 in a field means no track. Only when both are 0 is the page refused.
    if (l == 0 && r == 0) {
        NoTracks();
        return Continue();
    }
    // A single chosen side serves for both: left 5 with right 0 stores track 5 twice, and the mask
    // below then holds just one track.
    if (l == 0)
        l = r;
    if (r == 0)
        r = l;
    ::Prefs *p = P();
    Controller *c = theController;
    if (p) {
        p->ExportLeft(int(l - 1));
        p->ExportRight(int(r - 1));
    }
    LogicalChannelMask tracks;
    tracks.SetTrack(int(l - 1));
    tracks.SetTrack(int(r - 1));
    if (Archiver *archiver = theArchiver)
        archiver->ArchiveTracks(tracks);
    PrefsChanged();
    // In write mode 3 no file name is asked for; the stored one is cleared and the chain does not
    // go through NameExportFileDialog.
    if (c && c->ArchiveWriteMode() == 3) {
        c->ArchiveFileName("");
        if (FileSystem *fs = theFileSystem)
            (void)fs->DelEntry(&fs->FileBurnList(), nullptr, 1);
        BackupModeZero();
        PrefsChanged();
        Archiver *archiver = theArchiver;
        if (archiver && archiver->SelectedProjectCount() == 1)
            Push(new FinalizeOptionDialog(Level() + 1, kFileExportKey));
        return Continue();
    }
    // Type 2 starts from a fixed first name, while other types derive it from the first selected
    // project.
    if (p && p->ExportType() == 2)
        std::snprintf(fileName, sizeof fileName, "Track01.WAV");
    else
        exportchain::StereoFileName(exportchain::FirstSelectedName().c_str(), fileName, int(sizeof fileName));
    // The name page keeps the pointer to fileName and edits the text in place, so the buffer must
    // be a member of this page, not a local of this call.
    Push(new NameExportFileDialog("FIRST FILE NAME:", fileName, int(sizeof fileName), Level() + 1));
    return Continue();
}

// ---- NameExportFileDialog ---------------------------------------------------

NameExportFileDialog::NameExportFileDialog(const char *title, char *name, int size, int level)
    : LongNameDialog(title, name, size, &accepted, level, 0, 0), name(name)
{}

int NameExportFileDialog::Accept()
{
    Archiver *archiver = theArchiver;
    const int device = archiver ? archiver->Device() : -1;
    (void)LongNameDialog::Accept();
    // The base class was given the address of `accepted` in the constructor; while it is false the
    // page stays open and nothing is stored.
    if (!accepted)
        return Continue();
    char chosen[32] = {};
    std::snprintf(chosen, sizeof chosen, "%s", name);
    Controller *c = theController;
    FileSystem *fs = theFileSystem;
    // Only write mode 0 looks for an existing file of the same name; other modes go straight to
    // storing the name.
    if (c && fs && c->ArchiveWriteMode() == 0) {
        const char letter = FileSystem::VolumeToLetter(device);
        MorvaDirExplorer *explorer = device >= 0 ? fs->DirExplorer(device) : nullptr;
        // Built up as letter, folder, selection, name: C, "/Mix", "Day1" and "a.WAV" give
        // "C:/Mix/Day1/a.WAV". A selection of "." adds no level, and without a browser the name is
        // looked up directly under the letter.
        std::string path = std::string(1, letter) + ":";
        if (!explorer) {
            RTXDebug::Printf("Can't find disk %c:\n", letter);
        } else {
            char *folder = nullptr;
            char *selection = nullptr;
            if (explorer->GetCurrentDirPath(folder) == err::NoError && folder)
                path += folder;
            if (explorer->GetSelectionName(selection) == err::NoError && selection && selection[0] &&
                std::strcmp(selection, ".") != 0)
                path += std::string("/") + selection;
        }
        path += std::string("/") + chosen;
        if (fs->IsFile(path.c_str(), 0)) {
            RTXDebug::Printf("File %s already exists\n", chosen);
            // Any answer but YES returns to the name page with the old file untouched, so another
            // name can be entered.
            if (Confirm("OVERWRITE FILE?", 0, "NO", "YES") != 1)
                return Continue();
            if (const err::Code rc = fs->RemoveFile(path.c_str()); rc != err::NoError)
                RTXDebug::Printf("Can't remove %s [%s]\n", path.c_str(), ErrorText(rc));
        }
    }
    if (c)
        c->ArchiveFileName(chosen);
    BackupModeZero();
    PrefsChanged();
    Push(new ExportDialog("EXPORT:", Level() + 1));
    return Continue();
}

// ---- ExportNameDialog -------------------------------------------------------

ExportNameDialog::ExportNameDialog(int level) : FieldDialog(level, 0, 0) {}

void ExportNameDialog::AddFields()
{
    Controller *c = theController;
    AddField(new StaticField(0, 0, 0, "EXPORT NAME:      "));
    // The field starts with the name that NameOrWrite() stored in the controller just before
    // pushing this page.
    name = new ProjectNameField(1, 0, 1, 16, c ? c->ArchiveFileName() : "");
    AddField(name);
}

int ExportNameDialog::Accept()
{
    char text[40] = {};
    std::snprintf(text, sizeof text, "%s", name && name->Text() ? name->Text() : "");
    // Trimming comes before the empty test, so a name of blanks alone also becomes "UNTITLED".
    FileSystem::StripTrailingBlanks(text, int(std::strlen(text)));
    if (!text[0])
        std::snprintf(text, sizeof text, "UNTITLED");
    if (Controller *c = theController)
        c->ArchiveFileName(text);
    Push(new ExportDialog("EXPORT:", Level() + 1));
    return Continue();
}

// ---- ExportModeDialog, ExportInvalidMediaDialog -----------------------------

ExportModeDialog::ExportModeDialog(int level) : SelectionDialog(level, 0, 0) {}

int ExportModeDialog::Accept()
{
    // Only choice 1 gives mode 1; any other value is stored as mode 0.
    ModeChosen(Choice() == 1 ? 1 : 0, Level() + 1);
    return Continue();
}

ExportInvalidMediaDialog::ExportInvalidMediaDialog(int level) : SelectionDialog(level, 0, 0) {}

int ExportInvalidMediaDialog::Accept()
{
    // Anything but choice 1 gives up the export; choice 1 continues in mode 1 through the same
    // steps as ExportModeDialog.
    if (Choice() != 1)
        return Cancel();
    ModeChosen(1, Level() + 1);
    return Continue();
}
