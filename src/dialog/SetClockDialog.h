// The clock page ("SET TIME & DATE"): the unit's date and time in six
// fields, set live.
//
//     DATE:2026-Dec-17
//     TIME:   08:15:02
//
// | field  | identifier | range                      |
// |--------|------------|----------------------------|
// | year   | 1          | 1980 .. 2099               |
// | month  | 2          | Jan .. Dec                 |
// | day    | 3          | 1 .. the month's last day  |
// | hour   | 4          | 0 .. 23                    |
// | minute | 5          | 0 .. 59                    |
// | second | 6          | 0 .. 59                    |
//
// Every change of a field sets the unit's clock at once (RTXTime, which
// moves the unit clock's offset and never the host's clock) and, when this
// unit is link master in broadcast mode, sends the whole date and time to
// the linked units as link parameters 48 to 50:
//   48: seconds + minutes * 256 + hours * 65536 + summer-time flag * 16777216
//   49: weekday + day of month * 256 + day of year * 65536
//   50: month (0-11) + years since 1900 * 256
// A change of year or month lowers the day to the month's last day when it
// lies beyond it (February has 29 days when the year is divisible by 4 and
// either by 400 or not by 100).
//
// While the user is not editing, the fields follow the running clock on
// every dialog tick (20 a second); after an edit they hold still for 40
// ticks (two seconds) so a digit being typed is not overwritten, and the
// hold ends at once when the focus moves to another field. ENTER closes the
// page with the clock as set. CANCEL puts the clock back as it would have
// run without the page: with no edit it sets nothing and sends nothing;
// after edits it sets the time read at opening plus the time the page was
// open (measured on the runtime's monotonic clock) and sends that on.
//
// Everything runs on the dialog manager's task.
#pragma once

#include <ctime>

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"

class NumericField;
class ValueField;

class SetClockDialog : public FieldDialog, public NamedPage {
public:
    static constexpr int kFirstYear = 1980;
    static constexpr int kLastYear = 2099;
    // Ticks the fields hold still after an edit.
    static constexpr int kHoldOffTicks = 40;

    explicit SetClockDialog(int level);
    const char *ClassName() const override { return "SetClockDialog"; }
    void AddFields() override;
    void Initialize() override;
    int Tick() override;
    int Cancel() override;

    // The fields' change callbacks: each sets the clock from the page's
    // time (year as shown, month 0-11).
    void SetYear(int year);
    void SetMonth(int month);
    void SetDay(int day);
    void SetHour(int hour);
    void SetMinute(int minute);
    void SetSecond(int second);

    // The last day of a month (0-11) of a year.
    static int DaysInMonth(int month, int year);
    // The three link parameter values of a time, in the order 48, 49, 50.
    struct LinkTime {
        unsigned long timeOfDay, day, monthYear;
    };
    static LinkTime PackLinkTime(const tm &t);

    int HoldOff() const { return holdOff; }

private:
    // Sets the clock from the page's time and sends it on; the fields
    // hold still for kHoldOffTicks.
    void UpdateClock();
    // The day field's maximum from the month and year shown, the day
    // lowered to it.
    void SetMaxDay();
    // The clock's time into the fields that differ from what they show;
    // whether any did.
    bool FollowClock(const tm &now);

    NumericField *year = nullptr;
    ValueField *month = nullptr;
    NumericField *day = nullptr;
    NumericField *hour = nullptr;
    NumericField *minute = nullptr;
    NumericField *second = nullptr;
    tm opening{};
    // The time the clock is set from: the running clock's at the last
    // tick, with the user's edits.
    tm working{};
    // What the fields show; the fields catch up with the clock where it
    // differs once no edit holds them.
    tm shown{};
    long long openedAt = 0;  // the runtime clock at opening, in microseconds
    bool edited = false;
    bool busy = false;
    int holdOff = 0;
    int lastFocus = -1;
};
