// A take recorded in each of the song's audio formats, from the transport
// keys through the controller on the whole engine (SessionFixture.h): the
// song's format, recalled as a project's settings are at start-up, decides
// the sample size the card records and the take's file holds, so the
// broadcast-wave header and the samples agree. libsndfile reads the header;
// sox reads the samples at the width the header declares, and they are the
// card's pattern input, narrowed to that width as the card delivers it.
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "SessionFixture.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "support/FsckTails.h"

using namespace recordtest;

namespace {

constexpr unsigned long kNow = 0xFFFFFFFFul;

struct FormatCase {
    sessiontest::VolumeKind kind;
    int format;  // the song's audio format
    int bytes;   // bytes per sample it stores
    const char *bitWidth, *blockAlign;
    const char *name;
};
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

class TakeFormat : public sessiontest::SessionOn<FormatCase> {
protected:
    // The song in the case's format, recalled as at start-up; tracks armed
    // with the pattern inputs, RECORD from stop, three clusters' worth of
    // periods, STOP, all through the controller.
    void RecordFromStop()
    {
        const FormatCase &c = GetParam();
        UseSong();
        controller.TheSong().AudioFormat(c.format);
        (void)controller.RecallProjectSettings();
        ASSERT_EQ(engine->AudioFormat(), c.format);
        ASSERT_EQ(FileSystem::ByteRatio(), unsigned(c.bytes));

        PlaySong();
        const long long cue = (long long)SampleNumber(0).Bias() + 48000;
        PhysicalChannelMask armed;
        for (int t = 0; t < kTracks; ++t) {
            armed.SetTrack(t);
            Card()->SetInput(t, {sim::ChannelInput::Pattern});
        }
        ASSERT_EQ(Pumped([&] { return engine->Cue(SampleNumber(cue)); }), 0);
        controller.CurSample(SampleNumber(cue));
        controller.Arm(armed);
        ASSERT_EQ(engine->Arm(PhysicalChannelMask(), armed, SampleNumber::Immediate()), 0);
        ASSERT_EQ(Pumped([&] { return controller.DoRecord(kNow); }), 0);
        Service();
        const int periods = int(3 * vol->SamplesPerCluster() / Audio::BufferSamples());
        for (int i = 0; i < periods; ++i) {
            ASSERT_TRUE(morva::test::WaitUntil([&] { return Card()->Transport().rolling; }));
            ASSERT_TRUE(StepOnce());
            Service();
        }
        ASSERT_EQ(Pumped([&] { return controller.DoStop(0); }), 0);
        ASSERT_EQ(engine->OpenRecordStreams(), 0);
    }
    // The region of track t that plays the take's own file (the take's
    // ends may be crossfades laid as other files).
    const Region *TakeOf(int t)
    {
        const RegionList *list = controller.TheSong().RegionList(t);
        if (list->IsEmpty())
            return nullptr;
        return list->FindRegion(SampleNumber(((long long)list->StartSample() + (long long)list->EndSample()) / 2));
    }
};

TEST_P(TakeFormat, TheTakesHeaderDeclaresTheSamplesItHolds)
{
    const FormatCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(RecordFromStop());
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);

    for (int t = 0; t < kTracks; ++t) {
        SCOPED_TRACE(t);
        const Region *r = TakeOf(t);
        ASSERT_NE(r, nullptr);
        std::string wav;
        const std::string info = WaveInfo(r->File(), &wav);
        EXPECT_NE(info.find(c.bitWidth), std::string::npos) << info;
        EXPECT_NE(info.find(c.blockAlign), std::string::npos) << info;

        int status = 0;
        const std::string raw = wav + ".raw";
        const std::string sox = nativetest::Run("sox " + wav + " -t raw " + raw, &status);
        ASSERT_EQ(status, 0) << sox;
        const std::vector<unsigned char> got = ReadAll(raw);
        const long long from = (long long)r->StartSample(), length = (long long)r->Length();
        const size_t at = size_t((long long)r->FileOffset() * c.bytes);
        ASSERT_GE(got.size(), at + size_t(length * c.bytes)) << info;
        // The pattern input, narrowed to the file's width: the top bytes of
        // each 24-bit sample.
        const std::vector<unsigned char> pattern = Pattern(t, from, from + length);
        long long matching = 0;
        for (long long i = 0; i < length; ++i) {
            bool same = true;
            for (int k = 0; k < c.bytes; ++k)
                same = same && got[at + size_t(i * c.bytes + k)] == pattern[size_t(i * 3 + 3 - c.bytes + k)];
            matching += same ? 1 : 0;
        }
        EXPECT_EQ(matching, length) << info;
    }
}

// The heartbeats after a stop save the state, and the take goes to the disk
// with it: the disk as a crash would leave it (no unmount, no quit) holds
// each take's file, whole, and a clean table.
TEST_P(TakeFormat, AStoppedTakeIsOnTheDiskAfterTheIdleSave)
{
    const FormatCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(RecordFromStop());
    ASSERT_NE(controller.DirtyMask(), 0) << "the take left nothing to save";
    for (int beat = 0; beat < 3 && controller.DirtyMask() != 0; ++beat)
        (void)Pumped([&] {
            EXPECT_EQ(controller.DoTick(), err::NoError);
            return 0;
        });
    ASSERT_EQ(controller.DirtyMask(), 0);

    // fsck.fat on the disk as the crash leaves it finds only what
    // metacluster allocation always shows and the marks of the clusters
    // still reserved for the next recording (which the next mount frees):
    // no take is lost, cut or cross-linked.
    int status = 0;
    const std::string fsck = FsckReport(&status);
    EXPECT_EQ(morva::test::FsckBeyondMetaTails(fsck, true), "") << fsck;
    for (int t = 0; t < kTracks; ++t) {
        SCOPED_TRACE(t);
        const Region *r = TakeOf(t);
        ASSERT_NE(r, nullptr);
        const std::string info = WaveInfo(r->File());
        EXPECT_NE(info.find(c.bitWidth), std::string::npos) << info;
        // The header's data cover at least the region's samples.
        const size_t at = info.find("data : ");
        ASSERT_NE(at, std::string::npos) << info;
        EXPECT_GE(std::atoll(info.c_str() + at + 7), ((long long)r->FileOffset() + (long long)r->Length()) * c.bytes)
            << info;
    }
}

INSTANTIATE_TEST_SUITE_P(, TakeFormat,
                         ::testing::Values(FormatCase{sessiontest::VolumeKind::BroadcastWave, 0, 2,
                                                      "Bit Width     : 16", "Block Align   : 2", "Pcm16"},
                                           FormatCase{sessiontest::VolumeKind::BroadcastWave, 2, 3,
                                                      "Bit Width     : 24", "Block Align   : 3", "Pcm24"}),
                         sessiontest::CaseName());

}  // namespace
