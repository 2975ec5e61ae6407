/*
 * Lays the clipboard onto destination tracks at a list of marked positions. Pages hand over by
 * pushing the next one a level higher from Accept, and they share their answers through the edit
 * record behind Edit_Edit. The track page clears the points on a first step, then the mode page
 * chooses between marking new points and reviewing the stored ones. A point is kept as a position
 * and a kind, and the range it covers is worked out from the clipboard's length and reference
 * offset. Both point pages finish in RunPaste, and both remove in their destructor the temporary
 * locate point they added when opened.
 */
#include "dialog/PasteChainDialogs.h"

#include <cstdio>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/Field.h"
#include "dialog/MoveChainDialogs.h"
#include "dialog/NumericField.h"
#include "dialog/RollAndClipDialogs.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/LocatePoint.h"
#include "model/NPEData.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr unsigned kPasteKey = 80;
// The cycle and enter codes here repeat panelkey::kCycle (70) and panelkey::kEnter (99), so a
// change to the key table has to be made here as well.
constexpr unsigned kCycleKey = 70;
constexpr unsigned kEraseKey = 75;
constexpr unsigned kPrerollKey = 85;
constexpr unsigned kMarkIn = 86;
constexpr unsigned kMarkOut = 87;
constexpr unsigned kMarkSync = 88;
constexpr unsigned kEnterKey = 99;
constexpr int kMidXfade = 0;
constexpr int kPostXfade = 2;
constexpr int kCountLabelId = 0;
constexpr int kPointFieldId = 2;
constexpr int kStatusFieldId = 3;
// ShowSourceStart adds the point under this number and HideSourceStart removes it by the same
// number, so the two must agree.
constexpr int kOrigTimePoint = -4;
constexpr const char *kPasting = "    PASTING     ";
// Indexed by point kind: 0 IN, 1 OUT, 2 SYNC. The order has to follow the kinds of ToStartDialog.
constexpr const char *kPointKindNames[] = {"IN", "OUT", "SYNC"};

const SampleNumber kProjectStart = SampleNumber(SampleNumber::ZeroBias());

// A point as the paste will use it: on the card's edit grid, rounded down
// as the controller puts every edit position, so the point shown and
// checked is where the clipboard lands.
SampleNumber OnEditGrid(SampleNumber position)
{
    // An invalid position passes through unchanged, so callers can still recognise it; without an
    // audio card the position stays unrounded.
    return theAudio && !position.IsInvalid() ? theAudio->EditBoundary(position, 0) : position;
}

// Null while there is no controller or system, so callers test the result. ClipLength and
// ClipRefDelta turn that null into 0.
Clipboard *TheClipboard()
{
    Controller *c = theController;
    const ::System *system = c ? c->System() : nullptr;
    return system ? system->Clip() : nullptr;
}

SampleNumber ClipLength()
{
    const Clipboard *clip = TheClipboard();
    return clip ? clip->Length() : SampleNumber(0);
}

SampleNumber ClipRefDelta()
{
    const Clipboard *clip = TheClipboard();
    return clip ? clip->RefDelta() : SampleNumber(0);
}

LogicalChannelMask ClipTracks()
{
    // The clipboard's mask is in physical tracks while the dialogs work in logical ones, hence the
    // conversion. Without a system the mask is empty.
    Controller *c = theController;
    const ::System *system = c ? c->System() : nullptr;
    return system ? c->Physical2LogicalMask(system->ClipMask()) : LogicalChannelMask();
}

void PointsChanged()
{
    if (theGrafix)
        theGrafix->ChangePoints();
}

// The source start of the current edit parameters shown as the temporary
// locate point -4 while a point page is open; true when it was added.
bool ShowSourceStart()
{
    Controller *c = theController;
    ::Song *song = c ? c->Song() : nullptr;
    const ::System *system = c ? c->System() : nullptr;
    if (!song || !system || system->NPE()->FromStart().IsInvalid())
        return false;
    // The point belongs to this function until the song takes it. A refused point is deleted here,
    // and false tells the page that it has nothing to remove later.
    auto *point = new LocatePoint(system->NPE()->FromStart(), kOrigTimePoint, "", 0);
    if (!song->AddPoint(point)) {
        delete point;  // the song is full; the page works without it
        return false;
    }
    PointsChanged();
    return true;
}

