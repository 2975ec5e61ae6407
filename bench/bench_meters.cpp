// The meter bridge on a 1920 x 1080 main page: one animator tick (the
// page's Animate, which holds the window's lock throughout) with 48 meters
// fed by a thread at about 1 kHz and the window's own thread composing,
// beside memcpy of one 1920 x 1080 frame, in the same run; and the wait of
// each level push (SMetersView::PeakLevel on the feeding thread) beside an
// uncontended hold and release of a semaphore of the same kind. Reported
// as p50, p99 and maximum in microseconds.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Percentiles.h"
#include "grafix/Grafix.h"
#include "platform/Folders.h"
#include "platform/view/Compositor.h"
#include "platform/view/Window.h"
#include "rtx/RTXSemaphore.h"
#include "views/MainPageView.h"
#include "views/MainWindow.h"
#include "views/NamedColors.h"
#include "views/SMetersView.h"
#include "views/StandInPictures.h"
#include "views/ZoomModels.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fraction, so a wait of 250 ns counts as 0.25 µs instead of being cut to 0.
double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// One window on a simulated 1920 x 1080 monitor, with a scratch folder named by process id so that
// runs at the same time do not share it. The window is given a pointer to the screen, so the
// screen is declared before it and outlives it.
struct Unit {
    Unit()
        : home(
              (std::filesystem::temp_directory_path() / ("morva-bench-meters-" + std::to_string(::getpid()))).string()),
          screen(platform::kExternalMonitorBit, {1920, 1080})
    {
        setenv("MORVA_ROOT", home.c_str(), 1);
        views::InitNamedColors();
        views::WriteStandInPictures(platform::MapPath("/boot/home/morva/resources"));
        Grafix::Create(0);
        window = std::make_unique<views::MORVAMainWindow>(&screen, 1920, 1080, "MORVA 6", 0);
    }
    ~Unit()
    {
        // Members are destroyed only after this body has run, so without the reset the folder
        // would be deleted under a window that still exists.
        window.reset();
        std::filesystem::remove_all(home);
    }
    std::string home;
    platform::view::Compositor screen;
    std::unique_ptr<views::MORVAMainWindow> window;
};

struct Stats {
    double p50 = 0, p99 = 0, max = 0;
};

// Adds the maximum to the shared percentiles; an empty vector gives all zeros. The scan may start
// from 0 because steady clock intervals are never negative.
Stats Of(std::vector<double> us)
{
    Stats s;
    if (us.empty())
        return s;
    // The leading :: is needed: a plain Of would find this function first and call itself.
    const Percentiles p = ::Of(us);
    s.p50 = p.p50;
    s.p99 = p.p99;
    for (double v : us)
        s.max = std::max(s.max, v);
    return s;
}

void Print(const char *what, const Stats &s)
{
    std::printf("  %-34s p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", what, s.p50, s.p99, s.max);
}

void BM_MeterTick(benchmark::State &state)
{
    Unit unit;
    views::MainPageView *page = unit.window->Page();
    if (!page) {
        state.SkipWithError("no page");
        return;
    }
    unit.window->KitWindow()->Show();
    theGrafix->NumMeters(48);
    theGrafix->PeakHoldTime(2);
    theGrafix->ClipHoldTime(1);
    constexpr int kTicks = 2000;
    std::vector<double> tick, lockHold, copy, push, uncontended;
    tick.reserve(kTicks);
    // Filling both buffers here touches their 8,294,400 bytes before the timing, so first-use page
    // faults do not count against memcpy.
    std::vector<uint8_t> from(size_t(1920) * 1080 * 4, 0x5A), to(from.size());
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::thread engine([&] {
            int i = 0;
            // Kept local to the feeding thread and handed to push at its end, so push needs no
            // lock as long as it is read only after the join.
            std::vector<double> waits;
            while (!stop.load(std::memory_order_relaxed)) {
                for (int t = 0; t < 48; ++t) {
                    // A sine of about 3 Hz per track, phase by track, peaks
                    // reaching full scale now and then.
                    const long level = long(16384 + 16383 * std::sin(0.02 * i + t));
                    // The level runs from 1 to 32767. Each push is timed by itself, giving 48
                    // samples a pass.
                    const auto start = Clock::now();
                    views::SMetersView::PeakLevel(t, level);
                    waits.push_back(Micros(Clock::now() - start));
                }
                ++i;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            push = std::move(waits);
        });
        for (int k = 0; k < kTicks; ++k) {
            int position = 0;
            // Timed from outside, so any wait for the window's lock counts as part of the tick.
            const auto start = Clock::now();
            page->Animate(&position);
            tick.push_back(Micros(Clock::now() - start));
            // The lock's hold time: taken, one tick, given back.
            auto &window = *unit.window->KitWindow();
            // Taken before the clock starts, which leaves the wait for it out of the figure.
            // Animate holds the same lock, so this relies on its owner being able to take it
            // again.
            window.Lock();
            const auto held = Clock::now();
            page->Animate(&position);
            lockHold.push_back(Micros(Clock::now() - held));
            window.Unlock();
            const auto c = Clock::now();
            std::memcpy(to.data(), from.data(), to.size());
            // The copy's target is never read; this keeps the compiler from dropping the memcpy.
            benchmark::ClobberMemory();
            copy.push_back(Micros(Clock::now() - c));
            // Leaves the other threads room between ticks, and stretches 2000 ticks to at least
            // one second of feeding.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        stop = true;
        // Must come before push is read, and keeps the feeder from disturbing the semaphore
        // baseline below.
        engine.join();
        RTXSemaphore plain(0, "bench");
        for (int k = 0; k < 100000; ++k) {
            const auto start = Clock::now();
            plain.Wait();
            plain.Signal();
            // Includes the cost of reading the clock, as the PeakLevel samples do, so the two
            // compare like with like.
            uncontended.push_back(Micros(Clock::now() - start));
        }
    }
    const Stats t = Of(tick), l = Of(lockHold), c = Of(copy), p = Of(push), u = Of(uncontended);
    std::printf("\n1920 x 1080 page, 48 meters fed at ~1 kHz, %d ticks:\n", kTicks);
    Print("MainPageView::Animate", t);
    Print("window lock held for one tick", l);
    Print("memcpy of one 1920 x 1080 frame", c);
    Print("PeakLevel on the feeding thread", p);
    Print("uncontended semaphore hold", u);
    // A median of 0 would make the ratio meaningless. With a tick of 400 µs and a copy of 800 µs
    // it prints 0.50x.
    if (c.p50 > 0)
        std::printf("  tick p50 / memcpy p50: %.2fx\n", t.p50 / c.p50);
    if (u.p99 > 0)
        std::printf("  PeakLevel p99 / uncontended p99: %.2fx\n\n", p.p99 / u.p99);
    std::fflush(stdout);
    state.counters["tick_p50_us"] = t.p50;
    state.counters["tick_p99_us"] = t.p99;
    state.counters["tick_max_us"] = t.max;
    state.counters["lock_p99_us"] = l.p99;
    state.counters["memcpy_p50_us"] = c.p50;
    state.counters["peak_p99_us"] = p.p99;
    state.counters["peak_max_us"] = p.max;
    state.counters["sem_p99_us"] = u.p99;
}
// One iteration already holds all the ticks; with more, push would keep only the last one's waits
// while the other vectors kept growing.
BENCHMARK(BM_MeterTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
