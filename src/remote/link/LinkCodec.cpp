/*
 * Turns a link Message into the bytes of a RovazUrizPacket, back again, and into a line of text.
 * Constant tables drive all three: for each command a list of rows tells which field comes next,
 * how wide it is and which slot of the message holds it. Encode and Decode look the list up
 * through LayoutOf and walk it in order, so a field's place in the frame follows from the rows
 * before it. A row may depend on what earlier rows left in the message, as the paste points do on
 * the edit operation. SLAVE_STATUS has a tail whose parts are switched on by its own bits and is
 * handled by a pair of functions of its own.
 */
#include "remote/link/LinkCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "util/LittleEndian.h"

namespace linkcodec {
namespace {

using K = Kind;
// Marks a row that a frame may end before. Such rows stand last in their layout: the decoder takes
// a row as absent only when no data are left, so a mandatory row behind an absent one would make
// the frame bad.
constexpr bool kOpt = true;
// The paste points are kept apart from the numeric slots.
constexpr uint8_t kPasteSlot = kSlots - 1;

// ---- the layouts: one row per field, in the order of the frame --------------

constexpr Field kNone[] = {{"", K::Raw, 0, 0, kOpt}};  // never read: count 0
// A row gives name, kind, slot in Message::value, place in the frame and whether it is optional.
// Places start at 3 because bytes 0 to 2 hold the destination, the command and the length.
constexpr Field kScan[] = {{"scan", K::U8, 0, 3, false}, {"version", K::U16, 1, 4, false}};
// Without the last byte the frame still decodes, and bit 5 of the message's absent mask tells that
// the flags did not come.
constexpr Field kRequestID[] = {{"id", K::U8, 0, 3, false},         {"tag", K::U16, 1, 4, false},
                                {"cueMicros", K::U32, 2, 6, false}, {"maxRate", K::U32, 3, 10, false},
                                {"tracks", K::U8, 4, 14, false},    {"flags", K::U8, 5, 15, kOpt}};
constexpr Field kGrantID[] = {{"id", K::U8, 0, 3, false}, {"tag", K::U16, 1, 4, false}};
constexpr Field kUnitID[] = {{"id", K::U8, 0, 3, false}};
constexpr Field kConfigureMode[] = {{"mode", K::U8, 0, 3, false}, {"slaves", K::U32, 1, 4, false}};
constexpr Field kPoll[] = {{"sequence", K::U8, 0, 3, false}, {"meters", K::U8, 1, 4, false}};
// Keys go to and from Message::keys, so the slot number 0 given here touches no value.
constexpr Field kButtons[] = {{"keys", K::Keys, 0, 3, false}};
// Only the flag uses slot 0. The lights travel in Message::raw and the characters in
// Message::text, whatever slot their rows name.
constexpr Field kDisplay[] = {
    {"flag", K::U8, 0, 3, false}, {"lights", K::Lights, 0, 4, false}, {"lcd", K::Lcd, 0, 44, false}};
// Sequence, unit and status, then the tail whose fields the status and
// flags switch on: slots 3 project, 4 flags, 5 logical tracks, 6 to 15 the
// masks, 16 and 17 the realign counter and position.
constexpr uint8_t kSlotProject = 3, kSlotFlags = 4, kSlotLogical = 5, kSlotMasks = 6, kSlotCounter = 16,
                  kSlotRealign = 17;
// The tail row stands for a variable run of fields. It must come after the status byte, whose
// project bit decides how the run begins.
constexpr Field kStatus[] = {{"sequence", K::U8, 0, 3, false},
                             {"unit", K::U8, 1, 4, false},
                             {"status", K::U8, 2, 5, false},
                             {"tail", K::StatusTail, kSlotProject, 6, false}};
// A position is 40 bits in two rows that share a slot: the low four bytes, then the high byte.
// Here the high byte is mandatory, so a stop with only four data bytes is refused, while a cue of
// that length is accepted.
constexpr Field kStop[] = {{"position", K::PosLow, 0, 3, false}, {"position", K::PosHigh, 0, 7, false}};
constexpr Field kPlay[] = {
    {"mode", K::U8, 0, 3, false}, {"counter", K::U32, 1, 4, false}, {"flags", K::U8, 2, 8, kOpt}};
constexpr Field kRecord[] = {{"counter", K::U32, 0, 3, false}, {"armed", K::U8, 1, 7, false}};
// The high byte sits behind the direction, not beside the low part, so that the fields before it
// keep their places whether or not it comes.
constexpr Field kWind[] = {
    {"position", K::PosLow, 0, 3, false}, {"direction", K::U8, 1, 7, false}, {"position", K::PosHigh, 0, 8, kOpt}};
constexpr Field kPause[] = {
    {"position", K::PosLow, 0, 3, false}, {"pause", K::U8, 1, 7, false}, {"position", K::PosHigh, 0, 8, kOpt}};
constexpr Field kStart[] = {{"mode", K::U8, 0, 3, false}, {"counter", K::U32, 1, 4, false}};
constexpr Field kCue[] = {{"position", K::PosLow, 0, 3, false}, {"position", K::PosHigh, 0, 7, kOpt}};
constexpr Field kByte[] = {{"value", K::U8, 0, 3, false}};
constexpr Field kScrubSpeed[] = {{"speed", K::S32, 0, 3, false}, {"counter", K::U32, 1, 7, false}};
// The mark's bits 32 to 39 follow the kind; a frame without them marks
// below 2^32.
constexpr Field kTrackArm[] = {{"track", K::U8, 0, 3, false},
                               {"mark", K::U32, 1, 4, kOpt},
                               {"kind", K::U8, 2, 8, kOpt},
                               {"markHigh", K::U8, 3, 9, kOpt}};
constexpr Field kMultiArm[] = {{"tracks", K::Mask, 0, 3, false}, {"count", K::U8, 1, 9, false}};
constexpr Field kSolo[] = {{"tracks", K::Mask, 0, 3, false}, {"solo", K::U8, 1, 9, false}};
constexpr Field kSyncJog[] = {
    {"jog", K::U32, 0, 3, false}, {"counter", K::U32, 1, 7, false}, {"mode", K::U8, 2, 11, false}};
constexpr Field kSlip[] = {{"slip16", K::S32, 0, 3, false}, {"track", K::U8, 1, 7, false}};
constexpr Field kAlignment[] = {
    {"position", K::PosLow, 0, 3, false}, {"value", K::U32, 1, 7, false}, {"position", K::PosHigh, 0, 11, kOpt}};
constexpr Field kMount[] = {
    {"unmount", K::U8, 0, 3, false}, {"eject", K::U8, 1, 4, false}, {"portable", K::U8, 2, 5, false}};
constexpr Field kWord[] = {{"value", K::U32, 0, 3, false}};
constexpr Field kJog[] = {
    {"movement", K::S8, 0, 3, false}, {"velocity", K::S8, 1, 4, false}, {"counter", K::U32, 2, 5, false}};
// Slot 1 appears twice, low part at 4 and high byte at 13. The row order has to stay like this,
// since the high byte is joined to the low part already in the slot.
constexpr Field kModePacket[] = {{"mode", K::U8, 0, 3, false},
                                 {"position", K::PosLow, 1, 4, false},
                                 {"resetUndo", K::U8, 2, 8, false},
                                 {"slaves", K::U32, 3, 9, false},
                                 {"position", K::PosHigh, 1, 13, kOpt}};
constexpr Field kUndo[] = {{"redo", K::U8, 0, 3, false}, {"operation", K::U8, 1, 4, false}};
constexpr Field kResetUndo[] = {{"value", K::U16, 0, 3, false}};
constexpr Field kMask[] = {{"tracks", K::Mask, 0, 3, false}};
// A project number is 16 bits in two rows: 300 (0x12C) travels as 2C, then 01. When the high byte
// does not come the number is just the low byte, 0 to 255.
constexpr Field kProject[] = {{"project", K::ProjLow, 0, 3, false}, {"project", K::ProjHigh, 0, 4, kOpt}};
// The high byte comes after the name, so its place depends on the name's length and the row
// carries kFollows instead of a number.
constexpr Field kNameProject[] = {
    {"project", K::ProjLow, 0, 3, false}, {"name", K::Text, 1, 4, false}, {"project", K::ProjHigh, 0, kFollows, kOpt}};
// Both low bytes come first, then both high bytes; the shared slots 0 and 1 pair them up again.
constexpr Field kCopyProject[] = {{"source", K::ProjLow, 0, 3, false},
                                  {"destination", K::ProjLow, 1, 4, false},
                                  {"source", K::ProjHigh, 0, 5, false},
                                  {"destination", K::ProjHigh, 1, 6, false},
                                  {"copyAudio", K::U8, 2, 7, false}};
constexpr Field kSwapProjects[] = {{"first", K::ProjLow, 0, 3, false},
                                   {"second", K::ProjLow, 1, 4, false},
                                   {"first", K::ProjHigh, 0, 5, false},
                                   {"second", K::ProjHigh, 1, 6, false}};
constexpr Field kMoveAudio[] = {{"offset16", K::S32, 0, 3, false}};
constexpr Field kDigitalIn[] = {{"tracks", K::Mask, 0, 3, false}, {"all", K::U8, 1, 9, false},
                                {"track1", K::U8, 2, 10, false},  {"track2", K::U8, 3, 11, false},
                                {"track3", K::U8, 4, 12, false},  {"track4", K::U8, 5, 13, false}};
constexpr Field kTrackText[] = {
    {"unit", K::U8, 0, 3, false}, {"track", K::U8, 1, 4, false}, {"text", K::Text, 2, 5, false}};
constexpr Field kUnitTrack[] = {{"unit", K::U8, 0, 3, false}, {"track", K::U8, 1, 4, false}};
// The project is one 32-bit word here, not the split low and high bytes of the project commands
// above.
constexpr Field kCanFlatten[] = {
    {"project", K::U32, 0, 3, false}, {"fillFront", K::U8, 1, 7, false}, {"fillGaps", K::U8, 2, 8, false}};
constexpr Field kFlatten[] = {{"project", K::U32, 0, 3, false},
                              {"fillFront", K::U8, 1, 7, false},
                              {"fillGaps", K::U8, 2, 8, false},
                              {"mode", K::U8, 3, 9, false}};
// The 52-byte fixed part, the paste points (paste only), the four high
// bytes of the positions and the paste points' high bytes.
constexpr Field kEdit[] = {{"operation", K::U8, 0, 3, false},
                           {"from", K::Mask, 1, 4, false},
                           {"to", K::Mask, 2, 10, false},
                           {"unit", K::U8, 3, 16, false},
                           {"fromStart", K::PosLow, 4, 17, false},
                           {"fromEnd", K::PosLow, 5, 21, false},
                           {"reference", K::PosLow, 6, 25, false},
                           {"toStart", K::PosLow, 7, 29, false},
                           {"loops", K::U16, 8, 33, false},
                           {"slide", K::U32, 9, 35, false},
                           {"xfadeTime", K::U16, 10, 39, false},
                           {"xfadeCount", K::U32, 11, 41, false},
                           {"mode", K::U16, 12, 45, false},
                           {"gainStart", K::U32, 13, 47, false},
                           {"gainEnd", K::U32, 14, 51, false},
                           {"paste", K::PasteList, kPasteSlot, 55, false},
                           {"fromStart", K::PosHigh, 4, kFollows, kOpt},
                           {"fromEnd", K::PosHigh, 5, kFollows, kOpt},
                           {"reference", K::PosHigh, 6, kFollows, kOpt},
                           {"toStart", K::PosHigh, 7, kFollows, kOpt},
                           {"paste", K::PasteHighs, kPasteSlot, kFollows, kOpt}};

// SET_PARAMETER: the number and value, then the parameter's extra fields.
constexpr Field kParam[] = {{"parameter", K::U8, 0, 3, false}, {"value", K::U32, 1, 4, false}};
// The argument is signed: 0xFF decodes as -1, not 255.
constexpr Field kParamByte[] = {
    {"parameter", K::U8, 0, 3, false}, {"value", K::U32, 1, 4, false}, {"argument", K::S8, 2, 8, false}};
constexpr Field kParamWord[] = {
    {"parameter", K::U8, 0, 3, false}, {"value", K::U32, 1, 4, false}, {"count", K::U32, 2, 8, false}};
// In the parameter layouts slot 0 is the parameter and slot 1 a four-byte value or position at 4.
// They differ only in what follows.
constexpr Field kParamPosition[] = {
    {"parameter", K::U8, 0, 3, false}, {"position", K::PosLow, 1, 4, false}, {"position", K::PosHigh, 1, 8, kOpt}};
constexpr Field kParamOffset[] = {{"parameter", K::U8, 0, 3, false},
                                  {"position", K::PosLow, 1, 4, false},
                                  {"sign", K::S8, 2, 8, false},
                                  {"position", K::PosHigh, 1, 9, kOpt}};
// The name is a fixed field of ten bytes (10 to 19) without a count, which is why the high byte
// after it can have a fixed place, 20.
constexpr Field kParamPoint[] = {{"parameter", K::U8, 0, 3, false}, {"position", K::PosLow, 1, 4, false},
                                 {"id", K::S8, 2, 8, false},        {"type", K::S8, 3, 9, false},
                                 {"name", K::Name, 4, 10, false},   {"position", K::PosHigh, 1, 20, kOpt}};

// Takes the row count from the array type, so adding a row to a table needs no second change. The
// Layout only points at the rows, which must therefore be static tables like those above.
template <size_t N>
constexpr Layout Rows(const Field (&f)[N])
{
    return Layout{f, int(N)};
}
// C++ has no arrays of length zero, hence the one dummy row behind a count of 0. Commands without
// data use this layout and encode to no data bytes.
constexpr Layout kEmpty{kNone, 0};

// Indexed by command code; SET_PARAMETER's row is the one of an unknown
// parameter, the others come from kParameterLayouts.
constexpr Layout kLayouts[kCommands] = {
    Rows(kScan),           //  0 SCAN_ALL_SLAVES
    Rows(kRequestID),      //  1 REQUEST_SLAVE_ID
    Rows(kGrantID),        //  2 GRANT_SLAVE_ID
    Rows(kUnitID),         //  3 DUPLICATE_SLAVE_ID
    Rows(kConfigureMode),  //  4 CONFIGURE_MODE
    kEmpty,                //  5 NOTHING
    kEmpty,                //  6 WAIT_FOR_SLAVES
    kEmpty,                //  7 RESET_AND_HOLD
    kEmpty,                //  8 DISABLE_LINK
    Rows(kPoll),           //  9 POLL_SLAVE
    Rows(kStatus),         // 10 SLAVE_STATUS
    Rows(kStop),           // 11 SYNCHRONOUS_STOP
    Rows(kPlay),           // 12 SYNCHRONOUS_PLAY
    Rows(kRecord),         // 13 SYNCHRONOUS_RECORD
    Rows(kWind),           // 14 SYNCHRONOUS_WIND
    Rows(kPause),          // 15 PAUSE_RI8
    Rows(kStart),          // 16 START_RI8
    Rows(kCue),            // 17 CUE_RI8
    Rows(kCue),            // 18 CUE_SLAVES
    Rows(kByte),           // 19 SCRUB_STATE
    Rows(kScrubSpeed),     // 20 SCRUB_SPEED
    Rows(kTrackArm),       // 21 TRACK_ARM
    Rows(kMultiArm),       // 22 MULTI_TRACK_ARM
    Rows(kSolo),           // 23 TRACK_SOLO
    Rows(kByte),           // 24 MUTE_AUDIO
    Rows(kEdit),           // 25 EDIT_SLAVES
    Rows(kParam),          // 26 SET_PARAMETER
    kEmpty,                // 27 SAVE_STATE
    kEmpty,                // 28 CLEAR_LOCATES
    Rows(kSyncJog),        // 29 SYNC_JOG
    Rows(kSlip),           // 30 SLIP_DELTA
    kEmpty,                // 31 ABORT_SYNC_JOG
    Rows(kByte),           // 32 SHOW_PLL_LOCK
    kEmpty,                // 33 ALIGNMENT_CHECK
    Rows(kAlignment),      // 34 ALIGNMENT_DATA
    Rows(kMount),          // 35 MOUNT
    kEmpty,                // 36 SHOW_DEBUG_STATUS
    Rows(kByte),           // 37 DIGITAL_ROUTING
    Rows(kWord),           // 38 SYNKEN_BLINKEN
    Rows(kDisplay),        // 39 DISPLAY_PACKET
    Rows(kJog),            // 40 JOG_PACKET
    Rows(kButtons),        // 41 BUTTON_PACKET
    Rows(kModePacket),     // 42 MODE_PACKET
    kEmpty,                // 43 DISABLE_PACKET
    Rows(kUndo),           // 44 UNDO_SLAVE
    Rows(kResetUndo),      // 45 RESET_UNDO
    kEmpty,                // 46 HEARTBEAT
    Rows(kSolo),           // 47 ZOOM_TRACK_SOLO
    Rows(kMask),           // 48 EDIT_MASK
    Rows(kProject),        // 49 NEXT_LINKED_PROJ
    Rows(kNameProject),    // 50 NAME_PROJECT
    Rows(kCopyProject),    // 51 COPY_PROJECT
    Rows(kProject),        // 52 DELETE_PROJECT
    Rows(kSwapProjects),   // 53 SWAP_PROJECTS
    Rows(kMoveAudio),      // 54 MOVE_AUDIO
    Rows(kDigitalIn),      // 55 DIGITAL_IN_TRACKS
    Rows(kTrackText),      // 56 NAME_TRACK
    Rows(kUnitTrack),      // 57 GET_TRACK_NAME
    Rows(kByte),           // 58 TRACK_EDIT_LIGHTS
    Rows(kUnitTrack),      // 59 TRACK_EDIT_LIGHT_ON
    kEmpty,                // 60 GET_LOGICAL_TRACK_COUNT
    Rows(kByte),           // 61 SCREEN_SAVER_LOCK
    Rows(kCanFlatten),     // 62 CAN_SLAVES_FLATTEN
    Rows(kFlatten),        // 63 FLATTEN_PROJECT_FILES
    Rows(kTrackText),      // 64 TRACK_NOTES
    Rows(kByte),           // 65 RESET_PEAKS
};

// Picks the layout from the first data byte. A parameter not listed gets number and value only, so
// one that carries more needs a case here, or its extra bytes are neither written nor read.
Layout ParameterLayout(uint8_t parameter)
{
    switch (parameter) {
    case 18:  // track solo
    case 19:  // zoom track solo
    case 28:  // screen view
        return Rows(kParamByte);
    case 21:  // project start time
        return Rows(kParamPosition);
    case 22:  // locate point
        return Rows(kParamPoint);
    case 26:  // sync offset
        return Rows(kParamOffset);
    case 55:  // first track
        return Rows(kParamWord);
    default: return Rows(kParam);
    }
}

// ---- widths and defaults -----------------------------------------------------

int FixedWidth(Kind k)
{
    // Both directions depend on these widths: the encoder to find the room left for a text, the
    // decoder to test the data left before reading and to step on afterwards. A width here has to
    // match what Put writes and Get reads. 0 means the width depends on the data, so no fixed kind
    // may have it.
    switch (k) {
    case K::U8:
    case K::S8:
    case K::PosHigh:
    case K::ProjLow:
    case K::ProjHigh: return 1;
    case K::U16: return 2;
    case K::U24: return 3;
    case K::U32:
    case K::S32:
    case K::PosLow: return 4;
    case K::Mask: return 6;
    case K::Name: return kNameBytes;
    case K::Lights: return kLightsBytes;
    case K::Lcd: return kLcdChars;
    default: return 0;  // sized by the data
    }
}

// Builds a position from its 40 bits. All bits set is the invalid position -1; the rest are read
// as unsigned, so low 0x10 with high 1 gives 4294967312. Of the negative numbers only -1 survives
// the trip: -2 would come back as 0xFFFFFFFFFE.
int64_t JoinPosition(uint32_t low, uint8_t high)
{
    if (low == 0xFFFFFFFFu && high == 0xFF)
        return -1;
    return int64_t(uint64_t(high) << 32 | low);
}

// The high byte to assume when a frame has none. FF for a low part of all ones keeps a four-byte
// -1 at -1; 0 leaves other low parts as they are, so 5 stays 5. Hence 0xFFFFFFFF without a high
// byte is read as invalid, not as 4294967295.
uint8_t MissingHigh(uint32_t low) { return low == 0xFFFFFFFFu ? 0xFF : 0; }

// While decoding this holds only once slot 0 has been read, so the operation must stay the first
// row of the edit layout.
bool IsPaste(const Message &m) { return m.command == kEditSlaves && m.value[0] == kPasteOperation; }

// The data bytes every field but the text takes, for cutting the text.
int OtherWidth(const Layout &layout, const Message &m)
{
    // The kinds sized by the data are counted with the same limits that Put applies. Should the
    // two differ, a text could be given more room than the frame has.
    int width = 0;
    for (int i = 0; i < layout.count; ++i) {
        const Field &f = layout.fields[i];
        // Only the count byte, as the characters are what the result is meant to limit. In
        // NAME_PROJECT the low byte, this count and the high byte make 3, so the name may take
        // kMaxData - 3.
        if (f.kind == K::Text)
            width += 1;
        else if (f.kind == K::PasteList)
            width += IsPaste(m) ? 1 + 5 * std::min<int>(int(m.paste.size()), kMaxPastePoints) : 0;
        else if (f.kind == K::PasteHighs)
            width += IsPaste(m) ? std::min<int>(int(m.paste.size()), kMaxPastePoints) : 0;
        else if (f.kind == K::Raw)
            width += int(m.raw.size());
        else if (f.kind == K::Keys)
            width += 1 + 2 * std::min<int>(int(m.keys.size()), kMaxKeys);
        else
            width += FixedWidth(f.kind);
    }
    // A status tail adds 0 here, since PutStatusTail works out the room for its name itself.
    return width;
}

// ---- the encoder -------------------------------------------------------------

// SLAVE_STATUS after its status byte; the name is cut to what fits.
void PutStatusTail(RovazUrizPacket &p, const Message &m)
{
    // Both sets of bits come from the message and decide which parts are written. GetStatusTail
    // tests the same bits, so the order and the conditions have to be kept equal in the two
    // functions.
    int status = int(m.value[2]), flags = int(m.value[kSlotFlags]);
    // Meters go out only as a complete block; raw data of another size are left out altogether,
    // because no bit in the frame announces them and the reader tells by the length.
    bool meters = m.raw.size() == size_t(kMeterBytes);
    // Counts everything but the name's characters: sequence, unit and status (3), the flags, the
    // parts switched on, and ten masks of 3 bytes. With only the name flag set and no meters that
    // is 3 + 1 + 1 + 30 = 35.
    int others = 3 + ((status & kStatusProjectBit) ? 1 : 0) + 1 + ((flags & kFlagName) ? 1 : 0) +
                 ((flags & kFlagLogical) ? 1 : 0) + 3 * kStatusMasks + (meters ? kMeterBytes : 0) +
                 ((flags & kFlagRealign) ? kRealignBytes : 0);
    if (status & kStatusProjectBit)
        p.SetData8(uint8_t(m.value[kSlotProject]));
    p.SetData8(uint8_t(flags));
    if (flags & kFlagName) {
        // Parts behind the name are not cut, so the name is what gives way in a crowded frame. The
        // lower bound of 0 keeps the count from going negative when the others already fill it.
        int n = std::min<int>(int(m.text.size()), std::max(0, RovazUrizPacket::kMaxData - others));
        p.SetData8(uint8_t(n));
        p.SetData(m.text.data(), n);
    }
    if (flags & kFlagLogical)
        p.SetData8(uint8_t(m.value[kSlotLogical]));
    // The masks are written in each status, though the decoder also accepts a frame without them.
    for (int i = 0; i < kStatusMasks; ++i)
        p.SetData24(uint32_t(m.value[size_t(kSlotMasks + i)]) & 0xFFFFFF);
    if (meters)
        p.SetData(m.raw.data(), kMeterBytes);
    // These eight bytes (3 + 4 + 1) must stay last: the decoder sets them aside from the end to
    // see whether masks and meters came.
    if (flags & kFlagRealign) {
        p.SetData24(uint32_t(m.value[kSlotCounter]) & 0xFFFFFF);
        p.SetData32(uint32_t(m.value[kSlotRealign]));
        p.SetData8(uint8_t(uint64_t(m.value[kSlotRealign]) >> 32));
    }
}

// Appends one field at the packet's current place, so the rows must be put in layout order. Values
// are cut to the field's width without a check. textMax is the room for a text's characters and
// matters to Text alone.
void Put(RovazUrizPacket &p, const Field &f, const Message &m, int textMax)
{
    int64_t v = m.value[f.slot];
    switch (f.kind) {
    case K::U8:
    case K::S8:
    case K::ProjLow: p.SetData8(uint8_t(v)); break;
    case K::ProjHigh: p.SetData8(uint8_t(v >> 8)); break;
    case K::PosHigh: p.SetData8(uint8_t(uint64_t(v) >> 32)); break;
    case K::U16: p.SetData16(uint16_t(v)); break;
    case K::U24: p.SetData24(uint32_t(v) & 0xFFFFFF); break;
    case K::U32:
    case K::S32:
    case K::PosLow: p.SetData32(uint32_t(v)); break;
    case K::Mask:
        // Tracks are 48 bits sent as two groups of 24, the low group first. Bit 24 of the value
        // thus becomes bit 0 of the second group.
        p.SetData24(uint32_t(v) & 0xFFFFFF);
        p.SetData24(uint32_t(uint64_t(v) >> 24) & 0xFFFFFF);
        break;
    case K::Text: {
        // The count is that of the characters written after the cut, so the reader finds the next
        // field even when the text was too long.
        int n = std::min<int>(int(m.text.size()), std::max(0, textMax));
        p.SetData8(uint8_t(n));
        p.SetData(m.text.data(), n);
        break;
    }
    case K::Name: {
        // Short names are filled up with zeros, which is where the decoder ends the name. A name
        // that fills the field has no zero behind it.
        uint8_t name[kNameBytes] = {};
        std::memcpy(name, m.text.data(), std::min<size_t>(m.text.size(), kNameBytes));
        p.SetData(name, kNameBytes);
        break;
    }
    case K::PasteList:
        // An edit that is not a paste writes nothing here, not even a count of 0; the decoder
        // skips the row by the same test. A paste of two points takes 1 + 2 * 5 = 11 bytes.
        if (IsPaste(m)) {
            int n = std::min<int>(int(m.paste.size()), kMaxPastePoints);
            p.SetData8(uint8_t(n));
            for (int i = 0; i < n; ++i) {
                p.SetData32(uint32_t(m.paste[size_t(i)].position));
                p.SetData8(m.paste[size_t(i)].type);
            }
        }
        break;
    case K::PasteHighs:
        // One high byte per point, in the order and under the same limit as the list above. There
        // is no count of its own, so the two must agree.
        if (IsPaste(m))
            for (int i = 0; i < std::min<int>(int(m.paste.size()), kMaxPastePoints); ++i)
                p.SetData8(uint8_t(uint64_t(m.paste[size_t(i)].position) >> 32));
        break;
    case K::Keys: {
        int n = std::min<int>(int(m.keys.size()), kMaxKeys);
        p.SetData8(uint8_t(n));
        for (int i = 0; i < n; ++i)
            p.SetData16(m.keys[size_t(i)]);
        break;
    }
    case K::Lights: {
        // The block is sent at its full size. Lights the message does not give go out as 0, and
        // the test for empty keeps a null pointer from memcpy.
        uint8_t lights[kLightsBytes] = {};
        if (!m.raw.empty())
            std::memcpy(lights, m.raw.data(), std::min<size_t>(m.raw.size(), kLightsBytes));
        p.SetData(lights, kLightsBytes);
        break;
    }
    case K::Lcd: {
        char lcd[kLcdChars];
        // The characters have no count, so a short text is filled with spaces to the display's
        // width and a longer one is cut.
        std::memset(lcd, ' ', kLcdChars);
        std::memcpy(lcd, m.text.data(), std::min<size_t>(m.text.size(), kLcdChars));
        p.SetData(lcd, kLcdChars);
        break;
    }
    case K::StatusTail: PutStatusTail(p, m); break;
    case K::Raw: p.SetData(m.raw.data(), std::min<int>(int(m.raw.size()), RovazUrizPacket::kMaxData)); break;
    }
}

// ---- the decoder -------------------------------------------------------------

struct Reader {
    // The frame is borrowed from the caller and must outlive the reader. pos only moves forward,
    // by widths tested against Left.
    const uint8_t *frame;
    int pos;
    int end;  // one past the last data byte (L + 1)
    int Left() const { return end - pos; }
};

// The bytes a field takes here, or -1 when its own count runs past L.
int WidthAt(const Field &f, const Reader &r, const Message &m)
{
    int fixed = FixedWidth(f.kind);
    if (fixed)
        return fixed;
    switch (f.kind) {
    // With no data left the count byte cannot be read. The answer 1 is then more than what is
    // left, so DecodeFields refuses the frame; a count reaching past the end is caught by the same
    // test.
    case K::Text: return r.Left() < 1 ? 1 : 1 + r.frame[r.pos];
    case K::PasteList:
        if (!IsPaste(m))
            return 0;
        if (r.Left() < 1)
            return 1;
        // A count above the limit is refused here whatever data follow.
        return r.frame[r.pos] > kMaxPastePoints ? -1 : 1 + 5 * r.frame[r.pos];
    // The points read by the list row give the width, so the list has to come first. Three points
    // with only two high bytes left make the frame bad.
    case K::PasteHighs: return IsPaste(m) ? int(m.paste.size()) : 0;
    case K::Keys: return r.Left() < 1 ? 1 : 1 + 2 * r.frame[r.pos];
    case K::Raw: return r.Left();
    default: return -1;
    }
}

void Absent(const Field &f, Message *m)
{
    // The bit belongs to the slot, not the row. For a position or project number it means only
    // that the high part did not come; the low part in the same slot is valid.
    m->absent |= 1u << f.slot;
    // The low part is already in the slot. Joining it with the assumed high byte turns 0xFFFFFFFF
    // into -1, which the plain 32-bit value would not be.
    if (f.kind == K::PosHigh)
        m->value[f.slot] = JoinPosition(uint32_t(m->value[f.slot]), MissingHigh(uint32_t(m->value[f.slot])));
    else if (f.kind == K::PasteHighs)
        for (PastePoint &pt : m->paste)
            pt.position = JoinPosition(uint32_t(pt.position), MissingHigh(uint32_t(pt.position)));
}

void Get(const Field &f, Reader &r, Message *m)
{
    // Nothing is tested here: DecodeFields has made sure that the field's whole width lies within
    // the data.
    const uint8_t *p = r.frame + r.pos;
    // Taken by reference because the high-part kinds read the low part from the slot before they
    // overwrite it.
    int64_t &v = m->value[f.slot];
    switch (f.kind) {
    case K::U8:
    case K::ProjLow: v = p[0]; break;
    case K::S8: v = int8_t(p[0]); break;
    // Keeps the low byte read earlier and puts this one above it: 2C in the slot and 01 here give
    // 300.
    case K::ProjHigh: v = int64_t(uint64_t(p[0]) << 8 | uint8_t(v)); break;
    case K::PosHigh: v = JoinPosition(uint32_t(v), p[0]); break;
    case K::U16: v = le::Get16(p); break;
    case K::U24: v = le::Get24(p); break;
    case K::U32:
    case K::PosLow: v = le::Get32(p); break;
    case K::S32: v = int32_t(le::Get32(p)); break;
    // The reverse of Put: the second group of three bytes supplies bits 24 to 47.
    case K::Mask: v = int64_t(uint64_t(le::Get24(p + 3)) << 24 | le::Get24(p)); break;
    case K::Text: m->text.assign(reinterpret_cast<const char *>(p + 1), p[0]); break;
    case K::Name:
        // Stops at the first zero or after kNameKept bytes, so a name that fills its field without
        // a zero is not read beyond it.
        m->text.assign(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), kNameKept));
        break;
    case K::PasteList:
        if (IsPaste(*m)) {
            m->paste.clear();
            // Point i starts at p + 1 + 5 * i: the second has its position in p[6] to p[9] and its
            // type in p[10]. The position is only the low 32 bits until the high bytes are read or
            // found absent.
            for (int i = 0; i < p[0]; ++i)
                m->paste.push_back({int64_t(le::Get32(p + 1 + 5 * i)), p[5 + 5 * i]});
        }
        break;
    case K::PasteHighs:
        for (size_t i = 0; i < m->paste.size(); ++i)
            m->paste[i].position = JoinPosition(uint32_t(m->paste[i].position), p[i]);
        break;
    case K::Keys:
        m->keys.clear();
        for (int i = 0; i < p[0]; ++i)
            m->keys.push_back(le::Get16(p + 1 + 2 * i));
        break;
    case K::Lights: m->raw.assign(p, p + kLightsBytes); break;
    case K::Lcd: m->text.assign(reinterpret_cast<const char *>(p), kLcdChars); break;
    case K::StatusTail: break;  // read by GetStatusTail
    case K::Raw: m->raw.assign(p, p + r.Left()); break;
    }
}

