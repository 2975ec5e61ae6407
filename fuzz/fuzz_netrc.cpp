// The simulated FTP mount tool's reading of its .netrc: any text, asked
// for the machine named by the input's first line.
#include <cstdint>
#include <string>

#include "sim/FtpLogin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string all(reinterpret_cast<const char *>(data), size);
    const size_t end = all.find('\n');
    const std::string machine = end == std::string::npos ? all : all.substr(0, end);
    const std::string text = end == std::string::npos ? std::string() : all.substr(end + 1);
    std::string user, password;
    if (sim::FtpLogin::FromNetrc(text, machine, &user, &password) && user.empty())
        __builtin_trap();  // a login found is a word, never empty
    return 0;
}
