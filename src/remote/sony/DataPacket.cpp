/*
 * Collects serial bytes into frames and converts timecode to and from packed BCD fields. AddByte
 * steps from Idle through Receiving to AwaitingChecksum and back; a derived class handles the
 * finished frame in Process, reading it through Data and GetSMPTETime. The buffer must be read
 * there, because Reset follows at once.
 */
#include "remote/sony/DataPacket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "util/NonAnsi.h"

namespace ninepin {
std::atomic<int> NINEPIN_debugFlag{0};
}  // namespace ninepin

void DataPacket::AddByte(unsigned char b, ErrorTimer *errors)
{
    if (state == Idle) {
        // The low four bits count the data bytes and 2 covers the command bytes: 0x24 gives 6.
        // This first byte also falls through to the store below and counts as one of them.
        expected = (b & 0x0F) + 2;
        state = Receiving;
        writePos = 0;
        runningSum = 0;
        receiveTime = RTXSystem::Time();
    } else if (state == AwaitingChecksum) {
        if (b == runningSum) {
            Process();
        } else {
            if (errors)
                errors->Error(ErrorTimer::Checksum);
            ChecksumError();
        }
        // One answer per frame either way: a failed frame is dropped, so the
        // next byte starts a new frame instead of being compared with the
        // stale sum.
        Reset();
        return;
    }
    if (writePos < kBufferSize)
        buffer[writePos++] = b;
    runningSum = uint8_t(runningSum + b);
    if (--expected <= 0)
        state = AwaitingChecksum;
}

void DataPacket::Reset()
{
    writePos = 0;
    // A zero first byte makes DataCount 0, so Data returns 0 for every index and older bytes past
    // the first 8 stay hidden.
    std::memset(buffer, 0, 8);
    state = Idle;
    runningSum = 0;
}

void DataPacket::Dump(const char *label) const
{
    if (!ninepin::NINEPIN_debugFlag)
        return;
    char text[4 * kBufferSize];
    int n = std::snprintf(text, sizeof text, "%02x %02x", buffer[0], buffer[1]);
    for (int i = 0; i < DataCount() && n < int(sizeof text) - 4; ++i)
        n += std::snprintf(text + n, sizeof text - size_t(n), " %02x", buffer[2 + i]);
    RTXDebug::Printf("%s: %s\n", label, text);
}

void DataPacket::GetSMPTETime(SMPTE &tc, int pos, int rate) const
{
    const int k = DataCount() - pos;
    unsigned char f = 0, s = 0, m = 0, h = 0;
    if (k >= 1)
        f = Data(pos) & 0x3F;
    if (k >= 2)
        s = Data(pos + 1) & 0x7F;
    if (k >= 3)
        m = Data(pos + 2) & 0x7F;
    if (k >= 4)
        h = Data(pos + 3) & 0x3F;
    int hundredths = 0;
    // 40 becomes 50 hundredths; the limit of 79 keeps the result at 98 or less.
    if (k >= 5)
        hundredths = std::min<int>(BCDToBin(Data(pos + 4)), 79) * 100 / 80;
    tc = SMPTE(BCDToBin(h), BCDToBin(m), BCDToBin(s), BCDToBin(f), (unsigned char)hundredths, rate);
}

namespace ninepin {

void SetSMPTETime(unsigned char *out, long long position, int rate, unsigned long sampleRate)
{
    const SMPTE tc(rate, sampleRate, position, 1);
    out[0] = BinToBCD(tc.GetFrames());
    out[1] = BinToBCD(tc.GetSeconds());
    out[2] = BinToBCD(tc.GetMinutes());
    out[3] = BinToBCD(tc.GetHours());
    out[4] = BinToBCD((unsigned char)(tc.GetSubFrames() * 80 / 100));
    // Frame tens reach only bits 4 and 5, so the flag can be added after the BCD conversion
    // without altering the digits.
    if (rate == 3 || rate == 4)
        out[0] |= 0x40;
}

}  // namespace ninepin
