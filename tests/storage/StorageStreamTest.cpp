// The streaming engine with its storage thread on a pattern disk: random
// forward play lists byte-exact against the concatenated cluster ranges,
// command completion, a full cluster queue, a take over silence recorded
// while an earlier take's write waits, bad entries and closed devices.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "audio/Audio.h"
#include "storage/StreamTestSupport.h"

using morva::test::Kind;
using morva::test::PatternByte;
using morva::test::PatternDevice;
using morva::test::PeriodBytes;
using morva::test::QueueTovel;
using morva::test::TestEngine;
using morva::test::TransfersDone;

namespace {
constexpr int kN = 64;
constexpr int kB = 3;

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tovel = std::make_unique<QueueTovel>();
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        auto d = std::make_unique<PatternDevice>(0);
        disk = d.get();
        storage->SetDevice(0, std::move(d));
        EXPECT_EQ(storage->InitializeThread(), err::NoError);
        engine = std::make_unique<TestEngine>(*storage, *tovel);
    }
    void TearDown() override
    {
        disk->OpenGate();
        storage.reset();
        tovel.reset();
    }
    // With the disk's gate closed: fills the cluster queue with reads for a
    // track nobody plays. The storage thread takes one filler to the gate,
    // which leaves room for one more, so the queue is filled again once it
    // waits there: on a slow machine too the queue is full afterwards.
    void FillClusterQueue()
    {
        RTXMessage filler;
        filler.word[1] = 40;
        filler.word[2] = ClusterID(0, 7).ID();
        auto fill = [&] {
            for (int i = 0; i < Storage::kClusterQueueSize + 1; ++i) {
                storage->IncrementOutstandingAccessCount();
                if (storage->ClusterQueue()->SendMessage(filler, -1) != 0) {
                    storage->DecrementOutstandingAccessCount(1);
                    break;
                }
            }
        };
        fill();
        ASSERT_TRUE(morva::test::WaitUntil([&] { return disk->Waiting() == 1; }, std::chrono::seconds(60)));
        fill();
    }
    // The audio thread's playback call for one track and period.
    std::vector<unsigned char> Play(int track, SampleNumber time)
    {
        AudioBufferMap m;
        m.time = time;
        m.samples = kN;
        // The bytes the period carries are what is judged.
        (void)storage->GetPlaybackPointer(track, &m);
        return PeriodBytes(m);
    }
    // The bytes a play-list entry stands for.
    static void Append(std::vector<unsigned char> &out, const Playlist &e)
    {
        for (unsigned long p = e.InSample(); p < e.OutSample(); ++p)
            for (int k = 0; k < kB; ++k)
                out.push_back(e.IsSilent() ? 0 : PatternByte(e.Cluster().RawCluster(), p * kB + k));
    }

    std::unique_ptr<QueueTovel> tovel;
    std::unique_ptr<Storage> storage;
    PatternDevice *disk = nullptr;
    std::unique_ptr<TestEngine> engine;
};

