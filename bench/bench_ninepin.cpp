// The 9-pin slave's timing.
//
// Reply latency: a status poll (61 20 0A) once a frame, the time from its
// last byte to the first byte of the reply, while another thread changes
// the transport state the reply reads; p50 and p99 in µs beside the
// receive time-out of 3 ticks (an incomplete frame waits that long) and a
// customary edit-controller window of about 9 ms, with the count of replies
// later than 9 ms.
//
// Play alignment: 100 plays (20 01), each carried out by the transport task
// on its own thread while the engine counter runs at 48 kHz of the host
// clock; the error between the engine count handed to the sync play and
// the counter at the frame's arrival (samples), and the time from the play
// frame's last byte to the transport starting (µs), p50 and p99.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "Percentiles.h"
#include "QuietOutput.h"
#include "remote/NinePinDouble.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kWindowUs = 9000;

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The engine counter runs at 48 kHz of the host clock; the sync play notes
// when it was reached.
class CountingTarget : public ninepintest::NinePinDouble {
public:
    unsigned long ReadCounter() override { return CounterAt(RTXClock::Now()); }
    static unsigned long CounterAt(long long us) { return (unsigned long)(us * 48 / 1000); }
    int SyncPlay(int, unsigned long count, SampleNumber *, int, SampleNumber *) override
    {
        started.store(Clock::now().time_since_epoch().count());
        engineCount.store(count);
        state = 0;  // ready for the next play
        return 0;
    }
    int MuteAudio(int) override { return 0; }
    std::atomic<long long> started{0};
    std::atomic<unsigned long> engineCount{0};
};

struct Runtime {
    Runtime()
    {
        RTXSemaphore::Init();
        RTXEvent::Init();
        RTXQueue::Init();
        RTXTask::Init();
    }
    ~Runtime()
    {
        RTXTask::Quit();
        RTXQueue::Quit();
        RTXEvent::Quit();
        RTXSemaphore::Quit();
    }
};

void BM_NinePinStatusReplyLatency(benchmark::State &state)
{
    benchquiet::QuietOutput quiet;
    Runtime runtime;
    CountingTarget target;
    ninepin::Target(&target);
    {
        SonyTransport tx;
        SonyTransceiver rx(nullptr);
        rx.Enable(1);
        Clock::time_point firstByte;
        bool got = false;
        rx.SendHook([&](const unsigned char *, int) {
            if (!got)
                firstByte = Clock::now(), got = true;
        });
        std::atomic<bool> done{false};
        std::thread controller([&] {
            for (int i = 0; !done.load(); ++i) {
                target.state = i % 4;
                target.direction = (i / 4) & 1;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        std::vector<double> us;
        for (auto _ : state) {
            got = false;
            for (unsigned char b : {0x61, 0x20})
                rx.ReceiveWord(0x0100 | b);
            rx.ReceiveWord(0x010A);
            const Clock::time_point last = Clock::now();
            rx.ReceiveWord(0x0100 | 0x8B);
            const double d = Us(firstByte - last);
            us.push_back(d);
            state.SetIterationTime(d / 1e6);
            std::this_thread::sleep_for(std::chrono::microseconds(33000));  // one poll a frame
        }
        done = true;
        controller.join();
        const Percentiles p = Of(us);
        long late = 0;
        for (double d : us)
            late += d > kWindowUs;
        state.counters["p50_us"] = p.p50;
        state.counters["p99_us"] = p.p99;
        state.counters["late_over_9ms"] = double(late);
        state.counters["timeout_3ticks_us"] = 3.0 * RTXClock::kTickMicros;
        state.counters["window_us"] = kWindowUs;
    }
    ninepin::Target(nullptr);
}
BENCHMARK(BM_NinePinStatusReplyLatency)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_NinePinPlayAlignment(benchmark::State &state)
{
    benchquiet::QuietOutput quiet;
    Runtime runtime;
    CountingTarget target;
    ninepin::Target(&target);
    {
        SonyTransport tx;
        SonyTransceiver rx(nullptr);
        rx.SendHook([](const unsigned char *, int) {});
        rx.Enable(1);
        std::atomic<bool> done{false};
        std::thread task([&] {
            while (!done.load())
                if (!tx.RunOnce())
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        std::vector<double> error, start;
        for (auto _ : state) {
            target.started = 0;
            const long long arrival = RTXClock::Now();
            rx.ReceiveWord(0x0120);
            rx.ReceiveWord(0x0101);
            const Clock::time_point last = Clock::now();
            rx.ReceiveWord(0x0121);
            while (target.started.load() == 0)
                std::this_thread::yield();
            const Clock::time_point began{Clock::duration(target.started.load())};
            start.push_back(Us(began - last));
            error.push_back(std::fabs(double(long(target.engineCount.load() - CountingTarget::CounterAt(arrival)))));
            state.SetIterationTime(Us(began - last) / 1e6);
            std::this_thread::sleep_for(std::chrono::milliseconds(210));  // past the repeat suppression
        }
        done = true;
        task.join();
        const Percentiles e = Of(error), s = Of(start);
        state.counters["align_err_p50_samples"] = e.p50;
        state.counters["align_err_p99_samples"] = e.p99;
        state.counters["start_p50_us"] = s.p50;
        state.counters["start_p99_us"] = s.p99;
    }
    ninepin::Target(nullptr);
}
BENCHMARK(BM_NinePinPlayAlignment)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
