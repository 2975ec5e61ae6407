// The remote bus's host-to-device stream as the simulated panel decodes it:
// any bytes, fed whole and then again in pieces of the sizes the first
// byte picks. Whatever comes, the decoder keeps its state inside its
// buffers, and both feeds decode the same state and faults.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sim/RemoteBusDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    sim::RemoteBusDecoder whole;
    whole.Feed(data, size);
    sim::RemoteBusDecoder pieces;
    const size_t step = size ? size_t(data[0] % 13) + 1 : 1;
    for (size_t at = 0; at < size; at += step)
        pieces.Feed(data + at, size - at < step ? size - at : step);
    const sim::RemoteBusState &a = whole.State(), &b = pieces.State();
    if (std::memcmp(a.lcd, b.lcd, sizeof a.lcd) != 0 || std::memcmp(a.pattern, b.pattern, sizeof a.pattern) != 0 ||
        std::memcmp(a.frontPanel, b.frontPanel, sizeof a.frontPanel) != 0 ||
        whole.Faults().Total() != pieces.Faults().Total() || whole.Bytes() != long(size))
        std::abort();
    if (a.remoteLightCount != 0 && a.remoteLightCount != 9 && a.remoteLightCount != 17)
        std::abort();
    return 0;
}
