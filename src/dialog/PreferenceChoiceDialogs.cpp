/*
 * Turns one constant table into the LCD choice pages: a page id indexes its row, and the row
 * supplies the prompt, the way to read the setting and the way to store it. On opening, the live
 * setting is mapped to a choice; on ENTER the choice is mapped back to a value and passed through
 * the row's steps. The global controller, screen, engine and audio objects are tested for null
 * before use, so a page still works when one is absent. A few pages replace or extend the common
 * sequence where a change must be saved, restarted or relocated at once.
 */
#include "dialog/PreferenceChoiceDialogs.h"

#include <cstring>
#include <iterator>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/PreferencePages.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/SampleNumber.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "platform/ProgramRunner.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"
#include "settings/Options.h"

namespace prefchoice {

// What a row reads and stores: a preference, a project setting, a controller
// command, a run-time switch, or nothing (a screen-only or fixed page).
using Read = int (*)();
using Write = void (*)(int value);
// An extra action, given the stored value and the choice.
using Action = void (*)(int value, int choice);

// One page's behaviour as plain data. The rows name their fields with designated initialisers,
// which C++ accepts only in declaration order, so moving a field here means reordering it in the
// rows that set it.
struct Row {
    // Must be the page's name in the page list followed by "Dialog"; RowsInPageOrder compares the
    // two at compile time.
    const char *className = nullptr;
    // Each '&' starts one choice and '\n' separates the LCD lines. OptionCount derives the number
    // of choices from the '&' marks, so `values` needs exactly one entry for each of them.
    const char *prompt = nullptr;
    Read read = nullptr;    // null: the page opens on `fallback` whatever was stored
    Write write = nullptr;  // null: the page stores nothing
    // Choice i stores values[i]; null: the choice itself is stored. A stored
    // value not in the list opens on `fallback` (with no list: the stored
    // value, clamped to the choices).
    const int *values = nullptr;
    // A choice index, not a stored value: for the stereo format page 3 means the fourth choice,
    // ASK, which stores 2.
    int fallback = 0;
    // A reading rule of its own where the list does not say it; null: the
    // list's.
    int (*choiceOf)(int stored) = nullptr;
    // Sent together with the stored value, not the choice index.
    int linkParameter = 0;        // 0: none
    unsigned dirty = 0;           // 0: nothing is marked
    // Still finds the old setting in place if it reads it, because the write comes later.
    Action first = nullptr;       // before the setter
    Action beforeMark = nullptr;  // after the setter and the link parameter
    Action afterMark = nullptr;   // after the dirty mark
    // Skips the whole sequence, actions included, when the chosen value equals the stored one. It
    // has an effect only on a row with a `read`.
    bool onlyWhenChanged = false;
};

namespace {

::Prefs *P()
{
    // A missing controller gives null here, and the PREF pair then reads 0 and stores nothing.
    Controller *c = theController;
    return c ? c->Prefs() : nullptr;
}

::Song *S()
{
    Controller *c = theController;
    return c ? c->Song() : nullptr;
}

// The choice list of a row, for the table's initialisers.
template <int... V>
constexpr int kList[] = {V...};

// The reading and storing pair of a preference.
#define PREF(Name)                                                                                                     \
    .read = [] { return P() ? int(P()->Name()) : 0; }, .write = [](int v) {                                            \
        if (::Prefs *p = P())                                                                                          \
            p->Name(v);                                                                                                \
    }
// A project setting.
#define SONG(Name)                                                                                                     \
    .read = [] { return S() ? int(S()->Name()) : 0; }, .write = [](int v) {                                            \
        if (::Song *s = S())                                                                                           \
            s->Name(v);                                                                                                \
    }
// A preference stored by its controller command.
#define PREF_BY_COMMAND(Name)                                                                                          \
    .read = [] { return P() ? int(P()->Name()) : 0; }, .write = [](int v) {                                            \
        if (Controller *c = theController)                                                                             \
            (void)c->Name(v);                                                                                          \
    }

// T/C THRESHOLD reads 0 and 10 as MEDIUM, above 10 as HIGH, anything else as
// LOW.
int SyncFramesChoice(int stored)
{
    // Zero has to be caught before the comparison below, which would otherwise make it LOW. A
    // stored 8 opens on LOW and a stored 12 on HIGH; accepting them unchanged stores 6 and 14, the
    // list's own values.
    if (stored == 0 || stored == 10)
        return 1;
    return stored > 10 ? 2 : 0;
}

// The row has no value list, so the choice passed here, 0 to 2, is also the number just stored as
// the preference.
void ClockDisplay(int, int choice)
{
    if (Grafix *g = theGrafix)
        g->ClockDisplayOnFlag(choice);
}

// The counters, the locate points, the LCD and the screen's points follow a
// new feet-and-frames rule.
void RecalculateFrames(int, int)
{
    // Runs after the setter, so the new calculation mode is already stored when the counters and
    // locate points are worked out again. The LCD is updated after both.
    if (Controller *c = theController) {
        c->RecalcCounters();
        (void)c->DefineLocatePoints();
        c->UpdateLCD();
    }
    if (Grafix *g = theGrafix)
        g->ChangePoints();
}

// The card follows the project's 8-bus mode as the project now holds it.
void EightBus(int, int)
{
    ::Song *s = S();
    if (s && theAudio)
        theAudio->EightBusMode(s->EightBusMode());
}

// Belongs to the WriteVerifyDVD row, not to WriteVerify. The preference is already stored; this
// brings the run-time flag into line with it.
void OpticalWriteVerify(int, int choice) { FILESCSI_writeVerifyFlag = choice; }

// Takes the stored value rather than the choice: 12 feet arrives as 12 << 16 = 786432 and 15 feet
// as 983040.
void NewProjectsFFOA(int value, int) { ::Song::DefaultFFOAOffset(value); }

// COMPACT grouping has no upper bank of 49-96 when a logical track takes
// more than one physical track: its light goes out.
void CompactGrouping(int, int choice)
{
    Controller *c = theController;
    // Choice 1 is COMPACT. Either factor above 1 is enough to put the light out; choosing NORMAL
    // leaves the light as it is. This is the row's first action, so the grouping preference has
    // not been written yet.
    if (choice == 1 && c && (c->PhysicalTracksPerLogicalTrack(0) > 1 || c->SDQFactor() > 1))
        c->Tracks49_96Light(0);
}

// Receives the meter count from the row's list, 24, 48 or 96, not the index 0 to 2.
void ScreenMeters(int count, int)
{
    if (Grafix *g = theGrafix)
        g->NumMeters(count);
}

void TrackNamesView(int, int choice)
{
    // The sense is inverted: NO (choice 0) passes 1, which expands the track view over the left
    // side, and YES passes 0. Nothing is stored, so the page opens on YES each time, whatever the
    // screen shows.
    if (Grafix *g = theGrafix)
        g->ExpandTrackViewLeft(choice == 0 ? 1 : 0);
}

void EditsLocsView(int, int choice)
{
    // Same inversion as TrackNamesView, for the right side.
    if (Grafix *g = theGrafix)
        g->ExpandTrackViewRight(choice == 0 ? 1 : 0);
}

// The engine re-applies the current arm and monitor masks now, so the new
// mute rule holds from this moment.
void ArmAgain(int, int)
{
    if (RI8 *engine = theRI8)
        (void)engine->Arm(engine->ArmMask(), engine->MonitorMask(), SampleNumber::Immediate());
}

// The run-time seamless cycle switch.
int SeamlessCycle() { return int(MORVA_seamlessCycle); }
// Shares its name with the reader above; the Read and Write pointer types of the row's fields pick
// the matching overload.
void SeamlessCycle(int on) { MORVA_seamlessCycle = on; }

// The digital I/O preferences to the engine and the synchroniser.
void ApplyPrefs(int, int)
{
    if (Controller *c = theController)
        (void)c->SetPrefs();
}

// TDIF EMPHASIS OUT reads J.17 (0) and 50/15 (1) as ON, anything else as
// OFF.
int TdifEmphasisChoice(int stored) { return stored == 0 || stored == 1 ? 1 : 0; }

// Any non-zero flag reads as ON.
int FlagChoice(int stored) { return stored != 0 ? 1 : 0; }

// SYNC THRESHOLD reads 1 as NORMAL and anything else as WILD; the
// synchroniser's factor takes the value before the preference.
int ThresholdChoice(int stored) { return stored == 1 ? 0 : 1; }
// The value comes from the row's list, so the factor becomes 1 for NORMAL and 10 for WILD.
void ThresholdNow(int value, int) { SYNC_thresholdAdjust = value; }

// SYNC REF OUTPUT reads 1 as THRU and anything else as WORDCLK.
int SyncOutputChoice(int stored) { return stored == 1 ? 1 : 0; }

// Indexed directly by Page, so a row's position is its identity. A row without `values` stores the
// choice index itself; reordering the choices in such a prompt would change the meaning of
// settings already saved. With a list the prompt order is free: PARALLEL MODE shows OFF, FILM,
// MULTI and stores 2, 0, 1. The table is constexpr so that its order can be checked while
// compiling.
constexpr Row kRows[] = {
    {.className = "DefaultFieldDialog",
     .prompt = "DEF SMPTE FIELD:\n &SECONDS &FRAMES",
     PREF(DefaultField),
     .values = kList<1, 0>,
     .linkParameter = 41,
     .dirty = 4},
    {.className = "ShowSubframesDialog",
     .prompt = "SHOW SUBFRAMES:\n&DISABLED &ENABLED",
     PREF(ShowSubframes),
     .linkParameter = 42,
     .dirty = 4},
    {.className = "AutoMarkInOutDialog",
     .prompt = "UPDATE IN/OUT ON\nRECORD:  &NO  &YES",
     PREF(AutoMarkInOutFlag),
     .values = kList<0, 1>,
     .dirty = 4},
    {.className = "ScreenSaverImageDialog", .prompt = "SELECT IMAGE:\n&DEFAULT &CUSTOM"},
    {.className = "ScreenSaverEffectsDialog",
     .prompt = "IMAGE EFFECTS:\n&DISABLED &Kq &ALL ",
     PREF(ScreenSaverEffectsFlag),
     .dirty = 4},
    {.className = "ClockModeDialog",
     .prompt = "CLOCK MODE:\n&OFF &24-HR &12-HR",
     PREF(ClockMode),
     .dirty = 4,
     .afterMark = &ClockDisplay},
    {.className = "SuperReclaimDialog",
     .prompt = "AUTO RECLAIM:\n&DISABLED &ENABLED",
     PREF_BY_COMMAND(SuperReclaimFlag),
     .dirty = 4},
    {.className = "WriteVerifyDialog",
     .prompt = "RECORD VERIFY:\n&DISABLED &ENABLED",
     PREF_BY_COMMAND(WriteVerifyFlag),
     .dirty = 4},
    {.className = "RovazUrizCableDialog", .prompt = "TERMINATE LINK\nDB9: &IN &OUT &NONE", .fallback = 2},
    {.className = "ParallelModeDialog",
     .prompt = "PARALLEL MODE:\n&OFF &FILM &MULTI",
     PREF(ParallelMode),
     .values = kList<2, 0, 1>,
     .dirty = 4},
    {.className = "MonitorModeDialog", .prompt = "INPUT MODE:\n&FILM &MULTI-TRACK", PREF(MonitorMode), .dirty = 4},
    {.className = "SyncFramesDialog",
     .prompt = "T/C THRESHOLD:\n&LOW &MEDIUM &HIGH",
     PREF_BY_COMMAND(SyncFrames),
     .values = kList<6, 10, 14>,
     .choiceOf = &SyncFramesChoice,
     .dirty = 4},
    {.className = "SonyChaseModeDialog",
     .prompt = "9-PIN CHASE MODE\n  &9-PIN  &LOCAL",
     PREF(SonyChaseMode),
     .values = kList<0, 1>,
     .dirty = 4},
    {.className = "SonyAutoChaseModeDialog",
     .prompt = "AUTO CHASE MODE:\n&EXT-TC &9PIN-PLAY",
     PREF(SonyAutoChaseMode),
     .values = kList<0, 1>,
     .dirty = 4},
    {.className = "SonyEditPresetModeDialog",
     .prompt = "TRACK ARM MODE:\n  &9-PIN  &LOCAL",
     PREF(SonyEditPresetMode),
     .values = kList<0, 1>,
     .dirty = 4},
    {.className = "SonyVarispeedModeDialog",
     .prompt = "VARISPEED MODE:\n  &9-PIN  &LOCAL",
     PREF(SonyVarispeedMode),
     .values = kList<0, 1>,
     .dirty = 4},
    {.className = "SonyShuttleZeroModeDialog",
     .prompt = "SHUTTLE-0 MODE:\n &STOP &SHUTTLE-0 ",
     PREF(SonyShuttleZeroMode),
     .dirty = 4},
    {.className = "SonyFakeSmpteOutCueDialog",
     .prompt = "TC OUT MODE ON\nCUE: &NORMAL &TAPE",
     PREF(SonyFakeSmpteOutCue),
     .dirty = 4},
    {.className = "SonyFakeSmpteOutCueAndGoDialog",
     .prompt = "TC OUT MODE ON\nPLAY:&NORMAL &TAPE",
     PREF(SonyFakeSmpteOutCueAndGo),
     .dirty = 4},
    // 12 and 15 feet in the upper 16 bits, 0 frames in the lower.
    {.className = "DefaultFFOADialog",
     .prompt = "DEF FFOA OFFSET:\n&12:00.0  &15:00.0",
     PREF(DefaultFFOAOffset),
     .values = kList<(12 << 16), (15 << 16)>,
     .dirty = 4,
     .beforeMark = &NewProjectsFFOA},
    {.className = "FrameCalcModeDialog",
     .prompt = "FT/FR CALC MODE:\n&TIME    &DISTANCE",
     PREF(FrameCalcMode),
     .dirty = 4,
     .beforeMark = &RecalculateFrames},
    {.className = "EightBusModeDialog",
     .prompt = "8-BUS MODE:\n&DISABLED &ENABLED",
     SONG(EightBusMode),
     .dirty = 1,
     .beforeMark = &EightBus},
    {.className = "ShowBackupSizeDialog",
     .prompt = "SHOW SIZE\n&OFF &MBYTES &TIME",
     PREF(ShowBackupSize),
     .values = kList<0, 1, 2>,
     .dirty = 4},
    {.className = "WriteVerifyDVDDialog",
     .prompt = "WRITE VERIFY:\n&DISABLED &ENABLED",
     PREF(WriteVerifyDVDFlag),
     .dirty = 4,
     .beforeMark = &OpticalWriteVerify},
    {.className = "ImportProjectStartTimeDialog",
     .prompt = "IMPRT PROJ START\n &DEFAULT  &AUDIO ",
     PREF(ImportProjectStartTime),
     .dirty = 4},
    {.className = "ExportFileFormatDialog",
     .prompt = "MONO FORMAT:\n &WAV  &BWAV  &ASK",
     PREF(ExportFileFormat),
     .dirty = 4},
    {.className = "ExportStereoFileFormatDialog",
     .prompt = "STEREO FORMAT:\n&WAV &BWAV &CDA &ASK",
     PREF(ExportStereoFileFormat),
     .values = kList<0, 1, 3, 2>,
     .fallback = 3,
     .dirty = 4},
    {.className = "ResampleAudioQualityDialog",
     .prompt = "REFORMAT QUALITY\n  &Q1   &Q2   &Q3",
     PREF(ResampleAudioQualityFormat),
     .dirty = 4},
    {.className = "TrkArmGroupingDialog",
     .prompt = "TRK ARM GROUPING:\n &NORMAL &COMPACT",
     PREF(TrkArmGrouping),
     .dirty = 4,
     .first = &CompactGrouping},
    {.className = "DamselModeDialog", .prompt = "DAMSEL MODE:\n&DISABLED &ENABLED", PREF(DamselMode), .dirty = 4},
    {.className = "NumMetersDialog",
     .prompt = "SELECT NUMBER OF\nMETERS: &24 &48 &96",
     PREF(NumMeters),
     .values = kList<24, 48, 96>,
     .dirty = 4,
     .afterMark = &ScreenMeters,
     .onlyWhenChanged = true},
    {.className = "ShowTrackNamesDialog",
     .prompt = "SHOW TRACK NAMES\n    &NO    &YES",
     .fallback = 1,
     .beforeMark = &TrackNamesView},
    {.className = "ShowEditsLocsDialog",
     .prompt = "SHOW EDITS/LOCS?\n    &NO    &YES",
     .fallback = 1,
     .beforeMark = &EditsLocsView},
    {.className = "LimitWaveMemModeDialog",
     .prompt = "WAVE MEM LIMIT:\n&6 HOURS &24 HOURS",
     PREF(LimitWaveMemMode),
     .dirty = 4},
    {.className = "AESFlagIgnoreDialog",
     .prompt = "IGNORE AES FLAGS\n&DISABLED &ENABLED",
     PREF(AESFlagIgnoreMode),
     .dirty = 4},
    {.className = "ConvertOnUnmountDialog",
     .prompt = "UNMOUNT PORTABLE\n    &NO    &ASK",
     PREF(ConvertOnUnmount),
     .dirty = 4},
    {.className = "SoloZoomAudioDialog",
     .prompt = "ZOOM SOLO AUDIO:\n&DISABLED &ENABLED",
     PREF(SoloZoomAudio),
     .linkParameter = 57,
     .dirty = 4},
    {.className = "ScrollProjectLedDialog",
     .prompt = "SCROLL PROJ LED:\n &3X  &CONTINUOUS ",
     PREF(ScrollProjectLedFlag),
     .linkParameter = 58,
     .dirty = 4},
    {.className = "MuteIOOnStopDialog",
     .prompt = "MUTE I/O ON STOP\n&DISABLED &ENABLED",
     PREF(MuteIOOnStopFlag),
     .linkParameter = 59,
     .dirty = 4,
     .afterMark = &ArmAgain},
    {.className = "DVDBurnModeDialog", .prompt = "DVD BURN MODE:\n  &NORMAL  &SAFE  ", PREF(DVDBurnMode), .dirty = 4},
    {.className = "DVDBurnSpeedDialog",
     .prompt = "DVD BURN SPEED:\n&1X &2X &4X &8X &MAX",
     PREF(DVDBurnSpeed),
     .values = kList<1, 2, 4, 8, 0>,
     .fallback = 4,
     .dirty = 4},
    {.className = "ArrowKeyLocateDialog",
     .prompt = "ARROW KEY GOTO:\n&IN/OUT  &LOC LIST",
     PREF(ArrowKeyLocateFlag),
     .values = kList<0, 1>,
     .fallback = 1,
     .dirty = 4},
    {.className = "AutoLocateModeDialog",
     .prompt = "STOP AT LOCATE:\n&DISABLED &ENABLED",
     SONG(TheatreModeAction),
     .values = kList<0, 1>,
     .fallback = 1,
     .dirty = 1},
    {.className = "AutoLocateActionDialog",
     .prompt = "AT LOCATE POINT:\n&STOP   &CUE NEXT",
     SONG(TheatreModeAction),
     .values = kList<1, 2>,
     .fallback = 1,
     .dirty = 1},
    {.className = "RecoveryWarningEnabledDialog",
     .prompt = "RECOVERY WARNING\n&DISABLED &ENABLED",
     PREF(RecoveryWarningEnabledFlag),
     .dirty = 4},
    {.className = "TrackArmRecallDialog",
     .prompt = "TRACK ARM RECALL\n&DISABLED &ENABLED",
     PREF(TrackArmRecallFlag),
     .dirty = 4},
    {.className = "ZoomLevelRecallDialog",
     .prompt = "ZOOMLEVEL RECALL\n&DISABLED &ENABLED",
     PREF(ZoomLevelRecallFlag),
     .dirty = 4},
    // The switch lasts until the program stops: nothing is marked or saved.
    {.className = "SeamlessCycleDialog",
     .prompt = "SEAMLESS CYCLE:\n&DISABLED &ENABLED",
     .read = &SeamlessCycle,
     .write = &SeamlessCycle},
    {.className = "TdifOutputEmphasisDialog",
     .prompt = "TDIF EMPHASIS\nOUT:  &OFF  &ON",
     PREF(DigitalOutEmphasis),
     .values = kList<2, 0>,
     .choiceOf = &TdifEmphasisChoice,
     .dirty = 4,
     .beforeMark = &ApplyPrefs},
    {.className = "MADILegacy96kHzDialog",
     .prompt = "MADI LEGACY 96K:\n    &OFF   &ON",
     PREF(MADILegacy96kHzFlag),
     .choiceOf = &FlagChoice,
     .dirty = 4,
     .beforeMark = &ApplyPrefs},
    {.className = "MADIInterlaceDialog",
     .prompt = "MADI INTERLACE:\n &OFF &1-24 &25-48 ",
     PREF(MADIInterlaceChannels),
     .dirty = 4,
     .beforeMark = &ApplyPrefs},
    {.className = "MADIOpticalIODialog",
     .prompt = "MADI I/O:\n &COAX   &OPTICAL ",
     PREF(MADIOpticalIO),
     .dirty = 4,
     .beforeMark = &ApplyPrefs},
    // Stored by its own page (SmpteLockSpeedDialog::Accept).
    {.className = "SmpteLockSpeedDialog",
     .prompt = "SMPTE LOCK:\n  &FAST   &SLOW",
     PREF(SmpteLockSpeed),
     .values = kList<0, 1>,
     .dirty = 4},
    {.className = "StaticSmpteOutDialog",
     .prompt = "STATIC TC OUT:\n&DISABLED &ENABLED",
     PREF(StaticSmpteOutFlag),
     .dirty = 4},
    {.className = "ShowSyncDriftDialog",
     .prompt = "SHOW SYNC DRIFT:\n&DISABLED &ENABLED",
     PREF(ShowSyncDriftMode),
     .dirty = 4},
    {.className = "SyncThresholdDialog",
     .prompt = "SYNC THRESHOLD\n &NORMAL   &WILD",
     PREF(SyncThresholdAdjust),
     .values = kList<1, 10>,
     .choiceOf = &ThresholdChoice,
     .dirty = 4,
     .first = &ThresholdNow},
    {.className = "PowerUpChaseDialog",
     .prompt = "CHASE ON POWERUP\n&DISABLED &ENABLED",
     PREF(PowerUpChaseFlag),
     .dirty = 4},
    {.className = "LostSyncRecordDialog",
     .prompt = "LOST SYNC IN REC\n &STOP  &CONTINUE ",
     PREF(LostSyncRecordFlag),
     .dirty = 4},
    {.className = "SyncOutputDialog",
     .prompt = "SYNC REF OUTPUT:\n &WORDCLK  &THRU",
     PREF_BY_COMMAND(SyncOutput),
     .values = kList<0, 1>,
     .choiceOf = &SyncOutputChoice,
     .dirty = 4},
    // The controller's command stores the flag, tells the linked units and
    // arms or disarms; the flag is not a preference, so nothing is marked.
    {.className = "RecSafeDialog",
     .prompt = "RECORD SAFE:\n&DISABLED &ENABLED",
     .read = [] { return theController ? theController->RecSafeFlag() : 0; },
     .write =
         [](int v) {
             if (Controller *c = theController)
                 (void)c->RecSafeFlag(v);
         }},
    {.className = "OneButtonRecordDialog",
     .prompt = "1-BUTTON RECORD:\n&DISABLED &ENABLED",
     PREF(RecordMode),
     .values = kList<0, 1>,
     .linkParameter = 33,
     .dirty = 4},
    {.className = "TrackArmActionDialog",
     .prompt = "TRACK ARM ACTION\n &READY  &RECORD  ",
     PREF(ArmMode),
     .values = kList<0, 1>,
     .linkParameter = 34,
     .dirty = 4},
    {.className = "RecordOnChaseDialog",
     .prompt = "RECORD ON CHASE:\n&ONCE  &CONTINUOUS",
     PREF(RecordOnChaseFlag),
     .dirty = 4},
    {.className = "NewProjectPerTakeDialog",
     .prompt = "PROJECT PER TAKE\n&DISABLED &ENABLED",
     PREF(NewProjectPerTakeFlag),
     .dirty = 4},
    {.className = "MaxJogRateDialog", .prompt = "MAX JOG RATE:\n  &PLAY  &MAXIMUM ", PREF(MaxJogRateFlag), .dirty = 4},
};

#undef PREF
#undef SONG
#undef PREF_BY_COMMAND

// Usable in a constant expression, which std::strcmp is not guaranteed to be, so the static_assert
// can call it.
constexpr bool SameName(const char *a, const char *b)
{
    // Stops at the end of `a` or at the first difference. If `b` is shorter, its terminator
    // differs from the character in `a`, so neither string is read past its end.
    while (*a && *a == *b)
        ++a, ++b;
    // Equal only if both stopped on their terminators; a mere prefix such as "Sync" against
    // "SyncOutput" compares 0 with 'O' and fails.
    return *a == *b;
}

// The rows stand in the order of the page list, each named after its page.
constexpr bool RowsInPageOrder()
{
    // Expanded from the same macro list as the Page enumerators, so names[i] belongs to the page
    // whose number is i.
    const char *names[] = {
#define MORVA_CHOICE_NAME(Name) #Name "Dialog",
        MORVA_PREFERENCE_CHOICES(MORVA_CHOICE_NAME)
#undef MORVA_CHOICE_NAME
    };
    // Has to come before the loop, which indexes both arrays with one counter.
    if (std::size(names) != std::size(kRows))
        return false;
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (!SameName(names[i], kRows[i].className))
            return false;
    return true;
}
static_assert(RowsInPageOrder(), "one row per choice page, in the order of the page list");

// The choices a row's prompt offers.
int OptionCount(const Row &row)
{
    int n = 0;
    // "PARALLEL MODE:\n&OFF &FILM &MULTI" gives 3. An '&' meant as plain text in a prompt would be
    // counted as a choice too.
    for (const char *p = row.prompt; *p; ++p)
        n += *p == '&';
    return n;
}

}  // namespace

// No range check: the argument must be a real page. Page::Count is one past the last row.
const Row &RowOf(Page page) { return kRows[int(page)]; }

// The rules are tried in order: no reader, the row's own reading rule, no list, then a search of
// the list. For PARALLEL MODE a stored 2 is found at index 0 and opens on OFF. Reading and storing
// need not be exact inverses: TDIF EMPHASIS opens a stored 1 on ON, and accepting it stores 0.
int ChoiceOfValue(const Row &row, int stored)
{
    // Rows that store elsewhere or nowhere have nothing to map, so their opening choice is fixed.
    if (!row.read)
        return row.fallback;
    if (row.choiceOf)
        return row.choiceOf(stored);
    if (!row.values)
        return stored;  // SelectionDialog::SetValue clamps it to the choices
    // The first match wins. The bound comes from the prompt, so a list shorter than the number of
    // '&' marks would be read past its end.
    for (int i = 0; i < OptionCount(row); ++i)
        if (row.values[i] == stored)
            return i;
    return row.fallback;
}

int ValueOfChoice(const Row &row, int choice)
{
    if (!row.values)
        return choice;
    const int n = OptionCount(row);
    // Clamps the index so the list is never read outside its ends: with 24, 48 and 96 meters,
    // choice -1 gives 24 and choice 3 gives 96. Rows without a list return the choice above
    // unclamped.
    return row.values[choice < 0 ? 0 : choice >= n ? n - 1 : choice];
}

}  // namespace prefchoice

