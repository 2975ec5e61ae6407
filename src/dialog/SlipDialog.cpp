/*
 * Moves the selected tracks in time and keeps each change provisional until it is committed. Keys
 * and the wheel come in through ButtonPress and Wheel, which change the selection, the typed entry
 * or the value field. The resulting sample amounts go to the controller through Slip when one
 * delta serves all selected tracks, or through BatchSlip when they differ by track. Deselecting a
 * track slips it back to its entry in savedSlips, so code that wants a change to stay must update
 * savedSlips before it drops the selection.
 */
#include "dialog/SlipDialog.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/PanelKey.h"
#include "dialog/SampleField.h"
#include "engine/RI8.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"
#include "remote/Display.h"

using namespace panelkey;

namespace {

constexpr unsigned kSlide = 76;
constexpr unsigned kSlipKey = 383;
constexpr unsigned kSetSlip = 384;
constexpr unsigned kResetSlip = 385;
// A track's EDIT key is its index plus this.
constexpr unsigned kEditKeyBase = 332;
constexpr int kValueFieldId = 1;
// The blink phase changes when the countdown, restarted at 5, has run out:
// every sixth pulse (0.3 s at the 20 Hz tick).
constexpr int kBlinkRestart = 5;
// The controller's display update bit of the track and EDIT lights.
constexpr unsigned long kTrackLightsBit = 4;
// The value field's format: the signed offset without hours in time code,
// a length in the other counters.
constexpr int kSignedOffset = SampleField::kSignedOffsetFormat;
constexpr int kLength = 1, kLengthText = 8;

::Song *CurrentSong()
{
    Controller *c = theController;
    return c ? c->Song() : nullptr;
}

// Without a song the answer is 0, which ValueColumn and AddFields treat as time code.
int DisplayMode()
{
    const ::Song *song = CurrentSong();
    return song ? song->DisplayMode() : 0;
}

// The column of the value field and of the position on line 0.
int ValueColumn() { return DisplayMode() == 0 ? 5 : 7; }

// The physical track a logical track plays on (-1: none); slips are kept
// per physical track.
int PhysicalOf(int track)
{
    Controller *c = theController;
    if (!c || track < 0 || track >= SlipDialog::kTracks)
        return -1;
    // The controller translates whole masks, so a mask holding just this track is translated and
    // the lowest physical track in the result is returned.
    LogicalChannelMask one;
    one.SetTrack(track);
    const PhysicalChannelMask physical = c->Logical2PhysicalMask(one);
    for (int t = 0; t < SlipDialog::kTracks; ++t)
        if (physical.Track(t))
            return t;
    return -1;
}

// A missing song, an index out of range and a track without a physical one all read as 0, the same
// as an unslipped track.
int SlipOf(int track)
{
    const ::Song *song = CurrentSong();
    const int physical = PhysicalOf(track);
    return song && physical >= 0 ? song->SlipSample(physical) : 0;
}

LogicalChannelMask ValidTracks()
{
    Controller *c = theController;
    return c ? c->ValidTracks() : LogicalChannelMask();
}

void Light(unsigned code, int on)
{
    if (Display *display = theDisplay)
        display->Led()->ButtonLight(code, on);
}

// The per-track amounts of a batch slip, each at its physical track.
struct BatchSlip {
    int amounts[SlipDialog::kTracks] = {};
    // The sum is made in unsigned arithmetic, so an amount beyond the range of int wraps instead
    // of being a signed overflow. A track that plays nowhere is left out, and table entries not
    // added to stay 0.
    void Add(int track, long long amount)
    {
        if (const int physical = PhysicalOf(track); physical >= 0)
            amounts[physical] = int(uint32_t(amounts[physical]) + uint32_t(amount));
    }
    void Run(Dialog *page)
    {
        Controller *c = theController;
        if (!c)
            return;
        BlinkOpBlock blink(page);
        (void)c->NPEBatchSlip(amounts);  // a table is given: it answers err::NoError
    }
};

}  // namespace

SlipDialog::SlipDialog(int level) : FieldDialog(level, 0, 0) {}

void SlipDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "SLIP:"));
    // The mode is read once here and fixes the field's column and format. In time code the field
    // starts at column 5, right behind a text such as "T07:+" that fills columns 0 to 4.
    // valueField is null until this has run, hence the null checks elsewhere.
    const int mode = DisplayMode();
    valueField = mode == 0 ? new SampleField(kValueFieldId, ValueColumn(), 1, kSignedOffset, mode, kSignedOffset)
                           : new SampleField(kValueFieldId, ValueColumn(), 1, kLength, mode, kLengthText);
    AddField(valueField);
}

