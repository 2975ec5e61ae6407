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
        for (const Take &take : takes) {
            SCOPED_TRACE(take.track);
            const Region &r = take.region;
            EXPECT_EQ((long long)r.StartSample(), p.in);
            EXPECT_EQ((long long)r.Length(), p.out - p.in);
            const std::string name = Hex8(r.File().ID()) + ".WAV";
            const std::string wav = CopyOut(name);
            int status = 0;
            std::string info = nativetest::Run("sndfile-info " + wav, &status);
            EXPECT_EQ(status, 0) << info;
            EXPECT_NE(info.find("Sample Rate : 48000"), std::string::npos) << info;
            EXPECT_NE(info.find("Channels    : 1"), std::string::npos) << info;
            EXPECT_NE(info.find("Bit Width     : 24"), std::string::npos) << info;
            std::string bwf = nativetest::Run("sndfile-info --broadcast " + wav, &status);
            EXPECT_EQ(status, 0) << bwf;
            char ref[64];
            std::snprintf(ref, sizeof ref, "Time ref                 : 0x%09llx", (unsigned long long)(p.in - zero));
            EXPECT_NE(bwf.find(ref), std::string::npos) << bwf;
            EXPECT_NE(bwf.find("Description              : PROJ007"), std::string::npos) << bwf;
            const std::string raw = wav + ".raw";
            std::string conv = nativetest::Run("sndfile-convert -pcm24 " + wav + " " + raw, &status);
            ASSERT_EQ(status, 0) << conv;
            std::vector<unsigned char> got = ReadAll(raw);
            const size_t from = size_t((long long)r.FileOffset() * 3), bytes = size_t((p.out - p.in) * 3);
            ASSERT_GE(got.size(), from + bytes);
            std::vector<unsigned char> piece(got.begin() + long(from), got.begin() + long(from + bytes));
            EXPECT_TRUE(piece == Pattern(take.track, p.in, p.out)) << "track " << take.track;
        }
        Fsck();
        // A fresh list for the next take.
        ASSERT_EQ(engine->MoreClusts(0, 1), 0);
    }
}

}  // namespace

namespace {

// On a plain native volume the take goes to headerless ".SND" files: each
// audio cluster holds SamplesPerCluster() samples at its start.
TEST_F(RecordTake, NativeVolumeTakeHoldsTheRawSamples)
{
    MountVolume("!MORVA!", 1, BootSector::kFAT16);
    if (HasFatalFailure())
        return;
    const long long spc = (long long)vol->SamplesPerCluster();
    const long long clusterBytes = (long long)vol->BytesPerAudioCluster();
    const long long zero = (long long)SampleNumber(0).Bias();
    const long long in = zero + 96000 + 640, out = in + 2 * spc + 3232;  // both on the 64-sample grid
    ASSERT_NO_FATAL_FAILURE(Record(4, zero + 96000, in, out));
    std::vector<Take> takes = Takes();
    ASSERT_EQ(takes.size(), 4u);
    EXPECT_EQ(engine->ErrorHostRecord(), 0);
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    for (const Take &take : takes) {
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
    Fsck();
}

}  // namespace
