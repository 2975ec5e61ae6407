// Calendar time and time stamps, judged by python's datetime with the
// zone's own rules, in a zone without summer time and in one with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "rtx/RTXTime.h"
#include "support/Process.h"
#include "support/ScopedZone.h"
#include "support/TempHome.h"
#include "zu2424rt/OsTime.h"

namespace {

// Seconds since 1970 of local wall-clock times in `zone`, by python (one
// run for all of them).
std::vector<int64_t> PythonLocalToUnix(const std::string &zone, const std::vector<std::string> &isoTimes)
{
    std::string list;
    for (const std::string &t : isoTimes)
        list += "'" + t + "',";
    int status = 0;
    const std::string out = morva::test::Shell(
        "python3 -c \"import datetime, zoneinfo; z = zoneinfo.ZoneInfo('" + zone +
            "'); print(' '.join(str(int(datetime.datetime.fromisoformat(t).replace(tzinfo=z).timestamp())) for t in [" +
            list + "]))\"",
        &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<int64_t> seconds;
    std::istringstream in(out);
    for (int64_t v; in >> v;)
        seconds.push_back(v);
    EXPECT_EQ(seconds.size(), isoTimes.size()) << out;
    seconds.resize(isoTimes.size());
    return seconds;
}

using morva::test::ScopedZone;

TEST(OsTimeTest, StampsPackLocalTimeAndReadBackInEveryZone)
{
    // Year field 23, month 7, day 15, hour 13, minute 45, second field 18;
    // and a winter day, where neither zone has summer time.
    const std::vector<std::string> times = {"2003-07-15T13:45:36", "2003-01-15T08:00:00"};
    const char *stamps[] = {"0787443122", "0774848512"};
    for (const char *zoneName : {"UTC", "Europe/Berlin"}) {
        const std::vector<int64_t> seconds = PythonLocalToUnix(zoneName, times);
        ScopedZone zone(zoneName);
        for (size_t i = 0; i < times.size(); ++i) {
            SCOPED_TRACE(std::string(zoneName) + " " + times[i]);
            const int64_t unixTime = seconds[i];
            char stamp[OsTime::kStampSize];
            OsTime::UnixToStamp(stamp, unixTime);
            EXPECT_STREQ(stamp, stamps[i]);
            EXPECT_EQ(OsTime::StampToUnix(stamp), unixTime);
            // An odd second comes back one second earlier.
            OsTime::UnixToStamp(stamp, unixTime + 1);
            EXPECT_STREQ(stamp, stamps[i]);
            EXPECT_EQ(OsTime::StampToUnix(stamp), unixTime);
            // The structure round trip keeps every second.
            OsTimeStruct t;
            OsTime::UnixToStruct(t, unixTime + 1);
            EXPECT_EQ(OsTime::StructToUnix(t), unixTime + 1);
        }
    }
}

TEST(OsTimeTest, MonthAndDayCountFromZeroOnTheUnitClock)
{
    morva::test::ScopedUnitHome home;
    ScopedZone zone("Europe/Berlin");
    tm newYear{};
    newYear.tm_year = 2024 - 1900;
    newYear.tm_mon = 0;
    newYear.tm_mday = 1;
    newYear.tm_hour = 10;
    newYear.tm_isdst = -1;
    ASSERT_EQ(RTXTime::SetCurrentTime(&newYear), 0);

    OsTimeStruct t;
    OsTime::GetTime(t);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 0);
    EXPECT_EQ(t.day, 0);
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.weekday, 1);  // a Monday
    char date[9];
    OsTime::GetDateString(date);
    EXPECT_STREQ(date, "01/01/24");
    EXPECT_NEAR(double(OsTime::GetTimeUnix()), double(PythonLocalToUnix("Europe/Berlin", {"2024-01-01T10:00:00"})[0]),
                60);

    // Setting through the structure: 31 December 2025, 23:59 (day 30 of
    // month 11).
    OsTimeStruct eve{};
    eve.year = 2025;
    eve.month = 11;
    eve.day = 30;
    eve.hour = 23;
    eve.minute = 59;
    ASSERT_TRUE(OsTime::SetTime(eve));
    OsTime::GetTime(t);
    EXPECT_EQ(t.year, 2025);
    EXPECT_EQ(t.month, 11);
    EXPECT_EQ(t.day, 30);
    char clock[9];
    OsTime::GetTimeString(clock);
    EXPECT_EQ(std::string(clock).substr(0, 6), "23:59:");
}

TEST(OsTimeTest, ABadStampReadsAsATimeNotACrash)
{
    ScopedZone zone("UTC");
    EXPECT_EQ(OsTime::StampToUnix(nullptr), 0);
    // Not a number: read as 0, every packed field zero. Month 0 of 1980 is
    // December 1979, and its day 0 is 30 November 1979.
    const int64_t t = OsTime::StampToUnix("garbage");
    OsTimeStruct s;
    OsTime::UnixToStruct(s, t);
    EXPECT_EQ(s.year, 1979);
    EXPECT_EQ(s.month, 10);
    EXPECT_EQ(s.day, 29);
}

}  // namespace
