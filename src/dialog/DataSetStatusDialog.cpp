/*
 * Lets the user browse and mark backup sets, or single projects inside them, and then answers the
 * archiver. Field objects hold the set, mode and project numbers, and their callbacks write the
 * rest of the two LCD lines directly. The marks live in the DataSet and Project objects, not in
 * the pages, so both archiver pages work on the same ones. Accept settles the marks, asks about
 * disk space or deletion where needed and sends the archiver 1 or 0; Cancel sends an abort. The
 * third page only shows the projects of one set.
 */
#include "dialog/DataSetStatusDialog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "dialog/TapeDialog.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/DataSet.h"
#include "model/Project.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"

using namespace panelkey;

// Line 1 of the set page by mode:
//
// | mode | text                                                                        |
// |------|-----------------------------------------------------------------------------|
// | NAME | the set's name; a legacy set of one project: that project's name           |
// |      | ("UNTITLED" without one)                                                    |
// | DATE | the backup time as "%y-%b-%d %I:%M%p" cut to 16 columns; blanks for none    |
// | PROJ | "1 PROJECT" or "%02d PROJECTS"                                              |
// | TRKS | "TRACKS %02d-%02d", "UNKNOWN" when either track is 0                        |
// | SIZE | the size and its track minutes, "%s%5d TKMIN"                               |
// | DISK | "%dK CLUSTERS" of the set's track configuration                             |
// | STAT | "PARTIAL BACKUP", "DISK%2d OF BACKUP", "COMPLETE BACKUP", "DISK%2d of%2d",  |
// |      | "DELETED BACKUP" or "BACKUP", by the tape status and the set's media        |
// | TYPE | "DSET", "MORVA(WITH UNDO)" or "BWAV(NO UNDO)" by the backup format          |
//
// The mode field lists fifteen choices (the A to G track-minute modes after
// TYPE) but stops at TYPE.

