/*
 * Exercises the panel's meters, lights and keys, and shows the input peak of one track. The meter
 * and LED tests each hold a mode, a position and a direction; keys or the automatic steps made in
 * Tick change these, and Draw repaints everything from them. The key test crosses off the codes of
 * the button table until none is left. The input page reads its track's peak again on each tick.
 * Flags a test changes on the display or for the session are put back when it ends. Display and
 * controller pointers are tested before use, so the pages also run without them.
 */
#include "dialog/HardwareTestDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/NumericField.h"
#include "dialog/ValueField.h"
#include "panel/Buttons.h"
#include "remote/Display.h"
#include "settings/EngineGlobals.h"
#include "settings/Options.h"

using namespace panelkey;

namespace {

constexpr int kTracks = 48;

// These three give null without a display, and every caller tests for that.
LED *Lights() { return theDisplay ? theDisplay->Led() : nullptr; }
TrackMeters *Meters() { return theDisplay ? theDisplay->Meters() : nullptr; }
LCD *Screen() { return theDisplay ? theDisplay->Lcd() : nullptr; }

void Light(unsigned code, bool on)
{
    if (LED *led = Lights())
        led->ButtonLight(code, on ? 1 : 0);
}

// Track n's (1 to 48) five indicator lights: TRACK and ARM, INPUT, SOLO,
// EDIT.
struct Indicators {
    bool track = false, input = false, solo = false, edit = false;
};

void ShowIndicators(int n, const Indicators &on)
{
    Light(hwtest::TrackLight(n), on.track);
    Light(hwtest::ArmLight(n), on.track);
    Light(hwtest::InputLight(n), on.input);
    Light(hwtest::SoloLight(n), on.solo);
    Light(hwtest::EditLight(n), on.edit);
}

// The one indicator a row 0 to 3 stands for: 3 TRACK and ARM, 2 INPUT,
// 1 SOLO, 0 EDIT.
Indicators OneIndicator(int row)
{
    // A row outside 0 to 3 leaves all indicators off.
    Indicators on;
    switch (row) {
    case 0: on.edit = true; break;
    case 1: on.solo = true; break;
    case 2: on.input = true; break;
    case 3: on.track = true; break;
    default: break;
    }
    return on;
}

// The bar up to a row: EDIT from row 0, SOLO from 1, INPUT from 2, TRACK
// and ARM from 3.
Indicators Bar(int row)
{
    // The comparisons add up: row 1 lights EDIT and SOLO, and any row from 3 up lights all of
    // them.
    Indicators on;
    on.edit = row >= 0;
    on.solo = row >= 1;
    on.input = row >= 2;
    on.track = row >= 3;
    return on;
}

void Write(int column, int line, const char *text)
{
    if (LCD *lcd = Screen())
        lcd->WriteString(column, line, text, 1);
}

void ClearTrackSelection()
{
    if (Controller *c = theController)
        c->TrackSelectMask(LogicalChannelMask());
}

}  // namespace

// ---- the meter test ----------------------------------------------------------------------

MeterTestDialog::MeterTestDialog(int level)
    : TwoLineDialog(level, kMenuEscFP, kCancel), savedBitmask(theDisplay ? theDisplay->BitmaskFlag() : 0),
      tracks(theController ? std::clamp(theController->NumViewableTracks(), 1, kTracks) : kTracks)
{}

// Covers a page that is destroyed without Finish; after Finish this does nothing.
MeterTestDialog::~MeterTestDialog() { Restore(); }

const char *MeterTestDialog::ModeName(int m)
{
    // Each name is six characters long, so the status line that Draw builds is 16 characters wide
    // in every mode and covers the old one.
    static const char *const kNames[] = {"1-LED ", "1-ROW ", "1-COL ", "ALLCOL"};
    return m >= 0 && m < 4 ? kNames[m] : "";
}

