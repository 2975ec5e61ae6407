// The varispeed pages: the recorder runs at a sample frequency off the
// project rate by the song's varispeed factor while the song's varispeed
// flag is on. The factor is kept in the units the preferences choose
// (Prefs::VariSpeedUnits: 0 hundredths of a percent, 1 cents); the
// controller converts it to the frequency the engine runs at.
//
// VariSpeedDialog (the VARISPEED key, the "VARISPEED" menu entry):
//
//   V-SPEED: +001.00%        the factor, "%" or "c" after it
//   UNITS: PERCENT           PERCENT or CENTS
//
// | key / event              | what it does                                         |
// |--------------------------|------------------------------------------------------|
// | VARISPEED as first key   | varispeed off when on, else on at the shown factor;  |
// |                          | the page closes                                      |
// | wheel, UP, DOWN          | the factor (or units) changed and applied at once;   |
// |                          | varispeed switched on                                |
// | digits, "-", "+"         | the factor typed; the engine keeps its speed         |
// | ENTER, STOP (FP)         | the shown factor applied, varispeed on, the page     |
// |                          | closes                                               |
// | VARISPEED (later), CANCEL| the page closes; what was applied stays              |
//
// A units change converts the shown factor through the frequency it stands
// for (+1.00 % is 17 c at any rate) and marks project and preferences dirty.
// While the transport plays or records on a card whose VCO runs above
// 192 kHz, the card can only move within the band the current play speed
// lies in (LimitFactor): a factor outside it is refused at ENTER and at the
// toggle with "CAN'T CHANGE IN " / "PLAY OR RECORD  ", the speed kept.
// Chasing ("WHILE CHASING") and syncing ("WHILE SYNCING", unless the sync
// source is 3 or 4 and the unit is slaved) refuse the page on opening.
//
// SoundMasterVariSpeedDialog (the VARISPEED key with the "/SOUND" option):
// no display; a signed number of hundredths of a percent typed the way an
// external synchroniser controller sends it ("+", 1, 5, 0, ENTER: +1.50 %),
// clamped to the card's band at ENTER. The number saturates at the 32-bit
// limits while it is typed, so a long run of digits stays at the limit and
// the clamp takes it to the band's end instead of a wrapped value.
//
// Every change of the speed hides the sync lock indication and shows it
// again 7 seconds later, so the unlock of the clock while it moves does not
// read as a lost sync.
//
// Rules of the room: dialog manager task only. While it is open the page is
// the listener of the factor and units fields (one page at a time); it
// removes itself when it closes.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/NumericField.h"
#include "dialog/ValueField.h"

class VariSpeedDialog : public FieldDialog, public VariSpeedFactor, public VariSpeedUnits {
public:
    explicit VariSpeedDialog(int level);
    ~VariSpeedDialog() override;

    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Accept() override;
    void AddFields() override;

    // The factor listener: the play band, then the factor applied (only
    // while a wheel turn, UP, DOWN or ENTER is processed) or just noted.
    long LimitFactor(long factor) override;
    void SetFactor(long factor, int force) override;
    // The units listener.
    void SetUnits(int units) override;
    // The factor field's range, place, width and decimals for the current
    // units, `factor` clamped into the range and shown.
    void CalcFields(int factor);

    int FirstKey() const { return firstKey; }

private:
    // VARISPEED as the first key.
    int Toggle();
    // The refusal of a factor outside the play band; closes the chain.
    int RefuseOutsideBand();
    // The factor to the engine with the lock indication hidden meanwhile.
    void Apply(int factor, bool switchOn);

    VariSpeedFactorField *factorField = nullptr;
    VariSpeedUnitsField *unitsField = nullptr;
    StaticField *unitLabel = nullptr;
    int firstKey = 0;
    int live = 0;
    // Set while CalcFields puts a value into the factor field: showing a
    // value is not a change of the factor.
    int calculating = 0;
};

class SoundMasterVariSpeedDialog : public Dialog {
public:
    explicit SoundMasterVariSpeedDialog(int level);
    ~SoundMasterVariSpeedDialog() override;

    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;

    int Number() const { return number; }
    int Minus() const { return minus; }

private:
    int firstKey = 0;
    int minus = 0;
    int number = 0;
};

// The refusals both pages share on opening: "WHILE CHASING" (the full page
// only), "WHILE SYNCING"; null when the page may open.
const char *VariSpeedSyncRefusal(bool chaseCheck);