TEST_F(StreamTest, RandomForwardStreamsPlayTheConcatenatedClusterRanges)
{
    std::mt19937 rng(4646);
    const int tracks[] = {0, 5, 23, 47};
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        std::vector<unsigned char> timeline[4];
        long start[4] = {};
        for (int t = 0; t < 4; ++t) {
            std::vector<Playlist> list;
            for (int e = 0; e < 40; ++e) {
                unsigned in = rng() % 20000, len = kN + rng() % 6000;
                if (rng() % 5 == 0)
                    len = kN * (1 + rng() % 20);
                Playlist entry(ClusterID(0, 1 + rng() % 5000), in, in + len);
                if (rng() % 8 == 0)
                    entry.MakeSilent(len);
                if (e == 2)
                    start[t] = long(timeline[t].size()) / kB;
                if (e >= 1)
                    Append(timeline[t], entry);
                list.push_back(entry);
            }
            engine->StartStream(tracks[t], list);
            unsigned offset = rng() % unsigned(list[2].SampleCount());
            EXPECT_EQ(storage->Cue((unsigned char)tracks[t], 2, offset), err::NoError);
            start[t] += long(offset) - kN;  // the reverse cache moves play one transfer back
        }
        engine->Poll();
        EXPECT_EQ(storage->SetSampleCount(SampleNumber(1000000), 0, 0), err::NoError);
        for (int period = 0; period < 1200; ++period) {
            for (int t = 0; t < 4; ++t) {
                long at = start[t] + long(period) * kN;
                if ((at + kN) * kB > long(timeline[t].size()) - 3 * 6064 * kB)
                    continue;  // stay a few entries inside what was fed
                std::vector<unsigned char> want(timeline[t].begin() + at * kB, timeline[t].begin() + (at + kN) * kB);
                ASSERT_EQ(Play(tracks[t], period * kN), want) << "track " << tracks[t] << " period " << period;
            }
            ASSERT_TRUE(TransfersDone(*storage));
            engine->Poll();
        }
    }
    EXPECT_EQ(engine->Count(71), 0);
    EXPECT_GT(engine->Count(65), 0);
}

TEST_F(StreamTest, CommandCompletesOnceAfterTheLastTransfer)
{
    int busy = -1;
    EXPECT_EQ(storage->GetStatus(1, &busy), err::NoError);
    EXPECT_EQ(storage->GetStatus(0, &busy), err::NoError);
    ASSERT_TRUE(engine->WaitFor(64, 1));
    ASSERT_EQ(engine->Count(64), 1);
    EXPECT_EQ(engine->Of(64)[0].word[0], 64u);
    EXPECT_EQ(storage->GetStatus(0, &busy), err::NoError);  // no command pending: nothing more
    engine->Poll();
    EXPECT_EQ(engine->Count(64), 1);

    // With transfers outstanding the message follows the last one.
    disk->CloseGate();
    engine->StartStream(3, std::vector<Playlist>(8, Playlist(ClusterID(0, 9), 0, 1000)));
    storage->TrackBuffer(3)->InitCue();
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(storage->ReadRequest(3, i, 1), err::NoError);
    EXPECT_EQ(storage->GetStatus(1, &busy), err::NoError);
    EXPECT_EQ(storage->GetStatus(0, &busy), err::NoError);
    engine->Poll();
    EXPECT_EQ(engine->Count(64), 1);
    EXPECT_EQ(storage->CommandState(), 2);
    disk->OpenGate();
    // The message is sent after the last transfer is counted done: wait for
    // it, then see that no second one follows.
    ASSERT_TRUE(TransfersDone(*storage));
    ASSERT_TRUE(engine->WaitFor(64, 2));
    engine->Poll();
    EXPECT_EQ(engine->Count(64), 2);
    EXPECT_EQ(storage->CommandState(), 0);
    EXPECT_EQ(storage->GetStatus(0, &busy), err::NoError);
    EXPECT_EQ(busy, 0);  // the pattern disk counts no activity
}

// A cue of one track at buffer 2 with 8 entries of a full cluster each.
void CueTrack(Storage &storage, TestEngine &engine, int track, std::vector<Playlist> list)
{
    engine.StartStream(track, std::move(list));
    EXPECT_EQ(storage.Cue((unsigned char)track, 2, 1000), err::NoError);
    engine.Poll();
    EXPECT_EQ(storage.SetSampleCount(SampleNumber(100000), 0, 0), err::NoError);
}

