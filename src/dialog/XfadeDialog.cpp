/*
 * Runs the pages where the user types crossfade times or picks a crossfade type or an edit mode. A
 * setting can live in three places: the edit record, the standing parameters and the controller.
 * The time pages start from the standing values, or from the record without them. The system pages
 * store the standing values first, because the send to the controller reads them back, then mark
 * the system dirty. The pages used in a chain write the record and continue.
 */
#include "dialog/XfadeDialog.h"

#include <cstdio>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/EditRecord.h"
#include "dialog/Field.h"
#include "dialog/NumericField.h"
#include "model/NPEData.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"

namespace {

constexpr int kTimeFieldId = 1;
constexpr int kOutFieldId = 2;
constexpr int kPlayXfadeMs = 5;
constexpr int kMinimumRecXfadeMs = 2;
constexpr int kLinkXfadeType = 53;
constexpr unsigned kDirtySystem = 2;

// The standing edit parameters, or null without a controller.
NPEData *StandingNPE()
{
    Controller *c = theController;
    ::System *system = c ? c->System() : nullptr;
    return system ? system->NPE() : nullptr;
}

// The controller's current times sent again, with the fixed playback time.
void SendXfadeTimes()
{
    Controller *c = theController;
    const NPEData *npe = StandingNPE();
    if (c && npe)
        (void)c->XfadeTime(npe->EditXfadeTime(), kPlayXfadeMs, npe->PunchXfadeTime(),
                           npe->DonePunchXfadeTime());  // the engine's failure is logged; it answers err::NoError
}

void MarkSystemDirty()
{
    if (Controller *c = theController)
        (void)c->DirtyState(kDirtySystem);  // adds to the dirty mask; it answers err::NoError
}

long SampleRate()
{
    // The rate goes with each edit time written to the record; 48000 stands in without a
    // controller.
    Controller *c = theController;
    return c ? long(c->SampleRate()) : 48000;
}

}  // namespace

// ---- XfadeDialog -------------------------------------------------------------

XfadeDialog::XfadeDialog(const char *prompt, int level, unsigned cancelKey, int modify)
    : FieldDialog(level, cancelKey, 0), prompt(prompt), modify(modify), savedTime(Edit_Edit->EditXfadeTime())
{}

NumericField *XfadeDialog::TimeField(int id, int column, int value)
{
    return new NumericField(id, column, 1, 4, value, 0, NPEData::kMaxXfadeTime, numeric::kZeroPadded);
}

long XfadeDialog::TimeValue(int id) const
{
    // The cast gives null both for an id the page does not have and for a field that is not
    // numeric, so callers get 0 rather than a failure.
    auto *field = dynamic_cast<NumericField *>(Field(id));
    return field ? field->Value() : 0;
}

void XfadeDialog::AddFields()
{
    const NPEData *npe = StandingNPE();
    AddField(new StaticField(0, 0, 0, prompt));
    AddField(new StaticField(0, 0, 1, "   xxxx mSec  "));
    // Column 3 lays the digits over the xxxx of the label above.
    AddField(TimeField(kTimeFieldId, 3, npe ? npe->EditXfadeTime() : Edit_Edit->EditXfadeTime()));
}

void XfadeDialog::Initialize()
{
    // The constructor has already taken savedTime, so this load cannot change the value that
    // ResetEditXFadeTime puts back.
    Edit_GetData(modify);
    FieldDialog::Initialize();
}

int XfadeDialog::ButtonPress(unsigned key)
{
    // The modify's own cancel keys are tested before the base class can give them another meaning.
    if (Edit_ModifyCancel(key))
        return Cancel();
    return FieldDialog::ButtonPress(key);
}

int XfadeDialog::Accept()
{
    // The typed time goes to the record. SendXfadeTimes reads the standing parameters, not this
    // field, so a page that wants the typed time sent must store it there first.
    Edit_Edit->XfadeTime(int(TimeValue(kTimeFieldId)), SampleRate());
    SendXfadeTimes();
    return Continue();
}

void XfadeDialog::ResetEditXFadeTime()
{
    // The record is restored even when there is no controller; only the standing value and the
    // send depend on one.
    Edit_Edit->XfadeTime(savedTime, SampleRate());
    NPEData *npe = StandingNPE();
    Controller *c = theController;
    if (!npe || !c)
        return;
    npe->EditXfadeTime(savedTime);
    (void)c->XfadeTime(savedTime, kPlayXfadeMs, npe->PunchXfadeTime(),
                       npe->DonePunchXfadeTime());  // the engine's failure is logged; it answers err::NoError
}

const char *XfadeDialog::Selection()
{
    // A time of 25 reads "0025". The text lives in the dialog and is overwritten by the next call.
    std::snprintf(selectionText, sizeof selectionText, "%04ld", TimeValue(kTimeFieldId));
    return selectionText;
}

// ---- EditXfadeSystemSettingDialog -----------------------------------------------

EditXfadeSystemSettingDialog::EditXfadeSystemSettingDialog(int level) : XfadeDialog("SET EDIT XFADE:", level, 0, 0) {}

