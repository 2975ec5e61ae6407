#include "shell/SystemInfo.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/Status.h"
#include "rtx/RTXDriver.h"

namespace {

std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The first processor's name and clock from the kernel's processor table.
void ReadProcessor(std::string *name, int *mhz)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = Trim(line.substr(0, colon));
        std::string value = Trim(line.substr(colon + 1));
        if (name->empty() && (key == "model name" || key == "Model" || key == "cpu model"))
            *name = value;
        else if (*mhz == 0 && key == "cpu MHz")
            *mhz = int(std::strtod(value.c_str(), nullptr) + 0.5);
    }
    if (*mhz == 0) {
        // Processors that do not list their clock give their top frequency.
        std::ifstream f("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
        long khz = 0;
        if (f >> khz)
            *mhz = int(khz / 1000);
    }
    if (name->empty())
        *name = "unknown processor";
}

}  // namespace

int MORVA_GetSystemInfo(int *memoryMB, char *cpuName, int *cpuMHz, char *osText)
{
    utsname u{};
    if (uname(&u) != 0)
        return platform::StatusFromErrno(errno);
    if (memoryMB)
        *memoryMB = int(RTXMemory::InstalledMemory() >> 20);
    std::string name;
    int mhz = 0;
    ReadProcessor(&name, &mhz);
    if (cpuName)
        std::snprintf(cpuName, kCpuNameSize, "%s", name.c_str());
    if (cpuMHz)
        *cpuMHz = mhz;
    if (osText) {
        std::string text = std::string(u.sysname) + " kernel = '" + u.release + "', version = '" + u.version +
                           "', machine = '" + u.machine + "'";
        std::snprintf(osText, kOsTextSize, "%s", text.c_str());
    }
    return B_OK;
}
