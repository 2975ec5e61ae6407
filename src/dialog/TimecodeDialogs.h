// The timecode and chase pages of "TC SETTINGS:" that are not plain choice
// rows (those are in PreferenceChoiceDialogs.h):
//
// | page                 | shows                                   | stores (and then)                      |
// |----------------------|-----------------------------------------|----------------------------------------|
// | TimecodeFormatDialog | "TC FORMAT:" "  SMPTE   MTC"            | the timecode source 1 or 2 and the     |
// |                      |                                         | timecode reference, only when changed; |
// |                      |                                         | always opens "TC RATE:" one level up   |
// | FreewheelDialog      | "FREEWHEEL TIME:" "    xx FRAMES"       | freewheel frames 0..10, sync stopped   |
// |                      |                                         | and restarted around a change          |
// | RechaseModeDialog    | "CHASE MODE:" "NUDGE" / "RECHASE" /     | the rechase flag 2, 1, 0 and the       |
// |                      | "LOCK-AND-DROP"                         | engine's rechase mode                  |
// | ChaseCueTimeDialog   | "CHASE CUE TIME: " "     0.05 s     "   | hundredths, 5 x choice + 5 (5..50)     |
//
// CHASE and TC PREF cancel the format page. ENTER stores at once in memory
// and marks the record dirty; CANCEL stores nothing. Everything runs on
// the dialog manager's task.
#pragma once

#include "dialog/PreferencePages.h"
#include "dialog/SelectionDialog.h"

class TimecodeFormatDialog : public SelectionDialog, public NamedPage {
public:
    explicit TimecodeFormatDialog(int level);
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
    const char *ClassName() const override { return "TimecodeFormatDialog"; }
};

class FreewheelDialog : public PreferenceNumberDialog {
public:
    explicit FreewheelDialog(int level);
    int Accept() override;

protected:
    long Initial() const override;
};

class RechaseModeDialog : public PreferenceListDialog {
public:
    explicit RechaseModeDialog(int level);
    int Accept() override;
    // The stored flag and its list position, both ways; a flag other than 0
    // or 1 opens on NUDGE.
    static int PositionOfFlag(int flag);
    static int FlagOfPosition(int position);

protected:
    int Initial() const override;
};

class ChaseCueTimeDialog : public PreferenceListDialog {
public:
    explicit ChaseCueTimeDialog(int level);
    int Accept() override;
    // Hundredths of a second and list position, both ways (the stored time
    // clamped to 5..50).
    static int PositionOfTime(int hundredths);
    static int TimeOfPosition(int position);

protected:
    int Initial() const override;
};