void MeterTestDialog::Initialize()
{
    TwoLineDialog::Initialize();
    if (TrackMeters *meters = Meters())
        meters->BallisticsFlag(0);
    ClearTrackSelection();
    UpdateMask(Controller::kUpdateTrackLights | Controller::kUpdateMeterBridge, 0);
    CursorOff();
    if (LCD *lcd = Screen())
        lcd->Clear();
    // Blanks the meters and sets the display's bitmask flag for the mode, which Draw relies on.
    EnterMode(mode);
    Draw();
}

void MeterTestDialog::Finish()
{
    Restore();
    TwoLineDialog::Finish();
}

void MeterTestDialog::Restore()
{
    // Finish and the destructor both come here. The flag lets only the first call act, so a late
    // destructor cannot undo settings made after this page ended.
    if (restored)
        return;
    restored = true;
    if (TrackMeters *meters = Meters())
        meters->BallisticsFlag(1);
    if (theDisplay)
        theDisplay->BitmaskFlag(savedBitmask);
}

void MeterTestDialog::EnterMode(int newMode)
{
    // Changes the mode and darkens the panel, but leaves row, track and direction to the caller.
    // All 48 tracks are cleared although Draw repaints only the viewable ones, so the rest stay
    // dark.
    mode = newMode;
    TrackMeters *meters = Meters();
    // Set before the loop, so the meters are cleared in the form the new mode uses: bitmasks for
    // 1-LED, levels for the others.
    if (theDisplay)
        theDisplay->BitmaskFlag(mode == kOneLed ? 1 : 0);
    for (int t = 0; t < kTracks; ++t) {
        if (meters) {
            if (mode == kOneLed) {
                meters->Bitmask(t, kDark);
            } else {
                meters->Level(t, 0, 0);
                meters->Power(t, 0);
                meters->Peak(t, 0);
            }
        }
        ShowIndicators(t + 1, Indicators());
    }
}

int MeterTestDialog::ButtonPress(unsigned key)
{
    switch (key) {
    case kPlay:
    case kPlayFP:
        // PLAY restarts the automatic run from the bottom row and first track, whatever was shown
        // before.
        automatic = true;
        up = true;
        row = 0;
        track = 0;
        divider = 0;
        EnterMode(kOneRow);
        break;
    case kStop:
    case kStopFP:
        // The first STOP only ends the automatic run and keeps the picture; each further STOP goes
        // to the next mode, from ALLCOL (3) back to 1-LED (0).
        if (automatic)
            automatic = false;
        else
            EnterMode((mode + 1) % 4);
        break;
    case kRewindFP:
    // Track and row wrap at both ends: with 24 tracks, left from index 0 goes to 23.
    case kLeft: track = track > 0 ? track - 1 : tracks - 1; break;
    case kFastFwdFP:
    case kRight: track = track < tracks - 1 ? track + 1 : 0; break;
    case kUp: row = row < kRows - 1 ? row + 1 : 0; break;
    case kDown: row = row > 0 ? row - 1 : kRows - 1; break;
    case kMenuEscFP:
    case kCancel: return Cancel();
    case kMenuPrev: return Previous();
    default: return Continue();  // the transport keys included
    }
    Draw();
    return Continue();
}

int MeterTestDialog::Tick()
{
    // The divider slows the run to one step every kStepTicks ticks. The drawing below is repeated
    // on every tick all the same.
    if (automatic && ++divider >= hwtest::kStepTicks) {
        divider = 0;
        Step();
    }
    Draw();
    return Continue();
}

void MeterTestDialog::Step()
{
    // 1-LED has no automatic step. The run goes round 1-ROW, 1-COL and ALLCOL, and 1-LED is
    // reached with STOP.
    if (mode == kOneRow || mode == kAllCol)
        StepRows();
    else if (mode == kOneCol)
        StepTracks();
}

