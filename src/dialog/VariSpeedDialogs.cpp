#include "dialog/VariSpeedDialogs.h"

#include <algorithm>
#include <climits>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/PanelKey.h"
#include "engine/RI8.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"
#include "rtx/RTXDebug.h"

using namespace panelkey;

namespace {

constexpr unsigned kVariSpeedKey = 68;  // "VARISPEED"
constexpr int kFactorId = 1, kUnitsId = 2, kLabelId = 3;
constexpr int kPercent = 0, kCents = 1;

// The lock indication comes back this long after a change of speed.
constexpr int kLockIndicationSeconds = 7;

// Above this VCO maximum the card changes speed only within the band the
// play speed lies in while the transport rolls.
constexpr unsigned long kBandedVCOFreq = 192000;
// How far inside a band's edges a factor must stay.
constexpr unsigned long kHalfBandMargin = 20, kQuarterBandMargin = 10;

// The Soundmaster number's upper frequency is never taken below this.
constexpr unsigned long kSoundMasterHighFloor = 55000;

// The sync lock bits (Controller::SyncLockFlag).
constexpr int kChasingBits = 12, kSyncingBits = 3;
// The sync sources whose lock still allows varispeed on a slaved unit.
constexpr int kVariSpeedSyncSourceA = 3, kVariSpeedSyncSourceB = 4;

struct UnitLayout {
    const char *label;
    int column;
    int width;
    int decimals;
};
// Percent: "+001.00" from column 8; cents: "+0017" from column 10.
constexpr UnitLayout kLayouts[] = {{"%", 8, 7, 2}, {"c", 10, 5, 0}};

const UnitLayout &LayoutOf(int units) { return kLayouts[units == kCents ? 1 : 0]; }

int CurrentUnits()
{
    Controller *c = theController;
    return c && c->Prefs() ? c->Prefs()->VariSpeedUnits() : kPercent;
}

void HideLockIndication()
{
    if (theRI8)
        theRI8->DisablePLLLockInd(1, 0);
}

void ShowLockIndicationLater()
{
    if (theRI8)
        theRI8->DisablePLLLockInd(0, kLockIndicationSeconds);
}

// The engine's varispeed band as factors in the current units; false when
// the engine reports none (no card), in which case the controller takes
// any speed and the field keeps its own range.
bool FactorRange(long *low, long *high)
{
    Controller *c = theController;
    RI8 *engine = theRI8;
    if (!c || !engine || engine->MaxVariSpeedRate() == 0)
        return false;
    const unsigned long lowest = engine->MinVariSpeedRate(), highest = engine->MaxVariSpeedRate();
    *low = c->FreqToFactor(lowest);
    *high = c->FreqToFactor(highest);
    // A factor rounded to the nearest cent may stand for a speed just
    // beyond the band's end, which the controller refuses: the ends move
    // inward until they are inside.
    for (int i = 0; i < 2 && *low < *high && c->FactorToFreq(int(*low)) < lowest; ++i)
        ++*low;
    for (int i = 0; i < 2 && *high > *low && c->FactorToFreq(int(*high)) > highest; ++i)
        --*high;
    *high = std::max(*low, *high);
    return true;
}

}  // namespace

const char *VariSpeedSyncRefusal(bool chaseCheck)
{
    Controller *c = theController;
    if (!c)
        return nullptr;
    const int lock = c->SyncLockFlag();
    if (chaseCheck && (lock & kChasingBits))
        return "WHILE CHASING";
    if (lock & kSyncingBits) {
        const int source = c->SyncSource();
        const bool slavedToAllowedSource =
            (source == kVariSpeedSyncSourceA || source == kVariSpeedSyncSourceB) && c->SlaveSyncFlag() == 1;
        if (!slavedToAllowedSource)
            return "WHILE SYNCING";
    }
    return nullptr;
}

// ---- VariSpeedDialog ----------------------------------------------------------

VariSpeedDialog::VariSpeedDialog(int level) : FieldDialog(level, kVariSpeedKey, 0) {}

VariSpeedDialog::~VariSpeedDialog()
{
    if (VariSpeedFactorField::Listener() == this)
        VariSpeedFactorField::Listener(nullptr);
    if (VariSpeedUnitsField::Listener() == this)
        VariSpeedUnitsField::Listener(nullptr);
}

