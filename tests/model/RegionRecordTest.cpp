// Text and binary records of regions and region lists, written and read
// through the record files on a host volume.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "ModelTestSupport.h"
#include "RecordTestSupport.h"
#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "filelib/HostVolume.h"
#include "model/LocatePoint.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "platform/Folders.h"
#include "support/TempHome.h"

using namespace modeltest;
using recordtest::Le32;

namespace {

// Stored positions are relative to this bias, so Z + 0x10 is written as 00000010 and Z - 1 as a
// negative number.
constexpr long long Z = SampleNumber::ZeroBias();

using RegionRecords = recordtest::RecordFiles;

// A list of regions whose values test the edges of the stored forms.
void FillEdgeList(RegionList &list)
{
    // Unbiased start -1, inside the 32-bit window.
    list.AddTail(MakeRegion(Z - 1, 100, 0x12800005, 7), DelRegion);
    // A start beyond the 32-bit window, an invalid punch end.
    Region *far = MakeRegion(Z + 0x1FFFFFFFFLL, 5000, 0x02000006, 0x123456789LL);
    // An invalid punch point is a value of its own and must come back as invalid, not as a
    // position worked out from the region.
    far->PunchEnd(SampleNumber::Invalid());
    list.AddTail(far, DelRegion);
    // Sets a flag kept in the list's mask, so the round trip covers the list header as well as the
    // regions.
    list.ContainsEdits(1);
}

}  // namespace

// Writes the edge list, reads it into an empty list, then reads the same file again into the
// filled one. Both forms run through the same checks, so a difference between them shows up under
// the trace name.
TEST_F(RegionRecords, ListRoundTripsInBothForms)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        RegionList list(10);
        FillEdgeList(list);
        const std::string name = binary ? "L.BIN" : "L.TXT";
        {
            // The inner scope ends the writer before the same file is opened for reading.
            auto w = Open(name, binary, FileStream::kWrite, 292);
            ASSERT_EQ(binary ? list.Write(w.get()) : list.Export(w.get()), 0);
            ASSERT_EQ(w->Close(), 0);
        }
        RegionList back(10);
        {
            auto r = Open(name, binary, FileStream::kRead, 292);
            // Tells the reader that samples are stored in 64 bits; the second region's start does
            // not fit in 32.
            r->Sample64Flag(1);
            ASSERT_EQ(binary ? back.Read(r.get(), 258, -1) : back.Import(r.get(), -1), 0);
        }
        EXPECT_EQ(Spans(back), Spans(list));
        EXPECT_EQ(back.ContainsEdits(), 1);
        ASSERT_EQ(back.GetCount(), 2);
        EXPECT_EQ((long long)back.GetHead()->StartSample(), Z - 1);
        EXPECT_EQ((long long)back.GetHead()->PunchStart(), Z - 1);
        // The start above 32 bits must keep its high half: 0x1FFFFFFFF cut to 32 bits would read
        // as 0xFFFFFFFF.
        EXPECT_EQ((long long)back.GetTail()->PunchStart(), Z + 0x1FFFFFFFFLL);
        EXPECT_TRUE(back.GetTail()->PunchEnd().IsInvalid());
        // Reading again replaces the list (the old regions are deleted).
        {
            auto r = Open(name, binary, FileStream::kRead, 292);
            r->Sample64Flag(1);
            // The last argument 3 puts every file into that group, while the first read passed -1
            // and got the written spans back.
            ASSERT_EQ(binary ? back.Read(r.get(), 258, 3) : back.Import(r.get(), 3), 0);
        }
        EXPECT_EQ(back.GetCount(), 2);
        EXPECT_EQ(back.GetHead()->File().GroupID(), 3ul);  // groups forced
        // The two lists hold separate regions, so both have to be destroyed in each round.
        list.DestroyAll();
        back.DestroyAll();
    }
}

