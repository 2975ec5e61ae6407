#include "dialog/SetClockDialog.h"

#include "dialog/NumericField.h"
#include "dialog/PreferencePages.h"
#include "dialog/ValueField.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTime.h"

namespace {

constexpr int kYearId = 1, kMonthId = 2, kDayId = 3, kHourId = 4, kMinuteId = 5, kSecondId = 6;
constexpr int kZeroPadded = 2;
constexpr int kLinkTimeOfDay = 48, kLinkDay = 49, kLinkMonthYear = 50;
constexpr long long kMicrosPerSecond = 1'000'000;

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

// The time with its weekday, day of year and summer-time flag worked out
// by the zone (mktime), the other members as given when they are valid.
tm Normalised(tm t)
{
    t.tm_isdst = -1;
    (void)std::mktime(&t);
    return t;
}

}  // namespace

SetClockDialog::SetClockDialog(int level) : FieldDialog(level, 0, 0) {}

int SetClockDialog::DaysInMonth(int month, int year)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 0 || month > 11)
        return 31;
    return month == 1 && IsLeapYear(year) ? 29 : kDays[month];
}

SetClockDialog::LinkTime SetClockDialog::PackLinkTime(const tm &t)
{
    using U = unsigned long;
    return {U(t.tm_sec) + U(t.tm_min) * 256 + U(t.tm_hour) * 65536 + U(t.tm_isdst > 0 ? 1 : 0) * 16777216,
            U(t.tm_wday) + U(t.tm_mday) * 256 + U(t.tm_yday) * 65536, U(t.tm_mon) + U(t.tm_year) * 256};
}

void SetClockDialog::AddFields()
{
    AddField(new StaticField(0, 0, 0, "DATE:YYYY-Mmm-DD"));
    AddField(new StaticField(0, 0, 1, "TIME:   HH:MM:SS"));
    year = new NumericField(kYearId, 5, 0, 4, kFirstYear, kFirstYear, kLastYear, kZeroPadded);
    month = new ValueField(kMonthId, 10, 0, 3, "&Jan&Feb&Mar&Apr&May&Jun&Jul&Aug&Sep&Oct&Nov&Dec", 0, 1);
    day = new NumericField(kDayId, 14, 0, 2, 1, 1, 31, kZeroPadded);
    hour = new NumericField(kHourId, 8, 1, 2, 0, 0, 23, kZeroPadded);
    minute = new NumericField(kMinuteId, 11, 1, 2, 0, 0, 59, kZeroPadded);
    second = new NumericField(kSecondId, 14, 1, 2, 0, 0, 59, kZeroPadded);
    year->FuncPtr(&SetClockDialog::SetYear);
    month->FuncPtr(&SetClockDialog::SetMonth);
    day->FuncPtr(&SetClockDialog::SetDay);
    hour->FuncPtr(&SetClockDialog::SetHour);
    minute->FuncPtr(&SetClockDialog::SetMinute);
    second->FuncPtr(&SetClockDialog::SetSecond);
    AddField(year);
    AddField(month);
    AddField(day);
    AddField(hour);
    AddField(minute);
    AddField(second);
}

void SetClockDialog::Initialize()
{
    FieldDialog::Initialize();
    working = tm{};
    shown = tm{};
    RTXTime::GetCurrentTime(&opening);
    openedAt = RTXSystem::Time();
    // Every field differs from the cleared time, so all are filled.
    busy = true;
    FollowClock(opening);
    working = opening;
    busy = false;
    SetField(kYearId);
    lastFocus = Focus();
    holdOff = 0;
}