using prefchoice::RowOf;

// The page id is the only state kept here. The row is looked up on each call and the setting read
// when asked for, so nothing can go stale between opening and ENTER.
PreferenceChoiceDialog::PreferenceChoiceDialog(prefchoice::Page page, int level)
    : SelectionDialog(level, 0, 0), page(page)
{}

const char *PreferenceChoiceDialog::FormatString() { return RowOf(page).prompt; }

const char *PreferenceChoiceDialog::ClassName() const { return RowOf(page).className; }

// Reads the live setting, so after the row's write it returns the new value. Code that needs the
// old one must fetch it first, as MADILegacy96kHzDialog::Accept does.
int PreferenceChoiceDialog::Stored() const
{
    const prefchoice::Row &row = RowOf(page);
    return row.read ? row.read() : 0;
}

int PreferenceChoiceDialog::ChosenValue() const { return prefchoice::ValueOfChoice(RowOf(page), Choice()); }

int PreferenceChoiceDialog::InitialValue() { return prefchoice::ChoiceOfValue(RowOf(page), Stored()); }

int PreferenceChoiceDialog::Accept()
{
    const prefchoice::Row &row = RowOf(page);
    // Taken once at the start, so the setter, the linked units and the actions are all given the
    // same value.
    const int value = ChosenValue();
    // Compares stored values, not choices. A stray stored meter count of 0 opens on the first
    // choice, 24; accepting it is therefore a change and replaces the 0.
    if (row.onlyWhenChanged && row.read && value == Stored())
        return Dialog::Accept();
    if (row.first)
        row.first(value, Choice());
    // A row without a setter still goes through the other steps; the track name and edits pages
    // consist of their action alone.
    if (row.write)
        row.write(value);
    // With DEF SMPTE FIELD set to SECONDS, the first choice, this sends parameter 41 with value 1.
    if (row.linkParameter)
        prefpage::SendToLinkedUnits(row.linkParameter, value);
    // The setting is already written here, which EightBus relies on when it reads the mode back
    // from the project.
    if (row.beforeMark)
        row.beforeMark(value, Choice());
    // Marked even when the same value is chosen again, unless onlyWhenChanged has returned
    // earlier.
    if (row.dirty)
        prefpage::MarkDirty(row.dirty);
    if (row.afterMark)
        row.afterMark(value, Choice());
    return Dialog::Accept();
}

