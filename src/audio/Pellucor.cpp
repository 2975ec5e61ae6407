/*
 * Packs chip register accesses into three-word command blocks for SendCommand, hands word buffers
 * to the driver through Control, and splits sample positions into two command words. Start-up is
 * left to the base class.
 */
#include "audio/Pellucor.h"

#include <algorithm>

#include "rtx/ErrorCodes.h"

// TrackChannel also answers -1 for a track out of range, so unassigned tracks read the same.
Pellucor::Pellucor() { std::fill(std::begin(trackChannels), std::end(trackChannels), -1); }

Pellucor::~Pellucor() = default;

err::Code Pellucor::Initialize(int adaFlag) { return Tovel::Initialize(adaFlag); }

err::Code Pellucor::ReadOlfin(int reg, int *value, int card, int)
{
    uint32_t block[3] = {3, CmdReadOlfin, uint32_t(reg & 0x7F) << 16};
    uint32_t reply = 0;
    err::Code rc = SendCommand(block, &reply, card, kDefaultCommandSeconds);
    if (rc == 0 && value)
        *value = int(reply >> 16);
    return rc;
}

err::Code Pellucor::WriteOlfin(int reg, int value, int card)
{
    // Bit 23 marks a write, the register sits below it and the value in bits 8 to 15: register 5
    // with value 0x12 gives 0x851200.
    uint32_t block[3] = {3, CmdWriteOlfin, (uint32_t((reg & 0x7F) | 0x80) << 16) | (uint32_t(value & 0xFF) << 8)};
    uint32_t reply = 0;
    return SendCommand(block, &reply, card, kDefaultCommandSeconds);
}

err::Code Pellucor::TransmitWords(const uint32_t *words, int count, int, int card)
{
    if (tovelCount == 0)
        return err::CommandTimedOut;
    // The block carries the buffer's address, hence pointer-sized words; a negative count becomes
    // 0.
    uintptr_t block[3] = {uintptr_t(words), uintptr_t(count < 0 ? 0 : count), 0};
    return Control(card, TransmitWordsRequest, block, 3);
}

err::Code Pellucor::ReceiveWords(uint32_t *words, int count, int form, int card)
{
    if (tovelCount == 0)
        return err::CommandTimedOut;
    uintptr_t block[3] = {uintptr_t(words), uintptr_t(count < 0 ? 0 : count), 0};
    return Control(card, form ? ReceiveWordsSecond : ReceiveWordsRequest, block, 3);
}

void Pellucor::SampleWords(SampleNumber s, bool immediateAsNow, uint32_t *low, uint32_t *high) const
{
    // Without the flag, an immediate sample is split like any other.
    if (immediateAsNow && s.IsImmediate()) {
        *low = *high = kImmediateWord;
        return;
    }
    *low = uint32_t(SampleNumberLo(s));
    *high = uint32_t(SampleNumberHi(s));
}
