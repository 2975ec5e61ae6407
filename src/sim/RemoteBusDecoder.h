// The panel side of the remote bus's host-to-device stream, as the devices
// on the bus read it: a pure decoder that keeps the state every device last
// received and counts what breaks the protocol. It reads the recorder's
// output (and in time a real panel's bytes), so any byte sequence is
// accepted: nothing is trusted, nothing grows without bound.
//
// The stream: a byte with bit 7 set is a poll byte (0xC0 the front panel,
// 0x90 the remote unit) or a system byte, address | command; any other
// byte is a data byte of the open block. Poll bytes may fall anywhere, also
// inside a block, and leave the block open.
//
// | system byte | block                                   | bytes |
// |-------------|-----------------------------------------|-------|
// | 0xC1        | front-panel lights                      | 6     |
// | 0x91        | remote-unit lights (9 on the first      | 17    |
// |             | model: a block ended after 9 is kept)   |       |
// | 0x96        | remote unit's clapper timecode          | 5     |
// | 0xC5, 0xA5  | meter-bridge lights, tracks 1-24, 25-48 | 16    |
// | 0xA1        | second front panel's lights             | 6     |
// | 0xD2        | LCD text, two lines of 16               | 32    |
// | 0xC4, 0xA4  | segment patterns: three groups of 24    | 72    |
// | 0xC3, 0xA3  | meter levels: 24 bars then 24 peaks     | 48    |
//
// A block's state is taken only once all its bytes came. Faults counted:
// - orphan data: a data byte with no open block (none yet, the block is
//   complete, or its system byte was refused);
// - short block: a system byte (or the end of a refused one) before the
//   open block had all its bytes; what it had is dropped;
// - bad system byte: bit 7 set on a byte that is neither a poll nor a
//   system byte of the table (a data byte with bit 7, say);
// - early poll: a poll before the device polled last had its reply time
//   (its reply length + 5 bytes: 13 after the front panel, 32 after the
//   remote unit).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

struct RemoteBusState {
    static constexpr int kTracks = 48;
    uint8_t frontPanel[6];
    uint8_t frontPanel2[6];
    uint8_t remoteLights[17];
    int remoteLightCount = 0;  // 0 until a block came, then 9 or 17
    uint8_t clapper[5];
    uint8_t bridge[16];
    uint8_t bridge2[16];
    // The LCD as received (the cursor glyph 0x7F included), and the
    // character last received at each place other than the glyph: what the
    // glyph covers.
    char lcd[32];
    char lcdUnder[32];
    uint8_t power[kTracks];
    uint8_t peak[kTracks];
    uint32_t pattern[kTracks];  // wire form, three 7-bit bytes

    RemoteBusState();
};

struct RemoteBusFaults {
    long orphanData = 0;
    long shortBlocks = 0;
    long badSystemBytes = 0;
    long earlyPolls = 0;
    long Total() const { return orphanData + shortBlocks + badSystemBytes + earlyPolls; }
};

class RemoteBusDecoder {
public:
    static constexpr uint8_t kFrontPanelPoll = 0xC0;
    static constexpr uint8_t kRemoteUnitPoll = 0x90;
    // The block length of a system byte, 0 for a byte that is none.
    static int BlockLength(uint8_t systemByte);
    // The least bytes after a poll of the device before the next poll.
    static int PollGap(uint8_t poll);

    RemoteBusDecoder();

    void Feed(const uint8_t *bytes, size_t count);
    void Feed(uint8_t byte);

    const RemoteBusState &State() const { return state; }
    const RemoteBusFaults &Faults() const { return faults; }
    long Bytes() const { return bytes; }
    // Complete blocks received of a system byte, and polls of an address.
    long Blocks(uint8_t systemByte) const { return blocks[systemByte]; }
    long Polls(uint8_t address) const { return polls[address]; }
    // The fewest bytes seen after a poll of the address before the next
    // poll (-1 until two polls came).
    int FewestAfterPoll(uint8_t address) const { return fewestAfter[address]; }

private:
    void Poll(uint8_t poll);
    void System(uint8_t byte);
    void Data(uint8_t byte);
    // Ends the open block: kept when whole (or a first-model remote block),
    // else counted short.
    void CloseBlock();
    void Apply();

    RemoteBusState state;
    RemoteBusFaults faults;
    long bytes = 0;
    long blocks[256] = {};
    long polls[256] = {};
    int fewestAfter[256];
    uint8_t lastPoll = 0;
    long sincePoll = -1;
    uint8_t open = 0;  // the open block's system byte, 0 for none
    int expected = 0;
    int got = 0;
    uint8_t block[72] = {};
};

}  // namespace sim
