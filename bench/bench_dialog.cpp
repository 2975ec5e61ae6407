// The dialog task's input path: the time from QueueEvent on a source's
// thread to the top dialog's handler, p50 and p99, idle (with the button
// filter chain in place, and again with its slots empty) and while a wheel
// source floods the queue at its limit of 20, beside a bare mutex and
// condition-variable hand-over between two threads in the same run; and
// the wake-ups of the idle dialog task per second (the goal is the tick
// rate, 20); and the same key path with key logging on and a macro
// recording (both tasks taking their copies), beside both off. The key log
// lines are switched off.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchKernel.h"
#include "control/KeylogManager.h"
#include "control/MacroManager.h"
#include "control/MacroPort.h"
#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "panel/MorvaEvent.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "settings/Options.h"
#include "sim/TickDevice.h"

#include "Percentiles.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> gHandled{0};  // ns stamp when its handler ran
std::atomic<long> gWakeups{0};       // events the task handled

long long Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The top dialog: stamps every key it gets and counts every event.
class Stamp : public Dialog {
public:
    Stamp() : Dialog(0, 0, 0) {}
    int ButtonPress(unsigned) override { return Handled(); }
    int ButtonRelease(unsigned) override { return Handled(); }
    int Wheel(int, unsigned) override
    {
        gWakeups.fetch_add(1);
        return 0;
    }
    int Tick() override
    {
        gWakeups.fetch_add(1);
        return 0;
    }

private:
    int Handled()
    {
        gWakeups.fetch_add(1);
        gHandled.store(Now(), std::memory_order_release);
        return 0;
    }
};

// Key presses and releases of one key, each waited for in its handler.
std::vector<double> KeyLatencies(DialogManager &manager, int samples)
{
    std::vector<double> us;
    for (int i = 0; i < samples; ++i) {
        const unsigned type = (i % 2) ? DialogManager::kRelease : DialogManager::kPress;
        gHandled.store(0);
        const long long sent = Now();
        manager.QueueEvent(MorvaEvent(type, 119, 0, 0), 0);
        while (gHandled.load(std::memory_order_acquire) == 0)
            std::this_thread::yield();
        us.push_back(double(gHandled.load() - sent) / 1000.0);
    }
    return us;
}

// One thread hands a stamp to another through a mutex and a condition
// variable, the floor under any queue.
std::vector<double> PingPong(int samples)
{
    std::mutex m;
    std::condition_variable cv;
    long long stamp = 0;
    bool ready = false, quit = false;
    std::vector<double> us;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        std::unique_lock<std::mutex> g(m);
        for (;;) {
            cv.wait(g, [&] { return ready || quit; });
            if (quit)
                return;
            us.push_back(double(Now() - stamp) / 1000.0);
            ready = false;
            done = true;
        }
    });
    for (int i = 0; i < samples; ++i) {
        done = false;
        {
            std::lock_guard<std::mutex> g(m);
            stamp = Now();
            ready = true;
        }
        cv.notify_one();
        while (!done)
            std::this_thread::yield();
    }
    {
        std::lock_guard<std::mutex> g(m);
        quit = true;
    }
    cv.notify_one();
    receiver.join();
    return us;
}

// Idle key latencies of a manager of its own whose filter slots are empty.
Percentiles WithoutFilters(int samples)
{
    auto *manager = new DialogManager;
    manager->ClearFilters();
    manager->PushDialog(new Stamp);
    manager->StartTick();
    std::thread task([manager] { manager->ProcessDialog(); });
    const Percentiles p = Of(KeyLatencies(*manager, samples));
    manager->StopFlag(1);
    manager->QueueEvent(MorvaEvent(DialogManager::kPress, 120, 0, 0), 0);  // wakes the loop to see it
    task.join();
    delete manager;
    return p;
}

// A macro port that is always at the root page and takes every key.
class RootPort : public MacroPort {
public:
    bool QueueFull() override { return false; }
    bool Send(const MorvaEvent &) override { return true; }
    void Sleep(int) override {}
    void WaitController() override {}
    Top Published() override { return Top{true, ""}; }
};