// Removes the point a page added, and only then: a page that added none
// leaves the song's points as they are.
void HideSourceStart(bool shown)
{
    if (!shown)
        return;
    if (Controller *c = theController)
        (void)c->RemovePoint(kOrigTimePoint, 0);  // removes it when there; it answers err::NoError
    PointsChanged();
}

// The paste under "    PASTING     "; true when it ran, else its failure
// is shown over `page` and closes the chain when dismissed.
bool RunPaste(Dialog *page)
{
    // Callers close the page on true and stay with Continue on false, because the failure message
    // is then on top and does the closing.
    if (Edit_Run(page, &Controller::NPEPaste, editchain::kPaste.failure, kPasting) == err::NoError)
        return true;
    page->Message("NO DISK SPACE", editchain::kPaste.failure, 1);
    return false;
}

// Whether, with linked units, one half (tracks 1 to 24 or 25 to 48) of the
// destination crosses units: the half holds destination tracks without
// clipboard tracks, or clipboard tracks and no whole multiple of them.
bool HalfCrossesUnits(int clip, int dest)
{
    // Comparing each half catches what the total misses. A clipboard on tracks 1 and 2 going to
    // tracks 1 and 25 has 2 tracks for 2, but the first half has 2 for 1 and the second 0 for 1,
    // so both halves report a crossing.
    if (dest > 0 && clip == 0)
        return true;
    if (clip > 0 && dest == 0)
        return true;
    return clip > 0 && dest % clip != 0;
}

}  // namespace

// ---- the destination tracks -----------------------------------------------------

PasteToTracksDialog::PasteToTracksDialog(int firstStep, int level)
    : DestTracksDialog(firstStep, ClipTracks(), level, kPasteKey, 0)
{}

// The null tests come first because the later checks read through clip and c. The sample-rate
// question is put only after the plain refusals have passed, so the user is not asked about a
// paste that those would stop anyway.
bool PasteToTracksDialog::Refused()
{
    Controller *c = theController;
    const Clipboard *clip = TheClipboard();
    const ::Song *song = c ? c->Song() : nullptr;
    if (!clip || (long long)clip->Length() == 0) {
        Message("NOTHING TO PASTE", nullptr, 1);
        return true;
    }
    if (!c || c->System()->ClipMask().IsZero()) {
        Message("NO TRAX TO PASTE", nullptr, 1);
        return true;
    }
    if (editchain::LowMemory()) {
        Message("OUT OF MEMORY", editchain::kPaste.lowMemory, 1);
        return true;
    }
    if (song && song->AudioFormat() != clip->SourceAudioFormat()) {
        Message("WRONG BIT RES", "PASTE CANCELLED", 1);
        return true;
    }
    // Any answer other than YES, which is choice 1, cancels the paste.
    if (song && song->SampleRate() != clip->SourceSampleRate() &&
        Confirm("PASTE@DIFFERENT", "SAMP.RATE?", 1, "NO", "YES") != 1) {
        Message("PASTE CANCELLED", nullptr, 1);
        return true;
    }
    // No destination is known yet, so the clipboard's length is tested as a range laid at the
    // project's start; only its length against the crossfade matters here.
    const long long start = (long long)kProjectStart;
    return !SMPTETransportDialog::IsValidEdit(start, start + (long long)clip->Length(), Edit_Edit->EditXfadeCount(),
                                              kMidXfade, 1);
}

void PasteToTracksDialog::Initialize()
{
    DestTracksDialog::Initialize();
    if (Refused())
        return;
    // Only a new paste clears the start and the points. A modify arrives with the flag clear and
    // keeps them for PastePointsDialog, and a refused chain returns before reaching this, leaving
    // the record's points alone.
    if (FirstStep()) {
        Edit_Edit->ToStart(SampleNumber::Invalid());
        Edit_Edit->PointCount(0);
    }
}