// The row up to the top and back; at the bottom the next mode: 1-ROW is
// followed by 1-COL with a full bar, ALLCOL by 1-ROW.
void MeterTestDialog::StepRows()
{
    if (up) {
        // The direction turns in the same step that reaches the top, so the top row is shown for
        // one step only.
        if (++row >= kRows - 1) {
            row = kRows - 1;
            up = false;
        }
        return;
    }
    if (--row > 0)
        return;
    // Reaching row 0 on the way down ends the sweep at once, so the old mode is not drawn at the
    // bottom again.
    up = true;
    row = 0;
    track = 0;
    if (mode == kOneRow) {
        EnterMode(kOneCol);
        row = kRows - 1;
    } else {
        EnterMode(kOneRow);
    }
}

// The full bar across the tracks and back; then ALLCOL.
void MeterTestDialog::StepTracks()
{
    if (up) {
        // With 8 tracks the index runs 0 to 7, back down to 1, and the step to 0 changes the mode.
        // With one track the first step only turns the direction and the second changes the mode.
        if (++track >= tracks - 1) {
            track = tracks - 1;
            up = false;
        }
        return;
    }
    if (--track > 0)
        return;
    up = true;
    track = 0;
    row = 0;
    EnterMode(kAllCol);
}

void MeterTestDialog::DrawTrack(int t, bool selected)
{
    TrackMeters *meters = Meters();
    const int n = t + 1;
    // Row 10 gives level 7. Rows 0 to 3 give zero or less, so each use below first checks for row
    // 4 or higher.
    const int level = row - 3;  // the meter rows 4 to 25: levels 1 to 22
    switch (mode) {
    case kOneLed: {
        // A cleared bit lights its segment: row 10 on the selected track clears bit 7 and leaves
        // the others dark.
        unsigned long mask = kDark;
        if (selected && row >= 4)
            mask &= ~(1ul << std::min(level, TrackMeters::kSegments - 1));  // rows 23 to 25: the top segment
        if (meters)
            meters->Bitmask(t, mask);
        ShowIndicators(n, selected && row < 4 ? OneIndicator(row) : Indicators());
        break;
    }
    case kOneRow:
        if (meters) {
            // The row is drawn as a peak with the power at zero, so one segment lights and not a
            // bar. The selected track plays no part, as the row crosses all tracks.
            meters->Power(t, 0);
            meters->Peak(t, row >= 4 ? (unsigned char)level : 0);
        }
        ShowIndicators(n, row < 4 ? OneIndicator(row) : Indicators());
        break;
    case kOneCol:
    case kAllCol: {
        // 1-COL and ALLCOL share this drawing: the first fills only the selected track, the second
        // every viewable one.
        const bool drawn = mode == kAllCol || selected;
        if (meters) {
            meters->Power(t, drawn && row >= 4 ? (unsigned char)level : 0);
            meters->Peak(t, 0);
        }
        ShowIndicators(n, drawn ? Bar(row) : Indicators());
        break;
    }
    default: break;
    }
}

void MeterTestDialog::Draw()
{
    for (int t = 0; t < tracks; ++t)
        DrawTrack(t, t == track);
    Write(0, 0, "   METER TEST   ");
    char line[48];
    // Row and track are counted from 0 inside and shown from 1.
    std::snprintf(line, sizeof line, "%s R:%02d TK%02d", ModeName(mode), row + 1, track + 1);
    Write(0, 1, line);
}

// ---- the LED test ------------------------------------------------------------------------

LedTestDialog::LedTestDialog(int level) : TwoLineDialog(level, kMenuEscFP, kCancel), table(quel::LedTables())
{
    // The table's rows differ in length, so each row's number of lights is kept for the column
    // limits.
    for (const auto &r : table)
        counts.push_back(int(r.size()));
    DIALOG_sessionControllerTestFlag = 1;
}

LedTestDialog::~LedTestDialog() { DIALOG_sessionControllerTestFlag = 0; }

const char *LedTestDialog::ModeName(int m)
{
    static const char *const kNames[] = {"ALL ON", "ALL OFF", "ALL ROWS", "1 ROW", "1 LED"};
    return m >= 0 && m < kModes ? kNames[m] : "";
}

void LedTestDialog::Initialize()
{
    TwoLineDialog::Initialize();
    UpdateMask(Controller::kUpdateAll, 0);
    CursorOff();
    if (LCD *lcd = Screen())
        lcd->Clear();
    SetRow(0);
    mode = kAllOn;
    Draw();
}

