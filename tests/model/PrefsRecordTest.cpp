// The preference record's text and binary files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "PrefsTable.h"
#include "RecordFiles.h"
#include "model/Prefs.h"
#include "support/LogCapture.h"

namespace {

using namespace prefs_table;

// Runs preference records through text and binary files and checks the status codes and the fields
// that come back. A test sets up a Prefs, saves or imports it through the fixture's helpers, then
// looks at it through accessors or through an Image, which reads raw bytes at the offsets listed
// in kScalars. Import and Read change the record they are given, so tests often preset a value
// that is neither the default nor the file's, to tell an untouched field from a reset or loaded
// one. Success is 0, refused content is 5 and a file that ends early is 27.
class PrefsFiles : public RecordFiles {
protected:
    int ExportText(const Prefs &p, const std::string &name)
    {
        return Save<TextFileStream>(name, [&](FileStream &s) { return p.Export(&s); });
    }
    int ImportText(Prefs &p, const std::string &name)
    {
        return Load<TextFileStream>(name, [&](FileStream &s) { return p.Import(&s); });
    }
    // Imports a text file made of one "Prefs" record with these lines.
    int ImportLines(Prefs &p, const std::string &lines)
    {
        // Each line must carry its own "\r\n", since the text goes into the record as given. An
        // empty string gives a record with no keys at all.
        WriteAll(Host("prefs.txt"), TextFile(Record("Prefs", lines)));
        return ImportText(p, "prefs.txt");
    }
};

// Compares the whole exported text byte for byte, so a change in key order, number format or line
// ends fails here as well as a changed value.
TEST_F(PrefsFiles, ResetRecordTextMatchesTheGoldenFile)
{
    Prefs p;
    ASSERT_EQ(ExportText(p, "prefs.txt"), 0);
    const std::string golden = ReadAll(std::string(MORVA_TEST_DATA) + "/prefs_reset.txt");
    // Without this stop, an empty golden text would match an empty export and the test would pass
    // on nothing.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ReadAll(Host("prefs.txt")), golden);
}

TEST_F(PrefsFiles, EmptyRecordGivesTheTextDefaults)
{
    Prefs p;
    // Every field away from its defaults first, so that each default shows.
    unsigned char image[Prefs::kImageSize];
    // Four bytes of 0x11 read as 286331153, which is no field's default in kScalars.
    std::memset(image, 0x11, sizeof image);
    // A zero in the first byte makes the text field there empty, as the 0x11 fill has no end mark
    // of its own. The template starts at 716 and the server address at 2502.
    for (int off : {16, 272, 716, 1956, 2276, 2293, 2310, 2374, 2438, 2502, 2532, 2660})
        image[off] = 0;
    // These are CurProject and UndoDimension. Bytes 5, 0, 0, 0 read as 5, while their defaults are
    // 1 and 10.
    for (int off : {0, 1072}) {  // index values within range
        std::memset(image + off, 0, 4);
        image[off] = 5;
    }
    std::memset(image + 2804, 0, 4);
    image[2804] = 48;
    // Covers 96 integers from 1224 up to 1607, the last byte before EightBusMode at 1608.
    for (int i = 0; i < 96; ++i) {
        std::memset(image + 1224 + 4 * i, 0, 4);
        image[1224 + 4 * i] = 3;
    }
    for (int off : {1640, 1644, 1648, 1652, 2240, 2244}) {
        std::memset(image + off, 0, 4);
        image[off] = 3;
    }
    // The image has to be accepted, or the checks below would not show that the import replaced
    // these values.
    ASSERT_EQ(p.ReadImage(image, sizeof image), 0);

    ASSERT_EQ(ImportLines(p, ""), 0);
    // The image is a copy taken at this moment, so it must be built after the import.
    Image img(p);
    for (const Row &r : kScalars) {
        if (r.offset >= 1704 && r.offset < 1848)
            continue;  // the ADAT blocks keep their values (below)
        EXPECT_EQ(img.At(r.offset, r.width), r.text) << r.key;
    }
    // Where the text defaults differ from a reset.
    EXPECT_EQ(p.AudioLevel(), 0);
    EXPECT_EQ(img.I32At(1628), 0);  // DigitalInAllTracksFlag
    EXPECT_EQ(p.TdifTrackGroup(), 0);
    EXPECT_EQ(p.TdifTrackGroup48(), 0);
    EXPECT_EQ(p.ParallelMode(), 0);
    for (int i = 0; i < 48; ++i) {
        EXPECT_EQ(p.InputRouting(i), -1) << i;
        EXPECT_EQ(p.OutputRouting(i), i) << i;
    }
    // Two runs of eight integers on either side of CustomClusterSize and CustomTracksPerDisk: 528
    // to 559 hold 1 each, and 568 to 599 hold 63 followed by seven zeros.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(img.I32At(528 + 4 * i), 1);
        EXPECT_EQ(img.I32At(568 + 4 * i), i == 0 ? 63 : 0);
        EXPECT_EQ(p.LastVolumeID(i), 0u);
        EXPECT_EQ(p.MMCLocateAssign(i), 0);
    }
    // The three defaults are -1, -2 and -3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.FootSwitchAssign(i), -1 - i);
    EXPECT_EQ(p.PlaybackTracksMask(), LogicalChannelMask(1, 0));
    EXPECT_FALSE(p.SyncMarkTriggerTracksPref().IsValid());
    // Read as unsigned because I32At would give -1 for these bytes, which is not equal to
    // 4294967295.
    EXPECT_EQ(img.U32At(1632), 0xFFFFFFFFll);
    EXPECT_EQ(img.U32At(1636), 0xFFFFFFFFll);
    // The template comes from SettingsDefault 0.
    EXPECT_STREQ(p.NewProjectTemplate(), "DEFAULT SETTINGS");
    EXPECT_STREQ(p.FileNameTemplate(), "");
    EXPECT_STREQ(p.NetworkMachineName(), "Morva6");
    EXPECT_STREQ(p.NetworkServerIP(), "0.0.0.0");
    EXPECT_EQ(img.StrAt(2502), "0.0.0.0");
    EXPECT_STREQ(p.NetworkServerName(), "");
    EXPECT_STREQ(p.SupportEmail(), Prefs::kDefaultSupportEmail);
    EXPECT_STREQ(p.SingleDiskConfigName(), "");
    // Missing ADAT keys keep the values the blocks held.
    EXPECT_EQ(p.AdatParams()->RefplsSource, 0x11111111);
    EXPECT_EQ(p.AdatParams48()->OutExtendDelayC, 0x11111111);
}

