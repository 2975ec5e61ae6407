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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();  // a quiet debug log
    static sim::DspCardOptions options = [] {
        sim::DspCardOptions o;
        o.runningFirmware = 0x103;
        o.steppedClock = true;
        return o;
    }();
    int64_t now = 1'000'000;
    sim::LinkLines lines;
    lines.SetClock([&] { return now; }, 48000);
    const int unit = lines.Join([] { return int64_t(777); });
    sim::DspCard card(sim::CardDevice::AudioOnly, 1, options);
    card.JoinLinkLines(lines);

    sim::LinkLineFrame decoder;
    const bool whole = decoder.Feed(data, size, [&](const sim::LinkLineEvent &e) {
        const auto frame = sim::LinkLineFrame::Encode(e);
        sim::LinkLineEvent again;
        std::string reason;
        if (!sim::LinkLineFrame::Decode(frame.data(), &again, &reason) || !(again == e))
            __builtin_trap();
        lines.Receive(e);
        now += 20;
    });
    if (!whole && decoder.Error().empty())
        __builtin_trap();
    (void)lines.Latched(unit, nullptr, nullptr);
    card.LeaveLinkLines();
    return 0;
}
