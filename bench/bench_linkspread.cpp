// The start-sample spread of linked units after realignment.
//
// BM_StartSpreadAfterRealign: three units, each a simulated audio-only card
// on link lines of its own joined to a hub's line channel over real
// sockets (as three processes are), the cards started at different times
// so their sample phases differ. Each round: the master holds and pulses
// the reset (every counter zeroed on one edge), then the slaves' counters
// are knocked off by injected offsets (a few samples to a few thousand,
// either way), the master pulses again and every card latches on that
// edge; each slave's bias is the master's latch less its own, as the link
// computes it. The master then starts on its counter 4800 ahead and each
// slave on that counter less its bias (its go slot); 10000 samples later
// every card's position is read at the same instant. The spread is the
// largest difference of those positions over every round: 0 expected, as
// the pulse's edge, not the frame's arrival, decides each latch (the clock
// moves on by up to half a millisecond while the frames travel), and the
// cards share the host's clock. Beside it, how long a line event took from
// the master's pulse until both slaves' lines had acted on it (real time,
// at the 50th and 99th percentile): only the serial line's commands have
// to wait for it, and they take milliseconds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "Percentiles.h"
#include "remote/link/RovazUriz.h"
#include "sim/DspCard.h"
#include "sim/LinkHub.h"
#include "sim/LinkLines.h"
#include "sim/LinkLinesClient.h"
#include "support/LinkLineCard.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kUnits = 3;
constexpr int kWaitMs = 10000;

using Card = morva::test::LinkLineCard;

void BM_StartSpreadAfterRealign(benchmark::State &state)
{
    char dir[] = "/tmp/morva-linkspread-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(dir) + "/hub.sock";
    sim::LinkHub hub;
    std::string error;
    if (!hub.Listen(path, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::unique_ptr<sim::LinkLines>> lines;
    std::vector<std::unique_ptr<sim::LinkLinesClient>> clients;
    for (int u = 0; u < kUnits; ++u) {
        lines.push_back(std::make_unique<sim::LinkLines>());
        clients.push_back(std::make_unique<sim::LinkLinesClient>());
        if (!clients.back()->Connect(path, *lines.back(), &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    for (int tries = 0; hub.LineEndpoints() < kUnits + 1 && tries < 5000; ++tries)
        ::usleep(1000);
    std::atomic<int64_t> now{1'000'000};
    std::mt19937 random(2026);
    std::vector<std::unique_ptr<Card>> cards;
    for (int u = 0; u < kUnits; ++u) {
        now += 1000 + int64_t(random() % 997);
        cards.push_back(std::make_unique<Card>(now));
        cards.back()->card.JoinLinkLines(*lines[size_t(u)]);
    }
    std::vector<int> expected(kUnits, 0);
    // Each slave's lines act on every master event; the master's on none.
    auto delivered = [&](int events) {
        for (int u = 1; u < kUnits; ++u) {
            expected[size_t(u)] += events;
            if (!lines[size_t(u)]->WaitReceived(expected[size_t(u)], kWaitMs))
                return false;
        }
        return true;
    };
    int64_t spread = 0, largestOffset = 0;
    std::vector<double> lineUs;
    for (auto _ : state) {
        // The resynchronisation: held, then released on one edge.
        cards[0]->HoldReset();
        cards[0]->PulseReset();
        now += int64_t(random() % 500);  // the clock runs on while the frames travel
        if (!delivered(2)) {
            state.SkipWithError("a line event was lost");
            break;
        }
        now += 20000 + int64_t(random() % 20000);
        // The slaves drift off by injected offsets.
        for (int u = 1; u < kUnits; ++u) {
            const int64_t offset = int64_t(random() % 4001) - 2000;
            largestOffset = std::max(largestOffset, offset < 0 ? -offset : offset);
            cards[size_t(u)]->card.OffsetCounter(offset);
        }
        now += 1000 + int64_t(random() % 1000);
        // The realignment pulse; each slave's bias from the two latches.
        const auto sent = Clock::now();
        cards[0]->PulseReset();
        now += int64_t(random() % 500);
        if (!delivered(1)) {
            state.SkipWithError("a line event was lost");
            break;
        }
        lineUs.push_back(double(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count()));
        const uint32_t masterLatch = cards[0]->Latched();
        std::vector<long> bias(kUnits, 0);
        for (int u = 1; u < kUnits; ++u)
            bias[size_t(u)] = RovazUriz::SubtractCounters(masterLatch, cards[size_t(u)]->Latched());
        // The synchronous start, 4800 counts ahead of the master.
        const uint32_t start = (cards[0]->Counter() + 4800) & 0xFFFFFF;
        for (int u = 0; u < kUnits; ++u)
            cards[size_t(u)]->StartAt(uint32_t(int64_t(start) - bias[size_t(u)]));
        now += (4800 + 10000) * 1'000'000LL / 48000;
        int64_t low = INT64_MAX, high = INT64_MIN;
        for (auto &c : cards) {
            const int64_t p = c->Position();
            low = std::min(low, p);
            high = std::max(high, p);
        }
        spread = std::max(spread, high - low);
    }
    for (auto &c : cards)
        c->card.LeaveLinkLines();
    for (auto &c : clients)
        c->Close();
    hub.Close();
    ::rmdir(dir);
    const Percentiles p = Of(lineUs);
    state.counters["spread_samples"] = double(spread);
    state.counters["expected_samples"] = 0;
    state.counters["largest_offset"] = double(largestOffset);
    state.counters["line_p50_us"] = p.p50;
    state.counters["line_p99_us"] = p.p99;
}
BENCHMARK(BM_StartSpreadAfterRealign)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
