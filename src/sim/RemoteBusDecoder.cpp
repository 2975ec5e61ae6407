/*
 * Sorts a byte stream into polls, system bytes and data, and builds from the finished blocks what
 * the panels would show. Each byte goes through Feed to one of Poll, System or Data: System opens
 * a block, Data fills it, and Apply copies it into the state once it is whole. Polls leave the
 * block fields alone, so a block carries on across them. The length table and the switch in Apply
 * must list the same system bytes.
 */
#include "sim/RemoteBusDecoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace sim {

namespace {

struct BlockRow {
    uint8_t systemByte;
    int length;
};

constexpr BlockRow kBlocks[] = {
    {0xC1, 6},  {0x91, 17}, {0x96, 5},  {0xC5, 16}, {0xA1, 6},  {0xA5, 16},
    {0xD2, 32}, {0xC4, 72}, {0xA4, 72}, {0xC3, 48}, {0xA3, 48},
};

constexpr int kFirstModelRemoteLights = 9;
constexpr int kBank = 24;

}  // namespace

RemoteBusState::RemoteBusState()
{
    // Dark until told otherwise: a light byte's bit of 0 lights its lamp.
    std::memset(frontPanel, 0x7F, sizeof frontPanel);
    std::memset(frontPanel2, 0x7F, sizeof frontPanel2);
    std::memset(remoteLights, 0x7F, sizeof remoteLights);
    std::memset(clapper, 0, sizeof clapper);
    std::memset(bridge, 0x7F, sizeof bridge);
    std::memset(bridge2, 0x7F, sizeof bridge2);
    std::memset(lcd, ' ', sizeof lcd);
    std::memset(lcdUnder, ' ', sizeof lcdUnder);
    std::memset(power, 0, sizeof power);
    std::memset(peak, 0, sizeof peak);
    std::fill(std::begin(pattern), std::end(pattern), 0x7F7F7Fu);
}

RemoteBusDecoder::RemoteBusDecoder() { std::fill(std::begin(fewestAfter), std::end(fewestAfter), -1); }

int RemoteBusDecoder::BlockLength(uint8_t systemByte)
{
    for (const BlockRow &row : kBlocks)
        if (row.systemByte == systemByte)
            return row.length;
    return 0;
}

int RemoteBusDecoder::PollGap(uint8_t poll)
{
    // The reply lengths (front panel 8 bytes, remote unit 27) and 5 more.
    return poll == kFrontPanelPoll ? 8 + 5 : poll == kRemoteUnitPoll ? 27 + 5 : 0;
}

void RemoteBusDecoder::Feed(const uint8_t *data, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        Feed(data[i]);
}

void RemoteBusDecoder::Feed(uint8_t byte)
{
    ++bytes;
    if (byte == kFrontPanelPoll || byte == kRemoteUnitPoll) {
        Poll(byte);
        return;
    }
    // Stays at -1 until the first poll, so bytes before it count toward no gap.
    if (sincePoll >= 0)
        ++sincePoll;
    if (byte & 0x80)
        System(byte);
    else
        Data(byte);
}

void RemoteBusDecoder::Poll(uint8_t poll)
{
    ++polls[poll];
    if (lastPoll != 0) {
        const int after = int(std::min<long>(sincePoll, 1 << 30));
        if (fewestAfter[lastPoll] < 0 || after < fewestAfter[lastPoll])
            fewestAfter[lastPoll] = after;
        // With 12 bytes after a front-panel poll the next poll is early; with 13 it is not.
        if (after < PollGap(lastPoll))
            ++faults.earlyPolls;
    }
    lastPoll = poll;
    sincePoll = 0;
}

void RemoteBusDecoder::System(uint8_t byte)
{
    // The open block ends even when the new byte is then refused, so data after a refused byte is
    // orphan.
    CloseBlock();
    const int length = BlockLength(byte);
    if (length == 0) {
        ++faults.badSystemBytes;
        return;
    }
    open = byte;
    expected = length;
    got = 0;
}

void RemoteBusDecoder::Data(uint8_t byte)
{
    // A whole block stays open with got equal to expected, so surplus bytes end here instead of
    // running past the buffer, whose 72 bytes match the longest block.
    if (open == 0 || got >= expected) {
        ++faults.orphanData;
        return;
    }
    block[got++] = byte;
    if (got == expected)
        Apply();
}

void RemoteBusDecoder::CloseBlock()
{
    // A whole block was already applied by Data and is passed over here. Nine light bytes may be
    // the start of 17, so only the next system byte shows that they were all.
    if (open != 0 && got < expected) {
        if (open == 0x91 && got == kFirstModelRemoteLights)
            Apply();
        else
            ++faults.shortBlocks;
    }
    open = 0;
    expected = 0;
    got = 0;
}

void RemoteBusDecoder::Apply()
{
    RemoteBusState &s = state;
    switch (open) {
    case 0xC1: std::memcpy(s.frontPanel, block, 6); break;
    case 0xA1: std::memcpy(s.frontPanel2, block, 6); break;
    case 0x91:
        std::memcpy(s.remoteLights, block, size_t(got));
        s.remoteLightCount = got;
        break;
    case 0x96: std::memcpy(s.clapper, block, 5); break;
    case 0xC5: std::memcpy(s.bridge, block, 16); break;
    case 0xA5: std::memcpy(s.bridge2, block, 16); break;
    case 0xD2:
        for (int i = 0; i < 32; ++i) {
            s.lcd[i] = char(block[i]);
            // After 'A' and then the glyph at one place, lcd holds 0x7F and lcdUnder still 'A'.
            if (block[i] != 0x7F)
                s.lcdUnder[i] = char(block[i]);
        }
        break;
    case 0xC4:
    case 0xA4: {
        const int first = open == 0xC4 ? 0 : kBank;
        // One track's three bytes lie 24 apart: 0x01, 0x02 and 0x04 at block[0], block[24] and
        // block[48] give 0x040201.
        for (int i = 0; i < kBank; ++i)
            s.pattern[first + i] =
                uint32_t(block[i]) | uint32_t(block[kBank + i]) << 8 | uint32_t(block[2 * kBank + i]) << 16;
        break;
    }
    case 0xC3:
    case 0xA3: {
        const int first = open == 0xC3 ? 0 : kBank;
        std::memcpy(s.power + first, block, kBank);
        std::memcpy(s.peak + first, block + kBank, kBank);
        break;
    }
    default: return;
    }
    ++blocks[open];
}

}  // namespace sim
