// The track ring on its own: the cue and period arithmetic, punches, the
// play-list double buffer, late loads and writes, and randomised streams
// (entries longer and shorter than a period, both directions) checked
// against the concatenated cluster ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "audio/Audio.h"
#include "storage/AudioBuffer.h"
#include "storage/PlaylistDBuf.h"
#include "storage/StreamTestSupport.h"

namespace {
constexpr int kBytes = 131072;
constexpr int kB = 3;   // bytes per sample with no streaming engine made
constexpr int kN = 64;  // transfer buffer (period) in samples

class RingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Audio::BufferSamples(), kN);
        for (int i = 0; i < 4; ++i) {
            ring.AudioPlaylist(i, Playlist(ClusterID(0, unsigned(10 + i)), 0, 640));
            std::memset(ring.AudioData(i), 0x10 + i, kBytes);
        }
    }
    // Play position at `offset` into buffer `index`, all loads finished.
    void CueAt(int index, int offset)
    {
        ring.InitCue();
        for (int i = 1; i <= 3; ++i)
            ring.ClusterLoaded(i, 1);
        ring.ClusterLoaded(0, 1);
        ring.Cue(index, offset);
    }
    AudioBufferMap Period(SampleNumber time = 0)
    {
        AudioBufferMap m;
        m.time = time;
        m.samples = kN;
        return m;
    }
    AudioBuffer ring{4, kBytes};
};

