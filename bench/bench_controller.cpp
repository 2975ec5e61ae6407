// The controller's command round trip: the Nothing command sent through
// the real queue (send semaphore, queue message, reply event) to a running
// controller task, idle and with four sender threads at once, beside a bare
// mutex and condition-variable ping-pong between two threads measured in
// the same run on the same machine. The round trip should cost at most
// twice the bare ping-pong; after the runs the program prints one verdict
// per sender count.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"

namespace {

// The runtime, an engine without hardware and a running controller, made
// once for the whole run.
Controller &RunningController()
{
    static Controller *controller = [] {
        RTXSemaphore::Init();
        RTXEvent::Init();
        RTXQueue::Init();
        RTXTask::Init();
        RTXTimer::Init();
        theRI8 = new RI8();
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

// Shows the runs as usual and keeps each one's time per round trip, by
// contender and sender count, for the verdicts.
class VerdictReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const bool controller = run.benchmark_name().find("ControllerNothing") != std::string::npos;
            (controller ? controllerNs : pingPongNs)[run.threads] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // One line per sender count measured for both; 1 when a goal is missed.
    int PrintVerdicts() const
    {
        constexpr double kGoal = 2.0;
        int missed = 0;
        for (const auto &[threads, ns] : controllerNs) {
            auto bare = pingPongNs.find(threads);
            if (bare == pingPongNs.end() || bare->second <= 0)
                continue;
            const double ratio = ns / bare->second;
            const bool met = ratio <= kGoal;
            missed |= !met;
            std::printf("verdict: %lld sender%s: Nothing round trip %.0f ns, bare ping-pong %.0f ns, ratio %.2f "
                        "(goal <= %.1f): %s\n",
                        static_cast<long long>(threads), threads == 1 ? "" : "s", ns, bare->second, ratio, kGoal,
                        met ? "met" : "MISSED");
        }
        return missed;
    }

private:
    std::map<int64_t, double> controllerNs, pingPongNs;
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    VerdictReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintVerdicts();
    benchmark::Shutdown();
    return 0;
}