namespace {

constexpr unsigned kMarkLoc = 64;
constexpr unsigned kMarkIn = 86;
constexpr unsigned kMarkOut = 87;
constexpr int kLegacyFormat = 3;
constexpr int kNativeFormat = 4;
constexpr int kColumns = 16;
// The order matters: the field's value is compared with kName to kType and picks the case in
// ModeLine.
constexpr const char *kModes = "&NAME&DATE&PROJ&TRKS&SIZE&DISK&STAT&TYPE&AMIN&BMIN&CMIN&DMIN&EMIN&FMIN&GMIN";

void Write(int column, int line, const char *text)
{
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(column, line, text, 1);
}

// `text` blank-filled or cut to the 16 columns of a line.
std::string Columns(const char *text)
{
    char line[kColumns + 1];
    // The padding wipes what stood on the line before: "DSET" goes out with twelve blanks behind
    // it.
    std::snprintf(line, sizeof line, "%-16.16s", text ? text : "");
    return line;
}

// Takes ownership of the dialog: it is handed to the manager, or deleted here when there is none.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

// Null reads like an unused slot, so the pages can pass on the null they hold when there is no
// set.
const char *ProjectName(const Project *project)
{
    if (!project || !project->IsDefined())
        return "UNUSED";
    return project->IsNamed() ? project->Name() : "UNTITLED";
}

int CountOf(const Archiver *archiver)
{
    const TapeCatalog *catalog = archiver ? archiver->Catalog() : nullptr;
    return catalog ? catalog->SetCount() : 0;
}

::DataSet *SetOf(Archiver *archiver, int n)
{
    TapeCatalog *catalog = archiver ? archiver->Catalog() : nullptr;
    // The pages count sets from 1, the catalog from 0: set 3 on the display is index 2. The result
    // can be null and has to be tested.
    return catalog ? catalog->DataSet(n - 1) : nullptr;
}

// The archiver's answer, sent under "    WORKING     ".
void Answer(Dialog *page, Archiver *archiver, int answer)
{
    if (!archiver)
        return;
    BlinkOpBlock blink(page, nullptr);
    (void)archiver->Confirm(answer);
}

void AbortJob(Dialog *page, Archiver *archiver)
{
    if (!archiver)
        return;
    BlinkOpBlock blink(page, nullptr);
    (void)archiver->Abort();
}

// Yes and No become the archiver's answer 1 or 0. Stay sends nothing and leaves the page open.
enum class Room { Yes, No, Stay };

// The room on the audio disks for the marked sets of a restore, and the
// questions when it is short (the table in the header).
Room CheckRoom(Dialog &page, Archiver *archiver)
{
    // The archiver must not be null here; both callers have already got a catalog from it. When
    // the room is short, the call below reports the disk group concerned, the missing 512-byte
    // blocks and a bit mask of groups that are not installed.
    int group = 0;
    unsigned long missing = 0, uninstalled = 0;
    if (archiver->IsSpaceAvailable(&group, &missing, &uninstalled))
        return Room::Yes;
    const TapeCatalog *catalog = archiver->Catalog();
    if (catalog && catalog->IsOldFormatSelected()) {
        if (page.Confirm("OLD TAPE! ERASE", "DISKS 1ST?", 0, "NO", "YES") == 1) {
            BlinkOpBlock blink(&page, " ERASING DISKS  ");
            if (Controller *c = theController) {
                const int status = c->EraseAll();
                if (status != 0)
                    RTXDebug::Printf("DataSetStatusDialog: erasing the audio disks gave %d\n", status);
            }
            return Room::Yes;
        }
        // Declining the erase is not yet a refusal: this second question decides whether the
        // restore goes on with the disks as they are.
        return page.Confirm("CONTINUE RESTOR?", 0, "NO", "YES") == 1 ? Room::Yes : Room::No;
    }
    // The range is tested before the shift, since shifting by a negative or too large count is
    // undefined. For group 1 the mask is 2: an `uninstalled` of 2 has the bit and leads to the
    // track question below, one of 4 lacks it and means the drive is full.
    if (group < 0 || group >= Archiver::kDiskGroups || !(uninstalled & (1ul << group))) {
        char size[24] = {}, line[40];
        // Widened before the multiplication, so a large block count cannot overflow a 32-bit
        // unsigned long. 2048 blocks make 1048576 bytes.
        FileSystem::SizeString(size, (long long)((unsigned long long)missing * 512ull));
        std::snprintf(line, sizeof line, "%s XTRA REQ'D", size);
        RTXDebug::Printf("%s %s\n", "AUDIO DRIVE FULL", line);
        (void)page.Message("AUDIO DRIVE FULL", line, 0);
        return Room::Stay;
    }
    int installed = 0, all = 0;
    TapeDialog::SelectedTracks(archiver, installed, all);
    char line[32];
    std::snprintf(line, sizeof line, "RESTORE %d OF %d", installed, all);
    // The default is 1, so this question starts on YES, while the two for old tapes start on NO.
    return page.Confirm(line, "TRACKS? ", 1, "NO", "YES") == 1 ? Room::Yes : Room::No;
}

}  // namespace

// ---- the project number field ------------------------------------------------

SetProjectIDField::SetProjectIDField(int id, int x, int y, int w)
    : NumericField(id, x, y, w, 1, 1, ProjectArray::kEntries - 1, numeric::kZeroPadded, 0)
{}

// Has to be called again whenever the page turns to another set, because the maximum is the
// highest project defined in this array. The pointer is stored first since Last() reads it. The
// array is not owned.
void SetProjectIDField::Projects(const ProjectArray *array)
{
    projects = array;
    Maximum(Last());
}

// The range test comes first, as GetProject is asked only for 1 to kEntries - 1; without an array
// no number is defined.
bool SetProjectIDField::IsDefined(long n) const
{
    return projects && n >= 1 && n < ProjectArray::kEntries && projects->GetProject(int(n))->IsDefined();
}

// `from` itself is a candidate, so a caller looking for the next project passes the number beside
// the current one. With 2, 5 and 9 defined, (3, 1) gives 5, (4, -1) gives 2 and (10, 1) gives 0,
// which is no project number and means none. A direction of 0 would loop forever on an undefined
// number.
long SetProjectIDField::NextDefined(long from, int direction) const
{
    for (long n = from; n >= 1 && n < ProjectArray::kEntries; n += direction)
        if (IsDefined(n))
            return n;
    return 0;
}

long SetProjectIDField::First() const
{
    const long n = NextDefined(1, 1);
    // With no project defined the field falls back to 1, and the pages show "UNUSED" for it.
    return n ? n : 1;
}