TEST_F(RingTest, PeriodArithmeticFollowsTheCueAndTheClusterEdges)
{
    struct Case {
        const char *name;
        int cueOffset;
        int skipPeriods;  // ChangeDirection(1) before the step
        int refill;
        int playIndexAfter, playOffsetAfter;
        int part0Bytes, part1Bytes;
        long part0Start;  // byte offset of part 0 in buffer 2
    };
    const Case cases[] = {
        {"period ends one before Out", 640 - kN - 1, 0, -1, 2, 639, kN * kB, 0, (640 - kN - 1) * kB},
        {"period ends exactly at Out", 640 - kN, 0, 0, 3, 0, kN * kB, 0, (640 - kN) * kB},
        {"period crosses Out", 640 - 10, 0, 0, 3, kN - 10, 10 * kB, (kN - 10) * kB, 630 * kB},
        {"ChangeDirection(1) starts 3 periods on", 100, 1, -1, 2, 100 + 4 * kN, kN * kB, 0, (100 + 3 * kN) * kB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CueAt(2, c.cueOffset);
        if (c.skipPeriods)
            ring.ChangeDirection(1);
        AudioBufferMap m = Period();
        EXPECT_EQ(ring.GetPlaybackPointer(&m, 1), c.refill);
        EXPECT_EQ(ring.PlayIndex(), c.playIndexAfter);
        EXPECT_EQ(ring.PlayOffset(), c.playOffsetAfter);
        EXPECT_EQ(m.bytes[0], c.part0Bytes);
        EXPECT_EQ(m.bytes[1], c.part1Bytes);
        EXPECT_EQ(m.data[0], ring.AudioData(2) + c.part0Start);
        if (c.part1Bytes) {
            EXPECT_EQ(m.data[1], ring.AudioData(3));
            EXPECT_EQ(m.offset[1], c.part0Bytes / kB);
        }
    }
}

TEST_F(RingTest, RecordPositionTrailsByThreeTransferBuffersAndTheLag)
{
    const int lag = 3 * kN + Audio::RecordLagSamples();
    CueAt(2, lag - 1);  // less than that far into the cluster: the buffer before
    EXPECT_EQ(ring.RecIndex(), 1);
    EXPECT_EQ(ring.RecOffset(), 640 - 1);
    CueAt(2, lag);
    EXPECT_EQ(ring.RecIndex(), 2);
    EXPECT_EQ(ring.RecOffset(), 0);
}

TEST_F(RingTest, PunchInInsideTheBufferIsReportedOnceWithBit23)
{
    CueAt(2, 400);            // record position: buffer 2 at 80
    ring.SetCueSample(1000);  // buffer 2's cluster position 0 plays at 600
    AudioBufferMap m = Period(680);
    int mark = 1;
    EXPECT_EQ(ring.GetRecordPointer(&mark, &m, 1), -1);
    SampleNumber at = 700;
    EXPECT_EQ(ring.StartRecording(&m, &at, 0), 0);
    EXPECT_EQ((long long)at, 700);
    EXPECT_EQ((long long)m.time, 700);
    EXPECT_EQ(m.offset[0], 20);
    EXPECT_EQ(m.data[0], ring.AudioData(2) + 100 * kB);
    EXPECT_EQ(m.bytes[0], (kN - 20) * kB);
    unsigned long in = 0, out = 0;
    ring.ReportCluster(2, &in, &out);
    EXPECT_EQ(in, 100ul | (1ul << 23));
    EXPECT_EQ(out, 640ul);
    ring.ReportCluster(2, &in, &out);
    EXPECT_EQ(in, 0ul);
}

TEST_F(RingTest, PunchesOutsideThePeriodStayInsideIt)
{
    CueAt(2, 400);
    ring.SetCueSample(1000);
    AudioBufferMap m = Period(680);
    int mark = 1;
    ring.GetRecordPointer(&mark, &m, 1);
    SampleNumber early = 600;  // before the period
    ring.StartRecording(&m, &early, 0);
    EXPECT_EQ(m.offset[0], 0);
    EXPECT_EQ(m.bytes[0], kN * kB);
    AudioBufferMap m2 = Period(744);
    mark = 1;
    ring.GetRecordPointer(&mark, &m2, 1);
    SampleNumber late = 5000;  // after the period: everything recorded
    ring.StopRecording(&m2, &late, 0);
    EXPECT_EQ(m2.bytes[0], kN * kB);
    EXPECT_EQ(m2.bytes[1], 0);
}

TEST(PlaylistDBuf, PointerHalvesAndRecordUpdate)
{
    PlaylistDBuf list(4);
    list.InitPointer(2);
    EXPECT_EQ(list.IncrementPointer(1), 1);  // crossed into the first half
    EXPECT_EQ(list.Index(), 1);
    EXPECT_EQ(list.IncrementPointer(1), 0);
    EXPECT_EQ(list.Index(), 2);
    list.UpdateForRecord(Playlist(ClusterID(0, 77), 0, 0));
    EXPECT_EQ(list.Element(0).Cluster().RawCluster(), 77ul);

    Playlist batch[4] = {Playlist(ClusterID(0, 1), 0, 1), Playlist(ClusterID(0, 2), 0, 1),
                         Playlist(ClusterID(0, 3), 0, 1), Playlist(ClusterID(0, 4), 0, 1)};
    list.Fill(batch);  // pointer in the first half: the second is filled
    EXPECT_EQ(list.Element(4).Cluster().RawCluster(), 1ul);
    EXPECT_EQ(list.Element(1).Cluster().RawCluster(), 0ul);

    PlaylistDBuf free(64);
    free.InitPointer(1);
    EXPECT_EQ(free.IncrementPointer(1), 1);
    EXPECT_EQ(free.Index(), 0);
}

TEST_F(RingTest, LateOrFailedLoadsPlaySilenceAndCountOnce)
{
    for (int failed = 0; failed < 2; ++failed) {
        SCOPED_TRACE(failed ? "load failed" : "load in flight");
        CueAt(2, 640 - 10);
        ring.LoadCluster(3, 1);  // buffer 3 still holds 0x13 from before
        if (failed)
            ring.ClusterLoaded(3, 0);
        AudioBufferMap m = Period();
        ring.GetPlaybackPointer(&m, 1);
        ASSERT_EQ(m.bytes[1], (kN - 10) * kB);
        std::vector<unsigned char> part1(m.data[1], m.data[1] + m.bytes[1]);
        EXPECT_EQ(part1, std::vector<unsigned char>(part1.size(), 0));
        EXPECT_EQ(ring.ReadErrors(), 1);
        AudioBufferMap next = Period();
        ring.GetPlaybackPointer(&next, 1);  // still inside the unusable buffer
        EXPECT_EQ(next.data[0][0], 0);
        EXPECT_EQ(ring.ReadErrors(), 0);
        ring.ClusterLoaded(3, 1);
    }
}

TEST_F(RingTest, RecordStepNeverHandsOutMemoryBeingWritten)
{
    CueAt(2, 640);                       // record position: buffer 2 at 320
    ring.Apply(3, BufferEvent::Record);  // buffer 3 holds recorded samples
    ring.FlushCluster(3);                // and its write is in flight
    int mark = 0;
    for (int i = 0; i < 4; ++i) {
        AudioBufferMap m = Period();
        ring.GetRecordPointer(&mark, &m, 1);
    }
    AudioBufferMap m = Period();
    m.samples = 640;  // a long period across the edge into buffer 3
    EXPECT_EQ(ring.GetRecordPointer(&mark, &m, 1), 2);
    EXPECT_GT(m.bytes[0], 0);
    EXPECT_EQ(m.data[1], nullptr);
    EXPECT_EQ(m.bytes[1], 0);
    EXPECT_EQ(ring.WriteErrors(), 1);
    ring.ClusterFlushed(3);
    AudioBufferMap after = Period();
    ring.GetRecordPointer(&mark, &after, 1);
    EXPECT_NE(after.data[0], nullptr);
    EXPECT_EQ(ring.WriteErrors(), 0);
}

// A disk late with its reads: the record position reaches a buffer whose
// load is still in flight. The load would land over whatever was recorded
// into the memory meanwhile, so nothing is: the part is dropped as a late
// write, and the write blanks it, so the cluster holds silence there and
// the samples recorded once the load is in, never what the load brought.
TEST_F(RingTest, RecordStepNeverHandsOutMemoryALoadIsFilling)
{
    CueAt(2, 640);           // record position: buffer 2 at 320
    ring.LoadCluster(3, 1);  // buffer 3's load is late
    int mark = 0;
    for (int i = 0; i < 4; ++i) {
        AudioBufferMap m = Period();
        ring.GetRecordPointer(&mark, &m, 1);
    }
    // Playing, not recording: nothing is dropped.
    {
        AudioBuffer playing{4, kBytes};
        for (int i = 0; i < 4; ++i)
            playing.AudioPlaylist(i, Playlist(ClusterID(0, unsigned(10 + i)), 0, 640));
        playing.InitCue();
        for (int i = 0; i <= 3; ++i)
            playing.ClusterLoaded(i, 1);
        playing.Cue(2, 640);
        playing.LoadCluster(3, 1);
        for (int i = 0; i < 4; ++i) {
            AudioBufferMap p = Period();
            playing.GetRecordPointer(&mark, &p, 1);
        }
        AudioBufferMap p = Period();
        p.samples = 640;
        playing.GetRecordPointer(&mark, &p, 1);
        EXPECT_EQ(p.data[1], nullptr);
        EXPECT_EQ(playing.WriteErrors(), 0);
        playing.ClusterLoaded(3, 1);
    }
    AudioBufferMap m = Period();
    m.samples = 640;  // across the edge: [576, 640) of buffer 2, [0, 576) of buffer 3
    // A punch-in lies in the period: the pass records from it on.
    EXPECT_EQ(ring.GetRecordPointer(&mark, &m, 1, true), 2);
    EXPECT_GT(m.bytes[0], 0);
    EXPECT_EQ(m.data[1], nullptr);
    EXPECT_EQ(m.bytes[1], 0);
    EXPECT_EQ(ring.WriteErrors(), 1);
    ring.Apply(3, BufferEvent::Record);
    // The load lands: the cluster's old audio fills the memory.
    std::memset(ring.AudioData(3), 0x77, kBytes);
    ring.ClusterLoaded(3, 1);
    // The rest of the cluster is recorded into the loaded memory.
    AudioBufferMap after = Period();
    ring.GetRecordPointer(&mark, &after, 1, true);
    ASSERT_NE(after.data[0], nullptr);
    ASSERT_EQ(after.bytes[0], kN * kB);
    EXPECT_EQ(after.data[0], ring.AudioData(3) + 576 * kB);
    EXPECT_EQ(ring.WriteErrors(), 0);
    for (int i = 0; i < after.bytes[0]; ++i)
        after.data[0][i] = (unsigned char)(0x21 + i % 3);
    // The write, as the storage thread makes it.
    ring.FlushCluster(3);
    ring.BlankDropped(3);
    const unsigned char *cluster = ring.AudioData(3);
    long long oldInDropped = 0, notSilent = 0;
    for (int i = 0; i < 576 * kB; ++i) {
        oldInDropped += cluster[i] == 0x77 ? 1 : 0;
        notSilent += cluster[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(oldInDropped, 0);
    EXPECT_EQ(notSilent, 0);
    for (int i = 0; i < kN * kB; ++i)
        ASSERT_EQ(cluster[576 * kB + i], (unsigned char)(0x21 + i % 3)) << i;
    ring.ClusterFlushed(3);
    // A later write of the buffer blanks nothing.
    ring.Apply(3, BufferEvent::Record);
    ring.FlushCluster(3);
    std::memset(ring.AudioData(3), 0x33, kBytes);
    ring.BlankDropped(3);
    EXPECT_EQ(cluster[0], 0x33);
    ring.ClusterFlushed(3);
}

// Reverse play through random clusters: the ring is loaded as the streaming
// engine would (leaving buffer i frees i - 2 for the entry before i - 1's),
// and every period must hold exactly the timeline samples before the last.
TEST(RingReverse, RandomStreamsMatchTheConcatenatedRanges)
{
    std::mt19937 rng(46);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const int entries = 24;
        std::vector<Playlist> list;
        std::vector<unsigned char> timeline;
        std::vector<long> entryStart;
        for (int e = 0; e < entries; ++e) {
            unsigned in = rng() % 2000, len = kN + rng() % 3000;
            if (rng() % 4 == 0)
                len = kN * (1 + rng() % 8);  // periods that end on an edge
            list.emplace_back(ClusterID(0, unsigned(100 + e)), in, in + len);
            entryStart.push_back(long(timeline.size()) / kB);
            for (unsigned p = in; p < in + len; ++p)
                for (int k = 0; k < kB; ++k)
                    timeline.push_back(morva::test::PatternByte(100 + e, p * kB + k));
        }
        AudioBuffer ring(4, kBytes);
        auto load = [&](int index, int e) {
            ring.AudioPlaylist(index, list[size_t(e)]);
            ring.LoadCluster(index, 0);
            for (int i = 0; i < kBytes; ++i)
                ring.AudioData(index)[i] = morva::test::PatternByte(100 + e, (unsigned long)i);
            ring.ClusterLoaded(index, 1);
        };
        int k = entries - 2 - int(rng() % 4);
        ring.InitCue();
        load(1, k - 1);
        load(2, k);
        load(3, k + 1);
        int offset = int(rng() % list[size_t(k)].SampleCount());
        ring.Cue(2, offset);
        int nextBack = k - 2;
        long cursor = entryStart[size_t(k)] + offset;
        while (cursor - kN >= entryStart[3]) {
            AudioBufferMap m;
            m.samples = kN;
            int refill = ring.GetPlaybackPointer(&m, 0);
            std::vector<unsigned char> want(timeline.begin() + (cursor - kN) * kB, timeline.begin() + cursor * kB);
            ASSERT_EQ(morva::test::PeriodBytes(m), want) << "at timeline sample " << cursor;
            ASSERT_EQ(ring.ReadErrors(), 0);
            cursor -= kN;
            if (refill != -1)
                load(refill, nextBack--);
        }
    }
}

// Streams of entries of any length, some shorter than a period: a period
// may cross several entries. The ring is loaded the way the
// streaming engine loads it, at the moment a step frees a buffer (forward:
// leaving i loads i + 2 with the next entry; reverse: i - 2 with the entry
// before), and every period must hold exactly the timeline's samples: no
// entry plays past its out sample or before its in sample.
class ShortEntries : public ::testing::Test, public RefillTarget {
protected:
    void Make(std::mt19937 &rng, int entries)
    {
        list.clear();
        timeline.clear();
        entryStart.clear();
        for (int e = 0; e < entries; ++e) {
            unsigned in = rng() % 2000, len = 0;
            switch (rng() % 8) {
            case 0:
            case 1: len = 1 + rng() % (kN - 1); break;  // shorter than a period
            case 2:
            case 3: len = kN + rng() % (2 * kN); break;
            case 4: len = kN * (1 + rng() % 3); break;  // ends on a period edge
            case 5: len = 1 + rng() % 7; break;         // a few samples
            default: len = kN / 2 + rng() % kN; break;
            }
            list.emplace_back(ClusterID(0, unsigned(100 + e)), in, in + len);
            entryStart.push_back(long(timeline.size()) / kB);
            for (unsigned p = in; p < in + len; ++p)
                for (int k = 0; k < kB; ++k)
                    timeline.push_back(morva::test::PatternByte(100 + e, p * kB + k));
        }
        entryStart.push_back(long(timeline.size()) / kB);
    }
    void Load(int index, int e)
    {
        ring.AudioPlaylist(index, list[size_t(e)]);
        ring.LoadCluster(index, 1);
        if (late)
            return;                                               // the memory keeps what it held
        const int bytes = int(list[size_t(e)].OutSample()) * kB;  // what the entry can play
        for (int i = 0; i < bytes; ++i)
            ring.AudioData(index)[i] = morva::test::PatternByte(100 + e, (unsigned long)i);
        ring.ClusterLoaded(index, 1);
    }
    void RefillBuffer(int index) override
    {
        int e = next;
        next += step;
        if (e >= 0 && e < int(list.size()))
            Load(index, e);
    }
    std::vector<unsigned char> Timeline(long from, long to) const
    {
        return {timeline.begin() + from * kB, timeline.begin() + to * kB};
    }
    AudioBuffer ring{4, kBytes};
    std::vector<Playlist> list;
    std::vector<unsigned char> timeline;
    std::vector<long> entryStart;
    int next = 0, step = 1;
    bool late = false;
};

TEST_F(ShortEntries, ForwardPeriodsHoldExactlyTheTimeline)
{
    std::mt19937 rng(47);
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        const int entries = 60;
        Make(rng, entries);
        int k = 2 + int(rng() % 4);
        while (list[size_t(k)].SampleCount() == 0)
            ++k;
        ring.InitCue();
        Load(1, k - 1);
        Load(2, k);
        Load(3, k + 1);
        next = k + 2;
        step = 1;
        int offset = int(rng() % list[size_t(k)].SampleCount());
        ring.Cue(2, offset);
        long cursor = entryStart[size_t(k)] + offset;
        while (cursor + kN <= entryStart[size_t(entries - 4)]) {
            AudioBufferMap m;
            m.samples = kN;
            ring.GetPlaybackPointer(&m, 1, this);
            ASSERT_EQ(morva::test::PeriodBytes(m), Timeline(cursor, cursor + kN)) << "at timeline sample " << cursor;
            ASSERT_EQ(ring.ReadErrors(), 0);
            cursor += kN;
        }
    }
}

TEST_F(ShortEntries, ReversePeriodsHoldExactlyTheTimelineBackwards)
{
    std::mt19937 rng(48);
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        const int entries = 60;
        Make(rng, entries);
        int k = entries - 3 - int(rng() % 4);
        while (list[size_t(k)].SampleCount() == 0)
            --k;
        ring.InitCue();
        Load(1, k - 1);
        Load(2, k);
        Load(3, k + 1);
        next = k - 2;
        step = -1;
        int offset = int(rng() % list[size_t(k)].SampleCount());
        ring.Cue(2, offset);
        long cursor = entryStart[size_t(k)] + offset;
        while (cursor - kN >= entryStart[4]) {
            AudioBufferMap m;
            m.samples = kN;
            ring.GetPlaybackPointer(&m, 0, this);
            ASSERT_EQ(morva::test::PeriodBytes(m), Timeline(cursor - kN, cursor)) << "at timeline sample " << cursor;
            ASSERT_EQ(ring.ReadErrors(), 0);
            cursor -= kN;
        }
    }
}

