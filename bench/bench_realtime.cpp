// The real-time audio path under load: the audio-only card paced at a
// multiple of real time, its driver, the audio thread with the host
// transfer, and the streaming engine with its storage thread on a disk
// image, playing 24 tracks and recording all 24 from the card's pattern
// inputs. The engine's share is the streaming engine's stand-in
// (tests/storage/StreamTestSupport.h), which hands out play lists and free
// clusters as the engine would.
//
// First at real time beside `stress-ng --cpu` on every core but one, with
// cyclictest measuring the machine's wake-up latency over the same span at
// the audio thread's scheduling (as in the program, the audio and storage
// threads run real-time where the process may, cyclictest then at the audio
// thread's level; REALTIME_NORMAL keeps both at normal priority); then at 2x,
// 4x, 8x ... until a run has a late buffer, a lost record or a missed
// period. Printed per run: the card's periods, late buffers and lost
// records, the audio thread's missed periods, its processor time per
// card-second beside a memcpy of the bytes it moves, and whether every
// take is sample-exact (each recorded cluster holds its track's pattern,
// position after position). Then the headroom (the highest multiple with
// no gap) and the verdicts.
//
// The real-time run lasts REALTIME_SECONDS seconds (default 60), or
// REALTIME_MINUTES minutes; each faster run covers 20 card-seconds.
//
// A period at real time is 8192 samples (170.7 ms): 60 s give about 350
// wake-ups, each side, and a p99 is the fourth-worst of them. Each latency
// line says how many samples it rests on and which sample its p99 is.
//
// Last, the idle unit: the program itself started on a fresh home (the
// default unit), left alone to settle, then its processor time over 60 s
// (REALTIME_IDLE_SECONDS sets another span) as a share of one core: the
// whole program, then the recorder's own threads (the goal's figure: all
// but the simulated hardware's "SIM:..." threads), with its busiest threads
// and their wake-ups, and a bare wake-up's cost measured beside it.
// REALTIME_IDLE_ONLY runs these lines alone.
//
// The audio thread's wake-up latency is measured as cyclictest measures its
// own: from the moment a period was due (the card's clock reaching the
// period's end, read from the card) to the moment the thread was back from
// its wait for it. Both run unpinned, on every processor, at the same
// first-in-first-out level, with memory locked where the process may lock
// it. Printed beside it, for information: the same from the due moment to
// the card driver's return with the period's record in hand (the simulated
// card's own work on the period and the driver's locks added).
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "BenchUnit.h"
#include "PeerRun.h"
#include "audio/AudioPellucor.h"
#include "audio/PellucorAO.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Thread.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXTask.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/HostAudioPlane.h"
#include "sim/HostPlaneCard.h"
#include "sim/Unit.h"
#include "storage/StreamTestSupport.h"

