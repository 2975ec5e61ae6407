// The link master's polling on a paced simulated line (3840 bytes a
// second): the line's use beside its capacity, each poll's round trip
// (poll written to status reply taken) at the 50th and 99th percentile,
// and the slaves served a second, with two and with seven scripted slaves,
// beside the 30 polls a second the master aims at in total.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchKernel.h"
#include "Percentiles.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "remote/link/RovazUrizReceiver.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "sim/LinkHub.h"
#include "support/ScriptedLinkPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The benchmark thread drives the transmitter. Each frame goes through the line sink onto the hub,
// and bytes for the master come back through its join callback into the receiver. The mutex guards
// the send time and the samples, which those two callbacks share.
void BM_PollSlaves(benchmark::State &state)
{
    // The function runs again for each slave count, so the static keeps the kernel start to once
    // per process.
    static bool up = [] {
        benchkernel::Start();
        return true;
    }();
    (void)up;
    const int slaves = int(state.range(0));
    sim::LinkHub hub;
    hub.Pace(sim::LinkHub::kLineRate);
    RovazUriz link;
    link.OpenQueues();
    RovazUrizTransmitter tx(nullptr);
    tx.OpenQueue();
    RovazUrizReceiver rx(nullptr);
    std::mutex timing;
    Clock::time_point sent;
    std::vector<double> rounds;
    const int master = hub.Join([&](uint8_t b) {
        // Most bytes leave this count unchanged. Only a byte that completes a packet moves it, so
        // each packet yields one sample, not one per byte.
        const long before = rx.PacketsTaken();
        rx.OnWord(0x100 | b);
        if (rx.PacketsTaken() != before) {
            std::lock_guard<std::mutex> hold(timing);
            rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        }
    });
    tx.LineSink([&](const uint8_t *b, int n) {
        {
            // Stamped before the write, so the sample includes the poll's own time on the line. A
            // later write overwrites it, so a reply is always timed from the latest frame sent.
            std::lock_guard<std::mutex> hold(timing);
            sent = Clock::now();
        }
        hub.Write(master, b, n);
        return n;
    });
    std::vector<std::unique_ptr<morva::test::ScriptedLinkPeer>> peers;
    for (int id = 1; id <= slaves; ++id) {
        peers.push_back(std::make_unique<morva::test::ScriptedLinkPeer>(hub));
        morva::test::ScriptedLinkPeer::Slave s;
        s.id = id;
        peers.back()->PlaySlave(s);
        link.SlaveActive(id, true);
    }
    link.FindLowestActiveSlave();
    link.LinkFlag(true);
    link.SlaveModeFlag(false);
    link.SoloMode(false, 1);
    link.IsPolling(true);

    double seconds = 0;
    long bytes = 0, served = 0;
    for (auto _ : state) {
        const long bytesBefore = hub.BytesCarried();
        const long takenBefore = rx.PacketsTaken();
        const auto start = Clock::now();
        long long wait = -1;
        // Each result of RunOne is the next call's wait, with 0 replaced by 10'000. The clock is
        // checked only between calls, so a pass can overrun its second.
        while (Clock::now() - start < std::chrono::seconds(1))
            wait = tx.RunOne(wait == 0 ? 10'000 : wait);
        // The measured time is summed, not the nominal second: 60 replies over two passes of 1.02
        // s give 60 / 2.04, about 29.4 a second.
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        bytes += hub.BytesCarried() - bytesBefore;
        served += rx.PacketsTaken() - takenBefore;
    }
    peers.clear();
    // The callback refers to locals that are destroyed before the hub, so it must leave first.
    hub.Leave(master);
    Percentiles p;
    {
        std::lock_guard<std::mutex> hold(timing);
        p = Of(rounds);
    }
    state.counters["line_bytes_per_s"] = double(bytes) / seconds;
    state.counters["line_capacity_bytes_per_s"] = double(sim::LinkHub::kLineRate);
    state.counters["round_trip_p50_us"] = p.p50;
    state.counters["round_trip_p99_us"] = p.p99;
    state.counters["slaves_served_per_s"] = double(served) / seconds;
    state.counters["target_polls_per_s"] = 30;
}
BENCHMARK(BM_PollSlaves)->Arg(2)->Arg(7)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