// Replaces the common sequence, so the row's write is not used here. The two pages share one
// setting: a stored 2 is not in this row's list of 0 and 1 and opens on the fallback, ENABLED, and
// the next page then opens on CUE NEXT. With 0 stored, the next page also falls back to CUE NEXT.
int AutoLocateModeDialog::Accept()
{
    if (Choice() == 0) {
        if (::Song *song = theController ? theController->Song() : nullptr)
            song->TheatreModeAction(0);
        prefpage::MarkDirty(Controller::kDirtyProject);
        return Dialog::Accept();
    }
    // The follow-on page chooses what a locate point does and stores it.
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new AutoLocateActionDialog(Level() + 1));
    // Not Dialog::Accept: the choice is complete only when the page just pushed is accepted.
    return Continue();
}

int DVDBurnModeDialog::Accept()
{
    // The row has no value list, so the choice is the stored mode: 0 for NORMAL, 1 for SAFE.
    const int mode = Choice();
    // Leaves before the save, the wait and the reboot notice, none of which an unchanged mode
    // needs.
    if (mode == Stored())
        return Dialog::Accept();
    Controller *c = theController;
    if (::Prefs *prefs = c ? c->Prefs() : nullptr)
        prefs->DVDBurnMode(mode);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    // Other pages leave saving to a later state save. This mode counts only after a restart, so it
    // is saved before the user is told to reboot, with the mark set first.
    if (c)
        (void)c->SaveState(0);
    // A failure here is only logged; the page goes on to the flush and the notice.
    if (FileSystem *fs = theFileSystem)
        if (const err::Code status = fs->ATAPIDriverSettings(mode); status != err::NoError)
            RTXDebug::Printf("DVD burn mode: driver settings not written (%d)\n", int(status));
    // The file buffers are flushed before the restart notice; the page does
    // not wait for the flush, only gives it its time.
    platform::ProgramRunner &runner = platform::ProgramRunner::Current();
    const pid_t flush = runner.Start({"sync"});
    // 500,000 microseconds, half a second, spent whether or not the flush has started or ended.
    RTXTask::Sleepus(kSettleMicros);
    // Only a positive process id is asked about, since zero or a negative number names no single
    // child process.
    if (flush > 0)
        (void)runner.Running(flush);  // reaps it when it has ended
    if (DialogManager *manager = theDialogManager) {
        manager->PushDialog(
            new MessageDialog("REBOOT TO ENABLE", mode == 1 ? " DVD SAFE MODE  " : "DVD NORMAL MODE", 0));
        // Processes the message from inside this Accept, so the notice is dealt with before the
        // page itself closes.
        manager->ProcessDialog();
    }
    return Dialog::Accept();
}

