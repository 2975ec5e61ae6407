/*
 * Carries a slide from choice to applied audio: each page pushes the next one level up, and the
 * time page does the work. That page turns its field into signed samples, stores them in the
 * shared Edit_Edit and the system's NPE, and has the controller slide. PLAY, the replay in Tick
 * and ENTER all go through SlideAll, which runs the slide start before the first slide. The units
 * preference is read as the fields are made, so at most one of msField and timeField is set, and
 * the methods branch on which one it is.
 */
#include "dialog/SlideChainDialogs.h"

#include <cstdio>
#include <cstring>

#include "control/Controller.h"
#include "dialog/NumericField.h"
#include "dialog/PanelKey.h"
#include "dialog/SampleField.h"
#include "dialog/SlipDialog.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "remote/link/RovazUriz.h"

using namespace panelkey;

namespace {

constexpr unsigned kSlideKey = 76;
constexpr int kTimeFieldId = 1;
// The link parameter of the slide units.
constexpr int kLinkSlideUnits = 32;
// The time field: the signed offset without hours in time code, a length
// in the other counters.
constexpr int kSignedOffset = SampleField::kSignedOffsetFormat;
constexpr int kLength = 1, kLengthText = 8;

Controller *C() { return theController; }

::Song *CurrentSong()
{
    Controller *c = C();
    return c ? c->Song() : nullptr;
}

int DisplayMode()
{
    const ::Song *song = CurrentSong();
    return song ? song->DisplayMode() : 0;
}

// Without a controller or its preferences the page falls back to milliseconds, as SampleRate falls
// back to 48000, so the fields can still be built.
int SlideUnits()
{
    Controller *c = C();
    const ::Prefs *prefs = c ? c->Prefs() : nullptr;
    return prefs ? prefs->SlideUnits() : SlideTimeDialog::kMilliseconds;
}

unsigned long SampleRate()
{
    Controller *c = C();
    return c ? c->SampleRate() : 48000;
}

}  // namespace

// ---- the slide or slip choice ---------------------------------------------------

SlideDialog::SlideDialog(int firstStep, int level) : SelectionDialog(level, kSlideKey, 0), firstStep(firstStep) {}

int SlideDialog::Accept()
{
    if (Choice() == 1)
        editchain::Push(new SlipDialog(Level() + 1));
    else
        editchain::Push(new SlideFromTracksDialog(firstStep, Level() + 1));
    return Continue();
}

// ---- the tracks -----------------------------------------------------------------

SlideFromTracksDialog::SlideFromTracksDialog(int firstStep, int level)
    : ChainTracksDialog(editchain::kSlide, firstStep, level)
{}

int SlideFromTracksDialog::Accept()
{
    Controller *c = C();
    // With no track chosen nothing is pushed and the edit's tracks stay as they were.
    if (!c || c->EditMask().IsZero())
        return Continue();
    // The call names SourceTracksDialog directly, so an Accept of ChainTracksDialog is not run.
    // Its answer is dropped, because the push below decides the next page.
    SourceTracksDialog::Accept();
    Edit_Edit->FromTracksLogical(c->EditMask());
    editchain::Push(new SlideTimeDialog(Level() + 1));
    return Continue();
}

// ---- the time -------------------------------------------------------------------

SlideTimeDialog::SlideTimeDialog(int level) : FieldDialog(level, kSlideKey, 0) {}

// The division drops fractions towards zero: 96000 samples at 48000 give 2000 ms, -47 samples give
// 0, and 600000 samples (12500 ms) are held to 9999.
long SlideTimeDialog::StartMilliseconds(long long samples, unsigned long rate)
{
    if (rate == 0)
        return 0;
    // 60 s at 48 kHz is 2.88e6 samples: times 1000 it no longer fits 32
    // bits, so the product is taken in 64 bits and the quotient held to the
    // field's range.
    const long long ms = samples * 1000 / (long long)rate;
    if (ms > kMaxMilliseconds)
        return kMaxMilliseconds;
    if (ms < -kMaxMilliseconds)
        return -kMaxMilliseconds;
    return long(ms);
}

void SlideTimeDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "SLIDE:      TIME"));
    const long long slide = Edit_Edit->SlideTime();
    switch (SlideUnits()) {
    case kMilliseconds:
        AddField(new StaticField(0, 0, 1, "   xxxxx MSEC"));
        msField = new NumericField(kTimeFieldId, 3, 1, 5, StartMilliseconds(slide, SampleRate()), -kMaxMilliseconds,
                                   kMaxMilliseconds, numeric::kSigned);
        AddField(msField);
        break;
    case kDisplayUnits: {
        const int mode = DisplayMode();
        timeField = mode == 0 ? new SampleField(kTimeFieldId, 3, 1, kSignedOffset, mode, kSignedOffset)
                              : new SampleField(kTimeFieldId, 5, 1, kLength, mode, kLengthText);
        AddField(timeField);
        // The sample field takes a magnitude and keeps the sign apart: a slide of -4800 becomes
        // 4800 with the flag at 1. SlideSamples joins the two again.
        timeField->SetSample(SampleNumber(slide < 0 ? -slide : slide));
        timeField->SignFlag(slide < 0 ? 1 : 0);
        break;
    }
    default:
        // Units no page stores (a preference file from elsewhere): no field,
        // and the slide applied is 0.
        break;
    }
}

const char *SlideTimeDialog::Selection()
{
    // The text lives in the page's own buffer, so the next call overwrites it; snprintf cuts it at
    // 27 characters.
    const char *field = msField ? msField->Selection() : timeField ? timeField->Selection() : "";
    std::snprintf(selectionText, sizeof selectionText, "Frames-%s", field);
    return selectionText;
}

int SlideTimeDialog::SlideSamples()
{
    // 250 ms at 48000 are 12000 samples; a fraction is dropped, so 1 ms at 44100 gives 44.
    if (msField)
        return int((long long)msField->Value() * (long long)SampleRate() / 1000);
    if (timeField) {
        const long long magnitude = (long long)timeField->GetSample();
        return int(timeField->SignFlag() ? -magnitude : magnitude);
    }
    return 0;
}

bool SlideTimeDialog::ValidTime()
{
    // Only the time field can hold an entry that is no valid time. The milliseconds field, or a
    // page without a field, passes.
    if (!timeField || timeField->IsValidSample())
        return true;
    (void)Message("INVALID TIME", nullptr, 0);
    return false;
}

int SlideTimeDialog::SlideAll(int play)
{
    Controller *c = C();
    if (!c)
        return Continue();
    ::System *system = c->System();
    // Done once per page, since later slides start from the copies made here. Times therefore
    // replace each other and do not add up: 100 ms followed by 150 ms ends at 150.
    if (!started) {
        BlinkOpBlock blink(this);
        Edit_SetData();
        (void)c->NPESlideStart(&blink);  // a failed start leaves no copies: the slides below change nothing
        started = 1;
    }
    // The time must be in both the edit and the system's NPE before SaveUndo and NPESlide below;
    // otherwise the undo level would record the previous time.
    const int slide = SlideSamples();
    Edit_Edit->SlideTime(slide);
    if (system)
        system->NPE()->SlideTime(slide);
    // The undo level describes the slide with the time it ends with.
    if (::Song *song = CurrentSong(); song && system)
        if (NPEData *level = song->UndoNPE(song->UndoLevel()))
            system->NPE()->SaveUndo(level);
    err::Code result;
    {
        // The braces end the blinking as soon as the slide returns, before a message can go up.
        BlinkOpBlock blink(this);
        result = c->NPESlide(&blink);
    }
    // Kept in a member because Accept ignores this method's answer and still has to know whether
    // it may close the page.
    failed = result != err::NoError;
    if (failed)
        return Message("NO DISK SPACE", editchain::kSlide.failure, 1);
    if (play) {
        BlinkOpBlock blink(this);
        SampleNumber from = c->ApplyPreRoll(Edit_Edit->FromStart());
        (void)c->GotoSample(&from, 0);
        (void)c->Play(1, (unsigned long)-1);
        playing = 1;
    }
    return Continue();
}

void SlideTimeDialog::StopPlaying()
{
    if (Controller *c = C())
        (void)c->Stop(0);
    playing = 0;
}