// Export format 5 comes back as 2, while 1 and 0 are kept. The last case shows that FrameCalcMode
// and StartCount are not taken from the file: both end as 0 although the record gives 1 and
// 0x1234. Its export format of 2 is the default for a missing key.
TEST_F(PrefsFiles, KeysTreatedApart)
{
    struct Case {
        const char *lines;
        int exportFormat, frameCalc, startCount;
    } cases[] = {
        {"ExportFileFormat=00000005\r\n", 2, 0, 0},
        {"ExportFileFormat=00000001\r\n", 1, 0, 0},
        {"ExportFileFormat=00000000\r\n", 0, 0, 0},
        {"FrameCalcMode=00000001\r\nStartCount=00001234\r\n", 2, 0, 0},
    };
    for (const Case &c : cases) {
        Prefs p;
        ASSERT_EQ(ImportLines(p, c.lines), 0) << c.lines;
        EXPECT_EQ(p.ExportFileFormat(), c.exportFormat) << c.lines;
        EXPECT_EQ(p.FrameCalcMode(), c.frameCalc) << c.lines;
        EXPECT_EQ(p.StartCount(), c.startCount) << c.lines;
    }
}

TEST_F(PrefsFiles, PlaybackSelectionAndTemplateRules)
{
    {
        Prefs p;
        p.PlaybackTracksMask(LogicalChannelMask());
        ASSERT_EQ(ExportText(p, "a.txt"), 0);
        Prefs q;
        // The preset 0xF0 shows that the import really sets the mask: an exported
        // default-constructed mask comes back as channel word 1, not as the old value.
        q.PlaybackTracksMask(LogicalChannelMask(0xF0, 0));
        ASSERT_EQ(ImportText(q, "a.txt"), 0);
        EXPECT_EQ(q.PlaybackTracksMask(), LogicalChannelMask(1, 0));
    }
    {
        Prefs p;
        // Only the second word is set, so a reader that judged the mask by its first word alone
        // would replace it with the default.
        p.PlaybackTracksMask(LogicalChannelMask(0, 0x800000));
        p.NewProjectTemplate("MY ROOM TEMPLATE");
        ASSERT_EQ(ExportText(p, "b.txt"), 0);
        // A template name of the user's own is exported with SettingsDefault 2, and the name
        // itself has to travel in the same file.
        EXPECT_NE(ReadAll(Host("b.txt")).find("SettingsDefault=00000002\r\n"), std::string::npos);
        Prefs q;
        ASSERT_EQ(ImportText(q, "b.txt"), 0);
        EXPECT_STREQ(q.NewProjectTemplate(), "MY ROOM TEMPLATE");
        EXPECT_EQ(q.PlaybackTracksMask(), LogicalChannelMask(0, 0x800000));
    }
    // A name in the file wins, as ROOM does over SettingsDefault 0. With an empty or missing name,
    // SettingsDefault picks the text: 0 and 1 give the two fixed names and 2 gives an empty one.
    struct Case {
        const char *lines;
        const char *expect;
    } cases[] = {
        {"NewProjectTemplate=\r\nSettingsDefault=00000001\r\n", "CURRENT SETTINGS"},
        {"SettingsDefault=00000000\r\n", "DEFAULT SETTINGS"},
        {"SettingsDefault=00000002\r\n", ""},
        {"NewProjectTemplate=ROOM\r\nSettingsDefault=00000000\r\n", "ROOM"},
    };
    for (const Case &c : cases) {
        Prefs p;
        ASSERT_EQ(ImportLines(p, c.lines), 0) << c.lines;
        EXPECT_STREQ(p.NewProjectTemplate(), c.expect) << c.lines;
    }
}

