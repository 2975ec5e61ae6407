// The project's timecode rate page: "TC RATE:" over one of four choice
// lines (23.976; 24 and 25; 29.97 non-drop and drop; 30 non-drop and drop).
//
// | choice   | rate code | video reference stored with it |
// |----------|-----------|--------------------------------|
// | 23.976   | 6         | 5 (slow PAL at 23.976)         |
// | 24       | 0         | 4 (slow PAL)                   |
// | 25       | 1         | 2 (PAL/SECAM)                  |
// | 29.97ND  | 2         | 0 (NTSC)                       |
// | 29.97DF  | 3         | 0 (NTSC)                       |
// | 30ND     | 5         | 1 (no video runs at it)        |
// | 30DF     | 4         | 1 (no video runs at it)        |
//
// Accepting a new rate stores it through the controller (the project when
// there is one, else the unit's preferences; the engine, the time code
// output and the counters follow), stores the video reference that goes
// with it and marks the preferences and project dirty. Accepting the rate
// already set changes nothing. While the unit follows external sync, a
// change (or a format changed on the page before) restarts sync so it
// follows the new rate; a video source that cannot run at the new rate
// switches sync off and says "INVALID VID RATE" / "CHECK TC RATE", the new
// rate staying stored. CHASE and TC PREF cancel the page.
#pragma once

#include "dialog/SelectionDialog.h"

class TimecodeRateDialog : public MultiSelectionDialog {
public:
    // `formatChanged` 1 when the time code format page before this one
    // changed the format: sync is then restarted even for the same rate.
    TimecodeRateDialog(int formatChanged, int level);

    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;

    int FormatChanged() const { return formatChanged; }

    // The rate code of choice `i` (0 to 6), and the choice a stored code
    // opens on (codes 6, 7 and unknown ones on 23.976).
    static int RateOfChoice(int i);
    static int ChoiceOfRate(int code);

private:
    void RestartSync(bool videoChanged);

    int formatChanged;
};