long SetProjectIDField::Last() const
{
    const long n = NextDefined(ProjectArray::kEntries - 1, -1);
    return n ? n : 1;
}

int SetProjectIDField::ButtonPress(unsigned key)
{
    if (key != kUp && key != kDown)
        return NumericField::ButtonPress(key);
    StepSkipping(key == kUp ? 1 : -1, [this](long from, int direction) { return NextDefined(from, direction); });
    return 0;
}

void SetProjectIDField::Wheel(int delta)
{
    WheelSkipping(delta, [this](long from, int direction) { return NextDefined(from, direction); });
}

// ---- the set page ---------------------------------------------------------------

DataSetStatusDialog::DataSetStatusDialog(Archiver *archiver, int level) : FieldDialog(level, 0, 0), archiver(archiver)
{}

void DataSetStatusDialog::AddFields()
{
    // The letters are placeholders: the set field covers nn at column 5, and SetDataSetID writes
    // the number of sets over mm at column 8.
    AddField(new StaticField(0, 0, 0, " SET nn/mm"));
    // The maximum is kept at 1 or more, so an empty catalog still leaves a valid range of 1 to 1.
    setField = new NumericField(1, 5, 0, 2, 1, 1, std::max(1, CountOf(archiver)), numeric::kZeroPadded);
    setField->FuncPtr(&DataSetStatusDialog::SetDataSetID);
    AddField(setField);
    modeField = new ValueField(2, 11, 0, 4, kModes, kName, 1);
    modeField->FuncPtr(&DataSetStatusDialog::SetMode);
    AddField(modeField);
}

::DataSet *DataSetStatusDialog::Set(int n) const { return SetOf(archiver, n); }
int DataSetStatusDialog::Shown() const { return setField ? int(setField->Value()) : 1; }
// The cap keeps the choices behind TYPE away from ModeLine, even before SetMode has moved the
// field back.
int DataSetStatusDialog::ShownMode() const { return modeField ? std::min(modeField->Value(), int(kType)) : kName; }

void DataSetStatusDialog::Initialize()
{
    FieldDialog::Initialize();
    SetDataSetID(Shown());
}

void DataSetStatusDialog::Refresh()
{
    FieldDialog::Refresh();
    SetDataSetID(Shown());
}

// Serves as the set field's callback and as the redraw of everything on the page that is not a
// field. It takes the set from `n` but reads the mode from its field, so SetMode can reach it
// through Refresh without passing a mode.
void DataSetStatusDialog::SetDataSetID(int n)
{
    const ::DataSet *set = Set(n);
    const bool single = set && set->Projects()->DefinedProjects() == 1;
    Write(0, 0, single ? "PROJ " : " SET ");
    char count[16];
    std::snprintf(count, sizeof count, "%02d", CountOf(archiver));
    Write(8, 0, count);
    // A set taken in part carries flag 2 and shows the plus sign as well.
    Write(10, 0, set && set->SelectedFlag() > 0 ? "+" : " ");
    const int mode = ShownMode();
    Write(15, 0, mode == kType ? "v" : "^");
    Write(0, 1, ModeLine(set, mode).c_str());
    ShowCursor();
}

void DataSetStatusDialog::SetMode(int)
{
    // The nested callback finds the value equal to kType, fails this test and does the refresh, so
    // the recursion ends after one round. The return keeps this outer call from refreshing a
    // second time.
    if (modeField && modeField->Value() > kType) {
        modeField->SetValue(kType);  // calls back with TYPE, which refreshes
        return;
    }
    Refresh();
}

void DataSetStatusDialog::ShowSize(char *text, size_t size, unsigned long blocks)
{
    char bytes[24] = {};
    FileSystem::SizeString(bytes, (long long)((unsigned long long)blocks * 512ull));
    // Two 512-byte blocks make a kilobyte, so 20480 blocks are passed as 10240. The division drops
    // the rest: 119 seconds show as 1 minute. Without an engine the minutes read 0.
    const unsigned long minutes = theRI8 ? theRI8->Kbytes2Seconds(blocks / 2) / 60 : 0;
    std::snprintf(text, size, "%s%5lu TKMIN", bytes, minutes);
}