TEST_F(PrefsFiles, TextRoundTripKeepsEveryKey)
{
    Prefs p;
    p.CurProject(321);
    p.DefaultWaveNoiseFloor(0x1234);
    // The top bit is set, so this value does not fit a signed 32-bit integer and shows whether the
    // text form keeps all 32 bits.
    p.LastVolumeID(6, 0xFEDCBA98ul);
    p.InputRouting(30, 7);
    // Missing keys would give output 40 its own number, so -1 can only come from the file.
    p.OutputRouting(40, -1);
    p.SyncMarkTriggerTracksPref(LogicalChannelMask(0x800001, 0x000001));
    p.SyncMarkTriggerLevel(-80);
    p.NetworkServerShare("music");
    p.DefaultStartMask(0xFFFFFFFFul);
    AdatParameters a;
    a.InAlignB = 9;
    p.AdatParams(&a);
    ASSERT_EQ(ExportText(p, "p.txt"), 0);
    Prefs q;
    ASSERT_EQ(ImportText(q, "p.txt"), 0);
    Image ip(p), iq(q);
    // Text defaults differ from reset values, so every field must have come
    // from the file: the images agree apart from the two fields the reader
    // clears and the blank fill of the template.
    for (int i = 0; i < Prefs::kImageSize; ++i) {
        // Bytes 716 to 972 are the template, compared as a string after the loop. Bytes 2828 to
        // 2835 are FrameCalcMode and StartCount.
        if ((i >= 716 && i < 973) || (i >= 2828 && i < 2836))
            continue;
        ASSERT_EQ(ip.bytes[i], iq.bytes[i]) << "byte " << i;
    }
    EXPECT_STREQ(q.NewProjectTemplate(), "DEFAULT SETTINGS");
}