TEST_F(StreamTest, FullQueueReadPlaysSilenceThenReportsLateRead)
{
    std::vector<Playlist> list;
    for (int e = 0; e < 12; ++e)
        list.emplace_back(ClusterID(0, unsigned(300 + e)), 0, 2048);
    CueTrack(*storage, *engine, 1, list);
    ASSERT_TRUE(TransfersDone(*storage));
    // The disk stops answering and the queue fills up.
    disk->CloseGate();
    ASSERT_NO_FATAL_FAILURE(FillClusterQueue());
    // Playing on: leaving buffer 2 asks for buffer 0, which cannot be queued.
    std::vector<unsigned char> timeline;
    for (const Playlist &e : list)
        Append(timeline, e);
    long at = 2 * 2048 + 1000 - kN;  // element 0 of the first batch is never played
    int silentPeriods = 0;
    for (int period = 0; period < 3 * 2048 / kN; ++period, at += kN) {
        std::vector<unsigned char> got = Play(1, 0);
        if (at >= 4 * 2048)  // inside buffer 0: the refused load
            silentPeriods += got == std::vector<unsigned char>(got.size(), 0) ? 1 : 0;
        else if (at + kN <= 4 * 2048) {
            ASSERT_EQ(got, std::vector<unsigned char>(timeline.begin() + at * kB, timeline.begin() + (at + kN) * kB));
        }
        engine->Poll();
    }
    EXPECT_GT(silentPeriods, 0);
    EXPECT_GE(engine->Count(71), 1);
    for (const auto &m : engine->Of(71))
        EXPECT_EQ(m.word[0], unsigned(err::DiskReadsTooSlow));
    disk->OpenGate();
    ASSERT_TRUE(TransfersDone(*storage));
}

TEST_F(StreamTest, FullQueueKeepsRecordedClusterUntilItCanBeQueued)
{
    std::vector<Playlist> list;
    for (int e = 0; e < 12; ++e)
        list.emplace_back(ClusterID(0, unsigned(300 + e)), 0, 2048);
    EXPECT_EQ(storage->GroupTracks(0, PhysicalChannelMask::AllTracks(), 0), err::NoError);
    std::vector<ClusterID> free;
    for (int i = 0; i < 64; ++i)
        free.emplace_back(0, unsigned(900 + i));
    engine->StartFreeClusters(0, free);
    CueTrack(*storage, *engine, 2, list);
    ASSERT_TRUE(TransfersDone(*storage));
    disk->CloseGate();
    ASSERT_NO_FATAL_FAILURE(FillClusterQueue());
    // Record one whole cluster (live punch, so no alignment) while the
    // queue is full, then let the disk go on.
    AudioEventList events;
    events.count = 1;
    events.events[0].kind = AudioEventList::PunchIn | AudioEventList::LiveRecordMark;
    events.events[0].tracks.SetTrack(2);
    SampleNumber recordTime = 100000 - 1000 - 3 * kN - 128 + 1000;  // record position's project time
    // What the first record cluster must hold: the cluster read for buffer 2
    // (element 2, cluster 302) with the recorded samples over it.
    std::vector<unsigned char> expect(size_t(disk->ClusterSize()));
    for (size_t i = 0; i < expect.size(); ++i)
        expect[i] = PatternByte(302, i);
    unsigned char *buffer2 = storage->TrackBuffer(2)->AudioData(2);
    for (int period = 0; period < 3 * 2048 / kN; ++period) {
        AudioBufferMap m;
        m.time = recordTime + period * kN;
        m.samples = kN;
        AudioEventList *ev = nullptr;
        if (period == 0) {
            events.events[0].time = m.time;
            ev = &events;
        }
        Play(2, 0);
        // The bytes the period carries are what is judged.
        (void)storage->GetRecordPointer(2, &m, ev);
        for (int part = 0; part < 2; ++part)
            for (int i = 0; m.data[part] && i < m.bytes[part]; ++i) {
                m.data[part][i] = (unsigned char)(0xC0 ^ (period * 7 + part * 3 + i));
                long at = long(m.data[part] + i - buffer2);
                if (at >= 0 && at < long(expect.size()))
                    expect[size_t(at)] = m.data[part][i];
            }
        storage->RecordAudioTransferred(2, 0);
        engine->Poll();
        if (period == 2048 / kN) {
            // Buffer 2 was left some periods ago: its write is still held.
            EXPECT_EQ(storage->TrackBuffer(2)->HasData(2), 1);
            EXPECT_EQ(storage->TrackBuffer(2)->IsWriting(2), 0);
            disk->OpenGate();  // the disk catches up
            // Let it work off the filler before the next period queues the
            // held write, so a slow machine cannot wrap the ring onto it.
            ASSERT_TRUE(morva::test::WaitUntil([&] { return storage->ClusterQueue()->MessageCount() == 0; },
                                               std::chrono::seconds(60)));
        }
        if (period > 2048 / kN) {
            ASSERT_TRUE(TransfersDone(*storage));
        }
    }
    auto clusters = engine->Of(67, 2);
    ASSERT_GE(clusters.size(), 1u);
    ClusterID first(uint32_t(clusters[0].word[0]));
    EXPECT_EQ(first.RawCluster(), 900ul);
    std::vector<unsigned char> written = disk->Written(first.RawCluster());
    ASSERT_EQ(written.size(), size_t(disk->ClusterSize()));
    // The cluster holds what the audio side left in the buffer: nothing of
    // it was refilled or lost while the write waited.
    EXPECT_TRUE(written == expect);
    for (const auto &m : engine->Of(71))
        EXPECT_NE(m.word[0], unsigned(err::DiskWritesTooSlow));
}

