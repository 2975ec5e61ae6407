// Edit parameters: defaults, crossfade length, paste points, undo copies
// and both record forms, the binary image checked by an independent decoder.
#include <gtest/gtest.h>

#include <cstring>

#include "ModelTestSupport.h"
#include "RecordTestSupport.h"
#include "SongTestSupport.h"
#include "engine/RI8.h"
#include "model/NPEData.h"

using namespace recordtest;

namespace {

// Compares two records through their binary images, so a field counts only if ToImage writes it. A
// new field must reach the image before this can notice a difference in it.
bool SameImage(const NPEData &a, const NPEData &b)
{
    unsigned char x[NPEData::kImageSize], y[NPEData::kImageSize];
    a.ToImage(x);
    b.ToImage(y);
    return std::memcmp(x, y, sizeof x) == 0;
}

// Every field a distinct value, positions on both sides of the 32-bit window.
void Fill(NPEData &n)
{
    // The mask bits alternate between the two words and between from and to, so swapped words or
    // swapped masks change the image.
    n.FromTracks(PhysicalChannelMask(0x00A5A5A5, 0x005A5A5A));
    n.ToTracks(PhysicalChannelMask(0x00000003, 0x00800000));
    n.FromStart(SampleNumber::ZeroBias() + 1000);
    // Needs more than 32 bits, so it is damaged if a form drops the high half. The negative
    // ToStart and the invalid FromRef test sign and marker in the same way.
    n.FromEnd(0x1234567890LL);
    n.FromRef(SampleNumber::Invalid());
    n.ToStart(-5);
    n.ToEnd(0x7FFFFFFFFFLL);
    n.LoopCount(3);
    n.SlideTime(-7);
    n.EditXfadeTime(25);
    n.EditXfadeCount(2400);
    n.EditMode(1);
    n.GainStart(-600);
    n.GainEnd(300);
    n.PunchXfadeTime(10);
    n.DonePunchXfadeTime(11);
    n.PlayXfadeTime(12);
    n.XfadeType(2);
    n.PitchChange(-12);
    // Adds five points 48000 samples apart with types -1, 0, 1, -1, 0. They are appended, so Fill
    // gives its standard content only on a record that has no points yet.
    for (int i = 0; i < 5; ++i)
        n.AddPoint(SampleNumber::ZeroBias() + 48000LL * i, i % 3 - 1);
}

// Puts a version record before the body. The number is written as eight hexadecimal digits, so 296
// appears as 00000128.
std::string TextFile(unsigned long version, const std::string &body)
{
    char head[96];
    snprintf(head, sizeof head, "\r\nBEGIN=VersionRecord\r\nVersionNumber=%08lx\r\nEND=VersionRecord\r\n", version);
    return head + body;
}

}  // namespace

TEST(NPEData, ConstructionAndResetDefaults)
{
    NPEData n;
    // Positions start out invalid rather than 0, because 0 is itself a sample number.
    EXPECT_TRUE(n.FromStart().IsInvalid());
    EXPECT_TRUE(n.ToEnd().IsInvalid());
    EXPECT_EQ(n.EditXfadeTime(), 5);
    EXPECT_EQ(n.PunchXfadeTime(), 5);
    EXPECT_EQ(n.DonePunchXfadeTime(), 5);
    EXPECT_EQ(n.PlayXfadeTime(), 5);
    EXPECT_EQ(n.PointCount(), 0);
    EXPECT_TRUE(n.FromTracks().IsZero());

    // Reset(0) keeps the numbers and the count, zeroes the points.
    n.AddPoint(SampleNumber(777), 4);
    n.LoopCount(9);
    // The argument decides how deep the reset goes. With 0 the positions become invalid and the
    // point slots are zeroed, but the point count and the loop count survive; with 1 these go to 0
    // as well.
    n.Reset(0);
    EXPECT_EQ(n.PointCount(), 1);
    EXPECT_EQ((long long)n.PastePoint(0), 0);
    EXPECT_EQ(n.PasteType(0), 0);
    EXPECT_EQ(n.LoopCount(), 9);
    EXPECT_TRUE(n.FromRef().IsInvalid());
    n.Reset(1);
    EXPECT_EQ(n.PointCount(), 0);
    EXPECT_EQ(n.LoopCount(), 0);
}

