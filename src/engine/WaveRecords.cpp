#include "engine/WaveRecords.h"

#include <cstring>

WaveEntry::WaveEntry(int samples)
    : size(samples > 0 ? samples / 512 + 1 : 1), buffer(std::make_unique<unsigned char[]>(size_t(size)))
{
    std::memset(buffer.get(), 0xFF, size_t(size));
}
