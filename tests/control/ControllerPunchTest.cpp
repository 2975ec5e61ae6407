// Punch-in and re-punch against the engine double: new regions queued as
// the record streams queue them, taken in by the controller as one RECORD
// level, compared with the timeline model; the crossfade lengths the
// punches get; the take on the clipboard; the re-punch after an undo.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EditFixture.h"
#include "audio/Audio.h"
#include "control/EditPrimitives.h"
#include "engine/RecordStream.h"
#include "model/Clipboard.h"
#include "model/FileMap.h"
#include "support/LogCapture.h"

using namespace controltest;

namespace {

// The punch flags of a new region.
constexpr unsigned kFirst = 1, kLast = 2, kXfadeIn = 4, kXfadeOut = 8;
constexpr unsigned kSeamless = kFirst | kLast, kCrossfaded = kFirst | kLast | kXfadeIn | kXfadeOut;

PhysicalChannelMask Mask(std::initializer_list<int> tracks)
{
    PhysicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}

class PunchTest : public EditTest {
protected:
    // One recorded region: `lead` samples recorded before the punch point
    // and `tail` after its last sample, from offset 0 of `file`.
    struct Take {
        int track;
        long long punchIn, punchLength;
        unsigned long file;
        unsigned flags;
        long long lead = 0, tail = 0;
    };
    void Queue(const Take &t)
    {
        Region r(SampleNumber(t.punchIn - t.lead), FileID(t.file), SampleNumber(0),
                 SampleNumber(t.lead + t.punchLength + t.tail));
        r.PunchStart(SampleNumber(t.punchIn));
        r.PunchEnd(SampleNumber(t.punchIn + t.punchLength - 1));
        engine->AddNewRegion(&r, t.track, t.flags);
    }
    // What the take lays over the model (the whole recorded region).
    static void Lay(Timeline &model, const Take &t)
    {
        model.Lay(t.track, t.punchIn - t.lead, t.lead + t.punchLength + t.tail, t.file, 0);
    }
    std::vector<std::string> Reloads() const
    {
        std::vector<std::string> out;
        for (const auto &op : engine->Ops())
            if (op.rfind("Reload", 0) == 0)
                out.push_back(op);
        return out;
    }
    int Level() const { return song->UndoLevel(); }
    // The track's list, made empty (made first when the track has none).
    RegionList *EmptyList(int track)
    {
        RegionList *list = song->RegionList(track);
        if (!list) {
            list = new RegionList(10);
            song->RegionList(track, list);
        }
        list->DestroyAll();
        return list;
    }
};

}  // namespace

TEST_F(PunchTest, SeamlessPunchIsMergedAndOnlyItsTracksReload)
{
    morva::test::LogCapture log;
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, 4, 3000, nextFile);
    const TimelineState before = model.State();
    const Take a{2, kZero + 900, 600, 500, kSeamless, 40, 30};
    const Take b{3, kZero + 900, 600, 501, kSeamless, 40, 30};
    Queue(a);
    Queue(b);
    engine->ClearOps();
    controller->AsyncNewRegions();
    Lay(model, a);
    Lay(model, b);
    ExpectSongMatches(model, "after the punch");
    EXPECT_FALSE(engine->IsNewRegions());
    EXPECT_EQ(Reloads(), (std::vector<std::string>{"Reload c"}));
    EXPECT_TRUE(controller->ChangedTracks().IsZero());
    EXPECT_EQ(log.Count(" SEAMLESS"), 2);
    EXPECT_EQ(song->UndoOperation(Level()), 1);
    EXPECT_EQ(controller->IsPunchingOut(), 0);
    EXPECT_EQ(controller->Calls().back().name, "SmartDelete");
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    model.State() = before;
    ExpectSongMatches(model, "after the undo");
}