// A take over a track that plays nothing is recorded into silence: the
// cluster it lands in holds zeros outside what it recorded, even when the
// ring's buffer was last used by an earlier take whose write was still in
// flight when the new take was cued.
TEST_F(StreamTest, ATakeOverSilenceCuedWhileTheLastWriteWaitsKeepsSilenceAroundIt)
{
    const std::vector<Playlist> silent(12, Playlist(ClusterID(0ul), 0, 2048));
    EXPECT_EQ(storage->GroupTracks(0, PhysicalChannelMask::AllTracks(), 0), err::NoError);
    std::vector<ClusterID> free;
    for (int i = 0; i < 64; ++i)
        free.emplace_back(0, unsigned(900 + i));
    engine->StartFreeClusters(0, free);
    CueTrack(*storage, *engine, 2, silent);
    ASSERT_TRUE(TransfersDone(*storage));
    const SampleNumber recordTime = 100000 - 3 * kN - 128;  // record position's project time at the cue
    unsigned char *buffer2 = storage->TrackBuffer(2)->AudioData(2);
    const size_t clusterBytes = size_t(disk->ClusterSize());
    // Runs `periods` periods from the cue, punching in and out (live, so
    // the punches fall where asked) and recording bytes from `seed`; what
    // lands in buffer 2 goes into `landed`.
    auto take = [&](int in, int out, int periods, unsigned char seed, std::vector<unsigned char> &landed) {
        for (int period = 0; period < periods; ++period) {
            AudioBufferMap m;
            m.time = recordTime + period * kN;
            m.samples = kN;
            AudioEventList events;
            if (period == in || period == out) {
                events.count = 1;
                events.events[0].kind = (period == in ? AudioEventList::PunchIn : AudioEventList::PunchOut) |
                                        AudioEventList::LiveRecordMark;
                events.events[0].tracks.SetTrack(2);
                events.events[0].time = m.time;
            }
            Play(2, 0);
            // What is recorded is judged in the written cluster.
            (void)storage->GetRecordPointer(2, &m, events.count ? &events : nullptr);
            for (int part = 0; part < 2; ++part)
                for (int i = 0; m.data[part] && i < m.bytes[part]; ++i) {
                    m.data[part][i] = (unsigned char)(seed ^ (period * 7 + part * 3 + i) ^ 0x01);
                    const long at = long(m.data[part] + i - buffer2);
                    if (at >= 0 && at < long(landed.size()))
                        landed[size_t(at)] = m.data[part][i];
                }
            storage->RecordAudioTransferred(2, 0);
            engine->Poll();
        }
    };

    // The first take, over most of buffer 2. The disk stops answering, so
    // its write is still in flight when the transport stops.
    disk->CloseGate();
    std::vector<unsigned char> first(clusterBytes, 0);
    take(0, 15, 30, 0xA0, first);
    ASSERT_TRUE(storage->TrackBuffer(2)->IsWriting(2));
    ASSERT_TRUE(morva::test::WaitUntil([&] { return disk->Waiting() == 1; }, std::chrono::seconds(60)));
    const size_t firstReports = engine->Of(67, 2).size();
    ASSERT_GE(firstReports, 1u);

    // A new take from stop: the track is cued again over its silence while
    // that write waits, then the disk catches up.
    CueTrack(*storage, *engine, 2, silent);
    disk->OpenGate();
    ASSERT_TRUE(TransfersDone(*storage));
    ClusterID firstCluster(uint32_t(engine->Of(67, 2)[0].word[0]));
    std::vector<unsigned char> firstWritten = disk->Written(firstCluster.RawCluster());
    ASSERT_EQ(firstWritten, first);  // the earlier take reached the disk whole

    // The second take starts later and ends sooner than the first did in
    // this cluster: around it the first take's samples would still show.
    std::vector<unsigned char> second(clusterBytes, 0);
    take(4, 10, 30, 0x50, second);
    ASSERT_TRUE(TransfersDone(*storage));
    auto reports = engine->Of(67, 2);
    ASSERT_GT(reports.size(), firstReports);
    ClusterID secondCluster(uint32_t(reports[firstReports].word[0]));
    ASSERT_NE(secondCluster.RawCluster(), firstCluster.RawCluster());
    std::vector<unsigned char> written = disk->Written(secondCluster.RawCluster());
    ASSERT_EQ(written.size(), clusterBytes);
    // Outside what the second take recorded: its bytes that are the first
    // take's, and any others that are not silence.
    size_t fromFirstTake = 0, notSilence = 0;
    for (size_t i = 0; i < clusterBytes; ++i)
        if (second[i] == 0 && written[i] != 0)
            ++(written[i] == first[i] ? fromFirstTake : notSilence);
    EXPECT_EQ(fromFirstTake, 0u) << "the new take's cluster carries the earlier take's samples";
    EXPECT_EQ(notSilence, 0u);
    EXPECT_TRUE(written == second);
}

