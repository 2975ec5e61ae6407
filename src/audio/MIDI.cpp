/*
 * Splits a MIDI byte stream into messages one byte at a time. Two tables give message lengths, and
 * the parser uses them to decide how many data bytes follow a channel status. Bytes are routed by
 * value to the data, channel or system handler; the handlers share the parse state, the partly
 * built message and the System Exclusive buffer. The caller's message is written only when a
 * handler returns 1.
 */
#include "audio/MIDI.h"

#include <new>

const signed char MIDI::msglen[16] = {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 2, 2, 3, -1};
const signed char MIDI::sysmsglen[16] = {-1, 2, 3, 2, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1};

int MIDI::GetMessageLength(unsigned char status)
{
    // 0xC5 gives entry 12, so 2; 0xF8 gives entry 15, whose -1 passes the status on to the system
    // table, so 1.
    int n = msglen[status >> 4];
    return n == -1 ? GetSystemMessageLength(status) : n;
}

// The mask keeps the index within 0 to 15 whatever status is passed.
int MIDI::GetSystemMessageLength(unsigned char status) { return sysmsglen[(status - 0xF0) & 0x0F]; }

signed char MIDIMessage::GetLength() const
{
    return (signed char)(status < 0xF0 ? MIDI::GetMessageLength(status) : MIDI::GetSystemMessageLength(status));
}

// ---- System Exclusive buffer ---------------------------------------------------------

SystemExclusive::SystemExclusive(unsigned short cap)
    : buffer(new (std::nothrow) unsigned char[cap ? cap : 1]), capacity(buffer ? cap : 0)
{}

SystemExclusive::~SystemExclusive() { delete[] buffer; }

void SystemExclusive::PutSysByte(unsigned char b)
{
    // A full buffer also drops the closing F7, so the last byte stored need not be the end mark.
    if (length < capacity)
        buffer[length++] = b;
}

void SystemExclusive::PutByte(unsigned char b)
{
    PutSysByte(b);
    sum = (unsigned char)(sum + b);
}

// ---- parser ------------------------------------------------------------------------------

MIDIParser::MIDIParser(unsigned short sysexCapacity) : sysex(new SystemExclusive(sysexCapacity)) {}

MIDIParser::~MIDIParser() { delete sysex; }

int MIDIParser::Parse(unsigned char byte, MIDIMessage *out)
{
    if (byte < 0x80)
        return ParseDataByte(byte, out);
    if (byte < 0xF0)
        return ParseStatusByte(byte);
    return ParseSystemByte(byte, out);
}

int MIDIParser::ParseDataByte(unsigned char byte, MIDIMessage *out)
{
    switch (state) {
    case OneDataByte:  // running status: the state stays
        message.SetByte1(byte);
        *out = message;
        return 1;
    case FirstOfTwo:
        message.SetByte1(byte);
        state = SecondOfTwo;
        return 0;
    case SecondOfTwo:  // running status: back to the first data byte
        message.SetByte2(byte);
        // The status stays in message, so 90 3C 40 3E 00 gives two messages from one status byte.
        state = FirstOfTwo;
        *out = message;
        return 1;
    case QuarterFrame:
        message.SetByte1(byte);
        state = NoStatus;
        *out = message;
        return 1;
    case InSysEx: sysex->PutByte(byte); return 0;
    case NoStatus: return 0;
    }
    state = NoStatus;
    return 0;
}

// A channel status starts a message; its data bytes are left as they were
// until the new ones arrive.
int MIDIParser::ParseStatusByte(unsigned char byte)
{
    // The length counts the status byte, so 2 means one data byte is due. Setting the state here
    // also abandons an unfinished System Exclusive message without reporting it.
    switch (GetMessageLength(byte)) {
    case 2:
        state = OneDataByte;
        message.SetStatus(byte);
        break;
    case 3:
        state = FirstOfTwo;
        message.SetStatus(byte);
        break;
    default:
        state = NoStatus;
        message.SetStatus(0);
        break;
    }
    return 0;
}

int MIDIParser::ParseSystemByte(unsigned char byte, MIDIMessage *out)
{
    switch (byte) {
    case 0xF0:
        state = InSysEx;
        sysex->Clear();
        sysex->PutEXC();
        return 0;
    case 0xF1:
        message.SetStatus(byte);
        state = QuarterFrame;
        return 0;
    case 0xF2:
        message.SetStatus(byte);
        state = FirstOfTwo;
        return 0;
    case 0xF3:
        message.SetStatus(byte);
        state = OneDataByte;
        return 0;
    case 0xF7:
        if (state != InSysEx)
            return 0;
        state = NoStatus;
        sysex->PutEOX();
        // Only the status is set; the bytes stay readable through SysEx() until the next F0 clears
        // them.
        out->SetStatus(0xF0);
        return 1;
    case 0xF6:
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
        // Single-byte messages: the parse state is untouched, so they may
        // arrive inside running status and inside a System Exclusive message.
        out->SetStatus(byte);
        return 1;
    default:  // F4, F5, FD, FF
        state = NoStatus;
        return 0;
    }
}