// The cards record a seamless punch into whole clusters; the region holds
// what was recorded and starts and ends inside its file's first and last
// cluster. Where the track plays nothing around it, those clusters are
// played whole (the silence recorded there, the same sound) so that every
// cluster plays at least the fill minimum; where the track plays audio
// there, or the file is not one this recording made, the region stays as
// recorded and the audio around it plays on.
TEST_F(PunchTest, SeamlessTakePlaysItsEdgeClustersWholeOnlyOverSilence)
{
    const long long spc = (long long)RegionList::MaxSamplesPerCluster();
    ASSERT_GT(spc, 16);
    struct Case {
        const char *name;
        long long before, after;  // audio the track plays before and after the take (0: none)
        bool made;                // the take's file is one this recording made
        long long start, end;     // the take's span in the list, from its file's first cluster
    };
    // The take plays spc samples of its file from offset spc / 2: half of
    // each of its two clusters.
    const long long in = spc / 2, out = in + spc;
    const Case cases[] = {
        {"silent around", 0, 0, true, 0, 2 * spc},
        {"audio before", spc / 4, 0, true, in, 2 * spc},
        {"audio after", 0, spc / 4, true, 0, out},
        {"an older file", 0, 0, false, in, out},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordStream::ResetNewFiles();
        const long long origin = kZero + 4 * spc;  // the take file's first cluster on the timeline
        Timeline model(kZero, 8 * spc, 1);         // track 0 alone
        RegionList *list = EmptyList(0);
        if (c.before) {
            list->AddTail(
                new Region(SampleNumber(origin - spc), FileID(7ul), SampleNumber(0), SampleNumber(spc + c.before)),
                DelRegion);
            model.Lay(0, origin - spc, spc + c.before, 7, 0);
        }
        if (c.after) {
            const long long at = origin + 2 * spc - c.after;
            list->AddTail(new Region(SampleNumber(at), FileID(8ul), SampleNumber(0), SampleNumber(spc)), DelRegion);
            model.Lay(0, at, spc, 8, 0);
        }
        const unsigned long file = 9;
        if (c.made)
            RecordStream::NewFilesMap()->Add(file, file);
        Region r(SampleNumber(origin + in), FileID(file), SampleNumber(in), SampleNumber(spc));
        r.PunchStart(SampleNumber(origin + in));
        r.PunchEnd(SampleNumber(origin + out - 1));
        engine->AddNewRegion(&r, 0, kSeamless);
        controller->AsyncNewRegions();
        model.Lay(0, origin + c.start, c.end - c.start, file, c.start);
        ExpectSongMatches(model, c.name);
        // The record points are where the punch was, however much of the
        // file the list plays.
        EXPECT_EQ((long long)controller->MarkRecIn(), origin + in);
        EXPECT_EQ((long long)controller->MarkRecOut(), origin + out);
        const bool whole = c.start == 0 && c.end == 2 * spc;
        EXPECT_EQ(list->Integrity({.boundaries = true, .routine = false}), whole ? 1 : 0);
    }
    RecordStream::ResetNewFiles();
}

// A card whose edit grid is 16 samples (mode 0 down, 1 up).
class GridCard : public Audio {
public:
    SampleNumber EditBoundary(SampleNumber p, int mode) const override
    {
        long long down = p.Sample() & ~15LL;
        return SampleNumber(mode == 1 && down != p.Sample() ? down + 16 : down);
    }
};

