// How the system describes itself: its own version record, the processor,
// memory and operating system, the network adapter with its IP and MAC
// addresses, and the configuration report as text (start-up log, support
// e-mail, configuration panel) and as 16-character LCD pages.
//
// Everything the report asks of the machine and of the boards goes through
// a SystemInfoProvider; the Linux provider is the default, tests install
// their own with fixed answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file/DiskDeviceInfo.h"
#include "settings/MorvaGlobals.h"

// Version globals set by MORVA_GetVersion, beside the version numbers,
// build type letter and development number of MorvaGlobals.h.
extern const char *MORVA_buildTypeString;
extern long long MORVA_bootDateTime;

struct CpuidRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// The running application's version record.
struct AppVersionRecord {
    unsigned major = 0;
    long middle = 0;
    long minor = 0;
    long kind = 0;     // 0 development .. 5 final
    int internal = 0;  // the internal (development) number
    std::string shortText;
};

// The operating system's own description and the processor clock.
struct PlatformInfo {
    std::string osName;  // "Linux"
    std::string kernelName;
    std::string buildDate;
    std::string buildTime;
    long long version = 0;
    long long cpuClockHz = 0;
    int cpuType = 0;
    long cpuRevision = 0;
};

// One interface of the network stack's list, in list order.
struct NetInterfaceRecord {
    std::string name;       // interface name, e.g. "eth0"
    std::string driver;     // driver of the device behind it; empty for a virtual interface
    bool known = true;      // whether the stack still knows the name
    bool ethernet = false;  // link type Ethernet
    uint8_t mac[6] = {};
    std::string linkError;  // why the link-level address could not be read, else empty
    bool hasIp = false;
    uint32_t ip = 0;  // IPv4 address, network byte order
};

// What the audio interface, card driver and synchroniser report.
struct BoardInfo {
    bool pellucorAO = false;
    bool pellucorPlus = false;
    int canChase = 0;
    int analogBits = 0;
    int analogRate[3] = {};
    int madiChannels = 0;
    int madiVersion = 0;
    int aesChannels = 0;
    int adatChannels = 0;
    bool adatSecondGeneration = false;
    int tdifChannels = 0;
};

// One disk line of the report: DiskDeviceInfo of the file system manager.
constexpr int kMaxDiskLines = 20;

// One LCD page of the system version pages.
struct SystemInfoParameter {
    char line1[20];
    char line2[20];
    char label[128];
    char value[128];
    uint8_t flag;
    char reserved[127];
};
constexpr int kDefaultSystemPages = 40;

class SystemInfoProvider {
public:
    virtual ~SystemInfoProvider() = default;
    // Processor identification leaf; false when it cannot be asked.
    virtual bool Cpuid(uint32_t leaf, CpuidRegs *regs) = 0;
    // 0 (B_OK) with the information, else a negative status.
    virtual int Platform(PlatformInfo *info) = 0;
    virtual uint64_t InstalledMemory() = 0;
    // The stack's interface list: 0, 1 when the list cannot be read, 3 when
    // no buffer for it could be had, a negative status when no socket.
    virtual int NetworkInterfaces(std::vector<NetInterfaceRecord> *list) = 0;
    virtual BoardInfo Boards() = 0;
    // Fills at most `max` lines; the number filled.
    virtual int DiskDevices(DiskDeviceInfo *disks, int max) = 0;
    // Modification time of a path (following links) or of the running
    // application file (null path); 0 when it cannot be read.
    virtual long long ModifiedTime(const char *path) = 0;
    virtual bool VersionRecord(AppVersionRecord *record) = 0;
};

// The provider in use (never null); installing null restores the Linux one.
SystemInfoProvider *MORVA_SystemInfoProvider();
void MORVA_SetSystemInfoProvider(SystemInfoProvider *provider);

// The processor's name from its identification leaves, read through
// `cpuid` (false: the leaf cannot be read). `preset` is the name when leaf 0
// cannot be read or reports no further leaves.
using CpuidReader = std::function<bool(uint32_t leaf, CpuidRegs *regs)>;
std::string MORVA_ProcessorName(const CpuidReader &cpuid, const std::string &preset);

int MORVA_GetVersion(const char *path, long *modified, unsigned *major, long *middle, long *minor, long *kind);
// Each output optional. The platform status of the system information query.
int MORVA_GetSystemInfo(long long *memoryMB, std::string *cpuName, int *cpuMHz, std::string *osText);
// The same into fixed buffers of kCpuNameSize and kOsTextSize bytes (texts
// cut to fit); the memory figure stops at the largest int.
constexpr int kCpuNameSize = 64;
constexpr int kOsTextSize = 256;
int MORVA_GetSystemInfo(int *memoryMB, char *cpuName, int *cpuMHz, char *osText);
int MORVA_GetNetworkInfo(std::string *adapter, std::string *ip, std::string *mac);
int MORVA_GetMacAddress(std::string *mac);
bool MORVA_NetworkingHasChanged();

// The configuration report. `text` (optional) receives the text form;
// `pages` (optional) the LCD pages, at most *count of them (40 when count is
// null), and *count the number written; `disks` (optional) an array of
// kMaxDiskLines that receives the disk lines.
void MORVA_GetSystemConfig(std::string *text, SystemInfoParameter *pages, int *count, DiskDeviceInfo *disks);

// A byte count as the report shows it ("  0MB", "1.5GB", "512MB").
std::string MORVA_SizeString(long long bytes);

// The screen's mouse cursor: whether it shows, and showing or hiding it
// (through the hook the start-up installs for the screen it made; without
// one only the state is kept).
bool MORVA_ShowCursor();
void MORVA_ShowCursor(int show);
void MORVA_SetShowCursorHook(void (*hook)(bool shown));

// The address families the network report knows, ended by id -1.
struct AddressFamily {
    int id;
    const char *names[3];
    // Writes the address in its text form into `out`.
    void (*parse)(const void *address, std::string *out);
    // Prints the address to the debug log.
    void (*print)(const void *address);
};
extern const AddressFamily kFamilies[];
const AddressFamily *get_address_family(const char *name);
void inet_parse_address(const void *address, std::string *out);
void inet_print_address(const void *address);