int PasteToTracksDialog::Accept()
{
    DestTracksDialog::Accept();
    Controller *c = theController;
    if (!c)
        return Continue();
    const LogicalChannelMask source = FirstChoice();
    const LogicalChannelMask destination = c->EditMask();
    const int clip = RI8::TrackCount(source);
    const int dest = RI8::TrackCount(destination);
    // The destination must hold whole copies of the clipboard: 2 clipboard tracks fit 4
    // destination tracks twice, but 3 tracks leave a remainder of 1 and the user is told the
    // number required. Testing clip first also keeps the remainder from dividing by zero.
    if (clip <= 0 || dest <= 0 || dest % clip != 0)
        return ShowTracksRequired(*this, clip);
    if (c->RovazUrizFlag()) {
        for (int half = 0; half < 2; ++half)
            if (HalfCrossesUnits(RI8::TrackCount(source.Mask(half)), RI8::TrackCount(destination.Mask(half))))
                return Message("CAN'T MOVE AUDIO", "BETWEEN MACHINES", 0);
    }
    // The record gets the destination only after every check has passed, so a rejected choice
    // never reaches it.
    Edit_Edit->ToTracksLogical(destination);
    editchain::Push(new PasteModeDialog(Level() + 1));
    return Continue();
}

// ---- the mode -------------------------------------------------------------------

PasteModeDialog::PasteModeDialog(int level) : EditModeDialog("PASTE:      MODE", level, kPasteKey) {}

int PasteModeDialog::Accept()
{
    EditModeDialog::Accept();
    // A modify already has points in the record to go through; a new paste had them cleared on the
    // track page and must mark them first.
    if (Edit_ModifyFlag)
        editchain::Push(new PastePointsDialog(Level() + 1));
    else
        editchain::Push(new PasteToStartDialog(Level() + 1));
    return Continue();
}

// ---- marking points -------------------------------------------------------------

PasteToStartDialog::PasteToStartDialog(int level)
    : ToStartDialog("PASTE:", editchain::kPaste.recallText, level, kPasteKey)
{}

// Removal sits in the destructor so that the temporary point goes away whichever way the page is
// closed.
PasteToStartDialog::~PasteToStartDialog() { HideSourceStart(sourceStartShown); }

void PasteToStartDialog::Initialize()
{
    ToStartDialog::Initialize();
    sourceStartShown = ShowSourceStart();
    ShowCount();
}

// Builds on SMPTEDialog's fields directly and adds a label that shares one place between the point
// count and the short status texts.
void PasteToStartDialog::AddFields()
{
    SMPTEDialog::AddFields();
    countLabel = new StaticField(kCountLabelId, 7, 0, "       TO");
    AddField(countLabel);
}

void PasteToStartDialog::Refresh()
{
    FieldDialog::Refresh();
    ShowCount();
}

// Gives the base class the clipboard's reference offset. Zero means the clipboard has no reference
// point, and this page then marks no SYNC points.
SampleNumber PasteToStartDialog::RefDelta() const { return ClipRefDelta(); }

SampleNumber PasteToStartDialog::MarkLength() const { return ClipLength(); }

void PasteToStartDialog::ShowCount()
{
    if (!countLabel)
        return;
    // The texts are all nine characters wide for counts up to 99 ("       TO", "01 POINT ", "02
    // POINTS"), so each one fully covers the one before it.
    const int count = Edit_Edit->PointCount();
    char text[17];
    if (count <= 0)
        std::snprintf(text, sizeof text, "       TO");
    else
        std::snprintf(text, sizeof text, count == 1 ? "%02d POINT " : "%02d POINTS", count);
    countLabel->Label(text);
    countLabel->Show();
}

void PasteToStartDialog::StatusTimeout(const char *text)
{
    // Padding to nine characters wipes the count underneath. Tick puts the count back after
    // kStatusTicks ticks, and a new status restarts that wait.
    std::snprintf(statusText, sizeof statusText, "%-9s", text ? text : "");
    statusCountdown = kStatusTicks;
    if (countLabel) {
        countLabel->Label(statusText);
        countLabel->Show();
    }
}