TEST_F(StreamTest, BadEntriesAndClosedDevices)
{
    // A cluster-0 entry plays silence without a disk read.
    int readsBefore = disk->reads.load();
    CueTrack(*storage, *engine, 4, std::vector<Playlist>(8, Playlist(ClusterID(0ul), 0, 4000)));
    ASSERT_TRUE(TransfersDone(*storage));
    EXPECT_EQ(disk->reads.load(), readsBefore);
    for (int period = 0; period < 80; ++period) {
        std::vector<unsigned char> got = Play(4, 0);
        ASSERT_EQ(got, std::vector<unsigned char>(got.size(), 0));
        engine->Poll();
    }
    EXPECT_EQ(engine->Count(71), 0);

    // A write to cluster 0 of a disk ends with 28 and is reported.
    ClusterID zero(1ul, 0ul);
    storage->IncrementOutstandingAccessCount();
    EXPECT_EQ(storage->WriteCluster(4, 0, &zero), err::InvalidCluster);
    engine->Poll();
    ASSERT_EQ(engine->Count(71), 1);
    EXPECT_EQ(engine->Of(71)[0].word[0], unsigned(err::InvalidCluster));

    // Disk 2 has no open device: reads play silence (and count as late),
    // writes post their error.
    CueTrack(*storage, *engine, 6, std::vector<Playlist>(8, Playlist(ClusterID(2, 5), 0, 200)));
    ASSERT_TRUE(TransfersDone(*storage));
    for (int period = 0; period < 10; ++period) {
        std::vector<unsigned char> got = Play(6, 0);
        ASSERT_EQ(got, std::vector<unsigned char>(got.size(), 0));
    }
    engine->Poll();
    EXPECT_GE(engine->Of(71).size(), 2u);
    EXPECT_EQ(engine->Of(71).back().word[0], unsigned(err::DiskReadsTooSlow));
    ClusterID onClosed(2ul, 5ul);
    storage->IncrementOutstandingAccessCount();
    EXPECT_EQ(storage->WriteCluster(6, 1, &onClosed), err::NoSCSIDevice);
    engine->Poll();
    EXPECT_EQ(engine->Of(71).back().word[0], unsigned(err::NoSCSIDevice));
}

