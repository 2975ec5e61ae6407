// The record stream of one track on a native broadcast-wave volume mounted
// through the engine: punch entries, the three new-file rules, re-punch,
// the size limit, stress mode, the punch range of a region, the drift
// check, and the bad inputs (a re-punch whose file is gone, a cluster of
// another disk, no file to be had). The clusters are reserved on the
// volume as the cluster stream reserves them; fsck.fat judges the chains.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "engine/RecordStream.h"
#include "filelib/AudioFile.h"
#include "filelib/FAT.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "support/LogCapture.h"

namespace {

using nativeengine::kBay;

struct Taken {
    long long start, offset, length;
    unsigned long file;
    unsigned fade;
    long long punchStart, punchEnd;
};

class RecordStreamTest : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        controller.TheSong().AudioFormat(2);
        MountNative(true);
        RecordStream::ResetNewFiles();
        stream.Track(0);
        stream.PrevDisk((unsigned char)kBay);
        spc = vol->SamplesPerCluster();
        ASSERT_GT(spc, 64ul);
    }
    void TearDown() override
    {
        MORVA_stressFlag = 0;
        stream.Close();
        while (Next().file != 0) {
        }
        NativeEngineTest::TearDown();
    }

    ClusterID Free() { return vol->ReservedAudioCluster(); }
    void Clust(ClusterID c, unsigned long in, unsigned long out)
    {
        Playlist e(c, in, out);
        stream.RecClust(&e);
    }
    // A punch-in at a timeline sample, as the engine builds it.
    void PunchIn(long long at)
    {
        Playlist e;
        e.OutSample((unsigned long)(at & 0xFFFFFF));
        e.InSample((unsigned long)((at >> 24) & 0xFFFFFF));
        stream.RecClust(&e);
    }
    void PunchOut(bool fade = true)
    {
        Playlist e;
        e.OutSample(Playlist::kSampleMask);
        e.OutFade(fade ? 1 : 0);
        e.PunchOut(1);
        stream.RecClust(&e);
    }
    // The next queued region (file 0 when none).
    Taken Next()
    {
        Region *r = nullptr;
        int track = -1;
        unsigned int fade = 0;
        if (!engine->GetNewRegion(&r, &track, &fade) || !r)
            return {};
        Taken t{(long long)r->StartSample(), (long long)r->FileOffset(), (long long)r->Length(), r->File().ID(), fade,
                (long long)r->PunchStart(),  (long long)r->PunchEnd()};
        delete r;
        return t;
    }

    RecordStream stream;
    unsigned long spc = 0;
};

// A punch-in carries its 48-bit position in the entry's two words.
TEST_F(RecordStreamTest, PunchInEntrySetsThePositionFromBothWords)
{
    Playlist e;
    e.InSample(0x000001);
    e.OutSample(0x000000);
    stream.RecClust(&e);
    EXPECT_EQ((long long)stream.Position(), 0x1000000LL);
    EXPECT_EQ(stream.FadeFlags(), RecordStream::kPunchInFlag);
    EXPECT_FALSE(stream.IsOpen());
}

