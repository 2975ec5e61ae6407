// The remote bus on the simulated panel at the line's pace: frames and bytes
// a second beside the line's limit of 5760 bytes a second (57600 baud, 10
// bits a byte; about 12 frames a second are expected with the 36 ms sleep),
// and the time from an LCD write to its text decoded on the panel (bound:
// one frame period); the idle transmitter's wake-ups a second; the processor
// time an idle bus's threads (transmitter, receiver, simulated panel) take
// per frame and per wake-up, beside a bare timed wake-up and a bare pseudo-
// terminal write and read measured in the same run.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/SerialPort.h"
#include "remote/Display.h"
#include "remote/rembus/RemoteBusReceiver.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "rtx/RTXSimpleCommPort.h"
#include "sim/RawPty.h"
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

// A thread's processor time (ns) and the times it was put on a processor,
// from the scheduler's own account (/proc/self/task/<tid>/schedstat): each
// wake-up of a sleeping thread is one run, a preemption adds another.
struct ThreadUse {
    double ns = 0;
    double runs = 0;
};

ThreadUse UseOf(int tid)
{
    ThreadUse use;
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    in >> use.ns;
    double waited = 0;
    in >> waited >> use.runs;
    return use;
}

// The id of this process's thread named `name` (-1: none).
int ThreadNamed(const std::string &name)
{
    int found = -1;
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string n;
        std::getline(comm, n);
        if (n == name)
            found = std::atoi(e->d_name);
    }
    closedir(dir);
    return found;
}

// The references: a thread that sleeps a frame period and wakes with
// nothing to do, and a pseudo-terminal pair where one thread writes a
// frame's 255 bytes every frame period and another waits for them in poll
// (with a second descriptor, as the bus's readers wait) and reads them.
struct BareWakes {
    BareWakes()
    {
        std::string error, path;
        sim::OpenRawPty(&master, &slave, &path, &error);
        sleeper = std::thread([this] {
            tids[0] = int(::gettid());
            while (!stop)
                std::this_thread::sleep_for(std::chrono::microseconds(kPeriodUs));
        });
        writer = std::thread([this] {
            tids[1] = int(::gettid());
            uint8_t frame[255];
            std::fill(std::begin(frame), std::end(frame), uint8_t(0x7F));
            while (!stop) {
                (void)!write(slave, frame, sizeof frame);
                std::this_thread::sleep_for(std::chrono::microseconds(kPeriodUs));
            }
        });
        reader = std::thread([this] {
            tids[2] = int(::gettid());
            int other[2] = {-1, -1};
            (void)!pipe(other);
            uint8_t buffer[512];
            while (!stop) {
                pollfd fds[2] = {{master, POLLIN, 0}, {other[0], POLLIN, 0}};
                if (poll(fds, 2, 200) > 0 && (fds[0].revents & POLLIN))
                    (void)!read(master, buffer, sizeof buffer);
            }
            close(other[0]);
            close(other[1]);
        });
    }
    ~BareWakes()
    {
        stop = true;
        sleeper.join();
        writer.join();
        reader.join();
        close(master);
        close(slave);
    }
    static constexpr long kPeriodUs = 78'000;
    int master = -1, slave = -1;
    std::atomic<bool> stop{false};
    std::atomic<int> tids[3] = {-1, -1, -1};
    std::thread sleeper, writer, reader;
};

// An idle bus as the program runs it: the paced panel, the transmitter's
// and the receiver's own tasks, the display set unchanged. Per frame and
// per wake-up (run), each thread's processor time; the bare references
// run beside it, so the load of the moment weighs on both alike.
void BM_IdleBusCost(benchmark::State &state)
{
    PacedBus bus;
    RemoteBusReceiver rx(bus.port.get(), bus.tx.get(), 0);
    rx.Schedule();
    BareWakes bare;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settle
    const int panelTid = ThreadNamed("SIM:RemotePanel");
    const int tids[] = {bus.tx->ID(), rx.ID(), panelTid, bare.tids[0], bare.tids[1], bare.tids[2]};
    const char *names[] = {"tx", "rx", "panel", "bare_sleep", "bare_pty_write", "bare_pty_read"};
    // Summed over the iterations.
    double ns[6] = {}, runs[6] = {}, frames = 0, seconds = 0;
    for (auto _ : state) {
        ThreadUse before[6];
        for (int i = 0; i < 6; ++i)
            before[i] = UseOf(tids[i]);
        const long frames0 = bus.tx->Frames();
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double span = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(span);
        seconds += span;
        frames += double(bus.tx->Frames() - frames0);
        for (int i = 0; i < 6; ++i) {
            const ThreadUse after = UseOf(tids[i]);
            ns[i] += after.ns - before[i].ns;
            runs[i] += after.runs - before[i].runs;
        }
    }
    state.counters["frames_per_s"] = seconds > 0 ? frames / seconds : 0;
    for (int i = 0; i < 6; ++i) {
        const std::string name = names[i];
        state.counters[name + "_us_per_run"] = runs[i] > 0 ? ns[i] / 1000 / runs[i] : 0;
        // The references run once per period, the bus's threads once or
        // twice per frame.
        if (i < 3) {
            state.counters[name + "_us_per_frame"] = frames > 0 ? ns[i] / 1000 / frames : 0;
            state.counters[name + "_runs_per_frame"] = frames > 0 ? runs[i] / frames : 0;
            state.counters[name + "_pct_of_core"] = seconds > 0 ? ns[i] / 1e7 / seconds : 0;
        }
    }
}
BENCHMARK(BM_IdleBusCost)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
