/*
 * Collects a MOVE over four pages and then runs it. Each page's Accept lets its base class act
 * first, stores its answer in the shared Edit_Edit record where it has one to store, and pushes
 * the next page one level deeper. The source tracks written by the first page are read back by the
 * second, which checks the destination against them. The last page reads both track sets and the
 * source range from the record and starts Controller::NPEMove through Edit_RunEdit.
 */
#include "dialog/MoveChainDialogs.h"

#include <cstdio>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/NPEData.h"
#include "model/System.h"

namespace {

constexpr unsigned kMoveKey = 81;
// The tracks 1 to 24 of a mask, the first linked unit's.
constexpr int kLowWord = 0;

}  // namespace

int ShowTracksRequired(const Dialog &page, int required)
{
    char text[24];
    // A count of 1 gives "1 TRACK REQUIRED" and 8 gives "08 TRAX REQUIRED", both 16 characters, so
    // the buffer of 24 has room for the terminator.
    if (required == 1)
        std::snprintf(text, sizeof text, "%01d TRACK REQUIRED", required);
    else
        std::snprintf(text, sizeof text, "%02d TRAX REQUIRED", required);
    return page.Message(text, nullptr, 0);
}

// ---- the source tracks ----------------------------------------------------------

MoveFromTracksDialog::MoveFromTracksDialog(int firstStep, int level)
    : ChainTracksDialog(editchain::kMove, firstStep, level)
{}

void MoveFromTracksDialog::Initialize()
{
    ChainTracksDialog::Initialize();
    // A new move starts its destination from the current position.
    if (FirstStep())
        Edit_Edit->ToStart(SampleNumber::Invalid());
}

int MoveFromTracksDialog::Accept()
{
    Controller *c = theController;
    if (!c || c->EditMask().IsZero())
        return Continue();
    // The empty mask has to be turned away before this call: that way the page stays up and the
    // record keeps the source tracks it had.
    SourceTracksDialog::Accept();
    Edit_Edit->FromTracksLogical(c->EditMask());
    editchain::Push(new MoveToTracksDialog(Level() + 1));
    return Continue();
}

// ---- the destination tracks -----------------------------------------------------

MoveToTracksDialog::MoveToTracksDialog(int level)
    : DestTracksDialog(0, Edit_Edit->FromTracksLogical(), level, kMoveKey, 0)
{}

int MoveToTracksDialog::Accept()
{
    DestTracksDialog::Accept();
    Controller *c = theController;
    if (!c)
        return Continue();
    const LogicalChannelMask source = FirstChoice();
    const LogicalChannelMask destination = c->EditMask();
    const int required = RI8::TrackCount(source);
    if (RI8::TrackCount(destination) != required)
        return ShowTracksRequired(*this, required);
    // The totals are already equal, so comparing tracks 1 to 24 settles the rest as well. Source
    // tracks 3 and 30 against destination tracks 5 and 6 count 1 and 2 here, and the move is
    // refused.
    if (c->RovazUrizFlag() && RI8::TrackCount(source.Mask(kLowWord)) != RI8::TrackCount(destination.Mask(kLowWord)))
        return Message("CAN'T MOVE AUDIO", "BETWEEN MACHINES", 0);
    Edit_Edit->ToTracksLogical(destination);
    Edit_Edit->PointCount(0);
    editchain::Push(new MoveModeDialog(Level() + 1));
    return Continue();
}

// ---- the mode -------------------------------------------------------------------

MoveModeDialog::MoveModeDialog(int level) : EditModeDialog("MOVE:       MODE", level, kMoveKey) {}

int MoveModeDialog::Accept()
{
    EditModeDialog::Accept();
    editchain::Push(new MoveToStartDialog(Level() + 1));
    return Continue();
}

// ---- the destination ------------------------------------------------------------

MoveToStartDialog::MoveToStartDialog(int level)
    : ToStartDialog("MOVE:         TO", editchain::kMove.recallText, level, kMoveKey)
{}

SampleNumber MoveToStartDialog::RefDelta() const
{
    Controller *c = theController;
    const SampleNumber ref = c ? c->MarkRef() : SampleNumber::Invalid();
    // Either position may be unset, and subtracting an invalid one would give a meaningless
    // distance.
    if (ref.IsInvalid() || Edit_Edit->FromStart().IsInvalid())
        return SampleNumber(0);
    return SampleNumber((long long)ref - (long long)Edit_Edit->FromStart());
}

SampleNumber MoveToStartDialog::MarkLength() const { return Edit_Edit->FromLength(); }

const char *MoveToStartDialog::BlinkText()
{
    Controller *c = theController;
    if (c && c->IsTrackBounce(Edit_Edit->FromTracksLogical(), Edit_Edit->ToTracksLogical()))
        return " COPYING AUDIO ";
    return nullptr;
}

int MoveToStartDialog::Accept()
{
    ToStartDialog::Accept();
    // MoveToTracksDialog::Accept set the count to 0, so a count still 0 after the base Accept
    // means there is no range to move.
    if (Edit_Edit->PointCount() == 0)
        return Message("BAD RANGE", nullptr, 0);
    return Edit_RunEdit(this, &Controller::NPEMove, editchain::kMove.failure, BlinkText());
}
