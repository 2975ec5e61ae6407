/*
 * Gathers facts about the machine and the program and turns them into a processor name, version
 * globals, network details and a configuration report. Questions about the hardware go through one
 * replaceable provider, held in an atomic pointer that starts at the Linux one. The report is
 * collected once into a SystemConfig and then written as text, as LCD pages, or both, so the two
 * forms agree. Its version line is built from globals that MORVA_GetVersion updates, so that call
 * has to come before the report. The cursor state and its hook stand apart and share nothing with
 * the rest.
 */
#include "shell/SystemInfo.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "file/FileSystem.h"
#include "platform/Status.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXDriver.h"
#include "settings/MorvaGlobals.h"

#ifndef MORVA_VERSION_MAJOR
// Only the major macro is tested, so a build that defines it must define the other two as well.
#define MORVA_VERSION_MAJOR 0
#define MORVA_VERSION_MINOR 0
#define MORVA_VERSION_PATCH 0
#endif

// Points at string literals and is never freed; MORVA_GetVersion replaces it together with the
// type letter.
const char *MORVA_buildTypeString = "Final";
long long MORVA_bootDateTime = 0;

namespace {

// ---------------------------------------------------------------- formatting

std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 511 characters, because vsnprintf keeps the last byte of the buffer for the
// terminator. Longer report lines lose their end without any notice.
std::string Format(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Copies text into a fixed field, cut to fit, always terminated.
template <size_t N>
void Put(char (&field)[N], const std::string &text)
{
    // N is deduced from the array, so a caller cannot pass a wrong size. Going through "%s" keeps
    // a percent sign in the text from being read as a format.
    std::snprintf(field, N, "%s", text.c_str());
}

// Formats in the local time zone. The text is empty when the time cannot be converted, and also
// when the result does not fit the 64 bytes, as strftime then returns 0.
std::string TimeText(long long seconds, const char *fmt)
{
    time_t t = time_t(seconds);
    struct tm tm {};
    if (!localtime_r(&t, &tm))
        return "";
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    return std::string(buf, n);
}

// ------------------------------------------------------------ Linux provider

class LinuxProvider : public SystemInfoProvider {
public:
    bool Cpuid(uint32_t leaf, CpuidRegs *r) override
    {
#if defined(__x86_64__) || defined(__i386__)
        unsigned a, b, c, d;
        // __get_cpuid first compares the leaf with the highest one the processor offers, so an
        // unsupported leaf gives false and leaves *r as it was.
        if (!__get_cpuid(leaf, &a, &b, &c, &d))
            return false;
        *r = {a, b, c, d};
        return true;
#else
        (void)leaf;  // no cpuid on this machine
        (void)r;     // no cpuid on this machine
        return false;
#endif
    }

    // Fills the record from uname, then looks for a clock figure in two places. When uname fails
    // the record is left untouched and only the status comes back; a missing clock or processor
    // field is no error and stays 0.
    int Platform(PlatformInfo *info) override
    {
        struct utsname u {};
        if (uname(&u) != 0)
            return platform::StatusFromErrno(errno);
        info->osName = u.sysname;
        info->kernelName = u.release;
        info->buildDate = u.version;
        info->buildTime = "";
        unsigned maj = 0, min = 0, patch = 0;
        std::sscanf(u.release, "%u.%u.%u", &maj, &min, &patch);
        // Packs the release into one number with eight bits each for the two lower parts: 6.1.20
        // becomes 6 * 65536 + 1 * 256 + 20 = 393492. The patch stops at 255 so that it cannot
        // spill into the middle part.
        info->version = (long long)maj << 16 | min << 8 | (patch > 255 ? 255 : patch);
        info->cpuClockHz = 0;
        // This file holds kilohertz, so 3400000 becomes 3400000000 Hz. It is missing on machines
        // without frequency scaling, and then the "cpu MHz" line below serves instead.
        std::ifstream freq("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
        long long khz = 0;
        if (freq >> khz)
            info->cpuClockHz = khz * 1000;
        std::ifstream cpuinfo("/proc/cpuinfo");
        std::string line;
        while (std::getline(cpuinfo, line)) {
            double mhz = 0;
            if (info->cpuClockHz == 0 && std::sscanf(line.c_str(), "cpu MHz : %lf", &mhz) == 1)
                info->cpuClockHz = (long long)(mhz * 1e6);
            // Blanks in a scan format match any run of spaces and tabs, which covers the padding
            // before the colon. A line that does not match leaves the field alone, so each line
            // can be tried against every pattern.
            std::sscanf(line.c_str(), "cpu family : %d", &info->cpuType);
            std::sscanf(line.c_str(), "stepping : %ld", &info->cpuRevision);
            if (line.empty())
                break;  // first processor only
        }
        return B_OK;
    }

    uint64_t InstalledMemory() override { return RTXMemory::InstalledMemory(); }

    int NetworkInterfaces(std::vector<NetInterfaceRecord> *list) override
    {
        // The socket carries no traffic; it is only the handle that the interface ioctl calls
        // below need.
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        if (s < 0)
            return platform::StatusFromErrno(errno);
        struct if_nameindex *names = if_nameindex();
        if (!names) {
            close(s);
            return errno == ENOBUFS || errno == ENOMEM ? err::NoMemory : err::UnknownError;
        }
        // The array from if_nameindex ends with an entry of index 0 and a null name. Its strings
        // are freed with it after the loop, which is why each record keeps its own copy of the
        // name.
        for (struct if_nameindex *n = names; n->if_index != 0 && n->if_name; ++n) {
            NetInterfaceRecord rec;
            rec.name = n->if_name;
            char link[512];
            std::string path = "/sys/class/net/" + rec.name + "/device/driver";
            // readlink does not terminate its result, so one byte is held back for that. The
            // driver is the last part of the link's target: a path ending in "/drivers/e1000e"
            // gives "e1000e". Without a link the driver stays empty, which later marks the
            // interface as virtual.
            ssize_t len = readlink(path.c_str(), link, sizeof link - 1);
            if (len > 0) {
                link[len] = '\0';
                const char *slash = std::strrchr(link, '/');
                rec.driver = slash ? slash + 1 : link;
            }
            struct ifreq req {};
            std::snprintf(req.ifr_name, sizeof req.ifr_name, "%s", n->if_name);
            rec.known = ioctl(s, SIOCGIFINDEX, &req) == 0;
            // The answers share one union, so it is cleared before the next request to keep the
            // index just read from showing through. The interface name lies outside the union and
            // survives.
            std::memset(&req.ifr_ifru, 0, sizeof req.ifr_ifru);
            if (ioctl(s, SIOCGIFHWADDR, &req) == 0) {
                rec.ethernet = req.ifr_hwaddr.sa_family == ARPHRD_ETHER;
                std::memcpy(rec.mac, req.ifr_hwaddr.sa_data, 6);
            } else {
                // Must follow the failed ioctl directly, since another call could change errno.
                rec.linkError = std::strerror(errno);
            }
            std::memset(&req.ifr_ifru, 0, sizeof req.ifr_ifru);
            if (ioctl(s, SIOCGIFADDR, &req) == 0 && req.ifr_addr.sa_family == AF_INET) {
                rec.hasIp = true;
                // Kept in network byte order, as inet_ntop expects it later.
                rec.ip = reinterpret_cast<struct sockaddr_in *>(&req.ifr_addr)->sin_addr.s_addr;
            }
            list->push_back(std::move(rec));
        }
        if_freenameindex(names);
        close(s);
        return 0;
    }

    // The audio interface, card driver and synchroniser are not part of the
    // program yet: no board is reported as installed.
    BoardInfo Boards() override
    {
        BoardInfo b;
        // Read at each call, so a changed setting shows at once. With adatChannels left at 0,
        // BoardRows reports "Not Installed" whatever this flag says.
        b.adatSecondGeneration = Tovel_adatLinkType == kAdatLinkTypeII;
        return b;
    }

    // Disk lines come from the file system manager once it exists.
    int DiskDevices(DiskDeviceInfo *, int) override { return 0; }

    long long ModifiedTime(const char *path) override
    {
        struct stat st {};
        // A null path stands for the running program: stat follows the /proc/self/exe link to the
        // executable itself.
        if (stat(path ? path : "/proc/self/exe", &st) != 0)
            return 0;
        return st.st_mtime;
    }

    bool VersionRecord(AppVersionRecord *record) override
    {
        // The three version parts map in order, so the patch number lands in the field called
        // minor.
        record->major = MORVA_VERSION_MAJOR;
        record->middle = MORVA_VERSION_MINOR;
        record->minor = MORVA_VERSION_PATCH;
        record->kind = 0;
        record->internal = 0;
        record->shortText = "MORVA";
        return true;
    }
};

LinuxProvider linuxProvider;
// The pointer is not owned. Replacing it does not wait for calls still running on the former
// provider, so an installed provider must outlive its last use.
std::atomic<SystemInfoProvider *> provider{&linuxProvider};

// ---------------------------------------------------------- processor names

constexpr uint32_t kVendorIntel = 0x756e6547;  // "Genu"
// EBX of leaf 0 holds the first four letters of the vendor text, lowest byte first: 0x41, 0x75,
// 0x74, 0x68 read as one number give 0x68747541.
constexpr uint32_t kVendorAmd = 0x68747541;    // "Auth"

// Picks a name by the brand index of leaf 1. Results start with a blank because they are appended
// to "Intel"; indexes 5, 13 and 16 have no entry and add nothing.
const char *IntelBrandText(int brand, int family, int model, int stepping)
{
    // Joins model and stepping into one comparable number: model 1 stepping 3 gives 19 and counts
    // as late, model 1 stepping 2 gives 18 and does not.
    const bool late = model * 16 + stepping > 18;
    switch (brand) {
    case 1:
    case 10:
    case 20: return " Celeron   ";
    case 2:
    case 4: return " PentiumIII";
    case 3: return family == 6 && model == 11 && stepping == 1 ? " Celeron   " : " PentiumIII Xeon";
    case 6: return " PentiumIII-M Mobile";
    case 7:
    case 15:
    case 19:
    case 23: return " Celeron Mobile";
    case 8: return family == 15 && late ? " Genuine   " : " Pentium 4 ";
    case 9: return " Pentium 4 ";
    // The family passed in is a four-bit value, so "above 14" means exactly 15.
    case 11: return family > 14 && late ? " Xeon      " : " Xeon MP   ";
    case 12: return " Xeon MP   ";
    case 14: return family > 14 && late ? " Pentium 4-M Mobile" : " Xeon      ";
    case 17:
    case 21: return " Genuine Mobile";
    case 18: return " Celeron M ";
    case 22: return " Pentium M ";
    default: return "";
    }
}

// The last resort for Intel, used when there is neither a brand string nor a brand index. It sees
// only the four-bit family and model, so one name may cover several products.
std::string IntelFamilyText(int family, int model)
{
    switch (family) {
    case 3: return " 386";
    case 4:
        switch (model) {
        case 0:
        case 1: return " 486 DX";
        case 2: return " 486 SX";
        case 3: return " 487/DX2";
        case 4: return " 486 SL";
        case 5: return " SX2";
        case 7: return " DX2 (Write-Back Enhanced";
        case 8: return " DX4";
        default: return " 486";
        }
    case 5:
        switch (model) {
        case 1: return " Pentium (60/66)";
        case 2: return " Pentium (75-200)";
        case 3: return " Pentium (for Intel486 systems)";
        case 4: return " PentiumMMX";
        default: return " Pentium   ";
        }
    case 6:
        switch (model) {
        case 1: return " PentiumPro";
        case 3: return " Pentium II Model 3";
        case 5: return " Pentium II/Xeon/Celeron Model 5";
        case 6: return " Celeron   Model 6";
        case 7: return " PentiumIII/Xeon Model 7";
        case 8: return " PentiumIII/Xeon/Celeron Model 8";
        case 9: return " Pentium M Model 9";
        case 10: return " PentiumIII Xeon Model A";
        case 11: return " PentiumIII Model B";
        case 13: return " Pentium M Model D";
        default: return " PentiumPro/II/III";
        }
    case 15: return Format(" Pentium 4 Model %X", model);
    default: return " Processor ";
    }
}

// The AMD counterpart, used without a brand string. Models are printed as one hexadecimal digit:
// family 6 model 10 gives " Duron/Athlon Model A".
std::string AmdFamilyText(int family, int model)
{
    switch (family) {
    case 4: return Format(" 486 Model %X", model);
    case 5:
        switch (model) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 6:
        case 7: return Format(" K6 Model %X  ", model);
        case 8: return " K6-2 Model 8";
        case 9: return " K6-III Mod 9";
        default: return Format(" K5/K6 Mod %X ", model);
        }
    case 6:
        switch (model) {
        case 1:
        case 2:
        case 4: return Format(" Athlon Mod %X", model);
        case 3: return " Duron Mod 3 ";
        case 6: return " Athlon MP/Mobile Athlon Model 6";
        case 7: return " Duron Mobile Model 7";
        default: return Format(" Duron/Athlon Model %X", model);
        }
    default: return " Processor   ";
    }
}

// ------------------------------------------------------------ network walk

// The adapter name for a record, as the stack's device path names it:
// records without a device behind them (loopback, virtual) are skipped.
bool AdapterOf(const NetInterfaceRecord &rec, std::string *adapter)
{
    if (rec.driver.empty())
        return false;
    *adapter = rec.driver.substr(0, 64);
    return true;
}

// Groups the bytes in pairs, so 1 to 6 come out as "0102.0304.0506".
std::string MacText(const uint8_t *m)
{
    return Format("%02x%02x.%02x%02x.%02x%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Walks the first two records of the interface list. `print` decides
// whether each adapter found is logged.
int WalkNetwork(std::string *adapter, std::string *ip, std::string *mac, bool print)
{
    std::vector<NetInterfaceRecord> list;
    int status = MORVA_SystemInfoProvider()->NetworkInterfaces(&list);
    // Only a negative status, meaning no socket, is logged. Positive ones pass to the caller
    // silently, and in both cases the outputs keep their former contents.
    if (status < 0) {
        Printf("The networking stack doesn't seem to be available.\n");
        return status;
    }
    if (status != 0)
        return status;
    // The limit counts list positions, not adapters found: a loopback entry in first place uses up
    // one of the two. When both records qualify, the second overwrites what the first stored.
    for (size_t i = 0; i < list.size() && i < 2; ++i) {
        const NetInterfaceRecord &rec = list[i];
        std::string name;
        if (!AdapterOf(rec, &name))
            continue;
        if (adapter)
            *adapter = name;
        if (rec.name.size() > 32) {
            Printf("Interface name \"%s\" is too long.\n", rec.name.c_str());
            continue;
        }
        if (!rec.known) {
            Printf("Interface \"%s\" does not exist.\n", rec.name.c_str());
            continue;
        }
        std::string macText, ipText;
        if (!rec.linkError.empty()) {
            Printf("No link level: %s\n", rec.linkError.c_str());
        } else if (rec.ethernet) {
            static const uint8_t zero[6] = {};
            // An all-zero address counts as none, so the caller's string is left alone and the log
            // line shows it empty.
            if (std::memcmp(rec.mac, zero, 6) != 0) {
                macText = MacText(rec.mac);
                if (mac)
                    *mac = macText;
            }
        }
        if (rec.hasIp) {
            inet_parse_address(&rec.ip, &ipText);
            if (ip)
                *ip = ipText;
        }
        if (print)
            Printf("GetNetworkInfo(): Found network adapter '%s' with IP address '%s', MAC address '%s'\n",
                   name.c_str(), ipText.c_str(), macText.c_str());
    }
    return 0;
}

// ------------------------------------------------------------------ report

std::string VersionText(bool forLcd)
{
    // Builds both forms from the version globals. With version 2.5, build 1, letter 'b', type
    // "Beta" and development number 7, the LCD form is "2.5.1b/7" and the long one "2.5.1 Beta/7"
    // followed by the date in brackets. A blank letter marks a final build and adds no type.
    std::string v = Format("%u.%u", MORVA_majorVer, MORVA_minorVer);
    if (MORVA_buildVer != 0)
        v += Format(".%u", MORVA_buildVer);
    if (MORVA_buildTypeChar != ' ') {
        if (forLcd)
            v += MORVA_buildTypeChar;
        else
            v += std::string(" ") + (MORVA_buildTypeString ? MORVA_buildTypeString : "");
    }
    if (MORVA_devNum != 0) {
        v += Format("/%d", MORVA_devNum);
        if (!forLcd)
            v += " (" + TimeText(MORVA_bootDateTime, "%Y-%b-%d %H:%M:%S") + ")";
    }
    return v;
}

const char *AnalogueCard(int rate)
{
    switch (rate) {
    case 48000: return "Sorbel 96";
    case 96000: return "Trevant";
    case 192000: return "U-Trevant";
    default: return "None";
    }
}

// Stops at the field's size, so a field filled to its last byte without a terminator is not read
// beyond its end.
std::string Field(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

// ==================================================================== API

SystemInfoProvider *MORVA_SystemInfoProvider() { return provider.load(); }

void MORVA_SetSystemInfoProvider(SystemInfoProvider *p) { provider.store(p ? p : &linuxProvider); }

std::string MORVA_ProcessorName(const CpuidReader &cpuid, const std::string &preset)
{
    std::string name = preset;
    CpuidRegs r0, r1;
    // The order matters: an empty reader is caught before it is called, and leaf 1 is asked only
    // when leaf 0 reports further leaves. Any failure here returns the preset.
    if (!cpuid || !cpuid(0, &r0) || r0.eax == 0 || !cpuid(1, &r1))
        return name;
    // Splits the signature into its bit fields: 0x6B1 gives stepping 1, model 11, family 6 and
    // type 0. With brand index 3 and no brand string, that is the one case IntelBrandText calls a
    // Celeron.
    const int stepping = r1.eax & 0xF;
    const int model = (r1.eax >> 4) & 0xF;
    const int family = (r1.eax >> 8) & 0xF;
    const int type = (r1.eax >> 12) & 0x3;
    const int brand = r1.ebx & 0xFF;

    // Three leaves of 16 bytes make 48; the extra byte stays 0 and terminates the text.
    char brandString[49] = {};
    bool hasBrandString = false;
    CpuidRegs ext;
    // Leaf 0x80000000 reports the highest extended leaf, and the text needs all of 0x80000002 to
    // 0x80000004. If one of them fails, the partial text is dropped and the older naming applies.
    if (cpuid(0x80000000u, &ext) && ext.eax >= 0x80000004u) {
        hasBrandString = true;
        for (uint32_t i = 0; i < 3; ++i) {
            CpuidRegs r;
            if (!cpuid(0x80000002u + i, &r)) {
                hasBrandString = false;
                break;
            }
            std::memcpy(brandString + 16 * i, &r.eax, 4);
            std::memcpy(brandString + 16 * i + 4, &r.ebx, 4);
            std::memcpy(brandString + 16 * i + 8, &r.ecx, 4);
            std::memcpy(brandString + 16 * i + 12, &r.edx, 4);
        }
    }

    if (r0.ebx == kVendorIntel) {
        name = "Intel";
        if (hasBrandString) {
            const char *p = brandString;
            // Some of these texts are padded with blanks at the front. The loop ends at the
            // terminator at the latest, so an all-blank text gives an empty name.
            while (*p == ' ')
                ++p;
            name = p;
        } else if (brand >= 1 && brand <= 23) {
            name += IntelBrandText(brand, family, model, stepping);
        } else if (brand == 0) {
            name += IntelFamilyText(family, model);
            if (type == 1)
                name += " (OverDrive)";
            else if (type == 2)
                name += " (Dual)";
        }
    } else if (r0.ebx == kVendorAmd) {
        name = "AMD";
        if (hasBrandString)
            name += std::string(" ") + brandString;
        else
            name += AmdFamilyText(family, model);
    } else {
        name = "UnknownProcessor";
    }
    return name;
}

// With a path, this only reports that file's modification time and returns 0. With a null path it
// also reads the program's own version record, fills the outputs and updates the globals. It
// returns 1 only if that record could be read; otherwise the number outputs and globals keep their
// values.
int MORVA_GetVersion(const char *path, long *modified, unsigned *major, long *middle, long *minor, long *kind)
{
    SystemInfoProvider *p = MORVA_SystemInfoProvider();
    long long mtime = p->ModifiedTime(path);
    if (modified)
        *modified = long(mtime);
    if (path)
        return 0;
    AppVersionRecord rec;
    if (!p->VersionRecord(&rec))
        return 0;
    if (major)
        *major = rec.major;
    if (middle)
        *middle = rec.middle;
    if (minor)
        *minor = rec.minor;
    if (kind)
        *kind = rec.kind;
    static const struct {
        char c;
        const char *text;
    } kKinds[] = {{'d', "Development"}, {'a', "Alpha"},         {'b', "Beta"},
                  {'g', "Gamma"},       {'m', "Golden master"}, {' ', "Final"}};
    MORVA_devNum = rec.internal;
    // The kind indexes the six-entry table, so it is checked first. A kind outside 0 to 5 keeps
    // the former letter and text.
    if (rec.kind >= 0 && rec.kind <= 5) {
        MORVA_buildTypeChar = kKinds[rec.kind].c;
        MORVA_buildTypeString = kKinds[rec.kind].text;
    }
    Printf("Version %u.%ld.%ld %s/%d (%s) %s\n", rec.major, rec.middle, rec.minor, MORVA_buildTypeString, MORVA_devNum,
           rec.shortText.c_str(), TimeText(mtime, "%Y-%b-%d %H:%M").c_str());
    // An unreadable time is 0 and must not wipe a date set earlier.
    if (mtime != 0)
        MORVA_bootDateTime = mtime;
    return 1;
}

// Memory and processor name are delivered even when the platform query fails. The clock and system
// text are then not written, so callers should set them beforehand.
int MORVA_GetSystemInfo(long long *memoryMB, std::string *cpuName, int *cpuMHz, std::string *osText)
{
    SystemInfoProvider *p = MORVA_SystemInfoProvider();
    if (memoryMB)
        *memoryMB = (long long)(p->InstalledMemory() >> 20);
    PlatformInfo info;
    int status = p->Platform(&info);
    std::string preset;
    if (status == B_OK) {
        if (osText)
            *osText = Format("%s kernel = '%s', date = '%s', time = '%s', version = %lld", info.osName.c_str(),
                             info.kernelName.c_str(), info.buildDate.c_str(), info.buildTime.c_str(), info.version);
        // Whole megahertz, rounded down: 2399999999 Hz gives 2399.
        if (cpuMHz)
            *cpuMHz = int(info.cpuClockHz / 1000000);
        // Has to be ready before the name is asked for, as it is the fallback when the
        // identification leaves cannot be read.
        preset = Format("Type %d Rev %ld", info.cpuType, info.cpuRevision);
    }
    if (cpuName)
        *cpuName = MORVA_ProcessorName([p](uint32_t leaf, CpuidRegs *r) { return p->Cpuid(leaf, r); }, preset);
    return status;
}

int MORVA_GetSystemInfo(int *memoryMB, char *cpuName, int *cpuMHz, char *osText)
{
    long long mb = 0;
    std::string name, os;
    // Passes null for whatever the caller does not want. On a failed platform query the system
    // text therefore comes out empty, while *cpuMHz, handed straight through, stays as it was.
    int status =
        MORVA_GetSystemInfo(memoryMB ? &mb : nullptr, cpuName ? &name : nullptr, cpuMHz, osText ? &os : nullptr);
    if (memoryMB)
        *memoryMB = mb > INT_MAX ? INT_MAX : int(mb);
    if (cpuName)
        std::snprintf(cpuName, kCpuNameSize, "%s", name.c_str());
    if (osText)
        std::snprintf(osText, kOsTextSize, "%s", os.c_str());
    return status;
}

int MORVA_GetNetworkInfo(std::string *adapter, std::string *ip, std::string *mac)
{
    return WalkNetwork(adapter, ip, mac, true);
}

// Writes *mac only when a non-zero Ethernet address is found; otherwise the string keeps, and this
// line prints, what it held before. The print goes to standard output, flushed at once, not
// through Printf.
int MORVA_GetMacAddress(std::string *mac)
{
    int status = WalkNetwork(nullptr, nullptr, mac, false);
    std::printf("GetMacAddress():  '%s'\n", mac ? mac->c_str() : "");
    std::fflush(stdout);
    return status;
}

bool MORVA_NetworkingHasChanged() { return false; }

std::string MORVA_SizeString(long long bytes)
{
    char text[32];
    FileSystem::SizeString(text, bytes);
    return text;
}

namespace {

// One line of the board and network report: its label in the text form,
// its LCD line and its label on the page, and its value.
struct ConfigRow {
    const char *textLabel;
    const char *line1;
    const char *pageLabel;
    std::string value;
};

// Holds copies as ready text, so the lines outlive the device table they came from, which may be a
// local of DiskRows.
struct ConfigDisk {
    std::string description, vendorProduct, kind, label, volume, size, free;
};

// Everything the report shows, gathered once for both of its forms.
struct SystemConfig {
    std::string version, shortVersion;
    long long memoryMB = 0;
    int cpuMHz = 0;
    std::string cpuName;
    std::vector<ConfigRow> rows;
    std::vector<ConfigDisk> disks;
};

// The network card, the recording and sync engines and the I/O boards.
std::vector<ConfigRow> BoardRows(SystemInfoProvider *p)
{
    std::string adapter, ip, mac;
    // The status is not needed: on failure the strings stay empty, the address rows show blank and
    // the card row falls to "Fast".
    MORVA_GetNetworkInfo(&adapter, &ip, &mac);
    // The Gigabit card's driver carries either of these names.
    const bool gigabit = adapter.find("rtl8169") != std::string::npos || adapter.find("r8169") != std::string::npos;

    const BoardInfo b = p->Boards();
    const char *engine = b.pellucorAO ? "Pellucor-DR" : b.pellucorPlus ? "Pellucor Plus" : "Pellucor";
    static const char *const kSync[] = {"None", "Sync Proc I", "Sync Proc II"};
    // Clamps the value into the three-entry table: -1 gives "None" and 5 gives "Sync Proc II".
    const char *sync = kSync[b.canChase < 0 ? 0 : b.canChase > 2 ? 2 : b.canChase];
    const char *analogue[3];
    for (int i = 0; i < 3; ++i)
        analogue[i] = b.analogBits ? AnalogueCard(b.analogRate[i]) : "None";
    const std::string madi =
        b.madiChannels ? Format("Installed (%02x)", unsigned(b.madiVersion) & 0xFF) : "Not Installed";
    const char *aes = b.aesChannels ? "Installed" : "Not Installed";
    const char *adat = !b.adatChannels ? "Not Installed" : b.adatSecondGeneration ? "Installed (II)" : "Installed (I)";
    const char *tdif = b.tdifChannels ? "Installed" : "Not Installed";
    return {
        {"Network Card", "NETWORK CARD:   ", "Network Card:", gigabit ? "Gigabit" : "Fast"},
        {"MAC Address", "MAC ADDRESS:    ", "MAC Address:", mac},
        {"IP Address", "IP ADDRESS:     ", "IP Address:", ip},
        {"Recording Engine", "RECORDING ENGINE", "Recording Engine:", engine},
        {"Sync Engine", "SYNC ENGINE:    ", "Sync Engine:", sync},
        {"Analogue I/O 1", "ANALOGUE I/O 1: ", "Analogue I/O 1:", analogue[0]},
        {"Analogue I/O 2", "ANALOGUE I/O 2: ", "Analogue I/O 2:", analogue[1]},
        {"Analogue I/O 3", "ANALOGUE I/O 3: ", "Analogue I/O 3:", analogue[2]},
        {"MADI Board", "MADI BOARD:     ", "MADI Board:", madi},
        {"AES Board", "AES BOARD:      ", "AES Board:", aes},
        {"ADAT Board", "ADAT BOARD:     ", "ADAT Board:", adat},
        {"TDIF Board", "TDIF BOARD:     ", "TDIF Board:", tdif},
    };
}

// The disk devices, into `disks` when given (else a local table), and
// their report lines.
std::vector<ConfigDisk> DiskRows(SystemInfoProvider *p, DiskDeviceInfo *disks)
{
    DiskDeviceInfo local[kMaxDiskLines];
    DiskDeviceInfo *lines = disks ? disks : local;
    // Clears the whole table first, so a caller's array must have room for kMaxDiskLines entries,
    // however few disks there are.
    std::memset(lines, 0, sizeof(DiskDeviceInfo) * kMaxDiskLines);
    int diskCount = p->DiskDevices(lines, kMaxDiskLines);
    // The provider's count is not relied on: a negative one means no disks, and one that is too
    // large stops at the table's end.
    diskCount = diskCount < 0 ? 0 : diskCount > kMaxDiskLines ? kMaxDiskLines : diskCount;
    std::vector<ConfigDisk> diskRows;
    for (int i = 0; i < diskCount; ++i) {
        const DiskDeviceInfo &d = lines[i];
        diskRows.push_back({Field(d.description, sizeof d.description), Field(d.vendorProduct, sizeof d.vendorProduct),
                            Field(d.kind, sizeof d.kind), Field(d.driveLabel, sizeof d.driveLabel),
                            Field(d.volumeName, sizeof d.volumeName), MORVA_SizeString(d.size),
                            MORVA_SizeString(d.freeSpace)});
    }
    return diskRows;
}

// The text form: one "label = value" line each.
void WriteConfigText(const SystemConfig &c, std::string *text)
{
    std::string &t = *text;
    t.clear();
    t += Format("%-16s = %s\n", "Software version", c.version.c_str());
    t += Format("%-16s = %s\n", "CPU type", c.cpuName.c_str());
    t += Format("%-16s = %d MHz\n", "CPU speed", c.cpuMHz);
    t += Format("%-16s = %lld MB\n", "System RAM", c.memoryMB);
    for (const ConfigRow &r : c.rows)
        t += Format("%-16s = %s\n", r.textLabel, r.value.c_str());
    for (const ConfigDisk &d : c.disks)
        t += Format("%-16s = %s %s %s:%s %s (%s free)\n", d.description.c_str(), d.vendorProduct.c_str(),
                    d.kind.c_str(), d.label.c_str(), d.volume.c_str(), d.size.c_str(), d.free.c_str());
}

// The pages: two LCD lines, a label and a value each, as many as fit.
void WriteConfigPages(const SystemConfig &c, SystemInfoParameter *pages, int *count)
{
    // On entry *count is the room available, on return the number written. With a null count the
    // array must hold 40 pages, which is enough: 4 fixed pages, 12 board rows and at most 20 disks
    // make 36.
    const int capacity = count ? (*count < 0 ? 0 : *count) : kDefaultSystemPages;
    // Clears the flag of every page offered, also of those that stay unused; the other fields of
    // unused pages are not touched.
    for (int i = 0; i < capacity; ++i)
        pages[i].flag = 0;
    int n = 0;
    // Adds one page while there is room; pages beyond the capacity are left out.
    auto page = [&](const std::string &l1, const std::string &l2, const std::string &label, const std::string &value) {
        if (n >= capacity)
            return;
        SystemInfoParameter &pg = pages[n++];
        Put(pg.line1, l1);
        Put(pg.line2, l2);
        Put(pg.label, label);
        Put(pg.value, value);
    };
    // Both forms fill the 16-character line exactly: 9 + 7 for a version of up to seven
    // characters, 5 + 11 for a longer one, which is cut after eleven.
    page("MORVA SOFTWARE  ",
         c.shortVersion.size() < 8 ? Format("VERSION: %-7.7s", c.shortVersion.c_str())
                                   : Format("VER: %-11.11s", c.shortVersion.c_str()),
         "Software Version:", c.version);
    page("CPU TYPE:       ", Format("%-16.16s", c.cpuName.c_str()), "CPU Type:", c.cpuName);
    page("CPU SPEED:      ", Format("%4d MHz        ", c.cpuMHz), "CPU Speed:", Format("%d MHz", c.cpuMHz));
    page("SYSTEM RAM:     ", Format("%5lld MB        ", c.memoryMB), "System RAM:", Format("%lld MB", c.memoryMB));
    for (const ConfigRow &r : c.rows)
        page(r.line1, Format("%-16.16s", r.value.c_str()), r.pageLabel, r.value);
    for (const ConfigDisk &d : c.disks) {
        // Avoids a lone colon for a disk without a description.
        const std::string head = d.description.empty() ? "" : d.description + ":";
        page(Format("%-16.16s", head.c_str()), Format("%-16.16s", d.vendorProduct.c_str()),
             Format("%-16.16s", head.c_str()),
             Format("%s %s %s:%s %s (%s free)", d.vendorProduct.c_str(), d.kind.c_str(), d.label.c_str(),
                    d.volume.c_str(), d.size.c_str(), d.free.c_str()));
    }
    if (count)
        *count = n;
}

}  // namespace

// Install the provider before this call and keep it until the end, since the system and network
// queries look it up again for themselves. The disk table is filled even when neither text nor
// pages are wanted.
void MORVA_GetSystemConfig(std::string *text, SystemInfoParameter *pages, int *count, DiskDeviceInfo *disks)
{
    SystemInfoProvider *p = MORVA_SystemInfoProvider();
    SystemConfig config;
    config.version = VersionText(false);
    config.shortVersion = VersionText(true);
    MORVA_GetSystemInfo(&config.memoryMB, &config.cpuName, &config.cpuMHz, nullptr);
    config.rows = BoardRows(p);
    config.disks = DiskRows(p, disks);
    if (text)
        WriteConfigText(config, text);
    if (!pages) {
        if (count)
            *count = 0;
        return;
    }
    WriteConfigPages(config, pages, count);
}

namespace {
std::atomic<bool> cursorShown{true};
std::atomic<void (*)(bool)> showCursorHook{nullptr};
}  // namespace

bool MORVA_ShowCursor() { return cursorShown.load(); }
void MORVA_ShowCursor(int show)
{
    // Stored before the hook runs, so a hook that asks MORVA_ShowCursor() gets the new state. The
    // hook is loaded once into a local, so it cannot turn null between the test and the call.
    cursorShown.store(show != 0);
    if (void (*hook)(bool) = showCursorHook.load())
        hook(show != 0);
}
// Installing a hook does not call it; it first hears of the state at the next
// MORVA_ShowCursor(int).
void MORVA_SetShowCursorHook(void (*hook)(bool shown)) { showCursorHook.store(hook); }

// ------------------------------------------------------- address families

void inet_parse_address(const void *address, std::string *out)
{
    // Expects four bytes in network order. On a null argument or failed conversion, *out is left
    // as it was.
    char buf[INET_ADDRSTRLEN] = {};
    if (address && out && inet_ntop(AF_INET, address, buf, sizeof buf))
        *out = buf;
}

void inet_print_address(const void *address)
{
    std::string text;
    inet_parse_address(address, &text);
    Printf("%s", text.c_str());
}

// The extern declaration in the header makes this const table visible to other files. New families
// go before the closing entry, because the search stops there.
const AddressFamily kFamilies[] = {
    {AF_INET, {"AF_INET", "inet", "ipv4"}, inet_parse_address, inet_print_address},
    {-1, {nullptr, nullptr, nullptr}, nullptr, nullptr},
};

// The match is exact and case-sensitive, and unused name slots may be null. The result points into
// the static table and must not be freed.
const AddressFamily *get_address_family(const char *name)
{
    if (!name)
        return nullptr;
    for (const AddressFamily *f = kFamilies; f->id != -1; ++f)
        for (const char *n : f->names)
            if (n && std::strcmp(n, name) == 0)
                return f;
    return nullptr;
}
