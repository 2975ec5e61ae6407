/*
 * Holds one time entry in two forms: the sample last preset and the digits in the field. Opening
 * the page builds the title and the field, then presets InitialTime through the virtual SetSMPTE,
 * so a derived page's version runs. The preset flag decides which form GetSample returns; editing
 * clears it before the base class handles the key or wheel. The field works unbiased, so the bias
 * comes off on the way in and goes back on the way out.
 */
#include "dialog/SMPTEDialog.h"

#include "control/Controller.h"
#include "dialog/PanelKey.h"
#include "dialog/SampleField.h"
#include "model/Song.h"
#include "panel/Buttons.h"

using namespace panelkey;

namespace {
constexpr int kTimeFieldId = 1;
constexpr int kTextMode = 8;
}  // namespace

SMPTEDialog::SMPTEDialog(const char *title, int level, unsigned cancelKey, unsigned cancelKey2, int row)
    : FieldDialog(level, cancelKey, cancelKey2), title(title ? title : ""), row(row)
{}

void SMPTEDialog::AddFields()
{
    // A negative mode means the page named none.
    if (displayMode < 0)
        displayMode = theController && theController->Song() ? theController->Song()->DisplayMode() : 0;
    AddField(new StaticField(0, 0, (row + 1) % 2, title));
    timeField = new SampleField(kTimeFieldId, 0, row, offsetFlag, displayMode, kTextMode);
    AddField(timeField);
}

void SMPTEDialog::Initialize()
{
    FieldDialog::Initialize();
    SetSMPTE(InitialTime());
}

SampleNumber SMPTEDialog::InitialTime()
{
    if (offsetFlag)
        return SampleNumber(SampleNumber::ZeroBias());
    return theController && theController->Song() ? theController->Song()->StartTime()
                                                  : SampleNumber(SampleNumber::ZeroBias());
}

void SMPTEDialog::SetSMPTE(SampleNumber sample)
{
    if (timeField)
        timeField->SetSample(sample.Unbias());
    // The transport page repeats this call on every tick it follows, so the field is selected only
    // when it is not already current.
    if (!CurField() || CurField()->ID() != kTimeFieldId)
        SetField(kTimeFieldId);
    ShowCursor();
    preset = sample;
    presetFlag = 1;
}

SampleNumber SMPTEDialog::GetSample() const
{
    if (presetFlag || !timeField)
        return preset;
    return timeField->GetSample().Bias();
}

int SMPTEDialog::IsValidSMPTE()
{
    if (!timeField || timeField->IsValidSample())
        return 1;
    Message("INVALID TIME", nullptr, 0);
    return 0;
}

int SMPTEDialog::ButtonPress(unsigned key)
{
    if (key == kRewindFP)
        return FieldDialog::ButtonPress(kLeft);
    if (key == kFastFwdFP)
        return FieldDialog::ButtonPress(kRight);
    if ((key == kStopFP || key == kEnter) && !IsValidSMPTE())
        return 0;
    // LEFT and RIGHT leave the flag set, since moving between sub-fields changes no digit.
    if (key == kUp || key == kDown || Buttons::IsNumeric(key))
        presetFlag = 0;
    return FieldDialog::ButtonPress(key);
}

int SMPTEDialog::Wheel(int movement, unsigned counter)
{
    presetFlag = 0;
    return FieldDialog::Wheel(movement, counter);
}

const char *SMPTEDialog::Selection() { return timeField ? timeField->Selection() : nullptr; }

void SMPTEDialog::IntToValue(int packed)
{
    if (timeField)
        timeField->IntToValue(packed);
}

int SMPTEDialog::ValueToInt() const { return timeField ? timeField->ValueToInt() : 0; }
