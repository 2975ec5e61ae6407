// The clock page on the dialog manager with the front-panel display and a
// unit home of its own (the unit clock's offset file): the page opens on
// the unit's time, each edit sets the unit clock at once and sends the
// time to linked units, the fields hold still after an edit and catch up,
// the month's last day, the year's bounds, and what CANCEL puts back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dialog/SetClockDialog.h"
#include "dialog/SettingsPageFixture.h"
#include "platform/Folders.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTime.h"
#include "support/TempHome.h"

namespace dialogtest {
namespace {

using namespace panelkey;

class SetClockPage : public SettingsPageTest {
protected:
    // Sets the unit clock (summer time as the zone says).
    static void SetUnitClock(int year, int month, int day, int hour, int minute, int second)
    {
        tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        ASSERT_EQ(RTXTime::SetCurrentTime(&t), 0);
    }
    static tm UnitNow()
    {
        tm t;
        RTXTime::GetCurrentTime(&t);
        return t;
    }
    static std::string UnitDate()
    {
        const tm t = UnitNow();
        char text[48];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
        return text;
    }
    static std::string ClockFile() { return platform::FolderPath(platform::Folder::Devices) + "/clock"; }

    morva::test::ScopedUnitHome home;
};

TEST_F(SetClockPage, OpensOnTheUnitsTimeAndEachEditSetsTheClockAtOnce)
{
    SetUnitClock(2001, 1, 31, 10, 20, 30);
    auto *page = new SetClockDialog(0);
    Open(page);
    EXPECT_EQ(Lcd(0), "DATE:2001-Jan-31");
    EXPECT_EQ(Lcd(1).substr(0, 14), "TIME:   10:20:");
    // The year is focused: UP sets the unit clock.
    Tap(kUp);
    EXPECT_EQ(Lcd(0), "DATE:2002-Jan-31");
    EXPECT_EQ(UnitDate(), "2002-01-31");
    EXPECT_EQ(UnitNow().tm_hour, 10);
    EXPECT_EQ(page->HoldOff(), SetClockDialog::kHoldOffTicks);

    // Someone else moves the clock: the fields hold still for 40 ticks
    // after the edit, then catch up.
    SetUnitClock(2005, 6, 15, 8, 0, 0);
    Tick(SetClockDialog::kHoldOffTicks - 1);
    EXPECT_EQ(Lcd(0), "DATE:2002-Jan-31");
    Tick();
    EXPECT_EQ(Lcd(0), "DATE:2005-Jun-15");
    EXPECT_EQ(Lcd(1).substr(0, 14), "TIME:   08:00:");

    // Moving to another field ends the hold at once.
    Tap(kDown);
    EXPECT_EQ(UnitDate(), "2004-06-15");
    SetUnitClock(2007, 3, 3, 9, 9, 9);
    Tap(kRight);
    Tick();
    EXPECT_EQ(Lcd(0), "DATE:2007-Mar-03");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_EQ(UnitDate(), "2007-03-03") << "ENTER leaves the clock as it runs";
}

// The month's last day: February over day 31 lowers the day to 28, or 29
// in a leap year, and sets the clock to it.
TEST_F(SetClockPage, FebruaryLowersTheDayAndTheYearKeepsItsBounds)
{
    const struct {
        int year;
        const char *line0;
        const char *date;
    } cases[] = {{2001, "DATE:2001-Feb-28", "2001-02-28"}, {2000, "DATE:2000-Feb-29", "2000-02-29"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.year);
        SetUnitClock(c.year, 1, 31, 12, 0, 0);
        Open(new SetClockDialog(0));
        Tap(kRight);
        Tap(kUp);
        EXPECT_EQ(Lcd(0), c.line0);
        EXPECT_EQ(UnitDate(), c.date);
        Tap(kEnter);
    }
    EXPECT_EQ(SetClockDialog::DaysInMonth(1, 1900), 28);
    EXPECT_EQ(SetClockDialog::DaysInMonth(1, 2100), 28);
    EXPECT_EQ(SetClockDialog::DaysInMonth(1, 2024), 29);
    EXPECT_EQ(SetClockDialog::DaysInMonth(3, 2024), 30);

    // 1980 is the lowest year and 2099 the highest.
    SetUnitClock(1980, 5, 5, 12, 0, 0);
    Open(new SetClockDialog(0));
    Tap(kDown);
    EXPECT_EQ(Lcd(0), "DATE:1980-May-05");
    EXPECT_EQ(UnitDate(), "1980-05-05");
    Tap(kEnter);
    SetUnitClock(2099, 5, 5, 12, 0, 0);
    Open(new SetClockDialog(0));
    Tap(kUp);
    EXPECT_EQ(Lcd(0), "DATE:2099-May-05");
    EXPECT_EQ(UnitDate(), "2099-05-05");
    Tap(kEnter);
}

// CANCEL after edits: the time read at opening plus the time the page was
// open (the runtime's clock), so the unit clock loses nothing. CANCEL
// without an edit sets nothing: the offset file is not written.
TEST_F(SetClockPage, CancelPutsBackTheTimeAsItWouldHaveRun)
{
    ASSERT_FALSE(std::filesystem::exists(ClockFile())) << "a fresh unit home runs on the host's clock";
    Open(new SetClockDialog(0));
    Tick(3);
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), root);
    EXPECT_FALSE(std::filesystem::exists(ClockFile())) << "nothing was set";

    SetUnitClock(2010, 7, 7, 7, 7, 7);
    const long opened = RTXTime::RealTimeClock();
    const long hostOpened = long(std::time(nullptr));
    Open(new SetClockDialog(0));
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(UnitDate(), "2012-07-07");
    // The page stays open for 90 seconds of the runtime's clock.
    RTXClock::Advance(90'000'000);
    Tap(kCancel);
    const long hostElapsed = long(std::time(nullptr)) - hostOpened;
    EXPECT_LE(std::labs(RTXTime::RealTimeClock() - (opened + 90 + hostElapsed)), 1)
        << RTXTime::RealTimeClock() - opened;
}

// As link master in broadcast mode each edit sends the whole time as
// parameters 48 (time of day), 49 (weekday, day, day of year) and 50
// (month, year).
TEST_F(SetClockPage, EachEditSendsTheTimeToLinkedUnits)
{
    link->Master(true);
    link->ClearParameters();
    SetUnitClock(2001, 1, 31, 10, 20, 30);
    Open(new SetClockDialog(0));
    Tap(kUp);
    const tm now = UnitNow();
    ASSERT_EQ(now.tm_year, 102);
    std::vector<RovazUriz::Parameter> sent;
    for (const auto &p : link->Parameters())
        if (p.number >= 48 && p.number <= 50)
            sent.push_back(p);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].number, 48);
    EXPECT_EQ(sent[1].number, 49);
    EXPECT_EQ(sent[2].number, 50);
    // 2002-01-31 is a Thursday, the 31st day of the year (30 from 0).
    EXPECT_EQ(sent[1].value, 4 + 31 * 256 + 30 * 65536);
    EXPECT_EQ(sent[2].value, 0 + 102 * 256);
    EXPECT_EQ(sent[0].value / 256, 20 + 10 * 256 + (now.tm_isdst > 0 ? 65536 : 0));
    EXPECT_LE(std::labs(long(sent[0].value % 256) - now.tm_sec), 1);
    for (const auto &p : sent)
        EXPECT_EQ(p.extra1, 0u);
    Tap(kEnter);
    link->Standalone();
}

}  // namespace
}  // namespace dialogtest