void LedTestDialog::SetRow(int r)
{
    // A shorter row pulls the column back to its last light, so row and column always name an
    // entry of the table.
    row = r;
    column = std::min(column, LastColumn(row));
}

int LedTestDialog::ButtonPress(unsigned key)
{
    const int rows = Rows();
    switch (key) {
    case kPlay:
    case kPlayFP:
        automatic = true;
        up = true;
        divider = 0;
        column = 0;
        mode = kAllOn;
        SetRow(0);
        break;
    case kStop:
    case kStopFP:
        // As in the meter test, the first STOP halts the run and the next ones change the mode.
        if (automatic)
            automatic = false;
        else
            mode = (mode + 1) % kModes;
        break;
    case kRewindFP:
    case kLeft: column = column > 0 ? column - 1 : LastColumn(row); break;
    case kFastFwdFP:
    case kRight: column = column < LastColumn(row) ? column + 1 : 0; break;
    // UP goes to the lower row number here, the reverse of the meter test, where row 0 is the
    // bottom.
    case kUp: SetRow(row > 0 ? row - 1 : rows - 1); break;
    case kDown: SetRow(row < rows - 1 ? row + 1 : 0); break;
    case kMenuEscFP:
    case kCancel: return Cancel();
    case kMenuPrev: return Previous();
    default: return Continue();  // the transport keys included
    }
    Draw();
    return Continue();
}

int LedTestDialog::Tick()
{
    if (automatic && ++divider >= hwtest::kStepTicks) {
        divider = 0;
        Step();
    }
    Draw();
    return Continue();
}

void LedTestDialog::Step()
{
    const int lastRow = Rows() - 1;
    // This relies on the order of the modes: ALL ON, ALL OFF and ALL ROWS sweep the rows, the two
    // after them sweep the columns. For ALL ON and ALL OFF the sweep changes no light and only
    // sets how long the mode lasts.
    if (mode <= kAllRows) {
        // The rows down and back up; then the next mode.
        if (up) {
            if (++row >= lastRow) {
                row = lastRow;
                up = false;
            }
        } else if (--row <= 0) {
            up = true;
            column = 0;
            row = 0;
            mode = (mode + 1) % kModes;
        }
        return;
    }
    // Along the row's lights and back; then the next row, after the last
    // row the next mode.
    if (up) {
        if (++column >= LastColumn(row)) {
            column = LastColumn(row);
            up = false;
        }
        return;
    }
    if (--column > 0)
        return;
    up = true;
    // Back to the first light before the row changes, since the next row may be shorter.
    column = 0;
    if (++row > lastRow) {
        row = 0;
        mode = (mode + 1) % kModes;
    }
}

bool LedTestDialog::Lit(int r, int c) const
{
    switch (mode) {
    case kAllOn: return true;
    case kAllOff: return false;
    // The lit part grows from the first row on the way out and from the last row on the way back.
    case kAllRows: return up ? r <= row : r >= row;
    // In a row of 5 lights the steps light 0, 0-1, 0-2, 0-3, then 4, 3-4, 2-4 and 1-4, because the
    // direction has already turned when the last light is reached.
    case kOneRow: return r == row && (up ? c <= column : c >= column);
    case kOneLed: return r == row && c == column;
    default: return false;
    }
}

void LedTestDialog::Draw()
{
    for (int r = 0; r < Rows(); ++r)
        for (int c = 0; c < counts[size_t(r)]; ++c)
            Light(table[size_t(r)][size_t(c)], Lit(r, c));
    char line[40];
    std::snprintf(line, sizeof line, "LEDS: %-10s", ModeName(mode));
    Write(0, 0, line);
    // A key name is shown only in 1 LED, where one single light is meant. Both lines are padded to
    // 16 characters, so nothing of a longer earlier text remains.
    const char *name = mode == kOneLed ? Buttons::Name(table[size_t(row)][size_t(column)]) : "";
    std::snprintf(line, sizeof line, "R%02d C%02d %-8.8s", row + 1, column + 1, name);
    Write(0, 1, line);
}