// Idle key latencies while the key-log task and the macro task take their
// copies of every key: logging on and macro 1 recording.
Percentiles WithLogAndRecording(int samples)
{
    auto *manager = new DialogManager;
    manager->PushDialog(new Stamp);
    manager->StartTick();
    KeylogManager keys;
    keys.Active(true);
    MacroManager macros;
    RootPort port;
    MacroManager::Port(&port);
    if (macros.MacroAt(0)->StartRecordingMacro(&port) != err::NoError)
        std::printf("the macro did not start recording\n");
    std::thread logTask([&keys] { keys.Main(); });
    std::thread macroTask([&macros] { macros.Main(); });
    std::thread task([manager] { manager->ProcessDialog(); });
    const Percentiles p = Of(KeyLatencies(*manager, samples));
    manager->StopFlag(1);
    manager->QueueEvent(MorvaEvent(DialogManager::kPress, 120, 0, 0), 0);  // wakes the loop to see it
    task.join();
    keys.StopFlag(1);
    (void)keys.QueueEvent(MorvaEvent(DialogManager::kPress, 120, 0, 0), 0);  // wakes the task
    logTask.join();
    macros.StopFlag(1);
    (void)macros.QueueEvent(MorvaEvent(DialogManager::kPress, 120, 0, 0), 0);
    macroTask.join();
    MacroManager::Port(nullptr);
    delete manager;
    return p;
}

void BM_DialogInputPath(benchmark::State &state)
{
    sim::TickDevice::Shared()->SetManual(false);
    benchkernel::Start();
    // The key log lines ("%s PRESS") are the debug output's cost, not the
    // path's.
    MORVA_buttonsFlag = 0;
    for (auto _ : state) {
        auto *manager = new DialogManager;
        manager->PushDialog(new Stamp);
        manager->StartTick();
        std::thread task([manager] { manager->ProcessDialog(); });

        // Idle: only the tick wakes the task.
        gWakeups = 0;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double wakeups = double(gWakeups.load()) / 2.0;

        const Percentiles idle = Of(KeyLatencies(*manager, 2000));
        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            unsigned counter = 0;
            while (flooding)
                manager->QueueEvent(MorvaEvent(DialogManager::kWheel, 0, ++counter, 1), DialogManager::kWheelLimit);
        });
        const Percentiles busy = Of(KeyLatencies(*manager, 2000));
        flooding = false;
        flood.join();
        const Percentiles bare = Of(PingPong(2000));

        manager->StopFlag(1);
        manager->QueueEvent(MorvaEvent(DialogManager::kPress, 120, 0, 0), 0);  // wakes the loop to see it
        task.join();
        delete manager;
        const Percentiles unfiltered = WithoutFilters(2000);
        const Percentiles copied = WithLogAndRecording(2000);

        state.counters["idle_p50_us"] = idle.p50;
        state.counters["idle_p99_us_no_filters"] = unfiltered.p99;
        state.counters["idle_p50_us_no_filters"] = unfiltered.p50;
        state.counters["idle_p99_us"] = idle.p99;
        state.counters["flood_p50_us"] = busy.p50;
        state.counters["flood_p99_us"] = busy.p99;
        state.counters["condvar_p50_us"] = bare.p50;
        state.counters["condvar_p99_us"] = bare.p99;
        state.counters["idle_wakeups_per_s"] = wakeups;
        state.counters["keylog_macro_p50_us"] = copied.p50;
        state.counters["keylog_macro_p99_us"] = copied.p99;
        std::printf("\nQueueEvent to the handler       p50 %8.1f us  p99 %8.1f us\n", idle.p50, idle.p99);
        std::printf("  the filter slots empty         p50 %8.1f us  p99 %8.1f us\n", unfiltered.p50, unfiltered.p99);
        std::printf("  key log on, a macro recording  p50 %8.1f us  p99 %8.1f us\n", copied.p50, copied.p99);
        std::printf("  under a wheel flood (limit 20) p50 %8.1f us  p99 %8.1f us\n", busy.p50, busy.p99);
        std::printf("  mutex + condition variable     p50 %8.1f us  p99 %8.1f us\n", bare.p50, bare.p99);
        std::printf("idle wake-ups per second: %.1f (the tick rate is 20)\n\n", wakeups);
    }
    RTXTimer::Quit();
    RTXTask::Quit();
    RTXQueue::Quit();
    RTXEvent::Quit();
    RTXSemaphore::Quit();
}
BENCHMARK(BM_DialogInputPath)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
