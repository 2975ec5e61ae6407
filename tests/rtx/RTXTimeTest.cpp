/*
 * Checks the conversions between calendar time and packed DOS words, the unit's own clock, version
 * numbers stored as time words, and the running average. The clock tests work in a temporary unit
 * home, where the clock is an offset from the host's time, so setting it leaves the host alone.
 * Comparisons with the running clock allow a little slack, because seconds pass between two reads.
 * TimeTest pins the time zone for the tests that depend on local time and puts the old one back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/Status.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"
#include "rtx/RunningAverage.h"
#include "rtx/VersionStamp.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace {

// Runs each test under a fixed time zone with summer time.
class TimeTest : public ::testing::Test {
protected:
    // Saves TZ before replacing it. The hadTz flag tells an unset variable from an empty one, so
    // TearDown can restore either; tzset must follow each change for the C library to take up the
    // new zone.
    void SetUp() override
    {
        const char *old = std::getenv("TZ");
        hadTz = old != nullptr;
        if (old)
            savedTz = old;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Takes ordinary calendar numbers, with month 1 for January, and converts them to the offsets
    // tm uses. A tm_isdst of -1 makes mktime work out from the zone whether summer time applies.
    static time_t Local(int year, int month, int day, int hour, int minute, int second)
    {
        tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        return mktime(&t);
    }
    bool hadTz = false;
    std::string savedTz;
};

TEST_F(TimeTest, DateAndTimeWordsPackAndUnpack)
{
    tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 11;
    t.tm_hour = 8;
    t.tm_min = 15;
    t.tm_sec = 3;
    // The year field counts from 1980: tm_year 126 is 2026, which gives 46. The month becomes
    // 1-based, so tm_mon 11 is stored as 12.
    EXPECT_EQ(RTXTime::GetDOSDate(&t), (46 << 9) | (12 << 5) | 11);
    // Seconds are stored halved and rounded down: 3 becomes 1, which unpacks to 2 below.
    EXPECT_EQ(RTXTime::GetDOSTime(&t), (8 << 11) | (15 << 5) | 1);
    unsigned long dateTime = RTXTime::GetDOSDateTime(&t);
    EXPECT_EQ(dateTime, ((unsigned long)RTXTime::GetDOSDate(&t) << 16) | RTXTime::GetDOSTime(&t));

    tm back;
    // The filler makes a field that DOS2Time fails to write stand out, including weekday, day of
    // year and summer-time flag, which must come back as 0.
    std::memset(&back, 0x55, sizeof back);
    RTXTime::DOS2Time(dateTime, &back);
    EXPECT_EQ(back.tm_year, 126);
    EXPECT_EQ(back.tm_mon, 11);
    EXPECT_EQ(back.tm_mday, 11);
    EXPECT_EQ(back.tm_hour, 8);
    EXPECT_EQ(back.tm_min, 15);
    EXPECT_EQ(back.tm_sec, 2);  // two-second steps
    EXPECT_EQ(back.tm_wday, 0);
    EXPECT_EQ(back.tm_yday, 0);
    EXPECT_EQ(back.tm_isdst, 0);

    // Years a FAT date cannot carry are held at its ends, leaving month and
    // day intact.
    t.tm_year = 79;
    // 1979 is held at field 0, the year 1980, and 2200 further down at 127, the year 2107.
    EXPECT_EQ(RTXTime::GetDOSDate(&t), (0 << 9) | (12 << 5) | 11);
    t.tm_year = 300;
    EXPECT_EQ(RTXTime::GetDOSDate(&t), (127 << 9) | (12 << 5) | 11);
}

// The words must be the ones another FAT writer puts in a directory entry
// for the same instant: mcopy stamps files copied with -m with their
// modification time.
TEST_F(TimeTest, WordsAgreeWithTheDirectoryEntriesMtoolsWrites)
{
    if (std::system("command -v mcopy >/dev/null && command -v mkfs.fat >/dev/null") != 0)
        GTEST_SKIP() << "mtools or dosfstools not installed";
    morva::test::TempDir dir("fat-time");
    std::string image = dir / "disk.img";
    ASSERT_EQ(std::system(("mkfs.fat -C '" + image + "' 1440 >/dev/null").c_str()), 0);

    const time_t instants[] = {
        Local(2026, 12, 11, 8, 15, 2),  // winter
        Local(2026, 7, 1, 23, 59, 59),  // summer, odd seconds
        Local(1980, 1, 1, 0, 0, 0),     // the first day a FAT date has
        Local(2099, 12, 31, 12, 34, 56), Local(2004, 2, 29, 3, 4, 5),
    };
    std::string files;
    for (size_t i = 0; i < std::size(instants); ++i) {
        std::string path = dir / ("t" + std::to_string(i) + ".txt");
        std::ofstream(path) << "x";
        // The pair is access time and modification time; the second is the one mcopy -m carries
        // over.
        timespec times[2] = {{instants[i], 0}, {instants[i], 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        files += " '" + path + "'";
    }
    std::string copy = "MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' -m" + files + " ::";
    ASSERT_EQ(std::system(copy.c_str()), 0);

    std::ifstream in(image, std::ios::binary);
    std::vector<unsigned char> disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(disk.size(), 512u);
    // FAT stores its numbers low byte first.
    auto u16 = [&](size_t at) { return unsigned(disk[at] | (disk[at + 1] << 8)); };
    // The root directory follows the reserved sectors and the FAT copies. With 1 reserved sector
    // and 2 copies of 9 sectors, at 512 bytes a sector, it starts at 19 * 512 = 9728.
    size_t root = (u16(14) + disk[16] * u16(22)) * u16(11);
    for (size_t i = 0; i < std::size(instants); ++i) {
        char name[32];
        // Directory names are 11 bytes, upper case, padded with spaces and without the dot: t0.txt
        // is T0, six spaces, then TXT.
        std::snprintf(name, sizeof name, "T%-7zuTXT", i);
        size_t entry = root;
        // Entries are 32 bytes long and a first byte of 0 marks the end of the list. The size
        // check comes first so that neither read leaves the image.
        while (entry + 32 <= disk.size() && disk[entry] && std::memcmp(&disk[entry], name, 11) != 0)
            entry += 32;
        ASSERT_TRUE(entry + 32 <= disk.size() && disk[entry]) << name;
        tm local{};
        localtime_r(&instants[i], &local);
        // An entry holds the write time at byte 22 and the write date at byte 24. The words carry
        // local time, hence the localtime_r conversion.
        EXPECT_EQ(RTXTime::GetDOSTime(&local), u16(entry + 22)) << name;
        EXPECT_EQ(RTXTime::GetDOSDate(&local), u16(entry + 24)) << name;
    }
}

TEST_F(TimeTest, UnitClockIsAnOffsetKeptInTheUnitHome)
{
    morva::test::ScopedUnitHome home;
    long hostBefore = long(std::time(nullptr));
    EXPECT_LE(std::labs(RTXTime::RealTimeClock() - hostBefore), 2);

    tm wanted{};
    wanted.tm_year = 101;
    wanted.tm_mon = 1;
    wanted.tm_mday = 3;
    wanted.tm_hour = 4;
    wanted.tm_min = 5;
    wanted.tm_sec = 6;
    wanted.tm_isdst = -1;
    ASSERT_EQ(RTXTime::SetCurrentTime(&wanted), 0);
    time_t target = Local(2001, 2, 3, 4, 5, 6);
    EXPECT_LE(std::labs(RTXTime::RealTimeClock() - long(target)), 2);
    // The host clock is untouched.
    EXPECT_LE(std::labs(long(std::time(nullptr)) - hostBefore), 60);

    char stamp[RTXTime::kFilenameStampSize];
    RTXTime::Time2Filename(stamp);
    // Compares up to the minutes, because the clock keeps running after it is set. Starting at
    // second 6 leaves over 50 seconds before the minute changes.
    EXPECT_EQ(std::string(stamp).substr(0, 21), "2001 02 03 Sat 04_05_");
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4} \d\d \d\d [A-Z][a-z]{2} \d\d_\d\d_\d\d)"))) << stamp;

    // Another unit home has its own clock; coming back reads the stored one.
    std::string first = home.Path();
    {
        morva::test::ScopedUnitHome other;
        EXPECT_LE(std::labs(RTXTime::RealTimeClock() - long(std::time(nullptr))), 2);
        // Pointing the variable back at the first home must bring its offset back, so an offset
        // remembered from the other home would fail here.
        setenv("MORVA_ROOT", first.c_str(), 1);
        EXPECT_LE(std::labs(RTXTime::RealTimeClock() - long(target)), 2);
    }
    EXPECT_EQ(RTXTime::SetCurrentTime(nullptr), B_BAD_VALUE);
}

TEST_F(TimeTest, SetFromADOSDateTimeLetsTheZoneDecideSummerTime)
{
    morva::test::ScopedUnitHome home;
    tm summer{};
    summer.tm_year = 126;
    summer.tm_mon = 6;
    summer.tm_mday = 1;
    summer.tm_hour = 12;
    // The packed word has no summer-time flag. Noon on 1 July must come back as 12; read as winter
    // time in this zone it would come back as 13.
    unsigned long dateTime = RTXTime::GetDOSDateTime(&summer);
    ASSERT_EQ(RTXTime::SetDOSDateTime(dateTime), 0);
    tm now;
    RTXTime::GetCurrentTime(&now);
    EXPECT_EQ(now.tm_year, 126);
    EXPECT_EQ(now.tm_mon, 6);
    EXPECT_EQ(now.tm_mday, 1);
    EXPECT_EQ(now.tm_hour, 12);
    EXPECT_LE(now.tm_min * 60 + now.tm_sec, 5);

    // Field values no date has are refused.
    const unsigned long bad[] = {
        dateTime & ~(15ul << 21),                 // month 0
        dateTime | (13ul << 21),                  // month 13
        dateTime & ~(31ul << 16),                 // day 0
        (dateTime & ~(31ul << 11)) | (24 << 11),  // hour 24
        dateTime | 30,                            // 60 seconds
    };
    // Each word changes one field of a valid value. The date word lies 16 bits up, so the day
    // starts at bit 16 and the month at bit 21, while the hour starts at bit 11.
    for (unsigned long b : bad)
        EXPECT_EQ(RTXTime::SetDOSDateTime(b), B_BAD_VALUE) << std::hex << b;
}

TEST(VersionStampTest, KnownStamps)
{
    // 13951 is 6 * 2048 + 1663, which puts major version 6 in the top five bits, where a DOS time
    // word holds the hour.
    EXPECT_EQ(VersionStamp::VerToTime(6, 3), 13951);
    unsigned major = 0, minor = 0;
    EXPECT_EQ(VersionStamp::TimeToVer(13951, &major, &minor), 1);
    EXPECT_EQ(major, 6u);
    EXPECT_EQ(minor, 3u);

    EXPECT_EQ(VersionStamp::VerToTime(6, 19), VersionStamp::VerToTime(6, 18));
    EXPECT_EQ(VersionStamp::TimeToVer(VersionStamp::VerToTime(6, 19), &major, &minor), 1);
    EXPECT_EQ(minor, 18u);

    unsigned short notAStamp = (6 << 11) | (3 << 5) | 30;
    EXPECT_EQ(VersionStamp::TimeToVer(notAStamp, &major, &minor), 0);
    // A word that is no stamp overwrites both outputs with 255, so the 6 and 18 left from the call
    // before cannot pass for a result.
    EXPECT_EQ(major, 255u);
    EXPECT_EQ(minor, 255u);
}

TEST(VersionStampTest, RoundTripsEveryVersionItCanHold)
{
    for (unsigned major = 0; major < 32; ++major) {
        for (unsigned minor = 0; minor < 100; ++minor) {
            unsigned short word = VersionStamp::VerToTime(major, minor);
            unsigned ma = 0, mi = 0;
            ASSERT_EQ(VersionStamp::TimeToVer(word, &ma, &mi), 1);
            EXPECT_EQ(ma, major);
            // Odd minors above 17 share the word of the even one below.
            unsigned expected = (minor % 2 == 1 && minor > 17) ? minor - 1 : minor;
            EXPECT_EQ(mi, expected) << major << "." << minor;
        }
    }
}

TEST(VersionStampTest, ProgramWithoutVersionRecordHasNoVersion)
{
    // Preset to 9 so that a sum of 0 proves all four outputs were cleared, even though the call
    // reports no version.
    unsigned major = 9, minor = 9, build = 9, type = 9;
    EXPECT_EQ(VersionStamp::GetVersion("/some/file", &major, &minor, &build, &type), 0);
    EXPECT_EQ(major + minor + build + type, 0u);
    major = minor = build = type = 9;
    // The test program's own file time is a real time, never a stamp.
    EXPECT_EQ(VersionStamp::GetVersion(nullptr, &major, &minor, &build, &type), 0);
    EXPECT_EQ(major + minor + build + type, 0u);
    EXPECT_EQ(VersionStamp::GetVersion(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(RunningAverageTest, WindowFillAndRounding)
{
    RunningAverage avg(4);
    EXPECT_EQ(avg.NewSample(1), 0);
    EXPECT_EQ(avg.NewSample(2), 0);
    EXPECT_EQ(avg.NewSample(3), 0);
    // The return value is 1 on the sample that fills the window, here the fourth, and 0 again on
    // the next.
    EXPECT_EQ(avg.NewSample(4), 1);
    EXPECT_EQ(avg.Total(), 10);
    EXPECT_EQ(avg.Average(), 3);     // (10 + 2) / 4
    EXPECT_EQ(avg.NewSample(5), 0);  // replaces the 1
    EXPECT_EQ(avg.Total(), 14);

    avg.Reset();
    avg.NewSample(-1);
    avg.NewSample(-2);
    // The divisor is the full window of 4 although two samples have arrived, so empty slots count
    // as zero. Half the window is added with the sign of the total, which rounds halves away from
    // zero.
    EXPECT_EQ(avg.Average(), -1);  // (-3 - 2) / 4, toward zero
    avg.NewSample(-3);
    EXPECT_EQ(avg.Average(), -2);  // -6 / 4 = -1.5, away from zero

    // With an argument, Average presets the window as if it were filled with that value: 4 * 7 =
    // 28.
    avg.Average(7);
    EXPECT_EQ(avg.Total(), 28);
    EXPECT_EQ(avg.Average(), 7);
    EXPECT_EQ(avg.WindowSize(), 4);
}

TEST(RunningAverageTest, EmptyWindowCountsAsOne)
{
    RunningAverage avg(0);
    // A size of 0 is raised to 1, so the average has no zero divisor and the first sample already
    // fills the window.
    EXPECT_EQ(avg.WindowSize(), 1);
    EXPECT_EQ(avg.NewSample(5), 1);
    EXPECT_EQ(avg.Average(), 5);
}

}  // namespace

TEST_F(TimeTest, ClockFileOffsetIsRangeCheckedJunkMeansHostClock)
{
    struct Case {
        const char *text;
        long offset;
        bool logged;
    };
    const Case cases[] = {
        {"3600\n", 3600, false},
        {"  -86400  \n", -86400, false},
        {"9223372036854775807\n", 0, true},  // would overflow the time sum
        {"-9223372036854775808\n", 0, true},
        {"99999999999999999999\n", 0, true},  // beyond a 64-bit number
        {"5000000000\n", 0, true},            // about 158 years: out of range
        {"junk\n", 0, true},
        {"12abc\n", 0, true},
    };
    for (const Case &c : cases) {
        morva::test::ScopedUnitHome home;
        // The folder must exist first, since opening an ofstream creates the file but not its
        // directory.
        platform::MakeFolders(platform::FolderPath(platform::Folder::Devices));
        std::ofstream(platform::FolderPath(platform::Folder::Devices) + "/clock") << c.text;
        morva::test::LogCapture log;
        RTXDebug::DebugFlag(1);
        long host = long(std::time(nullptr));
        // Taking off the host time and the expected offset leaves just the delay between the
        // reads. For rejected text the expected offset is 0, so the unit clock must equal the
        // host's.
        EXPECT_LE(std::labs(RTXTime::RealTimeClock() - host - c.offset), 2) << c.text;
        EXPECT_EQ(log.Count("not a usable offset") > 0, c.logged) << c.text;
        char stamp[RTXTime::kFilenameStampSize];
        RTXTime::Time2Filename(stamp);
        EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4} \d\d \d\d [A-Z][a-z]{2} \d\d_\d\d_\d\d)"))) << stamp;
    }
}

TEST_F(TimeTest, SettingAClockFarOutOfRangeIsRefused)
{
    morva::test::ScopedUnitHome home;
    tm far{};
    far.tm_year = 7000;  // the year 8900
    far.tm_mday = 1;
    far.tm_isdst = -1;
    EXPECT_EQ(RTXTime::SetCurrentTime(&far), B_BAD_VALUE);
    // A refused time must leave the clock as it was, still on host time in this fresh home.
    EXPECT_LE(std::labs(RTXTime::RealTimeClock() - long(std::time(nullptr))), 2);
}
