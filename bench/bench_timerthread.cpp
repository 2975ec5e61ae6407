// The hardware engine's timer routine with 48 tracks recording (meters,
// record in/out bookkeeping and the waveform overview of every track), as
// p50, p99 and max beside its firing period (two runtime ticks of 291 per
// second: 6,873 us), and in the same run one bare status request to a
// simulated audio-only card, the driver call the routine's poll is built on.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "control/Controller.h"
#include "engine/RealRI8B.h"
#include "grafix/WaveFormCache.h"
#include "model/Song.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "remote/Display.h"
#include "rtx/RTXDriver.h"
#include "rtx/RunningAverage.h"
#include "sim/Unit.h"

namespace {

constexpr double kFiringPeriodUs = 2e6 / 291;

// The cards as the poll sees them while 48 tracks record and roll.
class RecordingAudio : public Audio {
public:
    // Makes up the next state on every call and touches no device, so the routine's own work is
    // what gets timed. Position, clock and levels all move on from the call before.
    err::Code GetStatus(unsigned short *st, SampleNumber *pos, unsigned short *speed, long *lv, unsigned long *counter,
                        unsigned long *cardTime, PhysicalChannelMask *masks, int) override
    {
        // Samples in one firing period at 48 kHz: 48000 * 2 / 291 = 329.9, rounded to 330.
        sample += 330;
        // Advances by the firing period in whole microseconds and wraps at 24 bits, as the counter
        // below does.
        clock = (clock + 6873) & 0xFFFFFF;
        *st = 4;
        *pos = SampleNumber(sample);
        *speed = 40;
        // The low 16 bits of the position make each level change from call to call, and the 0x1000
        // step keeps the tracks apart. The largest value, 0x13EFFF for track 47, still fits in 32
        // bits after the shift.
        for (int t = 0; t < 48; ++t)
            lv[t] = long((0x100000 + t * 0x1000 + (sample & 0xFFFF)) << 8);
        *counter = (unsigned long)sample & 0xFFFFFF;
        *cardTime = clock;
        masks->SetAllTracks();
        return err::NoError;
    }
    long long sample = SampleNumber::ZeroBias();
    unsigned long clock = 0;
};

class BenchController : public Controller {
public:
    BenchController() : Controller(Bare{}), own(std::make_unique<::Song>(SampleNumber(0), 0, "B"))
    {
        own->SampleRate(48000);
        song = own.get();
    }
    // Clears the plain pointer first: own frees the song after this body and before the base
    // destructor runs, which would otherwise find a dangling song.
    ~BenchController() override { song = nullptr; }
    std::unique_ptr<::Song> own;
};

class BenchEngine : public RealRI8B {
public:
    // Publishes itself through the global for as long as it lives, so only one may exist at a
    // time.
    BenchEngine() { theRI8 = this; }
    ~BenchEngine() override { theRI8 = nullptr; }
};

// Takes a copy, so sorting leaves the caller's order alone. The index is cut down, not
// interpolated: 20000 values at 0.99 give 19799. The vector must not be empty.
double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

void BM_TimerThread48Recording(benchmark::State &state)
{
    BenchController controller;
    RecordingAudio audio;
    Display display(nullptr);
    display.Meters()->BallisticsFlag(1);
    // The globals point at locals of this function and are set before the engine exists.
    theDisplay = &display;
    RTXMemory::InstalledMemory(uint64_t(1) << 30);
    WaveFormCache cache(48);
    cache.AllocateTrackBuffers(1000, 32768, 1);
    waveFormCache = &cache;
    M_BusyStatus = new RunningAverage(16);
    std::vector<double> us;
    {
        BenchEngine engine;
        for (auto _ : state) {
            // Each call is timed by itself, since the library's own figure is a mean and hides the
            // slowest firings.
            auto t0 = std::chrono::steady_clock::now();
            engine.TimerThread();
            auto t1 = std::chrono::steady_clock::now();
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    delete M_BusyStatus;
    M_BusyStatus = nullptr;
    waveFormCache = nullptr;
    theDisplay = nullptr;
    state.counters["p50_us"] = Percentile(us, 0.5);
    state.counters["p99_us"] = Percentile(us, 0.99);
    state.counters["max_us"] = *std::max_element(us.begin(), us.end());
    state.counters["period_us"] = kFiringPeriodUs;
    std::printf("TimerThread, 48 tracks recording: p50 %.1f us, p99 %.1f us, max %.1f us; firing period %.0f us "
                "(%s)\n",
                Percentile(us, 0.5), Percentile(us, 0.99), *std::max_element(us.begin(), us.end()), kFiringPeriodUs,
                *std::max_element(us.begin(), us.end()) < kFiringPeriodUs ? "max within the period"
                                                                          : "max beyond the period");
}
// A fixed count gives 20000 timings, which leaves 200 beyond the 99th percentile.
BENCHMARK(BM_TimerThread48Recording)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// One short status request to a simulated audio-only card.
void BM_CardStatusRequest(benchmark::State &state)
{
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("morva-bench-timer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    setenv("MORVA_ROOT", root.c_str(), 1);
    platform::MakeFolders(platform::UnitRoot());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // unit is built.
    std::ofstream(platform::UnitConfigPath()) << "card_kind = ao\ncard_count = 1\nsync_card = 0\ndisk_count = 0\n";
    sim::Unit::Build([](const std::string &) {});
    Tovel *card = Tovel::Create(1);
    // A failed start skips the loop but not the teardown below.
    if (card->Initialize(0) != 0) {
        state.SkipWithError("card did not start");
    } else {
        SampleNumber sample;
        unsigned long counter = 0;
        long long time = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(card->GetStatus(&sample, &counter, &time, 0));
    }
    // By reference, so that each closed descriptor is also marked as closed in the shared table.
    for (int &fd : Tovel::tovelDriver) {
        if (fd >= 0)
            RTXDriver::Close(fd);
        fd = -1;
    }
    delete theTovel;
    delete theOlfin;
    delete theSPC;
    sim::Unit::Remove();
    // With an error code, a failed removal does not throw out of the benchmark.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
// Without a fixed count the library may call the function several times, so each call builds the
// unit and takes it down again.
BENCHMARK(BM_CardStatusRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
