// The loader templates laid into new master boot records and boot sectors:
// our own small real-mode loaders, which print their message through the
// BIOS and halt, with the jump bytes, texts and signatures the disk format
// expects. No other code is in them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace boottemplate {

constexpr size_t kMBRSize = 512;
constexpr size_t kBoot16Size = 512;
constexpr size_t kBoot32Size = 1536;

// Each fills `out` (of the template's size) with the template.
void MakeMBR(uint8_t *out);
void MakeBoot16(uint8_t *out);
void MakeBoot32(uint8_t *out);

}  // namespace boottemplate
