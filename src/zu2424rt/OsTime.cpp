/*
 * Converts between seconds since 1970, the engine's structure, display strings and packed stamps,
 * with the C library's tm in local time as the common middle form. The current time comes from
 * RTXTime, and the interval timer reads the separate runtime clock.
 */
#include "zu2424rt/OsTime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/RuntimeClock.h"
#include "rtx/RTXTime.h"

namespace {

tm LocalTime(int64_t unixTime)
{
    tm t{};
    const time_t s = static_cast<time_t>(unixTime);
    localtime_r(&s, &t);
    return t;
}

void FillStruct(OsTimeStruct &out, const tm &t)
{
    out.year = static_cast<uint16_t>(t.tm_year + 1900);
    out.month = static_cast<uint8_t>(t.tm_mon);
    // The structure counts days from 0, as tm does months: 31 March becomes month 2, day 30.
    // FromStruct adds the 1 back.
    out.day = static_cast<uint8_t>(t.tm_mday - 1);
    out.hour = static_cast<uint8_t>(t.tm_hour);
    out.minute = static_cast<uint8_t>(t.tm_min);
    out.second = static_cast<uint8_t>(t.tm_sec);
    out.weekday = static_cast<uint8_t>(t.tm_wday);
}

tm FromStruct(const OsTimeStruct &in)
{
    tm t{};
    t.tm_year = int(in.year) - 1900;
    t.tm_mon = in.month;
    t.tm_mday = int(in.day) + 1;
    t.tm_hour = in.hour;
    t.tm_min = in.minute;
    t.tm_sec = in.second;
    // The library decides whether daylight saving is in effect at that time.
    t.tm_isdst = -1;
    return t;
}

}  // namespace

void OsTime::GetTime(OsTimeStruct &t) { FillStruct(t, LocalTime(GetTimeUnix())); }

bool OsTime::SetTime(OsTimeStruct &t)
{
    tm local = FromStruct(t);
    return RTXTime::SetCurrentTime(&local) == 0;
}

void OsTime::GetTimeString(char *buffer)
{
    const tm t = LocalTime(GetTimeUnix());
    // Each modulo holds its field to two digits, so the text fills exactly eight characters and
    // the terminator.
    std::snprintf(buffer, 9, "%02u:%02u:%02u", unsigned(t.tm_hour) % 100u, unsigned(t.tm_min) % 100u,
                  unsigned(t.tm_sec) % 100u);
}

void OsTime::GetDateString(char *buffer)
{
    const tm t = LocalTime(GetTimeUnix());
    std::snprintf(buffer, 9, "%02u/%02u/%02u", unsigned(t.tm_mon + 1) % 100u, unsigned(t.tm_mday) % 100u,
                  unsigned(t.tm_year + 1900) % 100u);
}

int64_t OsTime::GetTimeUnix() { return RTXTime::RealTimeClock(); }

int64_t OsTime::StructToUnix(OsTimeStruct &t)
{
    // mktime normalises the tm it is given, so it works on this copy and the caller's structure
    // stays as it was.
    tm local = FromStruct(t);
    return static_cast<int64_t>(mktime(&local));
}

void OsTime::UnixToStruct(OsTimeStruct &t, int64_t unixTime) { FillStruct(t, LocalTime(unixTime)); }

void OsTime::UnixToStamp(char *buffer, int64_t unixTime)
{
    const tm t = LocalTime(unixTime);
    std::snprintf(buffer, kStampSize, "%10.10lu", RTXTime::GetDOSDateTime(&t));
}

int64_t OsTime::StampToUnix(const char *stamp)
{
    if (stamp == nullptr)
        return 0;
    const unsigned long packed = std::strtoul(stamp, nullptr, 10);
    tm t{};
    // The mask drops what a 64-bit unsigned long may hold above the 32 packed bits. Text that does
    // not start with a number parses as 0.
    RTXTime::DOS2Time(packed & 0xFFFFFFFFUL, &t);
    // Daylight saving as in effect at that time, as UnixToStamp packed it;
    // taking it as never in effect would read every summer stamp one hour off.
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
}

CTimer::CTimer(const char * /*name*/) {}

void CTimer::start() { mStartUs = platform::RuntimeClock::Now(); }

// Measures from the last start and leaves it in place, so repeated stops give growing times;
// 2,500,000 us reads as 2.5.
void CTimer::stop() { mElapsed = double(platform::RuntimeClock::Now() - mStartUs) / 1e6; }

// Wraps to 0 after 2^32 ms, about 49.7 days. Unsigned 32-bit differences stay right across the
// wrap: 5 - 4294967290 gives 11.
uint32_t CTimer::GetFreeRunningMsec() { return static_cast<uint32_t>(platform::RuntimeClock::Now() / 1000); }
