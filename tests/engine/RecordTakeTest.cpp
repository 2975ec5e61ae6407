// Takes recorded through the whole engine (RecordTakeFixture.h) onto a
// broadcast-wave and a plain native volume, judged by the peers.
#include "RecordTakeFixture.h"

using namespace recordtest;

namespace {

// 4 tracks, then all 24: one region a track, each broadcast-wave file read
// back by libsndfile holding the pattern of [punch-in, punch-out) at the
// region's offset.
TEST_F(RecordTake, BroadcastWaveTakeIsByteExact)
{
    MountVolume("MORVA_BWAV", 3, BootSector::kFAT32);
    if (HasFatalFailure())
        return;
    const long long spc = (long long)vol->SamplesPerCluster();
    ASSERT_EQ(spc, 32768);
    const long long zero = (long long)SampleNumber(0).Bias();
    struct Pass {
        int tracks;
        long long cue, in, out;
    } passes[] = {
        // Each punch-out leaves its last cluster more than two thirds full:
        // the whole metacluster stays in the file's chain, and fsck.fat
        // counts a file shorter than its chain's last table cluster as an
        // error.
        {4, zero + 48000, zero + 48000 + 6400, zero + 48000 + 6400 + 2 * spc + 6400},
        {24, zero + 480000, zero + 480000 + 12800, zero + 480000 + 12800 + spc + 26752},
    };
    for (const Pass &p : passes) {
        SCOPED_TRACE(p.tracks);
        ASSERT_NO_FATAL_FAILURE(Record(p.tracks, p.cue, p.in, p.out));
        std::vector<Take> takes = Takes();
        ASSERT_EQ((int)takes.size(), p.tracks);
        EXPECT_EQ(engine->ErrorHostRecord(), 0);
        // The free clusters still reserved for the cards go back before the
        // volume is written, as a fresh list's request gives them back.
        ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
        ASSERT_EQ(vol->Update(1), 0);
        std::vector<std::string> names;
        for (const Take &take : takes)
            names.push_back(Hex8(take.region.File().ID()) + ".WAV");
        const std::map<std::string, WaveReading> waves = ReadWaves(names);
        for (const Take &take : takes) {
            SCOPED_TRACE(take.track);
            const Region &r = take.region;
            // The time reference places the file's frame 0: the start of the
            // cluster the take was punched in, the region's offset before it.
            char ref[64];
            std::snprintf(ref, sizeof ref, "Time ref                 : 0x%09llx",
                          (unsigned long long)(p.in - (long long)r.FileOffset() - zero));
            EXPECT_EQ((long long)r.StartSample(), p.in);
            EXPECT_EQ((long long)r.Length(), p.out - p.in);
            const WaveReading &w = waves.at(Hex8(r.File().ID()) + ".WAV");
            EXPECT_EQ(w.infoStatus, 0) << w.info;
            EXPECT_NE(w.info.find("Sample Rate : 48000"), std::string::npos) << w.info;
            EXPECT_NE(w.info.find("Channels    : 1"), std::string::npos) << w.info;
            EXPECT_NE(w.info.find("Bit Width     : 24"), std::string::npos) << w.info;
            EXPECT_EQ(w.broadcastStatus, 0) << w.broadcast;
            EXPECT_NE(w.broadcast.find(ref), std::string::npos) << w.broadcast;
            EXPECT_NE(w.broadcast.find("Description              : PROJ007"), std::string::npos) << w.broadcast;
            ASSERT_EQ(w.convertStatus, 0) << w.info;
            const size_t from = size_t((long long)r.FileOffset() * 3), bytes = size_t((p.out - p.in) * 3);
            ASSERT_GE(w.raw.size(), from + bytes);
            std::vector<unsigned char> piece(w.raw.begin() + long(from), w.raw.begin() + long(from + bytes));
            EXPECT_TRUE(piece == Pattern(take.track, p.in, p.out)) << "track " << take.track;
        }
        Fsck();
        // A fresh list for the next take.
        ASSERT_EQ(engine->MoreClusts(0, 1), 0);
    }
}

// A second take punched in after the first one's punch-out, inside the
// cluster where the first ended: the cards record on into that cluster and
// the record streams continue the first take's file, so the second region
// lies on the same file at the first one's offset plus the distance between
// the punch-ins. The file holds both takes byte-exact; what the first take
// left in the shared cluster is read back before the cluster is written
// again.
TEST_F(RecordTake, ARepunchIntoTheLastClusterContinuesTheFile)
{
    MountVolume("MORVA_BWAV", 3, BootSector::kFAT32);
    if (HasFatalFailure())
        return;
    const long long spc = (long long)vol->SamplesPerCluster();
    const long long cue = (long long)SampleNumber(0).Bias() + 48000;
    const long long in1 = cue + 6400, out1 = cue + 2 * spc + 12800;
    const int tracks = 4;
    ASSERT_NO_FATAL_FAILURE(Record(tracks, cue, in1, out1));
    std::map<int, Region> first;
    for (const Take &take : Takes())
        first.emplace(take.track, take.region);
    ASSERT_EQ((int)first.size(), tracks);
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    ASSERT_EQ(engine->MoreClusts(0, 1), 0);
    // Where the file's clusters lie on the timeline: the first take ended
    // in the file's third cluster; the second punches in a little later in
    // it and ends more than two thirds into its last cluster (the rest of
    // that metacluster stays in the chain, and fsck.fat wants the file to
    // reach into its last table cluster). All on the 64-sample grid.
    const long long fileStart = (long long)first.at(0).StartSample() - (long long)first.at(0).FileOffset();
    ASSERT_EQ((out1 - fileStart) / spc, 2);
    const long long in2 = out1 + 1024, out2 = fileStart + 3 * spc + 26624;
    ASSERT_EQ((in2 - fileStart) / spc, 2);
    ASSERT_NO_FATAL_FAILURE(Record(tracks, cue, in2, out2));
    std::vector<Take> second = Takes();
    ASSERT_EQ((int)second.size(), tracks);
    EXPECT_EQ(engine->ErrorHostRecord(), 0);
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    for (const Take &take : second) {
        SCOPED_TRACE(take.track);
        const Region &r1 = first.at(take.track), &r2 = take.region;
        EXPECT_EQ((long long)r2.StartSample(), in2);
        EXPECT_EQ((long long)r2.Length(), out2 - in2);
        ASSERT_EQ(r2.File().ID(), r1.File().ID()) << "a new file instead of the re-punch";
        EXPECT_EQ((long long)r2.FileOffset(), (long long)r1.FileOffset() + (in2 - in1));
        const std::string wav = CopyOut(Hex8(r2.File().ID()) + ".WAV");
        int status = 0;
        std::string info = nativetest::Run("sndfile-info " + wav, &status);
        EXPECT_EQ(status, 0) << info;
        const std::string raw = wav + ".raw";
        std::string conv = nativetest::Run("sndfile-convert -pcm24 " + wav + " " + raw, &status);
        ASSERT_EQ(status, 0) << conv;
        const std::vector<unsigned char> got = ReadAll(raw);
        struct Piece {
            const Region *region;
            long long in, out;
        } pieces[] = {{&r1, in1, out1}, {&r2, in2, out2}};
        for (const Piece &p : pieces) {
            const size_t from = size_t((long long)p.region->FileOffset() * 3), bytes = size_t((p.out - p.in) * 3);
            ASSERT_GE(got.size(), from + bytes);
            const std::vector<unsigned char> piece(got.begin() + long(from), got.begin() + long(from + bytes));
            EXPECT_TRUE(piece == Pattern(take.track, p.in, p.out)) << "the take punched in at " << p.in - cue;
        }
    }
    Fsck();
}

}  // namespace

