// The recorder's small MIDI value types and the byte-stream parser.
//
// MIDIParser turns a MIDI byte stream into complete messages one byte at a
// time: channel messages with running status, the system common messages,
// system real-time bytes interleaved anywhere (inside running status and
// inside a System Exclusive message, without disturbing either), and System
// Exclusive messages collected into a bounded buffer with a running byte sum
// of their data bytes. A System Exclusive message longer than the buffer
// keeps its first `capacity` bytes; the sum still counts every data byte, so
// a checksum test can tell a truncated message.
//
// Threads: a parser belongs to the one thread that feeds it bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class MIDI {
public:
    // Message lengths (status byte included) by status / 16; -1 for 0xF (see
    // the system table).
    static const signed char msglen[16];
    // System message lengths by status - 0xF0; -1 for F0 (variable).
    static const signed char sysmsglen[16];

    static int GetMessageLength(unsigned char status);
    static int GetSystemMessageLength(unsigned char status);

    virtual ~MIDI() = default;
};

class MIDIMessage {
public:
    MIDIMessage() = default;
    MIDIMessage(const MIDIMessage &) = default;
    MIDIMessage &operator=(const MIDIMessage &) = default;

    void SetStatus(unsigned char s) { status = s; }
    void SetByte1(unsigned char b) { byte1 = b; }
    void SetByte2(unsigned char b) { byte2 = b; }
    unsigned char GetStatus() const { return status; }
    unsigned char GetByte1() const { return byte1; }
    unsigned char GetByte2() const { return byte2; }
    // The message's length in bytes (status included) by its status; 0 for a
    // data byte in the status, -1 for a System Exclusive message.
    signed char GetLength() const;

    bool operator==(const MIDIMessage &) const = default;

private:
    unsigned char status = 0;
    unsigned char byte1 = 0;
    unsigned char byte2 = 0;
    unsigned char spare = 0;  // kept zero
};

class TimedMIDIMessage : public MIDIMessage {
public:
    void SetTime(unsigned long t) { time = uint32_t(t); }
    unsigned long GetTime() const { return time; }

private:
    uint32_t time = 0;
};

// A System Exclusive buffer of fixed capacity (0 when it could not be made).
class SystemExclusive {
public:
    explicit SystemExclusive(unsigned short capacity);
    ~SystemExclusive();
    SystemExclusive(const SystemExclusive &) = delete;
    SystemExclusive &operator=(const SystemExclusive &) = delete;

    void Clear()
    {
        length = 0;
        sum = 0;
    }
    // Appends the byte while there is room, else drops it.
    void PutSysByte(unsigned char b);
    // A data byte: appended as PutSysByte, and counted in the sum even when
    // it was dropped.
    void PutByte(unsigned char b);
    void PutEXC() { PutSysByte(0xF0); }
    void PutEOX() { PutSysByte(0xF7); }

    unsigned short GetLength() const { return length; }
    unsigned short GetCapacity() const { return capacity; }
    unsigned char GetSum() const { return sum; }
    const unsigned char *GetBuffer() const { return buffer; }

private:
    unsigned char *buffer;
    unsigned short capacity;
    unsigned short length = 0;
    unsigned char sum = 0;
};

class MIDIParser : public MIDI {
public:
    // Parse states.
    enum State : unsigned char {
        NoStatus = 0,      // data bytes are ignored
        OneDataByte = 1,   // one data byte completes the message
        FirstOfTwo = 2,    // the first of two data bytes is due
        SecondOfTwo = 3,   // the second of two data bytes is due
        QuarterFrame = 4,  // the data byte of a time code quarter frame
        InSysEx = 5,       // inside a System Exclusive message
    };

    explicit MIDIParser(unsigned short sysexCapacity);
    ~MIDIParser() override;
    MIDIParser(const MIDIParser &) = delete;
    MIDIParser &operator=(const MIDIParser &) = delete;

    // Feeds one byte; 1 when *out holds a complete message (status F0: the
    // System Exclusive message is in SysEx()), else 0.
    virtual int Parse(unsigned char byte, MIDIMessage *out);

    const SystemExclusive &SysEx() const { return *sysex; }
    State GetState() const { return state; }
    size_t SysExBytes() const { return sysex->GetCapacity(); }

private:
    int ParseDataByte(unsigned char byte, MIDIMessage *out);
    int ParseStatusByte(unsigned char byte);
    int ParseSystemByte(unsigned char byte, MIDIMessage *out);

    State state = NoStatus;
    MIDIMessage message;
    SystemExclusive *sysex;  // owned
};