// Full clusters continue one file; a short cluster ends it at the next
// cluster; a cluster that starts inside itself starts a new file at that
// offset even while a file is open.
TEST_F(RecordStreamTest, NewFileRulesSplitTheTakeIntoRegions)
{
    const long long at = SampleNumber(1000000).Bias();
    engine->CurSample(SampleNumber(at));
    PunchIn(at);
    Clust(Free(), 0, spc);
    Clust(Free(), 0, spc);
    const FileID first = stream.Fid();
    Clust(Free(), 0, 100);  // short: the last of this file
    EXPECT_EQ(stream.Fid(), first);
    Clust(Free(), 0, spc);  // after a short cluster: a new file
    const FileID second = stream.Fid();
    EXPECT_NE(second, first);
    Clust(Free(), 48, spc);  // in sample not 0: a new file at offset 48
    const FileID third = stream.Fid();
    EXPECT_NE(third, second);
    EXPECT_EQ((long long)stream.StartOffset(), 48);
    PunchOut();
    EXPECT_FALSE(stream.IsOpen());

    const long long l1 = 2 * (long long)spc + 100, l2 = (long long)spc, l3 = (long long)spc - 48;
    const Taken want[] = {
        {at, 0, l1, first.ID(), RecordStream::kPunchInFlag, 0, 0},
        {at + l1, 0, l2, second.ID(), 0, 0, 0},
        {at + l1 + l2, 48, l3, third.ID(), RecordStream::kPunchOutFlag | RecordStream::kFadeOutFlag, 0, 0},
    };
    for (const Taken &w : want) {
        Taken t = Next();
        EXPECT_EQ(t.file, w.file);
        EXPECT_EQ(t.start, w.start);
        EXPECT_EQ(t.offset, w.offset);
        EXPECT_EQ(t.length, w.length);
        EXPECT_EQ(t.fade, w.fade);
    }
    EXPECT_EQ(Next().file, 0ul);
    EXPECT_EQ(RecordStream::NewFilesMap()->Count(), 3);
    EXPECT_EQ(engine->ErrorHostRecord(), 0);
    // The files hold what was recorded into them: whole clusters, and the
    // short one up to its out sample.
    std::unique_ptr<AudioFile> f(engine->GetFile(first));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Size(), 2 * vol->BytesPerAudioCluster() + 100 * 3);
}

// Clusters reported without samples (in and out both 0) make no region:
// the take queues nothing that would break a track's list, and says why.
TEST_F(RecordStreamTest, ClustersWithoutSamplesQueueNoEmptyRegion)
{
    morva::test::LogCapture log;
    const long long at = SampleNumber(2000000).Bias();
    engine->CurSample(SampleNumber(at));
    PunchIn(at);
    Clust(Free(), 0, 0);
    Clust(Free(), 0, 0);
    PunchOut();
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(Next().file, 0ul);
    EXPECT_GT(log.Count("NOT TAKEN"), 0);
    EXPECT_GT(engine->ErrorHostRecord(), 0);
}

// A punch-out, then a punch-in whose first cluster is the one where the
// last recording ended: the same file goes on, the region's offset moved
// by as much as the position did.
TEST_F(RecordStreamTest, RepunchIntoTheLastClusterContinuesTheFile)
{
    const long long at = SampleNumber(500000).Bias();
    engine->CurSample(SampleNumber(at));
    PunchIn(at);
    stream.PunchInSample(SampleNumber(at));
    const ClusterID a = Free(), b = Free();
    Clust(a, 0, spc);
    Clust(b, 0, 1000);
    stream.PunchOutSample(SampleNumber(at + spc + 999));
    PunchOut();
    const Taken first = Next();
    EXPECT_EQ(first.length, (long long)spc + 1000);
    EXPECT_EQ(first.punchStart, at);
    EXPECT_EQ(first.punchEnd, at + (long long)spc + 999);

    // Back into cluster b at its sample 2000, 1000 samples after the
    // last take ended.
    const long long again = at + (long long)spc + 2000;
    morva::test::LogCapture log;
    MORVA_recordDebug.SetTrack(0);
    PunchIn(again);
    Clust(b, 2000, spc);
    MORVA_recordDebug.ClearTrack(0);
    EXPECT_EQ(stream.Fid().ID(), first.file);
    EXPECT_EQ(log.Count("REPUNCH: FID="), 1) << log.Text();
    PunchOut();
    const Taken second = Next();
    EXPECT_EQ(second.file, first.file);
    EXPECT_EQ(second.start, again);
    EXPECT_EQ(second.offset, (long long)spc + 2000);
    EXPECT_EQ(second.length, (long long)spc - 2000);
    EXPECT_EQ(RecordStream::NewFilesMap()->Count(), 1);
    std::unique_ptr<AudioFile> f(engine->GetFile(FileID(first.file)));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Size(), 2 * vol->BytesPerAudioCluster());
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
}