// The count is built from half the time: milliseconds / 2 in integers, turned into samples,
// rounded to the card's grid and doubled. For 7 ms at 44100 that is 3 ms, 132 samples, 128 on the
// grid and 256 in all.
TEST(NPEData, CrossfadeTimeOnTheEditGrid)
{
    // The rounding asks the current card, so the 16-sample double has to be installed before
    // XfadeTime is called.
    modeltest::GridAudio card;
    modeltest::ScopedAudio scoped(&card);
    // Times are limited to 0 to 9999 ms before the count is worked out. In the last case 4999 ms
    // at 48000 are 239952 samples, a multiple of 16, and twice that is 479904.
    struct Case {
        int ms;
        long rate;
        int time, count;
    } cases[] = {
        {5, 48000, 5, 192},           // half of 5 ms is 2 ms: 96 samples, on the grid
        {7, 44100, 7, 256},           // 3 ms: 132 samples, rounded down to 128
        {-3, 48000, 0, 0},            // below the range
        {12000, 48000, 9999, 479904}  // above it: 4999 ms of half length
    };
    for (const Case &c : cases) {
        NPEData n;
        n.XfadeTime(c.ms, c.rate);
        EXPECT_EQ(n.EditXfadeTime(), c.time) << c.ms;
        EXPECT_EQ(n.EditXfadeCount(), c.count) << c.ms;
    }
}

TEST(NPEData, PastePointsStayWithinNinetyNine)
{
    NPEData n;
    // Point i lies at sample i + 1 and has type i, so sample 99 goes with type 98. The checks
    // below rely on this.
    for (int i = 0; i < 99; ++i)
        n.AddPoint(SampleNumber(i + 1), i);
    // The hundredth point is dropped without a sign to the caller; the count stays at 99.
    n.AddPoint(SampleNumber(1000), 1);
    EXPECT_EQ(n.PointCount(), 99);
    EXPECT_FALSE(n.IsPoint(SampleNumber(1000), 1));
    // A point matches only if both its position and its type agree.
    EXPECT_TRUE(n.IsPoint(SampleNumber(99), 98));
    EXPECT_FALSE(n.IsPoint(SampleNumber(99), 97));

    NPEData three;
    three.AddPoint(SampleNumber(10), 1);
    three.AddPoint(SampleNumber(20), 2);
    three.AddPoint(SampleNumber(30), 3);
    // Deleting closes the gap, so 20 moves to index 0 and 30 to index 1. Index 7 lies beyond the
    // count and changes nothing.
    three.DeletePoint(0);
    three.DeletePoint(7);
    ASSERT_EQ(three.PointCount(), 2);
    EXPECT_EQ((long long)three.PastePoint(0), 20);
    EXPECT_EQ(three.PasteType(1), 3);
    EXPECT_EQ((long long)three.PastePoint(150), 0);  // outside the table reads 0

    NPEData r;
    r.FromStart(100);
    r.FromEnd(400);
    // With no valid reference the delta is 0. Once it is set to 250, the delta is its distance
    // from the start, 250 - 100 = 150.
    EXPECT_EQ((long long)r.FromRefDelta(), 0);
    r.FromRef(250);
    EXPECT_EQ((long long)r.FromRefDelta(), 150);
    EXPECT_EQ((long long)r.FromLength(), 300);
}

// An engine whose storage carries the first 24 tracks.
class StorageEngine : public RI8 {
public:
    StorageEngine()
    {
        theRI8 = this;
        // One mask word holds 24 tracks, so the first word is full and the second empty.
        installedStorageTracks = PhysicalChannelMask(0xFFFFFF, 0);
    }
};

