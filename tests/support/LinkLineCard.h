// A simulated audio-only card with its firmware running on a caller's
// microsecond clock, driven as the link drives it: its counter and latched
// sync time, the reset-and-hold command, a pulse of the chip's link reset
// line, and a start at a counter value. For the link lines' tests and
// bench.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/Status.h"
#include "sim/DspCard.h"

namespace morva::test {

class LinkLineCard {
public:
    explicit LinkLineCard(std::atomic<int64_t> &now) : card(sim::CardDevice::AudioOnly, 1, Options())
    {
        card.SetClock([&now] { return now.load(); });
    }
    static sim::DspCardOptions Options()
    {
        sim::DspCardOptions o;
        o.runningFirmware = 0x103;
        return o;
    }
    // A command block (its length word filled in) and the card's reply;
    // false in `ok` when the card refused it.
    uint32_t Command(std::vector<uint32_t> block, bool *ok = nullptr)
    {
        block[0] = uint32_t(block.size());
        uint32_t reply = 0;
        const bool sent = card.Control(110, block.data(), block.size()) == B_OK && card.Control(111, &reply, 1) == B_OK;
        if (ok)
            *ok = sent;
        return reply;
    }
    uint32_t Counter() { return Command({0, 36, 16, 2}); }
    uint32_t Latched() { return Command({0, 36, 16, 3}); }
    void HoldReset() { Command({0, 33}); }
    // The chip's link reset bit up and down: one pulse.
    void PulseReset()
    {
        constexpr uint32_t kWrite = 0x80u << 16, kReg = uint32_t(sim::DspCard::kLinkResetRegister) << 16;
        Command({0, 36, 9, kWrite | kReg | uint32_t(sim::DspCard::kLinkResetBit) << 8});
        Command({0, 36, 9, kWrite | kReg});
    }
    // The transport position (status words 2 and 3).
    int64_t Position()
    {
        std::vector<uint32_t> s(16, 0);
        card.Control(121, s.data(), 16);
        return int64_t(s[2]) | int64_t(s[3]) << 24;
    }
    // Stopped and cued to 0, then the go slot at `counter`.
    void StartAt(uint32_t counter)
    {
        Command({0, 35, 0, 0xFFFFFF, 0xFFFFFF, 0x100, 0xFFFFFF, 0, 0xCCCD0, 0xFFFFFF, 0, 0xCCCD0});
        Command({0, 36, 17, 16, 0, 0});
        Command({0, 35, 10, counter & 0xFFFFFF, 0, 0, 0xFFFFFF, 0, 0xCCCD0, 0xFFFFFF, 0, 0xCCCD0});
    }

    sim::DspCard card;
};

}  // namespace morva::test
