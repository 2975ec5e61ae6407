#include "dialog/DiagnosticDialogs.h"

#include <algorithm>
#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/NumericField.h"
#include "dialog/ValueField.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "settings/Options.h"

namespace {

void Write(int column, int line, const char *text)
{
    if (Display *display = theDisplay)
        display->Lcd()->WriteString(column, line, text, 1);
}

// Null when the controller, the system or its project array is absent; ShowProject treats that
// like an undefined project.
const Project *ProjectEntry(int n)
{
    Controller *c = theController;
    ::System *system = c ? c->System() : nullptr;
    ProjectArray *projects = system ? system->Projects() : nullptr;
    return projects ? projects->GetProject(n) : nullptr;
}

// Falls back to project 1 when there is no controller or no preferences.
int CurrentProject()
{
    Controller *c = theController;
    return c && c->Prefs() ? c->Prefs()->CurProject() : 1;
}

}  // namespace

// ---- the engine's real-time errors -------------------------------------------------------

RealtimeErrorDialog::RealtimeErrorDialog(int level) : FieldDialog(level, 0, 0) {}

void RealtimeErrorDialog::AddFields()
{
    const RI8 *engine = theRI8;
    // The order must match the labels in the format string below. The counters are read once here,
    // so the texts do not follow errors that arrive afterwards.
    const int counts[] = {
        engine ? engine->ErrorTotal() : 0,      engine ? engine->ErrorDiskRead(0) : 0,
        engine ? engine->ErrorDiskWrite(0) : 0, engine ? engine->ErrorHostPlay() : 0,
        engine ? engine->ErrorHostRecord() : 0, engine ? engine->ErrorHostSlow() : 0,
        engine ? engine->ErrorAssert() : 0,
    };
    // Each entry is "&", an eight-column label and a number of at least five columns: 7 x 14 = 98
    // characters. Even eleven-character numbers give 7 x 20 = 140, which still fits. The field's
    // width of 13 is the label plus five digits.
    char text[160];
    std::snprintf(text, sizeof text,
                  "&TOTAL : %5d&READ  : %5d&WRITE : %5d&PLAY  : %5d&RECORD: %5d&HOST  : %5d&ASSERT: %5d", counts[0],
                  counts[1], counts[2], counts[3], counts[4], counts[5], counts[6]);
    choices = text;  // the field keeps a pointer to it
    AddField(new StaticField(0, 0, 0, "REALTIME ERRORS:"));
    AddField(new ValueField(1, 0, 1, 13, choices.c_str(), 0, 1));
}

// Asks only when the total is not zero, and answer 1 is YES. The page closes whatever the answer.
int RealtimeErrorDialog::Accept()
{
    RI8 *engine = theRI8;
    if (engine && engine->ErrorTotal() != 0 && Confirm("CLEAR ERRORS?", 1, "NO", "YES") == 1)
        engine->ResetErrors();
    return Complete();
}

// ---- the project check -------------------------------------------------------------------

CheckProjectDialog::CheckProjectDialog(int level) : FieldDialog(level, 0, 0) {}

void CheckProjectDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "CHECK PROJ: xxx"));
    // Column 12 and width 3 lay the number over the "xxx" of the static text.
    number = new DefinedProjectIDField(1, 12, 0, 3);
    number->FuncPtr(&CheckProjectDialog::ShowProject);
    AddField(number);
}

void CheckProjectDialog::Initialize()
{
    FieldDialog::Initialize();
    ShowProject(number ? int(number->Value()) : CurrentProject());
    ShowCursor();
}

const char *CheckProjectDialog::Selection() { return number ? number->Selection() : nullptr; }

// Pads and cuts the text to 16 columns, so a short name wipes out the whole of a longer one shown
// before it.
void CheckProjectDialog::ShowProject(int n)
{
    const Project *p = ProjectEntry(n);
    char line[40];
    if (!p || !p->IsDefined())
        std::snprintf(line, sizeof line, "%-16s", "UNUSED");
    else
        std::snprintf(line, sizeof line, "%-16.16s", p->IsNamed() ? p->Name() : "UNTITLED");
    Write(0, 1, line);
}

int CheckProjectDialog::Accept()
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new CheckPlaylistsDialog(number ? int(number->Value()) : CurrentProject(), Level() + 1));
    return Continue();
}

// ---- the play-list check and repair ------------------------------------------------------

namespace {

constexpr int kScopes = 5;
// Indexed by scope, so the order must agree with the cases of Count and the choices of scopeField.
// Scope 0 reads "..." in the field but "ERRS" in a result.
const char *const kKindNames[kScopes] = {"ERRS", "LEN", "FILE", "XFADE", "DISK"};
// Three digits at most, so a count and a five-column kind name fill exactly eight columns.
constexpr int kMaxShown = 999;

int Count(const ProjectErrors &e, int index, int scope)
{
    switch (scope) {
    case 1: return e.LengthErrors(index);
    case 2: return e.FileErrors(index);
    case 3: return e.XfadeErrors(index);
    case 4: return e.DiskErrors(index);
    default: return e.TotalErrors(index);
    }
}

}  // namespace