TEST(NPEData, MasksAreRestrictedToValidTracks)
{
    // The logical forms of the masks are used below, so a controller is set up before the engine.
    // With it these masks have the same bits in logical and physical form.
    songtest::TestController controller;
    StorageEngine engine;
    NPEData n;
    n.FromTracks(PhysicalChannelMask::AllTracks());
    EXPECT_EQ(n.FromTracks(), PhysicalChannelMask(0xFFFFFF, 0));
    EXPECT_EQ(n.FromTracksLogical(), LogicalChannelMask(0xFFFFFF, 0));
    // Restriction happens in the setter. Bit 0 of the second word is the 25th track, which the
    // storage lacks, so it is gone when the mask is read back.
    n.ToTracksLogical(LogicalChannelMask(0x5, 0x1));
    EXPECT_EQ(n.ToTracks(), PhysicalChannelMask(0x5, 0));
}

TEST(NPEData, UndoCopiesSwapAndBoundTheCount)
{
    modeltest::DebugCapture log;
    NPEData live, level;
    Fill(live);
    // Saving copies the live record into the level and leaves the live one as it was.
    live.SaveUndo(&level);
    EXPECT_TRUE(SameImage(live, level));

    NPEData other;
    other.LoopCount(42);
    other.AddPoint(SampleNumber(5), 5);
    // Built again with Fill instead of copied, so the comparison does not depend on the undo code
    // under test.
    NPEData before;
    Fill(before);
    // A swap exchanges both records whole: the live one takes the loop count 42 and the single
    // point, the other gets the full contents. A second swap restores the first state, as an undo
    // followed by a redo needs.
    live.SwapUndo(&other);
    EXPECT_EQ(live.LoopCount(), 42);
    EXPECT_EQ(live.PointCount(), 1);
    EXPECT_TRUE(SameImage(other, before));
    live.SwapUndo(&other);
    EXPECT_TRUE(SameImage(live, before));

    NPEData got;
    got.GetUndo(&level);
    EXPECT_TRUE(SameImage(got, level));

    // A count beyond the table is corrected before the copy.
    NPEData wild;
    // The count setter takes 120 as given. SaveUndo corrects the source record first and then
    // copies, so both end at 99 and the copy stays inside the point table.
    wild.PointCount(120);
    wild.SaveUndo(&level);
    EXPECT_EQ(wild.PointCount(), 99);
    EXPECT_EQ(level.PointCount(), 99);
    EXPECT_TRUE(log.Contains("Fixing pointCount from 120 to 99"));

    // A null level is logged and skipped by all three calls, and the live record is not used again
    // after them.
    live.SaveUndo(nullptr);
    live.SwapUndo(nullptr);
    live.GetUndo(nullptr);
    EXPECT_TRUE(log.Contains("Can't save null NPE"));
    EXPECT_TRUE(log.Contains("Can't swap null NPE"));
    EXPECT_TRUE(log.Contains("Can't get null NPE"));
}

TEST(NPEData, MungeCountsAndClipboardOperations)
{
    // Indexed by operation number. Numbers on either side of the table, -1 and 14, give 0 instead
    // of reading outside it.
    const int expected[14] = {0, 0, 6, 4, 14, 18, 2, 12, 6, 0, 2, 14, 14, 14};
    for (int op = 0; op < 14; ++op)
        EXPECT_EQ(NPEData::MungeCount(op), expected[op]) << op;
    EXPECT_EQ(NPEData::MungeCount(14), 0);
    EXPECT_EQ(NPEData::MungeCount(-1), 0);
    // Operation 1 counts as a clipboard operation from version 292 on, and operation 5 at none of
    // the versions tried. The other five already count at 280.
    EXPECT_FALSE(IsClipboardOperation(1, 291));
    EXPECT_TRUE(IsClipboardOperation(1, 292));
    for (int v : {280, 291, 292, 296})
        EXPECT_FALSE(IsClipboardOperation(5, v));
    for (int op : {2, 3, 4, 9, 10})
        EXPECT_TRUE(IsClipboardOperation(op, 280));
}