// ---- the key test ------------------------------------------------------------------------

KeyTestDialog::KeyTestDialog(int level) : FieldDialog(level, 0, 0) {}

KeyTestDialog::~KeyTestDialog() { DIALOG_sessionControllerTestFlag = 0; }

void KeyTestDialog::Initialize()
{
    // The second ENTER and SHIFT keys come as their own codes while the
    // test runs.
    DIALOG_sessionControllerTestFlag = 1;
    table = &quel::ButtonTable();
    std::fill(std::begin(waiting), std::end(waiting), false);
    remaining = 0;
    // Codes outside the array are skipped and a code listed twice counts once, so remaining is the
    // number of different keys still to press.
    for (unsigned code : *table)
        if (code < kCodes && !waiting[code]) {
            waiting[code] = true;
            ++remaining;
        }
    // Comes after the count, because AddFields takes the field's maximum from remaining.
    FieldDialog::Initialize();
    CursorOff();
    ShowKey(1);
}

void KeyTestDialog::AddFields()
{
    AddField(new StaticField(0, 0, 1, "xxx:"));
    // The maximum is at least 1, so the range stays valid even when no key is waiting.
    index = new NumericField(1, 0, 1, 3, 1, 1, std::max(remaining, 1), numeric::kZeroPadded);
    index->FuncPtr(&KeyTestDialog::ShowKey);
    AddField(index);
}

// Shows the n-th key still waiting, with its place in the whole table. With entries 0, 3 and 4
// waiting, n = 2 finds entry 3 and shows it as 004.
void KeyTestDialog::ShowKey(int n)
{
    const int length = TableLength();
    // Stays at the table's length when there is no n-th waiting key, which shows a number one past
    // the end beside the unknown name.
    int position = length;
    const char *name = "?UNKNOWN?";
    int seen = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned code = (*table)[size_t(i)];
        if (code < kCodes && waiting[code] && ++seen == n) {
            position = i;
            name = Buttons::Name(code);
            break;
        }
    }
    char line[40];
    std::snprintf(line, sizeof line, "%3d/%3d REMAIN  ", remaining, length);
    Write(0, 0, line);
    std::snprintf(line, sizeof line, "%03d:%-12.12s", position + 1, name);
    Write(0, 1, line);
}

int KeyTestDialog::ButtonPress(unsigned key)
{
    // CANCEL leaves only with SHIFT held; alone it is a key under test like the others.
    if (key == kMenuEscFP || (key == kCancel && theDialogManager && theDialogManager->IsButtonPressed(kShift)))
        return Accept();
    // The range check must come first, as it guards the array index. A key already crossed off is
    // ignored, so remaining drops once per key.
    if (key >= kCodes || !waiting[key])
        return Continue();
    waiting[key] = false;
    // The last key ends the test here, so the field below is never given a maximum of 0.
    if (--remaining == 0)
        return Message("ALL KEYS TEST OK", nullptr, 1);
    if (index) {
        index->Maximum(remaining);
        index->SetValue(index->Value());
    }
    return Continue();
}

// Releases change nothing (a foot switch's release would otherwise run its
// assignment).
int KeyTestDialog::ButtonRelease(unsigned) { return Continue(); }

// ---- the input level ---------------------------------------------------------------------

AudioInMeasureDialog::AudioInMeasureDialog(int level) : FieldDialog(level, 0, 0) {}

