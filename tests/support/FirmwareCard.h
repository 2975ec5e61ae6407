// A simulated audio-only card with its firmware running, worked through its
// command blocks as the card driver works it (the block's length word
// filled in, the card's reply read back), on a sample clock the test steps
// or one at real time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/Status.h"
#include "sim/DspCard.h"

namespace morva::test {

class FirmwareCard {
public:
    explicit FirmwareCard(bool stepped, int unit = 1) : card(sim::CardDevice::AudioOnly, unit, Options(stepped)) {}
    static sim::DspCardOptions Options(bool stepped)
    {
        sim::DspCardOptions o;
        o.runningFirmware = 0x103;
        o.steppedClock = stepped;
        return o;
    }
    // A command block and the card's reply; a block the card refuses fails
    // the test.
    uint32_t Command(std::vector<uint32_t> block)
    {
        block[0] = uint32_t(block.size());
        EXPECT_EQ(card.Control(110, block.data(), block.size()), B_OK);
        uint32_t reply = 0;
        EXPECT_EQ(card.Control(111, &reply, 1), B_OK);
        return reply;
    }
    // Cues the transport to `sample`.
    void Cue(int64_t sample) { Command({0, 36, 17, 16, uint32_t(sample) & 0xFFFFFF, uint32_t(sample >> 24)}); }

    sim::DspCard card;
};

}  // namespace morva::test
