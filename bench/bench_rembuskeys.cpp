// The remote bus's return road and the display set's light work: the time
// from a key pressed on the panel to its event handed to the dialogs (p50,
// p99) with the panel at the line's pace (bound: one frame period and one
// reply time, about 45 ms), with the transmitter's own task (each frame in
// one write, then the pause) and, as the reference, frames sent block by
// block with the pause after each; the time between two front-panel
// replies in both; wheel events a second under a flood of turns
// with the dialogs' queue limit of 20; the packed light form and a whole
// frame into a transmitter without a port, per second, beside the frame
// budget of 36 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Percentiles.h"
#include "panel/MorvaEvent.h"
#include "platform/SerialPort.h"
#include "remote/Display.h"
#include "remote/LED.h"
#include "remote/rembus/RemoteBusPeers.h"
#include "remote/rembus/RemoteBusReceiver.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "remote/rembus/RemoteKeyMaps.h"
#include "rtx/RTXSimpleCommPort.h"
#include "sim/RemotePanel.h"

namespace {

using Clock = std::chrono::steady_clock;

// A bus whose transmitter and receiver run as threads the way their tasks
// do, with the panel answering; every event is stamped as it arrives. The
// frames come from the transmitter's own task, or (`wholePause`) from a
// loop that sends a frame block by block and then pauses 36 ms.
struct LiveBus {
    explicit LiveBus(sim::RemotePanel::Pace pace, bool wholePause = false)
    {
        std::string error;
        if (!panel.Start(pace, &error))
            std::fprintf(stderr, "no panel: %s\n", error.c_str());
        auto *serial = new platform::SerialPort;
        serial->Open(panel.Path());
        serial->SetTimeout(200'000);
        port = std::make_unique<RTXSimpleCommPort>(serial);
        if (pace == sim::RemotePanel::Pace::Line) {
            port->SetDataRate(57600);
            port->LineTiming(true);
        }
        tx = std::make_unique<RemoteBusTransmitter>(port.get());
        rx = std::make_unique<RemoteBusReceiver>(port.get(), tx.get(), 0);
        RemoteBusPeers peers;
        peers.queueEvent = [this](const MorvaEvent &e, int limit) {
            const int waiting = queued.load() - taken.load();
            if (limit > 0 && waiting >= limit)
                return 0;
            if (e.Type() == 1)
                lastPress.store(Clock::now().time_since_epoch().count());
            if (e.Type() == 2)
                releases.fetch_add(1);
            queued.fetch_add(1);
            return 1;
        };
        rembus::InstallPeers(peers);
        if (wholePause)
            sender = std::thread([this] {
                while (!stop) {
                    display.Send(tx.get());
                    std::this_thread::sleep_for(std::chrono::microseconds(RemoteBusTransmitter::kFrameSleepUs));
                }
            });
        else
            tx->Schedule();
        receiver = std::thread([this] {
            std::vector<uint8_t> buffer(2048);
            while (!stop) {
                const long n = port->Read(buffer.data(), buffer.size());
                if (n > 0)
                    rx->Feed(buffer.data(), n);
                else if (n == 0)
                    rx->IdlePass();
            }
        });
        // A dialog manager that takes an event every 5 ms.
        consumer = std::thread([this] {
            while (!stop) {
                if (taken.load() < queued.load())
                    taken.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        while (!tx->IsDeviceConnected(0x90) && !stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LiveBus()
    {
        stop = true;
        if (sender.joinable())
            sender.join();
        receiver.join();
        consumer.join();
        rembus::InstallPeers(RemoteBusPeers());
        rx.reset();
        tx.reset();
        port.reset();
        panel.Stop();
    }
    sim::RemotePanel panel;
    Display display{nullptr};
    std::unique_ptr<RTXSimpleCommPort> port;
    std::unique_ptr<RemoteBusTransmitter> tx;
    std::unique_ptr<RemoteBusReceiver> rx;
    std::atomic<bool> stop{false};
    std::atomic<long long> lastPress{0};
    std::atomic<int> queued{0}, taken{0}, releases{0};
    std::thread sender, receiver, consumer;
};

void BM_KeyToEvent(benchmark::State &state)
{
    LiveBus bus(sim::RemotePanel::Pace::Line, state.range(0) != 0);
    std::vector<double> us;
    int byte = 0, bit = 0;
    rembus::FindKey(rembus::M_FPButtonMasks, rembus::kFPKeyBytes, 55, &byte, &bit);
    // The presses fall at any point of the frame: a pause of 0 to 80 ms
    // before each, off the clock.
    std::mt19937 random(5760);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 81));
        const long long before = bus.lastPress.load();
        const Clock::time_point t0 = Clock::now();
        bus.panel.Press(sim::RemoteBusResponder::FrontPanel, byte, bit, 0);
        while (bus.lastPress.load() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        us.push_back(seconds * 1e6);
        state.SetIterationTime(seconds);
        const int released = bus.releases.load();
        bus.panel.Release(sim::RemoteBusResponder::FrontPanel, byte, bit);
        while (bus.releases.load() == released)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const Percentiles p = Of(us);
    state.counters["p50_ms"] = p.p50 / 1000;
    state.counters["p99_ms"] = p.p99 / 1000;
    state.counters["max_ms"] = *std::max_element(us.begin(), us.end()) / 1000;
    state.counters["bound_ms"] = 45;
}
// 0: the transmitter's own task; 1: frames block by block, then the pause.
BENCHMARK(BM_KeyToEvent)->Arg(0)->Arg(1)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// The time between two front-panel replies as the panel sends them (the
// reply to each poll, sampled every 0.1 ms): the wait a key can meet before
// its reply, less the reply's own time.
void BM_PollGaps(benchmark::State &state)
{
    LiveBus bus(sim::RemotePanel::Pace::Line, state.range(0) != 0);
    std::vector<double> us;
    for (auto _ : state) {
        long last = bus.panel.Replies(sim::RemoteBusResponder::FrontPanel);
        Clock::time_point lastAt = Clock::now();
        const Clock::time_point end = lastAt + std::chrono::seconds(3);
        while (Clock::now() < end) {
            const long now = bus.panel.Replies(sim::RemoteBusResponder::FrontPanel);
            if (now != last) {
                us.push_back(std::chrono::duration<double>(Clock::now() - lastAt).count() * 1e6);
                lastAt = Clock::now();
                last = now;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        state.SetIterationTime(3);
    }
    const Percentiles p = Of(us);
    state.counters["gap_p50_ms"] = p.p50 / 1000;
    state.counters["gap_p99_ms"] = p.p99 / 1000;
    state.counters["replies_per_s"] = double(us.size()) / 3;
}
// 0: the transmitter's own task; 1: frames block by block, then the pause.
BENCHMARK(BM_PollGaps)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WheelFlood(benchmark::State &state)
{
    LiveBus bus(sim::RemotePanel::Pace::Off);
    for (auto _ : state) {
        const int queued0 = bus.queued.load();
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < 200; ++i)
            bus.panel.TurnWheel(30, 2000);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        state.counters["events_per_s"] = double(bus.queued.load() - queued0) / seconds;
        state.counters["waiting_at_most"] = 20;
    }
}
BENCHMARK(BM_WheelFlood)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_PackedLights(benchmark::State &state)
{
    LED from, to;
    for (unsigned k = 0; k < LED::kKeyCodes; k += 3)
        from.ButtonLight(k, 1);
    std::vector<uint8_t> packed(size_t(LED::DataSize()));
    for (auto _ : state) {
        from.CopyTo(packed.data());
        to.CopyFrom(packed.data());
        benchmark::DoNotOptimize(packed.data());
    }
    state.counters["round_trips_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PackedLights);

void BM_WholeFrameIntoNoPort(benchmark::State &state)
{
    Display display(nullptr);
    RemoteBusTransmitter tx(nullptr);
    tx.DeviceConnected(0x90, true);
    display.Lcd()->CenterString(0, "BENCH", 1, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(display.Send(&tx));
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["budget_ms"] = 36;
}
BENCHMARK(BM_WholeFrameIntoNoPort);

}  // namespace

BENCHMARK_MAIN();
