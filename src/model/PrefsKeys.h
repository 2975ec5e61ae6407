// The key table of the preference record: one entry per text key, in the
// order the text record is written, with where the field lies in the
// binary image, its reset value and its text default. Private to the
// record's own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace prefs_keys {

enum class Kind : uint8_t {
    Int32,     // signed 32-bit
    UInt32,    // unsigned 32-bit
    UInt16,    // unsigned 16-bit
    Text,      // char[size], zero-filled, bounded copy
    Name,      // char[size] stored through the blank-filling name copy
    Mask,      // two 32-bit words of a logical track mask
    Adat,      // one int32 of an ADAT parameter block: text default = current
    Settings,  // SettingsDefault: written from NewProjectTemplate
};

struct Key {
    std::string name;
    Kind kind;
    uint16_t offset;
    uint16_t size;       // bytes of the field in the image
    int64_t reset;       // numbers; for masks word 0 (word 1 in reset1)
    int64_t text;        // text default for numbers; for masks word 0
    int64_t reset1 = 0;  // mask word 1
    int64_t text1 = 0;
    const char *resetText = "";  // strings
    const char *textText = "";
};

// Every key of the record in text (export) order.
const std::vector<Key> &Table();

}  // namespace prefs_keys
