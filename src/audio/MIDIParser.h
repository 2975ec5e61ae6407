// The chip's MIDI byte-stream parser as the chip driver makes it: its System
// Exclusive buffer size is fixed at construction; the message handling comes
// with the MIDI input.
#pragma once

#include <cstddef>

class MIDIParser {
public:
    explicit MIDIParser(size_t sysExBytes) : sysExBytes(sysExBytes) {}
    size_t SysExBytes() const { return sysExBytes; }

private:
    size_t sysExBytes;
};
