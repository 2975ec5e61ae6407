/*
 * Turns control register writes into a view selection and answers status reads from it.
 * ControlWritten moves the selection and starts the not-ready count; Register0 and ChannelStatus
 * report without changing state, while Register0Read counts a poll down. A caller therefore takes
 * Register0's value first and calls Register0Read afterwards, or the last not-ready poll would go
 * unseen.
 */
#include "sim/DigitalReceiver.h"

namespace sim {

namespace {

constexpr uint8_t kSelectTwoChannel = 12, kSelectLatchEven = 14, kSelectLatchOdd = 15;

uint8_t TDIFRateCode(uint32_t rate)
{
    switch (rate) {
    case 48000: return 0;
    case 44100: return 1;
    case 32000: return 2;
    default: return 3;
    }
}

}  // namespace

DigitalReceiver::DigitalReceiver(const DigitalInputs &inputs) : tdifRate(inputs.tdifRate), tdifLocked(inputs.tdifLocked)
{
    for (AESChannelStatus &s : sources)
        s = inputs.aes;
}

bool DigitalReceiver::AESView() const
{
    return select == kSelectTwoChannel || select == kSelectLatchEven || select == kSelectLatchOdd;
}

void DigitalReceiver::ControlWritten(int reg, uint8_t before, uint8_t value)
{
    if (reg == kStatusSelectRegister) {
        select = uint8_t(value >> 4);
        // Writing 0x50 watches source 5; a following 0xE0 selects 14 and leaves 5 watched, which
        // is how the latch works.
        if (select <= kSelectTwoChannel)
            watched = select;
    } else if (reg == kRestartRegister && (value & kRestartBit) && !(before & kRestartBit)) {
        // Reached on a 0 to 1 change of the bit, so rewriting a set bit restarts nothing. The
        // count is copied, so a later SetAES does not alter a running one.
        notReady = sources[watched].readyAfter;
        ++starts;
    }
}

uint8_t DigitalReceiver::Register0() const
{
    if (!AESView())
        return uint8_t(TDIFRateCode(tdifRate) | (tdifLocked ? 0 : 0x04));
    return uint8_t((sources[watched].error & 0x07) | (notReady != 0 ? kNotReadyBit : 0));
}

bool DigitalReceiver::ChannelStatus(int reg, uint8_t *value) const
{
    if (!AESView() || (reg != 2 && reg != 3))
        return false;
    *value = reg == 2 ? sources[watched].byte0 : sources[watched].byte3;
    return true;
}

void DigitalReceiver::Register0Read()
{
    if (!AESView())
        return;
    ++polls;
    // A negative count is left alone, so the status stays not ready until another restart.
    if (notReady > 0)
        --notReady;
}

void DigitalReceiver::SetAES(int source, const AESChannelStatus &status)
{
    if (source == -1) {
        for (AESChannelStatus &s : sources)
            s = status;
    } else if (source >= 0 && source < kSources) {
        sources[source] = status;
    }
}

AESChannelStatus DigitalReceiver::AES(int source) const
{
    return source >= 0 && source < kSources ? sources[source] : AESChannelStatus{};
}

void DigitalReceiver::SetTDIF(uint32_t rate, bool locked)
{
    tdifRate = rate;
    tdifLocked = locked;
}

}  // namespace sim