// A stop ends a seamless take where the cards stopped, off the edit grid,
// its last cluster too full to be played whole. The region ends on the
// grid: over silence on into its own last cluster, so the lists' checks
// pass and a later cue starts on the grid; where the track plays audio
// right after the stop, back to the grid point before it, the audio
// playing on from there.
TEST_F(PunchTest, AStopOffTheEditGridEndsTheTakeOnTheGrid)
{
    GridCard card;
    const long long spc = (long long)RegionList::MaxSamplesPerCluster();
    ASSERT_GE(spc, 4096);
    // Recorded from the first cluster's start to 703 samples before the
    // second one's end: one sample past a grid point.
    const long long recorded = 2 * spc - 703;
    struct Case {
        const char *name;
        bool audioAfter;  // an older take plays over the stop point
        long long end;    // the take's end in the list, from its file's start
    };
    const Case cases[] = {
        {"silence after", false, recorded + 15},
        {"audio after", true, recorded - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordStream::ResetNewFiles();
        morva::test::LogCapture log;
        const long long origin = kZero + 4 * spc;
        Timeline model(kZero, 8 * spc, 1);
        RegionList *list = EmptyList(0);
        if (c.audioAfter) {
            list->AddTail(new Region(SampleNumber(origin + spc), FileID(8ul), SampleNumber(0), SampleNumber(2 * spc)),
                          DelRegion);
            model.Lay(0, origin + spc, 2 * spc, 8, 0);
        }
        const unsigned long file = 9;
        RecordStream::NewFilesMap()->Add(file, file);
        Region r(SampleNumber(origin), FileID(file), SampleNumber(0), SampleNumber(recorded));
        r.PunchStart(SampleNumber(origin));
        r.PunchEnd(SampleNumber(origin + recorded - 1));
        engine->AddNewRegion(&r, 0, kSeamless);
        controller->AsyncNewRegions();
        model.Lay(0, origin, c.end, file, 0);
        ExpectSongMatches(model, c.name);
        // The record-out mark is set on the grid point before the stop.
        EXPECT_EQ((long long)controller->MarkRecOut(), origin + recorded - 1);
        EXPECT_EQ(log.Count("ends on the edit grid"), 1) << log.Text();
        if (!c.audioAfter) {
            EXPECT_EQ(list->Integrity({.boundaries = true, .routine = false}), 1);
            EXPECT_EQ(log.Count("ASSERT"), 0) << log.Text();
        }
    }
    RecordStream::ResetNewFiles();
}

TEST_F(PunchTest, CrossfadeLengthsFollowRateTracksAndPunchLength)
{
    struct Case {
        long rate;
        int playback;
        unsigned flags;
        long long length;
        unsigned long in, out;  // expected crossfade lengths
    };
    // Punch crossfade 10 ms, done-punch 20 ms.
    const Case cases[] = {
        {48000, 24, kCrossfaded, 48000, 480, 960},
        {192000, 24, kCrossfaded, 48000, 960, 960},    // 5 ms when busy at a high rate
        {192000, 23, kCrossfaded, 48000, 1920, 3840},  // not busy
        {96000, 24, kCrossfaded, 48000, 960, 1920},    // not above 96 kHz
        {48000, 24, kCrossfaded, 1000, 500, 500},      // short: twice a quarter each
        {48000, 24, kFirst | kLast | kXfadeIn, 48000, 480, 0},
        {48000, 24, kFirst | kLast | kXfadeOut, 48000, 0, 960},
    };
    for (const Case &c : cases) {
        morva::test::LogCapture log;
        song->SampleRate(c.rate);
        engine->Playback(c.playback);
        controller->NPEXfadeTime(5, 5, 10, 20);
        const long long start = kZero + 1000;
        Queue({0, start, c.length, 77, c.flags});
        engine->ClearOps();
        controller->AsyncNewRegions();
        char line[160];
        std::snprintf(line, sizeof line, "PunchIn: TR00 IN=%09llx OUT=%09llx XIN=%lu XOUT=%lu\n",
                      start + (long long)(c.in / 2), start + c.length - (long long)(c.out / 2), c.in, c.out);
        EXPECT_EQ(log.Count(line), 1) << c.rate << " " << c.playback << " " << c.length << "\n" << log.Text();
        // A crossfaded punch goes through the edit's hand-over, not a reload.
        EXPECT_TRUE(Reloads().empty()) << c.rate;
    }
}

TEST_F(PunchTest, AbortedRecordingDiscardsRegionsAndOpensNoLevel)
{
    morva::test::LogCapture log;
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, 2, 3000, nextFile);
    const int level = Level();
    const int inEffect = LevelsInEffect();
    Queue({0, kZero + 100, 500, 600, kCrossfaded});
    Queue({1, kZero + 100, 500, 601, kSeamless});
    controller->AbortRecordFlag(1);
    engine->ClearOps();
    controller->AsyncNewRegions();
    ExpectSongMatches(model, "aborted");
    EXPECT_FALSE(engine->IsNewRegions());
    EXPECT_EQ(Reloads(), (std::vector<std::string>{"Reload ffffff:ffffff"}));
    EXPECT_EQ(Level(), level);
    EXPECT_EQ(LevelsInEffect(), inEffect);
    EXPECT_EQ(controller->AbortRecordFlag(), 0);
    EXPECT_EQ(log.Count("***Aborting Record!***"), 1);
}

