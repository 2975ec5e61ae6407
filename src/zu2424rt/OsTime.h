// The engine's calendar time and its time stamps.
//
// The current time is the unit's clock (RTXTime: the host clock plus the
// unit's offset; the host clock itself is never set). Every conversion uses
// local time and lets the C library decide whether daylight saving is in
// effect, so a stamp or structure reads back as the time it was made from
// in any zone.
//
// Time stamp string: the local time packed in the FAT date-time layout
// (bits 25-31 year - 1980, 21-24 month 1-12, 16-20 day 1-31, 11-15 hour,
// 5-10 minute, 0-4 seconds / 2) printed as "%10.10lu", ten decimal digits.
// A stamp keeps even seconds only: an odd second reads back one earlier.
#pragma once

#include <cstdint>

struct OsTimeStruct {
    uint16_t year = 0;  // the full year, such as 2003
    uint8_t month = 0;  // 0 = January
    uint8_t day = 0;    // day of the month less one, 0 to 30
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t weekday = 0;  // 0 = Sunday
};

class OsTime {
public:
    // Size of a time stamp string with its terminator.
    static constexpr int kStampSize = 11;

    static void GetTime(OsTimeStruct &t);
    // Sets the unit's clock; false when the structure is not a time.
    static bool SetTime(OsTimeStruct &t);
    // "%02d:%02d:%02d" hour, minute, second; `buffer` holds nine bytes.
    static void GetTimeString(char *buffer);
    // "%02d/%02d/%02d" month 1-12, day 1-31, year modulo 100.
    static void GetDateString(char *buffer);
    // Seconds since 1970 of the unit's clock.
    static int64_t GetTimeUnix();
    static int64_t StructToUnix(OsTimeStruct &t);
    static void UnixToStruct(OsTimeStruct &t, int64_t unixTime);
    // Writes the time stamp string of `unixTime` into `buffer` (kStampSize).
    static void UnixToStamp(char *buffer, int64_t unixTime);
    // Seconds since 1970 of a time stamp string; 0 for a null one.
    static int64_t StampToUnix(const char *stamp);
};

// Measures an interval on the runtime clock, in seconds.
class CTimer {
public:
    explicit CTimer(const char *name = nullptr);
    virtual ~CTimer() = default;

    void start();
    void stop();
    double getElapsedTime() const { return mElapsed; }
    // Ticks per second of the clock the timer reads.
    static uint32_t getResolution() { return 1000000; }
    // The runtime clock in milliseconds, truncated to 32 bits.
    static uint32_t GetFreeRunningMsec();

private:
    int64_t mStartUs = 0;
    double mElapsed = 0;
};
