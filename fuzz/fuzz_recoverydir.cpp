// The last copy of an audio folder that record recovery reads back on the
// next mount: any bytes as the file, compared with a folder copy taken
// from the front of the input (its first byte gives the copy's entries).
// A match must mean whole entries, no more than the copy holds, each equal.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "filelib/RecoveryFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t entries = data[0] % 64;
    size_t copyBytes = std::min(entries * 32, size - 1);
    std::vector<uint8_t> copy(data + 1, data + 1 + copyBytes);
    copy.resize(entries * 32, 0);
    const uint8_t *file = data + 1 + copyBytes;
    size_t fileBytes = size - 1 - copyBytes;
    int match = recovery::EntriesMatch(
        file, fileBytes, [&](size_t i) -> const uint8_t * { return i < entries ? copy.data() + i * 32 : nullptr; });
    if (match && (fileBytes % 32 != 0 || fileBytes > copy.size() ||
                  (fileBytes > 0 && std::memcmp(file, copy.data(), fileBytes) != 0)))
        __builtin_trap();
    return 0;
}
