// Time and date routines: the unit's clock, broken-down local time, the
// packed 16-bit date and time words of the FAT file system, and the time
// stamp in log-file names.
//
// The unit's clock is the host's clock plus an offset that SetCurrentTime
// changes; the host clock itself is never set. The offset is kept in the
// unit's home, so the clock keeps its setting across starts as a battery
// clock would.
//
// FAT time word: bits 15-11 hour, 10-5 minute, 4-0 seconds / 2. FAT date
// word: bits 15-9 year - 1980, 8-5 month (1-12), 4-0 day. A FAT date-time is
// the date word in the high half and the time word in the low half.
#pragma once

#include <cstddef>

struct tm;

class RTXTime {
public:
    // Length of a file-name stamp with its terminator ("2026 12 11 Fri 08_15_02").
    static constexpr size_t kFilenameStampSize = 24;

    // Clears *t and fills it with the unit's current local time.
    static void GetCurrentTime(tm *t);
    // Seconds since 1970 of the unit's clock.
    static long RealTimeClock();
    // A number that changes whenever the unit clock is set, so a caller may
    // keep a converted time for the rest of a host second until it does.
    static unsigned ClockGeneration();
    // Sets the unit's clock to the given local time; 0, or B_BAD_VALUE when
    // the time cannot be converted.
    static int SetCurrentTime(tm *t);
    // Sets the unit's clock from a FAT date-time; B_BAD_VALUE when a field
    // is out of range.
    static int SetDOSDateTime(unsigned long dateTime);

    // The FAT time word, date word and date-time of *t, or of the current
    // time when t is null. Years outside 1980-2107 are held at the nearest
    // year a FAT date can carry.
    static unsigned short GetDOSTime(const tm *t);
    static unsigned short GetDOSDate(const tm *t);
    static unsigned long GetDOSDateTime(const tm *t);
    // Clears *t and unpacks a FAT date-time into it (seconds, minutes, hours,
    // day, month - 1, years since 1900); the other members stay 0.
    static void DOS2Time(unsigned long dateTime, tm *t);

    // Writes the current local time as "%04d %02d %02d %3s %02d_%02d_%02d"
    // (year, month, day, weekday, hour, minute, second) into `buffer`, which
    // must hold kFilenameStampSize characters.
    static void Time2Filename(char *buffer);
};