std::string DataSetStatusDialog::DateText(unsigned long dosTime)
{
    if (dosTime == 0)
        return std::string(kColumns, ' ');
    // A table of its own keeps the month names the same in any locale, which strftime's %b would
    // not.
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm t{};
    RTXTime::DOS2Time(dosTime, &t);
    const char *month = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???";
    // Hour 0 becomes 12 (AM), 12 stays 12 (PM) and 13 becomes 1 (PM).
    const int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%s-%02d %02d:%02d%s", (t.tm_year + 1900) % 100, month, t.tm_mday, hour,
                  t.tm_min, t.tm_hour >= 12 ? "PM" : "AM");
    // The full text has 17 characters, one more than the line, so the cut takes the final M:
    // "98-Mar-05 02:07PM" is shown as "98-Mar-05 02:07P".
    return Columns(text);
}

std::string DataSetStatusDialog::ModeLine(const ::DataSet *set, int mode)
{
    // Without a set a blank line is returned rather than an empty string, so the former text is
    // wiped.
    if (!set)
        return Columns("");
    const ProjectArray *projects = set->Projects();
    const int defined = projects->DefinedProjects();
    char text[64] = {};
    switch (mode) {
    case kName:
        if (set->BackupFormat() == kLegacyFormat && defined == 1)
            return Columns(ProjectName(projects->GetProject(projects->FirstDefinedProject())));
        return Columns(set->Name());
    case kDate: return DateText(set->BackupTime());
    case kProj:
        if (defined == 1)
            return Columns("1 PROJECT");
        std::snprintf(text, sizeof text, "%02d PROJECTS", defined);
        return Columns(text);
    case kTrks:
        if (set->FirstTrack() == 0 || set->LastTrack() == 0)
            return Columns("UNKNOWN");
        std::snprintf(text, sizeof text, "TRACKS %02d-%02d", set->FirstTrack(), set->LastTrack());
        return Columns(text);
    case kSize: ShowSize(text, sizeof text, set->BlockCount()); return Columns(text);
    case kDisk:
        std::snprintf(text, sizeof text, "%luK CLUSTERS", set->TrackConfiguration()->ClusterSize() / 1024);
        return Columns(text);
    case kStat: {
        // The place of this medium within the backup, counted from 1: start tape 3 and tape number
        // 5 give 3.
        const int place = set->TapeNumber() - set->StartTape() + 1;
        switch (set->TapeStatus()) {
        case 0: return Columns("PARTIAL BACKUP");
        case 1: std::snprintf(text, sizeof text, "DISK%2d OF BACKUP", place); return Columns(text);
        case 2:
            // Tested before the comparison with the start tape, because with -1 as the tape number
            // the place computed above has no meaning.
            if (set->TapeNumber() == -1)
                return Columns("BACKUP");
            if (set->TapeNumber() == set->StartTape())
                return Columns("COMPLETE BACKUP");
            // The place serves as the total too: start tape 2 and tape number 4 read "DISK 3 of
            // 3".
            std::snprintf(text, sizeof text, "DISK%2d of%2d", place, place);
            return Columns(text);
        case 3: return Columns("DELETED BACKUP");
        default: return Columns("BACKUP");
        }
    }
    default:
        switch (set->BackupFormat()) {
        case kLegacyFormat: return Columns("DSET");
        case kNativeFormat: return Columns("MORVA(WITH UNDO)");
        default: return Columns("BWAV(NO UNDO)");
        }
    }
}

int DataSetStatusDialog::ButtonPress(unsigned key)
{
    ::DataSet *set = Set(Shown());
    int mark = -1;
    switch (key) {
    case kPlayFP:
    case kMarkLoc:
    // Toggles the mark. Any flag above 0 counts as marked, so a set taken in part is cleared, not
    // completed.
    case kSpace: mark = set && set->SelectedFlag() > 0 ? 0 : 1; break;
    case kMarkIn:
    case kPlus: mark = 1; break;
    case kMarkOut:
    case kMinus: mark = 0; break;
    case kMenuPrev:
    case kCancel: return Cancel();
    default: return FieldDialog::ButtonPress(key);
    }
    if (set)
        set->SelectedFlag(mark);
    // The plus sign is written by SetDataSetID, so a changed mark shows only after this redraw.
    Refresh();
    return Continue();
}

