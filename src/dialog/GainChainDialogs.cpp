/*
 * Carries a gain change from the choice of tracks to its run: each page stores its answer in the
 * shared edit record and pushes the next page one level up, and the end page hands the record to
 * the controller's gain change. Both value pages build the same numeric field and differ only in
 * their label, the gain they open on and what ENTER does.
 */
#include "dialog/GainChainDialogs.h"

#include "control/Controller.h"
#include "dialog/NumericField.h"
#include "model/NPEData.h"
#include "model/System.h"

namespace {

constexpr int kValueFieldId = 1;
// The value stands over the "xxxx.xx" of line 1.
constexpr int kValueColumn = 6, kValueWidth = 7, kDecimals = 2;

}  // namespace

// ---- the tracks -----------------------------------------------------------------

GainFromTracksDialog::GainFromTracksDialog(int firstStep, int level)
    : ChainTracksDialog(editchain::kGain, firstStep, level)
{
    // A new change starts at unity, never at the last change's gains.
    if (!firstStep)
        return;
    Controller *c = theController;
    if (::System *system = c ? c->System() : nullptr) {
        system->NPE()->GainStart(0);
        system->NPE()->GainEnd(0);
    }
}

int GainFromTracksDialog::Accept()
{
    Controller *c = theController;
    // With no track selected ENTER stores nothing and no value page is pushed.
    if (!c || c->EditMask().IsZero())
        return Continue();
    SourceTracksDialog::Accept();
    Edit_Edit->FromTracksLogical(c->EditMask());
    editchain::Push(new GainStartDialog(Level() + 1));
    return Continue();
}

// ---- the values -----------------------------------------------------------------

GainValueDialog::GainValueDialog(const char *line1, int level) : FieldDialog(level, 0, 0), line1(line1) {}

void GainValueDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "GAIN CHANGE/FADE"));
    AddField(new StaticField(0, 0, 1, line1));
    // Columns 6 to 12 just hold the widest value, -144.00, kept as -14400. StartValue is virtual,
    // so it is asked here and not in the constructor, where the subclass's version could not be
    // reached yet.
    valueField = new NumericField(kValueFieldId, kValueColumn, 1, kValueWidth, StartValue(), kMinimum, kMaximum,
                                  numeric::kRight);
    valueField->DecimalPoint(kDecimals);
    AddField(valueField);
}

// Gives an empty text until AddFields has made the field.
const char *GainValueDialog::Selection() { return valueField ? valueField->Selection() : ""; }

GainStartDialog::GainStartDialog(int level) : GainValueDialog("START:xxxx.xx dB", level) {}

int GainStartDialog::StartValue() const { return Edit_Edit->GainStart(); }

int GainStartDialog::Accept()
{
    const int gain = int(ValueField()->Value());
    Edit_Edit->GainStart(gain);
    // A new change's end page starts at the start gain: a constant change
    // is one ENTER more.
    if (!Edit_ModifyFlag)
        Edit_Edit->GainEnd(gain);
    editchain::Push(new GainEndDialog(Level() + 1));
    return Continue();
}

GainEndDialog::GainEndDialog(int level) : GainValueDialog("END:  xxxx.xx dB", level) {}

int GainEndDialog::StartValue() const { return Edit_Edit->GainEnd(); }

int GainEndDialog::Accept()
{
    Edit_Edit->GainEnd(int(ValueField()->Value()));
    return Edit_RunEdit(this, &Controller::NPEGainChange, editchain::kGain.failure);
}
