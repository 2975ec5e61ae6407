// Copy, paste, cut and move through the controller, then played back by
// the whole engine: the song's region lists cued and started by the engine,
// the play streams feeding the streaming engine, its storage thread reading
// the native volume's clusters from the simulated disk, the audio thread
// moving each period to the stepped audio-only card. From the cue on each
// track's card output must equal, byte for byte, what its region list
// names on the disk image; outside the crossfades that is the ramp value
// the edit's model names, inside them the numpy model (ClipboardFixture.h).
// The edits work on the card's 16-sample grid.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ClipboardFixture.h"
#include "RecordTakeFixture.h"
#include "audio/Audio.h"
#include "control/Controller.h"
#include "filelib/BootSector.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"

namespace {

using clipboardtest::kX;
using clipboardtest::Ramp;
using clipboardtest::Source;

constexpr int kTakeClusters = 4;
constexpr int kTracks = 5;

class ClipboardPlayback : public clipboardtest::ClipboardTest<recordtest::RecordTake> {
protected:
    // The stepped audio-only card and a native volume of 64 KiB clusters
    // of raw 24-bit samples.
    void SetUp() override
    {
        RecordTake::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(MountVolume("!MORVA!", 1, BootSector::kFAT16));
        SetUpClipboard(kTakeClusters);
        ASSERT_EQ(bps, 3);
    }
    void TearDown() override
    {
        StopPump();
        if (engine)
            for (int t = 0; t < kTracks; ++t)
                (void)engine->SetRegionList(t, nullptr);
        TearDownClipboard();
        RecordTake::TearDown();
    }

    // Plays the song from `cue` for at least `samples` samples; the card's
    // output of every track, 3 bytes a sample.
    std::vector<std::vector<unsigned char>> Play(long long cue, long long samples)
    {
        for (int t = 0; t < kTracks; ++t)
            (void)engine->SetRegionList(t, controller.TheSong().RegionList(t));
        auto card = Card();
        card->SetCapture(true);
        StartPump();
        EXPECT_EQ(engine->Cue(SampleNumber(cue)), 0);
        StopPump();
        EXPECT_EQ(engine->Go(1, 0xFFFFFFFFul), 0);
        Service();
        for (int guard = 0; guard < 4000 && (long long)card->Capture(0).size() / 3 < samples; ++guard) {
            EXPECT_TRUE(morva::test::WaitUntil([&] { return card->Transport().rolling; }));
            if (!StepOnce()) {
                ADD_FAILURE() << "the card did not finish a period";
                break;
            }
            Service();
        }
        StartPump();
        EXPECT_EQ(engine->PauseAndWait(SampleNumber::Immediate()), 0);
        StopPump();
        Service();
        std::vector<std::vector<unsigned char>> out;
        for (int t = 0; t < kTracks; ++t)
            out.push_back(card->Capture(t));
        return out;
    }

    // Track t's card output from `cue` on: byte-exact to what its list
    // names on the image at every sample, and outside the crossfades at
    // `joins` the ramp value of `model`.
    void ExpectPlayed(int track, const std::vector<unsigned char> &got, long long cue, long long samples,
                      const std::vector<long long> &joins, const std::function<Source(long long)> &model)
    {
        ASSERT_GE((long long)got.size(), samples * 3) << "track " << track;
        const RegionList *list = controller.TheSong().RegionList(track);
        for (long long k = 0; k < samples; ++k) {
            const long long t = cue + k;
            const uint32_t heard = uint32_t(got[size_t(3 * k)]) | uint32_t(got[size_t(3 * k + 1)]) << 8 |
                                   uint32_t(got[size_t(3 * k + 2)]) << 16;
            ASSERT_EQ(heard, uint32_t(Heard(list, t)) & 0xFFFFFF) << "track " << track << " sample " << t - base;
            if (Crossfaded(t, joins))
                continue;
            const Source s = model(t);
            const uint32_t want = s.take ? uint32_t(Ramp(s.take, s.offset)) & 0xFFFFFF : 0;
            ASSERT_EQ(heard, want) << "track " << track << " sample " << t - base;
        }
    }
};

}  // namespace