namespace {

constexpr int kTracks = 24;
constexpr int kClusterBytes = 98304;
constexpr int kClusterSamples = kClusterBytes / 3;
constexpr int kPlayClusters = 16;  // the played clusters, shared by every track
constexpr long long kCue = 5000000;
constexpr int kRate = 48000;
constexpr double kFastCardSeconds = 20;
constexpr double kHeadroomGoal = 64;
constexpr double kCpuGoalMs = 4;
constexpr double kWakeRatioGoal = 1.5;
constexpr int kMaxWakes = 1 << 16;
// The runtime priorities the program gives its audio and storage threads.
constexpr int kAudioPriority = 117;
constexpr int kStoragePriority = 40;

// The card driver with each wake-up's latencies (microseconds): due to
// back from the wait, and due to the record in hand; and the phases of the
// transfer that follows: the card's send and receive requests (summed, and
// the longest), and the transfer's end (the thread back at its next wait),
// all from the period's due moment.
class TimedAO : public PellucorAO {
public:
    TimedAO() : woke(kMaxWakes), inHand(kMaxWakes), phases(kMaxWakes), cpus(kMaxWakes) {}
    struct Phases {
        double cardMicros = 0, longestRequest = 0, endMicros = -1;
        int requests = 0;
    };
    err::Code WaitForAudioInterrupt(uint32_t *record) override
    {
        const int64_t entered = platform::MonotonicMicros();
        audioThread = true;
        if (timing >= 0)
            phases[size_t(timing)].endMicros = double(entered - due);
        timing = -1;
        const err::Code rc = PellucorAO::WaitForAudioInterrupt(record);
        const int64_t now = platform::MonotonicMicros();
        const int i = count.load(std::memory_order_relaxed);
        // A stop's record ends a period early: no period was due then.
        if (rc == err::NoError && !(record[0] & 0x80) && card && i < kMaxWakes) {
            const sim::HostPlaneCard::WakeUp w = card->LastWakeUp();
            if (w.dueMicros >= 0) {
                woke[size_t(i)] = double(w.wokeMicros - w.dueMicros);
                inHand[size_t(i)] = double(now - w.dueMicros);
                cpus[size_t(i)] = sched_getcpu();
                phases[size_t(i)] = Phases();
                due = w.dueMicros;
                timing = i;
                count.store(i + 1, std::memory_order_release);
            }
        }
        return rc;
    }
    err::Code SendAudio(const unsigned char *data, int count, int arg) override
    {
        const int64_t t0 = platform::MonotonicMicros();
        const err::Code rc = PellucorAO::SendAudio(data, count, arg);
        Note(t0);
        return rc;
    }
    err::Code ReceiveAudio(unsigned char *data, int count, int arg) override
    {
        const int64_t t0 = platform::MonotonicMicros();
        const err::Code rc = PellucorAO::ReceiveAudio(data, count, arg);
        Note(t0);
        return rc;
    }
    std::shared_ptr<sim::HostPlaneCard> card;  // set before the audio thread starts
    std::vector<double> woke, inHand;
    std::vector<Phases> phases;
    std::vector<int> cpus;  // the processor each wake-up ran on
    std::atomic<int> count{0};

private:
    void Note(int64_t t0)
    {
        // The priming's moves, made by the thread that cues, are not timed.
        if (!audioThread || timing < 0)
            return;
        const double took = double(platform::MonotonicMicros() - t0);
        Phases &p = phases[size_t(timing)];
        p.cardMicros += took;
        p.longestRequest = std::max(p.longestRequest, took);
        ++p.requests;
    }
    // The audio thread's own: the period being timed (-1: none) and its due
    // moment.
    int timing = -1;
    int64_t due = 0;
    static thread_local bool audioThread;
};
thread_local bool TimedAO::audioThread = false;

struct Latency {
    double median = 0, p99 = 0, max = 0;  // microseconds
    int samples = 0;
};

Latency Summary(std::vector<double> v)
{
    Latency l;
    if (v.empty())
        return l;
    std::sort(v.begin(), v.end());
    l.samples = int(v.size());
    l.median = v[v.size() / 2];
    l.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    l.max = v.back();
    return l;
}

// Which sample, counted from the worst, a p99 over `n` samples is.
int P99Rank(int n) { return n > 0 ? n - std::min(n - 1, int(double(n) * 0.99)) : 0; }

// "3 (80 %), 5 (20 %)": the processors of a series of samples, busiest
// first, with their shares.
std::string CpuShares(const std::vector<int> &cpus)
{
    std::map<int, int> counts;
    for (int c : cpus)
        ++counts[c];
    std::vector<std::pair<int, int>> order(counts.begin(), counts.end());
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    std::string text;
    for (const auto &[cpu, n] : order) {
        char part[48];
        std::snprintf(part, sizeof part, "%s%d (%.0f %%)", text.empty() ? "" : ", ", cpu,
                      100.0 * n / double(cpus.size()));
        text += part;
    }
    return text.empty() ? "none" : text;
}

struct Run {
    double multiple = 1;
    double cardSeconds = 0;
    long long recordedSamples = 0;  // asked for: punch-in to punch-out
    uint64_t periods = 0, late = 0, lost = 0, missed = 0;
    int storageLate = 0;  // the streaming engine's "too slow" reports
    int slowReads = 0;    // of them, disk reads late for the play side
    double cpuMsPerCardSecond = 0;
    bool exact = false;
    std::string exactWhy;
    Latency wake, inHand;
    // The card's lock as the audio thread found it over the roll.
    sim::HostPlaneCard::LockWaits lockWaits;
    // The processors the audio thread's wake-ups ran on, with their shares.
    std::string cpus;
    // The periods whose transfer ended latest after their due moment, worst
    // first: their phases.
    std::string slowest;
    double periodMicros = 0;
    bool ok = false;
    bool Clean() const { return ok && late == 0 && lost == 0 && missed == 0 && storageLate == 0; }
};

// Processor seconds of this process's thread named `name`; -1 when none.
double ThreadCpuByName(const char *name)
{
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    double seconds = -1;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string text;
        std::getline(comm, text);
        if (text != name)
            continue;
        std::ifstream stat(base + "/schedstat");
        unsigned long long ns = 0;
        if (stat >> ns)
            seconds = double(ns) * 1e-9;
    }
    closedir(dir);
    return seconds;
}

// Whether this process may run a thread first-in-first-out: asked of a
// throwaway thread.
bool MayRunRealTime()
{
    bool may = false;
    std::thread probe([&] { may = platform::SetRealTime(platform::CurrentThreadId(), 1) == B_OK; });
    probe.join();
    return may;
}

bool memoryLocked = false;

// The scheduling the program's audio and storage threads got.
std::string Scheduling()
{
    if (!RTXSimpleThread::RealTimeAllowed())
        return "normal priority (REALTIME_NORMAL set)";
    if (!MayRunRealTime())
        return "normal priority (the process has no right to real-time scheduling)";
    return "real-time, first-in-first-out: audio thread at level " +
           std::to_string(RTXSimpleThread::RealTimeLevel(kAudioPriority)) + ", storage thread at level " +
           std::to_string(RTXSimpleThread::RealTimeLevel(kStoragePriority)) +
           (memoryLocked ? "; memory locked" : "; memory not locked");
}