int EditXfadeSystemSettingDialog::Accept()
{
    // Must come before the base Accept, which sends the standing edit time: stored afterwards, the
    // controller would get the old one.
    if (NPEData *npe = StandingNPE())
        npe->EditXfadeTime(int(TimeValue(kTimeFieldId)));
    XfadeDialog::Accept();
    MarkSystemDirty();
    // Replaces the base's Continue, since this page stands alone and has no next page.
    return Complete();
}

// ---- PunchXfadeSystemSettingDialog ----------------------------------------------

PunchXfadeSystemSettingDialog::PunchXfadeSystemSettingDialog(int level)
    : XfadeDialog(nullptr, level, 0, 0), separate(theAudio && theAudio->InterleaveFactor(192000) != 1)
{}

// Builds its own labels, so the null prompt handed to the base class is not used here.
void PunchXfadeSystemSettingDialog::AddFields()
{
    const NPEData *npe = StandingNPE();
    const int in = npe ? npe->PunchXfadeTime() : Edit_Edit->PunchXfadeTime();
    const int out = npe ? npe->DonePunchXfadeTime() : Edit_Edit->DonePunchXfadeTime();
    if (!separate) {
        AddField(new StaticField(0, 0, 0, "SET REC XFADE:"));
        AddField(new StaticField(0, 0, 1, "   xxxx mSec  "));
        AddField(TimeField(kTimeFieldId, 3, in));
        return;
    }
    AddField(new StaticField(0, 0, 0, "REC XFADE (mSec)"));
    AddField(new StaticField(0, 0, 1, "IN:xxxx OUT:xxxx"));
    AddField(TimeField(kTimeFieldId, 3, in));
    // Columns 3 and 12 are where the two xxxx groups start in "IN:xxxx OUT:xxxx".
    AddField(TimeField(kOutFieldId, 12, out));
}

int PunchXfadeSystemSettingDialog::Accept()
{
    int in = int(TimeValue(kTimeFieldId));
    // With a single time there is no OUT field to read, so punch out takes the punch-in time.
    int out = separate ? int(TimeValue(kOutFieldId)) : in;
    // The fields accept 0 and 1, so the minimum is applied here: IN 1 and OUT 0 are both stored as
    // 2.
    if (in < kMinimumRecXfadeMs)
        in = kMinimumRecXfadeMs;
    if (out < kMinimumRecXfadeMs)
        out = kMinimumRecXfadeMs;
    if (NPEData *npe = StandingNPE()) {
        npe->PunchXfadeTime(in);
        npe->DonePunchXfadeTime(out);
    }
    // Sent after both times are stored, because the send reads them from there. The base Accept is
    // not called, so the edit record stays as it was.
    SendXfadeTimes();
    MarkSystemDirty();
    return Complete();
}

// ---- XfadeTypeDialog -------------------------------------------------------------

XfadeTypeDialog::XfadeTypeDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *XfadeTypeDialog::FormatString() { return "CROSSFADE TYPE:\n &PRE  &MID  &POST"; }

int XfadeTypeDialog::InitialValue()
{
    const NPEData *npe = StandingNPE();
    const int type = npe ? npe->XfadeType() : 0;
    // Type codes are not choice positions: type 1 is choice 0 (PRE), type 0 is choice 1 (MID) and
    // type 2 is choice 2 (POST). Without standing parameters the page opens on MID.
    return type == 0 ? 1 : type == 2 ? 2 : 0;
}

int XfadeTypeDialog::Accept()
{
    // The inverse of the mapping in InitialValue; the two must change together.
    const int type = Choice() == 0 ? 1 : Choice() == 2 ? 2 : 0;
    if (NPEData *npe = StandingNPE())
        npe->XfadeType(type);
    if (theRovazUriz)
        (void)theRovazUriz->SetParameter(kLinkXfadeType, (unsigned long)type, 0, nullptr);  // sent, never answered
    MarkSystemDirty();
    return SelectionDialog::Accept();
}

// ---- EditModeDialog --------------------------------------------------------------

EditModeDialog::EditModeDialog(const char *prompt, int level, unsigned cancelKey) : SelectionDialog(level, cancelKey, 0)
{
    // The choices take 19 characters with their line break, so a prompt of up to 44 fits in the 64
    // bytes; a longer one would cut into the choices.
    std::snprintf(text, sizeof text, "%s\n&INSERT &OVERWRITE", prompt ? prompt : "");
}

const char *EditModeDialog::FormatString() { return text; }

// A mode other than 1 shows as INSERT, and Accept stores only 0 or 1.
int EditModeDialog::InitialValue() { return Edit_Edit->EditMode() == 1 ? 1 : 0; }

int EditModeDialog::ButtonPress(unsigned key)
{
    if (Edit_ModifyCancel(key))
        return Cancel();
    return SelectionDialog::ButtonPress(key);
}

int EditModeDialog::Accept()
{
    Edit_Edit->EditMode(Choice() == 1 ? 1 : 0);
    return Continue();
}