// The empty subclass gives the record tests a suite name of their own while taking the file
// helpers from RecordFiles.
class NPERecords : public RecordFiles {};

TEST_F(NPERecords, TextRoundTripAndDefaults)
{
    NPEData out;
    Fill(out);
    {
        // The inner block ends the stream's life before the file is opened again for reading.
        // Close is checked too, since buffered output can fail as late as that.
        auto s = Open("npe.txt", false, FileStream::kWrite, 296);
        ASSERT_EQ(out.Export(s.get()), 0);
        ASSERT_EQ(s->Close(), 0);
    }
    NPEData in;
    {
        auto s = Open("npe.txt", false, FileStream::kRead, 296);
        ASSERT_EQ(in.Import(s.get()), 0);
    }
    // The text form carries the first reserved word only; here all are 0.
    EXPECT_TRUE(SameImage(in, out));
    const std::string text = Bytes("npe.txt");
    EXPECT_NE(text.find("BEGIN=PastePoint\r\nPoint="), std::string::npos);
    EXPECT_NE(text.find("FromEndHigh="), std::string::npos) << "a position outside the window has a high part";

    // No keys at all: the text defaults, which keep ToEnd at 0.
    PutBytes("empty.txt", TextFile(296, "\r\nBEGIN=NPEData\r\nEND=NPEData\r\n"));
    NPEData empty;
    // Filled with other values first, so each default seen below must have been put there by
    // Import and not left from construction.
    Fill(empty);
    {
        auto s = Open("empty.txt", false, FileStream::kRead, 296);
        ASSERT_EQ(empty.Import(s.get()), 0);
    }
    EXPECT_EQ(empty.EditXfadeTime(), 5);
    EXPECT_EQ(empty.PunchXfadeTime(), 5);
    EXPECT_EQ(empty.DonePunchXfadeTime(), 5);
    EXPECT_EQ(empty.PlayXfadeTime(), 5);
    EXPECT_TRUE(empty.FromStart().IsInvalid());
    EXPECT_TRUE(empty.ToStart().IsInvalid());
    // ToEnd is the exception among the positions: with no key it reads as 0, where the others
    // become invalid.
    EXPECT_EQ((long long)empty.ToEnd(), 0);
    EXPECT_EQ(empty.PointCount(), 0);
}

TEST_F(NPERecords, TextValuesOutsideTheirRange)
{
    // The numbers in the text are hexadecimal: 4e20 is 20000, which is cut to 9999 without an
    // error, and 64 is 100, one more than the table holds. A refused count leaves 0 points, but in
    // the last case the count of 2 was accepted before the points ran out, so it stays.
    struct Case {
        const char *body;
        int status, xfade, points;
    } cases[] = {
        {"EditXfadeTime=00004e20\r\n", 0, 9999, 0},
        {"PointCount=00000064\r\n", 5, 5, 0},   // 100 points: refused
        {"PointCount=ffffffff\r\n", 5, 5, 0},   // negative
        {"PointCount=00000002\r\n", 27, 5, 2},  // the file ends before its points
    };
    for (const Case &c : cases) {
        PutBytes("bad.txt", TextFile(296, std::string("\r\nBEGIN=NPEData\r\n") + c.body + "END=NPEData\r\n"));
        NPEData n;
        auto s = Open("bad.txt", false, FileStream::kRead, 296);
        EXPECT_EQ(n.Import(s.get()), c.status) << c.body;
        EXPECT_EQ(n.EditXfadeTime(), c.xfade) << c.body;
        EXPECT_EQ(n.PointCount(), c.points) << c.body;
    }
}