class Bench {
public:
    Bench(long long cardSecondsMax)
    {
        // The storage asks for free clusters 64 at a time, ahead of need.
        recordClusters = int(cardSecondsMax * kRate / kClusterSamples) + 3 * 64;
        const long long clusters = kPlayClusters + 1 + (long long)kTracks * recordClusters;
        imageMB = int((clusters * kClusterBytes >> 20) + 2);
        root = std::filesystem::temp_directory_path() / ("morva-bench-realtime-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "devices");
        setenv("MORVA_ROOT", root.c_str(), 1);
        image = (root / "devices" / "rt.img").string();
        // The played clusters hold a counter; the rest stays sparse.
        std::ofstream out(image, std::ios::binary);
        std::vector<unsigned char> cluster(kClusterBytes);
        for (int c = 0; c <= kPlayClusters; ++c) {
            for (int s = 0; s < kClusterSamples; ++s) {
                const uint32_t v = uint32_t(c * kClusterSamples + s);
                cluster[size_t(3 * s)] = uint8_t(v);
                cluster[size_t(3 * s + 1)] = uint8_t(v >> 8);
                cluster[size_t(3 * s + 2)] = uint8_t(v >> 16);
            }
            out.write(reinterpret_cast<const char *>(cluster.data()), kClusterBytes);
        }
        out.close();
        std::filesystem::resize_file(image, uintmax_t(imageMB) << 20);
    }
    ~Bench()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // `started` runs as the card starts rolling, `ended` once it has
    // rolled the span (both on the bench's thread): what runs beside the
    // roll covers the same span.
    Run Measure(double multiple, double cardSeconds, const std::function<void()> &started = {},
                const std::function<void()> &ended = {})
    {
        Run run;
        run.multiple = multiple;
        run.cardSeconds = cardSeconds;
        if (!BringUp(multiple, &run.exactWhy)) {
            TearDown();
            return run;
        }
        Roll(cardSeconds, &run, started, ended);
        Judge(&run);
        TearDown();
        return run;
    }

private:
    std::shared_ptr<sim::DspCard> Card()
    {
        return std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
    }
    unsigned RecordCluster(int track, int i) const { return unsigned(kPlayClusters + 1 + track * recordClusters + i); }

    bool BringUp(double multiple, std::string *why)
    {
        char clock[32];
        std::snprintf(clock, sizeof clock, "%g", multiple);
        std::ofstream(platform::UnitConfigPath())
            << "card_kind = ao\ncard_count = 1\ncard_clock = " << (multiple == 1 ? "realtime" : clock)
            << "\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\ndisk0_image = rt.img\ndisk0_size_mb = " << imageMB
            << "\ndisk0_bus = 0\ndisk0_target = 0\n";
        if (sim::Unit::Build([](const std::string &) {}) <= 0) {
            *why = "the unit did not build";
            return false;
        }
        Tovel::imageFolder = "/boot/home/config/add-ons/kernel/drivers";
        if (!Tovel::Create(1)) {
            *why = "no card driver";
            return false;
        }
        delete theTovel;
        tovel = new TimedAO();
        tovel->card = Card();
        if (tovel->Initialize(0) != err::NoError) {
            *why = "the card did not come up";
            return false;
        }
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        if (storage->InitializeID(0, "/dev/disk/scsi/0/0/0/raw") != err::NoError ||
            storage->SetClusterSize(0, kClusterBytes / 512, 0, 1) != err::NoError ||
            storage->InitializeThread() != err::NoError) {
            *why = "the disk did not open";
            return false;
        }
        engine = std::make_unique<morva::test::TestEngine>(*storage, *tovel);
        audio = new AudioPellucor();
        if (audio->Initialize() != err::NoError ||
            !morva::test::WaitUntil([&] { return Card()->InterruptWaiters() == 1; })) {
            *why = "the audio thread did not start";
            return false;
        }
        return true;
    }

    void TearDown()
    {
        if (audio) {
            Audio::ShutdownThread();
            delete audio;
            audio = nullptr;
        }
        engine.reset();
        storage.reset();
        for (int &fd : Tovel::tovelDriver) {
            if (fd >= 0)
                RTXDriver::Close(fd);
            fd = -1;
        }
        delete theTovel;
        tovel = nullptr;
        sim::Unit::Remove();
        Tovel::imageFolder = "drivers";
    }

    void Poll()
    {
        engine->Poll();
        unsigned short state = 0, load = 0;
        SampleNumber at;
        long levels[48];
        unsigned long w4 = 0, w5 = 0;
        PhysicalChannelMask recording;
        (void)tovel->GetStatus(&state, &at, &load, levels, &w4, &w5, &recording, 0);
    }

    void Roll(double cardSeconds, Run *run, const std::function<void()> &started, const std::function<void()> &ended)
    {
        const long long samples = (long long)(cardSeconds * kRate);
        run->recordedSamples = samples;
        const int listLength = int(samples / kClusterSamples) + 8;
        PhysicalChannelMask rec;
        for (int t = 0; t < kTracks; ++t) {
            std::vector<Playlist> list;
            for (int m = 0; m < listLength; ++m)
                list.emplace_back(ClusterID(0, unsigned(1 + (t + m) % kPlayClusters)), 0, kClusterSamples);
            engine->StartStream(t, list);
            (void)storage->Cue((unsigned char)t, 2, 0);
            PhysicalChannelMask one;
            one.SetTrack(t);
            rec.SetTrack(t);
            // The storage has eight track groups, each with a free list of
            // its own: the tracks are dealt out over them.
            (void)storage->GroupTracks((unsigned char)(t % Storage::kNumGroups), one, 0);
            Card()->SetInput(t, {sim::ChannelInput::Pattern});
        }
        // A group's free list holds every cluster its tracks may take.
        for (int g = 0; g < Storage::kNumGroups && g < kTracks; ++g) {
            std::vector<ClusterID> free;
            for (int i = 0; i < recordClusters; ++i)
                for (int t = g; t < kTracks; t += Storage::kNumGroups)
                    free.emplace_back(0, RecordCluster(t, i));
            engine->StartFreeClusters(g, free);
        }
        Poll();
        const PhysicalChannelMask all = PhysicalChannelMask::AllTracks(), none;
        (void)audio->SetPlaybackTracks(kTracks, 1, all);
        (void)storage->SetSampleCount(SampleNumber(kCue), 0, 0);
        (void)audio->SetSampleCount(SampleNumber(kCue), 0, 0);
        const double cpu0 = ThreadCpuByName("Aud:AudioThread");
        // The priming's requests, made by this thread, are left out.
        const sim::HostPlaneCard::LockWaits locks0 = Card()->AudioLockWaits();
        if (started)
            started();
        (void)tovel->Arm(SampleNumber::Immediate(), rec, none, all);
        (void)tovel->Go((unsigned long)-1);
        const auto tick = std::chrono::milliseconds(1);
        auto end =
            std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(cardSeconds / run->multiple + 30));
        while (Card()->Transport().position < kCue + samples && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(tick);
            Poll();
        }
        if (ended)
            ended();
        (void)tovel->Arm(SampleNumber::Immediate(), none, none, all);
        const long long stopAt = Card()->Transport().position + 3LL * Audio::BufferSamples();
        while (Card()->Transport().position < stopAt && std::chrono::steady_clock::now() < end)
            Poll(), std::this_thread::sleep_for(tick);
        (void)tovel->Pause(SampleNumber::Immediate());
        morva::test::WaitUntil([&] { return !Card()->Transport().rolling; });
        morva::test::WaitUntil([&] { return Card()->RecordsTaken() == Card()->Periods(); });
        morva::test::TransfersDone(*storage);
        Poll();
        const double cpu1 = ThreadCpuByName("Aud:AudioThread");
        const sim::HostPlaneCard::LockWaits locks1 = Card()->AudioLockWaits();
        run->lockWaits.takes = locks1.takes - locks0.takes;
        run->lockWaits.held = locks1.held - locks0.held;
        run->lockWaits.waitedMicros = locks1.waitedMicros - locks0.waitedMicros;
        run->lockWaits.longestMicros = locks1.longestMicros;
        run->cardSeconds = double(Card()->Transport().position - kCue) / kRate;
        run->cpuMsPerCardSecond = cpu0 >= 0 && cpu1 >= 0 ? (cpu1 - cpu0) * 1000 / run->cardSeconds : -1;
        run->periods = Card()->Periods();
        run->late = Card()->LateBuffers();
        run->lost = Card()->LostRecords();
        HostPathCounts counts;
        if (audio->ReadHostPathCounts(&counts) == err::NoError)
            run->missed = counts.missedPeriods - missedBefore;
        missedBefore = counts.missedPeriods;
        run->ok = true;
    }
    // Every track's recorded clusters, in the order reported, hold its
    // pattern: the channel in the top bits, the position counting on by
    // one from sample to sample.
    void Judge(Run *run)
    {
        for (const RTXMessage &m : engine->messages)
            if (morva::test::Kind(m) == 71) {
                ++run->storageLate;
                run->slowReads += m.word[0] == uintptr_t(err::DiskReadsTooSlow) ? 1 : 0;
            }
        std::ifstream in(image, std::ios::binary);
        std::vector<unsigned char> cluster(kClusterBytes);
        const unsigned long fade = 1ul << 23;
        run->exact = true;
        long long checked = 0;
        for (int t = 0; t < kTracks && run->exact; ++t) {
            long long expect = -1;
            for (const RTXMessage &m : engine->Of(67, t)) {
                const unsigned long raw = ClusterID(uint32_t(m.word[0])).RawCluster();
                const unsigned long from = m.word[1] & ~fade, to = std::min(m.word[2] & ~fade, 0x7FFFFFul);
                in.seekg(std::streamoff(raw) * kClusterBytes);
                in.read(reinterpret_cast<char *>(cluster.data()), kClusterBytes);
                for (unsigned long s = from; s < to && s < (unsigned long)kClusterSamples; ++s) {
                    const uint32_t v = uint32_t(cluster[3 * s]) | uint32_t(cluster[3 * s + 1]) << 8 |
                                       uint32_t(cluster[3 * s + 2]) << 16;
                    const uint32_t position = v & 0x3FFFF;
                    if (int(v >> 18) != t || (expect >= 0 && position != uint32_t(expect))) {
                        char why[128];
                        std::snprintf(why, sizeof why, "track %d cluster %lu sample %lu: %06x", t, raw, s, v);
                        run->exactWhy = why;
                        run->exact = false;
                        break;
                    }
                    expect = (position + 1) & 0x3FFFF;
                    ++checked;
                }
                if (!run->exact)
                    break;
            }
        }
        // Recorded from the first period to the punch-out: all but the
        // periods around the two ends.
        const long long want = (run->recordedSamples - 2LL * Audio::BufferSamples()) * kTracks;
        if (run->exact && checked < want) {
            run->exact = false;
            run->exactWhy = std::to_string(checked) + " of " + std::to_string(want) + " samples recorded";
        }
        // The wake-ups' latencies from their periods' due moments.
        const int n = tovel ? tovel->count.load(std::memory_order_acquire) : 0;
        run->periodMicros = 1e6 * Audio::BufferSamples() / (kRate * run->multiple);
        if (n > 0) {
            run->wake = Summary(std::vector<double>(tovel->woke.begin(), tovel->woke.begin() + n));
            run->cpus = CpuShares(std::vector<int>(tovel->cpus.begin(), tovel->cpus.begin() + n));
            run->inHand = Summary(std::vector<double>(tovel->inHand.begin(), tovel->inHand.begin() + n));
            std::vector<int> order;
            for (int i = 0; i < n; ++i)
                if (tovel->phases[size_t(i)].endMicros >= 0)
                    order.push_back(i);
            std::sort(order.begin(), order.end(), [&](int a, int b) {
                return tovel->phases[size_t(a)].endMicros > tovel->phases[size_t(b)].endMicros;
            });
            for (size_t k = 0; k < order.size() && k < 3; ++k) {
                const int i = order[k];
                const TimedAO::Phases &p = tovel->phases[size_t(i)];
                char line[256];
                std::snprintf(
                    line, sizeof line,
                    "\n    period %d done %.0f us after due: woke %.0f, record in hand %.0f, %d card requests "
                    "%.0f (longest %.0f), the rest (streams, storage, locks) %.0f",
                    i, p.endMicros, tovel->woke[size_t(i)], tovel->inHand[size_t(i)], p.requests, p.cardMicros,
                    p.longestRequest, p.endMicros - tovel->inHand[size_t(i)] - p.cardMicros);
                run->slowest += line;
            }
        }
    }