void SlipDialog::Initialize()
{
    FieldDialog::Initialize();
    Light(kSlipKey, 1);
    // These are the values a cancel returns to, so they are taken before any key can slip a track.
    for (int t = 0; t < kTracks; ++t)
        savedSlips[t] = SlipOf(t);
    if (Controller *c = theController)
        c->TrackSelectMask(LogicalChannelMask());
    UpdateMask(kTrackLightsBit, 0);
    Refresh();
}

void SlipDialog::Refresh()
{
    FieldDialog::Refresh();
    ShowStatus();
}

// ---- lights and the LCD ---------------------------------------------------------

void SlipDialog::ShowLights()
{
    // Track t has its key light at code t + 1 and its EDIT light at 332 + t, so track 48 (index
    // 47) uses codes 48 and 379.
    for (int t = 0; t < kTracks; ++t) {
        const int on = selection.Track(t) ? blinkPhase : (SlipOf(t) != 0 ? 1 : 0);
        Light(unsigned(t + 1), on);
        Light(unsigned(t) + kEditKeyBase, on);
    }
}

void SlipDialog::Pulse()
{
    // Both members start at 0, so the first pulse turns the phase to 1 at once and restarts the
    // countdown. The next five pulses take it from 5 to 0, and the sixth flips the phase again.
    if (blinkCountdown != 0) {
        --blinkCountdown;
        return;
    }
    blinkPhase = !blinkPhase;
    blinkCountdown = kBlinkRestart;
    ShowLights();
}

int SlipDialog::Tick()
{
    const RI8 *engine = theRI8;
    // While the engine rolls the position changes all the time, so each tick redraws it. Otherwise
    // a redraw waits for a tick that finds the blink countdown at 0.
    if (blinkCountdown == 0 || (engine && engine->IsRolling()))
        ShowStatus();
    return Dialog::Tick();
}

void SlipDialog::ShowStatus()
{
    ShowLights();
    Display *display = theDisplay;
    if (!display)
        return;
    LCD *lcd = display->Lcd();
    if (currentTrack < 0) {
        // The trailing blanks bring the text to 16 characters, so it also covers the track number,
        // sign and value left from a previous selection.
        lcd->WriteString(0, 1, "SELECT A TRACK  ", 1);
    } else {
        char sign = ' ';
        // Outside an entry the sign is that of the current track's slip, with 0 shown as '+'. An
        // absolute entry has no case here and keeps the blank.
        switch (entryMode) {
        case kNoEntry: sign = currentSlip < 0 ? '-' : '+'; break;
        case kAdd: sign = '+'; break;
        case kSubtract: sign = '-'; break;
        default: break;
        }
        char text[16];
        std::snprintf(text, sizeof text, "T%02d:%c", currentTrack + 1, sign);
        lcd->WriteString(0, 1, text, 1);
    }
    Controller *c = theController;
    if (const SampleCounter *counter = c ? c->Counter() : nullptr) {
        char position[SampleCounter::kTextSize] = {};
        counter->Format(position, (long long)c->CurSample().Unbias(), kSignedOffset, 0);
        lcd->WriteString(ValueColumn(), 0, position, 1);
    }
    if (currentTrack < 0)
        CursorOff();
}

// ---- the value field ------------------------------------------------------------

long long SlipDialog::FieldValue()
{
    if (!valueField)
        return 0;
    // The field holds a magnitude and a separate sign flag; ShowValue splits a slip in the same
    // way, so the two must change together.
    const long long magnitude = (long long)valueField->GetSample();
    return valueField->SignFlag() ? -magnitude : magnitude;
}

void SlipDialog::ShowValue(int slip)
{
    if (!valueField)
        return;
    // The value is widened before it is negated because the lowest int has no positive counterpart
    // in int. A slip of -480 becomes the magnitude 480 with the sign flag 1.
    const long long magnitude = slip < 0 ? -(long long)slip : slip;
    valueField->SetSample(SampleNumber(magnitude));
    valueField->SignFlag(slip < 0 ? 1 : 0);
    valueField->EndEntry();
    valueField->Show();
}

void SlipDialog::BeginEntry(int mode)
{
    // The mode is set first because ShowStatus takes the sign to show from it. A second + or -
    // during an entry comes through here too and starts again from 0.
    entryMode = mode;
    ShowValue(0);
    ShowStatus();
}

// Closes the entry without applying the typed number. Commit applies it before calling this, while
// the other keys that call it let the number go.
void SlipDialog::EndEntry()
{
    if (entryMode == kNoEntry)
        return;
    entryMode = kNoEntry;
    if (valueField)
        valueField->EndEntry();
    ShowStatus();
}

// ---- selection and slips --------------------------------------------------------