// SLAVE_STATUS after its status byte. The masks and the meters come only
// while data remain, ahead of the realign data, so what is left once the
// realign data are set aside decides whether they are there.
err::Code GetStatusTail(Reader &r, Message *m)
{
    // Reads one byte into a slot and steps on, or returns false with nothing changed when the data
    // are used up.
    auto byte = [&r](int64_t &v) {
        if (r.Left() < 1)
            return false;
        v = r.frame[r.pos++];
        return true;
    };
    int status = int(m->value[2]);
    // The byte is taken only when the status bit is set. Otherwise the next byte is already the
    // flags, and the project slot keeps its initial value.
    if ((status & kStatusProjectBit) && !byte(m->value[kSlotProject]))
        return err::BadData;
    if (!byte(m->value[kSlotFlags]))
        return err::BadData;
    int flags = int(m->value[kSlotFlags]);
    if (flags & kFlagName) {
        // The count byte itself is part of the test: a name of 5 characters needs 6 bytes.
        if (r.Left() < 1 || 1 + r.frame[r.pos] > r.Left())
            return err::BadData;
        m->text.assign(reinterpret_cast<const char *>(r.frame + r.pos + 1), r.frame[r.pos]);
        r.pos += 1 + r.frame[r.pos];
    }
    if ((flags & kFlagLogical) && !byte(m->value[kSlotLogical]))
        return err::BadData;
    // Set aside before looking at masks and meters, or the realign bytes would be counted as
    // theirs.
    int realign = (flags & kFlagRealign) ? kRealignBytes : 0;
    // With 38 bytes left and the realign flag set, 38 - 8 = 30 bytes are the ten masks and no
    // meters follow. With just 8 left, neither masks nor meters came.
    if (r.Left() - realign >= 3 * kStatusMasks) {
        for (int i = 0; i < kStatusMasks; ++i, r.pos += 3)
            m->value[size_t(kSlotMasks + i)] = le::Get24(r.frame + r.pos);
    } else if (r.Left() - realign != 0) {
        // Either part of a mask block or fewer bytes than the realign data need. The second case
        // makes the difference negative, which is why the test is for not equal to 0.
        return err::BadData;
    } else {
        m->absent |= 1u << kSlotMasks;
    }
    // What is left after the masks. If the masks were absent the difference is already 0 and the
    // meters are absent too, so meters never come without masks.
    if (r.Left() - realign >= kMeterBytes) {
        m->raw.assign(r.frame + r.pos, r.frame + r.pos + kMeterBytes);
        r.pos += kMeterBytes;
    } else if (r.Left() - realign != 0) {
        return err::BadData;
    } else {
        m->absent |= 1u << kMetersSlot;
    }
    if (realign) {
        // No test is needed: the branches above returned BadData if fewer than the reserved bytes
        // were left. The counter takes 3 bytes, the low position 4 and the high byte 1.
        m->value[kSlotCounter] = le::Get24(r.frame + r.pos);
        m->value[kSlotRealign] = JoinPosition(le::Get32(r.frame + r.pos + 3), r.frame[r.pos + 7]);
        r.pos += kRealignBytes;
    }
    return err::NoError;
}