int DataSetStatusDialog::Accept()
{
    ::DataSet *set = Set(Shown());
    // With the cursor on the mode field and PROJ shown, accepting opens the project list instead
    // of starting the job. With the cursor on the set number it starts the job in PROJ mode too.
    // The list page gets a pointer to the set, which remains the catalog's.
    if (ShownMode() == kProj && modeField && CurField() == modeField) {
        if (set)
            Push(new DataSetProjectDialog(set, 0));
        return Continue();
    }
    TapeCatalog *catalog = archiver ? archiver->Catalog() : nullptr;
    if (!catalog)
        return Dialog::Accept();
    // With nothing marked, the set on the display is the one meant. This must come before the
    // count is taken again below.
    if (catalog->SelectedCount() == 0 && set)
        set->SelectedFlag(1);
    // An empty catalog leaves nothing to work on.
    int answer = catalog->SelectedCount() != 0 ? 1 : 0;
    if (answer && archiver->Mode() == Archiver::kDiscard) {
        // The && brings up the second question only after YES to the first. Both start on NO, and
        // one NO turns the answer into 0.
        answer = Confirm("DELETE SELECTED", "BACKUPS?", 0, "NO", "YES") == 1 &&
                         Confirm("CANNOT BE UNDONE", "PROCEED?", 0, "NO", "YES") == 1
                     ? 1
                     : 0;
    } else if (answer && archiver->Mode() == Archiver::kRestore) {
        const Room room = CheckRoom(*this, archiver);
        // The archiver has not been answered yet, so the user can change the marks and accept
        // again.
        if (room == Room::Stay)
            return Continue();
        answer = room == Room::Yes ? 1 : 0;
    }
    // A refusal is sent as well: the archiver gets 0 and the page closes just as it does after 1.
    Answer(this, archiver, answer);
    return Dialog::Accept();
}

int DataSetStatusDialog::Cancel()
{
    AbortJob(this, archiver);
    return Dialog::Cancel();
}

// ---- the project page -------------------------------------------------------------

ProjectStatusDialog::ProjectStatusDialog(Archiver *archiver, int level) : FieldDialog(level, 0, 0), archiver(archiver)
{}

void ProjectStatusDialog::AddFields()
{
    // The project field covers xxx at column 5 and the set field yy at column 13. The blank at
    // column 15 is where the plus sign of a marked project goes.
    AddField(new StaticField(0, 0, 0, "PROJ:xxx SET:yy "));
    projectField = new SetProjectIDField(2, 5, 0, 3);
    if (::DataSet *set = Set(1))
        projectField->Projects(set->Projects());
    projectField->FuncPtr(&ProjectStatusDialog::SetProjectID);
    AddField(projectField);
    setField = new NumericField(1, 13, 0, 2, 1, 1, std::max(1, SetCount()), numeric::kZeroPadded);
    setField->FuncPtr(&ProjectStatusDialog::SetDataSetID);
    AddField(setField);
}

::DataSet *ProjectStatusDialog::Set(int n) const { return SetOf(archiver, n); }
int ProjectStatusDialog::SetCount() const { return CountOf(archiver); }
int ProjectStatusDialog::ShownSet() const { return setField ? int(setField->Value()) : 1; }
int ProjectStatusDialog::ShownProject() const { return projectField ? int(projectField->Value()) : 1; }

void ProjectStatusDialog::Initialize()
{
    FieldDialog::Initialize();
    // Marks read from the medium with the sets are not the user's: every
    // set starts unmarked, not only the one shown first.
    for (int n = 1; n <= SetCount(); ++n)
        if (::DataSet *set = Set(n))
            set->Projects()->ResetSelected();
    SetDataSetID(ShownSet());
    projectField->Value(projectField->First());
    SetProjectID(ShownProject());
    // 2 is the id of the project field, so the cursor starts there although the set field has the
    // lower id.
    SetField(2);
    ShowCursor();
}

void ProjectStatusDialog::Refresh()
{
    FieldDialog::Refresh();
    SetDataSetID(ShownSet());
    SetProjectID(ShownProject());
}

