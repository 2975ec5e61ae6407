// Command blocks as the simulated classic card takes them: the input is a
// run of 32-bit words cut into blocks (each block's first word, taken
// modulo 64 and at least 2, is its length; the word is then set to that
// length so the card's framing check passes and its own checks run).
// The card has a small disk attached as id 0 with a cluster geometry, so
// the render, SCSI and cluster commands reach it.
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "sim/DiskImageDevice.h"
#include "sim/DspCard.h"

namespace {

sim::DspCard *Card()
{
    static std::unique_ptr<sim::DspCard> card;
    static std::shared_ptr<sim::DiskImageDevice> disk;
    if (!card) {
        fuzz::Init();
        sim::DspCardOptions o;
        o.runningFirmware = 0x100;
        o.steppedClock = true;
        card = std::make_unique<sim::DspCard>(sim::CardDevice::Classic, 1, o);
        sim::DiskConfig c;
        c.image = fuzz::Home() + "/classic.img";
        c.sizeBytes = 256 * 1024;
        disk = std::make_shared<sim::DiskImageDevice>(c);
        card->AttachDisk(0, disk);
        uint32_t geometry[7] = {7, 1, 50, 0, 0, 8, 0};
        card->Control(110, geometry, 7);
        uint32_t reply = 0;
        card->Control(111, &reply, 1);
    }
    return card.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    sim::DspCard *card = Card();
    std::vector<uint32_t> words(size / 4);
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * 4);
    size_t at = 0;
    while (at < words.size()) {
        size_t n = std::max<size_t>(2, words[at] % 64);
        n = std::min(n, words.size() - at);
        if (n < 2)
            break;
        std::vector<uint32_t> block(words.begin() + long(at), words.begin() + long(at + n));
        block[0] = uint32_t(n);
        card->Control(110, block.data(), n);
        uint32_t reply = 0;
        card->Control(111, &reply, 1);
        at += n;
    }
    return 0;
}