CheckPlaylistsDialog::CheckPlaylistsDialog(int project, int level) : FieldDialog(level, 0, 0), project(project) {}

void CheckPlaylistsDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "PLAYLIST ERRORS:"));
    AddField(new StaticField(0, 0, 1, "xxxxxxx:xxxxxxxx"));
    // The position in the list is the index into the error record: 0 is the overall entry, 1 to 24
    // the tracks.
    trackField = new ValueField(1, 0, 1, 7,
                                "&OVERALL&TRACK 1&TRACK 2&TRACK 3&TRACK 4&TRACK 5&TRACK 6&TRACK 7&TRACK 8&TRACK 9"
                                "&TRACK10&TRACK11&TRACK12&TRACK13&TRACK14&TRACK15&TRACK16&TRACK17&TRACK18&TRACK19"
                                "&TRACK20&TRACK21&TRACK22&TRACK23&TRACK24",
                                0, 1);
    scopeField = new ValueField(2, 8, 1, 8, "&...&LEN&FILE&XFADE&DISK", 0, 1);
    // Both fields share one callback, since either change selects another count.
    trackField->FuncPtr(&CheckPlaylistsDialog::ShowResult);
    scopeField->FuncPtr(&CheckPlaylistsDialog::ShowResult);
    AddField(trackField);
    AddField(scopeField);
}

void CheckPlaylistsDialog::Initialize()
{
    // Resolved before the check, so that Repair later compares a real project number with the
    // current one.
    if (project == 0)
        project = CurrentProject();
    FieldDialog::Initialize();
    if (Controller *c = theController) {
        // The block ends with this scope, before the result is drawn below.
        BlinkOpBlock block(this, " CHECKING  TRAX ");
        (void)c->RepairProject(0, project, &errors, &block);  // a check that fails leaves the counts it found
    }
    SetField(1);
    ShowResult(0);
    ShowCursor();
}

std::string CheckPlaylistsDialog::ResultText(const ProjectErrors &e, int index, int scope)
{
    const int count = std::min(Count(e, index, scope), kMaxShown);
    const int disk = std::min(e.DiskErrors(index), kMaxShown);
    char text[32];
    if (scope == 0 && count == 0) {
        // Tested first, so a clean total reads plain "OK" and not "OK ERRS".
        std::snprintf(text, sizeof text, "%-8s", "OK");
    } else if ((scope == 0 || scope == 4) && count != 0 && count == disk) {
        // Reached when every error counted is a disk error. Overall, the text gives the number of
        // tracks affected, not of errors: five errors spread over tracks 2 and 7 give "-2 TRAX".
        if (index == 0) {
            int missing = 0;
            // Starts at 1 because entry 0 is the overall one and would be counted as a track.
            for (int t = 1; t < ProjectErrors::kEntries; ++t)
                missing += e.DiskErrors(t) > 0 ? 1 : 0;
            std::snprintf(text, sizeof text, "-%d TRAX", missing);
            // The text is copied to a string first because snprintf must not read from the buffer
            // it writes.
            std::snprintf(text, sizeof text, "%-8s", std::string(text).c_str());
        } else {
            std::snprintf(text, sizeof text, "%-8s", "NO DISK");
        }
    } else if (count == 0) {
        std::snprintf(text, sizeof text, "OK %-5s", kKindNames[scope]);
    } else if (count < 100) {
        // Seven length errors give "07 LEN  "; from 100 on the space gives way to the third digit,
        // so 120 crossfade errors give "120XFADE".
        std::snprintf(text, sizeof text, "%02d %-5s", count, kKindNames[scope]);
    } else {
        std::snprintf(text, sizeof text, "%03d%-5s", count, kKindNames[scope]);
    }
    return text;
}

// Ignores its argument, which could come from either field, and reads both. The text goes to
// column 8, over the scope field's own columns; the clamps keep both indexes in range.
void CheckPlaylistsDialog::ShowResult(int)
{
    const int index = trackField ? std::clamp(trackField->Value(), 0, 24) : 0;
    const int scope = scopeField ? std::clamp(scopeField->Value(), 0, kScopes - 1) : 0;
    Write(8, 1, ResultText(errors, index, scope).c_str());
    ShowCursor();
}

// NO to either of the first two questions closes the page with nothing changed. NO to the third,
// about missing tracks, still repairs, but in mode 1.
int CheckPlaylistsDialog::Accept()
{
    if (errors.TotalErrors(0) < 1)
        return Complete();
    if (Confirm("   FIX ERRORS?", 1, "NO", "YES") != 1)
        return Complete();
    if (Confirm("MAY LOSE AUDIO!", "SURE?", 1, "NO", "YES") != 1)
        return Complete();
    int mode = 1;
    if (const int missing = errors.DiskErrors(0); missing > 0) {
        char line[24];
        std::snprintf(line, sizeof line, " FIX %d MISSING", missing);
        if (Confirm(line, " TRACKS?", 1, "NO", "YES") == 1)
            mode = 2;  // the references to missing audio go too
    }
    const int result = Repair(mode);
    if (result == int(err::DiskFull))
        return Message(" NO DISK SPACE", "RECLAIM + RETRY", 1);
    char line[24];
    // Repair has reset the record, so this total no longer includes the counts of the opening
    // check.
    std::snprintf(line, sizeof line, "%3d ERRORS FIXED", errors.TotalProjectErrors());
    return Message(line, nullptr, 1);
}