TEST(StorageMode, AutomaticNeverGivesDiskIdsToTheAudioOnlyCard)
{
    QueueTovel tovel;
    int savedCards = cardCount;
    cardCount = 1;
    Storage storage(Storage::Automatic);
    cardCount = savedCards;
    EXPECT_EQ(Storage::FirstHostDevice(), 0);
    EXPECT_NE(storage.ResolvedMode(), Storage::CardDrivesDisks);
    unsigned char buffer[512];
    EXPECT_EQ(storage.ReadSectors(3, 0, 1, buffer, nullptr, 512, 45), err::NoSCSIDevice);
}
}  // namespace

namespace {
TEST_F(StreamTest, NewStreamSlipsAndMirrorRequests)
{
    // The first read of a new stream takes element 1 and asks for more
    // lists at once.
    std::vector<Playlist> list;
    for (int e = 0; e < 12; ++e)
        list.emplace_back(ClusterID(0, unsigned(500 + e)), 0, 3000);
    engine->StartStream(9, list);
    storage->TrackBuffer(9)->InitCue();
    EXPECT_EQ(storage->ReadRequest(9, 1, 1), err::NoError);
    EXPECT_EQ(storage->TrackBuffer(9)->AudioPlaylist(1).Cluster().RawCluster(), 501ul);
    engine->Poll();
    auto more = engine->Of(65);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].word[0], 9u | 1u << 16);
    ASSERT_TRUE(TransfersDone(*storage));

    // A slip of tracks 24 to 47 only moves no track buffer and reports 0.
    CueTrack(*storage, *engine, 1, list);
    ASSERT_TRUE(TransfersDone(*storage));
    int index = storage->TrackBuffer(1)->PlayIndex(), offset = storage->TrackBuffer(1)->PlayOffset();
    PhysicalChannelMask high;
    high.Mask(1, 0xFFFFFF);
    unsigned short result = 99;
    EXPECT_EQ(storage->Slip(high, 500, &result), err::NoError);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(storage->TrackBuffer(1)->PlayIndex(), index);
    EXPECT_EQ(storage->TrackBuffer(1)->PlayOffset(), offset);

    // A forward slip into the next cluster reloads the buffer it frees.
    PhysicalChannelMask one;
    one.SetTrack(1);
    int reads = disk->reads.load();
    EXPECT_EQ(storage->Slip(one, 3000, &result), err::NoError);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(storage->TrackBuffer(1)->PlayIndex(), (index + 1) % 4);
    ASSERT_TRUE(TransfersDone(*storage));
    EXPECT_EQ(disk->reads.load(), reads + 1);

    // Mirroring turned off leaves the device with no destination.
    EXPECT_EQ(storage->SetRecordMirror(3, 4), 0);
    EXPECT_EQ(storage->Device(3)->MirrorDevice(), storage->Device(4));
    EXPECT_EQ(storage->SetRecordMirror(3, -1), 0);
    EXPECT_EQ(storage->Device(3)->MirrorDevice(), nullptr);
    EXPECT_EQ(storage->Device(3)->MirrorDest(), -1);
}
}  // namespace

