// Time from timecode start to chase lock on the virtual clock, beside the
// sum of the waits the chase is built from, in the same run.
//
// The reference starts playing 30 fps timecode at 48 kHz (1600 samples a
// frame); the latch trigger hits at the first frame edge after it is armed;
// the engine starts the fixed cue time after its cue-and-go and then runs in
// step with the reference. Heartbeats come every four runtime ticks. The
// chase waits, in order: the heartbeat that sees the timecode move, four
// heartbeats for the lock of a timecode master, the claim (at once here), two
// frames for a latch of two consecutive frames, the fixed cue, then a claim
// and one frame for the first measurement and the heartbeat that takes it.
//
// Counters: lock_ms (measured, virtual), waits_ms (the sum above, without
// the rounding of each wait to a heartbeat), heartbeats (to lock). The
// benchmark's own time is the real time one whole chase takes to compute.
#include <benchmark/benchmark.h>

#include "rtx/RTXClock.h"
#include "rtx/RTXSystem.h"
#include "support/VirtualClock.h"
#include "sync/ScriptedParts.h"

namespace {

constexpr long long kHeartbeat = 4 * RTXClock::kTickMicros;
constexpr long long kFrameMicros = 33333;
constexpr long long kFrameSamples = 1600;
constexpr long long kFixedCue = 500000;

struct Chase {
    long long lockMicros = 0;
    int heartbeats = 0;
};

// One chase from timecode start to the first measurement within the
// threshold.
Chase RunChase()
{
    synctest::ScriptedSynchronizer sync;
    synctest::ScriptedSlave slave;
    synctest::ScriptedMaster &master = sync.scripted;
    slave.startsOnCue = false;
    slave.fixedCue = kFixedCue;
    sync.SelectSyncSlave(&slave);
    sync.SetTimecodeSource(1);
    sync.SelectSyncMaster(Synchronize::Smpte);
    (void)sync.StartChasing();

    const long long start = RTXSystem::Time();
    master.playing = true;
    long long nextFrame = start + kFrameMicros, nextBeat = start + kHeartbeat;
    long long goAt = -1;
    Chase result;
    while (result.heartbeats < 1000) {
        const bool frame = nextFrame <= nextBeat;
        const long long at = frame ? nextFrame : nextBeat;
        RTXClock::Advance(at - RTXSystem::Time());
        if (frame) {
            nextFrame += kFrameMicros;
            master.position += kFrameSamples;
            ++master.frames;
            if (master.armed && !master.hit) {
                master.hit = true;
                master.latched = master.position;
                slave.latched = master.position;  // the engine runs in step
            }
            continue;
        }
        nextBeat += kHeartbeat;
        if (goAt < 0 && !slave.cueAndGos.empty())
            goAt = at + kFixedCue;
        slave.going = goAt >= 0 && at >= goAt;
        ++result.heartbeats;
        if (sync.HandleSync() & Synchronize::ChaseLocked) {
            result.lockMicros = at - start;
            break;
        }
    }
    sync.SelectSyncSlave(nullptr);
    return result;
}

void BM_TimecodeStartToChaseLock(benchmark::State &state)
{
    morva::test::VirtualClock clock;
    Chase chase;
    for (auto _ : state)
        benchmark::DoNotOptimize(chase = RunChase());
    const long long waits = kHeartbeat + 4 * kHeartbeat + 2 * kFrameMicros + kFixedCue + kFrameMicros + kHeartbeat;
    state.counters["lock_ms"] = double(chase.lockMicros) / 1000.0;
    state.counters["waits_ms"] = double(waits) / 1000.0;
    state.counters["heartbeats"] = chase.heartbeats;
}
BENCHMARK(BM_TimecodeStartToChaseLock);

}  // namespace

BENCHMARK_MAIN();
