// Two costs of the link.
//
// BM_ConfigureBroadcastMode: the master entering broadcast mode (the mode
// change, its settings in batches, the slaves' track counts, first tracks
// and 24 names each, the cue), on the virtual clock, with one and with
// seven slaves that either answer every wait at once or never answer. The
// link time beside the sum of its waits (40 s plus 24 x 2 s a slave) shows
// where the time goes: answering slaves take almost none of it.
//
// BM_SyncPlayToSlave: a SYNCHRONOUS_PLAY from the master's side of a paced
// simulated line (3840 bytes a second) until the slave's command target is
// told to play, at the 50th and 99th percentile, beside the 100 ms of
// headroom the master leaves before the common start counter.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchKernel.h"
#include "Percentiles.h"
#include "remote/LinkTargetDouble.h"
#include "remote/link/LinkBroadcastSettings.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "remote/link/RovazUrizReceiver.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "sim/LinkHub.h"
#include "support/VirtualClock.h"

namespace {

using Clock = std::chrono::steady_clock;

void Init()
{
    static bool up = [] {
        benchkernel::Start();
        return true;
    }();
    (void)up;
}

void BM_ConfigureBroadcastMode(benchmark::State &state)
{
    Init();
    const int slaves = int(state.range(0));
    const bool answering = state.range(1) != 0;
    double linkSeconds = 0;
    for (auto _ : state) {
        morva::test::VirtualClock clock;
        RTXClock::DriverThread(RTXTask::ActiveID());
        RovazUriz link;
        link.OpenQueues();
        RovazUrizTransmitter tx(nullptr);
        tx.OpenQueue();
        std::atomic<int> waits{0};
        tx.LineSink([&](const uint8_t *b, int n) {
            if (n > 1 && b[1] == 6)
                waits.fetch_add(1);
            return n;
        });
        RovazUriz::Peers peers;
        peers.broadcastSettings = [](LinkBroadcastSettings *) {};
        RovazUriz::InstallPeers(peers);
        link.LinkFlag(true);
        link.SlaveModeFlag(false);
        link.SoloMode(true, 0);
        for (int id = 1; id <= slaves; ++id) {
            link.SlaveActive(id, true);
            link.StoreNumLogicalTracksForSlave(id, 24);
        }
        link.FindLowestActiveSlave();
        std::atomic<bool> done{false};
        const long long start = RTXSystem::Time();
        std::thread configure([&] {
            link.ConfigureBroadcastMode();
            done = true;
        });
        int answered = 0;
        while (!done) {
            if (tx.QueuedCount() > 0) {
                tx.RunOne(-1);
                if (answering && waits.load() > answered) {
                    answered = waits.load();
                    for (int i = link.PendingCompletions(); i > 0; --i)
                        link.SlaveCompleted();
                }
                continue;
            }
            RTXClock::Advance(answering ? 1'000 : 100'000);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        configure.join();
        linkSeconds = double(RTXSystem::Time() - start) / 1e6;
        RovazUriz::InstallPeers({});
    }
    state.counters["link_s"] = linkSeconds;
    state.counters["waits_sum_s"] = 40.0 + 24.0 * 2.0 * slaves;
}
BENCHMARK(BM_ConfigureBroadcastMode)
    ->Args({1, 1})
    ->Args({7, 1})
    ->Args({1, 0})
    ->Args({7, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The slave's command target: notes when it is told to play.
class PlayTimes : public linktest::LinkTargetDouble {
public:
    int Play(int, unsigned long) override
    {
        std::lock_guard<std::mutex> hold(lock);
        played.push_back(Clock::now());
        return 0;
    }
    std::mutex lock;
    std::vector<Clock::time_point> played;
};

void BM_SyncPlayToSlave(benchmark::State &state)
{
    Init();
    sim::LinkHub hub;
    hub.Pace(sim::LinkHub::kLineRate);
    RovazUriz link;
    link.OpenQueues();
    link.LinkFlag(true);
    link.SlaveModeFlag(true);
    link.GrantedID(1);
    link.ConfiguredID(1);
    link.SoloMode(false, 1);
    PlayTimes target;
    RovazUriz::InstallTarget(&target);
    RovazUrizReceiver rx(nullptr);
    const int slave = hub.Join([&](uint8_t b) { rx.OnWord(0x100 | b); });
    const int master = hub.Join([](uint8_t) {});
    std::atomic<bool> stop{false};
    std::thread task([&] {
        while (!stop)
            link.RunOne(10'000);
    });
    linkcodec::Message play;
    play.command = 12;
    play.value = {1, 0x123456, 0};
    RovazUrizPacket frame(0, play.command);
    (void)linkcodec::Encode(play, frame);
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            const size_t before = target.played.size();
            const auto sent = Clock::now();
            hub.Write(master, frame.Data(), frame.PacketSize());
            for (;;) {
                {
                    std::lock_guard<std::mutex> hold(target.lock);
                    if (target.played.size() > before) {
                        latencies.push_back(
                            std::chrono::duration<double, std::milli>(target.played.back() - sent).count());
                        break;
                    }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    }
    stop = true;
    task.join();
    hub.Leave(master);
    hub.Leave(slave);
    RovazUriz::InstallTarget(nullptr);
    const Percentiles p = Of(latencies);
    state.counters["play_p50_ms"] = p.p50;
    state.counters["play_p99_ms"] = p.p99;
    state.counters["headroom_ms"] = 100;
}
BENCHMARK(BM_SyncPlayToSlave)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