void ProjectStatusDialog::SetDataSetID(int n)
{
    ::DataSet *set = Set(n);
    // The new array must be in place before IsDefined and First() are asked. With no set the array
    // is null, no number is defined and the project falls back to 1.
    projectField->Projects(set ? set->Projects() : nullptr);
    // A set typed in may not hold the project shown: its first one instead.
    if (!projectField->IsDefined(projectField->Value()))
        projectField->Value(projectField->First());
    // ShownProject() is read only now, after the number may have been corrected, so the plus sign
    // belongs to the project displayed.
    const Project *project = set ? set->Projects()->GetProject(ShownProject()) : nullptr;
    Write(15, 0, project && project->IsDefined() && project->SelectedFlag() ? "+" : " ");
    Write(0, 1, Columns(set ? set->Name() : "").c_str());
    ShowCursor();
}

void ProjectStatusDialog::SetProjectID(int n)
{
    ::DataSet *set = Set(ShownSet());
    const Project *project = set ? set->Projects()->GetProject(n) : nullptr;
    Write(15, 0, project && project->IsDefined() && project->SelectedFlag() ? "+" : " ");
    Write(0, 1, Columns(ProjectName(project)).c_str());
    ShowCursor();
}

// Moves to another set at the near end of its projects: `project` 0 picks the last one, for
// stepping down, and other values the first, for stepping up. SetDataSetID has to run before
// Last() or First(), which search the array it loads.
void ProjectStatusDialog::GoTo(int n, long project)
{
    setField->Value(n);
    SetDataSetID(n);
    projectField->Value(project == 0 ? projectField->Last() : projectField->First());
    Refresh();
}

// `how` is 1 to mark, 0 to clear and negative to toggle. An undefined project is left alone, so an
// "UNUSED" slot cannot be marked.
void ProjectStatusDialog::Mark(int how)
{
    ::DataSet *set = Set(ShownSet());
    Project *project = set ? set->Projects()->GetProject(ShownProject()) : nullptr;
    if (project && project->IsDefined())
        project->SelectedFlag(how < 0 ? (project->SelectedFlag() ? 0 : 1) : how);
    Refresh();
}

int ProjectStatusDialog::ButtonPress(unsigned key)
{
    switch (key) {
    case kPlayFP:
    case kMarkLoc:
    case kSpace: Mark(-1); return Continue();
    case kMarkIn:
    case kPlus: Mark(1); return Continue();
    case kMarkOut:
    case kMinus: Mark(0); return Continue();
    case kRewindFP:
    case kFastFwdFP:
    case kLeft:
    case kRight: {
        (void)FieldDialog::ButtonPress(key);
        const ::Field *field = CurField();
        if (field == setField)
            SetDataSetID(ShownSet());
        else if (field == projectField)
            SetProjectID(ShownProject());
        return Continue();
    }
    case kUp:
    case kDown: {
        const int direction = key == kUp ? 1 : -1;
        if (CurField() == setField) {
            (void)FieldDialog::ButtonPress(key);
            projectField->Value(projectField->First());
            SetDataSetID(ShownSet());
            return Continue();
        }
        if (CurField() != projectField)
            return FieldDialog::ButtonPress(key);
        projectField->EndEntry();
        // The search starts beside the current project and runs over into the neighbouring set
        // when it finds none. With 2 and 5 in set 1 and 3 in set 2, up from 5 gives 0 and goes to
        // set 2, project 3; down from there goes back to set 1, project 5. Before the first set
        // and after the last one the key does nothing.
        if (const long n = projectField->NextDefined(ShownProject() + direction, direction)) {
            projectField->Value(n);
            Refresh();
        } else if (direction > 0 && ShownSet() < SetCount()) {
            GoTo(ShownSet() + 1, 1);
        } else if (direction < 0 && ShownSet() >= 2) {
            GoTo(ShownSet() - 1, 0);
        }
        return Continue();
    }
    case kMenuPrev:
    case kCancel: return Cancel();
    default: return FieldDialog::ButtonPress(key);
    }
}

int ProjectStatusDialog::Wheel(int movement, unsigned counter)
{
    Refresh();
    return FieldDialog::Wheel(movement, counter);
}

