/*
 * Fills a fixed heap buffer from the front and bounds its reads by the length written so far, so
 * bytes that were never put are not handed out.
 */
#include "remote/midi/MIDIMachineControlPacket.h"

#include <cstdio>
#include <new>

#include "rtx/RTXDebug.h"

// data is declared before capacity, so it is set first and capacity can test it. A failed
// allocation gives capacity 0.
MIDIMachineControlPacket::MIDIMachineControlPacket(unsigned short size)
    : data(size ? new (std::nothrow) unsigned char[size] : nullptr), capacity(data ? size : 0)
{}

void MIDIMachineControlPacket::PutByte(unsigned char byte)
{
    if (length < capacity)
        data[length++] = byte;
}

unsigned char MIDIMachineControlPacket::GetByte(int position) const
{
    return position >= 0 && position < length ? data[position] : 0;
}

unsigned char *MIDIMachineControlPacket::GetPtr(int position)
{
    return position >= 0 && position < length ? &data[position] : nullptr;
}

void MIDIMachineControlPacket::Dump() const
{
    // Ten bytes of three characters each, the rest of the field blank.
    char text[31];
    std::snprintf(text, sizeof text, "%30s", "");
    for (int i = 0; i < length && i < 10; ++i) {
        char one[4];
        std::snprintf(one, sizeof one, "%02x ", data[i]);
        // Only the three characters are copied; the terminator in one[3] would cut the text short.
        text[i * 3] = one[0];
        text[i * 3 + 1] = one[1];
        text[i * 3 + 2] = one[2];
    }
    Printf("MMC data (%d bytes): %s\n", length, text);
}