TEST_F(ClipboardPlayback, EditedTracksPlayTheModelOnTheCard)
{
    for (int track = 0; track < kTracks; ++track)
        ASSERT_NO_FATAL_FAILURE(LayTake(track, track + 1));

    // The positions asked for lie off the card's 16-sample edit grid; each
    // edit works at the grid position below (Snapped).
    // Track 0 copied over track 1.
    const long long from = Snapped(base + 10000 + 5), length = 20000, at = Snapped(base + 40000 + 9);
    Range(0, from, from + length);
    ASSERT_EQ(controller.DoNPECopy(nullptr), 0);
    Target(1, at);
    ASSERT_EQ(controller.DoNPEPaste(nullptr), 0);
    FadeFiles();
    // A cut on track 2.
    const long long cutFrom = Snapped(base + 20000), cutTo = Snapped(base + 35000);
    Range(2, cutFrom, cutTo);
    ASSERT_EQ(controller.DoNPECut(nullptr), 0);
    FadeFiles();
    // Track 3's range moved onto track 4.
    const long long moveFrom = Snapped(base + spc + 999), moveTo = Snapped(moveFrom + 15000),
                    dest = Snapped(base + 50000 + 3);
    Range(3, moveFrom, moveTo);
    Target(4, dest);
    ASSERT_EQ(controller.DoNPEMove(nullptr), 0);
    FadeFiles();
    ASSERT_EQ(vol->Update(1), 0);

    const long long cue = base + 5000, samples = 70000;
    const std::vector<std::vector<unsigned char>> out = Play(cue, samples);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Card()->LateBuffers(), 0u);

    ExpectPlayed(0, out[0], cue, samples, {}, [&](long long t) { return Take(1, t); });
    ExpectPlayed(1, out[1], cue, samples, {at, at + length}, [&](long long t) {
        return t >= at && t < at + length ? Source{1, from - base + t - at} : Take(2, t);
    });
    ExpectPlayed(2, out[2], cue, samples, {cutFrom},
                 [&](long long t) { return t < cutFrom ? Take(3, t) : Take(3, t + (cutTo - cutFrom)); });
    ExpectPlayed(3, out[3], cue, samples, {moveFrom, moveTo},
                 [&](long long t) { return t >= moveFrom && t < moveTo ? Source{} : Take(4, t); });
    const long long moved = moveTo - moveFrom;
    ExpectPlayed(4, out[4], cue, samples, {dest, dest + moved}, [&](long long t) {
        return t >= dest && t < dest + moved ? Source{4, moveFrom - base + t - dest} : Take(5, t);
    });

    // What plays inside the crossfades is what the numpy model makes.
    {
        auto [in, outw] = Windows(at, at + length - 1);
        const std::string lists = Shifted("old", 2, base) + Shifted("clip", 1, at - (from - base));
        EXPECT_TRUE(ModelAgrees(1, in, "clip", "old", lists));
        EXPECT_TRUE(ModelAgrees(1, outw, "old", "clip", lists));
    }
    {
        const long long end = (long long)theAudio->EditBoundary(SampleNumber::BeyondEndOfTime(), 0);
        const long long in = Windows(cutFrom, end - 1).first;
        EXPECT_TRUE(
            ModelAgrees(2, in, "tail", "old", Shifted("old", 3, base) + Shifted("tail", 3, base - (cutTo - cutFrom))));
    }
    {
        auto [in, outw] = Windows(moveFrom, moveTo - 1);
        EXPECT_TRUE(ModelAgrees(3, in, "-", "old", Shifted("old", 4, base)));
        EXPECT_TRUE(ModelAgrees(3, outw, "old", "-", Shifted("old", 4, base)));
    }
    {
        auto [in, outw] = Windows(dest, dest + moved - 1);
        const std::string lists = Shifted("old", 5, base) + Shifted("moved", 4, dest - (moveFrom - base));
        EXPECT_TRUE(ModelAgrees(4, in, "moved", "old", lists));
        EXPECT_TRUE(ModelAgrees(4, outw, "old", "moved", lists));
    }
    Card()->SetCapture(false);
}
