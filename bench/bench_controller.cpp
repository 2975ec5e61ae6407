// The controller's command round trip: the Nothing command sent through
// the real queue (send semaphore, queue message, reply event) to a running
// controller task, idle and with four sender threads at once, beside a bare
// mutex and condition-variable ping-pong between two threads measured in
// the same run on the same machine. The round trip should cost at most
// twice the bare ping-pong.
//
// The Google Benchmark runs show each contender on its own; the verdicts
// come from a separate measurement that alternates the two (controller,
// ping-pong, ping-pong, controller, ...) at least five times per sender
// count and judges the ratio of the medians, with the load beside it.
//
// Nothing writes three debug lines per call. The bench keeps them (they are
// formatted and stamped as always) on a device that holds them in memory as
// the unit's debug screen does: on a terminal each line is a write the
// terminal must drain, which times the terminal, not the queue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CardlessEngine.h"
#include "PeerRun.h"
#include "control/Controller.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"

namespace {

// Debug lines kept in memory, counted; the newest one is kept whole.
class MemoryDevice : public RTXDebugDevice {
public:
    void Reset(int) override { initFlag = 1; }
    void Newline() override { Put("\n"); }
    void PutString(const char *text) override { Put(text); }
    void PutChar(char c) override
    {
        const char text[2] = {c, 0};
        Put(text);
    }
    void PrintStatus(int, int, const char *text) override { Put(text); }

private:
    void Put(const char *text)
    {
        const int n = std::snprintf(last, sizeof last, "%s", text ? text : "");
        bytes.fetch_add(size_t(n > 0 ? n : 0), std::memory_order_relaxed);
    }
    char last[RTXDebug::kLineSize] = "";  // under the debug output lock
    std::atomic<size_t> bytes{0};
};

// The runtime, an engine without hardware and a running controller, made
// once for the whole run.
Controller &RunningController()
{
    static Controller *controller = [] {
        RTXDebug::DebugDevice(new MemoryDevice);
        RTXSemaphore::Init();
        RTXEvent::Init();
        RTXQueue::Init();
        RTXTask::Init();
        RTXTimer::Init();
        theRI8 = new CardlessEngine();
        auto *c = new Controller();
        c->Schedule();
        c->Nothing();  // start-up has run
        return c;
    }();
    return *controller;
}

void BM_ControllerNothing(benchmark::State &state)
{
    Controller &c = RunningController();
    for (auto _ : state)
        benchmark::DoNotOptimize(c.Nothing());
}
BENCHMARK(BM_ControllerNothing)->UseRealTime();
BENCHMARK(BM_ControllerNothing)->Threads(4)->UseRealTime();

// One server thread answers each request; the senders (one or four) take
// turns as the controller's senders do: one request in flight at a time.
class PingPong {
public:
    PingPong()
        : server([this] { Serve(); })
    {
    }
    ~PingPong()
    {
        {
            std::lock_guard<std::mutex> g(mutex);
            stop = true;
        }
        cond.notify_all();
        server.join();
    }
    int Call(int value)
    {
        std::lock_guard<std::mutex> one(sendMutex);
        std::unique_lock<std::mutex> lock(mutex);
        request = value;
        pending = true;
        cond.notify_all();
        cond.wait(lock, [this] { return !pending; });
        return reply;
    }

private:
    void Serve()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cond.wait(lock, [this] { return pending || stop; });
            if (stop)
                return;
            reply = request;
            pending = false;
            cond.notify_all();
        }
    }
    std::mutex sendMutex;
    std::mutex mutex;
    std::condition_variable cond;
    int request = 0, reply = 0;
    bool pending = false, stop = false;
    std::thread server;
};

PingPong &ThePingPong()
{
    static PingPong *p = new PingPong;
    return *p;
}

void BM_MutexCondvarPingPong(benchmark::State &state)
{
    PingPong &p = ThePingPong();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(p.Call(++i));
}
BENCHMARK(BM_MutexCondvarPingPong)->UseRealTime();
BENCHMARK(BM_MutexCondvarPingPong)->Threads(4)->UseRealTime();

// Seconds per round trip of `calls` calls shared by `senders` threads.
peerrun::Sample PerCall(int senders, long calls, const std::function<void()> &call)
{
    return peerrun::Time([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < senders; ++t)
            threads.emplace_back([&] {
                for (long i = 0; i < calls / senders; ++i)
                    call();
            });
        for (auto &t : threads)
            t.join();
        return true;
    });
}

// One verdict per sender count from interleaved runs; false when a goal is
// missed.
bool Verdicts()
{
    constexpr double kGoal = 2.0;
    constexpr long kCalls = 20000;
    constexpr int kRounds = 7;
    Controller &c = RunningController();
    PingPong &p = ThePingPong();
    std::atomic<int> value{0};
    bool met = true;
    std::printf("Nothing round trip against a bare mutex and condition-variable ping-pong, medians of %d "
                "interleaved runs of %ld calls:\n",
                kRounds, kCalls);
    for (int senders : {1, 4}) {
        peerrun::Side controller, bare;
        peerrun::Interleave(
            kRounds, [&] { return PerCall(senders, kCalls, [&] { benchmark::DoNotOptimize(c.Nothing()); }); },
            [&] { return PerCall(senders, kCalls, [&] { benchmark::DoNotOptimize(p.Call(++value)); }); },
            &controller, &bare);
        const double ns = controller.MedianSeconds() / kCalls * 1e9;
        const double bareNs = bare.MedianSeconds() / kCalls * 1e9;
        std::printf("  %d sender%s: Nothing %.0f ns, ping-pong %.0f ns per round trip\n", senders,
                    senders == 1 ? "" : "s", ns, bareNs);
        const std::string what = std::to_string(senders) + (senders == 1 ? " sender" : " senders") + ": ratio";
        met &= peerrun::Verdict(what.c_str(), bareNs > 0 ? ns / bareNs : 0, kGoal);
    }
    return met;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    Verdicts();
    benchmark::Shutdown();
    return 0;
}