int MADILegacy96kHzDialog::Accept()
{
    // Must be read before the common sequence, which overwrites the setting; afterwards the
    // comparison below would find no change.
    const int stored = Stored();
    // Goes first because its ApplyPrefs action hands the new framing on; slaving restarted earlier
    // would begin with the old setting.
    const int result = PreferenceChoiceDialog::Accept();
    Controller *c = theController;
    constexpr int kSyncToMADI = 12;
    // Restarts only a unit that is slaving, has MADI as its source and has really been given a
    // different value; other units keep running undisturbed.
    if (c && c->SlaveSyncFlag() && c->SyncSource() == kSyncToMADI && ChosenValue() != stored) {
        // Lives to the end of this block and so spans both the switch-off and the switch-on.
        BlinkOpBlock block(this);
        (void)c->SlaveSyncFlag(0);
        (void)c->SlaveSyncFlag(1);
    }
    return result;
}

int SmpteLockSpeedDialog::Accept()
{
    const int speed = ChosenValue();
    Controller *c = theController;
    // Without a controller nothing is stored. The speed already set returns here too, so sync is
    // not interrupted for nothing.
    if (!c || speed == Stored())
        return Dialog::Accept();
    BlinkOpBlock block(this);
    // Remembered so that sync is resumed only if it was running; a unit that was not slaved must
    // not become so through this page.
    const int was = c->SlaveSyncFlag();
    if (was)
        (void)c->SlaveSyncFlag(0);
    c->SyncSmpteLockSpeed(speed);
    // The engine's lock speed is 1 for FAST (0) and 0 for SLOW (1).
    if (RI8 *engine = theRI8)
        (void)engine->SetSMPTELockSpeed(speed == 0 ? 1 : 0);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    // Comes after both the controller and the engine have the new speed, so locking starts again
    // with the two in agreement.
    if (was)
        (void)c->SlaveSyncFlag(1);
    return Dialog::Accept();
}

int StaticSmpteOutDialog::Accept()
{
    // Stores the setting before the locate below, so the locate already runs under the new one.
    const int result = PreferenceChoiceDialog::Accept();
    Controller *c = theController;
    // A transport in any other state is left alone, as a locate would disturb what it is doing.
    // Choosing the same value again still locates, because the old setting is not compared.
    if (c && c->State() == Controller::Stopped) {
        BlinkOpBlock block(this);
        // A local copy, because GotoSample takes the position by pointer. The target is the
        // current sample, so the unit stays where it stands.
        SampleNumber position = c->CurSample();
        (void)c->GotoSample(&position, 0);
    }
    return result;
}
