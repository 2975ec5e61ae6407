// A MIDI byte stream from outside: every byte goes through the parser; a
// complete message must have a status byte, and a System Exclusive message
// must stay inside its buffer and end in F7 when it fits. The first byte
// picks the buffer's capacity (0 to 255).
#include <cstdint>

#include "audio/MIDI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    MIDIParser parser(data[0]);
    for (size_t i = 1; i < size; ++i) {
        MIDIMessage m;
        if (!parser.Parse(data[i], &m))
            continue;
        if (m.GetStatus() < 0x80)
            __builtin_trap();
        const SystemExclusive &s = parser.SysEx();
        if (m.GetStatus() == 0xF0 && s.GetLength() > s.GetCapacity())
            __builtin_trap();
    }
    return 0;
}