// Walks the rows and stops at the first that does not fit. The fields read up to then stay in the
// message, so its contents count only when the result is NoError.
err::Code DecodeFields(const Layout &layout, Reader &r, Message *m)
{
    for (int i = 0; i < layout.count; ++i) {
        const Field &f = layout.fields[i];
        bool pasteField = f.kind == K::PasteList || f.kind == K::PasteHighs;
        // Comes before the test for absent rows, so an edit without paste points is not marked as
        // lacking their high bytes.
        if (pasteField && (!IsPaste(*m) || (f.kind == K::PasteHighs && m->paste.empty())))
            continue;
        // Only a complete lack of data makes a field absent. If one byte is left for a four-byte
        // optional field, the width test below refuses the frame.
        if (r.Left() <= 0 && f.optional) {
            Absent(f, m);
            continue;
        }
        // The tail moves the reader itself, so the common step by a width must not follow.
        if (f.kind == K::StatusTail) {
            if (GetStatusTail(r, m) != err::NoError)
                return err::BadData;
            continue;
        }
        int width = WidthAt(f, r, *m);
        if (width < 0 || width > r.Left())
            return err::BadData;
        Get(f, r, m);
        r.pos += width;
    }
    // Bytes left over after the last row do not make the frame bad.
    return err::NoError;
}

}  // namespace

