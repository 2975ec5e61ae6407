// The per-disk system record: its owned parts, track masks, and both record
// forms with the older versions of the binary file.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "RecordTestSupport.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Project.h"
#include "model/RegionList.h"
#include "model/System.h"

using namespace modeltest;
using namespace recordtest;

namespace {

// Fills a record with recognisable values, saves it through a file stream, and loads it into a
// fresh System to compare. The current text and binary forms are round-tripped and the binary one
// is also checked by a separate decoder. Older or damaged inputs come from editing a saved image
// or from assembling words by hand, so those tests depend on the exact order and size of the
// fields. Positions are given relative to this bias.
constexpr long long Z = SampleNumber::ZeroBias();

// Each part of the record gets values that differ from its defaults, so a part skipped by a writer
// or reader shows up in the comparisons. The tests repeat these numbers as literals; change both
// together.
void Fill(System &sys)
{
    sys.ClusterSize(0x20000);
    NPEData *n = sys.NPE();
    n->FromTracks(PhysicalChannelMask(0x3, 0x800000));
    n->FromStart(Z + 100);
    // This offset needs more than 32 bits, so a reader that cut positions to 32 bits would fail
    // the FromEnd checks.
    n->FromEnd(Z + 0x123456789LL);
    n->LoopCount(4);
    n->EditXfadeTime(30);
    n->PitchChange(-2);
    n->AddPoint(SampleNumber(Z + 5000), 1);
    n->AddPoint(SampleNumber(Z + 7000), 2);
    Project *p = sys.Projects()->GetProject(3);
    p->Time(0x12345678);
    p->Name("Session", "R2", "V3");
    sys.Flats()->FlatName(3, "SESSION FLAT");
    sys.Clip()->List(2, ListWith(0, 500, 0x41));
    sys.Clip()->SourceProjNum(3);
    sys.Clip()->Length(500);
}

}  // namespace

class SystemRecord : public RecordFiles {
protected:
    // Closes the stream even when writing failed. The write status wins over the close status, so
    // the first error is the one reported.
    int Save(const System &sys, const std::string &name, bool binary)
    {
        auto s = Open(name, binary, FileStream::kWrite, System::kVersion);
        int st = binary ? sys.Write(s.get()) : sys.Export(s.get());
        int closed = s->Close();
        return st ? st : closed;
    }
    // Builds the stream itself so that the status of opening is returned to the test. A file
    // refused at that point never reaches Read or Import, and sys keeps its contents.
    int Load(System &sys, const std::string &name, bool binary)
    {
        std::unique_ptr<FileStream> s;
        if (binary)
            s = std::make_unique<BinaryFileStream>(volume.get(), Path(name).c_str(), System::kVersion,
                                                   FileStream::kRead);
        else
            s = std::make_unique<TextFileStream>(volume.get(), Path(name).c_str(), System::kVersion, FileStream::kRead);
        int st = s->Open();
        return st ? st : binary ? sys.Read(s.get()) : sys.Import(s.get());
    }
    // The binary form of one part, without the file's version word.
    template <class Part>
    std::string PartBytes(const Part &part)
    {
        auto s = Open("part.bin", true, FileStream::kWrite, System::kVersion);
        // EXPECT is needed here because the ASSERT macros return without a value, which does not
        // compile in a function returning a string.
        EXPECT_EQ(part.Write(s.get()), 0);
        EXPECT_EQ(s->Close(), 0);
        return Bytes("part.bin").substr(4);
    }
};