void PasteToStartDialog::AddPoint(SampleNumber marked, int type)
{
    // Rounding comes before the tests, so two marks that fall on the same grid boundary with the
    // same kind count as duplicates, and the range is judged where the audio will really land.
    const SampleNumber position = OnEditGrid(marked);
    if (Edit_Edit->IsPoint(position, type)) {
        StatusTimeout("DUPLICATE");
        return;
    }
    if (!IsPointValid(position, type)) {
        StatusTimeout("BAD RANGE");
        return;
    }
    // Runs after the duplicate and range tests, so those still show their status when the list is
    // full; only an otherwise good point is dropped.
    if (Edit_Edit->PointCount() >= NPEData::kMaxPoints)
        return;
    Edit_Edit->AddPoint(position, type);
    RTXDebug::Printf("AddPoint %02x: point=%09llx [%s]\n", unsigned(Edit_Edit->PointCount()),
                     (unsigned long long)(long long)position,
                     type >= 0 && type <= kRefPoint ? kPointKindNames[type] : "?");
    ShowCount();
}

// MARK IN and MARK OUT only set a flag and start a count of 3; Tick adds the point. ORing in 3
// restarts the count whatever is left of it: OUT pressed while 0x1002 is pending gives 0x3003,
// both flags and the full wait. Any other key throws a waiting mark away before it is handled.
int PasteToStartDialog::ButtonPress(unsigned key)
{
    switch (key) {
    case kMarkIn: pending |= kPendingIn | 3; return Continue();
    case kMarkOut: pending |= kPendingOut | 3; return Continue();
    default: break;
    }
    pending = 0;
    if (key == kMarkSync) {
        if (IsValidSMPTE())
            AddPoint(GetSample(), (long long)RefDelta() != 0 ? kRefPoint : DefaultPointKind());
        return Continue();
    }
    return ToStartDialog::ButtonPress(key);
}

// Runs down the pending marks and the status time. A single MARK IN goes 0x1003, 0x1002, 0x1001,
// and the third tick turns it into a point. The position is read at that moment, not when the key
// was pressed.
int PasteToStartDialog::Tick()
{
    if (pending != 0) {
        if ((pending & kPendingTicks) == 1) {
            const bool inPressed = pending & kPendingIn, outPressed = pending & kPendingOut;
            // Cleared before the point is added, so the same mark cannot be handled again on a
            // later tick, even when the time shown is not valid.
            pending = 0;
            if (IsValidSMPTE()) {
                int type = DefaultPointKind();
                // Both flags together mean the reference point, or the default kind when the
                // clipboard has none.
                if (inPressed && outPressed)
                    type = (long long)RefDelta() != 0 ? kRefPoint : DefaultPointKind();
                else if (inPressed)
                    type = kInPoint;
                else
                    type = kOutPoint;
                BlinkOpBlock block(this);
                AddPoint(GetSample(), type);
            }
        } else {
            --pending;
        }
    }
    if (statusCountdown > 0 && --statusCountdown == 0)
        ShowCount();
    return ToStartDialog::Tick();
}

int PasteToStartDialog::Accept()
{
    ToStartDialog::Accept();
    // With no points there is nothing to run, so the page stays open and shows the status instead.
    if (Edit_Edit->PointCount() == 0) {
        StatusTimeout("BAD RANGE");
        return Continue();
    }
    ShowCount();
    return RunPaste(this) ? Complete() : Continue();
}

// ---- reviewing points -----------------------------------------------------------

PastePointsDialog::PastePointsDialog(int level)
    : SMPTETransportDialog("PASTE:", editchain::kPaste.recallText, level, kPasteKey, 0, 1)
{}

PastePointsDialog::~PastePointsDialog() { HideSourceStart(sourceStartShown); }

void PastePointsDialog::AddFields()
{
    statusField = new StaticField(kStatusFieldId, 6, 0, "     ");
    AddField(statusField);
    // The field runs one past the last point, so with 3 points the value 4 stands for "DONE?".
    pointField = new PastePointField(kPointFieldId, 11, 0, Edit_Edit->PointCount() + 1);
    pointField->FuncPtr(&PastePointsDialog::SetPoint);
    AddField(pointField);
    SMPTETransportDialog::AddFields();
}