// The one way to a layout, shared by encoder, decoder and Format, so that they agree on the
// fields. The parameter matters for SET_PARAMETER only; an unknown command gets the empty layout.
Layout LayoutOf(uint8_t command, uint8_t parameter)
{
    if (command >= kCommands)
        return kEmpty;
    if (command == kSetParameter)
        return ParameterLayout(parameter);
    return kLayouts[command];
}

// Fills the packet from the message. Texts, keys and paste points beyond their limits are cut
// without an error; the result reports an unknown command or the packet's own error flag.
err::Code Encode(const Message &m, RovazUrizPacket &packet)
{
    if (m.command >= kCommands)
        return err::UnknownLinkCommand;
    // Slot 0 is the first data byte in most layouts. It is passed for any command, but LayoutOf
    // looks at it only for SET_PARAMETER.
    Layout layout = LayoutOf(m.command, uint8_t(m.value[0]));
    packet.DestID(m.dest);
    packet.Command(m.command);
    packet.Reset();
    packet.StreamCount(RovazUrizPacket::kFirstData);
    // Worked out before the first field is put, as a text must also leave room for the rows behind
    // it, such as the high byte of a project number.
    int textMax = RovazUrizPacket::kMaxData - OtherWidth(layout, m);
    for (int i = 0; i < layout.count; ++i)
        Put(packet, layout.fields[i], m, textMax);
    // Has to follow the last field, since the data are complete only now.
    packet.ComputeChecksum();
    return packet.ErrorFlag() ? err::BadValue : err::NoError;
}