int ProjectStatusDialog::Accept()
{
    TapeCatalog *catalog = archiver ? archiver->Catalog() : nullptr;
    if (!catalog)
        return Dialog::Accept();
    // Each set's flag from its projects' marks: 1 all, 2 some, 0 none.
    bool partial = false;
    // The flags are worked out afresh from the project marks, so whatever flag a set carried
    // before is overwritten.
    for (int n = 1; n <= SetCount(); ++n) {
        ::DataSet *set = Set(n);
        if (!set)
            continue;
        // -1 means no defined project seen yet, which keeps a set without projects apart from one
        // whose projects are all unmarked.
        int flag = -1;
        const ProjectArray *projects = set->Projects();
        for (int p = 1; p < ProjectArray::kEntries; ++p) {
            const Project *project = projects->GetProject(p);
            if (!project->IsDefined())
                continue;
            // Marks of 1, 1, 0 take the flag from -1 to 1, 1 and 2; marks of 0, 1 take it to 0 and
            // then 2. Once at 2 it stays there.
            if (project->SelectedFlag())
                flag = flag == -1 ? 1 : flag == 0 ? 2 : flag;
            else
                flag = flag == 1 || flag == 2 ? 2 : 0;
        }
        // A set that defines no project holds nothing to take.
        set->SelectedFlag(flag < 0 ? 0 : flag);
        partial = partial || flag == 2;
    }
    // With nothing marked, the project on the display is taken.
    if (catalog->SelectedCount() == 0) {
        ::DataSet *set = Set(ShownSet());
        Project *project = set ? set->Projects()->GetProject(ShownProject()) : nullptr;
        if (!project || !project->IsDefined())
            return Continue();  // "UNUSED" shown: nothing to take
        project->SelectedFlag(1);
        // Follows the same rule as the loop: the only project of a set makes it complete (1), one
        // among several makes it partial (2).
        const int flag = set->Projects()->DefinedProjects() == 1 ? 1 : 2;
        set->SelectedFlag(flag);
        partial = flag == 2;
    }
    int answer = 1;
    // A partial selection skips the room check and puts this question in its place, starting on
    // YES. A single partial set is enough, even if the others are complete.
    if (partial) {
        answer = Confirm("SIZE IS UNKNOWN!", "CONTINUE?", 1, "NO", "YES") == 1 ? 1 : 0;
    } else {
        const Room room = CheckRoom(*this, archiver);
        // Nothing has been sent yet and the marks stay as they are, so the user can unmark
        // projects and accept again.
        if (room == Room::Stay)
            return Continue();
        answer = room == Room::Yes ? 1 : 0;
    }
    Answer(this, archiver, answer);
    return Dialog::Accept();
}

int ProjectStatusDialog::Cancel()
{
    AbortJob(this, archiver);
    return Dialog::Cancel();
}

// ---- the project list of a set -------------------------------------------------------

DataSetProjectDialog::DataSetProjectDialog(::DataSet *set, int level) : FieldDialog(level, 0, 0), set(set) {}

void DataSetProjectDialog::AddFields()
{
    projectField = new SetProjectIDField(1, 8, 0, 2);
    // The array has to be set before Last() is asked, because the width of the field and of the
    // placeholder text depends on it.
    projectField->Projects(set ? set->Projects() : nullptr);
    // Numbers past 99 need a third digit.
    const bool wide = projectField->Last() > 99;
    if (wide)
        projectField->W(3);
    projectField->FuncPtr(&DataSetProjectDialog::SetProjectID);
    // The placeholder starts at column 8, right behind "PROJECT:", where the number field lies,
    // and has as many digits as that field.
    AddField(new StaticField(0, 0, 0, wide ? "PROJECT:xxx" : "PROJECT:xx"));
    AddField(projectField);
}

int DataSetProjectDialog::Shown() const { return projectField ? int(projectField->Value()) : 1; }

void DataSetProjectDialog::Initialize()
{
    FieldDialog::Initialize();
    // Starts on the lowest defined project, which need not be 1.
    projectField->Value(projectField->First());
    SetProjectID(Shown());
}

void DataSetProjectDialog::Refresh()
{
    FieldDialog::Refresh();
    SetProjectID(Shown());
}

void DataSetProjectDialog::SetProjectID(int n)
{
    const Project *project = set ? set->Projects()->GetProject(n) : nullptr;
    Write(0, 1, Columns(ProjectName(project)).c_str());
    ShowCursor();
}
