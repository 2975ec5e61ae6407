// A take recorded while the disk stops taking cluster writes for several
// clusters (RecordTakeFixture.h, with the bay's disk behind a gate): the
// storage thread's queue fills up, each track's recorded clusters wait in
// its ring of buffers, and the record position comes round to buffers whose
// samples have not reached the disk yet. What was recorded before the disk
// stalled must reach it whole, the stretch the unit could not keep is
// reported as late writes (and the stop names the takes as having a gap)
// and holds silence, and the take stays in time: every sample after the
// stretch lies where the pattern puts it. A stall still on at the stop
// leaves clusters already reported held in the rings: whatever ends the
// stall's hold (the stop once the disk is back, or an unmount or a quit
// after it) writes every one of them.
//
// The disk's free space held a deleted file of old content before the
// takes: a cluster a take was given but never written reads as that
// content, neither the pattern nor silence.
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "RecordTakeFixture.h"
#include "storage/StorageSCSI.h"
#include "support/LogCapture.h"

using namespace recordtest;

namespace {

// The bay's disk, whose cluster writes can be held at a gate (reads and
// the file system's sector transfers pass).
class GatedDisk : public StorageSCSI {
public:
    explicit GatedDisk(int id) : StorageSCSI(id, 1) {}
    err::Code WriteCluster(unsigned char id, unsigned long cluster, unsigned char *data, unsigned char *sense,
                           int timeout) override
    {
        {
            std::unique_lock<std::mutex> l(mutex);
            ++waiting;
            gate.wait(l, [this] { return open; });
            --waiting;
        }
        return StorageSCSI::WriteCluster(id, cluster, data, sense, timeout);
    }
    void Close()
    {
        std::lock_guard<std::mutex> l(mutex);
        open = false;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> l(mutex);
            open = true;
        }
        gate.notify_all();
    }
    int Waiting()
    {
        std::lock_guard<std::mutex> l(mutex);
        return waiting;
    }

private:
    std::mutex mutex;
    std::condition_variable gate;
    bool open = true;
    int waiting = 0;
};

// The byte every sample of the old content is made of.
constexpr unsigned char kOldByte = 0x5A;
constexpr int kOldContentMB = 48;

class HeldWriteTake : public RecordTake {
protected:
    void SetUp() override
    {
        saveHeldWait = RealRI8B::M_HeldWritesWaitUs.Load();
        RealRI8B::M_HeldWritesWaitUs = kWideWaitUs;
        RecordTake::SetUp();
    }
    void PrepareStorage() override
    {
        auto d = std::make_unique<GatedDisk>(0);
        gated = d.get();
        storage->SetDevice(0, std::move(d));
    }
    // A file of old content written and deleted: its clusters are free
    // again and still hold it.
    void BeforeEngineMount() override
    {
        const std::string old = home.Path() + "/old.bin";
        {
            std::ofstream out(old, std::ios::binary);
            const std::vector<char> mb(size_t(1) << 20, char(kOldByte));
            for (int i = 0; i < kOldContentMB; ++i)
                out.write(mb.data(), std::streamsize(mb.size()));
            ASSERT_TRUE(out.good());
        }
        int status = 0;
        std::string text = nativetest::Mtools("mcopy", image, "-n '" + old + "' ::/OLD.BIN", &status);
        ASSERT_EQ(status, 0) << text;
        text = nativetest::Mtools("mdel", image, "::/OLD.BIN", &status);
        ASSERT_EQ(status, 0) << text;
    }
    void TearDown() override
    {
        if (gated)
            gated->Open();
        StopHeldPump();
        RecordTake::TearDown();
        RealRI8B::M_HeldWritesWaitUs = saveHeldWait;
    }
    // One period while the disk is held: the audio thread has taken the
    // period's records and waits again. Cluster transfers are not waited
    // for (a write may wait at the gate).
    bool StepHeld()
    {
        const uint64_t before = Periods();
        if (!Card()->Step(Audio::BufferSamples()))
            return false;
        if (!morva::test::WaitUntil([&] { return Periods() > before; }))
            return false;
        return morva::test::WaitUntil([&] { return Taken() == Periods() && Waiters() == 1; });
    }
    // With the storage thread waiting at the gate: the rest of its queue
    // filled with reads for a track nobody records or plays.
    void FillClusterQueue()
    {
        RTXMessage filler;
        filler.word[1] = 40;
        filler.word[2] = ClusterID(0, 7).ID();
        for (int i = 0; i <= Storage::kClusterQueueSize; ++i) {
            storage->IncrementOutstandingAccessCount();
            if (storage->ClusterQueue()->SendMessage(filler, -1) != 0) {
                storage->DecrementOutstandingAccessCount(1);
                return;
            }
        }
        ADD_FAILURE() << "the cluster queue never filled";
    }