err::Code Decode(const uint8_t *frame, int size, Message *m)
{
    *m = Message{};
    // The length is in byte 2, so a shorter buffer cannot even be measured.
    if (size < 3)
        return err::BadData;
    int length = frame[2];
    // A length of 2 is a frame without data. The whole frame takes length + 2 bytes: a stop with 5
    // data bytes has length 7, data in bytes 3 to 7 and 9 bytes in all.
    if (length < 2 || length > RovazUrizPacket::kMaxLength || length + 2 > size)
        return err::BadData;
    m->dest = frame[0];
    m->command = frame[1];
    if (m->command >= kCommands)
        return err::UnknownLinkCommand;
    Reader r{frame, RovazUrizPacket::kFirstData, length + 1};
    // A SET_PARAMETER without data gets the layout of parameter 0, whose first row is mandatory,
    // so it ends as BadData.
    uint8_t parameter = r.Left() > 0 ? frame[3] : 0;
    return DecodeFields(LayoutOf(m->command, parameter), r, m);
}

// Passes the size of the packet's buffer, not of the frame, so the length byte decides where the
// data end.
err::Code Decode(const RovazUrizPacket &packet, Message *m)
{
    return Decode(packet.Data(), RovazUrizPacket::kMaxSize, m);
}

namespace {

std::string FormatStatusTail(const Message &m)
{
    char buf[160];
    int flags = int(m.value[kSlotFlags]);
    // The project is printed even when the status bit for it is not set; it then shows the slot's
    // initial value.
    std::snprintf(buf, sizeof buf, "project=%lld flags=%02x", (long long)m.value[kSlotProject], flags);
    std::string out = buf;
    if (flags & kFlagName)
        out += " name=\"" + m.text + '"';
    if (flags & kFlagLogical)
        out += " logical=" + std::to_string(m.value[kSlotLogical]);
    // Only the decoder sets this bit, so a message built for sending shows its masks as well.
    if (!(m.absent & (1u << kSlotMasks))) {
        out += " masks=";
        for (int i = 0; i < kStatusMasks; ++i) {
            std::snprintf(buf, sizeof buf, "%s%06llx", i ? "," : "",
                          (unsigned long long)m.value[size_t(kSlotMasks + i)]);
            out += buf;
        }
    }
    // Gives the number of meter bytes only, to keep the line short.
    if (!m.raw.empty())
        out += " meters=" + std::to_string(m.raw.size());
    if (flags & kFlagRealign) {
        std::snprintf(buf, sizeof buf, " counter=%06llx realign=%lld", (unsigned long long)m.value[kSlotCounter],
                      (long long)m.value[kSlotRealign]);
        out += buf;
    }
    return out;
}

}  // namespace

