// A project rate change through the controller's queue: 48 kHz to 96 kHz
// and back with all 48 tracks armed (the masks saved, cleared and armed
// again in the new layout each way), beside one engine rate set-up alone,
// in the same run. The controller task's settle waits (800 ms a change,
// and the routing's 58 ticks) run on a virtual clock, so the figures are
// the work of the change without its waits; the waits it made are counted
// and printed.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchKernel.h"
#include "CardlessEngine.h"
#include "control/Controller.h"
#include "model/ChannelMask.h"
#include "model/Prefs.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"

namespace {

// Every track present on disk, so all 48 can be armed.
class ArmableEngine : public CardlessEngine {
public:
    void AllTracks()
    {
        installedStorageTracks = PhysicalChannelMask::AllTracks();
        installedAudioTracks = PhysicalChannelMask::AllTracks();
    }
};

ArmableEngine *gEngine = nullptr;

Controller &RunningController()
{
    static Controller *controller = [] {
        benchkernel::Start();
        RTXClock::Virtual(true);
        gEngine = new ArmableEngine();
        theRI8 = gEngine;
        auto *c = new Controller();
        RTXClock::Driver(c);
        c->Schedule();
        (void)c->Nothing();
        gEngine->AllTracks();
        c->Prefs()->SDQFactor96k(1);
        LogicalChannelMask all = LogicalChannelMask::AllTracks();
        (void)c->MultiTrackArm(&all, 48);
        return c;
    }();
    return *controller;
}

void BM_RateChangeThereAndBack(benchmark::State &state)
{
    Controller &c = RunningController();
    RTXClock::ClearDriverSleeps();
    for (auto _ : state) {
        if (c.SampleRate(96000, 1) != err::NoError || c.SampleRate(48000, 1) != err::NoError)
            state.SkipWithError("rate change refused");
    }
    long long slept = 0;
    for (long long us : RTXClock::DriverSleeps())
        slept += us;
    state.counters["virtual_wait_ms_per_iteration"] =
        benchmark::Counter(double(slept) / 1000.0 / double(state.iterations()));
    state.counters["armed_tracks"] = double(RI8::TrackCount(c.ArmMask()));
}
BENCHMARK(BM_RateChangeThereAndBack)->Unit(benchmark::kMicrosecond);

void BM_EngineSetSampleRateAlone(benchmark::State &state)
{
    (void)RunningController();
    unsigned int status = 0;
    unsigned long rate = 96000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gEngine->SetSampleRate(rate, rate, &status));
        rate = rate == 96000 ? 48000 : 96000;
    }
}
BENCHMARK(BM_EngineSetSampleRateAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