TEST_F(PrefsFiles, BinaryRoundTripAndBadFiles)
{
    Prefs p;
    p.CurProject(77);
    p.NewProjectTemplate("TEMPLATE");
    p.SalesEmail("sales@example.org");
    ASSERT_EQ(Save<BinaryFileStream>("prefs.bin", [&](FileStream &s) { return p.Write(&s); }), 0);
    const std::string bytes = ReadAll(Host("prefs.bin"));
    // Four bytes come before the image in the file, so image offset n lies at file offset n + 4.
    ASSERT_EQ(bytes.size(), 4u + Prefs::kImageSize);
    Image ip(p);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, ip.bytes, Prefs::kImageSize), 0);

    Prefs q;
    ASSERT_EQ(Load<BinaryFileStream>("prefs.bin", [&](FileStream &s) { return q.Read(&s); }), 0);
    Image iq(q);
    EXPECT_EQ(std::memcmp(ip.bytes, iq.bytes, Prefs::kImageSize), 0);
    // TEMPLATE takes indexes 0 to 7 and its end mark index 8, so index 9 lies in the blank fill,
    // which the binary form carries along.
    EXPECT_EQ(q.NewProjectTemplate()[9], ' ');

    // The block transfers do nothing on a text stream: the record stays.
    {
        Prefs r;
        r.CurProject(55);
        ASSERT_EQ(Save<TextFileStream>("blocks.txt", [&](FileStream &s) { return r.Write(&s); }), 0);
        EXPECT_EQ(ReadAll(Host("blocks.txt")).find("BEGIN=Prefs"), std::string::npos);
        ASSERT_EQ(Load<TextFileStream>("blocks.txt", [&](FileStream &s) { return r.Read(&s); }), 0);
        EXPECT_EQ(r.CurProject(), 55);
    }
    // A file cut short: end of file, and the record is reset, not half-read.
    WriteAll(Host("short.bin"), bytes.substr(0, 1000));
    {
        morva::test::LogCapture log;
        Prefs r;
        // Three outcomes can be told apart: 12 if the record were left alone, 77 if the part that
        // is present were used, and 1 after a reset. The 1000 bytes do include CurProject, at file
        // offset 4.
        r.CurProject(12);
        EXPECT_EQ(Load<BinaryFileStream>("short.bin", [&](FileStream &s) { return r.Read(&s); }), 27);
        EXPECT_EQ(r.CurProject(), 1);
        EXPECT_GE(log.Count("Default preferences assumed"), 1);
    }
    // A record written by another version of the software.
    {
        morva::test::LogCapture log;
        Prefs r;
        // This is the same file that loaded with 0 above; only the version number passed to the
        // load differs.
        EXPECT_EQ(Load<BinaryFileStream>(
                      "prefs.bin", [&](FileStream &s) { return r.Read(&s); }, kVersion + 1),
                  5);
        EXPECT_EQ(r.CurProject(), 1);
    }
    // A current project outside 1 to 999.
    std::string bad = bytes;
    // These are the two low bytes of CurProject. The stored 77 becomes 0, just below the lowest
    // allowed number.
    bad[4] = 0;
    bad[5] = 0;
    WriteAll(Host("bad.bin"), bad);
    {
        morva::test::LogCapture log;
        Prefs r;
        r.CurProject(40);
        EXPECT_EQ(Load<BinaryFileStream>("bad.bin", [&](FileStream &s) { return r.Read(&s); }), 5);
        EXPECT_EQ(r.CurProject(), 1);
        EXPECT_EQ(log.Count("CurProject"), 1);
    }
}

}  // namespace

// The text form refuses what the binary form refuses (found by fuzzing: a
// text record with these values saved as binary never read back).
TEST_F(PrefsFiles, TextFormChecksTheBinaryRanges)
{
    // Values are hexadecimal. 1000 is too large for UndoDimension, and 7 is refused for NumMeters,
    // whereas 24 and 48 are accepted elsewhere in these tests.
    const char *bad[] = {
        "CurProject=00002710\r\n",     // 10000
        "UndoDimension=000003e8\r\n",  // 1000
        "NumMeters=00000007\r\n",
    };
    for (const char *lines : bad) {
        Prefs p;
        p.CurProject(12);
        EXPECT_EQ(ImportLines(p, lines), 5) << lines;
        EXPECT_EQ(p.CurProject(), 1) << "defaults assumed: " << lines;
    }
    // A huge FFOA offset gives the start count's default without overflow.
    Prefs p;
    // As a signed 32-bit value this is -2147483648, whose positive counterpart does not fit in 32
    // bits.
    EXPECT_EQ(ImportLines(p, "DefaultFFOAOffset=80000000\r\n"), 0);
    Prefs good;
    // 0x3e7 is 999, the highest project number, so the upper limit itself is allowed. 0x30 is 48
    // meters.
    EXPECT_EQ(ImportLines(good, "CurProject=000003e7\r\nNumMeters=00000030\r\n"), 0);
    EXPECT_EQ(good.CurProject(), 999);
}