void PastePointsDialog::Initialize()
{
    SMPTETransportDialog::Initialize();
    sourceStartShown = ShowSourceStart();
    CursorOff();
    // The pages's fields must exist by now, since SetPoint, called through this value, writes to
    // the time and status fields.
    pointField->SetValue(1);  // selects point 1 through SetPoint
    ShowCursor();
    pointType = ToStartDialog::kInPoint;
}

int PastePointsDialog::Selected() const { return pointField ? int(pointField->Value()) : 1; }

// Works out the range the clipboard covers around the point. With a length of 1000, a reference
// offset of 300 and a point at 5000, an IN point gives 5000 to 6000, an OUT point 4000 to 5000 and
// a SYNC point 4700 to 5700. For "DONE?" the range stays invalid, which blanks the status and
// disables CYCLE, and the project start is shown.
void PastePointsDialog::SetPoint(int n)
{
    in = out = sync = SampleNumber::Invalid();
    const int index = n - 1;
    SampleNumber position = kProjectStart;
    if (index >= 0 && index < Edit_Edit->PointCount() && index < NPEData::kMaxPoints) {
        position = Edit_Edit->PastePoint(index);
        const long long at = (long long)position, length = (long long)ClipLength();
        switch (Edit_Edit->PasteType(index)) {
        case ToStartDialog::kOutPoint:
            in = SampleNumber(at - length);
            out = position;
            break;
        case ToStartDialog::kRefPoint:
            in = SampleNumber(at - (long long)ClipRefDelta());
            out = SampleNumber((long long)in + length);
            sync = position;
            break;
        default:
            in = position;
            out = SampleNumber(at + length);
            break;
        }
    }
    SetSMPTE(position);
    ShowStatus(position);
    // Focus returns to the point field, so the next ENTER steps on rather than retiming the point.
    SetField(kPointFieldId);
    Refresh();
}

const char *PastePointsDialog::Status() const { return statusField ? statusField->Label() : ""; }

void PastePointsDialog::ShowStatus(SampleNumber position)
{
    const char *text = "     ";
    // SYNC is tested first because that position normally lies inside the range and would
    // otherwise read as " IN> ". For a range of 4700 to 5700 with SYNC at 5000, 4999 reads " IN>
    // ", 5700 " OUT " and 5701 " OUT>".
    if (!in.IsInvalid() && !out.IsInvalid()) {
        const long long at = (long long)position;
        if (!sync.IsInvalid() && at == (long long)sync)
            text = " SYNC";
        else if (at < (long long)in)
            text = "<IN  ";
        else if (at == (long long)in)
            text = " IN  ";
        else if (at < (long long)out)
            text = " IN> ";
        else if (at == (long long)out)
            text = " OUT ";
        else
            text = " OUT>";
    }
    if (statusField) {
        statusField->Label(text);
        statusField->Show();
    }
}

void PastePointsDialog::SetSMPTE(SampleNumber position)
{
    SMPTETransportDialog::SetSMPTE(position);
    ShowStatus(position);
}

int PastePointsDialog::Tick()
{
    Controller *c = theController;
    // While the display follows the transport, the status is taken from the running position
    // instead of the last one set.
    if (Following() && c)
        ShowStatus(c->CurSample());
    return SMPTETransportDialog::Tick();
}

// Shared end of the mark keys and ENTER. The transport is reset before the time is checked, and
// Accept then acts according to which field has the focus.
int PastePointsDialog::AcceptTail()
{
    ResetTransport();
    if (!IsValidSMPTE())
        return Continue();
    return Accept();
}

