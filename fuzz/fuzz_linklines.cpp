// The link's hardware lines as another process sends them on the hub's
// line channel: the bytes through the stream decoder, each event it takes
// onto a process's lines with a card and a counter on them. Every event
// taken must encode back to the same frame, and a refused stream must say
// why.
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "sim/DspCard.h"
#include "sim/LinkLineFrame.h"
#include "sim/LinkLines.h"

namespace {

// One unit's lines with a counter and a card on them, made once: a card is
// costly to make, and the events of every input act on the same lines as a
// long-running unit's do.
struct Unit {
    int64_t now = 1'000'000;
    sim::LinkLines lines;
    int counter = 0;
    sim::DspCard card{sim::CardDevice::AudioOnly, 1, Options()};
    Unit()
    {
        lines.SetClock([this] { return now; }, 48000);
        counter = lines.Join([] { return int64_t(777); });
        card.JoinLinkLines(lines);
    }
    static sim::DspCardOptions Options()
    {
        sim::DspCardOptions o;
        o.runningFirmware = 0x103;
        o.steppedClock = true;
        return o;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();  // a quiet debug log
    static Unit *unit = new Unit;
    sim::LinkLineFrame decoder;
    const bool whole = decoder.Feed(data, size, [&](const sim::LinkLineEvent &e) {
        const auto frame = sim::LinkLineFrame::Encode(e);
        sim::LinkLineEvent again;
        std::string reason;
        if (!sim::LinkLineFrame::Decode(frame.data(), &again, &reason) || !(again == e))
            __builtin_trap();
        unit->lines.Receive(e);
        unit->now += 20;
    });
    if (!whole && decoder.Error().empty())
        __builtin_trap();
    (void)unit->lines.Latched(unit->counter, nullptr, nullptr);
    return 0;
}