    std::filesystem::path root;
    std::string image;
    int imageMB = 0;
    int recordClusters = 0;
    TimedAO *tovel = nullptr;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<morva::test::TestEngine> engine;
    AudioPellucor *audio = nullptr;
    uint64_t missedBefore = 0;
};

// A child process running `command` with its output to `out`; 0 on failure.
pid_t Start(const std::string &command)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid < 0 ? 0 : pid;
}
void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// The processors a process (0: this one) may run on, as "0-7" or "1,3".
std::string AllowedCpus(pid_t pid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(pid, sizeof set, &set) != 0)
        return "unread";
    std::string text;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set))
            continue;
        int last = c;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        text += (text.empty() ? "" : ",") + std::to_string(c) + (last > c ? "-" + std::to_string(last) : "");
        c = last;
    }
    return text;
}

// The processor the measuring thread of cyclictest `pid` last ran on (its
// threads other than the main one); -1 when none is there.
int MeasuringThreadCpu(pid_t pid)
{
    const std::string root = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(root.c_str());
    if (!dir)
        return -1;
    int cpu = -1;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == pid)
            continue;
        std::ifstream in(root + "/" + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the name: state is field 3, the processor field 39.
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 39 && rest >> field; ++i)
            if (i == 39)
                cpu = std::atoi(field.c_str());
    }
    closedir(dir);
    return cpu;
}

