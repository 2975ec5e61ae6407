// The remote bus on the simulated panel at the line's pace: frames and bytes
// a second beside the line's limit of 5760 bytes a second (57600 baud, 10
// bits a byte; about 12 frames a second are expected with the 36 ms sleep),
// and the time from an LCD write to its text decoded on the panel (bound:
// one frame period); the idle transmitter's wake-ups a second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/SerialPort.h"
#include "remote/Display.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "rtx/RTXSimpleCommPort.h"
#include "sim/RemotePanel.h"

namespace {

using Clock = std::chrono::steady_clock;

// A panel at the line's pace, a port with the line's timing, a display set
// and a transmitter whose own task sends the frames (one frame, then the
// pause, cut short by a new LCD text).
struct PacedBus {
    PacedBus()
    {
        std::string error;
        if (!panel.Start(sim::RemotePanel::Pace::Line, &error))
            std::fprintf(stderr, "no panel: %s\n", error.c_str());
        auto *serial = new platform::SerialPort;
        serial->Open(panel.Path());
        port = std::make_unique<RTXSimpleCommPort>(serial);
        port->SetDataRate(57600);
        port->LineTiming(true);
        display.Lcd()->CenterString(0, "BENCH", 1, 0);
        for (int t = 0; t < 48; ++t)
            display.Meters()->Level(t, 0, short(t * 600));
        tx = std::make_unique<RemoteBusTransmitter>(port.get());
        tx->Schedule();
    }
    ~PacedBus()
    {
        tx.reset();
        port.reset();
        panel.Stop();
    }
    sim::RemotePanel panel;
    std::unique_ptr<RTXSimpleCommPort> port;
    Display display{nullptr};
    std::unique_ptr<RemoteBusTransmitter> tx;
};

void BM_PacedFrames(benchmark::State &state)
{
    PacedBus bus;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settle
    for (auto _ : state) {
        const long frames0 = bus.panel.Blocks(0xD2);
        const long bytes0 = bus.panel.Bytes();
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        state.counters["frames_per_s"] = double(bus.panel.Blocks(0xD2) - frames0) / seconds;
        state.counters["bytes_per_s"] = double(bus.panel.Bytes() - bytes0) / seconds;
        state.counters["line_limit_bytes_per_s"] = double(sim::RemotePanel::kLineBytesPerSecond);
    }
    state.counters["faults"] = double(bus.panel.Faults().Total());
}
BENCHMARK(BM_PacedFrames)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_LcdWriteToPanel(benchmark::State &state)
{
    PacedBus bus;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double worst = 0;
    int n = 0;
    // The writes fall at any point of the frame: a pause of 0 to 80 ms
    // before each, off the clock.
    std::mt19937 random(5760);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 81));
        char text[17];
        std::snprintf(text, sizeof text, "WRITE %010d", n++);
        const Clock::time_point t0 = Clock::now();
        bus.display.Lcd()->WriteString(0, 1, text, 1);
        const std::string want(text);
        while (bus.panel.LcdLine(1) != want)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1000;
    state.counters["short_pauses"] = double(bus.tx->ShortPauses());
    // One frame period: the sleep and a frame's bytes at the line's pace.
    state.counters["frame_period_ms"] = 36 + 1000.0 * 240 / sim::RemotePanel::kLineBytesPerSecond;
}
BENCHMARK(BM_LcdWriteToPanel)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// The context switches of the thread `tid` so far (voluntary and not):
// every wake-up of a sleeping thread is one.
long ThreadSwitches(int tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    long total = 0;
    std::string line;
    while (std::getline(status, line))
        if (line.find("ctxt_switches:") != std::string::npos)
            total += std::stol(line.substr(line.find(':') + 1));
    return total;
}

// An idle bus: the LCD text stays as it is, and the transmitter's task
// wakes once a frame, at its pause's end: the frame goes out in one write
// and the line's wait for it joins the pause (before, it looked for a new
// page every 2 ms of each pause, and later slept twice per pause and once
// per write).
void BM_IdleTransmitterWakes(benchmark::State &state)
{
    PacedBus bus;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settle
    for (auto _ : state) {
        const long switches0 = ThreadSwitches(bus.tx->ID());
        const long sleeps0 = bus.tx->PauseSleeps();
        const long frames0 = bus.tx->Frames();
        const long writes0 = bus.tx->PortWrites();
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        const double frames = double(bus.tx->Frames() - frames0);
        state.counters["frames_per_s"] = frames / seconds;
        state.counters["switches_per_s"] = double(ThreadSwitches(bus.tx->ID()) - switches0) / seconds;
        state.counters["pause_sleeps_per_frame"] = frames > 0 ? double(bus.tx->PauseSleeps() - sleeps0) / frames : 0;
        state.counters["writes_per_frame"] = frames > 0 ? double(bus.tx->PortWrites() - writes0) / frames : 0;
    }
}
BENCHMARK(BM_IdleTransmitterWakes)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
