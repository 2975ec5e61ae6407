// The conversion stage over any bytes: the first bytes choose the formats
// (word sizes, channels, rates, quality, dither), the rest is the input,
// pushed in pieces of sizes the input also chooses. Every stream either is
// refused at Open or converts, and its output is whole frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archiver/SampleConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    static const long kRates[] = {8000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 0, 1, 2000000};
    SampleConverter::Format f;
    f.inBytes = 2 + (data[0] & 1) + ((data[0] >> 1) & 1);  // 2, 3 or 4 (refused)
    f.outBytes = 2 + ((data[0] >> 2) & 1);
    f.channels = data[1] % 10;  // 0 and 9 are refused
    f.inRate = kRates[data[2] % 12];
    f.outRate = kRates[data[3] % 12];
    f.quality = data[4] % 3;
    f.dither = (data[4] & 4) != 0;
    const size_t piece = 1 + data[5];
    data += 6;
    size -= 6;
    SampleConverter c;
    if (c.Open(f) != err::NoError)
        return 0;
    std::vector<unsigned char> out;
    for (size_t at = 0; at < size; at += piece)
        if (c.Push(data + at, size - at < piece ? size - at : piece, &out) != err::NoError)
            return 0;
    if (c.Finish(&out, c.FramesOut() + (size & 7)) != err::NoError)
        return 0;
    if (out.size() != c.FramesOut() * (unsigned long long)c.OutFrameBytes())
        std::abort();
    return 0;
}
