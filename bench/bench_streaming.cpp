// The disk streaming engine on a simulated disk image: 24 tracks playing
// and recording a minute of audio through the storage thread (transfers a
// second, late reads and writes, the deepest cluster queue), beside fio's
// sequential read and write of the same image file in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "storage/StreamTestSupport.h"

#include "BenchUnit.h"

namespace {
constexpr int kTracks = 24;
constexpr int kImageMB = 320;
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

void BM_Stream24TracksPlayAndRecordOneMinute(benchmark::State &state)
{
    Unit &u = TheUnit();
    int savedSize = Tovel::tovelAudioBufferSize;
    Tovel::tovelAudioBufferSize = kPeriod;
    for (auto _ : state) {
        morva::test::QueueTovel tovel;
        Storage storage(Storage::HostDrivesDisks);
        storage.InitializeID(0, "/dev/disk/scsi/0/0/0/raw");
        storage.InitializeThread();
        morva::test::TestEngine engine(storage, tovel);
        PhysicalChannelMask all;
        for (int t = 0; t < kTracks; ++t) {
            all.SetTrack(t);
            // Tracks share the played clusters in pairs; every track has
            // its own record clusters.
            std::vector<Playlist> list;
            for (int c = 0; c < kClustersPerTrack; ++c)
                list.emplace_back(ClusterID(0, unsigned(1 + (t % 2) * kClustersPerTrack + c)), 0, kClusterSamples);
            engine.StartStream(t, list);
        }
        for (int g = 0; g < 3; ++g) {
            PhysicalChannelMask group;
            std::vector<ClusterID> free;
            for (int t = 8 * g; t < 8 * g + 8; ++t)
                group.SetTrack(t);
            for (int i = 0; i < 8 * kClustersPerTrack; ++i)
                free.emplace_back(0, unsigned(kRecordBase + g * 8 * kClustersPerTrack + i));
            storage.GroupTracks((unsigned char)g, group, 0);
            engine.StartFreeClusters(g, free);
        }
        for (int t = 0; t < kTracks; ++t)
            storage.Cue((unsigned char)t, 2, kPeriod);
        engine.Poll();
        const long long cue = 1000000;
        storage.SetSampleCount(SampleNumber(cue), 0, 0);

        auto begin = std::chrono::steady_clock::now();
        int maxDepth = 0;
        long long position = cue - kPeriod;
        AudioEventList punchIn;
        punchIn.count = 1;
        punchIn.events[0].kind = AudioEventList::PunchIn;
        punchIn.events[0].tracks = all;
        for (long long done = 0; done < kMinute; done += kPeriod, position += kPeriod) {
            long long recordStart = position - Audio::RecordLagSamples() - 2 * kPeriod;
            for (int t = 0; t < kTracks; ++t) {
                AudioBufferMap play;
                play.time = position;
                play.samples = kPeriod;
                storage.GetPlaybackPointer(t, &play);
                AudioBufferMap rec;
                rec.time = recordStart;
                rec.samples = kPeriod;
                punchIn.events[0].time = recordStart;
                storage.GetRecordPointer(t, &rec, done == 0 ? &punchIn : nullptr);
                for (int part = 0; part < 2; ++part)
                    if (rec.data[part])
                        std::memset(rec.data[part], 0x40 + t, size_t(rec.bytes[part]));
                storage.RecordAudioTransferred(t, 0);
            }
            maxDepth = std::max(maxDepth, storage.ClusterQueue()->MessageCount());
            // The disk must keep up: more than one transfer a track in
            // flight and the audio side waits for it.
            while (storage.OutstandingAccessCount() > kTracks)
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
        double transfers = double(engine.Count(67)) + double(kTracks) * double(kMinute) / kClusterSamples;
        state.counters["transfers_per_s"] = transfers / seconds;
        state.counters["stream_MBps"] = transfers * kClusterBytes / seconds / 1e6;
        state.counters["realtime_x"] = 60.0 / seconds;
        state.counters["errors_192"] = late192;
        state.counters["errors_224"] = late224;
        state.counters["max_queue_depth"] = maxDepth;
    }
    Tovel::tovelAudioBufferSize = savedSize;
    (void)u;
}
BENCHMARK(BM_Stream24TracksPlayAndRecordOneMinute)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// fio's bandwidth in MB/s from its terse JSON output, or -1.
double FioBandwidth(const std::string &image, const char *mode)
{
    std::string cmd = std::string("fio --name=seq --filename=") + image + " --rw=" + mode +
                      " --bs=96k --size=" + std::to_string(kImageMB / 2) +
                      "M --ioengine=psync --output-format=json 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    // The job's own section ("read" : { ... "bw_bytes" : n), not the
    // job option naming the mode.
    std::smatch m;
    std::string section = mode[0] == 'r' ? "read" : "write";
    std::regex pattern("\"" + section + "\"\\s*:\\s*\\{[^}]*?\"bw_bytes\"\\s*:\\s*([0-9]+)");
    if (!std::regex_search(out, m, pattern))
        return -1;
    return std::stod(m[1]) / 1e6;
}

void BM_FioSequential(benchmark::State &state, const char *mode)
{
    Unit &u = TheUnit();
    double mbps = -1;
    for (auto _ : state)
        mbps = FioBandwidth(u.image, mode);
    state.counters["fio_MBps"] = mbps;
}
BENCHMARK_CAPTURE(BM_FioSequential, read, "read")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_FioSequential, write, "write")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}  // namespace

BENCHMARK_MAIN();