TEST_F(PunchTest, EqualPunchesOnTwoTracksLeaveATwoTrackTake)
{
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, 4, 3000, nextFile);
    const long long r0 = kZero + 1000, length = 600;
    Queue({0, r0, length, 700, kSeamless, 50, 20});
    Queue({1, r0, length, 701, kSeamless, 50, 20});
    controller->AsyncNewRegions();
    Clipboard *clip = system->Clip();
    EXPECT_EQ(clip->TrackMask(), Mask({0, 1}));
    EXPECT_EQ((long long)clip->Length(), length);
    EXPECT_EQ(clip->SourceSampleRate(), int(song->SampleRate()));
    EXPECT_EQ(clip->SourceAudioFormat(), song->AudioFormat());
    // The copy layout: R0 at time zero plus the 9999 ms handle.
    const long long handle = (long long)M_XfadeTime2Count(9999, int(controller->SampleRate()));
    for (int t : {0, 1}) {
        const RegionList *take = clip->List(t);
        ASSERT_NE(take, nullptr);
        ASSERT_EQ(take->GetCount(), 1);
        EXPECT_EQ((long long)take->StartSample(), kZero + handle - 50);
        EXPECT_EQ((long long)take->Length(), 50 + length + 20);
        EXPECT_EQ(take->GetHead()->File().ID(), 700ul + unsigned(t));
    }
    EXPECT_EQ((long long)controller->MarkRecIn(), r0);
    EXPECT_EQ((long long)controller->MarkRecOut(), r0 + length);
    const NPEData *described = song->UndoNPE(Level());
    EXPECT_EQ(described->FromTracks(), Mask({0, 1}));
    EXPECT_EQ((long long)described->FromStart(), r0);
    EXPECT_EQ((long long)described->FromEnd(), r0 + length);
    EXPECT_EQ(described->EditMode(), 1);
}

TEST_F(PunchTest, UnequalOrOverlongPunchesAreLaidButNotKept)
{
    struct Case {
        const char *what;
        long long secondIn, secondLength;
    };
    const long long in = kZero + 1000, length = 600;
    // The first punch (track 0) is [in, in + length).
    const Case cases[] = {
        {"starts later", in + 10, length - 10},
        {"ends earlier", in, length - 10},
        {"wider at both ends", in - 10, length + 20},
    };
    for (const Case &c : cases) {
        system->Clip()->Reset(SampleNumber(5));
        Timeline model(kZero, 3000, kTracks);
        unsigned long nextFile = 1;
        FillTracks(model, 2, 3000, nextFile);
        const Take a{0, in, length, 800, kSeamless};
        const Take b{1, c.secondIn, c.secondLength, 801, kSeamless};
        Queue(a);
        Queue(b);
        controller->AsyncNewRegions();
        Lay(model, a);
        Lay(model, b);
        ExpectSongMatches(model, c.what);
        const Clipboard *clip = system->Clip();
        EXPECT_TRUE(clip->TrackMask().IsZero()) << c.what;
        EXPECT_EQ((long long)clip->Length(), 0) << c.what;
        EXPECT_EQ(clip->SourceProjNum(), -1) << c.what;
        EXPECT_EQ(clip->SourceSampleRate(), int(song->SampleRate())) << c.what;
        EXPECT_EQ(clip->SourceAudioFormat(), song->AudioFormat()) << c.what;
    }

    morva::test::LogCapture log;
    const long long hour = 3600LL * (long long)controller->SampleRate();
    Queue({2, kZero + 10, hour + 1, 900, kSeamless});
    controller->AsyncNewRegions();
    const RegionList *list = song->RegionList(2);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->FindRegion(SampleNumber(kZero + 10 + hour)), nullptr);
    EXPECT_EQ(list->FindRegion(SampleNumber(kZero + 10 + hour))->File().ID(), 900ul);
    EXPECT_TRUE(system->Clip()->TrackMask().IsZero());
    EXPECT_EQ(log.Count("***Not saving punch to clip--longer than 3600 seconds"), 1);
}