// cyclictest's latencies from its histogram file (one line a microsecond:
// the bucket and its count).
Latency CyclictestLatency(const std::string &histogram)
{
    std::ifstream in(histogram);
    std::vector<double> v;
    std::string line;
    long long overflows = 0, longest = 0;
    while (std::getline(in, line)) {
        // Wake-ups past the histogram's end are only counted, with the
        // longest of all: they are taken at that longest.
        if (std::sscanf(line.c_str(), "# Histogram Overflows: %lld", &overflows) == 1 ||
            std::sscanf(line.c_str(), "# Max Latencies: %lld", &longest) == 1)
            continue;
        if (line.empty() || line[0] == '#')
            continue;
        long long bucket = 0, count = 0;
        if (std::sscanf(line.c_str(), "%lld %lld", &bucket, &count) == 2)
            for (long long i = 0; i < count && v.size() < 10000000; ++i)
                v.push_back(double(bucket));
    }
    for (long long i = 0; i < overflows && v.size() < 10000000; ++i)
        v.push_back(double(longest));
    return Summary(v);
}

// Microseconds a memcpy of `bytes` takes, the median of 7.
double MemcpyMicros(size_t bytes)
{
    std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        volatile unsigned char kept = to[bytes / 2];
        (void)kept;
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    return peerrun::Median(times);
}

// Processor seconds (user and system) of process `pid`; -1 when unread.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the name: state is field 3; utime and stime 14 and 15.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (fields.size() < 13)
        return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

// One thread name's processor seconds and sleeps (its voluntary context
// switches: each is a wait that a wake-up ends), threads of one name summed.
struct ThreadUse {
    double seconds = 0;
    long long sleeps = 0;
};

// The first number after `key` in a /proc status file; -1 when absent.
long long StatusField(const std::string &text, const char *key)
{
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + std::strlen(key));
}