namespace {

// On a plain native volume the take goes to headerless ".SND" files: each
// audio cluster holds SamplesPerCluster() samples at its start. A short
// take and one several clusters long (its punch-out well past the clusters
// the card had queued when recording began) both come back whole.
TEST_F(RecordTake, NativeVolumeTakeHoldsTheRawSamples)
{
    MountVolume("!MORVA!", 1, BootSector::kFAT16);
    if (HasFatalFailure())
        return;
    const long long spc = (long long)vol->SamplesPerCluster();
    const long long clusterBytes = (long long)vol->BytesPerAudioCluster();
    const long long zero = (long long)SampleNumber(0).Bias();
    struct Case {
        int tracks;
        long long cue, length;  // both on the 64-sample grid
    };
    const Case cases[] = {
        {4, zero + 96000, 2 * spc + 3232},
        {2, zero + 960000, 938 * 64},
        {2, zero + 1920000, 2444 * 64},
        {2, zero + 2880000, -192},  // punched out 192 samples before a cluster ends
    };
    // A negative length names the punch-out that far before the end of
    // the take's fourth cluster.
    auto outOf = [&](const Case &c) {
        const long long in = c.cue + 640;
        return c.length > 0 ? in + c.length : (in / spc + 4) * spc + c.length;
    };
    // All takes are recorded first: the clusters the engine holds ready
    // for recording stay reserved until the space is reset.
    std::vector<std::vector<Take>> recorded;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const long long in = c.cue + 640, out = outOf(c);
        ASSERT_NO_FATAL_FAILURE(Record(c.tracks, c.cue, in, out));
        recorded.push_back(Takes());
        ASSERT_EQ(recorded.back().size(), size_t(c.tracks));
        EXPECT_EQ(engine->ErrorHostRecord(), 0);
    }
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case &c = cases[n];
        SCOPED_TRACE(c.length);
        const long long in = c.cue + 640, out = outOf(c);
        for (const Take &take : recorded[n]) {
            SCOPED_TRACE(take.track);
            const Region &r = take.region;
            EXPECT_EQ((long long)r.StartSample(), in);
            EXPECT_EQ((long long)r.Length(), out - in);
            char name[16];
            std::snprintf(name, sizeof name, "%08lX.SND", r.File().ID() & 0xFFFFFF);
            std::vector<unsigned char> file = ReadAll(CopyOut(name));
            std::vector<unsigned char> got;
            for (long long k = (long long)r.FileOffset(); k < (long long)r.FileOffset() + (out - in); ++k) {
                const size_t at = size_t((k / spc) * clusterBytes + (k % spc) * 3);
                ASSERT_LE(at + 3, file.size());
                got.insert(got.end(), file.begin() + long(at), file.begin() + long(at + 3));
            }
            EXPECT_TRUE(got == Pattern(take.track, in, out)) << "track " << take.track;
        }
    }
    Fsck();
}

}  // namespace