    // With the disk held: closes the gate and rolls until a recorded
    // cluster's write waits at it, then fills the rest of the queue.
    void StallDisk()
    {
        gated->Close();
        for (int guard = 0; guard < 64 && gated->Waiting() == 0; ++guard) {
            ASSERT_TRUE(StepHeld());
            Service();
            ASSERT_TRUE(morva::test::WaitUntil(
                [&] { return gated->Waiting() == 1 || storage->OutstandingAccessCount() == 0; }));
        }
        ASSERT_EQ(gated->Waiting(), 1);
        ASSERT_NO_FATAL_FAILURE(FillClusterQueue());
    }
    // A stall while recording: the disk held and the queue filled, then
    // `periods` periods rolled before the disk is back; where the card's
    // position was when the queue had filled and when the disk opened.
    void StallFor(int periods, long long *filledAt, long long *openedAt)
    {
        ASSERT_NO_FATAL_FAILURE(StallDisk());
        *filledAt = Card()->Transport().position;
        for (int i = 0; i < periods; ++i) {
            ASSERT_TRUE(StepHeld());
            Service();
        }
        *openedAt = Card()->Transport().position;
        gated->Open();
    }
    // The pump for a stop while the disk is held: steps the rolling card
    // without waiting for cluster transfers and runs the timer routine;
    // once the card has stopped and the host has taken its last period,
    // `stopped` runs (once).
    void StartHeldPump(std::function<void()> stopped = nullptr)
    {
        heldPumping = true;
        heldPump = std::thread([this, stopped] {
            bool told = false;
            while (heldPumping.load()) {
                if (Card()->Transport().rolling)
                    (void)StepHeld();
                else if (!told && stopped && Taken() == Periods() && Waiters() == 1) {
                    stopped();
                    told = true;
                }
                engine->TimerThread();
                std::this_thread::yield();
            }
        });
    }
    void StopHeldPump()
    {
        heldPumping = false;
        if (heldPump.joinable())
            heldPump.join();
    }

    // Each take read back: its region must start at the punch-in and last to
    // the punch-out, libsndfile must read its file, and what it holds there
    // (24-bit bytes) comes with the pattern its track's input gave.
    struct TakeSamples {
        int track;
        std::vector<unsigned char> got, want;
    };
    void ReadTakes(const std::vector<Take> &takes, long long in, long long out, std::vector<TakeSamples> *read)
    {
        std::vector<std::string> names;
        for (const Take &take : takes)
            names.push_back(Hex8(take.region.File().ID()) + ".WAV");
        const std::map<std::string, WaveReading> waves = ReadWaves(names);
        for (const Take &take : takes) {
            SCOPED_TRACE(take.track);
            const Region &r = take.region;
            EXPECT_EQ((long long)r.StartSample(), in);
            EXPECT_EQ((long long)r.Length(), out - in);
            const WaveReading &w = waves.at(Hex8(r.File().ID()) + ".WAV");
            ASSERT_EQ(w.convertStatus, 0) << w.info;
            const size_t from = size_t((long long)r.FileOffset() * 3), bytes = size_t((out - in) * 3);
            ASSERT_GE(w.raw.size(), from + bytes);
            read->push_back({take.track,
                             std::vector<unsigned char>(w.raw.begin() + long(from), w.raw.begin() + long(from + bytes)),
                             Pattern(take.track, in, out)});
        }
    }

    GatedDisk *gated = nullptr;
    long long saveHeldWait = 0;
    std::atomic<bool> heldPumping{false};
    std::thread heldPump;
    // Set by a held pump's `stopped`.
    std::atomic<bool> cardStopped{false};
};