// Punches the cards align to whole clusters: they record from the first
// cluster's start and report the last cluster whole. The region covers what
// was recorded between the punches: from the punch-in sample (its offset
// moved with it) to where the cards stopped recording, never the samples
// before the punch-in or the unrecorded rest of the last cluster. A punch
// on a cluster's edge leaves the region as the clusters make it.
TEST_F(RecordStreamTest, AlignedPunchesCutTheRegionToWhatWasRecorded)
{
    struct Row {
        const char *name;
        long long in, end;  // punch-in and recorded end, from the first cluster's start
    };
    const long long c = (long long)spc;
    const Row rows[] = {
        {"inside both clusters", 1000, c + 4990},
        {"on the clusters' edges", 0, 2 * c},
        {"one sample each way", 1, 2 * c - 1},
    };
    long long at = SampleNumber(3000000).Bias();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        engine->CurSample(SampleNumber(at));
        PunchIn(at);
        stream.PunchInSample(SampleNumber(at + r.in));
        Clust(Free(), 0, spc);
        Clust(Free(), 0, spc);
        stream.PunchOutSample(SampleNumber(at + r.end + 15));
        stream.RecordedEnd(SampleNumber(at + r.end));
        PunchOut();
        const Taken t = Next();
        EXPECT_EQ(t.start, at + r.in);
        EXPECT_EQ(t.offset, r.in);
        EXPECT_EQ(t.length, r.end - r.in);
        EXPECT_EQ(Next().file, 0ul);
        at += 4 * c;
    }
    EXPECT_EQ(engine->ErrorHostRecord(), 0);
}

TEST_F(RecordStreamTest, SizeLimitStressModeAndPunchRange)
{
    // The size limit: a file at the limit takes no more clusters.
    vol->MaxFileSize(2 * vol->BytesPerAudioCluster());
    engine->CurSample(SampleNumber(0).Bias());
    PunchIn(SampleNumber(0).Bias());
    stream.PunchInSample(SampleNumber(0).Bias());  // only one punch sample
    Clust(Free(), 0, spc);
    Clust(Free(), 0, spc);
    const FileID full = stream.Fid();
    Clust(Free(), 0, spc);
    EXPECT_NE(stream.Fid(), full);
    PunchOut();
    const Taken t = Next();
    EXPECT_EQ(t.file, full.ID());
    // One punch sample: the region keeps the punch range it was made with.
    Region plain(SampleNumber(t.start), FileID(t.file), SampleNumber(t.offset), SampleNumber(t.length));
    EXPECT_EQ(t.punchStart, (long long)plain.PunchStart());
    EXPECT_EQ(t.punchEnd, (long long)plain.PunchEnd());
    Next();
    vol->MaxFileSize(FileVolume::kMaxFileSize);

    // Stress mode: the file goes, no region is queued, nothing is noted.
    MORVA_stressFlag = 1;
    const int files = RecordStream::NewFilesMap()->Count();
    PunchIn(SampleNumber(900000).Bias());
    Clust(Free(), 0, spc);
    const FileID gone = stream.Fid();
    PunchOut();
    MORVA_stressFlag = 0;
    EXPECT_EQ(Next().file, 0ul);
    EXPECT_EQ(RecordStream::NewFilesMap()->Count(), files);
    std::unique_ptr<AudioFile> f(engine->GetFile(gone));
    EXPECT_EQ(f, nullptr);
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
}

