// A take recorded while the disk stops taking cluster writes for several
// clusters (RecordTakeFixture.h, with the bay's disk behind a gate): the
// storage thread's queue fills up, each track's recorded clusters wait in
// its ring of buffers, and the record position comes round to buffers whose
// samples have not reached the disk yet. What was recorded before the disk
// stalled must reach it whole, the stretch the unit could not keep is
// reported as late writes (and the stop names the takes as having a gap)
// and holds silence, and the take stays in time: every sample after the
// stretch lies where the pattern puts it.
#include <condition_variable>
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

class HeldWriteTake : public RecordTake {
protected:
    void PrepareStorage() override
    {
        auto d = std::make_unique<GatedDisk>(0);
        gated = d.get();
        storage->SetDevice(0, std::move(d));
    }
    void TearDown() override
    {
        if (gated)
            gated->Open();
        RecordTake::TearDown();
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

    GatedDisk *gated = nullptr;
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
    auto stallDisk = [&] {
        gated->Close();
        // Roll on until a recorded cluster's write waits at the gate.
        for (int guard = 0; guard < 64 && gated->Waiting() == 0; ++guard) {
            ASSERT_TRUE(StepHeld());
            Service();
            ASSERT_TRUE(morva::test::WaitUntil(
                [&] { return gated->Waiting() == 1 || storage->OutstandingAccessCount() == 0; }));
        }
        ASSERT_EQ(gated->Waiting(), 1);
        ASSERT_NO_FATAL_FAILURE(FillClusterQueue());
        filledAt = Card()->Transport().position;
        for (int i = 0; i < heldPeriods; ++i) {
            ASSERT_TRUE(StepHeld());
            Service();
        }
        openedAt = Card()->Transport().position;
        gated->Open();
    };
    ASSERT_NO_FATAL_FAILURE(Record(tracks, cue, in, out, stallDisk));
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
        const std::vector<unsigned char> want = Pattern(take.track, in, out);
        // Sample by sample: the pattern before the queue filled and after
        // the disk had caught up; in between the pattern or silence, and
        // some silence (the stretch the unit reported).
        long long wrongBefore = -1, wrongAfter = -1, wrongBetween = -1, silent = 0;
        for (long long s = 0; s < out - in; ++s) {
            const unsigned char *got = &w.raw[from + size_t(s) * 3], *pat = &want[size_t(s) * 3];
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

}  // namespace
