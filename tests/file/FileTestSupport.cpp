/*
 * Reads and writes whole host files as raw bytes; a file that cannot be opened reads as empty, and
 * writing replaces what was there.
 */
#include "FileTestSupport.h"

#include <fstream>
#include <sstream>

namespace filetest {

std::string HostFolder::ReadAll(const std::string &hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void HostFolder::WriteAll(const std::string &hostPath, const std::string &bytes)
{
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace filetest
