// The MIDI line: the receiver parser's throughput under a saturating mixed
// stream (channel messages with running status, real-time bytes, 30 fps
// time code and machine-control messages) beside the line's 3125 bytes a
// second (31250 baud, 10 bits a byte); and the time from the last byte of
// a machine-control Stop to the stop call reaching the transport, through
// the queue and the machine-control task running on the runtime; and on
// the output side the clock's step and one quarter frame's preparation,
// which run on the sync card's interrupt path (budget well under 1 µs);
// and the quarter-frame interrupts the simulated sync card raises: their
// interval's mean and jitter against the ideal 1 / (4 x fps), beside the
// runtime tick of 3437 µs that paces the transmitter task's catch-up.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Percentiles.h"
#include "QuietOutput.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "remote/midi/MIDIMachineControl.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/midi/MIDITransmitter.h"
#include "remote/midi/Timecode.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "sim/DeviceTable.h"
#include "sim/SyncCard.h"
#include "sim/Unit.h"

namespace {

constexpr double kLineBytesPerSecond = 31250.0 / 10;

using Clock = std::chrono::steady_clock;

// Answers everything; Stop notes when it was reached.
class StopTarget : public MachineControlTarget {
public:
    int MidiID() override { return 127; }
    int LocateAssign(int) override { return 0; }
    int State() override { return 0; }
    int Direction() override { return 1; }
    void VariSpeedOff() override {}
    int Stop() override
    {
        stopped.store(Clock::now().time_since_epoch().count());
        return 0;
    }
    int Play(int) override { return 0; }
    int FastForward() override { return 0; }
    int Rewind() override { return 0; }
    int Record() override { return 0; }
    int MultiTrackArm(LogicalChannelMask) override { return 0; }
    int MultiTrackMonitor(LogicalChannelMask) override { return 0; }
    SampleNumber MarkRef() override { return SampleNumber(1 << 26); }
    void MarkRef(SampleNumber) override {}
    SampleNumber CurSample() override { return SampleNumber(1 << 26); }
    SampleNumber ApplyPreRoll(SampleNumber p) override { return p; }
    int GotoSample(SampleNumber) override { return 0; }
    int NextLocPoint(SampleNumber *p, int) override { return *p = SampleNumber::Invalid(), 0; }
    int SyncTimecodeRate() override { return 5; }
    unsigned long SampleRate() override { return 48000; }
    int QueueKey(unsigned, unsigned) override { return 0; }
    int StartAsynchronousClip(const ClipSlots &) override { return 0; }
    int StopAsynchronousClip(LogicalChannelMask) override { return 0; }
    std::atomic<long long> stopped{0};
};

std::vector<unsigned char> MixedStream()
{
    std::vector<unsigned char> s;
    for (int frame = 0; frame < 30; frame += 2) {
        for (int p = 0; p < 8; ++p) {
            s.push_back(0xF1);
            s.push_back((unsigned char)(p << 4 | (p == 0 ? frame & 0xF : p == 1 ? frame >> 4 : 0)));
            // Notes by running status between the quarter frames.
            s.insert(s.end(), {0x90, 0x3C, 0x64, 0x3E, 0x40, 0xF8, 0x40, 0x00});
        }
        s.insert(s.end(), {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7, 0xFE});
    }
    return s;
}

void BM_MIDIParser(benchmark::State &state)
{
    benchquiet::QuietOutput quiet;  // the receiver's queue lines
    StopTarget target;
    MIDIReceiver rx(nullptr);
    MIDIMachineControl mmc;
    MIDIMachineControl::Target(&target);
    rx.EnableMMC(1);
    const std::vector<unsigned char> bytes = MixedStream();
    for (auto _ : state) {
        for (unsigned char b : bytes)
            rx.ParseByte(b);
        mmc.ProcessWaiting();
    }
    MIDIMachineControl::Target(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["x_line_rate"] =
        benchmark::Counter(double(bytes.size()) / kLineBytesPerSecond, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MIDIParser);

void BM_MMCStopLatency(benchmark::State &state)
{
    benchquiet::QuietOutput quiet;
    RTXSemaphore::Init();
    RTXEvent::Init();
    RTXQueue::Init();
    RTXTask::Init();
    StopTarget target;
    {
        MIDIReceiver rx(nullptr);
        auto *mmc = new MIDIMachineControl;
        MIDIMachineControl::Target(&target);
        rx.EnableMMC(1);
        mmc->Schedule();
        const unsigned char stop[] = {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
        for (auto _ : state) {
            target.stopped.store(0);
            for (size_t i = 0; i + 1 < sizeof stop; ++i)
                rx.ParseByte(stop[i]);
            // From the last byte's arrival.
            const long long sent = Clock::now().time_since_epoch().count();
            rx.ParseByte(stop[sizeof stop - 1]);
            while (target.stopped.load() == 0)
                std::this_thread::yield();
            state.SetIterationTime(double(target.stopped.load() - sent) * 1e-9);
        }
        RTXTask::StopAll(1);
        MIDIMachineControl::Target(nullptr);
        delete mmc;
    }
    RTXTask::Quit();
    RTXQueue::Quit();
    RTXEvent::Quit();
    RTXSemaphore::Quit();
}
BENCHMARK(BM_MMCStopLatency)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

// One step of the output clock at 30 drop frame, crossing minutes and the
// day's end as it goes.
void BM_TimecodeAddStep(benchmark::State &state)
{
    Timecode t;
    t.SetTimecode(23, 50, 0, 0, 30, 1, 0, 2, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.AddStep());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TimecodeAddStep);

// A port that takes everything at once (the interrupt path's best case).
class SinkPort : public RTXDummyPort {
public:
    SinkPort() : RTXDummyPort(RTXCommPort::Port6) {}
    int SendData(const void *, int, int) override { return 0; }
};

// SendQframe with a port that always has room: the request check, the
// send and the next quarter frame's preparation.
void BM_SendQframe(benchmark::State &state)
{
    benchquiet::QuietOutput quiet;
    RTXSemaphore::Init();
    RTXEvent::Init();
    RTXTask::Init();
    {
        SinkPort port;
        MIDITransmitter tx(&port);
        MIDITransmitter::SetMTCOutRate(4);
        MIDITransmitter::SetMTCOutStep(2);
        MIDITransmitter::SetMTCOutTime(1, 0, 0, 0, 1);
        for (auto _ : state)
            benchmark::DoNotOptimize(MIDITransmitter::SendQframe());
        state.SetItemsProcessed(int64_t(state.iterations()));
    }
    RTXTask::Quit();
    RTXEvent::Quit();
    RTXSemaphore::Quit();
}
BENCHMARK(BM_SendQframe);

// The simulated sync card's own quarter-frame interrupts at 25 fps on the
// real-time clock (ideal 10,000 µs apart), taken by request 18 as the
// interface's interrupt thread takes them: the mean interval and its
// jitter (standard deviation, 99th percentile of the deviation) from the
// records' times, beside the runtime tick of 3437 µs.
void BM_SimulatedQuarterFrameInterval(benchmark::State &state)
{
    benchquiet::QuietOutput quiet;
    const auto root = std::filesystem::temp_directory_path() / ("morva-bench-qf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    setenv("MORVA_ROOT", root.c_str(), 1);
    platform::MakeFolders(platform::UnitRoot());
    std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 1\ndisk_count = 0\n";
    sim::Unit::Build([](const std::string &) {});
    auto card = std::dynamic_pointer_cast<sim::SyncCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/spc/1"));
    const int fd = RTXDriver::Open("/dev/misc/morva/spc/1", 2, 1, 0);
    constexpr double kIdeal = 1e6 / (4 * 25.0);
    std::vector<double> intervals;
    if (card && fd >= 0) {
        card->PaceQuarterFrames(1.0);
        uint32_t enable[2] = {289, 0x40 | 0x10};
        (void)RTXDriver::Control(fd, 17, enable, 2);
        long long last = -1;
        for (auto _ : state) {
            uint32_t record[6] = {};
            (void)RTXDriver::Control(fd, 18, record, 6);
            const long long t = (long long)(uint64_t(record[2]) << 32 | record[1]);
            if (last >= 0)
                intervals.push_back(double(t - last));
            last = t;
        }
    }
    if (fd >= 0)
        RTXDriver::Close(fd);
    sim::Unit::Remove();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    if (intervals.empty())
        return;
    double sum = 0, squares = 0;
    std::vector<double> deviation;
    for (double i : intervals) {
        sum += i;
        squares += (i - kIdeal) * (i - kIdeal);
        deviation.push_back(std::fabs(i - kIdeal));
    }
    state.counters["mean_us"] = sum / double(intervals.size());
    state.counters["ideal_us"] = kIdeal;
    state.counters["jitter_rms_us"] = std::sqrt(squares / double(intervals.size()));
    state.counters["deviation_p99_us"] = Of(deviation).p99;
    state.counters["runtime_tick_us"] = 3437;
}
BENCHMARK(BM_SimulatedQuarterFrameInterval)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
