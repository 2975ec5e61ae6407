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
// A round trip is at most two hand-overs between threads on either side
// (the sender wakes the server, the server wakes the sender); the bench
// prints how often the process's threads block and are preempted per
// round trip. On a machine with more runnable work than cores every
// hand-over waits until the scheduler gives the woken thread a core, and
// that wait depends on where the threads last ran and what else runs
// there, not on the work: the ratio of wall times then swings with the
// load (3.3x beside a busy loop on every core where a quiet run gave
// 1.25x).
// The verdict is therefore judged on processor time per round trip: the
// sender threads' own and the serving thread's (the controller task, or the
// ping-pong's server), system calls included. The controller's other
// threads (timer, animator, engine) are left out: they tick on wall time,
// so their share of a round trip would grow with the load. The wall times
// are printed beside it for information.
//
// Nothing writes three debug lines per call. The bench keeps them (they are
// formatted and stamped as always) on a device that holds them in memory as
// the unit's debug screen does: on a terminal each line is a write the
// terminal must drain, which times the terminal, not the queue.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchKernel.h"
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
        benchkernel::Start();
        theRI8 = new CardlessEngine();
        auto *c = new Controller();
        c->Schedule();
        (void)c->Nothing();  // start-up has run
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
    PingPong() : server([this] { Serve(); })
    {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [this] { return serverTid != 0; });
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

    // The serving thread's Linux thread id.
    int ServerTid()
    {
        std::lock_guard<std::mutex> g(mutex);
        return serverTid;
    }

private:
    void Serve()
    {
        std::unique_lock<std::mutex> lock(mutex);
        serverTid = int(syscall(SYS_gettid));
        cond.notify_all();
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
    int serverTid = 0;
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

// Processor seconds the thread `tid` of this process has run, from the
// scheduler's account of it; -1 when it cannot be read.
double ThreadCpuSecondsOf(int tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    unsigned long long ns = 0;
    const bool ok = std::fscanf(f, "%llu", &ns) == 1;
    std::fclose(f);
    return ok ? double(ns) * 1e-9 : -1;
}

// `calls` calls shared by `senders` threads: wall seconds, and the
// processor seconds of the sender threads and of the serving thread
// `serverTid`. Not ok when the server's time cannot be read.
peerrun::Sample PerCall(int senders, long calls, int serverTid, const std::function<void()> &call)
{
    std::vector<double> senderCpu(size_t(senders), 0.0);
    const double server0 = ThreadCpuSecondsOf(serverTid);
    peerrun::Sample s = peerrun::Time([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < senders; ++t)
            threads.emplace_back([&, t] {
                const double cpu0 = peerrun::ThreadCpuSeconds();
                for (long i = 0; i < calls / senders; ++i)
                    call();
                senderCpu[size_t(t)] = peerrun::ThreadCpuSeconds() - cpu0;
            });
        for (auto &t : threads)
            t.join();
        return true;
    });
    const double server1 = ThreadCpuSecondsOf(serverTid);
    s.ok = server0 >= 0 && server1 >= 0;
    s.cpuSeconds = server1 - server0;
    for (double c : senderCpu)
        s.cpuSeconds += c;
    return s;
}

// Context switches of the whole process so far: voluntary (a thread
// blocked, to be woken by another) and involuntary (a thread preempted).
struct Switches {
    long voluntary = 0, involuntary = 0;
};
Switches ProcessSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

// A contender's samples and its context switches over all of them.
struct Contender {
    peerrun::Side side;
    Switches switches;
    long calls = 0;
    void Print(const char *what) const
    {
        const double n = calls > 0 ? double(calls) : 1;
        std::printf("    %-10s %.2f blocking, %.2f preempted switches per round trip\n", what,
                    double(switches.voluntary) / n, double(switches.involuntary) / n);
    }
};

// One interleaved turn of a contender: its sample and its switches.
peerrun::Sample Turn(Contender *who, int senders, long calls, int serverTid, const std::function<void()> &call)
{
    const Switches before = ProcessSwitches();
    const peerrun::Sample s = PerCall(senders, calls, serverTid, call);
    const Switches after = ProcessSwitches();
    who->switches.voluntary += after.voluntary - before.voluntary;
    who->switches.involuntary += after.involuntary - before.involuntary;
    who->calls += calls;
    return s;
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
        Contender nothing, pingPong;
        peerrun::Interleave(
            kRounds,
            [&] { return Turn(&nothing, senders, kCalls, c.ID(), [&] { benchmark::DoNotOptimize(c.Nothing()); }); },
            [&] {
                return Turn(&pingPong, senders, kCalls, p.ServerTid(),
                            [&] { benchmark::DoNotOptimize(p.Call(++value)); });
            },
            &nothing.side, &pingPong.side);
        const peerrun::Side &controller = nothing.side, &bare = pingPong.side;
        const std::string who = std::to_string(senders) + (senders == 1 ? " sender" : " senders");
        if (controller.seconds.empty() || bare.seconds.empty()) {
            std::printf("  %s: FAILED (a serving thread's processor time could not be read)\n", who.c_str());
            met = false;
            continue;
        }
        const double ns = controller.MedianSeconds() / kCalls * 1e9;
        const double bareNs = bare.MedianSeconds() / kCalls * 1e9;
        const double cpuNs = controller.MedianCpuSeconds() / kCalls * 1e9;
        const double bareCpuNs = bare.MedianCpuSeconds() / kCalls * 1e9;
        std::printf("  %s: Nothing %.0f ns, ping-pong %.0f ns wall per round trip (%.2fx, for information)\n",
                    who.c_str(), ns, bareNs, bareNs > 0 ? ns / bareNs : 0);
        std::printf("  %s: Nothing %.0f ns, ping-pong %.0f ns processor per round trip\n", who.c_str(), cpuNs,
                    bareCpuNs);
        nothing.Print("Nothing");
        pingPong.Print("ping-pong");
        met &= peerrun::Verdict((who + ": ratio, processor").c_str(), bareCpuNs > 0 ? cpuNs / bareCpuNs : 0, kGoal);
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