TEST_F(RegionRecords, TextRecordLinesAndMissingPunchKeys)
{
    {
        auto w = Open("R.TXT", false, FileStream::kWrite, 292);
        // The punch points are not given, so they follow the region: the start is 0x10 and the end
        // 0x10 + 0x30 - 1 = 0x3f, as the expected text shows.
        Region r(SampleNumber(Z + 0x10), FileID(0xAB), SampleNumber(0x20), SampleNumber(0x30));
        ASSERT_EQ(r.Export(w.get()), 0);
        ASSERT_EQ(w->Close(), 0);
    }
    // Binary mode keeps the \r\n pairs, which the comparison below spells out.
    std::ifstream in(Host("R.TXT"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // No high-word lines may appear between these keys: values that fit in 32 bits are written as
    // a single word.
    EXPECT_NE(text.find("BEGIN=Region\r\nStartSample=00000010\r\nFileID=000000ab\r\nFileOffset=00000020\r\n"
                        "RegionLength=00000030\r\nPunchStart=00000010\r\nPunchEnd=0000003f\r\nEND=Region\r\n"),
              std::string::npos)
        << text;

    // Without the punch keys both punch points read as invalid.
    PutBytes("P.TXT", "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n"
                      "\r\nBEGIN=Region\r\nStartSample=00000100\r\nFileID=00000001\r\n"
                      "FileOffset=00000000\r\nRegionLength=00000010\r\nEND=Region\r\n");
    auto r = Open("P.TXT", false, FileStream::kRead, 292);
    Region region;
    ASSERT_EQ(region.Import(r.get()), 0);
    // The bias is added on reading, so the stored 0x100 becomes Z + 0x100.
    EXPECT_EQ((long long)region.StartSample(), Z + 0x100);
    EXPECT_TRUE(region.PunchStart().IsInvalid());
    EXPECT_TRUE(region.PunchEnd().IsInvalid());
}

// A version-256 list: no mask, 32-bit regions, a start of 0xFFFFFFFF.
TEST_F(RegionRecords, Version256With32BitSamples)
{
    // The old record is 32 bytes: 12 leading bytes, then start, file, offset and length of 4 bytes
    // each, then 4 trailing bytes. The zeros at both ends match no field checked below.
    std::string block(12, '\0');
    block += Le32(0xFFFFFFFFu) + Le32(0x00000009) + Le32(0x40) + Le32(0x80) + std::string(4, '\0');
    ASSERT_EQ(block.size(), 32u);
    // After the version comes the count directly. Newer lists have a mask in between, so reading
    // one here would shift every later field by 4 bytes.
    PutBytes("OLD.BIN", Le32(256) + Le32(1) + block);
    auto r = Open("OLD.BIN", true, FileStream::kRead, 292);
    r->Sample64Flag(0);
    RegionList list(10);
    DebugCapture log;
    ASSERT_EQ(list.Read(r.get(), 256, -1), 0);
    ASSERT_EQ(list.GetCount(), 1);
    Region *g = list.GetHead();
    // 0xFFFFFFFF is sign-extended to -1 before the bias 0x4000000 is added, giving 0x3FFFFFF.
    // Taken as unsigned it would land far up the timeline.
    EXPECT_EQ((long long)g->StartSample(), 0x3FFFFFFLL);  // biased -1
    EXPECT_EQ(g->File().ID(), 9ul);
    EXPECT_EQ((long long)g->FileOffset(), 0x40);
    EXPECT_EQ((long long)g->Length(), 0x80);
    // This layout has no punch fields, so the punch start reads as invalid.
    EXPECT_TRUE(g->PunchStart().IsInvalid());
    EXPECT_EQ(list.ContainsEdits(), 0);
    EXPECT_TRUE(log.Contains("***Converting negative 32-bit sample ffffffff to 64-bit sample ffffffffffffffff"));
    list.DestroyAll();
}

TEST_F(RegionRecords, UnknownRegionVersionIsRefused)
{
    // The filler bytes are nonzero, so any field read by mistake would differ from the values set
    // in the region.
    PutBytes("V.BIN", Le32(0x124) + std::string(44, '\x11'));
    auto r = Open("V.BIN", true, FileStream::kRead, 292);
    Region region(SampleNumber(5), FileID(1), SampleNumber(0), SampleNumber(9));
    // 259 and 255 lie just outside 256 and 258, which other tests here read. The version is
    // rejected before any field is stored, so the region keeps its start of 5.
    EXPECT_EQ(region.Read(r.get(), 259), 2);
    EXPECT_EQ(region.Read(r.get(), 255), 2);
    EXPECT_EQ((long long)region.StartSample(), 5);  // fields unchanged
}

// A region cut short by the end of the file is dropped; the ones before it
// stay and the reader's code is returned.
TEST_F(RegionRecords, HalfReadRegionIsDropped)
{
    RegionList list(10);
    list.AddTail(MakeRegion(Z, 100, 1), DelRegion);
    list.AddTail(MakeRegion(Z + 200, 100, 2), DelRegion);
    {
        auto w = Open("H.BIN", true, FileStream::kWrite, 292);
        ASSERT_EQ(list.Write(w.get()), 0);
        ASSERT_EQ(w->Close(), 0);
    }
    list.DestroyAll();
    std::ifstream in(Host("H.BIN"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The version takes 4 bytes, mask and count take 8, and each region takes 44: start 8, file 4,
    // offset 8, length 8 and two punch points of 8.
    ASSERT_EQ(bytes.size(), 4u + 8u + 2 * 44u);
    // Cutting 20 bytes leaves 24 of the second region's 44, so the data ends in the middle of its
    // length field.
    PutBytes("H.BIN", bytes.substr(0, bytes.size() - 20));
    auto r = Open("H.BIN", true, FileStream::kRead, 292);
    r->Sample64Flag(1);
    RegionList back(10);
    EXPECT_EQ(back.Read(r.get(), 292, -1), 27);  // "End of file"
    // Checked with ASSERT because the head is read next, and an empty list has none.
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ((long long)back.GetHead()->Length(), 100);
    back.DestroyAll();
}

// A count far beyond the regions present, or a region with an impossible
// length, ends the reading with an error: no zero-length regions appear.
TEST_F(RegionRecords, CorruptCountsAndLengthsAreRefused)
{
    // The count claims 0xFFFFFFFF regions, but one follows. Reading has to stop when the next
    // record is not there instead of running on to the count.
    PutBytes("C.TXT", "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n"
                      "\r\nBEGIN=RegionList\r\nRegionListMask=00000000\r\nRegionCount=ffffffff\r\nEND=RegionList\r\n"
                      "\r\nBEGIN=Region\r\nStartSample=00000100\r\nFileID=00000001\r\n"
                      "FileOffset=00000000\r\nRegionLength=00000010\r\nEND=Region\r\n");
    {
        auto r = Open("C.TXT", false, FileStream::kRead, 292);
        RegionList list(10);
        EXPECT_NE(list.Import(r.get(), -1), 0);
        // The error does not undo the work done: the complete region stays in the list and the
        // caller must destroy it.
        ASSERT_EQ(list.GetCount(), 1);
        EXPECT_EQ((long long)list.GetHead()->Length(), 0x10);
        list.DestroyAll();
    }
    // The fields are start 0, file 1, offset 0, length 0 and two zero punch points, 44 bytes in
    // all, so the length is what makes the record unacceptable.
    std::string block = std::string(8, '\0') + Le32(1) + std::string(8, '\0') + std::string(8, '\0') +
                        std::string(16, '\0');  // length 0
    PutBytes("Z.BIN", Le32(0x124) + Le32(0) + Le32(1) + block);
    auto r = Open("Z.BIN", true, FileStream::kRead, 292);
    r->Sample64Flag(1);
    RegionList list(10);
    EXPECT_EQ(list.Read(r.get(), 292, -1), 5);  // "Data is corrupted"
    EXPECT_TRUE(list.IsEmpty());
}

namespace {
// Puts the low word first, so 0x1FFFFFFFF becomes the word 0xFFFFFFFF followed by the word 1.
std::string Le64(uint64_t v) { return Le32(uint32_t(v)) + Le32(uint32_t(v >> 32)); }
}  // namespace

// Positions beyond what the timeline holds (found by fuzzing the readers):
// each is "Data is corrupted" in both forms, and no region is kept.
TEST_F(RegionRecords, OutOfRangePositionsAreCorrupt)
{
    // The values are in stored form, before the bias is added. Near the 64-bit limit that addition
    // would itself overflow, so the range has to be checked on the stored number.
    struct Case {
        const char *what;
        uint64_t start, punchStart;
    };
    const uint64_t fine = 0x100;
    // Adding the bias back gives -1, the invalid mark. It is allowed for a punch point, so each
    // case differs from an acceptable record in one field.
    const uint64_t invalidPunch = uint64_t(-1 - Z);
    const Case cases[] = {
        {"start at the 64-bit limit", 0x7FFFFFFFFFFFFFFFull, invalidPunch},
        {"start at the negative limit", 0x8000000000000000ull, invalidPunch},
        {"start past the end of time", uint64_t(SampleNumber::BeyondEndOfTime()), invalidPunch},
        {"start below the most negative", uint64_t(-0x2000001LL), invalidPunch},
        {"punch at the 64-bit limit", fine, 0x7FFFFFFFFFFFFFFFull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char text[400];
        // Each position is split into a low and a high word: 0x7FFFFFFFFFFFFFFF gives
        // StartSample=ffffffff and StartSampleHigh=7fffffff.
        std::snprintf(text, sizeof text,
                      "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n"
                      "\r\nBEGIN=RegionList\r\nRegionListMask=00000000\r\nRegionCount=00000001\r\nEND=RegionList\r\n"
                      "\r\nBEGIN=Region\r\nStartSample=%08x\r\nStartSampleHigh=%08x\r\nFileID=00000001\r\n"
                      "FileOffset=00000000\r\nRegionLength=00000010\r\nPunchStart=%08x\r\nPunchStartHigh=%08x\r\n"
                      "PunchEnd=%08x\r\nPunchEndHigh=%08x\r\nEND=Region\r\n",
                      unsigned(c.start), unsigned(c.start >> 32), unsigned(c.punchStart), unsigned(c.punchStart >> 32),
                      unsigned(invalidPunch), unsigned(invalidPunch >> 32));
        PutBytes("P.TXT", text);
        {
            auto r = Open("P.TXT", false, FileStream::kRead, 292);
            RegionList list(10);
            EXPECT_EQ(list.Import(r.get(), -1), 5);
            EXPECT_TRUE(list.IsEmpty());
            // Does nothing when the list is empty as expected; if a region was kept after all, it
            // is freed before the next case.
            list.DestroyAll();
        }
        // The same values in the 44-byte binary layout, so both readers must refuse them with the
        // same code.
        std::string block = Le64(c.start) + Le32(1) + Le64(0) + Le64(0x10) + Le64(c.punchStart) + Le64(invalidPunch);
        PutBytes("P.BIN", Le32(0x124) + Le32(0) + Le32(1) + block);
        auto r = Open("P.BIN", true, FileStream::kRead, 292);
        r->Sample64Flag(1);
        RegionList list(10);
        EXPECT_EQ(list.Read(r.get(), 292, -1), 5);
        EXPECT_TRUE(list.IsEmpty());
        list.DestroyAll();
    }
}

TEST_F(RegionRecords, OutOfRangeLocatePointOffsetsAreCorrupt)
{
    const uint64_t huge = 0x7FFFFFFFFFFFFFFFull;
    PutBytes("LP.TXT", "\r\nBEGIN=VersionRecord\r\nVersionNumber=00000124\r\nEND=VersionRecord\r\n"
                       "\r\nBEGIN=LocatePoint\r\nPointName=LP\r\nPointID=00000001\r\nSongOffset=ffffffff\r\n"
                       "SongOffsetHigh=7fffffff\r\nEND=LocatePoint\r\n");
    {
        auto r = Open("LP.TXT", false, FileStream::kRead, 292);
        // The point starts with a valid offset, which shows afterwards whether the failed import
        // touched it.
        LocatePoint point(SampleNumber(Z), 1, "LP", 0);
        EXPECT_EQ(point.Import(r.get()), 5);
        EXPECT_EQ((long long)point.SongOffset(), Z);  // left as it was
    }
    // In the binary form the offset comes right after the version, then the ID. The 28 zero bytes
    // fill out the record, so the reader does not stop for lack of data.
    PutBytes("LP.BIN", Le32(0x124) + Le64(huge) + Le32(1) + std::string(28, '\0'));
    auto r = Open("LP.BIN", true, FileStream::kRead, 292);
    r->Sample64Flag(1);
    LocatePoint point(SampleNumber(Z), 1, "LP", 0);
    EXPECT_EQ(point.Read(r.get()), 5);
}
