// The simulated card's sound files and keys: the first input byte picks
// what the rest is. Bit 0 clear: a sound file named as the card's input,
// read at the card's rate (bit 1 clear) or converted from it (bit 1 set: a
// card at 44100 Hz). Bit 0 set: unit.conf's card_input and card_output keys
// ("key = value" lines), read as the unit builder reads them, with a file
// input when the keys name one.
#include <cstdint>
#include <fstream>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "sim/CardSignals.h"

namespace {

std::map<std::string, std::string> Keys(const std::string &text)
{
    std::map<std::string, std::string> keys;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    if (size == 0)
        return 0;
    const uint8_t form = data[0];
    const std::string input = fuzz::Home() + "/input.wav";
    if (!(form & 1)) {
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char *>(data + 1), std::streamsize(size - 1));
        sim::InputChannels channels;
        std::string why;
        // A refusal is an answer like any other: only a crash counts.
        (void)sim::ReadInputFile(input, form & 2 ? 44100 : 48000, 48, &channels, &why);
        return 0;
    }
    std::map<std::string, std::string> keys = Keys(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    // Never a large output file: the bound is the harness's.
    keys["card_output_max_mb"] = "1";
    (void)sim::ReadCardSignals(keys, 48000, [](const std::string &) {});
    return 0;
}
