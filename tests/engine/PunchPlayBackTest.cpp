// Record, edit and play back end to end: a take recorded through the
// stepped simulated card with an automatic punch between two samples is
// taken into the song by the controller's punch-in, undone and re-punched
// between other points through the controller, and each state is played
// back through the card: the card's output must equal, byte for byte, the
// model (the recorded pattern where the take plays, silence elsewhere).
// The broadcast-wave take reads in libsndfile and the volume passes
// fsck.fat at the end. A second pass recorded over part of a take the
// tracks play takes exactly its span.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "SessionFixture.h"
#include "control/EditPrimitives.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"

using namespace recordtest;

namespace {

class PunchPlayBack : public sessiontest::SessionOn<sessiontest::VolumeKind> {
protected:
    // The model at timeline sample p of track t: the recorded pattern over
    // [from, to), silence elsewhere; a crossfade of `fadeIn` samples from
    // silence at `from` and of `fadeOut` into silence ending at `to`, with
    // the render's 24-bit gain ramps (as tests/engine/data/crossfade_model.py).
    // `shift`: the take plays that many samples after where it was recorded.
    struct Expect {
        long long from = 0, to = 0;
        long long fadeIn = 0, fadeOut = 0;
        long long shift = 0;
    };
    static double Model(int t, long long p, const Expect &e, bool *inFade)
    {
        *inFade = false;
        if (p < e.from || p >= e.to)
            return 0;
        uint32_t raw = sim::HostAudioPlane::PatternSample(t, p - e.shift) & 0xFFFFFF;
        const double v = raw >= (1u << 23) ? double(raw) - double(1u << 24) : double(raw);
        constexpr long long kUnity = 0x7FFFFF;
        long long gain = kUnity;
        if (e.fadeIn && p <= e.from + e.fadeIn) {
            *inFade = true;
            gain = std::min(kUnity, (kUnity / e.fadeIn) * (p - e.from));
        }
        const long long ws = e.to - e.fadeOut;
        if (e.fadeOut && p >= ws - 1) {
            *inFade = true;
            gain = std::min(gain, std::max(0LL, kUnity - (kUnity / e.fadeOut) * std::max(0LL, p - ws)));
        }
        return std::nearbyint(v * double(gain) / double(kUnity));
    }
    // What the card played from `cue` for `periods` periods is the model;
    // it goes to `played` when given.
    void ExpectPlays(long long cue, int periods, const Expect &e, const char *where,
                     std::vector<std::vector<unsigned char>> *played = nullptr)
    {
        SCOPED_TRACE(where);
        auto got = PlayBack(cue, periods);
        if (played)
            *played = got;
        for (int t = 0; t < kTracks; ++t) {
            const std::vector<unsigned char> &b = got[size_t(t)];
            ASSERT_GE(b.size(), size_t(3 * (periods - 4) * Audio::BufferSamples())) << "track " << t;
            int bad = 0;
            for (size_t i = 0; i + 2 < b.size() && bad < 4; i += 3) {
                const long long p = cue + (long long)(i / 3);
                const uint32_t raw = uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16;
                const double v = raw >= (1u << 23) ? double(raw) - double(1u << 24) : double(raw);
                bool inFade = false;
                const double want = Model(t, p, e, &inFade);
                const double diff = std::fabs(v - want);
                if (inFade ? diff > 2 : diff != 0) {
                    ADD_FAILURE() << "track " << t << " sample " << p - e.from << " from the take's start: got " << v
                                  << ", model " << want << (inFade ? " (crossfade)" : "");
                    ++bad;
                }
            }
        }
    }

    // Where the punch of RecordAndPunch lies: the cue, the samples asked
    // for, and the periods that play it from the cue.
    struct Punch {
        long long cue = 0, in = 0, out = 0;
        int periods = 0;
    };
    // Records an automatic punch on two tracks between two samples a
    // little over two clusters apart and takes it in through the
    // controller's punch-in; input monitoring is off after it, so the
    // cards play the song.
    void RecordAndPunch(Punch *p)
    {
        UseSong();
        PlaySong();
        const long long spc = (long long)vol->SamplesPerCluster();
        const long long zero = (long long)SampleNumber(0).Bias();
        p->cue = zero + 48000;
        p->in = p->cue + 6400;
        p->out = p->in + 2 * spc + 6400;
        p->periods = int((p->out - p->cue) / Audio::BufferSamples()) + 4;
        ASSERT_NO_FATAL_FAILURE(Record(kTracks, p->cue, p->in, p->out));
        ASSERT_EQ(engine->Arm(PhysicalChannelMask(), PhysicalChannelMask(), SampleNumber::Immediate()), 0);
        ASSERT_EQ(Pumped([&] { return controller.NPEPunchIn(); }), err::NoError);
    }