TEST_F(SystemRecord, PartsAndMasks)
{
    System sys;
    EXPECT_EQ(sys.ClusterSize(), 0u);
    ASSERT_NE(sys.NPE(), nullptr);
    ASSERT_NE(sys.Clip(), nullptr);
    EXPECT_EQ(sys.Map(nullptr), 0);
    RegionList *lists[48] = {};
    RegionList a(10), b(10);
    lists[0] = &a;
    lists[47] = &b;
    // A list counts by its presence, not its contents: both lists are empty. Each mask word holds
    // 24 tracks, so index 47 becomes bit 23 of the second word, 0x800000.
    EXPECT_EQ(System::TrackMask(lists), PhysicalChannelMask(1, 0x800000));
    sys.Clip()->List(5, ListWith(0, 10, 0x51));
    // Index 5 gives bit 5 of the first word, 0x20.
    EXPECT_EQ(sys.ClipMask(), PhysicalChannelMask(0x20, 0));
    EXPECT_EQ(sys.IsFileUsed(FileID(0x51)), 1);
    EXPECT_EQ(sys.IsFileUsed(FileID(0x52)), 0);
}

TEST_F(SystemRecord, BothFormsRoundTrip)
{
    System out;
    Fill(out);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        ASSERT_EQ(Save(out, "SYSTEM", binary), 0);
        System in;
        ASSERT_EQ(Load(in, "SYSTEM", binary), 0);
        EXPECT_EQ(in.ClusterSize(), 0x20000u);
        EXPECT_EQ((long long)in.NPE()->FromEnd(), Z + 0x123456789LL);
        EXPECT_EQ(in.NPE()->PointCount(), 2);
        EXPECT_STREQ(in.Projects()->GetProject(3)->Name(), out.Projects()->GetProject(3)->Name());
        EXPECT_STREQ(in.Flats()->FlatName(3), "SESSION FLAT");
        EXPECT_EQ(Spans(*in.Clip()->List(2)), Spans(*out.Clip()->List(2)));
        EXPECT_EQ(in.Clip()->SourceProjNum(), 3);
        // Written again, the record is the same; a project name's unused
        // last byte is the one thing the project reader settles (it ends
        // every name inside its field), so the fixed point is the second
        // write.
        const std::string first = Bytes("SYSTEM");
        // Overwrites the file that was just loaded, so its bytes had to be copied into first
        // beforehand.
        ASSERT_EQ(Save(in, "SYSTEM", binary), 0);
        const std::string second = Bytes("SYSTEM");
        // Compares only the version word, the 16-byte header and the 1416 bytes of parameters,
        // because the project names that may still differ come after them.
        if (binary)
            EXPECT_EQ(first.substr(0, 4 + 16 + 1416), second.substr(0, 4 + 16 + 1416));
        else
            EXPECT_EQ(FirstDifference(first, second), -1);
        System again;
        ASSERT_EQ(Load(again, "SYSTEM", binary), 0);
        ASSERT_EQ(Save(again, "SYSTEM", binary), 0);
        EXPECT_EQ(FirstDifference(Bytes("SYSTEM"), second), -1);
    }
}

TEST_F(SystemRecord, BinaryImageAgreesWithIndependentDecoder)
{
    System out;
    Fill(out);
    ASSERT_EQ(Save(out, "SYSTEM", true), 0);
    auto f = Decode("system", Host("SYSTEM"), 4);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f["ClusterSize"], std::to_string(0x20000));
    EXPECT_EQ(f["Unused4"], "0");
    const NPEData &n = *out.NPE();
    EXPECT_EQ(f["NPE.FromTracks0"], std::to_string(n.FromTracks().Mask(0)));
    EXPECT_EQ(f["NPE.FromTracks1"], std::to_string(n.FromTracks().Mask(1)));
    EXPECT_EQ(f["NPE.FromStart"], std::to_string((long long)n.FromStart()));
    EXPECT_EQ(f["NPE.FromEnd"], std::to_string((long long)n.FromEnd()));
    // Fill leaves this position unset, and an unset position is stored as -1.
    EXPECT_EQ(f["NPE.FromRef"], "-1");
    EXPECT_EQ(f["NPE.ToEnd"], "-1");
    EXPECT_EQ(f["NPE.LoopCount"], "4");
    EXPECT_EQ(f["NPE.EditXfadeTime"], "30");
    EXPECT_EQ(f["NPE.PitchChange"], "-2");
    EXPECT_EQ(f["NPE.PointCount"], "2");
    // Point numbers count from zero, so 01 is the second point added. Slot 02 is past the count of
    // 2 and holds 0.
    EXPECT_EQ(f["NPE.Point01"], std::to_string(Z + 7000));
    EXPECT_EQ(f["NPE.Type01"], "2");
    EXPECT_EQ(f["NPE.Point02"], "0");
    EXPECT_EQ(f["NPE.PlayXfadeTime"], "5");
}