// Writes the command's name and then name=value for each row, by the same layouts as the codec.
// For an unknown command the name is all there is.
std::string Format(const Message &m)
{
    std::string out = RovazUriz::CommandName(m.command);
    if (m.command >= kCommands)
        return out;
    Layout layout = LayoutOf(m.command, uint8_t(m.value[0]));
    char buf[64];
    for (int i = 0; i < layout.count; ++i) {
        const Field &f = layout.fields[i];
        // The slot already holds the joined value, so printing the high row too would show the
        // same number twice.
        if (f.kind == K::PosHigh || f.kind == K::ProjHigh || f.kind == K::PasteHighs)
            continue;  // shown with the low part
        out += ' ';
        out += f.name;
        out += '=';
        if (f.kind == K::Text || f.kind == K::Name || f.kind == K::Lcd) {
            out += '"' + m.text + '"';
        } else if (f.kind == K::PasteList) {
            out += '[';
            for (const PastePoint &pt : m.paste) {
                // Comparing addresses finds the first point, which gets no space before it. A
                // point shows as position/type, for example [100/1 250/0].
                std::snprintf(buf, sizeof buf, "%s%lld/%u", &pt == &m.paste[0] ? "" : " ", (long long)pt.position,
                              pt.type);
                out += buf;
            }
            out += ']';
        } else if (f.kind == K::Keys) {
            out += '[';
            for (size_t k = 0; k < m.keys.size(); ++k) {
                std::snprintf(buf, sizeof buf, "%s%04x", k ? " " : "", m.keys[k]);
                out += buf;
            }
            out += ']';
        } else if (f.kind == K::StatusTail) {
            out += FormatStatusTail(m);
        } else if (f.kind == K::Raw || f.kind == K::Lights) {
            for (uint8_t b : m.raw) {
                std::snprintf(buf, sizeof buf, "%02x", b);
                out += buf;
            }
        } else if (f.kind == K::Mask) {
            // Twelve hex digits are the 48 track bits, with bit 0 at the right.
            std::snprintf(buf, sizeof buf, "%012llx", (unsigned long long)m.value[f.slot]);
            out += buf;
        } else {
            std::snprintf(buf, sizeof buf, "%lld", (long long)m.value[f.slot]);
            out += buf;
        }
    }
    return out;
}

// A failure outranks the command: any result other than 0 gives the failed status, even for
// WAIT_FOR_SLAVES. Only a successful wait has a status of its own, which tells it from other
// finished commands.
int CompletionStatus(uint8_t command, int result)
{
    if (result != 0)
        return kStatusFailed;
    return command == kWaitForSlaves ? kStatusWaited : kStatusDone;
}

}  // namespace linkcodec