// Works as a toggle: while cycling, it stops the transport and reselects the point, which brings
// back its own time.
int PastePointsDialog::Cycle()
{
    Controller *c = theController;
    if (in.IsInvalid() || !c)
        return Continue();
    if (c->CycleFlag()) {
        BlinkOpBlock block(this);
        ResetTransport();
        SetPoint(Selected());
        return Continue();
    }
    const NPEData *npe = c->System()->NPE();
    // Converts milliseconds to samples: 10 ms at 48000 Hz is 480. The range has to pass the check
    // with this crossfade before it is played.
    const long long playXfade = (long long)npe->PlayXfadeTime() * (long long)c->SampleRate() / 1000;
    if (!IsValidEdit((long long)in, (long long)out, playXfade, kPostXfade, 0))
        return Continue();
    BlinkOpBlock block(this);
    // Cycle receives the addresses of these copies, so whatever it does to them leaves the point's
    // stored range alone.
    SampleNumber from = in, to = out;
    (void)c->Cycle(&from, &to);  // a refused cycle leaves the transport stopped; following shows it
    Following(1);
    return Continue();
}

int PastePointsDialog::ErasePoint()
{
    const int selected = Selected();
    const int count = Edit_Edit->PointCount();
    if (selected < 1 || selected > count)
        return 0;
    char question[32];
    std::snprintf(question, sizeof question, "DELETE PASTE %02d?", selected);
    if (Confirm(question, 1, "NO", "YES") != 1)
        return 0;
    Edit_Edit->DeletePoint(selected - 1);
    // The number stays, and so selects the point that moved up: deleting 2 of 3 shows the former
    // 3. Deleting the last one steps back, 3 of 3 to 2. Deleting the only point leaves 1, which is
    // then "DONE?".
    int next = selected;
    if (selected == count && selected > 1)
        next = selected - 1;
    pointField->Maximum(Edit_Edit->PointCount() + 1);
    pointField->SetValue(next);
    Refresh();
    return 0;
}

int PastePointsDialog::ButtonPress(unsigned key)
{
    // The modify cancel is tried before this page gives the key a meaning of its own.
    if (Edit_ModifyCancel(key))
        return Cancel();
    switch (key) {
    case kMarkIn: pointType = ToStartDialog::kInPoint; return AcceptTail();
    case kMarkOut: pointType = ToStartDialog::kOutPoint; return AcceptTail();
    case kMarkSync:
        pointType = (long long)ClipRefDelta() != 0 ? ToStartDialog::kRefPoint : ToStartDialog::kInPoint;
        return AcceptTail();
    case kEnterKey: {
        const int index = Selected() - 1;
        // ENTER takes over the kind the point already has, so retiming keeps it; the mark keys set
        // a new kind instead.
        if (index >= 0 && index < Edit_Edit->PointCount())
            pointType = Edit_Edit->PasteType(index);
        return AcceptTail();
    }
    case kCycleKey: return Cycle();
    case kEraseKey: ErasePoint(); break;
    case kPrerollKey: editchain::Push(new PrePostDialog(0)); return Continue();
    default: break;
    }
    return SMPTETransportDialog::ButtonPress(key);
}

int PastePointsDialog::Accept()
{
    const int index = Selected() - 1;
    const int count = Edit_Edit->PointCount();
    // On the point field ENTER moves forward. The index is zero-based and the field one-based, so
    // index + 2 is the next point: from 1 it goes to 2, and from the last of 3 to 4, "DONE?",
    // where the next ENTER pastes.
    if (CurField() == pointField) {
        if (index >= count)
            return RunPaste(this) ? Dialog::Accept() : Continue();
        pointField->SetValue(index + 2);
        return Continue();
    }
    // The time field retimes the selected point; with "DONE?" selected
    // there is none: nothing is written past the record's points, and the
    // focus goes back to the point field.
    if (index < 0 || index >= count || index >= NPEData::kMaxPoints) {
        SetField(kPointFieldId);
        Refresh();
        return Continue();
    }
    // The time goes onto the edit grid like a newly marked one. SetPoint then rebuilds the range
    // from the stored values, so status and CYCLE follow the change.
    Edit_Edit->PastePoint(index, OnEditGrid(GetSample()));
    Edit_Edit->PasteType(index, pointType);
    SetPoint(index + 1);
    return Continue();
}
