// What each link command carries, as one table of field layouts read by
// one encoder and one decoder.
//
// A field is a byte, a 16-, 24- or 32-bit value (little-endian), the low
// word or the high byte of a 40-bit position, a 48-track mask (two 24-bit
// words), the low or high byte of a project number, a text (length byte,
// then the characters), a 10-byte locate-point name, the paste points of
// an edit, a counted list of 16-bit key words, a panel's key lights and LCD
// text, the conditional tail of a slave's status reply, or raw data.
// Every field has a slot in the message; a position's low word and high
// byte share one slot, as do a project's two bytes.
//
// Decoding reads only the bytes from 3 to L: a field that would run past
// them makes the frame malformed (err::BadData); an optional field with no
// byte left is absent and takes its default (a missing position high byte
// is 0xFF when the low word is 0xFFFFFFFF, else 0). Encoding writes every
// field, cuts texts to what the frame holds and paste points to what fits.
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rtx/ErrorCodes.h"

class RovazUrizPacket;

namespace linkcodec {

constexpr int kCommands = 66;
constexpr int kSlots = 20;
constexpr int kParameters = 60;
constexpr uint8_t kSetParameter = 26;
constexpr uint8_t kEditSlaves = 25;
constexpr uint8_t kPasteOperation = 4;
// 52 fixed data bytes, the count, four high bytes and six bytes a point.
constexpr int kMaxPastePoints = 11;
// DISPLAY_PACKET: the packed key lights and the LCD's characters.
constexpr int kLightsBytes = 40;
constexpr int kLcdChars = 32;
// SLAVE_STATUS: status bit 0x20 a project follows; flags bit 2 a track
// name, bit 3 a logical track count, bit 5 the realign data; ten 24-bit
// masks, then 48 meter bytes when the poll asked for them.
constexpr uint8_t kSlaveStatus = 10;
constexpr int kStatusProjectBit = 0x20;
constexpr int kFlagName = 0x04;
constexpr int kFlagLogical = 0x08;
constexpr int kFlagRealign = 0x20;
constexpr int kStatusMasks = 10;
constexpr int kMeterBytes = 48;
constexpr int kRealignBytes = 8;
// The bit of Message::absent that tells a status reply came without meters.
constexpr int kMetersSlot = 18;
// Key words of one BUTTON_PACKET: a count byte and two bytes a key.
constexpr int kMaxKeys = 61;
// Locate-point names: 10 bytes on the line, 9 characters kept.
constexpr int kNameBytes = 10;
constexpr int kNameKept = 9;
// Completion statuses a slave reports for the command it ran last.
constexpr int kStatusDone = 3;
constexpr int kStatusFailed = 4;
constexpr int kStatusWaited = 5;
constexpr uint8_t kWaitForSlaves = 6;

enum class Kind : uint8_t {
    U8,
    S8,
    U16,
    U24,
    U32,
    S32,
    PosLow,
    PosHigh,
    Mask,
    ProjLow,
    ProjHigh,
    Text,
    Name,
    PasteList,
    PasteHighs,
    Keys,
    Lights,
    Lcd,
    StatusTail,
    Raw
};

// The packet offset of a field that follows a text or a list.
constexpr uint8_t kFollows = 0;

struct Field {
    const char *name;
    Kind kind;
    uint8_t slot;
    uint8_t offset;  // packet byte offset, or kFollows
    bool optional;
};

struct Layout {
    const Field *fields;
    int count;
};

struct PastePoint {
    int64_t position;
    uint8_t type;
    bool operator==(const PastePoint &) const = default;
};

struct Message {
    uint8_t dest = 0;
    uint8_t command = 0;
    std::array<int64_t, kSlots> value{};
    // Set by the decoder: slots whose optional field did not arrive.
    uint32_t absent = 0;
    std::string text;
    std::vector<PastePoint> paste;
    std::vector<uint16_t> keys;
    // Raw data; the key lights of DISPLAY_PACKET; SLAVE_STATUS's meters.
    std::vector<uint8_t> raw;
};

// The layout of a command; SET_PARAMETER's depends on its parameter number.
Layout LayoutOf(uint8_t command, uint8_t parameter = 0);

// Builds the frame of `m` in `packet` (destination, command, data,
// checksum). err::UnknownLinkCommand for a code above 65.
err::Code Encode(const Message &m, RovazUrizPacket &packet);
// Reads a whole frame of `size` bytes (at least L+2). err::BadData when it
// is shorter than its length byte says or a field runs past L,
// err::UnknownLinkCommand for a code above 65.
err::Code Decode(const uint8_t *frame, int size, Message *m);
err::Code Decode(const RovazUrizPacket &packet, Message *m);

// "NAME field=value ..." with the layout's field names, for log lines and
// linkdump.
std::string Format(const Message &m);

// The status a slave reports for a command it ran with `result`.
int CompletionStatus(uint8_t command, int result);

}  // namespace linkcodec
