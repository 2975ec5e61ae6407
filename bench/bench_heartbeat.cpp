// The controller's heartbeat (DoTick) on the controller's own thread: an
// idle unit, and one whose 48 tracks are all slipped, each heartbeat timed
// on its own so the run reports the median, the 99th percentile and the
// longest beside the heartbeat's period (four ticks of the 291-per-second
// clock, 13.7 ms). A heartbeat is a handful of flag tests: it should take
// a tiny fraction of its period, so commands never wait behind it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "BenchKernel.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/Song.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"

namespace {

// The heartbeat's period in microseconds: 4 ticks at 291 a second.
constexpr double kPeriodUs = 4.0 * 1e6 / 291.0;

// The runtime, an engine without hardware and a controller whose task is
// not scheduled: the benchmark's thread runs its heartbeat.
Controller &HeartbeatController()
{
    static Controller *controller = [] {
        benchkernel::Start();
        theRI8 = new RI8();
        return new Controller();
    }();
    return *controller;
}

void Report(benchmark::State &state, std::vector<double> &us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = us.back();
    state.counters["period_us"] = kPeriodUs;
    state.counters["p99_of_period_pct"] = 100.0 * at(0.99) / kPeriodUs;
}

void RunHeartbeats(benchmark::State &state, int slippedTracks)
{
    Controller &c = HeartbeatController();
    for (int t = 0; t < 48; ++t)
        c.Song()->SlipSample(t, t < slippedTracks ? 100 + t : 0);
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(c.DoTick());
        auto end = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    Report(state, us);
}

void BM_HeartbeatIdle(benchmark::State &state) { RunHeartbeats(state, 0); }
void BM_HeartbeatSlipped48(benchmark::State &state) { RunHeartbeats(state, 48); }

BENCHMARK(BM_HeartbeatIdle)->UseRealTime();
BENCHMARK(BM_HeartbeatSlipped48)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
