#include "rtx/RTXTime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/Folders.h"
#include "platform/Status.h"
#include "rtx/RTXDebug.h"

namespace {

// The unit clock's offset from the host clock, in seconds, cached for the
// unit home it was read from.
struct ClockState {
    std::mutex mutex;
    std::string file;  // empty: not read yet
    long long offset = 0;
};

std::atomic<unsigned> gClockGeneration{0};

ClockState &State()
{
    static ClockState *state = new ClockState;
    return *state;
}

std::string ClockFile() { return platform::FolderPath(platform::Folder::Devices) + "/clock"; }

// The largest offset from the host clock the unit clock accepts, either
// way: 150 years, enough for any date a FAT volume can stamp. Anything
// larger is a damaged or hand-edited file.
constexpr long long kMaxOffsetSeconds = 150LL * 366 * 24 * 3600;

// The offset a clock file's text holds: one decimal number, blanks around
// it allowed. False for junk or a value out of range.
bool ParseOffset(const char *text, long long *offset)
{
    errno = 0;
    char *end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
        ++end;
    if (*end || value > kMaxOffsetSeconds || value < -kMaxOffsetSeconds)
        return false;
    *offset = value;
    return true;
}

// Reads the offset of the current unit home (caller holds the mutex). A
// clock file that holds no usable offset counts as offset 0; *rejected is
// set then, for the caller to log once the mutex is released.
long long Offset(ClockState &s, bool *rejected)
{
    std::string file = ClockFile();
    if (file == s.file)
        return s.offset;
    s.file = file;
    s.offset = 0;
    if (FILE *f = std::fopen(file.c_str(), "r")) {
        char text[64] = {};
        size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = 0;
        if (!ParseOffset(text, &s.offset))
            *rejected = true;
    }
    return s.offset;
}

// Stores the offset: written to a temporary file and renamed over the old.
bool StoreOffset(ClockState &s, long long offset)
{
    s.file = ClockFile();
    s.offset = offset;
    std::string folder = platform::FolderPath(platform::Folder::Devices);
    if (!platform::MakeFolders(folder))
        return false;
    std::string temp = s.file + ".tmp";
    FILE *f = std::fopen(temp.c_str(), "w");
    if (!f)
        return false;
    bool ok = std::fprintf(f, "%lld\n", offset) > 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), s.file.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

void LocalNow(tm *t)
{
    std::memset(t, 0, sizeof *t);
    time_t now = time_t(RTXTime::RealTimeClock());
    localtime_r(&now, t);
}

}  // namespace

long RTXTime::RealTimeClock()
{
    ClockState &s = State();
    bool rejected = false;
    long now;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        now = long(std::time(nullptr) + Offset(s, &rejected));
    }
    // Logged after the lock is released: debug lines read the unit clock.
    if (rejected)
        RTXDebug::Printf("RTXTime: the clock setting is not a usable offset; the host clock is used\n");
    return now;
}

unsigned RTXTime::ClockGeneration() { return gClockGeneration.load(std::memory_order_acquire); }

void RTXTime::GetCurrentTime(tm *t)
{
    if (t)
        LocalNow(t);
}

int RTXTime::SetCurrentTime(tm *t)
{
    if (!t)
        return B_BAD_VALUE;
    tm copy = *t;
    time_t wanted = mktime(&copy);
    if (wanted == time_t(-1))
        return B_BAD_VALUE;
    long long offset = (long long)wanted - (long long)std::time(nullptr);
    if (offset > kMaxOffsetSeconds || offset < -kMaxOffsetSeconds)
        return B_BAD_VALUE;
    ClockState &s = State();
    bool stored;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        stored = StoreOffset(s, offset);
    }
    gClockGeneration.fetch_add(1, std::memory_order_release);
    // Logged after the lock is released: debug lines read the unit clock.
    if (!stored)
        RTXDebug::Printf("RTXTime: the clock setting could not be stored\n");
    return B_OK;
}

int RTXTime::SetDOSDateTime(unsigned long dateTime)
{
    tm t;
    DOS2Time(dateTime, &t);
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59)
        return B_BAD_VALUE;
    // A FAT date-time says nothing of summer time: let the zone decide.
    t.tm_isdst = -1;
    return SetCurrentTime(&t);
}

unsigned short RTXTime::GetDOSTime(const tm *t)
{
    tm now;
    if (!t) {
        LocalNow(&now);
        t = &now;
    }
    unsigned hour = unsigned(t->tm_hour) & 31;
    unsigned minute = unsigned(t->tm_min) & 63;
    unsigned seconds = (unsigned(t->tm_sec) / 2) & 31;
    return (unsigned short)((hour << 11) | (minute << 5) | seconds);
}

unsigned short RTXTime::GetDOSDate(const tm *t)
{
    tm now;
    if (!t) {
        LocalNow(&now);
        t = &now;
    }
    int year = t->tm_year - 80;
    year = year < 0 ? 0 : year > 127 ? 127 : year;
    unsigned month = unsigned(t->tm_mon + 1) & 15;
    unsigned day = unsigned(t->tm_mday) & 31;
    return (unsigned short)((unsigned(year) << 9) | (month << 5) | day);
}

unsigned long RTXTime::GetDOSDateTime(const tm *t)
{
    tm now;
    if (!t) {
        LocalNow(&now);
        t = &now;
    }
    return ((unsigned long)GetDOSDate(t) << 16) | GetDOSTime(t);
}

void RTXTime::DOS2Time(unsigned long v, tm *t)
{
    if (!t)
        return;
    std::memset(t, 0, sizeof *t);
    t->tm_sec = int(v & 31) * 2;
    t->tm_min = int((v >> 5) & 63);
    t->tm_hour = int((v >> 11) & 31);
    t->tm_mday = int((v >> 16) & 31);
    t->tm_mon = int((v >> 21) & 15) - 1;
    t->tm_year = int((v >> 25) & 127) + 80;
}

void RTXTime::Time2Filename(char *buffer)
{
    if (!buffer)
        return;
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    tm t;
    LocalNow(&t);
    const char *day = t.tm_wday >= 0 && t.tm_wday < 7 ? kDays[t.tm_wday] : "   ";
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d %02d %02d %3s %02d_%02d_%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  day, t.tm_hour, t.tm_min, t.tm_sec);
    // Only a year past 9999 could make it longer; the stamp is cut there.
    size_t n = std::min(std::strlen(stamp), kFilenameStampSize - 1);
    std::memcpy(buffer, stamp, n);
    buffer[n] = 0;
}
