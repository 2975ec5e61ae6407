// The master's fetch of its slaves' track names (one request and one wait
// of up to 2 s for each of a slave's 24 tracks) with slaves that never
// answer, on the virtual clock: the link time it takes beside the sum of
// its waits (24 x 2 s a slave), and the host time the fetch costs, with one
// and with seven slaves. Answered requests end their wait at the answer, so
// this is the longest the fetch can take.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"
#include "support/VirtualClock.h"

namespace {

void BM_SilentSlaveTrackNames(benchmark::State &state)
{
    static bool up = [] {
        RTXQueue::Init();
        return true;
    }();
    (void)up;
    const int slaves = int(state.range(0));
    double linkSeconds = 0;
    for (auto _ : state) {
        morva::test::VirtualClock clock;
        RovazUriz link;
        link.OpenQueues();
        RovazUrizTransmitter tx(nullptr);
        tx.OpenQueue();
        tx.LineSink([](const uint8_t *, int n) { return n; });
        link.LinkFlag(true);
        link.SlaveModeFlag(false);
        link.SoloMode(false, 1);
        for (int id = 1; id <= slaves; ++id)
            link.SlaveActive(id, true);
        link.FindLowestActiveSlave();
        std::atomic<bool> done{false};
        const long long start = RTXSystem::Time();
        std::thread fetch([&] {
            link.GetSlaveTrackNames();
            done = true;
        });
        while (!done) {
            RTXClock::Advance(100'000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        fetch.join();
        linkSeconds = double(RTXSystem::Time() - start) / 1e6;
    }
    state.counters["link_s"] = linkSeconds;
    state.counters["waits_sum_s"] = 24.0 * 2.0 * slaves;
}
BENCHMARK(BM_SilentSlaveTrackNames)->Arg(1)->Arg(7)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
