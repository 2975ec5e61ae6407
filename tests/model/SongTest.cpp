/*
 * Exercises a Song in memory: how it is built from the static defaults, how it stores names and
 * notes, how far its audio reaches and may move, and how it is reset, merged with another song and
 * searched for a file. Defaults are set before a song is constructed, because the constructor
 * reads them. Some results also depend on the globals theRI8, theGrafix and MORVA_grafixWaveFlag.
 * The shared fixture compares the global region count before and after a test, so ownership
 * mistakes fail tests that do not look for them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SongTestSupport.h"
#include "audio/Audio.h"
#include "engine/RI8.h"
#include "model/Region.h"
#include "model/RegionList.h"

using namespace songtest;
using modeltest::DebugCapture;

namespace {

class SongFixture : public ::testing::Test {
protected:
    void SetUp() override { regions = Region::GlobalCount(); }
    // The songs of a test are locals and are gone before this runs, so the count must be back
    // where it started. A higher count means regions were leaked, a lower one that some were
    // released which the test did not make.
    void TearDown() override { EXPECT_EQ(Region::GlobalCount(), regions) << "regions leaked or lost"; }
    SavedSongDefaults saved;
    int regions = 0;
};

// A card that takes two channels a track above 48 kHz.
class DoubleRateAudio : public Audio {
public:
    // 48000 itself still gives 1; the test's 96000 gives 2.
    unsigned long InterleaveFactor(unsigned long rate) const override { return rate > 48000 ? 2 : 1; }
};

}  // namespace

TEST_F(SongFixture, ConstructionTakesDefaultsWithFallbacksForZero)
{
    // The second row has zero in all three defaults and must give 48000, 2 and 85. The third has
    // other nonzero values, so it shows that those fallbacks do not override a real setting.
    struct Case {
        long rate;
        unsigned char floor;
        int fill;
        long wantRate;
        int wantFloor, wantFill;
    } cases[] = {
        {48000, 2, 85, 48000, 2, 85},
        {0, 0, 0, 48000, 2, 85},
        {44100, 5, 100, 44100, 5, 100},
    };
    for (const Case &c : cases) {
        Song::defSampleRate = c.rate;
        Song::defWaveNoiseFloor = c.floor;
        Song::defClusterFillRatio = c.fill;
        Song song(SampleNumber(1234), 0, "PROJECT");
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(song.SampleRate(), c.wantRate);
        EXPECT_EQ(song.WaveNoiseFloor(), c.wantFloor);
        EXPECT_EQ(song.FileFlattenMungeRatio(), c.wantFill);
        EXPECT_EQ((long long)song.SyncOffset(), 1234);
        EXPECT_STREQ(song.Name(), "PROJECT");
    }
}

TEST_F(SongFixture, ConstructionSettingsAndRouting)
{
    Song::defSmpteRate = 3;
    Song::defTimecodeFormat = 2;
    Song::defFFOAOffset = 99;
    Song::defUndoDimension = 25;
    Song song(0, 0, "X");
    EXPECT_EQ(song.SmpteRate(), 3);
    EXPECT_EQ(song.PosSource(), 2);
    EXPECT_EQ(song.StartMarkOffset(), 99);
    EXPECT_EQ(song.UndoDimension(), 25);
    EXPECT_EQ(song.UndoFormat(), 256);
    EXPECT_EQ(song.UndoLevel(), 0);
    EXPECT_EQ(song.PreRoll(), 2);
    EXPECT_EQ(song.PostRoll(), 2);
    EXPECT_EQ(song.BiphaseRate(), 2);
    // 1200 beats in ten minutes are 120 a minute.
    EXPECT_EQ(song.BeatsPerTenMinutes(), 1200);
    EXPECT_EQ(song.BeatsPerBar(), 4);
    EXPECT_EQ(song.BeatsPerWholeNote(), 4);
    EXPECT_EQ(song.VertZoomLevel(), 5);
    EXPECT_EQ(song.HorzZoomLevel(), 5);
    EXPECT_EQ(song.DigitalInRight(), 1);
    EXPECT_EQ(song.DigitalOutRight(), 1);
    EXPECT_EQ(song.DigitalInAllTracksFlag(), 1);
    EXPECT_FALSE(song.DigitalInTracksPref().IsValid());
    EXPECT_TRUE(song.ArmedTrackMask().IsZero());
    EXPECT_EQ(song.NumPoints(), 0);
    EXPECT_TRUE(song.IsEmpty());

    // Inputs repeat after 24 tracks, so index 47 gets input 23. Outputs do not repeat: from index
    // 24 on a track has none, shown as -1.
    struct {
        int track, input, output;
    } routing[] = {{0, 0, 0}, {23, 23, 23}, {24, 0, -1}, {25, 1, -1}, {47, 23, -1}};
    for (const auto &r : routing) {
        EXPECT_EQ(song.InputRouting(r.track), r.input) << r.track;
        EXPECT_EQ(song.OutputRouting(r.track), r.output) << r.track;
    }
    for (int t = 0; t < Song::kTracks; ++t) {
        ASSERT_NE(song.RegionList(t), nullptr);
        EXPECT_TRUE(song.RegionList(t)->IsEmpty());
        EXPECT_EQ(song.RegionList(t)->DebugFlag(), 1);
        EXPECT_STREQ(song.TrackName(t), "");
        EXPECT_EQ(song.SlipSample(t), 0);
    }
    for (int level = 0; level < Song::kUndoLevels; ++level) {
        EXPECT_EQ(song.UndoOperation(level), 0);
        // An unused level starts at the biased zero position, not at a raw 0.
        EXPECT_EQ((long long)song.UndoCurSample(level), SampleNumber::ZeroBias());
    }
    EXPECT_STREQ(song.ProjNotes(0), "");
    EXPECT_STREQ(song.TrackNotes(95), "");
}

TEST_F(SongFixture, StartTimeFromTheDefaultStartMask)
{
    // Start mask 01:00:00:00 at 30 fps: one hour of samples, biased.
    Song::defStartMask = 0x01000000;
    // The start mask is turned into samples with both the frame rate and the sample rate, so all
    // three defaults are set before the song is made.
    Song::defSmpteRate = 5;
    Song::defSampleRate = 48000;
    {
        Song song(0, 0, "");
        EXPECT_EQ((long long)song.StartTime(), Biased(3600LL * 48000));
    }
    // At 96 kHz on a card that interleaves two channels a track, the
    // position counts samples of one channel: 48000 a second.
    DoubleRateAudio card;
    // This is declared after the card it points to, so it is destroyed first.
    modeltest::ScopedAudio audio(&card);
    Song::defSampleRate = 96000;
    Song song(0, 0, "");
    // 96000 divided by the interleave factor 2 is 48000 a second, so the hour comes to the same
    // 172800000 samples as above.
    EXPECT_EQ((long long)song.StartTime(), Biased(3600LL * 48000));
    Song::defStartMask = 0;
    // Changing the default does not reach a song that already exists; the start time moves only
    // when it is worked out again here.
    song.InitStartTime();
    EXPECT_EQ((long long)song.StartTime(), SampleNumber::ZeroBias());
}

TEST_F(SongFixture, DisplayFacadeAndWaveFlagAtConstruction)
{
    // The facade replaces the default zoom level of 5, so the test first makes sure that none is
    // left from elsewhere.
    ASSERT_EQ(theGrafix, nullptr);
    {
        // The inner block ends the facade's life before the second song is made.
        TestGrafix facade(9);
        Song song(0, 0, "");
        EXPECT_EQ(song.VertZoomLevel(), 9);
    }
    // The capture must exist before the song, because the message comes while the song is being
    // constructed.
    DebugCapture log;
    MORVA_grafixWaveFlag = 1;
    Song song(0, 0, "");
    EXPECT_EQ(song.WaveFormFlag(), 1);
    EXPECT_TRUE(log.Contains("Song recorded with waveform flag on"));
}

TEST_F(SongFixture, NamesAreCutAndBlankFilled)
{
    // Twenty letters go in and sixteen stay: the field has 17 bytes, one of them for the
    // terminator.
    Song song(0, 0, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(song.Name(), "ABCDEFGHIJKLMNOP");
    struct {
        // Setter and getter share one name. The types of these two members are what selects the
        // right overload when the table is filled.
        void (Song::*set)(const char *);
        const char *(Song::*get)() const;
        const char *text, *want;
        size_t size;
    } cases[] = {
        {&Song::Name, &Song::Name, "MIX", "MIX", 17},
        {&Song::Reel, &Song::Reel, "REEL123456", "REEL1234", 9},
        {&Song::Version, &Song::Version, "V2", "V2", 9},
        {&Song::Version, &Song::Version, nullptr, "", 9},
    };
    for (const auto &c : cases) {
        (song.*c.set)(c.text);
        const char *stored = (song.*c.get)();
        EXPECT_STREQ(stored, c.want);
        // The bytes after the terminator are blanks.
        for (size_t i = std::strlen(c.want) + 1; i < c.size; ++i)
            EXPECT_EQ(stored[i], ' ') << c.want << " byte " << i;
    }
}

TEST_F(SongFixture, TrackNamesInAndOutOfRange)
{
    Song song(0, 0, "");
    DebugCapture log;
    song.TrackName(47, "A VERY LONG TRACK NAME");
    EXPECT_STREQ(song.TrackName(47), "A VERY LONG TRAC");
    song.SlaveTrackName(191, "LINKED");
    EXPECT_STREQ(song.SlaveTrackName(191), "LINKED");

    // The valid indexes are 0 to 47 for tracks and 0 to 191 for slave tracks. These calls use the
    // first index past each table and one below zero, and must leave the names alone.
    song.TrackName(48, "NO");
    song.TrackName(-1, "NO");
    song.SlaveTrackName(192, "NO");
    // Messages count from 1, so index 48 is reported as 49 and index -1 as 0.
    EXPECT_TRUE(log.Contains("TrackName 49 out of range"));
    EXPECT_TRUE(log.Contains("TrackName 0 out of range"));
    EXPECT_TRUE(log.Contains("SlaveTrackName 193 out of range"));
    // Reading out of range gives an empty string, not a null pointer, so callers can use the
    // result directly.
    EXPECT_STREQ(song.TrackName(48), "");
    EXPECT_STREQ(song.SlaveTrackName(192), "");
    EXPECT_STREQ(song.TrackName(0), "");
}

TEST_F(SongFixture, NotesStayInsideTheirTables)
{
    Song song(0, 0, "");
    DebugCapture log;
    const std::string longText(300, 'n');
    // Project notes have indexes 0 to 98 and track notes 0 to 95. Accepted text loses its trailing
    // blanks and is cut at 255 characters; a null pointer or blanks alone give an empty note.
    struct {
        bool project;
        int index;
        const char *text;
        std::string want;  // read back at that index ("" when refused)
    } cases[] = {
        {true, 0, "first line   ", "first line"},
        {true, 98, longText.c_str(), std::string(255, 'n')},
        {true, 99, "refused", ""},
        {true, -1, "refused", ""},
        {false, 0, "kick", "kick"},
        {false, 95, "last track  ", "last track"},
        {false, 96, "refused", ""},
        {false, 47, nullptr, ""},
        {false, 46, "    ", ""},
    };
    for (const auto &c : cases) {
        if (c.project) {
            song.ProjNotes(c.index, c.text);
            EXPECT_EQ(song.ProjNotes(c.index), c.want) << c.index;
        } else {
            song.TrackNotes(c.index, c.text);
            EXPECT_EQ(song.TrackNotes(c.index), c.want) << c.index;
        }
    }
    EXPECT_TRUE(log.Contains("ProjNotes 100 out of range"));
    EXPECT_TRUE(log.Contains("TrackNotes 97 out of range"));
    // Refused indexes did not spill into their neighbours.
    EXPECT_EQ(std::string(song.ProjNotes(98)), std::string(255, 'n'));
    EXPECT_STREQ(song.TrackNotes(95), "last track");
}

TEST_F(SongFixture, ExtentsOfAnEmptySong)
{
    Song song(0, 0, "");
    EXPECT_EQ(song.HasAudio(), 0);
    // With no audio the start lies beyond the end of time and the end is 0, so the length of 0
    // cannot come from subtracting the two. Code that uses these values must allow for a start
    // later than the end.
    EXPECT_EQ((long long)song.SongStart(), (long long)SampleNumber::BeyondEndOfTime());
    EXPECT_EQ((long long)song.SongEnd(), 0);
    EXPECT_EQ((long long)song.SongLength(), 0);
    // With nothing to push over an edge, even very large moves in either direction are allowed.
    for (long long delta : {-0x4000000LL, -1LL, 0LL, 1LL, 0x7FFFFFFFFFLL})
        EXPECT_EQ(song.CanMoveAudio(delta), 1) << delta;
}

TEST_F(SongFixture, CanMoveAudioAtTheTimelineEdges)
{
    RI8 engine;
    // The limit is a biased position, like the ends of the audio it is compared with.
    engine.LastValidSample(SampleNumber(Biased(1000000)));
    theRI8 = &engine;
    Song song(0, 0, "");
    AddAudio(song, 3, 100, 10);      // biased zero + 100 .. + 109
    AddAudio(song, 40, 5000, 1000);  // .. + 5999
    EXPECT_EQ((long long)song.SongStart(), Biased(100));
    EXPECT_EQ((long long)song.SongEnd(), Biased(5999));
    // Both ends are included: 5999 - 100 + 1 = 5900.
    EXPECT_EQ((long long)song.SongLength(), 5900);

    DebugCapture log;
    // Both edges are exclusive. Moving by -99 brings the first sample to 1, which is allowed,
    // while -100 would put it on 0. Moving by 994000 brings the last sample to 999999; one more
    // would reach the limit of 1000000 and is refused.
    struct {
        long long delta;
        int want;
    } cases[] = {
        {-99, 1}, {-100, 0}, {-101, 0}, {0, 1}, {1000000 - 5999 - 1, 1}, {1000000 - 5999, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(song.CanMoveAudio(SampleNumber(c.delta)), c.want) << c.delta;
    EXPECT_TRUE(log.Contains("Can'tMoveAudio: deltaSamples="));
    // The engine is a local object, so the global pointer must be cleared before the test returns.
    theRI8 = nullptr;
    // Without an engine the provisional 24-hour limit holds.
    EXPECT_EQ(song.CanMoveAudio(SampleNumber(RI8::kProvisionalLastValidSample - Biased(5999) - 1)), 1);
    EXPECT_EQ(song.CanMoveAudio(SampleNumber(RI8::kProvisionalLastValidSample - Biased(5999))), 0);

    song.AddPoint(MakePoint(200, 1));
    song.AddPoint(MakePoint(300, 101, -1));
    // The audio and both kinds of point move together by the same 50 samples: 100 becomes 50, 200
    // becomes 150 and 300 becomes 250.
    song.MoveAudio(SampleNumber(-50));
    EXPECT_EQ((long long)song.SongStart(), Biased(50));
    EXPECT_EQ((long long)song.Point(1, 0)->SongOffset(), Biased(150));
    EXPECT_EQ((long long)song.Point(101, -1)->SongOffset(), Biased(250));
}

TEST_F(SongFixture, ResetKeepsSettingsAndNotes)
{
    // Both modes run on the same contents, so the difference between them is confined to the name,
    // reel, version and track names.
    for (int clearNames : {0, 1}) {
        Song song(0, 0, "NAME");
        song.Reel("R1");
        song.Version("V1");
        song.TrackName(5, "GTR");
        song.SlaveTrackName(100, "SLAVE");
        song.ProjNotes(3, "note");
        song.TrackNotes(5, "track note");
        song.PreRoll(7);
        song.SlipSample(5, 12);
        AddAudio(song, 5, 0, 100);
        song.AddPoint(MakePoint(10, 1));
        song.UndoOperation(2, 2);
        song.UndoList(2, 5, new RegionList(10));
        song.UndoLevel(2);

        song.Reset(clearNames);
        SCOPED_TRACE(clearNames);
        EXPECT_STREQ(song.Name(), clearNames ? "" : "NAME");
        EXPECT_STREQ(song.Reel(), clearNames ? "" : "R1");
        EXPECT_STREQ(song.Version(), clearNames ? "" : "V1");
        EXPECT_STREQ(song.TrackName(5), clearNames ? "" : "GTR");
        // Slave track names stay in both modes, even when the ordinary track names are cleared.
        EXPECT_STREQ(song.SlaveTrackName(100), "SLAVE");
        EXPECT_STREQ(song.ProjNotes(3), "note");
        EXPECT_STREQ(song.TrackNotes(5), "track note");
        EXPECT_EQ(song.PreRoll(), 7);
        // The slip goes back to 0 with the audio of its track, although other settings such as the
        // pre-roll stay.
        EXPECT_EQ(song.SlipSample(5), 0);
        EXPECT_EQ(song.NumPoints(), 0);
        EXPECT_EQ(song.HasAudio(), 0);
        // The track keeps a list object that is merely empty, whereas the undo list below is gone
        // and its slot is null.
        EXPECT_NE(song.RegionList(5), nullptr);
        EXPECT_TRUE(song.RegionList(5)->IsEmpty());
        EXPECT_EQ(song.UndoOperation(2), 0);
        EXPECT_EQ(song.UndoList(2, 5), nullptr);
        EXPECT_EQ(song.UndoLevel(), 0);
    }
}

namespace {

// Two songs with audio, undo lists and points, for the merge cases.
struct MergePair {
    Song self{0, 0, "SELF"};
    // This song is on the heap so that a test can delete it early and check that what was moved
    // out of it survives.
    Song *other = new Song(0, 0, "OTHER");
    RegionList *otherList = nullptr;
    RegionList *otherUndo = nullptr;

    MergePair()
    {
        // This audio starts at 0, earlier than the other song's at 1000, so SongStart tells
        // afterwards whose list is on track 2.
        AddAudio(self, 2, 0, 100, 1);
        self.AddPoint(MakePoint(0, 1));
        self.AddPoint(MakePoint(50, -1));
        self.UndoOperation(0, 2);
        self.UndoList(0, 2, new RegionList(10));

        other->TrackName(2, "OTHER GTR");
        other->SlipSample(2, 33);
        AddAudio(*other, 2, 1000, 100, 2);
        AddAudio(*other, 10, 1000, 100, 3);
        // The addresses are remembered so that the tests can tell a list that changed hands from a
        // copy with the same contents.
        otherList = other->RegionList(2);
        otherUndo = new RegionList(10);
        // The undo lists sit on different levels, 0 here and 1 in the other song, so a merge has
        // to deal with a level that just one side uses.
        other->UndoOperation(1, 5);
        other->UndoList(1, 2, otherUndo);
        other->AddPoint(MakePoint(0, 7, 0, "SAMEPOS"));  // this song has a point there
        other->AddPoint(MakePoint(10, 1, 0, "CLASH"));   // number taken: renumbered
        other->AddPoint(MakePoint(20, -1, 0, "IN"));     // reserved, taken: dropped
        other->AddPoint(MakePoint(30, -2, 0, "OUT"));    // reserved, free: kept
        other->AddPoint(MakePoint(40, 101, -1, "MM"));   // becomes an ordinary point
    }
    ~MergePair() { delete other; }
};

}  // namespace

TEST_F(SongFixture, ConsolidateRefusesMismatchesBeforeChangingAnything)
{
    // With both mismatches present the result is 9, so the format decides before the rate does.
    struct {
        long rate;
        int format;
        int want;
    } cases[] = {
        {44100, 0, 8},  // sample rate mismatch
        {48000, 2, 9},  // audio format mismatch
        {44100, 2, 9},  // both: the format is reported
    };
    for (const auto &c : cases) {
        MergePair pair;
        pair.other->SampleRate(c.rate);
        pair.other->AudioFormat(c.format);
        EXPECT_EQ(pair.self.Consolidate(pair.other, 24, 0), c.want);
        SCOPED_TRACE(c.want);
        EXPECT_EQ(pair.self.NumPoints(), 2);
        EXPECT_EQ(pair.other->NumPoints(), 5);
        // The same pointers must still be in the other song: a refusal may not come after part of
        // the lists has already moved.
        EXPECT_EQ(pair.other->RegionList(2), pair.otherList);
        EXPECT_EQ(pair.other->UndoList(1, 2), pair.otherUndo);
        EXPECT_EQ(pair.self.RegionList(2)->GetCount(), 1);
        EXPECT_STREQ(pair.self.TrackName(2), "");
    }
}

TEST_F(SongFixture, ConsolidateMovesTracksAndEmptiesTheirSlots)
{
    MergePair pair;
    ASSERT_EQ(pair.self.Consolidate(pair.other, 8, 0), 0);
    // Tracks 0 to 7 moved: their slots in the other song are empty.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(pair.other->RegionList(t), nullptr) << t;
    EXPECT_NE(pair.other->RegionList(10), nullptr);
    // The same address shows that the list itself was handed over. The slot left behind must be
    // null, or both songs would hold one list.
    EXPECT_EQ(pair.self.RegionList(2), pair.otherList);
    EXPECT_EQ(pair.self.UndoList(1, 2), pair.otherUndo);
    EXPECT_EQ(pair.other->UndoList(1, 2), nullptr);
    // The other song had no undo list at level 0: this song's is replaced
    // by none.
    EXPECT_EQ(pair.self.UndoList(0, 2), nullptr);
    EXPECT_STREQ(pair.self.TrackName(2), "OTHER GTR");
    EXPECT_EQ(pair.self.SlipSample(2), 33);
    // The earlier audio at 0 was replaced, not joined, so the song now starts with the moved
    // region.
    EXPECT_EQ((long long)pair.self.SongStart(), Biased(1000));

    // Points: the one at a taken position and the taken reserved number
    // are not added; the clashing user number takes the next free number.
    struct {
        int id;
        long long at;
        const char *name;
    } want[] = {{1, 0, ""}, {2, 10, "CLASH"}, {-2, 30, "OUT"}, {101, 40, "MM"}, {-1, 50, ""}};
    // Two points were here and three of the other song's five are added. They are listed by
    // position, not by number, which is why -1 at 50 comes last.
    ASSERT_EQ(pair.self.NumPoints(), 5);
    for (int i = 0; i < 5; ++i) {
        const LocatePoint *p = pair.self.Index2Point(i);
        EXPECT_EQ(p->ID(), want[i].id) << i;
        // The point MM came in with type -1 and must now be 0, like the others.
        EXPECT_EQ(p->Type(), 0) << i;
        EXPECT_EQ((long long)p->SongOffset(), Biased(want[i].at)) << i;
        EXPECT_STREQ(p->Name(), want[i].name) << i;
    }
    // Deleting the other song leaves the moved lists alone.
    delete pair.other;
    // Cleared so that the pair's destructor does not delete the same song again; deleting a null
    // pointer does nothing.
    pair.other = nullptr;
    EXPECT_EQ(pair.self.RegionList(2)->GetCount(), 1);
}

TEST_F(SongFixture, ConsolidateTrackRangeIsBounded)
{
    MergePair pair;
    // Tracks 40 and beyond: only 40 to 47 exist.
    EXPECT_EQ(pair.self.Consolidate(pair.other, 20, 40), 0);
    EXPECT_EQ(pair.other->RegionList(39), pair.other->RegionList(39));
    EXPECT_NE(pair.other->RegionList(39), nullptr);
    EXPECT_EQ(pair.other->RegionList(47), nullptr);
    // A null song and the song itself both return 0 without doing anything. Merging a song with
    // itself must not empty its own slots, which the region count at the end checks.
    EXPECT_EQ(pair.self.Consolidate(nullptr, 48, 0), 0);
    EXPECT_EQ(pair.self.Consolidate(&pair.self, 48, 0), 0);
    EXPECT_EQ(pair.self.RegionList(2)->GetCount(), 1);
}

TEST_F(SongFixture, FileUseAcrossListsAndUndoLevels)
{
    Song song(0, 0, "");
    AddAudio(song, 0, 0, 100, 0x11);
    RegionList *undo = new RegionList(10);
    // This file number appears just in an undo list, so a hit for 0x22 can come only from the
    // search through the levels.
    undo->AddTail(modeltest::MakeRegion(Biased(0), 50, 0x22), DelRegion);
    song.UndoList(4, 1, undo);
    song.UndoOperation(4, 2);
    // The second argument names an undo level to leave out of the search; -1 leaves out none.
    EXPECT_EQ(song.IsFileUsed(FileID(0x11), -1), 1);
    EXPECT_EQ(song.IsFileUsed(FileID(0x22), -1), 1);
    EXPECT_EQ(song.IsFileUsed(FileID(0x22), 4), 0);  // the skipped level
    EXPECT_EQ(song.IsFileUsed(FileID(0x33), -1), 0);
    // A level not in use does not count.
    song.UndoOperation(4, 0);
    EXPECT_EQ(song.IsFileUsed(FileID(0x22), -1), 0);
}
