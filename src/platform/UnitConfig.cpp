#include "platform/UnitConfig.h"

#include <fstream>

#include "platform/Folders.h"

namespace platform {

std::string UnitConfigPath() { return UnitRoot() + "/unit.conf"; }

namespace {
std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}
}  // namespace

std::string UnitConfigValue(const std::string &key, const std::string &fallback)
{
    std::ifstream in(UnitConfigPath());
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq != std::string::npos && Trim(line.substr(0, eq)) == key)
            return Trim(line.substr(eq + 1));
    }
    return fallback;
}

}  // namespace platform