TEST_F(PunchTest, RePunchLaysTheTakeBetweenNewPointsAfterAnUndo)
{
    constexpr long long kSpan = 200000;
    Playable(kSpan);
    Timeline model(kZero, kSpan, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, 3, kSpan, nextFile);
    const TimelineState before = model.State();
    const long long r0 = kZero + 20000, length = 150000, second = (long long)controller->SampleRate();
    const Take a{0, r0, length, 700, kSeamless, 100, 100};
    const Take b{1, r0, length, 701, kSeamless, 100, 100};
    Queue(a);
    Queue(b);
    controller->AsyncNewRegions();
    ASSERT_EQ(system->Clip()->TrackMask(), Mask({0, 1}));
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    model.State() = before;
    ExpectSongMatches(model, "undone");

    // In overwrite mode one second inside each end, on the recorded tracks
    // and on track 2, for which the take holds nothing.
    NPEData record;
    controller->NPEGetData(&record);
    EXPECT_EQ((long long)record.FromStart(), r0);
    record.FromTracks(Mask({0, 1, 2}));
    record.ToStart(SampleNumber(r0 + second));
    record.ToEnd(SampleNumber(r0 + length - second));
    record.EditMode(1);
    record.EditXfadeCount(0);
    controller->NPESetData(&record);
    ASSERT_EQ(controller->NPERePunch(nullptr), err::NoError);
    for (const Take &t : {a, b})
        model.Lay(t.track, r0 + second, length - 2 * second, t.file, t.lead + second);
    ExpectSongMatches(model, "re-punched");
    EXPECT_EQ(song->UndoOperation(Level()), 1);
    EXPECT_EQ(song->UndoList(Level(), 2), nullptr) << "a track without a take is not touched";
    // The take stays for another re-punch.
    EXPECT_EQ(system->Clip()->TrackMask(), Mask({0, 1}));
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    model.State() = before;
    ExpectSongMatches(model, "re-punch undone");
}

TEST_F(PunchTest, RePunchWithoutATakeReturnsOneAndKeepsTheClipboard)
{
    Timeline model(kZero, 3000, kTracks);
    unsigned long nextFile = 1;
    FillTracks(model, 2, 3000, nextFile);
    // A cut's material on the clipboard, and an edit undone that is no
    // recording: neither is a take.
    Clipboard *clip = system->Clip();
    clip->Reset(SampleNumber(123));
    clip->SourceAudioFormat(song->AudioFormat());
    clip->List(5, new RegionList(10));
    SetEdit(Mask({0, 1}), kZero + 100, kZero + 200);
    ASSERT_EQ(controller->NPEErase(nullptr), err::NoError);
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    SetEdit(Mask({0, 1}), kZero + 100, kZero + 200);
    const int level = Level();
    EXPECT_EQ(controller->NPERePunch(nullptr), err::CommandRefused);
    EXPECT_EQ(Level(), level);
    EXPECT_EQ(clip->TrackMask(), Mask({5}));
    EXPECT_EQ((long long)clip->Length(), 123);
    ExpectSongMatches(model, "refused");

    // An undone recording whose take was not kept (unequal punches): the
    // refusal leaves the clipboard from before the recording in place, and
    // a redo brings back the recording's empty one.
    Queue({0, kZero + 100, 500, 600, kSeamless});
    Queue({1, kZero + 150, 400, 601, kSeamless});
    controller->AsyncNewRegions();
    ASSERT_TRUE(clip->TrackMask().IsZero());
    ASSERT_EQ(controller->UndoEdit(), err::NoError);
    ASSERT_EQ(clip->TrackMask(), Mask({5}));
    EXPECT_EQ(controller->NPERePunch(nullptr), err::CommandRefused);
    EXPECT_EQ(clip->TrackMask(), Mask({5}));
    EXPECT_EQ((long long)clip->Length(), 123);
    ASSERT_EQ(controller->RedoEdit(), err::NoError);
    EXPECT_TRUE(clip->TrackMask().IsZero());
}