namespace {
// Slips while a stream plays: from each slip on, every period is the
// stream's material moved by exactly the slips so far, sample for sample,
// over many entries after it; a track the slips leave out plays on
// unmoved. The cases: a slip right after a period that crossed into a new
// entry (that period's freed buffer is loading already and must not be
// asked for twice), a slip that crosses into the next entry, a slip back
// into the entry behind and one forward out of it again, and a slip back
// that play then crosses out of by itself.
TEST_F(StreamTest, SlipsMoveThePlayedStreamByExactlyTheirSamples)
{
    // Due once the play position has passed entry `entry`'s start by
    // `after` samples (entry -1: at the next period's end); `amount`
    // samples, or 0: into the next entry by 200.
    struct Slip {
        int entry;
        long after;
        long amount;
    };
    struct Case {
        const char *name;
        std::vector<Slip> slips;
    };
    const Case cases[] = {
        {"after a crossing", {{4, 0, 500}}},
        {"into the next entry", {{4, 640, 0}}},
        {"back and forward again", {{4, 0, -300}, {-1, 0, 300}}},
        {"back, then play crosses on", {{4, 0, -300}}},
        {"after every crossing", {{3, 0, 480}, {4, 0, 480}, {5, 0, -480}, {6, 0, 480}}},
    };
    constexpr int kSlipped = 1, kKept = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        std::vector<Playlist> list;
        std::vector<unsigned char> timeline;
        std::vector<long> starts;  // each entry's start on the timeline
        for (int e = 0; e < 40; ++e) {
            const unsigned in = unsigned(64 * (e * 37 % 50)), length = unsigned(2000 + e * 613 % 1500);
            Playlist entry(ClusterID(0, unsigned(700 + 3 * e)), in, in + length);
            starts.push_back(e >= 1 ? long(timeline.size()) / kB : 0);
            if (e >= 1)
                Append(timeline, entry);
            list.push_back(entry);
        }
        for (int t : {kSlipped, kKept}) {
            engine->StartStream(t, list);
            ASSERT_EQ(storage->Cue((unsigned char)t, 2, 1000), err::NoError);
        }
        engine->Poll();
        ASSERT_EQ(storage->SetSampleCount(SampleNumber(100000), 0, 0), err::NoError);
        ASSERT_TRUE(TransfersDone(*storage));
        engine->Poll();
        // Cued at entry 2's sample 1000; the reverse cache moves play one
        // transfer back.
        const long start = starts[2] + 1000 - kN;
        long pos = start, kept = start;
        size_t next = 0;
        PhysicalChannelMask one;
        one.SetTrack(kSlipped);
        for (int period = 0; period < 600; ++period) {
            auto at = [&](long p) {
                return std::vector<unsigned char>(timeline.begin() + p * kB, timeline.begin() + (p + kN) * kB);
            };
            ASSERT_EQ(Play(kSlipped, period * kN), at(pos)) << "period " << period << " at " << pos;
            ASSERT_EQ(Play(kKept, period * kN), at(kept)) << "period " << period;
            ASSERT_TRUE(TransfersDone(*storage));
            engine->Poll();
            pos += kN;
            kept += kN;
            if (next < c.slips.size() &&
                (c.slips[next].entry < 0 || pos >= starts[size_t(c.slips[next].entry)] + c.slips[next].after)) {
                const Slip &s = c.slips[next++];
                const long amount = s.amount != 0 ? s.amount : starts[size_t(s.entry) + 1] - pos + 200;
                unsigned short refills = 0;
                ASSERT_EQ(storage->Slip(one, int(amount), &refills), err::NoError);
                pos += amount;
                ASSERT_TRUE(TransfersDone(*storage));
                engine->Poll();
            }
        }
        EXPECT_EQ(next, c.slips.size());
        EXPECT_GT(pos, starts[12]) << "play ran over many entries after the slips";
        EXPECT_EQ(engine->Count(71), 0);
    }
}
}  // namespace