// Four tracks of pattern; a cluster or so after the punch-in the disk stops
// taking writes and the queue is filled, and it stays so for six clusters,
// longer than the ring of four buffers can hold.
TEST_F(HeldWriteTake, AStalledDiskLeavesAReportedSilentGapAndTheRestOfTheTakeInTime)
{
    MountVolume("MORVA_BWAV", 3, BootSector::kFAT32);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(disk, 0);
    const long long spc = (long long)vol->SamplesPerCluster();
    ASSERT_EQ(spc, 32768);
    const long long zero = (long long)SampleNumber(0).Bias();
    const long long cue = zero + 48000, in = cue + 6400, out = in + 12 * spc + 6400;
    const int tracks = 4;
    const int heldPeriods = int(6 * spc / Audio::BufferSamples());
    long long filledAt = 0, openedAt = 0;
    morva::test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Record(tracks, cue, in, out, [&] { StallFor(heldPeriods, &filledAt, &openedAt); }));
    ASSERT_LT(openedAt + 2 * spc, out);
    ASSERT_GT(filledAt, in);
    // The stretch is reported: late writes, as the disk's own error.
    EXPECT_GT(engine->ErrorDiskWrite(), 0) << log.Text();
    EXPECT_EQ(engine->ErrorHostRecord(), 0) << log.Text();
    std::vector<Take> takes = Takes();
    ASSERT_EQ((int)takes.size(), tracks) << log.Text();
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    // The stop names each take of the run as having a gap.
    const std::string text = log.Text();
    EXPECT_EQ(log.Count("Audio: run ended: "), 1) << text;
    for (const Take &take : takes) {
        const std::string named = "Audio: take " + Hex8(take.region.File().ID()) + " of track " +
                                  std::to_string(take.track + 1) + " has a gap\n";
        EXPECT_EQ(log.Count(named), 1) << text;
    }
    std::vector<TakeSamples> read;
    ASSERT_NO_FATAL_FAILURE(ReadTakes(takes, in, out, &read));
    for (const TakeSamples &take : read) {
        SCOPED_TRACE(take.track);
        // Sample by sample: the pattern before the queue filled and after
        // the disk had caught up; in between the pattern or silence, and
        // some silence (the stretch the unit reported).
        long long wrongBefore = -1, wrongAfter = -1, wrongBetween = -1, silent = 0;
        for (long long s = 0; s < out - in; ++s) {
            const unsigned char *got = &take.got[size_t(s) * 3], *pat = &take.want[size_t(s) * 3];
            const bool same = std::equal(got, got + 3, pat);
            const bool zeros = got[0] == 0 && got[1] == 0 && got[2] == 0;
            const long long at = in + s;
            if (at < filledAt) {
                if (!same && wrongBefore < 0)
                    wrongBefore = at - in;
            } else if (at >= openedAt + 2 * spc) {
                if (!same && wrongAfter < 0)
                    wrongAfter = at - in;
            } else if (!same) {
                silent += zeros ? 1 : 0;
                if (!zeros && wrongBetween < 0)
                    wrongBetween = at - in;
            }
        }
        EXPECT_EQ(wrongBefore, -1) << "recorded before the disk stalled, wrong from sample " << wrongBefore;
        EXPECT_EQ(wrongAfter, -1) << "recorded after the disk caught up, wrong from sample " << wrongAfter;
        EXPECT_EQ(wrongBetween, -1) << "neither the pattern nor silence from sample " << wrongBetween;
        EXPECT_GE(silent, spc) << "no gap where the ring ran out";
    }
    Fsck();
}

// How the stall at the stop ends.
enum class End {
    Stop,      // the disk is back while the stop waits for it
    Unmount,   // the stop gives up; the disk is back before an unmount
    Quit,      // the stop gives up; the disk is back before the quit
    DeadDisk,  // the stop gives up; the disk takes nothing at the unmount
};

const char *EndName(End end)
{
    static const char *const names[] = {"Stop", "Unmount", "Quit", "DeadDisk"};
    return names[int(end)];
}

void PrintTo(End end, std::ostream *os) { *os << EndName(end); }

