// The archiver's request round trip (a request from another thread until
// its answer; a confirm while the archiver asks, which runs a short
// handler and logs nothing) at p50 and p99, beside a plain
// condition-variable ping-pong between two threads in the same run; and
// the archiver thread's wake-ups while it idles for 10 s (0 expected: an
// idle archiver sleeps until a request arrives).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Percentiles.h"
#include "archiver/Archiver.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_ArchiverRequestRoundTrip(benchmark::State &state)
{
    Archiver archiver;
    archiver.Schedule();
    while (!archiver.Running())
        std::this_thread::yield();
    std::vector<double> us;
    for (auto _ : state) {
        state.PauseTiming();
        archiver.State(Archiver::kConfirming);
        state.ResumeTiming();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(archiver.Confirm(1));
        us.push_back(Micros(Clock::now() - start));
    }
    const Percentiles p = Of(us);
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
}
BENCHMARK(BM_ArchiverRequestRoundTrip)->Iterations(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: one thread hands a word to another and waits for its answer.
void BM_ConditionVariablePingPong(benchmark::State &state)
{
    std::mutex lock;
    std::condition_variable cv;
    int asked = 0, answered = 0;
    bool quit = false;
    std::thread peer([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            cv.wait(hold, [&] { return quit || asked != answered; });
            if (quit)
                return;
            answered = asked;
            cv.notify_all();
        }
    });
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::unique_lock<std::mutex> hold(lock);
        ++asked;
        cv.notify_all();
        cv.wait(hold, [&] { return answered == asked; });
        us.push_back(Micros(Clock::now() - start));
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        quit = true;
    }
    cv.notify_all();
    peer.join();
    const Percentiles p = Of(us);
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
}
BENCHMARK(BM_ConditionVariablePingPong)->Iterations(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The task's returns from its sleep while nothing is asked of it for 10 s.
void BM_ArchiverIdleWakeups(benchmark::State &state)
{
    for (auto _ : state) {
        Archiver archiver;
        archiver.Schedule();
        while (!archiver.Running())
            std::this_thread::yield();
        const long before = archiver.Wakeups();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        state.counters["wakeups_in_10s"] = double(archiver.Wakeups() - before);
    }
}
BENCHMARK(BM_ArchiverIdleWakeups)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