TEST_F(SystemRecord, TextDefaultsAndTheOldUndoLevel)
{
    System out;
    Fill(out);
    ASSERT_EQ(Save(out, "SYSTEM.txt", false), 0);
    std::string text = Bytes("SYSTEM.txt");

    // A record without ClusterSize reads 0.
    std::string noSize = text;
    size_t at = noSize.find("ClusterSize=");
    // The added 2 takes the line's own CR LF away too, leaving no blank line behind.
    noSize.erase(at, noSize.find("\r\n", at) + 2 - at);
    PutBytes("nosize.txt", noSize);
    System a;
    // Starts from a nonzero size, so the 0 below must come from the load and not from a new
    // System.
    a.ClusterSize(99);
    ASSERT_EQ(Load(a, "nosize.txt", false), 0);
    EXPECT_EQ(a.ClusterSize(), 0u);

    // An older file with an undo level: its lists (tracks 1 and 3) are read
    // past before the clipboard.
    std::string old = text;
    at = old.find("UndoOperation=00000000");
    // Old and new text are both 22 characters long, so nothing else in the file shifts.
    old.replace(at, 22, "UndoOperation=00000001");
    at = old.find("END=UndoInfo\r\n") + 14;
    // Mask 5 has bits 0 and 2 set, which calls for exactly two region lists. The loop below must
    // add as many as the mask has bits.
    std::string level = "\r\nBEGIN=UndoState\r\nUndoMask=00000005\r\nEND=UndoState\r\n";
    for (int i = 0; i < 2; ++i)
        level += "\r\nBEGIN=RegionList\r\nRegionListMask=00000000\r\nRegionCount=00000001\r\nEND=RegionList\r\n"
                 "\r\nBEGIN=Region\r\nStartSample=00000010\r\nFileID=00000077\r\nFileOffset=00000000\r\n"
                 "RegionLength=00000020\r\nPunchStart=00000010\r\nPunchEnd=0000002f\r\nEND=Region\r\n";
    old.insert(at, level);
    PutBytes("old.txt", old);
    System b;
    ASSERT_EQ(Load(b, "old.txt", false), 0);
    // Mask 4 is index 2, the list from Fill. Together with the next check, it shows that the undo
    // lists did not end up in the clipboard.
    EXPECT_EQ(b.Clip()->TrackMask(), PhysicalChannelMask(4, 0));
    EXPECT_EQ(b.IsFileUsed(FileID(0x77)), 0);
    EXPECT_STREQ(b.Flats()->FlatName(3), "SESSION FLAT");
}

