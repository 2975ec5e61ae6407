/*
 * Lets the user type a time or an offset, or correct a pair of times, and hands the result to the
 * controller as a locate or a sync offset. The enter page can push an offset page that takes the
 * time typed so far as its base. Accepting reads the entry, runs the controller call under a
 * BlinkOpBlock and then closes through Dialog::Accept. Positions are kept biased; the bias is
 * taken off where a plain length or a display value is needed. The last accepted time is shared by
 * all enter pages through one file-level variable.
 */
#include "dialog/TimeEntryDialogs.h"

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "dialog/SampleField.h"
#include "engine/RI8.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"
#include "sync/Synchronize.h"

using namespace panelkey;

namespace {

constexpr unsigned kEnterTimeKey = 90;  // "ENTER TIME"
constexpr unsigned kTcCapKey = 429;     // "TC CAP"
constexpr unsigned kCalcKey = 430;      // "CALC"
constexpr int kEntryRow = 1;
// The display modes whose counters count from the project's start.
constexpr int kBarsBeats = 1, kFeetFrames = 2;
constexpr int kInternalId = 1, kExternalId = 2;
constexpr int kTextMode = 8;

// The last time accepted in the enter page; invalid until the first.
SampleNumber lastTime = SampleNumber::Invalid();

// Takes over the dialog in either case: without a manager to receive it, it is deleted, so callers
// must not use the pointer afterwards.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

SampleNumber ProjectStart()
{
    Controller *c = theController;
    return c && c->Song() ? c->Song()->StartTime() : SampleNumber(SampleNumber::ZeroBias());
}

}  // namespace

// ---- EnterTimeDialog --------------------------------------------------------------

EnterTimeDialog::EnterTimeDialog(int locate, int level)
    : SMPTEDialog("", level, kEnterTimeKey, 0, kEntryRow), locate(locate)
{}

EnterTimeDialog::~EnterTimeDialog() = default;

SampleNumber EnterTimeDialog::LastTime() { return lastTime; }

void EnterTimeDialog::ResetLastTime() { lastTime = SampleNumber::Invalid(); }

void EnterTimeDialog::Initialize()
{
    SMPTEDialog::Initialize();
    // Line 0 keeps showing the position while the time is typed.
    UpdateMask(Controller::kUpdateLine1, 1);
}

SampleNumber EnterTimeDialog::InitialTime() { return lastTime.IsInvalid() ? ProjectStart() : lastTime; }

int EnterTimeDialog::ButtonPress(unsigned key)
{
    // The preset is replaced before the base class sees the digit, so the digit lands in the new
    // start value. Without a song the mode is 0 and the entry starts from zero.
    if (fresh && Buttons::IsNumeric(key)) {
        Controller *c = theController;
        const int mode = c && c->Song() ? c->Song()->DisplayMode() : 0;
        SetSMPTE(mode == kBarsBeats || mode == kFeetFrames ? ProjectStart() : SampleNumber(SampleNumber::ZeroBias()));
    }
    // Any key ends the fresh state, not just a digit. After a cursor key, for example, digits edit
    // the preset instead of replacing it.
    fresh = 0;
    if (key == kMinus) {
        Push(new SubtractTimeDialog(GetSample(), locate, Level() + 1));
        return Continue();
    }
    if (key == kPlus) {
        Push(new AddTimeDialog(GetSample(), locate, Level() + 1));
        return Continue();
    }
    return SMPTEDialog::ButtonPress(key);
}

int EnterTimeDialog::Wheel(int movement, unsigned counter)
{
    // A time adjusted with the wheel counts as edited, so the next digit must not reset it.
    fresh = 0;
    return SMPTEDialog::Wheel(movement, counter);
}

int EnterTimeDialog::Accept()
{
    SampleNumber t = GetSample();
    // Stored before the locate and without regard to its result, so the time is remembered even
    // when there is no controller. GotoSample gets the address of the local copy, not of lastTime.
    lastTime = t;
    if (Controller *c = theController) {
        BlinkOpBlock blink(this, "");
        (void)c->GotoSample(&t, locate);
    }
    return Dialog::Accept();
}

// ---- TimeOffsetDialog -------------------------------------------------------------