// A stall from a cluster and a half before the punch-out on, still on when
// the stop's period is recorded: the clusters handed over meanwhile wait in
// the rings (fewer than a ring holds, so nothing is dropped) and were
// reported to the record streams already. Once the disk takes writes
// again, the stop, an unmount or the quit writes every one of them: each
// take is the pattern from punch-in to punch-out, sample by sample. A disk
// that never comes back leaves the takes named in the log.
class HeldAtStop : public HeldWriteTake, public ::testing::WithParamInterface<End> {};

TEST_P(HeldAtStop, EveryHeldClusterOfTheTakesReachesTheDiskOnceItIsBack)
{
    const End end = GetParam();
    MountVolume("MORVA_BWAV", 3, BootSector::kFAT32);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(disk, 0);
    const long long spc = (long long)vol->SamplesPerCluster();
    ASSERT_EQ(spc, 32768);
    const long long zero = (long long)SampleNumber(0).Bias();
    const long long cue = zero + 48000, in = cue + 6400, out = in + 5 * spc + 6400;
    const int tracks = 4;
    PhysicalChannelMask rec;
    for (int t = 0; t < tracks; ++t) {
        rec.SetTrack(t);
        Card()->SetInput(t, sim::ChannelInput{sim::ChannelInput::Pattern});
    }
    morva::test::LogCapture log;
    StartPump();
    ASSERT_EQ(engine->Cue(SampleNumber(cue)), 0);
    StopPump();
    ASSERT_EQ(engine->Arm(rec, rec, SampleNumber(in)), 0);
    ASSERT_EQ(engine->Go(1, (unsigned long)-1), 0);
    Service();
    ASSERT_NO_FATAL_FAILURE(RollTo(in + Audio::BufferSamples()));
    ASSERT_EQ(engine->Arm(PhysicalChannelMask(), rec, SampleNumber(out)), 0);
    ASSERT_NO_FATAL_FAILURE(RollTo(out - 3 * spc / 2));
    ASSERT_NO_FATAL_FAILURE(StallDisk());
    while (Card()->Transport().position < out + 4 * Audio::BufferSamples()) {
        ASSERT_TRUE(StepHeld());
        Service();
    }
    if (end == End::Stop) {
        // The disk is back once the stop's period has been recorded: the
        // stop then finds the queue empty and the writes still held.
        StartHeldPump([this] {
            gated->Open();
            cardStopped = true;
        });
        ASSERT_EQ(engine->PauseAndWait(SampleNumber::Immediate()), 0);
    } else {
        // The disk still takes nothing: the stop gives up waiting for the
        // queue to empty (whether or not the card has stopped by then), and
        // the writes stay held.
        RealRI8B::M_CardWaitLimitUs = 300000;
        StartHeldPump([this] { cardStopped = true; });
        EXPECT_NE(engine->PauseAndWait(SampleNumber::Immediate()), 0);
        RealRI8B::M_CardWaitLimitUs = kWideWaitUs;
    }
    ASSERT_TRUE(morva::test::WaitUntil([&] { return cardStopped.load(); }));
    StopHeldPump();
    EXPECT_EQ(storage->HoldsWrites(), end != End::Stop);
    Service();
    ASSERT_EQ(engine->OpenRecordStreams(), 0);
    std::vector<Take> takes = Takes();
    ASSERT_EQ((int)takes.size(), tracks) << log.Text();
    // A stop that gave up names each take it leaves short.
    for (const Take &take : takes) {
        const std::string named = "Audio: take " + Hex8(take.region.File().ID()) + " of track " +
                                  std::to_string(take.track + 1) +
                                  " waits for the disk: its last clusters are not written yet\n";
        EXPECT_EQ(log.Count(named), end == End::Stop ? 0 : 1) << log.Text();
    }
    switch (end) {
    case End::Stop: EXPECT_EQ(engine->Unmount(0), 0); break;
    case End::Unmount:
        gated->Open();
        EXPECT_EQ(engine->Unmount(0), 0);
        break;
    case End::Quit:
        gated->Open();
        StopAudio();
        storage->ShutdownThread();
        ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
        ASSERT_EQ(vol->Update(1), 0);
        break;
    case End::DeadDisk:
        RealRI8B::M_HeldWritesWaitUs = 200000;
        EXPECT_EQ(engine->Unmount(0), 0);
        for (const Take &take : takes) {
            const std::string named = "Audio: take " + Hex8(take.region.File().ID()) + " of track " +
                                      std::to_string(take.track + 1) + " is not all on disk: the disk took no writes\n";
            EXPECT_EQ(log.Count(named), 1) << log.Text();
        }
        gated->Open();
        return;
    }
    EXPECT_FALSE(storage->HoldsWrites());
    EXPECT_EQ(log.Count("is not all on disk"), 0) << log.Text();
    EXPECT_EQ(engine->ErrorHostRecord(), 0) << log.Text();
    std::vector<TakeSamples> read;
    ASSERT_NO_FATAL_FAILURE(ReadTakes(takes, in, out, &read));
    for (const TakeSamples &take : read) {
        SCOPED_TRACE(take.track);
        long long wrong = -1, old = 0;
        for (long long s = 0; s < out - in; ++s) {
            const unsigned char *got = &take.got[size_t(s) * 3], *pat = &take.want[size_t(s) * 3];
            if (std::equal(got, got + 3, pat))
                continue;
            if (wrong < 0)
                wrong = s;
            old += got[0] == kOldByte && got[1] == kOldByte && got[2] == kOldByte ? 1 : 0;
        }
        EXPECT_EQ(wrong, -1) << "not the pattern from sample " << wrong << " (" << old << " samples of old content)";
    }
    Fsck();
}