TEST_F(NPERecords, BinaryImageAgreesWithIndependentDecoder)
{
    NPEData out;
    Fill(out);
    {
        auto s = Open("npe.bin", true, FileStream::kWrite, 296);
        ASSERT_EQ(out.Write(s.get()), 0);
        ASSERT_EQ(s->Close(), 0);
    }
    // The 4 bytes are the version word ahead of the record. The 1416 are 16 for the two masks, 40
    // for five positions, 52 for thirteen integers, 99 * 12 = 1188 for the points and 120
    // reserved.
    ASSERT_EQ(Bytes("npe.bin").size(), 4u + 1416u);
    auto f = Decode("npe", Host("npe.bin"), 4);
    ASSERT_FALSE(f.empty());
    // Reading a key the decoder did not deliver gives an empty string, which matches no number, so
    // a missing field fails the check as well.
    auto eq = [&](const char *key, long long v) { EXPECT_EQ(f[key], std::to_string(v)) << key; };
    eq("FromTracks0", (long long)out.FromTracks().Mask(0));
    eq("FromTracks1", (long long)out.FromTracks().Mask(1));
    eq("ToTracks0", (long long)out.ToTracks().Mask(0));
    eq("ToTracks1", (long long)out.ToTracks().Mask(1));
    eq("FromStart", out.FromStart());
    eq("FromEnd", out.FromEnd());
    eq("FromRef", out.FromRef());
    eq("ToStart", out.ToStart());
    eq("ToEnd", out.ToEnd());
    eq("LoopCount", out.LoopCount());
    eq("SlideTime", out.SlideTime());
    eq("EditXfadeTime", out.EditXfadeTime());
    eq("EditXfadeCount", out.EditXfadeCount());
    eq("EditMode", out.EditMode());
    eq("PointCount", out.PointCount());
    eq("GainStart", out.GainStart());
    eq("GainEnd", out.GainEnd());
    eq("PunchXfadeTime", out.PunchXfadeTime());
    eq("DonePunchXfadeTime", out.DonePunchXfadeTime());
    eq("PlayXfadeTime", out.PlayXfadeTime());
    eq("XfadeType", out.XfadeType());
    eq("PitchChange", out.PitchChange());
    // All 99 slots are compared, though Fill uses five, because the image has a fixed size and
    // carries the unused ones too.
    for (int i = 0; i < 99; ++i) {
        char p[16], t[16];
        snprintf(p, sizeof p, "Point%02d", i);
        snprintf(t, sizeof t, "Type%02d", i);
        eq(p, out.PastePoint(i));
        eq(t, out.PasteType(i));
    }
    EXPECT_EQ(f["Reserved"], std::string(240, '0'));

    NPEData in;
    auto s = Open("npe.bin", true, FileStream::kRead, 296);
    // The second argument is the format of this record, separate from the stream version 296 given
    // to Open.
    ASSERT_EQ(in.Read(s.get(), 261), 0);
    EXPECT_TRUE(SameImage(in, out));
}

TEST_F(NPERecords, BinaryVersionsAndDamage)
{
    NPEData out;
    Fill(out);
    unsigned char image[NPEData::kImageSize];
    out.ToImage(image);
    const std::string good(reinterpret_cast<const char *>(image), sizeof image);

    // Bytes 68 to 71 hold the point count, so the last two cases replace just those. Formats 260
    // and 261 share one image layout, while 256 and 262 are refused before the bytes matter. The
    // column changed says whether the record took over the image.
    struct Case {
        const char *what;
        std::string bytes;
        int version, status;
        bool changed;
    } cases[] = {
        {"image 260", good, 260, 0, true},
        {"unknown version", good, 262, 2, false},
        {"version 256", good, 256, 2, false},
        {"truncated", good.substr(0, 700), 261, 27, false},
        {"count 100", good.substr(0, 68) + Le32(100) + good.substr(72), 261, 5, false},
        {"count -1", good.substr(0, 68) + Le32(0xFFFFFFFF) + good.substr(72), 261, 5, false},
    };
    for (const Case &c : cases) {
        PutBytes("npe.bin", Le32(296) + c.bytes);
        NPEData in;
        // A refused read must leave no trace of the image, yet the time limit still applies, so
        // 20000 ends as 9999 and the point count stays 0.
        in.EditXfadeTime(20000);  // only the limit applies when nothing is read
        auto s = Open("npe.bin", true, FileStream::kRead, 296);
        EXPECT_EQ(in.Read(s.get(), c.version), c.status) << c.what;
        EXPECT_EQ(SameImage(in, out), c.changed) << c.what;
        if (!c.changed) {
            EXPECT_EQ(in.EditXfadeTime(), 9999) << c.what;
            EXPECT_EQ(in.PointCount(), 0) << c.what;
        }
    }
}

