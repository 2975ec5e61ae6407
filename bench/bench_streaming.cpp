// The disk streaming engine on a simulated disk image: 24 and 48 tracks
// playing and recording a minute of audio through the storage thread
// (transfers a second, late reads and writes, the deepest cluster queue),
// beside fio moving the same bytes (sequential reads and writes in 96 KiB
// blocks) on the same image, the two interleaved in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage/StreamTestSupport.h"

#include "BenchUnit.h"
#include "PeerMain.h"

namespace {
constexpr int kImageMB = 640;  // record clusters of 48 tracks for a minute
constexpr int kClusterBytes = 98304;
constexpr int kClusterSamples = kClusterBytes / 3;
constexpr long long kMinute = 48000LL * 60;
constexpr int kPeriod = 8192;  // the audio-only card's transfer buffer
constexpr int kClustersPerTrack = int(kMinute / kClusterSamples) + 8;
constexpr int kRecordBase = 2 * kClustersPerTrack + 4;  // record clusters lie above the played ones

struct Unit : benchunit::BenchUnit {
    Unit() : BenchUnit("stream", kImageMB) {}
};

Unit &TheUnit()
{
    static Unit unit;
    return unit;
}

// Bytes the last stream run of a track count moved (read and written).
double &StreamBytes(int tracks)
{
    static double bytes[2] = {0, 0};
    return bytes[tracks > 24 ? 1 : 0];
}

void BM_StreamPlayAndRecordOneMinute(benchmark::State &state)
{
    Unit &u = TheUnit();
    const int tracks = int(state.range(0));
    int savedSize = Tovel::tovelAudioBufferSize;
    Tovel::tovelAudioBufferSize = kPeriod;
    for (auto _ : state) {
        morva::test::QueueTovel tovel;
        Storage storage(Storage::HostDrivesDisks);
        // A disk or thread that does not start leaves nothing to measure.
        if (storage.InitializeID(0, "/dev/disk/scsi/0/0/0/raw") != err::NoError ||
            storage.InitializeThread() != err::NoError)
            std::abort();
        morva::test::TestEngine engine(storage, tovel);
        PhysicalChannelMask all;
        for (int t = 0; t < tracks; ++t) {
            all.SetTrack(t);
            // Tracks share the played clusters in pairs; every track has
            // its own record clusters.
            std::vector<Playlist> list;
            for (int c = 0; c < kClustersPerTrack; ++c)
                list.emplace_back(ClusterID(0, unsigned(1 + (t % 2) * kClustersPerTrack + c)), 0, kClusterSamples);
            engine.StartStream(t, list);
        }
        for (int g = 0; g < tracks / 8; ++g) {
            PhysicalChannelMask group;
            std::vector<ClusterID> free;
            for (int t = 8 * g; t < 8 * g + 8; ++t)
                group.SetTrack(t);
            for (int i = 0; i < 8 * kClustersPerTrack; ++i)
                free.emplace_back(0, unsigned(kRecordBase + g * 8 * kClustersPerTrack + i));
            if (storage.GroupTracks((unsigned char)g, group, 0) != err::NoError)
                std::abort();
            engine.StartFreeClusters(g, free);
        }
        for (int t = 0; t < tracks; ++t)
            if (storage.Cue((unsigned char)t, 2, kPeriod) != err::NoError)
                std::abort();
        engine.Poll();
        const long long cue = 1000000;
        if (storage.SetSampleCount(SampleNumber(cue), 0, 0) != err::NoError)
            std::abort();

        auto begin = std::chrono::steady_clock::now();
        int maxDepth = 0;
        long long position = cue - kPeriod;
        AudioEventList punchIn;
        punchIn.count = 1;
        punchIn.events[0].kind = AudioEventList::PunchIn;
        punchIn.events[0].tracks = all;
        for (long long done = 0; done < kMinute; done += kPeriod, position += kPeriod) {
            long long recordStart = position - Audio::RecordLagSamples() - 2 * kPeriod;
            for (int t = 0; t < tracks; ++t) {
                AudioBufferMap play;
                play.time = position;
                play.samples = kPeriod;
                // Timed as the audio thread runs it: the map is filled either way.
                (void)storage.GetPlaybackPointer(t, &play);
                AudioBufferMap rec;
                rec.time = recordStart;
                rec.samples = kPeriod;
                punchIn.events[0].time = recordStart;
                (void)storage.GetRecordPointer(t, &rec, done == 0 ? &punchIn : nullptr);
                for (int part = 0; part < 2; ++part)
                    if (rec.data[part])
                        std::memset(rec.data[part], 0x40 + t, size_t(rec.bytes[part]));
                storage.RecordAudioTransferred(t, 0);
            }
            maxDepth = std::max(maxDepth, storage.ClusterQueue()->MessageCount());
            // The disk must keep up: more than one transfer a track in
            // flight and the audio side waits for it.
            while (storage.OutstandingAccessCount() > tracks)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            engine.Poll();
        }
        while (storage.OutstandingAccessCount() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        engine.Poll();
        int late192 = 0, late224 = 0;
        for (const RTXMessage &m : engine.Of(71)) {
            late192 += m.word[0] == 192 ? 1 : 0;
            late224 += m.word[0] == 224 ? 1 : 0;
        }
        double transfers = double(engine.Count(67)) + double(tracks) * double(kMinute) / kClusterSamples;
        state.counters["transfers_per_s"] = transfers / seconds;
        state.counters["stream_MBps"] = transfers * kClusterBytes / seconds / 1e6;
        state.counters["realtime_x"] = 60.0 / seconds;
        state.counters["errors_192"] = late192;
        state.counters["errors_224"] = late224;
        state.counters["max_queue_depth"] = maxDepth;
        // Reporting: late buffers (reads and writes the disk missed) and
        // the bytes fio must move beside this run.
        state.counters["late_buffers"] = late192 + late224;
        std::printf("%d tracks, one minute: %.0fx real time\n", tracks, 60.0 / seconds);
        peerrun::Bound("late buffers", double(late192 + late224), "", 0);
        StreamBytes(tracks) = transfers * kClusterBytes;
    }
    Tovel::tovelAudioBufferSize = savedSize;
    (void)u;
}
BENCHMARK(BM_StreamPlayAndRecordOneMinute)
    ->Arg(24)
    ->Arg(48)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// fio moving the bytes the stream of the same track count moved (half
// read, half written, sequential, 96 KiB blocks) on the same image.
void BM_FioSameBytes(benchmark::State &state)
{
    Unit &u = TheUnit();
    const int tracks = int(state.range(0));
    double bytes = StreamBytes(tracks) > 0 ? StreamBytes(tracks) : double(tracks) * kMinute * 3 * 2;
    std::string cmd = "fio --name=same --filename=" + u.image +
                      " --rw=rw --rwmixread=50 --bs=96k --size=" + std::to_string(kImageMB) +
                      "M --io_size=" + std::to_string((long long)bytes) +
                      " --ioengine=psync --output-format=terse > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("fio failed (is fio installed?)");
    state.counters["bytes"] = bytes;
}
BENCHMARK(BM_FioSameBytes)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}  // namespace

int main(int argc, char **argv)
{
    return peerrun::Main(
        argc, argv,
        {
            {"24 tracks a minute / fio same bytes", "BM_StreamPlayAndRecordOneMinute/24", "BM_FioSameBytes/24", 1.0},
            {"48 tracks a minute / fio same bytes", "BM_StreamPlayAndRecordOneMinute/48", "BM_FioSameBytes/48", 1.0},
        });
}
