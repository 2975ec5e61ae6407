// Bytes typed at the recorder's terminal: fed in pieces whose sizes the
// first byte picks, then flushed. Every stroke must be exactly one of: a
// raw key of the keyboard (1 to 105), a panel key, a locate key, or a
// terminal command (the overview dump); and nothing may stay pending after
// the flush.
#include <cstdint>
#include <vector>

#include "platform/TerminalKeyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = size_t(data[0] % 8) + 1;
    platform::TerminalKeyParser parser;
    std::vector<platform::TerminalStroke> strokes;
    for (size_t i = 1; i < size; i += piece) {
        const size_t n = i + piece <= size ? piece : size - i;
        parser.Feed(reinterpret_cast<const char *>(data + i), n, &strokes);
    }
    parser.Flush(&strokes);
    if (parser.Pending())
        __builtin_trap();
    for (const platform::TerminalStroke &s : strokes) {
        if (s.command != platform::TerminalCommand::None) {
            if (s.raw[0] != 0 || s.raw[1] != 0 || s.panel != 0 || s.locate != platform::TerminalLocate::None)
                __builtin_trap();
            continue;
        }
        if (s.locate != platform::TerminalLocate::None) {
            if (s.raw[0] != 0 || s.raw[1] != 0 || s.panel != 0 || s.locate > platform::TerminalLocate::Zero)
                __builtin_trap();
            continue;
        }
        const bool rawOk = s.raw[0] >= 1 && s.raw[0] <= 105 && s.raw[1] >= 0 && s.raw[1] <= 105;
        if (s.panel == 0 ? !rawOk : (s.raw[0] != 0 || s.panel > 601))
            __builtin_trap();
    }
    return 0;
}