void VariSpeedDialog::AddFields()
{
    Controller *c = theController;
    const int factor = c && c->Song() ? c->Song()->VariSpeedFactor() : 0;
    AddField(new StaticField(0, 0, 0, "V-SPEED:"));
    AddField(new StaticField(0, 0, 1, "UNITS:"));
    factorField = new VariSpeedFactorField(kFactorId, 8, 0, 7, factor, -99999, 99999, numeric::kSigned);
    AddField(factorField);
    unitsField = new VariSpeedUnitsField(kUnitsId, 7, 1, 7, "&PERCENT&CENTS", CurrentUnits());
    AddField(unitsField);
    unitLabel = new StaticField(kLabelId, 15, 0, "%");
    AddField(unitLabel);
}

void VariSpeedDialog::Initialize()
{
    VariSpeedFactorField::Listener(this);
    VariSpeedUnitsField::Listener(this);
    FieldDialog::Initialize();
    CalcFields(factorField ? int(factorField->Value()) : 0);
    Refresh();
    if (const char *why = VariSpeedSyncRefusal(true))
        (void)Message("CAN'T VARISPEED", why, 1);
    firstKey = 1;
}

int VariSpeedDialog::ButtonPress(unsigned key)
{
    if (firstKey && key == kVariSpeedKey)
        return Toggle();
    firstKey = 0;
    if (key == kUp || key == kDown) {
        live = 1;
        const int closed = FieldDialog::ButtonPress(key);
        live = 0;
        return closed;
    }
    return FieldDialog::ButtonPress(key);
}

int VariSpeedDialog::Wheel(int movement, unsigned counter)
{
    live = 1;
    const int closed = FieldDialog::Wheel(movement, counter);
    live = 0;
    return closed;
}

int VariSpeedDialog::Accept()
{
    const long v = factorField ? factorField->Value() : 0;
    if (LimitFactor(v) != v)
        return RefuseOutsideBand();
    live = 1;
    SetFactor(v, 1);
    live = 0;
    return Dialog::Accept();
}

int VariSpeedDialog::RefuseOutsideBand() { return Message("CAN'T CHANGE IN ", "PLAY OR RECORD  ", 1); }

int VariSpeedDialog::Toggle()
{
    Controller *c = theController;
    if (!c || !c->Song())
        return Complete();
    const bool on = c->Song()->VariSpeedFlag() != 0;
    const long target = on ? 0 : (factorField ? factorField->Value() : 0);
    if (LimitFactor(target) != target)
        return RefuseOutsideBand();
    {
        BlinkOpBlock blink(this);
        HideLockIndication();
        (void)c->VariSpeedFlag(on ? 0 : 1);
        ShowLockIndicationLater();
    }
    (void)c->DirtyState(Controller::kDirtyProject);
    if (c->Song()->VariSpeedFlag())
        return Accept();
    return Complete();
}

void VariSpeedDialog::Apply(int factor, bool switchOn)
{
    Controller *c = theController;
    if (!c)
        return;
    HideLockIndication();
    RTXDebug::Printf("VariSpeed page: factor %d%s (%lu Hz)\n", factor, LayoutOf(CurrentUnits()).label,
                     c->FactorToFreq(factor));
    // A factor the controller refuses (beyond the card's band) leaves the
    // song's factor as it was: switching on then would run at that one.
    if (c->VariSpeedFactor(factor) == err::NoError && switchOn)
        (void)c->VariSpeedFlag(1);
    ShowLockIndicationLater();
}

void VariSpeedDialog::SetFactor(long factor, int force)
{
    if (calculating)
        return;
    Controller *c = theController;
    if (!c)
        return;
    if (live) {
        BlinkOpBlock blink(this);
        const bool off = !c->Song() || c->Song()->VariSpeedFlag() == 0;
        Apply(int(factor), off || force);
    }
    (void)c->DirtyState(Controller::kDirtyProject);
    firstKey = 0;
}

void VariSpeedDialog::SetUnits(int units)
{
    Controller *c = theController;
    if (!c || !c->Prefs())
        return;
    if (units != c->Prefs()->VariSpeedUnits()) {
        const unsigned long freq = c->FactorToFreq(factorField ? int(factorField->Value()) : 0);
        c->Prefs()->VariSpeedUnits(units);
        const int converted = c->FreqToFactor(freq);
        if (live)
            Apply(converted, true);
        CalcFields(converted);
        Refresh();
    }
    (void)c->DirtyState(Controller::kDirtyProject | Controller::kDirtyPrefs);
    firstKey = 0;
}

void VariSpeedDialog::CalcFields(int factor)
{
    if (!factorField)
        return;
    const UnitLayout &layout = LayoutOf(CurrentUnits());
    long low = factorField->Minimum(), high = factorField->Maximum();
    if (FactorRange(&low, &high)) {
        factorField->Minimum(low);
        factorField->Maximum(high);
    }
    if (unitLabel)
        unitLabel->Label(layout.label);
    factorField->X(layout.column);
    factorField->W(layout.width);
    factorField->DecimalPoint(layout.decimals);
    factorField->EndEntry();
    calculating = 1;
    factorField->SetValue(std::clamp(long(factor), low, high));
    calculating = 0;
    CursorOff();
    factorField->ResetCursor();
    ShowCursor();
    factorField->ValueToText();
}

