// The service pages that test the front panel's hardware and the inputs:
//
// | page                 | what it does                                                        |
// |----------------------|---------------------------------------------------------------------|
// | MeterTestDialog      | moving patterns on every meter segment and the four indicator       |
// |                      | lights of each track ("1-LED ", "1-ROW ", "1-COL ", "ALLCOL")       |
// | LedTestDialog        | every key light of the remote unit, row by row ("ALL ON",          |
// |                      | "ALL OFF", "ALL ROWS", "1 ROW", "1 LED")                            |
// | KeyTestDialog        | counts the remote unit's keys down until each was pressed once     |
// | AudioInMeasureDialog | one track's input peak in DEC, HEX or dBFS, 20 times a second      |
//
// The meter and LED tests take only their own keys (the transport keys do
// nothing): PLAY restarts the automatic run, STOP stops it or steps the
// mode, LEFT/RIGHT (and REWIND/FASTFWD of the panel) move along the tracks
// or lights, UP/DOWN change the row, MENU/ESC (FP) and CANCEL close,
// MENU/PREV goes back. The meter test gives the meter ballistics and the
// display's bit-mask mode back as it found them when it closes.
//
// Per-track indicator lights by key code, track n from 1 to 48: TRACK n,
// INPUT 187 + n, SOLO 235 + n, ARM 283 + n, EDIT 331 + n.
//
// Everything runs on the dialog manager's task; the lights and meters are
// the display's (theDisplay), which the remote-bus transmitter sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dialog/FieldDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "panel/QuelTables.h"

class NumericField;
class ValueField;

namespace hwtest {

// The key codes of track n's (1 to 48) indicator lights.
constexpr unsigned TrackLight(int n) { return unsigned(n); }
constexpr unsigned InputLight(int n) { return unsigned(187 + n); }
constexpr unsigned SoloLight(int n) { return unsigned(235 + n); }
constexpr unsigned ArmLight(int n) { return unsigned(283 + n); }
constexpr unsigned EditLight(int n) { return unsigned(331 + n); }

// The automatic runs step once every this many ticks.
constexpr int kStepTicks = 5;

}  // namespace hwtest

class MeterTestDialog : public TwoLineDialog, public NamedPage {
public:
    enum Mode { kOneLed = 0, kOneRow = 1, kOneCol = 2, kAllCol = 3 };
    static constexpr int kRows = 26;  // 0-3 the indicator lights, 4-25 meter levels 1 to 22
    static constexpr unsigned long kDark = 0xFFFFFFFFul;

    explicit MeterTestDialog(int level);
    ~MeterTestDialog() override;
    const char *ClassName() const override { return "MeterTestDialog"; }
    void Initialize() override;
    void Finish() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;

    int CurMode() const { return mode; }
    int Row() const { return row; }
    int Track() const { return track; }
    bool Automatic() const { return automatic; }
    static const char *ModeName(int mode);

private:
    void EnterMode(int newMode);
    void Step();
    void StepRows();
    void StepTracks();
    void Draw();
    void DrawTrack(int t, bool selected);
    void Restore();

    int savedBitmask;
    int mode = kOneRow;
    int row = 0;
    int track = 0;
    bool automatic = true;
    bool up = true;
    int divider = 0;
    int tracks;
    bool restored = false;
};

class LedTestDialog : public TwoLineDialog, public NamedPage {
public:
    enum Mode { kAllOn = 0, kAllOff = 1, kAllRows = 2, kOneRow = 3, kOneLed = 4 };
    static constexpr int kModes = 5;

    explicit LedTestDialog(int level);
    ~LedTestDialog() override;
    const char *ClassName() const override { return "LedTestDialog"; }
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;

    int CurMode() const { return mode; }
    int Row() const { return row; }
    int Column() const { return column; }
    int Rows() const { return int(table.size()); }
    bool Automatic() const { return automatic; }
    static const char *ModeName(int mode);

private:
    int LastColumn(int r) const { return counts[std::size_t(r)] - 1; }
    void SetRow(int r);
    bool Lit(int r, int c) const;
    void Step();
    void Draw();

    const quel::LightRows &table;
    std::vector<int> counts;
    int mode = kAllOn;
    int row = 0;
    int column = 0;
    bool automatic = true;
    bool up = true;
    int divider = 0;
};

class KeyTestDialog : public FieldDialog, public NamedPage {
public:
    explicit KeyTestDialog(int level);
    ~KeyTestDialog() override;
    const char *ClassName() const override { return "KeyTestDialog"; }
    void Initialize() override;
    void AddFields() override;
    int ButtonPress(unsigned key) override;
    int ButtonRelease(unsigned key) override;

    int Remaining() const { return remaining; }
    int TableLength() const { return int(table->size()); }
    // Shows the n-th key not yet pressed (the index field's callback).
    void ShowKey(int n);

private:
    const quel::KeyTable *table = nullptr;
    bool waiting[panelkey::kCodes] = {};
    int remaining = 0;
    NumericField *index = nullptr;
};

class AudioInMeasureDialog : public FieldDialog, public NamedPage {
public:
    enum Format { kDec = 0, kHex = 1, kDBFS = 2 };
    static constexpr double kBelowRange = -999.99;

    explicit AudioInMeasureDialog(int level);
    const char *ClassName() const override { return "AudioInMeasureDialog"; }
    void Initialize() override;
    void AddFields() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;

    // The field callbacks: a new track measured, a new format shown.
    void SetTrack(int t);
    void SetFormat(int f);
    int Measured() const { return litTrack; }

    // The level of a peak reading of the engine (the sign kept through the
    // shift), its decibels below full scale (kBelowRange for 0), and the
    // text shown at column 5 of row 1.
    static long LevelOf(int32_t peak) { return long(peak >> 8) & 0x7FFFFE; }
    static double Decibels(long level);
    static void LevelText(char *out, std::size_t size, long level, int format);

private:
    void Measure(int t);

    NumericField *trackField = nullptr;
    ValueField *formatField = nullptr;
    int litTrack = 1;
    int format = kDBFS;
};