// Processor seconds and sleeps of each thread of process `pid`, by thread
// name. The processor time is the scheduler's own count in nanoseconds
// (schedstat) where the kernel keeps it, else user and system time in
// clock ticks.
std::map<std::string, ThreadUse> ThreadCpuSeconds(pid_t pid)
{
    std::map<std::string, ThreadUse> use;
    const std::string root = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(root.c_str());
    if (!dir)
        return use;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    auto slurp = [](const std::string &path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = root + "/" + e->d_name;
        const std::string text = slurp(task + "/stat");
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        // After the name: state is field 3; utime and stime 14 and 15.
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::atof(field.c_str());
            if (i == 15)
                stime = std::atof(field.c_str());
        }
        double seconds = (utime + stime) / ticks;
        const std::string sched = slurp(task + "/schedstat");
        if (!sched.empty())
            seconds = double(std::atoll(sched.c_str())) / 1e9;
        ThreadUse &u = use[text.substr(open + 1, close - open - 1)];
        u.seconds += seconds;
        u.sleeps += std::max(0LL, StatusField(slurp(task + "/status"), "voluntary_ctxt_switches:"));
    }
    closedir(dir);
    return use;
}

// The simulated hardware's threads ("SIM:..."): on a real unit the panel
// is a device of its own, not a thread of this program.
bool SimulationThread(const std::string &name) { return name.rfind("SIM:", 0) == 0; }

struct IdleFigures {
    double share = -1;                   // of one core; -1 when it could not be measured
    double own = -1;                     // the same without the simulated hardware's threads
    double wakeUps = 0, ownWakeUps = 0;  // sleeps a second, all threads and the recorder's own
    // Each thread over the span, busiest first: name, share of a core and
    // wake-ups a second.
    struct Thread {
        std::string name;
        double share, wakeUps;
    };
    std::vector<Thread> threads;
    // A bare wake-up measured beside the program over the same span: the
    // processor time of one sleep and wake of a thread that does nothing
    // else, in microseconds (-1 when unmeasured), and how many it took.
    double bareMicros = -1;
    long long bareWakeUps = 0;
};

// Sleeps `period` at a time until `stop`, and counts its wake-ups and its
// own processor time: what a wake-up costs on this machine at this load.
void BareWakeUps(std::atomic<bool> &stop, double period, IdleFigures &figures)
{
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    };
    const double start = cpu();
    long long n = 0;
    const timespec nap{0, long(period * 1e9)};
    while (!stop.load()) {
        clock_nanosleep(CLOCK_MONOTONIC, 0, &nap, nullptr);
        ++n;
    }
    figures.bareWakeUps = n;
    if (n > 0)
        figures.bareMicros = (cpu() - start) / double(n);
}