// The play band: while the transport rolls on a card whose VCO runs above
// 192 kHz, a factor is moved into the band (above half the VCO maximum,
// between a quarter and a half, or below a quarter) the play speed is in,
// a little inside its edges.
long VariSpeedDialog::LimitFactor(long factor)
{
    if (calculating)
        return factor;
    Controller *c = theController;
    if (!c || !theAudio || !theRI8)
        return factor;
    const unsigned long m = theAudio->GetMaximumVCOFreq();
    const unsigned long p = theRI8->PlaySpeed();
    const Controller::StateType state = c->State();
    if ((state != Controller::Playing && state != Controller::Recording) || m <= kBandedVCOFreq)
        return factor;
    const unsigned long half = m / 2, quarter = m / 4;
    if (p > half)
        return std::max(factor, long(c->FreqToFactor(half + kHalfBandMargin)));
    if (p > quarter) {
        factor = std::max(factor, long(c->FreqToFactor(quarter + kQuarterBandMargin)));
        return std::min(factor, long(c->FreqToFactor(half - kHalfBandMargin)));
    }
    return std::min(factor, long(c->FreqToFactor(quarter - kQuarterBandMargin)));
}

// ---- SoundMasterVariSpeedDialog -------------------------------------------------

SoundMasterVariSpeedDialog::SoundMasterVariSpeedDialog(int level) : Dialog(level, 0, 0) {}

SoundMasterVariSpeedDialog::~SoundMasterVariSpeedDialog() = default;

void SoundMasterVariSpeedDialog::Initialize()
{
    Dialog::Initialize();
    if (const char *why = VariSpeedSyncRefusal(false))
        (void)Message("CAN'T VARISPEED", why, 1);
    else if (theRI8 && theRI8->State() == RI8::Seeking)
        (void)Message("CAN'T VARISPEED", "WHILE SCRUBBING", 1);
    firstKey = 1;
}

int SoundMasterVariSpeedDialog::ButtonPress(unsigned key)
{
    const bool first = firstKey != 0;
    firstKey = 0;
    Controller *c = theController;
    if (first && key == kVariSpeedKey) {
        if (c && c->Song()) {
            HideLockIndication();
            (void)c->VariSpeedFlag(c->Song()->VariSpeedFlag() ? 0 : 1);
            ShowLockIndicationLater();
            (void)c->DirtyState(Controller::kDirtyProject);
        }
        return Complete();
    }
    if (Buttons::IsNumeric(key)) {
        // Saturating at the 32-bit limits: more digits than a number holds
        // keep it at the limit rather than wrapping to a speed not typed.
        const long long next = (long long)number * 10 + int(key - kDigit0);
        number = next > INT_MAX ? INT_MAX : int(next);
        return Continue();
    }
    switch (key) {
    case kStopFP:
    case kEnter: return Accept();
    case kMenuEscFP:
    case kCancel: return Cancel();
    case kMinus:
        minus = 1;
        number = 0;
        return Continue();
    case kPlus:
        minus = 0;
        number = 0;
        return Continue();
    default: return Dialog::ButtonPress(key);
    }
}

int SoundMasterVariSpeedDialog::Accept()
{
    Controller *c = theController;
    if (!c)
        return Dialog::Accept();
    HideLockIndication();
    if (c->Prefs())
        c->Prefs()->VariSpeedUnits(kPercent);
    long long factor = minus ? -(long long)number : number;
    if (RI8 *engine = theRI8) {
        const long long low = c->FreqToFactor(engine->MinVariSpeedRate());
        const long long high = c->FreqToFactor(std::max(engine->MaxVariSpeedRate(), kSoundMasterHighFloor));
        // A maximum below the minimum: the minimum wins.
        factor = std::max(std::min(factor, high), low);
    }
    // The 55000 Hz floor can take the clamp beyond the band the card
    // reports, and the controller refuses such a factor: varispeed is then
    // left as it was rather than switched on at the old factor.
    if (c->VariSpeedFactor(int(factor)) == err::NoError)
        (void)c->VariSpeedFlag(1);
    else
        RTXDebug::Printf("SoundMaster VariSpeed: factor %lld refused; varispeed left as it was\n", factor);
    (void)c->DirtyState(Controller::kDirtyProject | Controller::kDirtyPrefs);
    ShowLockIndicationLater();
    return Dialog::Accept();
}
