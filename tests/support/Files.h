// Whole files read and written in one call, for tests that compare what
// the program stored with what they expect.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace morva::test {

// The bytes of a host file ("" when it cannot be opened).
inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces a host file with `bytes`.
inline void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace morva::test
