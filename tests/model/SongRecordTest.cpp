// The song's part of a project file: a golden text file read and written
// back, binary round trips, track subsets, notes, older generations of
// binary files, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ModelTestSupport.h"
#include "RecordTestSupport.h"
#include "SongTestSupport.h"
#include "model/Clipboard.h"
#include "model/LocatePoint.h"
#include "model/NPEData.h"
#include "model/RegionList.h"
#include "model/Song.h"

using namespace modeltest;
using namespace recordtest;

namespace {

// Positions in memory carry this bias while files hold plain numbers, so an expected position is Z
// plus the number in the file: StartTime=0000bb80 reads back as Z + 48000.
constexpr long long Z = SampleNumber::ZeroBias();

// Binary mode keeps the \r\n endings that the byte comparisons depend on. A file that cannot be
// opened gives an empty string and no error, so the failure shows up first in the test that uses
// the text.
std::string Fixture(const char *name)
{
    std::ifstream in(std::string(MORVA_TEST_DATA) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stream whose writes of one record header fail, as a full disk would;
// the writes after it go through.
class FailingHeaderStream : public TextFileStream {
public:
    // The record name is kept as a pointer and not copied, so it must outlive the stream.
    FailingHeaderStream(FileVolume *v, const char *name, const char *failing)
        : TextFileStream(v, name, 292, kWrite), failing(failing)
    {}
    // A matching header returns DiskFull before the base class is reached: nothing is written for
    // it, and the base stream does not learn that anything failed.
    err::Code WriteHeader(const char *record) override
    {
        if (std::strcmp(record, failing) == 0)
            return err::DiskFull;
        return TextFileStream::WriteHeader(record);
    }

private:
    const char *failing;
};

}  // namespace

class SongRecords : public RecordFiles {
protected:
    std::unique_ptr<Song> NewSong() { return std::make_unique<Song>(SampleNumber(0), 0, ""); }

    // Reads the golden file into a new song.
    std::unique_ptr<Song> Golden()
    {
        PutBytes("golden.txt", Fixture("song_golden.txt"));
        auto song = NewSong();
        auto s = Open("golden.txt", false, FileStream::kRead, 292);
        // These are EXPECT checks because gtest's ASSERT cannot be used in a function that returns
        // a value. After a failed read the song is still handed back, and the caller's own checks
        // run on it.
        EXPECT_EQ(song->Import(s.get(), 48, 0, -1, 99), 0);
        EXPECT_EQ(song->UndoStatus(), 0);
        return song;
    }
    int ExportText(const Song &song, const std::string &name, unsigned long version = 292, int count = 48,
                   int first = 0, int withAudio = 1)
    {
        auto s = Open(name, false, FileStream::kWrite, version);
        int st = song.Export(s.get(), count, first, withAudio, 99);
        // The stream is closed even when Export fails, and Export's code wins over Close's. An
        // error that appears only at closing therefore still reaches the test.
        int closed = s->Close();
        return st ? st : closed;
    }
    int WriteBinary(const Song &song, const std::string &name, int count = 48, int first = 0)
    {
        auto s = Open(name, true, FileStream::kWrite, 292);
        int st = song.Write(s.get(), count, first);
        int closed = s->Close();
        return st ? st : closed;
    }
    int ReadBinary(Song &song, const std::string &name, int count = 48, int first = 0)
    {
        auto s = std::make_unique<BinaryFileStream>(volume.get(), Path(name).c_str(), 292, FileStream::kRead);
        // A failed open is returned as the status and the song is not touched, so a test sees a
        // single code whether opening or reading refused the file.
        int st = s->Open();
        return st ? st : song.Read(s.get(), count, first, -1);
    }
    int ImportText(Song &song, const std::string &name, int count = 48, int first = 0)
    {
        auto s = std::make_unique<TextFileStream>(volume.get(), Path(name).c_str(), 292, FileStream::kRead);
        int st = s->Open();
        return st ? st : song.Import(s.get(), count, first, -1, 99);
    }

    // Song's defaults are static and outlive a test. TextDefaultsAndConversions changes
    // defSampleRate and has no line of its own that puts it back.
    songtest::SavedSongDefaults defaults;
};

TEST_F(SongRecords, GoldenTextFileReadsAndWritesBackByteForByte)
{
    auto song = Golden();
    EXPECT_STREQ(song->Name(), "Golden Song");
    // This value needs more than 32 bits: it comes out right only if the high half is joined to
    // the low half 0x00000010. The sync offset is compared without the bias, unlike StartTime.
    EXPECT_EQ((long long)song->SyncOffset(), 0x100000010LL);
    EXPECT_EQ((long long)song->StartTime(), Z + 48000);
    EXPECT_EQ(song->StartMarkOffset(), 786432);
    EXPECT_EQ(song->InputRouting(0), 47);
    EXPECT_EQ(song->OutputRouting(30), -1);
    EXPECT_EQ(song->DigitalInTracksPref(), LogicalChannelMask(0xF0, 0x800001));
    EXPECT_STREQ(song->TrackName(25), "Vox Lead");
    EXPECT_EQ(song->SlipSample(25), -3);
    ASSERT_EQ(song->NumPoints(), 3);
    EXPECT_EQ(song->Index2Point(2)->ID(), 101);
    EXPECT_EQ((long long)song->Index2Point(2)->SongOffset(), Z + 0x1FFFFFFF0LL);
    EXPECT_EQ(song->Index2Point(2)->Type(), -1);
    // A span gives its first and last sample, both included, and then the file number. Z - 100 to
    // Z + 399 is 500 samples that begin before the zero position, so a negative number has to
    // survive the trip.
    EXPECT_EQ(Spans(*song->RegionList(25)), (std::vector<Span>{{Z - 100, Z + 399, 0x12, 0}}));
    EXPECT_EQ(song->BeatsPerBar(), 3);
    EXPECT_STREQ(song->ProjNotes(3), "Fourth");
    EXPECT_STREQ(song->TrackNotes(95), "last track note");
    // The undo level, its parameters and its clipboard.
    EXPECT_EQ(song->UndoDimension(), 10);
    EXPECT_EQ(song->UndoLevel(), 0);
    EXPECT_EQ(song->UndoOperation(0), 2);
    // Undo masks hold one bit a track and 24 tracks a word: 4 is bit 2 of the first word, which is
    // track index 2.
    EXPECT_EQ(song->UndoMask(0), PhysicalChannelMask(4, 0));
    ASSERT_NE(song->UndoNPE(0), nullptr);
    EXPECT_EQ(song->UndoNPE(0)->EditXfadeCount(), 960);
    EXPECT_EQ((long long)song->UndoNPE(0)->PastePoint(0), Z + 9000);
    ASSERT_NE(song->UndoClip(0), nullptr);
    EXPECT_EQ(song->UndoClip(0)->TrackMask(), PhysicalChannelMask(4, 0));

    ASSERT_EQ(ExportText(*song, "again.txt"), 0);
    EXPECT_EQ(FirstDifference(Bytes("again.txt"), Fixture("song_golden.txt")), -1);
}

TEST_F(SongRecords, BinaryRoundTripIsBitIdentical)
{
    auto song = Golden();
    ASSERT_EQ(WriteBinary(*song, "one.bin"), 0);
    auto back = NewSong();
    ASSERT_EQ(ReadBinary(*back, "one.bin"), 0);
    EXPECT_EQ(back->UndoStatus(), 0);
    ASSERT_EQ(WriteBinary(*back, "two.bin"), 0);
    // Equal binaries alone would not show a field that is dropped by both writes. That is why the
    // song read back is also exported as text and held against the golden file.
    EXPECT_EQ(FirstDifference(Bytes("one.bin"), Bytes("two.bin")), -1);
    // And the binary trip loses nothing the text form carries.
    ASSERT_EQ(ExportText(*back, "back.txt"), 0);
    EXPECT_EQ(FirstDifference(Bytes("back.txt"), Fixture("song_golden.txt")), -1);
}

TEST_F(SongRecords, TrackSubsets)
{
    auto song = Golden();
    // Tracks 25 to 48 written as the file's tracks 1 to 24.
    ASSERT_EQ(ExportText(*song, "upper.txt", 292, 24, 24), 0);
    const std::string text = Bytes("upper.txt");
    // Track index 25 less the first track 24 gives entry 01. Its slip of -3 is written as the
    // 32-bit value fffffffd.
    EXPECT_NE(text.find("TrackName01=Vox Lead\r\n"), std::string::npos);
    EXPECT_NE(text.find("TrackName23=Last\r\n"), std::string::npos);
    // Entry 24 lies past the 24 exported tracks, yet its key is written with an empty name.
    EXPECT_NE(text.find("TrackName24=\r\n"), std::string::npos);
    EXPECT_NE(text.find("SlipBuffer01=fffffffd\r\n"), std::string::npos);
    EXPECT_NE(text.find("InputRouting00=0000002f\r\n"), std::string::npos) << "routing is not shifted";

    // A 48-track binary file read as 24 tracks into tracks 25 to 48.
    ASSERT_EQ(WriteBinary(*song, "all.bin"), 0);
    auto split = NewSong();
    // Index 0 lies outside the target range 24 to 47, so this name must survive the read.
    split->TrackName(0, "mine");
    ASSERT_EQ(ReadBinary(*split, "all.bin", 24, 24), 0);
    EXPECT_STREQ(split->TrackName(24), "Kick");
    EXPECT_STREQ(split->TrackName(25), "Snare");
    EXPECT_STREQ(split->TrackName(0), "mine");
    EXPECT_EQ(split->SlipSample(24), 12);
    EXPECT_EQ(Spans(*split->RegionList(24)), Spans(*song->RegionList(0)));
    // 49 - 25 is index 24 again. Two regions there show that the comparison above did not merely
    // match two empty lists.
    EXPECT_TRUE(Spans(*split->RegionList(49 - 25)).size() == 2);
    EXPECT_EQ(split->RegionList(0)->GetCount(), 0);
    // The file's mask has bit 2 of the first word set; moved up by 24 tracks it becomes bit 2 of
    // the second word.
    EXPECT_EQ(split->UndoMask(0), PhysicalChannelMask(0, 4)) << "undo lists follow the tracks";

    // Without audio: 48 empty lists and slips of 0.
    ASSERT_EQ(ExportText(*song, "noaudio.txt", 292, 48, 0, 0), 0);
    const std::string bare = Bytes("noaudio.txt");
    EXPECT_EQ(bare.find("SlipBuffer00=0000000c"), std::string::npos);
    size_t lists = 0, empty = 0;
    // Stepping one character past each hit lets the search find the next header instead of the
    // same one again.
    for (size_t at = 0; (at = bare.find("BEGIN=RegionList\r\n", at)) != std::string::npos; ++at) {
        ++lists;
        // The first RegionCount after a header belongs to that list. 20 is the length of the whole
        // entry, 12 characters of key and equals sign plus 8 digits, and a match adds 1.
        empty += bare.compare(bare.find("RegionCount=", at), 20, "RegionCount=00000000") == 0;
    }
    EXPECT_EQ(lists, 48u + 2u) << "48 track lists and the undo level's two";
    // Two of the 50 lists are not empty, so leaving out the audio clears the track lists but not
    // the lists of the undo level.
    EXPECT_EQ(empty, 48u);
}

TEST_F(SongRecords, NoteTotals)
{
    auto song = NewSong();
    ASSERT_EQ(ExportText(*song, "none.txt"), 0);
    std::string text = Bytes("none.txt");
    EXPECT_NE(text.find("ProjNotesTotalLen=00000000\r\n"), std::string::npos);
    // With no text the total is written alone, and the keys for the line count and the lines are
    // left out.
    EXPECT_EQ(text.find("ProjNotesLines"), std::string::npos);
    song->ProjNotes(0, "ab");
    ASSERT_EQ(ExportText(*song, "one.txt"), 0);
    text = Bytes("one.txt");
    EXPECT_NE(text.find("ProjNotesTotalLen=0000000f\r\nProjNotesLines=00000001\r\nProjNotesLineNumber=00000001\r\n"
                        "ProjNotesLineLen01=00000002\r\nProjNotesLine01=ab\r\n"),
              std::string::npos);
    // The fixed 4 counts once for all lines: (2+1+8) + (4+1+8) + 4 = 28.
    song->ProjNotes(2, "four");
    ASSERT_EQ(ExportText(*song, "two.txt"), 0);
    // Indexes 0 and 2 hold text and index 1 is blank: the line count is 2, the lines with text,
    // and not the highest line number.
    EXPECT_NE(Bytes("two.txt").find("ProjNotesTotalLen=0000001c\r\nProjNotesLines=00000002\r\n"), std::string::npos);
}

TEST_F(SongRecords, TextDefaultsAndConversions)
{
    // The golden file without some keys.
    std::string text = Fixture("song_golden.txt");
    auto drop = [&](const std::string &key) {
        // The leading line break and the trailing equals sign pin the whole key, so
        // DigitalInTracksPref does not match DigitalInTracksPrefHigh.
        size_t at = text.find("\r\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        // The erase starts after the line break that was found. Counting from at, two characters
        // earlier, makes the length take in the line's own \r\n, so no blank line stays behind.
        text.erase(at + 2, text.find("\r\n", at + 2) - at);
    };
    drop("InputRouting07");
    drop("DigitalInTracksPref");
    drop("DigitalInTracksPrefHigh");
    drop("SampleRate");
    size_t smo = text.find("StartMarkOffset=");
    // 24 is the 16 characters of the key and equals sign plus 8 digits, so the replacement has the
    // same length as the entry.
    text.replace(smo, 24, "StartMarkOffset=0000000f");
    PutBytes("defaults.txt", text);
    // This is set before the song is made, because the constructor also takes its rate from this
    // default.
    Song::defSampleRate = 44100;
    auto song = NewSong();
    ASSERT_EQ(ImportText(*song, "defaults.txt"), 0);
    // A missing routing key gives the track its own index. Entry 8 still has the file's value 39,
    // so the gap does not shift what follows.
    EXPECT_EQ(song->InputRouting(7), 7);
    EXPECT_EQ(song->InputRouting(8), 39);
    EXPECT_FALSE(song->DigitalInTracksPref().IsValid());
    EXPECT_EQ(song->SampleRate(), 44100);
    // The small value 15 in the file is scaled on reading: 15 * 65536 = 983040.
    EXPECT_EQ(song->StartMarkOffset(), 983040);
}

TEST_F(SongRecords, OldTextGenerationHoldsTwentyFourTracks)
{
    auto song = Golden();
    ASSERT_EQ(ExportText(*song, "v291.txt", 291), 0);
    const std::string text = Bytes("v291.txt");
    size_t lists = 0;
    for (size_t at = 0; (at = text.find("BEGIN=RegionList\r\n", at)) != std::string::npos; ++at)
        ++lists;
    EXPECT_EQ(lists, 24u + 2u);
    auto back = NewSong();
    // The import asks for 48 tracks but the file holds 24. This name shows that a track beyond the
    // file's own keeps what it had.
    back->TrackName(25, "kept");
    ASSERT_EQ(ImportText(*back, "v291.txt"), 0);
    EXPECT_STREQ(back->TrackName(1), "Snare");
    EXPECT_STREQ(back->TrackName(25), "kept");
    // The golden song has a region on this track; its absence here shows that the export for 291
    // dropped it.
    EXPECT_EQ(back->RegionList(25)->GetCount(), 0);
    EXPECT_EQ(Spans(*back->RegionList(0)), Spans(*song->RegionList(0)));
}

namespace {

// Builds a binary song of an older version from the record layout: every
// list empty, no undo section, one locate point.
std::string OldSong(int version, bool withNotes, uint32_t ratio = 100, uint32_t startTime = 0xFFFFFFF0)
{
    // Positions take 64 bits from version 289 on and 32 bits before that.
    const bool wide = version > 288;
    // Per-track tables have 24 entries up to version 291 and 48 from 292.
    const int entries = version <= 291 ? 24 : 48;
    std::string b = Le32(uint32_t(version));
    // The length does not count the zero byte that follows the characters, so "R1" takes 4 + 2 + 1
    // = 7 bytes.
    auto text = [&](const std::string &t) { b += Le32(uint32_t(t.size())) + t + std::string(1, '\0'); };
    // The low word comes first, and the high word follows only in the wide layout.
    auto pos = [&](long long v) {
        b += Le32(uint32_t(v));
        if (wide)
            b += Le32(uint32_t((unsigned long long)v >> 32));
    };
    text("Old Song");
    text("R1");
    text("V1");
    // The low word is 0xFFFFFFF0 in both layouts. The wide one adds a high word of 0, which makes
    // it a large positive number, while 32 bits alone read as -16.
    pos(wide ? (long long)startTime : (long long)(int32_t)startTime);
    pos(0);
    // SyncSignFlag .. UndoFormat.
    for (uint32_t v : {0u, 44100u, 1u, 0u, 1u, 1u, 1u, 0u, 0u, 0u, 0u, 2u, 2u, 2u, 0u, 1u, 0u, 0u, 0u, 0u})
        b += Le32(v);
    // The length must be given: the literal starts with a zero byte, and without the 4 the string
    // would be empty.
    b += std::string("\x00\x02\x05\x00", 4);
    b += Le32(0);  // DamselModeUsed
    if (version >= 290) {
        // The numbers run from 100 so that a position in the table can be told from its value: the
        // test looks for 103 at InputRouting(3).
        for (int i = 0; i < 2 * entries; ++i)
            b += Le32(uint32_t(100 + i));
        for (uint32_t v : {0u, 1u, 0u, 1u, 0u})
            b += Le32(v);
        b += Le32(0) + Le32(0);
        b += Le32(0);
    }
    if (version >= 289) {
        b += Le32(ratio) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
        b += std::string(104, '\0');
    }
    for (int i = 0; i < entries; ++i)
        text(i == 1 ? "old two" : "");
    for (int i = 0; i < entries; ++i)
        b += Le32(0);
    b += Le32(1);                        // PointCount
    // The reader has to step over exactly as many bytes as the size says. If it did not, the six x
    // characters would be taken for the fields that follow.
    b += Le32(6) + std::string(6, 'x');  // InfoRecSize and what it covers
    for (uint32_t v : {1200u, 4u, 4u, 0u, 0u, 0u, 0u})
        b += Le32(v);
    b += Le32(0);  // TempoMapSize
    pos(4800);     // the point: position, number, name, padding, type, unused
    // The name field is a fixed 10 bytes: three letters, a zero byte and six blanks. The length is
    // passed because of the zero in the middle.
    b += Le32(5) + std::string("OLD\0      ", 10) + std::string(2, '\0') + Le32(0) + std::string(12, '\0');
    for (int i = 0; i < entries; ++i) {
        if (version >= 291)
            b += Le32(0);  // list mask
        b += Le32(0);      // region count
    }
    // Without these eight bytes the file ends right after the region lists, which the 291 case
    // uses.
    if (withNotes)
        b += Le32(0) + Le32(0);
    return b;
}

}  // namespace

// Versions 280 and 292 are the outer ones that load; 279 and 293, one step outside, must be
// refused with 2. The three flags say which fields a version carries: routing from 290, the ratio
// from 289, and narrow positions up to 288.
TEST_F(SongRecords, OlderBinaryGenerations)
{
    struct Case {
        int version;
        bool notes;
        int status;
        bool routingRead, ratioRead, narrow;
    } cases[] = {
        {292, true, 0, true, true, false},  {291, false, 0, true, true, false},  // ends before the notes: still loads
        {290, true, 0, true, true, false},  {289, true, 0, false, true, false},  {288, true, 0, false, false, true},
        {280, true, 0, false, false, true}, {293, true, 2, false, false, false}, {279, true, 2, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        // The ratio 50 is neither of the two values that reading keeps, so files that carry the
        // field must end up at 85.
        PutBytes("old.bin", OldSong(c.version, c.notes, 50));
        auto song = NewSong();
        // The song is given marks of its own first, so that a refused file and a field absent from
        // an old file can both be seen to leave them alone.
        song->Name("untouched");
        song->InputRouting(3, -9);
        song->FileFlattenMungeRatio(60);  // kept by files without the field
        DebugCapture log;
        ASSERT_EQ(ReadBinary(*song, "old.bin"), c.status);
        if (c.status != 0) {
            EXPECT_STREQ(song->Name(), "untouched");
            EXPECT_EQ(song->NumPoints(), 0);
            continue;
        }
        EXPECT_STREQ(song->Name(), "Old Song");
        EXPECT_STREQ(song->TrackName(1), "old two");
        EXPECT_EQ(song->SampleRate(), 44100);
        EXPECT_EQ(song->InputRouting(3), c.routingRead ? 103 : -9);
        // A ratio other than 85 or 100 is read as 85.
        EXPECT_EQ(song->FileFlattenMungeRatio(), c.ratioRead ? 85 : 60);
        EXPECT_EQ(log.Contains("Song: Reading 32-bit SampleNumbers"), c.narrow);
        // 0xFFFFFFF0 is -16 in a 32-bit file, a plain number in a 64-bit one.
        EXPECT_EQ((long long)song->StartTime(), c.narrow ? Z - 16 : Z + 0xFFFFFFF0LL);
        ASSERT_EQ(song->NumPoints(), 1);
        EXPECT_EQ(song->Index2Point(0)->ID(), 5);
        EXPECT_STREQ(song->Index2Point(0)->Name(), "OLD");
        EXPECT_EQ((long long)song->Index2Point(0)->SongOffset(), Z + 4800);
        EXPECT_TRUE(log.Contains("Skipping over 'InfoRec'"));
        EXPECT_TRUE(log.Contains("undo levels allocated"));
        // The builder wrote 0 for UndoFormat, yet the song still has 256, the value a new song
        // starts with.
        EXPECT_EQ(song->UndoFormat(), 256);
    }
}

TEST_F(SongRecords, UndoSectionFailuresAreReported)
{
    auto song = Golden();
    // Saving: the undo level cannot be written; the rest is, and the save
    // reports the failure.
    {
        FailingHeaderStream s(volume.get(), Path("fail.txt").c_str(), "UndoState");
        ASSERT_EQ(s.Open(), 0);
        // The same code must come back from the export and stay readable in UndoStatus afterwards.
        EXPECT_EQ(song->Export(&s, 48, 0, 1, 99), err::DiskFull);
        EXPECT_EQ(song->UndoStatus(), err::DiskFull);
        // Only Export's status is judged here: the stream itself saw no
        // failed write.
        (void)s.Close();
    }
    // Loading: an undo section that claims more levels than its ring is
    // refused with 5; the project itself loads.
    std::string text = Fixture("song_golden.txt");
    size_t at = text.find("UndoLevelsUsed=00000001");
    // 0xb is 11 levels, one more than the ring of 10 in the golden file.
    text.replace(at, 23, "UndoLevelsUsed=0000000b");
    PutBytes("ring.txt", text);
    auto back = NewSong();
    // The import itself returns 0, so a caller that wants to know about the lost undo section has
    // to ask UndoStatus.
    EXPECT_EQ(ImportText(*back, "ring.txt"), 0);
    EXPECT_EQ(back->UndoStatus(), 5);
    EXPECT_EQ(back->UndoOperation(0), 0);
    EXPECT_EQ(back->NumPoints(), 3);
    EXPECT_EQ(Spans(*back->RegionList(25)), Spans(*song->RegionList(25)));
}

TEST_F(SongRecords, DamagedTextCountsGiveDataCorrupted)
{
    struct Case {
        const char *from, *to;
        int status;
    } cases[] = {
        {"PointCount=00000003", "PointCount=00000511", 5},  // more than 1296 points
        {"PointCount=00000003", "PointCount=ffffffff", 5},
        {"ProjNotesLines=00000002", "ProjNotesLines=00000064", 5},  // 100 lines
        {"ProjNotesLineNumber=00000004", "ProjNotesLineNumber=00000064", 5},
        {"TrackNotesTrackNumber=00000060", "TrackNotesTrackNumber=00000061", 5},          // track note 97
        {"PointCount=00000001\r\nEND=NPEData", "PointCount=00000063\r\nEND=NPEData", 0},  // undo only
        // Positions the timeline cannot hold (found by fuzzing).
        {"StartTime=0000bb80", "StartTime=ffffffff\r\nStartTimeHigh=7fffffff", 5},
        {"SongOffset=00017700", "SongOffset=00000000\r\nSongOffsetHigh=80000000", 5},
    };
    for (const Case &c : cases) {
        // The text is fetched anew for each case, so one damage does not carry over into the next.
        std::string text = Fixture("song_golden.txt");
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, strlen(c.from), c.to);
        PutBytes("bad.txt", text);
        auto song = NewSong();
        EXPECT_EQ(ImportText(*song, "bad.txt"), c.status) << c.to;
        EXPECT_LE(song->NumPoints(), Song::kMaxPoints);
    }
}

TEST_F(SongRecords, TruncatedAndFlippedBinaryFiles)
{
    auto song = Golden();
    ASSERT_EQ(WriteBinary(*song, "good.bin"), 0);
    const std::string good = Bytes("good.bin");
    ASSERT_GT(good.size(), 2000u);
    // Every cut of the file gives an error code.
    for (size_t cut = 4; cut < good.size(); cut += good.size() / 61 + 1) {
        PutBytes("cut.bin", good.substr(0, cut));
        auto back = NewSong();
        int st = ReadBinary(*back, "cut.bin");
        EXPECT_NE(st, 0) << "cut at " << cut;
    }
    // Flipped bits anywhere: a code or a song, never a crash or a leak
    // (the sanitizer and the region count watch).
    for (size_t at = 4; at < good.size(); at += 37) {
        // The lowest bit makes a small change. The highest bit, when it falls in the top byte of a
        // word, turns a count or size negative or very large.
        for (unsigned char bit : {0x01, 0x80}) {
            std::string bad = good;
            bad[at] = char(bad[at] ^ bit);
            PutBytes("flip.bin", bad);
            auto back = NewSong();
            int st = ReadBinary(*back, "flip.bin");
            EXPECT_TRUE(st == 0 || st == 2 || st == 3 || st == 5 || st == 27) << at << ": " << st;
            EXPECT_LE(back->NumPoints(), Song::kMaxPoints);
            // Even a damaged file must leave a ring size between 1 and the fixed number of levels.
            EXPECT_GE(back->UndoDimension(), 1);
            EXPECT_LE(back->UndoDimension(), Song::kUndoLevels);
        }
    }
}

namespace {

// A song with `levels` saved levels (oldest first from level 0), each with
// a list on track `track` and parameters whose loop count is its number.
void SaveLevels(Song &song, int levels, int operation, int track)
{
    song.UndoDimension(10);
    for (int level = 0; level < levels; ++level) {
        song.UndoOperation(level, operation);
        song.UndoCurSample(level, SampleNumber(Z + 100 * level));
        auto *list = new RegionList(10);
        list->AddTail(MakeRegion(Z + 1000 * level, 10, 0x60 + level), DelRegion);
        song.UndoList(level, track, list);
        // UndoNPE and UndoClip are used without a null check, so the level must already have both
        // once its operation is set.
        song.UndoNPE(level)->LoopCount(level + 1);
        song.UndoClip(level)->Length(SampleNumber(50 + level));
        // Moving the level last makes the one just filled the newest, so after the loop UndoLevel
        // is levels - 1.
        song.UndoLevel(level);
    }
}

}  // namespace

TEST_F(SongRecords, UndoLevelsKeptAndPlaced)
{
    // Five saved levels written with at most two: the two newest, which
    // read back as levels 0 and 1.
    auto song = NewSong();
    SaveLevels(*song, 5, 2, 3);
    {
        auto s = Open("undo.txt", false, FileStream::kWrite, 292);
        ASSERT_EQ(song->Export(s.get(), 48, 0, 1, 2), 0);
        ASSERT_EQ(s->Close(), 0);
    }
    EXPECT_NE(Bytes("undo.txt").find("UndoLevelsUsed=00000002\r\n"), std::string::npos);
    auto back = NewSong();
    ASSERT_EQ(ImportText(*back, "undo.txt"), 0);
    EXPECT_EQ(back->UndoLevel(), 1);
    // Levels 3 and 4 are the ones kept. Their loop counts are 4 and 5, so the number tells which
    // original level landed in which place.
    EXPECT_EQ(back->UndoNPE(0)->LoopCount(), 4);
    EXPECT_EQ(back->UndoNPE(1)->LoopCount(), 5);
    EXPECT_EQ((long long)back->UndoCurSample(1), Z + 400);
    EXPECT_EQ(Spans(*back->UndoList(1, 3)), (std::vector<Span>{{Z + 4000, Z + 4009, 0x64, 0}}));
    EXPECT_EQ((long long)back->UndoClip(1)->Length(), 54);
    // Operation 0 marks a level as not in use: nothing was read past the two levels in the file.
    EXPECT_EQ(back->UndoOperation(2), 0);

    // All five in binary, where no limit applies; reading keeps them all.
    ASSERT_EQ(WriteBinary(*song, "undo.bin"), 0);
    auto all = NewSong();
    ASSERT_EQ(ReadBinary(*all, "undo.bin"), 0);
    EXPECT_EQ(all->UndoLevel(), 4);
    EXPECT_EQ(all->UndoNPE(0)->LoopCount(), 1);
    EXPECT_EQ(all->UndoDimension(), 10);
}

TEST_F(SongRecords, UndoMaskOfASubsetAndRecordClipboards)
{
    auto song = NewSong();
    SaveLevels(*song, 1, 1, 30);  // a RECORD level with a list on track 31
    ASSERT_EQ(ExportText(*song, "upper.txt", 292, 24, 24), 0);
    std::string text = Bytes("upper.txt");
    // Track index 30 less the first track 24 is bit 6, or 0x40. The shifted mask fits in the low
    // word, so the high one is 0.
    EXPECT_NE(text.find("UndoMask=00000040\r\nUndoMaskHigh=00000000\r\n"), std::string::npos);
    EXPECT_NE(text.find("BEGIN=ClipState"), std::string::npos) << "a RECORD level keeps its clipboard from 292";

    ASSERT_EQ(ExportText(*song, "v291.txt", 291), 0);
    EXPECT_EQ(Bytes("v291.txt").find("BEGIN=ClipState"), std::string::npos);
    auto back = NewSong();
    ASSERT_EQ(ImportText(*back, "v291.txt"), 0);
    EXPECT_EQ(back->UndoOperation(0), 1);
    ASSERT_NE(back->UndoClip(0), nullptr);
    EXPECT_EQ((long long)back->UndoClip(0)->Length(), 0) << "made, but nothing read into it";
    // The list sat on index 30, past the 24 tracks of a 291 file, so it was not carried over even
    // though its level was.
    EXPECT_EQ(back->UndoList(0, 30), nullptr) << "a 24-track file";
}