    // Records an automatic punch on two tracks, takes it in through the
    // controller, plays it, undoes it, re-punches it between two later
    // points and plays each state; fsck.fat judges the volume at the end.
    // With `wav`, the take's file must read in libsndfile.
    void RecordEditPlay(bool wav)
    {
        Song &song = controller.TheSong();
        // The punch: one RECORD level, the take on both tracks and on the
        // clipboard, record-in and record-out where the card punched (the
        // punch-out on its edit grid).
        Punch punch;
        ASSERT_NO_FATAL_FAILURE(RecordAndPunch(&punch));
        const long long cue = punch.cue, in = punch.in, out = punch.out;
        EXPECT_FALSE(engine->IsNewRegions());
        EXPECT_EQ(song.UndoOperation(song.UndoLevel()), 1);
        EXPECT_EQ(system.Clip()->TrackMask().Tracks(0, 24), 3ul);
        const long long r0 = controller.MarkRecIn(), r1 = controller.MarkRecOut();
        EXPECT_EQ(r0, in);
        EXPECT_LE(r1, out);
        EXPECT_GT(r1, out - 64);
        const int periods = punch.periods;
        // Each track's list keeps the card's edit grid and cluster fill
        // rules, and covers the whole take: the seams are rendered as whole
        // clusters, so it may start before the record-in and end after the
        // record-out, never inside the take.
        for (int t = 0; t < kTracks; ++t) {
            ASSERT_NO_FATAL_FAILURE(sessiontest::ExpectListKeepsItsRules(song, t));
            const RegionList *list = song.RegionList(t);
            EXPECT_LE((long long)list->StartSample(), r0) << t;
            EXPECT_GE((long long)list->EndSample(), r1 - 1) << t;
        }
        // Each end is crossfaded from and into silence over the punch
        // crossfade.
        const long long fade = (long long)M_XfadeTime2Count(5, 48000);
        ExpectPlays(cue, periods, {r0, r1, fade, fade}, "punched");

        // Undone: silence; the take waits in the level.
        ASSERT_EQ(Pumped([&] { return controller.DoUndoEdit(); }), 0);
        for (int t = 0; t < kTracks; ++t)
            EXPECT_TRUE(song.RegionList(t)->IsEmpty()) << t;
        ExpectPlays(cue, periods, {}, "undone");

        // Re-punched between two later points, without crossfades.
        NPEData record;
        controller.NPEGetData(&record);
        ASSERT_EQ((long long)record.FromStart(), r0);
        const long long from = r0 + 64 * 200, to = r1 - 64 * 150;
        record.ToStart(SampleNumber(from));
        record.ToEnd(SampleNumber(to));
        record.EditMode(1);
        record.EditXfadeCount(0);
        controller.NPESetData(&record);
        ASSERT_EQ(Pumped([&] { return controller.DoNPERePunch(nullptr); }), 0);
        ExpectPlays(cue, periods, {from, to}, "re-punched");

        ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
        ASSERT_EQ(vol->Update(1), 0);
        if (wav) {
            const Region *middle = song.RegionList(0)->FindRegion(SampleNumber((from + to) / 2));
            ASSERT_NE(middle, nullptr);
            WaveInfo(middle->File());
        }
        Fsck();
    }
};

// Headerless takes on a native volume; broadcast-wave takes on a volume
// whose clusters the card records on the timeline's cluster grid, where
// each punch seam is rendered apart and the end seam must not render over
// the start seam's fade cluster.
TEST_P(PunchPlayBack, TakePunchedUndoneAndRePunchedPlaysTheModel)
{
    RecordEditPlay(GetParam() == sessiontest::VolumeKind::BroadcastWave);
}

// Moving the song's audio: the card's edit grid decides the offset used,
// the undo history goes, and the moved song played from the moved cue is
// the song before, shifted by that offset, sample for sample: the same
// bytes the card played before the move, and the recorded pattern where
// the take now lies.
TEST_P(PunchPlayBack, MovedAudioPlaysTheSongBeforeShiftedByTheOffset)
{
    Song &song = controller.TheSong();
    Punch punch;
    ASSERT_NO_FATAL_FAILURE(RecordAndPunch(&punch));
    const long long spc = (long long)vol->SamplesPerCluster();
    const long long cue = punch.cue, r0 = controller.MarkRecIn(), r1 = controller.MarkRecOut();
    const int periods = punch.periods;
    const long long fade = (long long)M_XfadeTime2Count(5, 48000);
    std::vector<std::vector<unsigned char>> before, after;
    ASSERT_NO_FATAL_FAILURE(ExpectPlays(cue, periods, {r0, r1, fade, fade}, "before the move", &before));

    // An offset off the grid: the one used comes back, on the grid.
    const long long asked = 3 * spc + 4801;
    SampleNumber delta(asked);
    ASSERT_EQ(Pumped([&] { return controller.DoMoveAudio(&delta); }), err::NoError);
    const long long used = (long long)delta;
    EXPECT_EQ(used, (long long)theAudio->EditBoundary(SampleNumber(asked), 0));
    EXPECT_LE(std::llabs(used - asked), spc);
    for (int level = 0; level < song.UndoDimension(); ++level)
        EXPECT_EQ(song.UndoOperation(level), 0) << "level " << level;
    PlaySong();
    ASSERT_NO_FATAL_FAILURE(
        ExpectPlays(cue + used, periods, {r0 + used, r1 + used, fade, fade, used}, "after the move", &after));
    for (int t = 0; t < kTracks; ++t)
        EXPECT_TRUE(after[size_t(t)] == before[size_t(t)]) << "track " << t << " plays other samples";
    Fsck();
}

// A take recorded and taken in (RecordAndPunch), then a second pass
// recorded over the middle of it on both tracks while they play it: each
// track's new region is exactly the span the pass recorded, on a file that
// holds the second pass's input there, and none of it is counted as a
// record error. Taken in by the controller's punch-in, the song plays the
// first take up to the second pass, the second pass, and the first take
// again after it (the punch seams' crossfades left out of the judgement);
// fsck.fat judges the volume at the end.
TEST_P(PunchPlayBack, ASecondPassOverAPlayedTakeIsItsOwnSpanBetweenTheTake)
{
    Song &song = controller.TheSong();
    Punch punch;
    ASSERT_NO_FATAL_FAILURE(RecordAndPunch(&punch));
    const long long spc = (long long)vol->SamplesPerCluster();
    const long long cue = punch.cue, r0 = controller.MarkRecIn(), r1 = controller.MarkRecOut();
    EXPECT_EQ(engine->ErrorHostRecord(), 0);
    // The second pass: each track's pattern as another channel's would be,
    // so no sample of it equals the first pass's at the same position.
    // The second pass crosses a cluster of the take. On the broadcast-wave
    // volume the card records on the timeline's cluster grid and its punch-
    // out leaves the last cluster more than two thirds full (fsck.fat wants
    // the file to reach into its chain's last table cluster).
    const bool wav = GetParam() == sessiontest::VolumeKind::BroadcastWave;
    const long long in2 = r0 + 64 * 150;
    const long long out2 = wav ? ((in2 / spc + 2) * spc - 1280) / 64 * 64 : in2 + 64 * 550;
    ASSERT_GT(out2 - in2, spc);
    ASSERT_LT(out2 + 64 * 20, r1);
    constexpr int kOther = 16;
    auto second = [](int t, long long p) { return sim::HostAudioPlane::PatternSample(t + kOther, p) & 0xFFFFFF; };
    std::vector<std::shared_ptr<const std::vector<int32_t>>> inputs;
    for (int t = 0; t < kTracks; ++t) {
        auto samples = std::make_shared<std::vector<int32_t>>();
        for (long long p = cue; p < r1 + 8 * Audio::BufferSamples(); ++p)
            samples->push_back(int32_t(second(t, p)));
        inputs.push_back(samples);
    }
    inputOf = [&](int t) {
        sim::ChannelInput input{sim::ChannelInput::File};
        input.samples = inputs[size_t(t)];
        input.origin = cue;
        return input;
    };
    ASSERT_EQ(engine->MoreClusts(0, 1), 0);
    ASSERT_NO_FATAL_FAILURE(Record(kTracks, cue, in2, out2));
    EXPECT_EQ(engine->ErrorHostRecord(), 0) << "the second pass counted record errors";
    // The new regions, judged and put back for the punch-in.
    struct New {
        Region region;
        int track;
        unsigned int fade;
    };
    std::vector<New> taken;
    for (Region *r = nullptr; true;) {
        int track = 0;
        unsigned int fade = 0;
        if (!engine->GetNewRegion(&r, &track, &fade) || !r)
            break;
        taken.push_back({Region(*r), track, fade});
        delete r;
    }
    ASSERT_EQ((int)taken.size(), kTracks);
    ASSERT_EQ(engine->ResetSpaceOnVolumes(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    const long long clusterBytes = (long long)vol->BytesPerAudioCluster();
    for (New &n : taken) {
        SCOPED_TRACE(n.track);
        const Region &r = n.region;
        EXPECT_EQ((long long)r.StartSample(), in2);
        EXPECT_EQ((long long)r.Length(), out2 - in2);
        std::vector<unsigned char> got;
        if (wav) {
            std::string path;
            WaveInfo(r.File(), &path);
            int status = 0;
            const std::string conv = nativetest::Run("sndfile-convert -pcm24 " + path + " " + path + ".raw", &status);
            ASSERT_EQ(status, 0) << conv;
            const std::vector<unsigned char> raw = ReadAll(path + ".raw");
            const size_t from = size_t((long long)r.FileOffset() * 3), bytes = size_t((out2 - in2) * 3);
            ASSERT_GE(raw.size(), from + bytes);
            got.assign(raw.begin() + long(from), raw.begin() + long(from + bytes));
        } else {
            const std::vector<unsigned char> file = ReadAll(CopyOut(Hex8(r.File().ID()) + ".SND"));
            for (long long k = (long long)r.FileOffset(); k < (long long)r.FileOffset() + (out2 - in2); ++k) {
                const size_t at = size_t((k / spc) * clusterBytes + (k % spc) * 3);
                ASSERT_LE(at + 3, file.size());
                got.insert(got.end(), file.begin() + long(at), file.begin() + long(at + 3));
            }
        }
        std::vector<unsigned char> want;
        for (long long p = in2; p < out2; ++p) {
            const uint32_t v = second(n.track, p);
            want.insert(want.end(),
                        {(unsigned char)(v & 0xFF), (unsigned char)(v >> 8 & 0xFF), (unsigned char)(v >> 16)});
        }
        EXPECT_TRUE(got == want) << "the second pass's file holds other samples";
        engine->AddNewRegion(&n.region, n.track, n.fade);
    }
    ASSERT_EQ(engine->MoreClusts(0, 1), 0);
    ASSERT_EQ(engine->Arm(PhysicalChannelMask(), PhysicalChannelMask(), SampleNumber::Immediate()), 0);
    ASSERT_EQ(Pumped([&] { return controller.NPEPunchIn(); }), err::NoError);
    for (int t = 0; t < kTracks; ++t)
        ASSERT_NO_FATAL_FAILURE(sessiontest::ExpectListKeepsItsRules(song, t));

    // Played back: the first take, the second pass, the first take again;
    // a seam is judged from a cluster's width of the edit grid and a
    // crossfade past it.
    const long long fade = (long long)M_XfadeTime2Count(5, 48000);
    const long long grid = 64 + fade;
    const auto played = PlayBack(cue, punch.periods);
    for (int t = 0; t < kTracks; ++t) {
        const std::vector<unsigned char> &b = played[size_t(t)];
        ASSERT_GE(b.size(), size_t(3 * (r1 - cue))) << "track " << t;
        int bad = 0;
        for (long long p = r0 + fade + 1; p < r1 - fade - 1 && bad < 4; ++p) {
            if (std::llabs(p - in2) <= grid || std::llabs(p - out2) <= grid)
                continue;
            const size_t i = size_t(p - cue) * 3;
            const uint32_t v = uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16;
            const bool inSecond = p >= in2 && p < out2;
            const uint32_t want = inSecond ? second(t, p) : (sim::HostAudioPlane::PatternSample(t, p) & 0xFFFFFF);
            if (v != want) {
                ADD_FAILURE() << "track " << t << " plays " << v << " at " << p - in2
                              << " from the second pass's start, " << (inSecond ? "inside" : "outside") << " it, want "
                              << want;
                ++bad;
            }
        }
    }
    Fsck();
}

INSTANTIATE_TEST_SUITE_P(, PunchPlayBack,
                         ::testing::Values(sessiontest::VolumeKind::Native, sessiontest::VolumeKind::BroadcastWave),
                         sessiontest::CaseName());

}  // namespace