// The share of one core the idle program uses over `seconds`, after
// `settle` seconds of bring-up, with its threads, and a bare wake-up's
// cost beside it.
IdleFigures IdleShare(double settle, double seconds)
{
    const std::string home =
        (std::filesystem::temp_directory_path() / ("morva-bench-idle-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(home);
    const pid_t pid = Start("env MORVA_ROOT=" + home + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                            std::string(MORVA_BUILD_DIR) + "/app/morva > " + home + "/out.txt 2>&1");
    IdleFigures figures;
    if (pid > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        // The shell is replaced by the program (exec): the pid is its.
        std::atomic<bool> stop{false};
        // The heartbeat's period: 4 ticks of the runtime's 291 a second.
        std::thread bare([&] { BareWakeUps(stop, 4.0 / 291, figures); });
        const double c0 = ProcessCpuSeconds(pid);
        const std::map<std::string, ThreadUse> t0 = ThreadCpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double c1 = ProcessCpuSeconds(pid);
        const std::map<std::string, ThreadUse> t1 = ThreadCpuSeconds(pid);
        stop = true;
        bare.join();
        double simulated = 0;
        for (const auto &[name, after] : t1) {
            auto before = t0.find(name);
            const double used = after.seconds - (before == t0.end() ? 0 : before->second.seconds);
            const double sleeps = double(after.sleeps - (before == t0.end() ? 0 : before->second.sleeps));
            figures.wakeUps += sleeps / seconds;
            if (SimulationThread(name))
                simulated += std::max(0.0, used);
            else
                figures.ownWakeUps += sleeps / seconds;
            if (used > 0)
                figures.threads.push_back({name, used / seconds, sleeps / seconds});
        }
        if (c0 >= 0 && c1 >= 0) {
            figures.share = (c1 - c0) / seconds;
            figures.own = std::max(0.0, c1 - c0 - simulated) / seconds;
        }
        std::sort(figures.threads.begin(), figures.threads.end(),
                  [](const auto &a, const auto &b) { return a.share > b.share; });
        if (figures.threads.size() > 10)
            figures.threads.resize(10);
        Stop(pid);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return figures;
}

// The idle program's lines: 60 s unless REALTIME_IDLE_SECONDS says
// otherwise. The goal is judged on the recorder's own threads; the whole
// program, the simulated hardware included, is printed above it.
bool IdleLine()
{
    double seconds = 60;
    if (const char *s = std::getenv("REALTIME_IDLE_SECONDS"))
        seconds = std::atof(s);
    if (!(seconds > 0))
        seconds = 60;
    const IdleFigures idle = IdleShare(10, seconds);
    std::printf("idle program over %g s: %.2f %% of a core, %.0f wake-ups a second (every thread, the simulated "
                "hardware's included)\n",
                seconds, idle.share * 100, idle.wakeUps);
    std::printf("  the recorder's own threads (all but \"SIM:...\"): %.2f %% of a core, %.0f wake-ups a second\n",
                idle.own * 100, idle.ownWakeUps);
    for (const auto &t : idle.threads)
        std::printf("  thread %-24s %6.2f %% of a core %6.1f wake-ups/s %6.0f us each\n", t.name.c_str(), t.share * 100,
                    t.wakeUps, t.wakeUps > 0 ? t.share * 1e6 / t.wakeUps : 0.0);
    if (idle.bareMicros >= 0)
        std::printf("  a bare wake-up beside it (a thread that only sleeps 13.75 ms at a time, %lld wake-ups): "
                    "%.0f us of processor time; the recorder's %.0f wake-ups a second at that cost: %.2f %% of a "
                    "core\n",
                    idle.bareWakeUps, idle.bareMicros, idle.ownWakeUps, idle.ownWakeUps * idle.bareMicros / 1e4);
    std::fflush(stdout);
    return peerrun::Bound("idle recorder, share of a core", idle.own * 100, "%", 1);
}

// With `always`, the wake-up line also for a run with no gap.
void PrintRun(const Run &r, bool always = false)
{
    std::printf("%6gx %8.1f %8llu %6llu %6llu %7llu %6d %9.2f %8s\n", r.multiple, r.cardSeconds,
                (unsigned long long)r.periods, (unsigned long long)r.late, (unsigned long long)r.lost,
                (unsigned long long)r.missed, r.storageLate, r.cpuMsPerCardSecond, r.exact ? "yes" : "NO");
    if (r.storageLate)
        std::printf("  (slow: %d disk reads, %d disk writes late)\n", r.slowReads, r.storageLate - r.slowReads);
    if (!r.exact)
        std::printf("  (not exact: %s)\n", r.exactWhy.c_str());
    if (r.late || r.missed || always)
        std::printf("  (audio thread wake-ups after the period's due moment: median %.0f us, p99 %.0f us, max %.0f us; "
                    "record in hand: median %.0f us, p99 %.0f us, max %.0f us; %d wake-ups; a period is %.0f us)\n",
                    r.wake.median, r.wake.p99, r.wake.max, r.inHand.median, r.inHand.p99, r.inHand.max, r.wake.samples,
                    r.periodMicros);
    if ((r.late || r.missed || always) && !r.slowest.empty())
        std::printf("  (slowest transfers, in us from the due moment:%s)\n", r.slowest.c_str());
    std::fflush(stdout);
}

}  // namespace

int main()
{
    double seconds = 60;
    if (const char *m = std::getenv("REALTIME_MINUTES"))
        seconds = std::atof(m) * 60;
    else if (const char *s = std::getenv("REALTIME_SECONDS"))
        seconds = std::atof(s);
    if (!(seconds > 0))
        seconds = 60;
    // REALTIME_IDLE_ONLY measures the idle program alone.
    if (std::getenv("REALTIME_IDLE_ONLY")) {
        (void)IdleLine();
        return 0;
    }
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // As the program does: the audio and storage threads run real-time
    // where the process may; REALTIME_NORMAL keeps them at normal priority.
    RTXSimpleThread::AllowRealTime(std::getenv("REALTIME_NORMAL") == nullptr);
    const bool realTime = RTXSimpleThread::RealTimeAllowed() && MayRunRealTime();
    // As the program does: memory locked where it may be.
    memoryLocked = RTXSimpleThread::RealTimeAllowed() && platform::LockMemory() == B_OK;
    Bench bench((long long)std::max(seconds, kFastCardSeconds));
    // REALTIME_AT runs the given multiples alone (comma-separated), with no
    // load beside them: one run each of `seconds` card-seconds, for a
    // profiler to look at.
    if (const char *at = std::getenv("REALTIME_AT")) {
        std::printf("threads: %s\n", Scheduling().c_str());
        std::printf("%7s %8s %8s %6s %6s %7s %6s %9s %8s\n", "speed", "card s", "periods", "late", "lost", "missed",
                    "slow", "cpu ms/s", "exact");
        for (const char *p = at; *p;) {
            char *end = nullptr;
            const double m = std::strtod(p, &end);
            if (end == p)
                break;
            if (m > 0)
                PrintRun(bench.Measure(m, seconds), true);
            p = *end == ',' ? end + 1 : end;
        }
        return 0;
    }

    std::printf("Real-time audio path: %d tracks played and recorded through the audio-only card, %g s at real "
                "time beside stress-ng --cpu %ld and cyclictest, then faster until the first gap\n",
                kTracks, seconds, std::max(1L, cores - 1));
    std::printf("threads: %s\n", Scheduling().c_str());
    std::printf("%7s %8s %8s %6s %6s %7s %6s %9s %8s\n", "speed", "card s", "periods", "late", "lost", "missed", "slow",
                "cpu ms/s", "exact");
    const std::string histogram = "/tmp/morva-bench-realtime-" + std::to_string(::getpid()) + ".hist";
    const pid_t load =
        Start("stress-ng --cpu " + std::to_string(std::max(1L, cores - 1)) + " --quiet > /dev/null 2>&1");
    // cyclictest as the audio thread runs: woken once per card period, at
    // its level first-in-first-out (normal priority when it runs so), with
    // memory locked as it is, allowed every processor the bench's process
    // is, and over the roll itself: started as the card starts rolling and
    // stopped once it has rolled the span, beside the same stress-ng.
    int periodMicros = 0;
    std::string cyclicArguments;
    pid_t cyclic = 0;
    std::atomic<bool> sampling{false};
    std::thread sampler;
    std::vector<int> cyclicCpus;
    std::string cyclicAllowed;
    const auto startCyclic = [&] {
        // The card's period, known once the card is up.
        periodMicros = int(std::lround(1e6 * Audio::BufferSamples() / kRate));
        cyclicArguments =
            "-q -i " + std::to_string(periodMicros) +
            (realTime ? " -p " + std::to_string(RTXSimpleThread::RealTimeLevel(kAudioPriority)) : std::string()) +
            (memoryLocked ? " -m" : "");
        cyclic = Start("cyclictest " + cyclicArguments + " -h 200000 --histfile=" + histogram + " > /dev/null 2>&1");
        // Where its measuring thread sits, looked at ten times a second.
        sampling = true;
        sampler = std::thread([&, pid = cyclic] {
            while (sampling.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const int cpu = MeasuringThreadCpu(pid);
                if (cpu >= 0)
                    cyclicCpus.push_back(cpu);
                if (cyclicAllowed.empty())
                    cyclicAllowed = AllowedCpus(pid);
            }
        });
    };
    // Only signalled here: the card rolls on to the punch-out meanwhile,
    // and cyclictest may take a while to end and write its histogram.
    const auto stopCyclic = [&] {
        sampling = false;
        if (cyclic > 0)
            kill(-cyclic, SIGTERM);
    };
    const Run real = bench.Measure(1, seconds, startCyclic, stopCyclic);
    if (sampler.joinable())
        sampler.join();
    Stop(cyclic);
    Stop(load);
    PrintRun(real);
    const Latency cyclicLatency = CyclictestLatency(histogram);
    std::remove(histogram.c_str());

    double headroom = real.Clean() ? 1 : 0;
    double cpuMs = real.cpuMsPerCardSecond;
    if (real.Clean()) {
        for (double m = 2; m <= 1000; m *= 2) {
            const Run r = bench.Measure(m, kFastCardSeconds);
            PrintRun(r);
            if (!r.Clean())
                break;
            headroom = m;
        }
    }

    // What the audio thread moves in a card-second: every track's played
    // and recorded samples.
    const size_t bytes = size_t(kTracks) * kRate * 3 * 2;
    const double memcpyMs = MemcpyMicros(bytes) / 1000;
    std::printf("audio thread wake-ups at 1x: median %.0f us, p99 %.0f us, max %.0f us (%d wake-ups; p99 = rank %d "
                "from the worst)\n",
                real.wake.median, real.wake.p99, real.wake.max, real.wake.samples, P99Rank(real.wake.samples));
    std::printf("  with the record in hand: median %.0f us, p99 %.0f us, max %.0f us   (for information)\n",
                real.inHand.median, real.inHand.p99, real.inHand.max);
    std::printf("  the card's lock: %llu takes by the audio thread, %llu found it held, %lld us waited in all, longest "
                "%lld us   (for information)\n",
                (unsigned long long)real.lockWaits.takes, (unsigned long long)real.lockWaits.held,
                (long long)real.lockWaits.waitedMicros, (long long)real.lockWaits.longestMicros);
    std::printf("cyclictest over the same span: median %.0f us, p99 %.0f us, max %.0f us (%d wake-ups; p99 = rank %d "
                "from the worst)\n",
                cyclicLatency.median, cyclicLatency.p99, cyclicLatency.max, cyclicLatency.samples,
                P99Rank(cyclicLatency.samples));
    std::printf(
        "compared: the audio thread (%s, one wake-up per card period of %d us, allowed processors %s; woke on "
        "%s) and cyclictest %s (allowed processors %s; its thread on %s), both over the same %.1f s of the "
        "roll beside the same stress-ng\n",
        realTime
            ? ("first-in-first-out level " + std::to_string(RTXSimpleThread::RealTimeLevel(kAudioPriority))).c_str()
            : "normal priority",
        periodMicros, AllowedCpus(0).c_str(), real.cpus.c_str(), cyclicArguments.c_str(),
        cyclicAllowed.empty() ? "unread" : cyclicAllowed.c_str(), CpuShares(cyclicCpus).c_str(), real.cardSeconds);
    std::printf("memcpy of the %zu bytes the audio thread moves per card-second: %.2f ms\n", bytes, memcpyMs);
    bool met = true;
    met &= peerrun::Bound("1x under load: late, lost, missed", double(real.late + real.lost + real.missed), "", 0);
    met &= peerrun::Bound("1x under load: takes sample-exact", real.exact ? 1 : 0, "", 1, false);
    met &= peerrun::Bound("headroom, multiples of real time", headroom, "x", kHeadroomGoal, false);
    met &= peerrun::Bound("audio thread cpu per card-second", cpuMs, "ms", kCpuGoalMs);
    std::printf("  audio thread cpu / memcpy of its bytes %8.2fx   (for information)\n",
                memcpyMs > 0 ? cpuMs / memcpyMs : 0);
    met &= peerrun::Verdict("wake-up p99 / cyclictest p99",
                            cyclicLatency.p99 > 0 ? real.wake.p99 / cyclicLatency.p99 : 0, kWakeRatioGoal);
    met &= IdleLine();
    (void)met;
    return 0;
}