// The repair on the page's project: that project made current first when
// another is, and the other made current again after a repair that went
// well. The first failure's status (err::DiskFull reported apart).
int CheckPlaylistsDialog::Repair(int mode)
{
    // Comes before any early return, so a repair that never starts leaves a total of zero.
    errors.Reset();
    Controller *c = theController;
    if (!c)
        return 0;
    BlinkOpBlock block(this, " FIX PLAYLISTS  ");
    // Must be read before GotoProject, which changes the current project.
    const int before = CurrentProject();
    int result = 0;
    if (project != before)
        result = int(c->GotoProject(project, nullptr));
    if (result != 0)
        return result;  // no repair: nothing fixed
    // The status is kept while the song is marked changed, which happens even when the repair
    // fails. Only a successful repair leads back to the earlier project, and the status of that
    // move then becomes the result.
    result = int(c->RepairProject(mode, project, &errors, &block));
    (void)c->DirtyState(1);  // the song changed; a failed mark shows at the next save
    if (result == 0 && project != before)
        result = int(c->GotoProject(before, nullptr));
    return result;
}

// ---- free memory -------------------------------------------------------------------------

namespace {

std::string FreeRamLine()
{
    const uint64_t free = RTXMemory::AvailableMemory();
    RTXDebug::Printf("%dK free memory\n", int(free / 1024));
    char size[16];
    FileSystem::SizeString(size, (long long)free);
    char line[40];
    std::snprintf(line, sizeof line, "FREE RAM:  %s", size);
    return line;
}

std::string RegionsLine()
{
    // The precision pads with zeros: 42 regions give "# REGIONS: 00042", exactly 16 columns.
    char line[40];
    std::snprintf(line, sizeof line, "# REGIONS: %5.5d", Region::GlobalCount());
    return line;
}

}  // namespace

// Both lines are made once, at construction. The temporary strings live only until the
// MessageDialog constructor returns.
ShowFreeRamDialog::ShowFreeRamDialog(int level) : MessageDialog(FreeRamLine().c_str(), RegionsLine().c_str(), level) {}

// ---- the seamless tracks -----------------------------------------------------------------

SeamlessTracksDialog::SeamlessTracksDialog(int level) : FieldDialog(level, 0, 0)
{
    const int tracks = MORVA_seemlessTracks;
    // A setting outside 0 to 24 is shown as 24. Accept compares with this value, so ENTER on an
    // untouched number sends nothing to the controller.
    start = tracks < 0 || tracks > 24 ? 24 : tracks;
}

void SeamlessTracksDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "SEAMLESS TRACKS:"));
    AddField(new StaticField(0, 0, 1, "    xx TRACKS"));
    number = new NumericField(1, 4, 1, 2, start, 0, 24, numeric::kZeroPadded);
    AddField(number);
}

const char *SeamlessTracksDialog::Selection() { return number ? number->Selection() : nullptr; }

int SeamlessTracksDialog::Accept()
{
    const int tracks = number ? int(number->Value()) : start;
    Controller *c = theController;
    if (tracks != start && c) {
        BlinkOpBlock block(this);
        (void)c->SeamlessTracks(tracks);  // the controller logs a refusal
    }
    return Complete();
}

// ---- the stress test ---------------------------------------------------------------------

StressTestDialog::StressTestDialog(int level) : SelectionDialog(level, 0, 0) {}

// The order of the choices fixes their values: 0 is disabled, 1 enabled, as InitialValue and
// Accept expect.
const char *StressTestDialog::FormatString() { return "STRESS TEST MODE\n&DISABLED &ENABLED"; }

int StressTestDialog::InitialValue() { return MORVA_stressFlag ? 1 : 0; }

// Sends the mode even when it has not changed, unlike the seamless track count.
int StressTestDialog::Accept()
{
    if (Controller *c = theController) {
        BlinkOpBlock block(this);
        (void)c->StressTest(Choice() == 1 ? 1 : 0);  // the controller logs a refusal
    }
    return Complete();
}

// ---- the screen capture ------------------------------------------------------------------

ScreenCaptureDialog::ScreenCaptureDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *ScreenCaptureDialog::FormatString() { return "SCREEN CAPTURE:\n&OFF &ON &FULL-BUFF"; }

// Brings a flag outside the three choices to the nearest one, so 7 opens on FULL-BUFF.
int ScreenCaptureDialog::InitialValue() { return std::clamp(int(MORVA_screenCaptureFlag), 0, 2); }

// The flag is stored before the hint appears, so the choice holds however the message is closed.
// OFF needs no hint and closes at once.
int ScreenCaptureDialog::Accept()
{
    MORVA_screenCaptureFlag = Choice();
    if (Choice() == 0)
        return Complete();
    return Message("PRESS SHIFT-& TO", "CAPTURE SCREEN", 1);
}
