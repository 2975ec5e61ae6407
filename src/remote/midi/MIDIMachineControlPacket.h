// The data bytes of one queued machine-control or show-control command:
// made on the heap by the MIDI receiver, owned by the queued message and
// released by the machine-control task once the command has run.
#pragma once

#include <memory>

class MIDIMachineControlPacket {
public:
    // A packet for up to `capacity` bytes (0 when it could not be made).
    explicit MIDIMachineControlPacket(unsigned short capacity);
    MIDIMachineControlPacket(const MIDIMachineControlPacket &) = delete;
    MIDIMachineControlPacket &operator=(const MIDIMachineControlPacket &) = delete;

    // Appends a byte while there is room, else drops it.
    void PutByte(unsigned char byte);
    // The byte at a position, 0 at or past the length.
    unsigned char GetByte(int position) const;
    // The byte at a position, null at or past the length.
    unsigned char *GetPtr(int position);
    // Logs "MMC data (%d bytes): " and the first ten bytes.
    void Dump() const;

    unsigned short Capacity() const { return capacity; }
    unsigned short Length() const { return length; }

private:
    std::unique_ptr<unsigned char[]> data;
    unsigned short capacity;
    unsigned short length = 0;
};
