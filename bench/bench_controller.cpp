// The controller's command round trip: the Nothing command sent through
// the real queue (send semaphore, queue message, reply event) to a running
// controller task, idle and with four sender threads at once, beside a bare
// mutex and condition-variable ping-pong between two threads measured in
// the same run on the same machine, the two taking turns (PeerMain.h). The
// round trip should cost at most twice the bare ping-pong, for one sender
// and for four.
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

#include "PeerMain.h"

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
BENCHMARK(BM_ControllerNothing)->Threads(1)->UseRealTime();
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
BENCHMARK(BM_MutexCondvarPingPong)->Threads(1)->UseRealTime();
BENCHMARK(BM_MutexCondvarPingPong)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    return peerrun::Main(argc, argv,
                         {
                             {"Nothing round trip, 1 sender / bare", "BM_ControllerNothing/real_time/threads:1",
                              "BM_MutexCondvarPingPong/real_time/threads:1", 2.0},
                             {"Nothing round trip, 4 senders / bare", "BM_ControllerNothing/real_time/threads:4",
                              "BM_MutexCondvarPingPong/real_time/threads:4", 2.0},
                         });
}
