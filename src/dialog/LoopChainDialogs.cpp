/*
 * Leads from the choice of tracks through the mode to the repeat count, then runs the loop. The
 * track and count pages put their answers into the shared edit parameters; the first two pages
 * each push the next one a level higher, and the last hands the controller's loop operation to
 * Edit_RunEdit.
 */
#include "dialog/LoopChainDialogs.h"

#include "control/Controller.h"
#include "dialog/NumericField.h"
#include "model/NPEData.h"

namespace {

constexpr unsigned kLoopKey = 77;
constexpr int kCountFieldId = 1;
// The count stands over the "xxxx" of "  xxxx REPEATS".
constexpr int kCountColumn = 2, kCountWidth = 4;

}  // namespace

// ---- the tracks -----------------------------------------------------------------

LoopFromTracksDialog::LoopFromTracksDialog(int firstStep, int level)
    : ChainTracksDialog(editchain::kLoop, firstStep, level)
{}

int LoopFromTracksDialog::Accept()
{
    Controller *c = theController;
    // With no track chosen, ENTER stores nothing and pushes no page.
    if (!c || c->EditMask().IsZero())
        return Continue();
    SourceTracksDialog::Accept();
    Edit_Edit->FromTracksLogical(c->EditMask());
    editchain::Push(new LoopModeDialog(Level() + 1));
    return Continue();
}

// ---- the mode -------------------------------------------------------------------

LoopModeDialog::LoopModeDialog(int level) : EditModeDialog("LOOP:       MODE", level, kLoopKey) {}

int LoopModeDialog::Accept()
{
    EditModeDialog::Accept();
    editchain::Push(new LoopCountDialog(Level() + 1));
    return Continue();
}

// ---- the count ------------------------------------------------------------------

LoopCountDialog::LoopCountDialog(int level) : FieldDialog(level, kLoopKey, 0) {}

void LoopCountDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "LOOP:      COUNT"));
    AddField(new StaticField(0, 0, 1, "  xxxx REPEATS"));
    countField = new NumericField(kCountFieldId, kCountColumn, 1, kCountWidth, Edit_Edit->LoopCount(), kMinimum,
                                  kMaximum, numeric::kRight);
    AddField(countField);
}

// The field is null until AddFields has run.
const char *LoopCountDialog::Selection() { return countField ? countField->Selection() : ""; }

int LoopCountDialog::Accept()
{
    // Must be stored before the run, since the call below passes no count along.
    Edit_Edit->LoopCount(int(countField->Value()));
    return Edit_RunEdit(this, &Controller::NPELoop, editchain::kLoop.failure);
}