void SlipDialog::SelectTrack(int track)
{
    if (track < 0 || track >= kTracks)
        return;
    if (selection.Track(track)) {
        // The track leaves the selection first and is then slipped back alone through a one-track
        // mask, so the tracks still selected do not move. With a saved slip of 100 and a present
        // one of 340 the delta is -240.
        selection.ClearTrack(track);
        {
            BlinkOpBlock blink(this);
            const long long delta = (long long)savedSlips[track] - SlipOf(track);
            if (Controller *c = theController; c && delta != 0) {
                LogicalChannelMask one;
                one.SetTrack(track);
                (void)c->NPESlip(one, int(delta));
            }
        }
        // The lowest track still selected becomes current: with tracks 3, 7 and 9 selected,
        // deselecting 9 makes 3 current. If none is left it stays -1.
        currentTrack = -1;
        for (int t = 0; t < kTracks; ++t)
            if (selection.Track(t)) {
                currentTrack = t;
                break;
            }
    } else {
        selection.SetTrack(track);
        currentTrack = track;
    }
    // currentSlip and the field follow the current track only; other selected tracks may have
    // different slips.
    currentSlip = currentTrack >= 0 ? SlipOf(currentTrack) : 0;
    ShowValue(currentSlip);
    ShowCursor();
    ShowStatus();
}

void SlipDialog::Slip(int delta)
{
    if (!Selected())
        return;
    {
        BlinkOpBlock blink(this);
        if (Controller *c = theController)
            (void)c->NPESlip(selection, delta);
    }
    // The running value is kept by addition and not read back from the song. It describes the
    // current track, and unsigned arithmetic makes it wrap at the ends of int.
    currentSlip = int(uint32_t(currentSlip) + uint32_t(delta));
    ShowStatus();
}

void SlipDialog::CancelAll()
{
    if (!Selected())
        return;
    BatchSlip batch;
    // Each track needs its own amount, since the selected tracks may have drifted from their saved
    // slips by different distances.
    for (int t = 0; t < kTracks; ++t)
        if (selection.Track(t))
            batch.Add(t, (long long)savedSlips[t] - SlipOf(t));
    batch.Run(this);
    DropSelection();
}

// SelectTrack toggles, so the selection is first cut down to the current track and the call then
// deselects it, which also resets currentTrack, the field and the status. Callers bring savedSlips
// and the slips into agreement beforehand; the slip back inside SelectTrack then has a delta of 0.
void SlipDialog::DropSelection()
{
    if (currentTrack < 0) {
        selection = LogicalChannelMask();
        return;
    }
    selection = LogicalChannelMask();
    selection.SetTrack(currentTrack);
    SelectTrack(currentTrack);
}

void SlipDialog::Step(const std::function<void()> &step, bool onlyChanged)
{
    EndEntry();
    if (!Selected() || !valueField)
        return;
    // The slips move by the difference the step made in the field, so tracks with different slips
    // keep their distances. If the slip is 1003 and the field goes from 1000 to 0, the delta is
    // -1003 and not -1000.
    const long long before = FieldValue();
    step();
    const long long after = FieldValue();
    // A field brought to zero slips back to exactly 0, whatever rounding
    // the field's units left between it and the slip.
    const long long delta = after == 0 ? -(long long)currentSlip : after - before;
    if (!onlyChanged || delta != 0)
        Slip(int(delta));
}

void SlipDialog::Commit()
{
    if (entryMode != kNoEntry && valueField) {
        // The magnitude is read without the sign flag, because the entry mode already carries the
        // direction; the subtract entry sets that flag and would otherwise be negated twice.
        const long long v = (long long)valueField->GetSample();
        switch (entryMode) {
        case kAbsolute: {
            BatchSlip batch;
            for (int t = 0; t < kTracks; ++t)
                if (selection.Track(t))
                    batch.Add(t, v - SlipOf(t));
            // An absolute entry of 500 over slips of 120 and -80 gives the amounts 380 and 580,
            // which bring both tracks to 500.
            batch.Run(this);
            currentSlip = int(v);
            ShowStatus();
            break;
        }
        case kAdd: Slip(int(v)); break;
        case kSubtract: Slip(int(-v)); break;
        default: break;
        }
        EndEntry();
    }
    // Storing the present slips is the actual commit. It must come before CancelAll, whose amounts
    // are then 0, so that it just empties the selection.
    for (int t = 0; t < kTracks; ++t)
        if (selection.Track(t))
            savedSlips[t] = SlipOf(t);
    CancelAll();
}

void SlipDialog::SelectAll()
{
    const LogicalChannelMask valid = ValidTracks();
    if (selection == valid) {
        CancelAll();
        return;
    }
    int first = -1;
    for (int t = 0; t < kTracks && first < 0; ++t)
        if (valid.Track(t))
            first = t;
    if (first < 0)
        return;
    // Every valid track but the first, which SelectTrack then adds and
    // makes current.
    selection = valid;
    // SelectTrack would deselect the first track, and slip it back, if it were still in the mask.
    selection.ClearTrack(first);
    SelectTrack(first);
}