TEST_F(NPERecords, OlderFormatsFieldByField)
{
    // Format 257 to 259 records: no ToEnd, no reserved bytes; gain and
    // crossfade times from 258, pitch from 259. Positions here 64-bit.
    auto build = [](int version) {
        std::string b;
        // Writes a 64-bit value as two 32-bit words with the low one first.
        auto le64 = [&](long long v) { b += Le32(uint32_t(v)) + Le32(uint32_t((unsigned long long)v >> 32)); };
        b += Le32(0x7) + Le32(0x1);                        // FromTracks
        le64(100);                                         // FromStart
        le64(200);                                         // FromEnd
        le64(150);                                         // FromRef
        b += Le32(0x2) + Le32(0);                          // ToTracks
        le64(300);                                         // ToStart
        // The third value, 20000, is above the limit on purpose and must come back as 9999. The
        // last one is the point count that the loops below follow.
        for (uint32_t v : {2u, 3u, 20000u, 960u, 1u, 2u})  // loop .. mode, PointCount 2
            b += Le32(v);
        // The older formats also store the whole table of 99 positions and then 99 types, whatever
        // the count says.
        for (int i = 0; i < 99; ++i)
            le64(i < 2 ? 1000 + i : 0);
        for (int i = 0; i < 99; ++i)
            b += Le32(i < 2 ? uint32_t(i + 1) : 0);
        // In order: the two gains, the three further crossfade times and the crossfade type. The
        // checks pick 20 as GainEnd and 8 as PlayXfadeTime.
        if (version >= 258)
            for (uint32_t v : {10u, 20u, 6u, 7u, 8u, 1u})
                b += Le32(v);
        if (version >= 259)
            b += Le32(uint32_t(-5));
        return b;
    };
    for (int version : {257, 258, 259}) {
        PutBytes("old.bin", Le32(296) + build(version));
        NPEData in;
        // These formats have no ToEnd, so a value set beforehand must survive the read.
        in.ToEnd(SampleNumber(4242));
        auto s = Open("old.bin", true, FileStream::kRead, 296);
        // Has to be set before Read: it makes the stream take the positions as 64 bits wide, the
        // way build wrote them.
        s->Sample64Flag(1);
        ASSERT_EQ(in.Read(s.get(), version), 0) << version;
        EXPECT_EQ((long long)in.FromRef(), 150);
        EXPECT_EQ(in.EditXfadeTime(), 9999);
        EXPECT_EQ(in.PointCount(), 2);
        EXPECT_EQ((long long)in.PastePoint(1), 1001);
        EXPECT_EQ(in.PasteType(1), 2);
        EXPECT_EQ((long long)in.ToEnd(), 4242) << "kept";
        // Fields that a format lacks show the values of a fresh record: gain and pitch 0,
        // crossfade time 5.
        EXPECT_EQ(in.GainEnd(), version >= 258 ? 20 : 0) << version;
        EXPECT_EQ(in.PlayXfadeTime(), version >= 258 ? 8 : 5) << version;
        EXPECT_EQ(in.PitchChange(), version >= 259 ? -5 : 0) << version;
    }
}
