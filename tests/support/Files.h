// Whole files read and written in one call, for tests that compare what
// the program stored with what they expect.
#pragma once

#include <cstddef>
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

// Bytes that differ from file to file and along each file (never a run of
// zeros), for tests that must see data come through, not silence.
inline std::string SignalBytes(int seed, size_t size)
{
    std::string bytes(size, '\0');
    unsigned v = 2463534242u + unsigned(seed) * 7919u;
    for (char &c : bytes) {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        c = char(v);
    }
    return bytes;
}

}  // namespace morva::test