TimeOffsetDialog::TimeOffsetDialog(SampleNumber base, const Kind &kind, int locate, int level)
    : SMPTEDialog("", level, kind.cancelKey, 0, kEntryRow), base(base), add(kind.add), locate(locate), blink(kind.sign)
{
    OffsetFlag(1);
}

TimeOffsetDialog::~TimeOffsetDialog() = default;

void TimeOffsetDialog::AddFields()
{
    SMPTEDialog::AddFields();
    char text[64] = "";
    Controller *c = theController;
    if (c && c->Counter())
        c->Counter()->Format(text, base.Unbias().Sample(), 0, 0);
    // Kept in a member so that the pointer given to the field outlives the local buffer. The row
    // expression picks the line opposite the entry: (1 + 1) % 2 is 0.
    baseText = text;
    AddField(new StaticField(0, 0, (kEntryRow + 1) % 2, baseText.c_str()));
}

int TimeOffsetDialog::Tick()
{
    blink.Tick();
    return SMPTEDialog::Tick();
}

int TimeOffsetDialog::Accept()
{
    // The offset is a length, so its bias comes off, while the base stays a biased position; with
    // both biased, the bias would enter the sum twice. Without an engine the target remains the
    // base.
    const SampleNumber offset = GetSample().Unbias();
    SampleNumber target = base;
    if (RI8 *engine = theRI8)
        target = add ? engine->AddOffset(base, offset) : engine->SubtractOffset(base, offset);
    if (Controller *c = theController) {
        BlinkOpBlock blocked(this);
        (void)c->GotoSample(&target, locate);
    }
    return Dialog::Accept();
}

// The key that opens the page is also its cancel key, so a second "+" leaves it; the subtract page
// does the same with "-".
AddTimeDialog::AddTimeDialog(SampleNumber base, int locate, int level)
    : TimeOffsetDialog(base, Kind{'+', 1, kPlus}, locate, level)
{}

AddTimeDialog::~AddTimeDialog() = default;

SubtractTimeDialog::SubtractTimeDialog(SampleNumber base, int locate, int level)
    : TimeOffsetDialog(base, Kind{'-', 0, kMinus}, locate, level)
{}

SubtractTimeDialog::~SubtractTimeDialog() = default;

// ---- TimeCalcDialog ---------------------------------------------------------------

TimeCalcDialog::TimeCalcDialog(int level) : FieldDialog(level, kTcCapKey, kCalcKey) {}

TimeCalcDialog::~TimeCalcDialog() = default;

void TimeCalcDialog::AddFields()
{
    // The pointers are kept because Initialize presets these fields and Accept reads them back.
    internalField = new SampleField(kInternalId, 0, 0, 0, SampleField::kSmpte, kTextMode);
    AddField(internalField);
    externalField = new SampleField(kExternalId, 0, 1, 0, SampleField::kSmpte, kTextMode);
    AddField(externalField);
    AddField(new StaticField(0, 14, 1, "EX"));
}

void TimeCalcDialog::Initialize()
{
    // Must come before the presets, which skip a field whose pointer is still null.
    FieldDialog::Initialize();
    Controller *c = theController;
    if (internalField && c)
        internalField->SetSample(c->CurSample().Unbias());
    // Without a synchroniser there is no master: its time reads 0, as the
    // synchroniser's own does without one.
    if (externalField)
        externalField->SetSample(theSynchronizer ? theSynchronizer->GetCurrentMasterTime() : SampleNumber(0));
    ShowCursor();
}

int TimeCalcDialog::Accept()
{
    Controller *c = theController;
    if (!c || !internalField || !externalField)
        return Dialog::Accept();
    // Both times get the same bias, so it cancels out in the difference.
    const SampleNumber internal = internalField->GetSample().Bias();
    const SampleNumber external = externalField->GetSample().Bias();
    {
        BlinkOpBlock blocked(this);
        // The smaller time is always subtracted from the larger, so the magnitude is never
        // negative. Internal 00:01:00:00 and external 00:00:58:00 give two seconds with flag 0;
        // swapped, they give two seconds with flag 1. Equal times give zero with flag 0.
        if (internal < external) {
            SampleNumber offset(external - internal);
            (void)c->SyncOffset(&offset, 1);
        } else {
            SampleNumber offset(internal - external);
            (void)c->SyncOffset(&offset, 0);
        }
    }
    (void)c->DirtyState(Controller::kDirtyProject);
    return Dialog::Accept();
}