void SlipDialog::MakePermanent()
{
    if (Confirm("MAKE SLIP PERM?", TrackPrompt(), 0, "NO", "YES") != 1)
        return;
    Controller *c = theController;
    if (::Song *song = CurrentSong()) {
        for (int t = 0; t < kTracks; ++t)
            if (selection.Track(t)) {
                // The stored slip is set to 0 directly in the song, without a slip operation
                // through the controller as in ResetSlips. savedSlips is zeroed with it, or
                // DropSelection would slip the current track back by its old amount.
                if (const int physical = PhysicalOf(t); physical >= 0)
                    song->SlipSample(physical, 0);
                savedSlips[t] = 0;
            }
        if (c)
            (void)c->DirtyState(Controller::kDirtyProject);
    }
    DropSelection();
    if (Display *display = theDisplay)
        display->Lcd()->Clear(1, 1);
}

void SlipDialog::ResetSlips()
{
    if (Confirm("RESET SLIP?", TrackPrompt(), 0, "NO", "YES") != 1)
        return;
    BatchSlip batch;
    for (int t = 0; t < kTracks; ++t)
        if (selection.Track(t)) {
            // The amount comes from the present slip and not from savedSlips, so uncommitted
            // changes are undone as well. Zeroing savedSlips makes the reset final: a later cancel
            // returns to 0.
            batch.Add(t, -(long long)SlipOf(t));
            savedSlips[t] = 0;
        }
    batch.Run(this);
    DropSelection();
}

const char *SlipDialog::TrackPrompt() const
{
    // The buffer is static, so the returned text holds until the next call.
    static char text[16];
    int count = 0;
    bool high = false;
    for (int t = 0; t < kTracks; ++t)
        if (selection.Track(t)) {
            ++count;
            high = high || t >= 8;
        }
    // Single digits can name tracks 1 to 8 only, so one higher track switches the text to a count.
    // Tracks 1, 3 and 8 give "138" padded to nine characters, tracks 1 and 12 give "2 TRACKS ",
    // and ten tracks "10TRACKS ", also nine long.
    if (high) {
        std::snprintf(text, sizeof text, count <= 9 ? "%d TRACKS " : "%2dTRACKS ", count);
        return text;
    }
    int n = 0;
    for (int t = 0; t < 8; ++t)
        if (selection.Track(t))
            text[n++] = char('1' + t);
    while (n < 9)
        text[n++] = ' ';
    text[n] = 0;
    return text;
}

// ---- keys -----------------------------------------------------------------------

int SlipDialog::Wheel(int movement, unsigned counter)
{
    // With onlyChanged set, a movement that leaves the field as it was starts no slip operation.
    Step([&] { FieldDialog::Wheel(movement, counter); }, true);
    return Continue();
}

int SlipDialog::ButtonPress(unsigned key)
{
    if (key >= kTrack1 && key <= kTrack48) {
        EndEntry();
        if (ValidTracks().Track(int(key - kTrack1)))
            SelectTrack(int(key - kTrack1));
        return Continue();
    }
    if (Buttons::IsNumeric(key)) {
        if (!Selected())
            return Continue();
        // Only the first digit opens an absolute entry; after + or - the mode is already set, and
        // the digits go on filling that entry.
        if (entryMode == kNoEntry)
            BeginEntry(kAbsolute);
        return FieldDialog::ButtonPress(key);
    }
    switch (key) {
    case kPlus:
        if (Selected())
            BeginEntry(kAdd);
        return Continue();
    case kMinus:
        if (Selected()) {
            BeginEntry(kSubtract);
            // BeginEntry has just cleared the sign through ShowValue, so the flag must be set
            // after it.
            if (valueField)
                valueField->SignFlag(1);
        }
        return Continue();
    case kUp:
    // Step returns before it runs the lambda when there is no field, so valueField is not null
    // inside it.
    case kDown: Step([&] { valueField->ButtonPress(key); }, false); return FieldDialog::ButtonPress(kSpace);
    case kEnter:
    case kStopFP: Commit(); return Continue();
    case kMenuEscFP:
    case kMenuPrev:
    case kCancel:
        EndEntry();
        CancelAll();
        return Continue();
    case kArmAll:
        EndEntry();
        SelectAll();
        return Continue();
    case kSetSlip:
        EndEntry();
        if (Selected())
            MakePermanent();
        return Continue();
    case kResetSlip:
        EndEntry();
        if (Selected())
            ResetSlips();
        return Continue();
    case kSlide:
    case kSlipKey: EndEntry(); return Accept();
    default: return FieldDialog::ButtonPress(key);
    }
}

int SlipDialog::Accept()
{
    Light(kSlipKey, 0);
    // The tracks go back to their saved slips before the page closes; changes committed earlier
    // are in savedSlips and stay.
    CancelAll();
    return Dialog::Accept();
}