bool SetClockDialog::FollowClock(const tm &now)
{
    const bool differs = now.tm_year != shown.tm_year || now.tm_mon != shown.tm_mon || now.tm_mday != shown.tm_mday ||
                         now.tm_hour != shown.tm_hour || now.tm_min != shown.tm_min || now.tm_sec != shown.tm_sec;
    if (now.tm_year != shown.tm_year && year) {
        year->SetValue(now.tm_year + 1900);
        SetMaxDay();
    }
    if (now.tm_mon != shown.tm_mon && month) {
        month->SetValue(now.tm_mon);
        SetMaxDay();
    }
    if (now.tm_mday != shown.tm_mday && day)
        day->SetValue(now.tm_mday);
    if (now.tm_hour != shown.tm_hour && hour)
        hour->SetValue(now.tm_hour);
    if (now.tm_min != shown.tm_min && minute)
        minute->SetValue(now.tm_min);
    if (now.tm_sec != shown.tm_sec && second)
        second->SetValue(now.tm_sec);
    // A valid date needs no lowered day: every field now shows the clock.
    shown = now;
    return differs;
}

int SetClockDialog::Tick()
{
    busy = true;
    if (Focus() != lastFocus) {
        // Another field: the edit is over, the fields follow at once.
        lastFocus = Focus();
        holdOff = 0;
    }
    if (holdOff != 0)
        --holdOff;
    tm now;
    RTXTime::GetCurrentTime(&now);
    const bool followed = holdOff == 0 && FollowClock(now);
    working = now;
    busy = false;
    // The fields written moved the LCD's cursor: it goes back to the focus.
    if (followed)
        ShowCursor();
    return Dialog::Tick();
}

void SetClockDialog::SetYear(int value)
{
    if (busy)
        return;
    working.tm_year = value - 1900;
    shown.tm_year = working.tm_year;
    SetMaxDay();
    UpdateClock();
}

void SetClockDialog::SetMonth(int value)
{
    if (busy)
        return;
    working.tm_mon = value;
    shown.tm_mon = working.tm_mon;
    SetMaxDay();
    UpdateClock();
}

void SetClockDialog::SetDay(int value)
{
    if (busy)
        return;
    working.tm_mday = value;
    shown.tm_mday = working.tm_mday;
    UpdateClock();
}

void SetClockDialog::SetHour(int value)
{
    if (busy)
        return;
    working.tm_hour = value;
    shown.tm_hour = working.tm_hour;
    UpdateClock();
}

void SetClockDialog::SetMinute(int value)
{
    if (busy)
        return;
    working.tm_min = value;
    shown.tm_min = working.tm_min;
    UpdateClock();
}

void SetClockDialog::SetSecond(int value)
{
    if (busy)
        return;
    working.tm_sec = value;
    shown.tm_sec = working.tm_sec;
    UpdateClock();
}

void SetClockDialog::SetMaxDay()
{
    if (!year || !month || !day)
        return;
    const int last = DaysInMonth(month->Value(), int(year->Value()));
    day->Maximum(last);
    // Lowering the day runs its callback, which sets the clock to it.
    if (day->Value() > last)
        day->SetValue(last);
}

void SetClockDialog::UpdateClock()
{
    holdOff = kHoldOffTicks;
    edited = true;
    // The zone decides summer time for the date set, and works out the
    // weekday and day of year the linked units are sent.
    tm set = Normalised(working);
    const bool done = RTXTime::SetCurrentTime(&set) == 0;
    RTXDebug::Printf(done ? "Clock set to %04d-%02d-%02d %02d:%02d:%02d\n"
                          : "Clock not set to %04d-%02d-%02d %02d:%02d:%02d\n",
                     set.tm_year + 1900, set.tm_mon + 1, set.tm_mday, set.tm_hour, set.tm_min, set.tm_sec);
    const LinkTime link = PackLinkTime(set);
    prefpage::SendToLinkedUnits(kLinkTimeOfDay, int(link.timeOfDay));
    prefpage::SendToLinkedUnits(kLinkDay, int(link.day));
    prefpage::SendToLinkedUnits(kLinkMonthYear, int(link.monthYear));
}

// Only what the page changed is put back: the time read at opening plus the
// time the page was open, so the clock (and the linked units') loses
// nothing; a page without an edit sets nothing.
int SetClockDialog::Cancel()
{
    if (edited) {
        const long long open = RTXSystem::Time() - openedAt;
        tm back = opening;
        back.tm_sec += int((open + kMicrosPerSecond / 2) / kMicrosPerSecond);
        working = Normalised(back);
        UpdateClock();
    }
    return Dialog::Cancel();
}