int SlideTimeDialog::Replay()
{
    // The time is checked before playback is touched: an invalid entry leaves the current pass
    // running and applies nothing.
    if (!ValidTime())
        return Continue();
    if (playing)
        StopPlaying();
    return SlideAll(1);
}

int SlideTimeDialog::ButtonPress(unsigned key)
{
    if (Edit_ModifyCancel(key))
        return Cancel();
    switch (key) {
    case kPlay:
    case kPlayFP: return Replay();
    case kStop:
    case kStopFP:
        // While the range plays, either stop key only ends playback and the page stays open. Once
        // idle, STOP goes to the base and the front panel's stop does nothing here.
        if (playing) {
            StopPlaying();
            return Continue();
        }
        return key == kStop ? FieldDialog::ButtonPress(key) : Continue();
    case kMinus:
    case kPlus:
        if (!timeField)
            return FieldDialog::ButtonPress(key);
        // Either sign key starts the time over at 0 with the new sign, so the slide is 0 until
        // digits follow. The milliseconds page leaves both keys to the base.
        timeField->SetSample(SampleNumber(0));
        timeField->SignFlag(key == kMinus ? 1 : 0);
        timeField->EndEntry();
        timeField->Show();
        ShowSign();
        ShowCursor();
        return Continue();
    default: return FieldDialog::ButtonPress(key);
    }
}

void SlideTimeDialog::ShowSign()
{
    Display *display = theDisplay;
    if (!timeField || !display)
        return;
    const char sign = timeField->SignFlag() ? '-' : '+';
    // Tick comes here every time, so the character is written only when it differs from the one on
    // the LCD.
    if (display->Lcd()->GetChar(0, 1) != sign)
        display->Lcd()->WriteChar(0, 1, sign, 1);
}

int SlideTimeDialog::Tick()
{
    ShowSign();
    Controller *c = C();
    const ::Song *song = CurrentSong();
    if (playing && c && song && !Edit_Edit->FromEnd().IsInvalid()) {
        // The post-roll counts in seconds: with OUT at 480000, a post-roll of 2 and a rate of
        // 48000, the pass ends once the position is beyond 576000.
        const long long end =
            (long long)Edit_Edit->FromEnd() + (long long)song->PostRoll() * (long long)c->SampleRate();
        if ((long long)c->CurSample() > end) {
            // Stopping clears playing first, so an invalid time shows its message once and later
            // ticks do not repeat it.
            StopPlaying();
            if (!ValidTime())
                return Continue();
            return SlideAll(1);
        }
    }
    return Continue();
}

int SlideTimeDialog::Accept()
{
    if (!ValidTime())
        return Continue();
    (void)SlideAll(0);
    // A failed slide has its message on top, which closes the chain.
    if (failed)
        return Continue();
    return Dialog::Accept();
}

int SlideTimeDialog::Cancel()
{
    if (playing)
        StopPlaying();
    return Dialog::Cancel();
}

// ---- the units ------------------------------------------------------------------

SlideUnitsDialog::SlideUnitsDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *SlideUnitsDialog::FormatString()
{
    // Only the label changes with the display mode. Option 0 means display units in both texts,
    // which InitialValue and Accept rely on.
    if (DisplayMode() == 1)
        return "SLIDE TIME UNITS\n  &BEATS  &MSECS";
    return "SLIDE TIME UNITS\n  &FRAMES &MSECS";
}

// A stored value other than milliseconds, even one no page stores, puts the cursor on option 0.
int SlideUnitsDialog::InitialValue() { return SlideUnits() == SlideTimeDialog::kMilliseconds ? 1 : 0; }

int SlideUnitsDialog::Accept()
{
    const int units = Choice() == 0 ? SlideTimeDialog::kDisplayUnits : SlideTimeDialog::kMilliseconds;
    Controller *c = C();
    if (::Prefs *prefs = c ? c->Prefs() : nullptr)
        prefs->SlideUnits(units);
    // The linked units are told the choice even when there are no preferences here to store it in.
    if (RovazUriz *link = theRovazUriz)
        (void)link->SetParameter(kLinkSlideUnits, (unsigned long)units, 0, nullptr);
    if (c)
        (void)c->DirtyState(Controller::kDirtyPrefs);
    return Dialog::Accept();
}
