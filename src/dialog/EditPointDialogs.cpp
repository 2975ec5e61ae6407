/*
 * Turns a time entry into a source or destination point of an edit. Each page offers the point
 * stored in Edit_Edit, or the transport's position when none is stored, and Accept writes the
 * chosen time back. Source points also set the matching controller mark, while the destination
 * page keeps a list of points, each with a kind. Keys go through Edit_ModifyCancel before the
 * transport page sees them.
 */
#include "dialog/EditPointDialogs.h"

#include "control/Controller.h"
#include "dialog/EditRecord.h"
#include "panel/BlinkOpBlock.h"

namespace {

constexpr unsigned kMarkIn = 86;
constexpr unsigned kMarkOut = 87;
constexpr unsigned kMarkSync = 88;
constexpr int kTimeRow = 1;

SampleNumber CurrentPosition()
{
    Controller *c = theController;
    return c ? c->CurSample() : SampleNumber(SampleNumber::ZeroBias());
}

// The stored point when defined, else the current position; the transport
// is located to a stored point under a blink block on `page`, so the user
// starts where the point was.
SampleNumber LocatedPoint(Dialog *page, SampleNumber stored)
{
    if (stored.IsInvalid())
        return CurrentPosition();
    if (Controller *c = theController) {
        BlinkOpBlock block(page);
        // GotoSample takes a pointer, so it is given a copy; the stored point is returned
        // unchanged whatever the locate does.
        SampleNumber at = stored;
        (void)c->GotoSample(&at, 0);  // a refused locate leaves the transport where it was
    }
    return stored;
}

}  // namespace

// ---- the source points ------------------------------------------------------

SourcePointDialog::SourcePointDialog(Point point, const char *prompt, const char *recallText, int level,
                                     unsigned cancelKey)
    : SMPTETransportDialog(prompt, recallText, level, cancelKey, 0, kTimeRow), point(point)
{}

int SourcePointDialog::ButtonPress(unsigned key)
{
    // A key that cancels a modify also swaps the controller's parameters back inside this call, so
    // it must be asked once per key.
    if (Edit_ModifyCancel(key))
        return Cancel();
    return SMPTETransportDialog::ButtonPress(key);
}

SampleNumber SourcePointDialog::InitialTime()
{
    switch (point) {
    case Point::In: return LocatedPoint(this, Edit_Edit->FromStart());
    case Point::Out: return LocatedPoint(this, Edit_Edit->FromEnd());
    case Point::Ref: break;
    }
    // The reference point is offered where it is, without a locate.
    const SampleNumber ref = Edit_Edit->FromRef();
    return ref.IsInvalid() ? CurrentPosition() : ref;
}

int SourcePointDialog::Accept()
{
    const SampleNumber at = GetSample();
    Controller *c = theController;
    switch (point) {
    case Point::In:
        Edit_Edit->FromStart(at);
        // Without a controller the time still reaches the record; only the mark is left out.
        if (c)
            c->MarkIn(at);
        break;
    case Point::Out:
        Edit_Edit->FromEnd(at);
        if (c)
            c->MarkOut(at);
        break;
    case Point::Ref:
        Edit_Edit->FromRef(at);
        if (c)
            c->MarkRef(at);
        break;
    }
    return Continue();
}

// ---- ToStartDialog ----------------------------------------------------------

ToStartDialog::ToStartDialog(const char *prompt, const char *recallText, int level, unsigned cancelKey)
    : SMPTETransportDialog(prompt, recallText, level, cancelKey, 0, kTimeRow)
{}

void ToStartDialog::Initialize()
{
    SMPTETransportDialog::Initialize();
    defaultPointKind = kInPoint;
}

SampleNumber ToStartDialog::InitialTime()
{
    const SampleNumber to = Edit_Edit->ToStart();
    return to.IsInvalid() ? CurrentPosition() : to;
}

bool ToStartDialog::IsPointValid(SampleNumber position, int kind) const
{
    // Compared without the bias, so zero is the start of the timeline. For a source of 48000
    // samples, an OUT point at 30000 would put its start at -18000 and is refused, while 48000
    // just fits.
    const long long u = (long long)position.Unbias();
    if (kind == kOutPoint)
        return (long long)MarkLength() <= u;
    if (kind == kRefPoint) {
        const long long delta = (long long)RefDelta();
        // A zero or negative distance passes, since the source IN then lands at or after the
        // point.
        return !(delta > 0 && delta > u);
    }
    return true;
}

int ToStartDialog::MarkPoint(int kind)
{
    ResetTransport();
    if (!IsValidSMPTE())
        return Continue();
    const SampleNumber at = GetSample();
    if (!IsPointValid(at, kind))
        return Message("BAD RANGE", nullptr, 0);
    // Added before Accept, which then finds a point and does not add one of the default kind.
    // Accept is virtual, so a derived page's own step follows.
    Edit_Edit->AddPoint(at, kind);
    return Accept();
}

int ToStartDialog::ButtonPress(unsigned key)
{
    if (Edit_ModifyCancel(key))
        return Cancel();
    switch (key) {
    case kMarkIn: return MarkPoint(kInPoint);
    case kMarkOut: return MarkPoint(kOutPoint);
    case kMarkSync: return MarkPoint((long long)RefDelta() != 0 ? kRefPoint : defaultPointKind);
    default: return SMPTETransportDialog::ButtonPress(key);
    }
}

int ToStartDialog::Accept()
{
    const SampleNumber at = GetSample();
    if (Edit_Edit->PointCount() == 0 && IsPointValid(at, defaultPointKind))
        Edit_Edit->AddPoint(at, defaultPointKind);
    // Stored even when the default point was not added because it would not fit.
    Edit_Edit->ToStart(at);
    return Continue();
}