// A period over three entries whose last is still loading: the loading
// entry plays silence (never the buffer's old samples), counts once, and
// the samples of the entries in the ring are exact.
TEST_F(ShortEntries, AnEntryStillLoadingInsideAPeriodPlaysSilence)
{
    list = {Playlist(ClusterID(0, 100), 0, 640), Playlist(ClusterID(0, 101), 0, 640),
            Playlist(ClusterID(0, 102), 100, 110), Playlist(ClusterID(0, 103), 0, 640),
            Playlist(ClusterID(0, 104), 0, 640)};
    ring.InitCue();
    Load(1, 0);
    Load(2, 1);
    Load(3, 2);
    ring.Cue(2, 640 - 20);
    next = 3;
    late = true;  // entry 3 goes into buffer 0, which still holds old bytes
    std::memset(ring.AudioData(0), 0x55, kBytes);
    AudioBufferMap m;
    m.samples = kN;
    ring.GetPlaybackPointer(&m, 1, this);
    std::vector<unsigned char> got = morva::test::PeriodBytes(m), want;
    for (int p = 620; p < 640; ++p)
        for (int b = 0; b < kB; ++b)
            want.push_back(morva::test::PatternByte(101, unsigned(p * kB + b)));
    for (int p = 100; p < 110; ++p)
        for (int b = 0; b < kB; ++b)
            want.push_back(morva::test::PatternByte(102, unsigned(p * kB + b)));
    want.resize(size_t(kN * kB), 0);
    EXPECT_EQ(got, want);
    EXPECT_EQ(ring.ReadErrors(), 1);
    // Buffers 0 and 1 were freed in that order, each for the next entry.
    ASSERT_EQ(ring.RefillCount(), 2);
    EXPECT_EQ(ring.Refill(0), 0);
    EXPECT_EQ(ring.Refill(1), 1);
    EXPECT_EQ(ring.PlayIndex(), 0);
    EXPECT_EQ(ring.PlayOffset(), kN - 30);
}
}  // namespace
