#include "rtx/VersionStamp.h"

#include <sys/stat.h>

#include <atomic>
#include <ctime>

#include "rtx/RTXTime.h"

namespace {

unsigned EncodeMinor(unsigned minor)
{
    if (minor % 2 == 0 || minor > 17)
        return minor / 2;
    return minor / 2 + 50;
}

void Set(unsigned *out, unsigned value)
{
    if (out)
        *out = value;
}

std::atomic<VersionStamp::ProgramVersionReader> gReader{nullptr};

// The running program's own version record, through the installed reader;
// without one only the modification time of its file is read (0 when
// unreadable).
int ReadProgramVersion(long *modified, unsigned *major, unsigned *minor, unsigned *build, unsigned *type)
{
    if (VersionStamp::ProgramVersionReader reader = gReader.load())
        return reader(modified, major, minor, build, type);
    struct stat st {};
    *modified = stat("/proc/self/exe", &st) == 0 ? long(st.st_mtime) : 0;
    return 0;
}

}  // namespace

unsigned short VersionStamp::VerToTime(unsigned major, unsigned minor)
{
    return (unsigned short)(major * 2048 + EncodeMinor(minor) * 32 + 31);
}

int VersionStamp::TimeToVer(unsigned short word, unsigned *major, unsigned *minor)
{
    if ((word & 31) != 31) {
        Set(major, 255);
        Set(minor, 255);
        return 0;
    }
    unsigned field = (word >> 5) & 63;
    Set(major, unsigned(word >> 11) & 31);
    Set(minor, field < 50 ? field * 2 : field * 2 - 99);
    return 1;
}

int VersionStamp::GetVersion(const char *path, unsigned *major, unsigned *minor, unsigned *build, unsigned *type)
{
    Set(major, 0);
    Set(minor, 0);
    Set(build, 0);
    Set(type, 0);
    if (path)
        return 0;
    long modified = 0;
    unsigned ma = 0, mi = 0, bu = 0, ty = 0;
    if (ReadProgramVersion(&modified, &ma, &mi, &bu, &ty) == 1) {
        Set(major, ma);
        Set(minor, mi);
        Set(build, bu);
        Set(type, ty);
        return 1;
    }
    if (modified == 0)
        return 0;
    // Without a version record the file's time may carry a stamp. It is
    // read as the FAT time word of the modification time: raw seconds since
    // 1970 would pass for a stamp in one file of 32 by chance.
    time_t when = time_t(modified);
    tm local{};
    if (!localtime_r(&when, &local))
        return 0;
    unsigned stampMajor = 0, stampMinor = 0;
    if (!TimeToVer(RTXTime::GetDOSTime(&local), &stampMajor, &stampMinor))
        return 0;
    Set(major, stampMajor);
    Set(minor, stampMinor);
    return 1;
}

void VersionStamp::ProgramVersion(ProgramVersionReader reader) { gReader = reader; }