INSTANTIATE_TEST_SUITE_P(Ends, HeldAtStop, ::testing::Values(End::Stop, End::Unmount, End::Quit, End::DeadDisk),
                         [](const ::testing::TestParamInfo<End> &info) { return std::string(EndName(info.param)); });

// A stall of seventy clusters, more than a block of held silence holds:
// every gap cluster of it is written with silence once the disk is back,
// none keeps the old content it had.
TEST_F(HeldWriteTake, AStallOfSeventyClustersLeavesSilenceInEveryGapCluster)
{
    MountVolume("MORVA_BWAV", 3, BootSector::kFAT32);
    if (HasFatalFailure())
        return;
    const long long spc = (long long)vol->SamplesPerCluster();
    ASSERT_EQ(spc, 32768);
    const long long zero = (long long)SampleNumber(0).Bias();
    const long long cue = zero + 48000, in = cue + 6400, out = in + 76 * spc + 6400;
    const int heldPeriods = int(70 * spc / Audio::BufferSamples());
    long long filledAt = 0, openedAt = 0;
    morva::test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Record(1, cue, in, out, [&] { StallFor(heldPeriods, &filledAt, &openedAt); }));
    ASSERT_LT(openedAt + 2 * spc, out);
    EXPECT_EQ(log.Count("not written"), 0) << log.Text();
    std::vector<Take> takes = Takes();
    ASSERT_EQ((int)takes.size(), 1) << log.Text();
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    std::vector<TakeSamples> read;
    ASSERT_NO_FATAL_FAILURE(ReadTakes(takes, in, out, &read));
    const TakeSamples &take = read.at(0);
    long long wrongOutside = -1, old = 0, other = 0, silent = 0;
    for (long long s = 0; s < out - in; ++s) {
        const unsigned char *got = &take.got[size_t(s) * 3], *pat = &take.want[size_t(s) * 3];
        if (std::equal(got, got + 3, pat))
            continue;
        const long long at = in + s;
        if (at < filledAt || at >= openedAt + 2 * spc) {
            if (wrongOutside < 0)
                wrongOutside = s;
        } else if (got[0] == 0 && got[1] == 0 && got[2] == 0) {
            ++silent;
        } else if (got[0] == kOldByte && got[1] == kOldByte && got[2] == kOldByte) {
            ++old;
        } else {
            ++other;
        }
    }
    EXPECT_EQ(wrongOutside, -1) << "outside the stall, not the pattern from sample " << wrongOutside;
    EXPECT_EQ(old, 0) << "samples of old content in the gap";
    EXPECT_EQ(other, 0) << "samples neither the pattern, silence nor old content in the gap";
    EXPECT_GE(silent, 64 * spc) << "the gap is shorter than the stall";
    Fsck();
}

}  // namespace
