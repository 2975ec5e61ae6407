// Takes that other tools place and read right (RecordTakeFixture.h): takes
// punched in off the cluster grid and on it, recorded through the whole engine onto a broadcast-wave volume and read
// back by libsndfile, sox and an independent reader that places each file
// at its time reference (WavePlacement.h). The file's frame 0 lies where
// its time reference says, its data end where the region does, every
// chunk is padded to an even length and RIFF's size is the file's; the
// pattern input lies at the timeline positions the card recorded it at.
// The header's origination time is the second of the punch-in, read off an
// injected clock.
#include <atomic>
#include <ctime>

#include "RecordTakeFixture.h"
#include "WavePlacement.h"
#include "support/FsckTails.h"

using namespace recordtest;

namespace {

std::atomic<long> fakeNow{0};
long FakeClock() { return fakeNow.load(); }

// The unit's clock as the test sets it; the unit's own clock again after.
struct InjectedClock {
    InjectedClock() { RecordStream::Clock(FakeClock); }
    ~InjectedClock() { RecordStream::Clock(nullptr); }
};

std::string LocalText(long when, const char *format)
{
    const time_t t = time_t(when);
    tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// The value sndfile-info --broadcast gives a field ("Name    : value").
std::string Field(const std::string &report, const std::string &name)
{
    const size_t at = report.find(name);
    if (at == std::string::npos)
        return "";
    const size_t colon = report.find(": ", at);
    const size_t end = report.find('\n', at);
    return colon < end ? report.substr(colon + 2, end - colon - 2) : "";
}

TEST_F(RecordTake, ATakeIsPlacedAtItsFrameZeroAndReadWithoutComplaint)
{
    MountVolume("MORVA_BWAV", 3, BootSector::kFAT32);
    if (HasFatalFailure())
        return;
    InjectedClock clock;
    const long long spc = (long long)vol->SamplesPerCluster();
    ASSERT_EQ(spc, 32768);
    const long long zero = SampleNumber::ZeroBias();
    // Punch-ins and punch-outs lie on the card's 64-sample edit grid, as
    // the engine puts them.
    struct Pass {
        const char *what;
        int tracks;
        long long in, length;  // the punch-in (timeline) and the take's length
        long started;          // the clock's second at the punch-in
    } passes[] = {
        // 2,112 samples past a cluster's start: the file's frame 0 is that
        // cluster's start, 2,112 frames before the record point.
        {"2112 past the grid", 4, 16 * spc + 2112, 197376, 1800000000},
        {"6400 past the grid", 2, 40 * spc + 6400, 2 * spc + 6400, 1800003599},
        {"on the grid", 2, 60 * spc, spc + 26752, 1800086399},
    };
    for (const Pass &p : passes) {
        SCOPED_TRACE(p.what);
        const long long in = zero + p.in, out = in + p.length;
        fakeNow = p.started;
        // The file is made when the first cluster is handed over, a second
        // later on this clock.
        ASSERT_NO_FATAL_FAILURE(Record(p.tracks, in - 48000, in, out, [&] { fakeNow = p.started + 1; }));
        std::vector<Take> takes = Takes();
        ASSERT_EQ((int)takes.size(), p.tracks);
        EXPECT_EQ(engine->ErrorHostRecord(), 0);
        ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
        ASSERT_EQ(vol->Update(1), 0);
        for (const Take &take : takes) {
            SCOPED_TRACE(take.track);
            const Region &r = take.region;
            EXPECT_EQ((long long)r.StartSample(), in);
            EXPECT_EQ((long long)r.Length(), p.length);
            EXPECT_EQ(((long long)r.StartSample() - (long long)r.FileOffset()) % spc, 0)
                << "the file starts at a cluster's start";
            const std::string wav = CopyOut(Hex8(r.File().ID()) + ".WAV");
            const waveplace::Placement placed = waveplace::Place(wav, take.track, r.StartSample(), p.length);
            waveplace::ExpectWellFormed(placed);
            waveplace::ExpectPlacesRegion(placed, r);
            EXPECT_EQ(placed.blockAlign, 3);
            EXPECT_EQ(placed.matches, p.length) << placed.report;
            EXPECT_TRUE(waveplace::ReferenceIsText(placed.originatorRef)) << placed.originatorRef;
            int status = 0;
            const std::string bwf = nativetest::Run("sndfile-info --broadcast " + wav, &status);
            EXPECT_EQ(status, 0) << bwf;
            EXPECT_EQ(Field(bwf, "Origination date"), LocalText(p.started, "%Y-%m-%d")) << bwf;
            EXPECT_EQ(Field(bwf, "Origination time"), LocalText(p.started, "%H:%M:%S")) << bwf;
        }
        int status = 0;
        const std::string fsck = FsckReport(&status);
        EXPECT_EQ(morva::test::FsckBeyondMetaTails(fsck), "") << fsck;
        // A fresh list for the next take.
        ASSERT_EQ(engine->MoreClusts(0, 1), 0);
    }
}

}  // namespace