// More than 500,000 samples between the stream and the engine either way.
TEST_F(RecordStreamTest, DriftBeyondTheLimitLogsAndCounts)
{
    struct Row {
        long long engineAt;
        const char *text;
    } rows[] = {
        {1000000 + 500001 + (long long)0, "lags  RI8"},
        {1000000 - 500001, "leads RI8"},
        {1000000 + 500000, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.engineAt);
        stream.Cue(SampleNumber(0));
        PunchIn(1000000 - (long long)spc);
        engine->CurSample(SampleNumber(r.engineAt));
        const int before = engine->ErrorHostRecord();
        morva::test::LogCapture log;
        Clust(Free(), 0, spc);  // the stream is at 1,000,000 after it
        EXPECT_EQ((long long)stream.Position(), 1000000);
        if (r.text) {
            EXPECT_EQ(log.Count(r.text), 1) << log.Text();
            EXPECT_EQ(engine->ErrorHostRecord(), before + 1);
        } else {
            EXPECT_EQ(log.Count("RI8["), 0) << log.Text();
            EXPECT_EQ(engine->ErrorHostRecord(), before);
        }
        PunchOut();
    }
}

TEST_F(RecordStreamTest, BadInputsCountErrorsAndKeepTheVolumeClean)
{
    // A re-punch whose last file was deleted: a new file takes the punch.
    engine->CurSample(SampleNumber(0).Bias());
    PunchIn(SampleNumber(100).Bias());
    const ClusterID last = Free();
    Clust(last, 0, 500);
    PunchOut();
    const Taken t = Next();
    ASSERT_NE(t.file, 0ul);
    ASSERT_EQ(engine->DeleteFile(FileID(t.file), 0), 0);
    // The cards still hold the cluster as one to record into.
    FAT *table = vol->FAT();
    table->SetNextCluster(uint32_t(vol->LogicalCluster(last.RawCluster())), table->RFSReservedValue());
    PunchIn(SampleNumber(100 + 600).Bias());
    {
        morva::test::LogCapture log;
        Clust(last, 600, spc);
        EXPECT_EQ(log.Count("NOT FOUND, NEW FILE"), 1) << log.Text();
        EXPECT_TRUE(stream.IsOpen());
        EXPECT_EQ((long long)stream.StartOffset(), 600);
    }
    PunchOut();
    const Taken again = Next();
    EXPECT_EQ(again.offset, 600);
    EXPECT_EQ(again.length, (long long)spc - 600);

    // A cluster of another disk: the file ends with what it holds, the
    // cluster is linked nowhere.
    const int before = engine->ErrorHostRecord();
    PunchIn(SampleNumber(20000).Bias());
    Clust(Free(), 0, spc);
    const FileID open = stream.Fid();
    const ClusterID mine = Free();
    const ClusterID foreign((mine.DiskID() + 1) & 0xF, mine.RawCluster());
    {
        morva::test::LogCapture log;
        Clust(foreign, 0, spc);
        EXPECT_FALSE(stream.IsOpen());
        EXPECT_EQ(log.Count("Rec(00): CLUSTER OF DISK"), 1) << log.Text();
    }
    EXPECT_EQ(engine->ErrorHostRecord(), before + 1);
    const Taken cut = Next();
    EXPECT_EQ(cut.file, open.ID());
    EXPECT_EQ(cut.length, (long long)spc);
    {
        std::unique_ptr<AudioFile> f(engine->GetFile(open));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Size(), vol->BytesPerAudioCluster());
    }

    // No file to be had: logged, counted, the cluster not stored.
    engine->newFileBudget = 0;
    PunchIn(SampleNumber(90000).Bias());
    {
        morva::test::LogCapture log;
        Clust(Free(), 0, spc);
        EXPECT_EQ(log.Count("Rec(00): PUNCH IN FAILED TO OPEN FILE"), 1);
    }
    EXPECT_EQ(engine->ErrorHostRecord(), before + 2);
    EXPECT_FALSE(stream.IsOpen());
    engine->newFileBudget = -1;

    // The clusters reserved and never recorded into go back as a fresh
    // list's request gives them back; the chains that were made are clean.
    (void)vol->ReclaimReservedClusters(0);
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
}

}  // namespace
