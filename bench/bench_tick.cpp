// Period jitter of the runtime's tick: the timer task reading the tick device
// and pulsing a one-tick function timer, beside a plain absolute
// clock_nanosleep loop at the same rate, in the same run. Reported as the
// 50th and 99th percentile of |period - 1/291 s| in microseconds.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "rtx/RTXEvent.h"
#include "rtx/RTXFunctionTimer.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "sim/TickDevice.h"

namespace {

constexpr int kSamples = 2 * RTXSystem::kTicksPerSecond;  // two seconds
constexpr double kPeriodUs = 1e6 / RTXSystem::kTicksPerSecond;

std::vector<long long> gStamps(kSamples);
std::atomic<int> gCount{0};

void Stamp()
{
    int i = gCount.load(std::memory_order_relaxed);
    if (i < kSamples) {
        gStamps[size_t(i)] = RTXSystem::Time();
        gCount.store(i + 1, std::memory_order_release);
    }
}

void Report(benchmark::State &state, const std::vector<long long> &stamps)
{
    std::vector<double> jitter;
    for (size_t i = 1; i < stamps.size(); ++i)
        jitter.push_back(std::fabs(double(stamps[i] - stamps[i - 1]) - kPeriodUs));
    std::sort(jitter.begin(), jitter.end());
    auto pct = [&](double p) { return jitter.empty() ? 0.0 : jitter[size_t(p * double(jitter.size() - 1))]; };
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["max_us"] = jitter.empty() ? 0.0 : jitter.back();
    state.counters["periods"] = double(jitter.size());
}

void BM_TickPeriodJitter(benchmark::State &state)
{
    sim::TickDevice::Shared()->SetManual(false);
    RTXSemaphore::Init();
    RTXEvent::Init();
    RTXQueue::Init();
    RTXTask::Init();
    RTXTimer::Init();
    for (auto _ : state) {
        gCount = 0;
        RTXFunctionTimer timer(Stamp, 1, 1);
        timer.Schedule();
        while (gCount.load(std::memory_order_acquire) < kSamples)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        timer.Stop();
        Report(state, gStamps);
    }
    RTXTimer::Quit();
    RTXTask::Quit();
    RTXQueue::Quit();
    RTXEvent::Quit();
    RTXSemaphore::Quit();
}
BENCHMARK(BM_TickPeriodJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NanosleepLoopJitter(benchmark::State &state)
{
    const long periodNs = 1000000000L / RTXSystem::kTicksPerSecond;
    for (auto _ : state) {
        std::vector<long long> stamps;
        stamps.reserve(kSamples);
        timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (int i = 0; i < kSamples; ++i) {
            next.tv_nsec += periodNs;
            if (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            stamps.push_back(RTXSystem::Time());
        }
        Report(state, stamps);
    }
}
BENCHMARK(BM_NanosleepLoopJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