void AudioInMeasureDialog::AddFields()
{
    Controller *c = theController;
    // Kept within 1 to 48, so the track field has a valid range even with no tracks or no
    // controller.
    const int tracks = c ? std::clamp(c->NumLogicalTracks(0), 1, kTracks) : kTracks;
    AddField(new StaticField(0, 0, 0, "TRACK: xx   xxxx"));
    AddField(new StaticField(0, 0, 1, "PEAK:  xxxxx    "));
    // The page opens on the track lit last, or on the highest one if there are now fewer tracks.
    trackField = new NumericField(1, 7, 0, 2, std::min(litTrack, tracks), 1, tracks, numeric::kZeroPadded);
    trackField->FuncPtr(&AudioInMeasureDialog::SetTrack);
    formatField = new ValueField(2, 12, 0, 4, "&DEC &HEX &dBFS", format, 1);
    formatField->FuncPtr(&AudioInMeasureDialog::SetFormat);
    AddField(trackField);
    AddField(formatField);
}

void AudioInMeasureDialog::Initialize()
{
    FieldDialog::Initialize();
    ClearTrackSelection();
    UpdateMask(Controller::kUpdateTrackLights, 0);
    // All 48 light pairs go dark first; Measure then lights just the pair of the chosen track.
    for (int n = 1; n <= kTracks; ++n) {
        Light(hwtest::TrackLight(n), false);
        Light(hwtest::EditLight(n), false);
    }
    Measure(trackField ? int(trackField->Value()) : 1);
}

int AudioInMeasureDialog::ButtonPress(unsigned key)
{
    if (key >= kTrack1 && key <= kTrack48) {
        Controller *c = theController;
        // The key code is the track number: code 5 gives index 4 and sets the field to 5. Keys of
        // tracks that are not valid or lie beyond the logical count are swallowed without effect.
        const int t = int(key) - 1;
        if (c && c->ValidAudioTracks().Track(t) && t < c->NumLogicalTracks(0) && trackField)
            trackField->SetValue(t + 1);
        return Continue();
    }
    return FieldDialog::ButtonPress(key);
}

int AudioInMeasureDialog::Tick()
{
    Measure(trackField ? int(trackField->Value()) : litTrack);
    return FieldDialog::Tick();
}

void AudioInMeasureDialog::SetTrack(int t) { Measure(t); }

void AudioInMeasureDialog::SetFormat(int f)
{
    // Clamped because LevelText would print any unknown format as dBFS.
    format = std::clamp(f, int(kDec), int(kDBFS));
    Measure(trackField ? int(trackField->Value()) : litTrack);
}

double AudioInMeasureDialog::Decibels(long level)
{
    // Full scale is 8388607, the largest 24-bit signed number, so that level gives 0 dB and
    // 4194304 about -6.02 dB. Level 0 has no logarithm and gets a marker value, which LevelText
    // compares for.
    return level == 0 ? kBelowRange : 20.0 * std::log10(double(level) / 8388607.0);
}

// Each format makes 11 characters, so a new text covers the old one from column 5 to 15. Level
// 4194304 reads 04194304, 400000H or -006.021.
void AudioInMeasureDialog::LevelText(char *out, size_t size, long level, int f)
{
    switch (f) {
    case kDec: std::snprintf(out, size, "  %08ld ", level); break;
    case kHex: std::snprintf(out, size, "  %06lxH  ", (unsigned long)level); break;
    default: {
        const double db = Decibels(level);
        if (db == kBelowRange)
            std::snprintf(out, size, " BelowRange");
        else
            std::snprintf(out, size, " %+08.3f  ", db);
        break;
    }
    }
}

void AudioInMeasureDialog::Measure(int t)
{
    // Numbers outside 1 to 48 change nothing; below, t - 1 indexes the peak array.
    if (t < 1 || t > kTracks)
        return;
    // The old pair is put out only when the track changes, so the lights do not blink on every
    // tick.
    if (litTrack != t) {
        Light(hwtest::TrackLight(litTrack), false);
        Light(hwtest::EditLight(litTrack), false);
    }
    litTrack = t;
    Light(hwtest::TrackLight(t), true);
    Light(hwtest::EditLight(t), true);
    // A relaxed load is enough, as the one value is only displayed and no other data depends on
    // its order.
    const long level = LevelOf(RI8_PeakLevel[t - 1].load(std::memory_order_relaxed));
    char text[24];
    LevelText(text, sizeof text, level, format);
    Write(5, 1, text);
}