TEST_F(SystemRecord, BinaryVersions)
{
    System out;
    Fill(out);
    out.Clip()->Reset(0);  // an empty clipboard reads alike in every format
    ASSERT_EQ(Save(out, "SYSTEM", true), 0);
    const std::string v296 = Bytes("SYSTEM");
    for (uint32_t version : {288u, 297u}) {
        // Only the leading version word is swapped; the rest stays a valid current image. The
        // refusal therefore rests on the number alone, and the cluster size of 7 must survive it.
        PutBytes("v.bin", Le32(version) + v296.substr(4));
        System sys;
        sys.ClusterSize(7);
        EXPECT_EQ(Load(sys, "v.bin", true), 2) << version;
        EXPECT_EQ(sys.ClusterSize(), 7u);
    }
    // 294 and 295: the 64-bit image of the parameters.
    for (uint32_t version : {294u, 295u}) {
        PutBytes("v.bin", Le32(version) + v296.substr(4));
        System sys;
        DebugCapture log;
        ASSERT_EQ(Load(sys, "v.bin", true), 0) << version;
        EXPECT_EQ((long long)sys.NPE()->FromEnd(), Z + 0x123456789LL);
        EXPECT_FALSE(log.Contains("System: Reading 32-bit SampleNumbers"));
    }
    // 293: 32-bit positions, parameters field by field (format 259), the
    // clipboard's mask as two words.
    std::string b = Le32(293) + Le32(0x10000) + Le32(0) + Le32(0) + Le32(0);
    // The first mask, then start, end and reference, each cut to 32 bits. The word 0xFFFFFFFF must
    // widen to an invalid position, not to a large valid one.
    b += Le32(0x5) + Le32(0) + Le32(uint32_t(Z + 100)) + Le32(uint32_t(Z + 900)) + Le32(0xFFFFFFFF);
    b += Le32(0x2) + Le32(0) + Le32(0xFFFFFFFF);
    for (uint32_t v : {1u, 0u, 12u, 1152u, 0u, 1u})  // loop .. mode, one point
        b += Le32(v);
    // All 99 positions are stored before all 99 types, whatever the point count, so unused slots
    // must be written as zeros to keep later fields in place.
    for (int i = 0; i < 99; ++i)
        b += Le32(i == 0 ? uint32_t(Z + 300) : 0);
    for (int i = 0; i < 99; ++i)
        b += Le32(i == 0 ? 4 : 0);
    for (uint32_t v : {1u, 2u, 6u, 7u, 8u, 1u, uint32_t(-3)})
        b += Le32(v);
    b += PartBytes(*out.Projects());
    std::string clip = Le32(600) + Le32(0);
    for (uint32_t v : {3u, 48000u, 2u, 0u, 0u, 0u})
        clip += Le32(v);
    clip += Le32(0) + Le32(0);  // ClipMaskHigh, ClipMask: nothing
    // The clipboard is stored twice in a row. With empty masks no region lists follow either copy,
    // so the flat names come directly after the second.
    b += clip + clip + PartBytes(*out.Flats());
    PutBytes("v293.bin", b);
    System sys;
    DebugCapture log;
    ASSERT_EQ(Load(sys, "v293.bin", true), 0);
    EXPECT_TRUE(log.Contains("System: Reading 32-bit SampleNumbers"));
    EXPECT_EQ(sys.ClusterSize(), 0x10000u);
    EXPECT_EQ((long long)sys.NPE()->FromEnd(), Z + 900);
    EXPECT_TRUE(sys.NPE()->FromRef().IsInvalid());
    EXPECT_EQ(sys.NPE()->EditXfadeCount(), 1152);
    EXPECT_EQ((long long)sys.NPE()->PastePoint(0), Z + 300);
    EXPECT_EQ(sys.NPE()->PitchChange(), -3);
    EXPECT_TRUE(sys.NPE()->ToEnd().IsInvalid()) << "not in this format";
    EXPECT_EQ((long long)sys.Clip()->Length(), 600);
    EXPECT_STREQ(sys.Projects()->GetProject(3)->Name(), out.Projects()->GetProject(3)->Name());
    EXPECT_STREQ(sys.Flats()->FlatName(3), "SESSION FLAT");

    // Ending after the first clipboard still loads; ending inside it does not.
    PutBytes("short.bin", v296.substr(0, v296.size() - PartBytes(*out.Flats()).size() - 48));
    System shortFile;
    EXPECT_EQ(Load(shortFile, "short.bin", true), 0);
    // Keeps everything up to the projects plus 20 bytes, which ends the file within the first
    // clipboard.
    PutBytes("cut.bin", v296.substr(0, 4 + 16 + 1416 + PartBytes(*out.Projects()).size() + 20));
    System cut;
    EXPECT_EQ(Load(cut, "cut.bin", true), 27);
}
