// Period jitter of the runtime's tick: the timer task reading the tick device
// and pulsing a one-tick function timer, and beside it, at the same time on a
// thread of its own, a plain absolute clock_nanosleep loop at the same rate,
// so both see the same machine. Reported as the 50th and 99th percentile
// and the largest |period - 1/291 s| in microseconds. The window is long
// enough for a stable 99th percentile (MORVA_TICK_SECONDS, default 20 s:
// about 58 periods beyond p99 instead of 6).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "BenchKernel.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXFunctionTimer.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "sim/TickDevice.h"

namespace {

constexpr double kPeriodUs = 1e6 / RTXSystem::kTicksPerSecond;

int Seconds()
{
    const char *s = std::getenv("MORVA_TICK_SECONDS");
    int n = s ? std::atoi(s) : 20;
    return n > 0 && n <= 3600 ? n : 20;
}

const int kSamples = Seconds() * RTXSystem::kTicksPerSecond;

std::vector<long long> gStamps;
std::atomic<int> gCount{0};

void Stamp()
{
    int i = gCount.load(std::memory_order_relaxed);
    if (i < kSamples) {
        gStamps[size_t(i)] = RTXSystem::Time();
        gCount.store(i + 1, std::memory_order_release);
    }
}

struct Jitter {
    double p50 = 0, p99 = 0, max = 0;
    size_t periods = 0;
};

Jitter Measure(const std::vector<long long> &stamps)
{
    std::vector<double> jitter;
    for (size_t i = 1; i < stamps.size(); ++i)
        jitter.push_back(std::fabs(double(stamps[i] - stamps[i - 1]) - kPeriodUs));
    std::sort(jitter.begin(), jitter.end());
    Jitter j;
    if (jitter.empty())
        return j;
    auto pct = [&](double p) { return jitter[size_t(p * double(jitter.size() - 1))]; };
    j.p50 = pct(0.50);
    j.p99 = pct(0.99);
    j.max = jitter.back();
    j.periods = jitter.size();
    return j;
}

std::vector<long long> NanosleepLoop(int samples)
{
    const long periodNs = 1000000000L / RTXSystem::kTicksPerSecond;
    std::vector<long long> stamps;
    stamps.reserve(size_t(samples));
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int i = 0; i < samples; ++i) {
        next.tv_nsec += periodNs;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        stamps.push_back(RTXSystem::Time());
    }
    return stamps;
}

void BM_TickBesideNanosleep(benchmark::State &state)
{
    sim::TickDevice::Shared()->SetManual(false);
    benchkernel::Start();
    gStamps.assign(size_t(kSamples), 0);
    for (auto _ : state) {
        gCount = 0;
        std::vector<long long> plain;
        std::thread loop([&] { plain = NanosleepLoop(kSamples); });
        RTXFunctionTimer timer(Stamp, 1, 1);
        timer.Schedule();
        while (gCount.load(std::memory_order_acquire) < kSamples)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        timer.Stop();
        loop.join();
        Jitter tick = Measure(gStamps), sleep = Measure(plain);
        state.counters["tick_p50_us"] = tick.p50;
        state.counters["tick_p99_us"] = tick.p99;
        state.counters["tick_max_us"] = tick.max;
        state.counters["sleep_p50_us"] = sleep.p50;
        state.counters["sleep_p99_us"] = sleep.p99;
        state.counters["sleep_max_us"] = sleep.max;
        std::printf("\n%zu periods each (%d s): p99 of |period - %.1f us|\n", tick.periods,
                    kSamples / RTXSystem::kTicksPerSecond, kPeriodUs);
        std::printf("  runtime tick       p50 %7.1f us  p99 %7.1f us  max %8.1f us\n", tick.p50, tick.p99, tick.max);
        std::printf("  clock_nanosleep    p50 %7.1f us  p99 %7.1f us  max %8.1f us\n", sleep.p50, sleep.p99, sleep.max);
        if (sleep.p99 > 0)
            std::printf("  tick p99 / clock_nanosleep p99: %.2fx\n\n", tick.p99 / sleep.p99);
    }
    RTXTimer::Quit();
    RTXTask::Quit();
    RTXQueue::Quit();
    RTXEvent::Quit();
    RTXSemaphore::Quit();
}
BENCHMARK(BM_TickBesideNanosleep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
