// Directory entries: the edge cases of names, slots, sort keys and the
// dump line.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "filelib/DirEntry.h"
#include "support/LogCapture.h"
#include "volume/FileImage.h"

namespace {

// Builds an entry on cleared bytes, so whatever is not passed in reads as zero. The cluster number
// is cut into two 16-bit halves, as FAT32 stores it: 0x00012345 becomes 0x2345 in the low field
// and 0x0001 in the high one.
DirEntry Entry(const char *pattern, uint8_t attrib = 0, uint32_t size = 0, uint32_t cluster = 0)
{
    DirEntry e;
    std::memset(&e, 0, sizeof e);
    e.Pattern(pattern);
    e.Attrib(attrib);
    e.Size(size);
    e.DosCluster(cluster & 0xFFFF);
    e.Fat32HighCluster(cluster >> 16);
    return e;
}

// The length must be given because the name fields are padded with blanks and have no terminator.
// The padding stays in the result, so the tests can compare it too.
std::string Raw(const uint8_t *p, int n) { return std::string(reinterpret_cast<const char *>(p), size_t(n)); }

TEST(DirEntryTest, EdgeCases)
{
    DirEntry e = Entry("file.txt");
    // In a FAT folder a first byte of 0xE5 marks a deleted slot and 0 marks the end of the folder.
    // Both count as empty, but only 0 also ends a scan, which is why the two predicates must
    // differ here.
    e.Bytes()[0] = 0xE5;
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_FALSE(e.IsLastEntry());
    EXPECT_FALSE(e.IsValid());
    e.Bytes()[0] = 0;
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_TRUE(e.IsLastEntry());

    DirEntry dots = Entry("..");
    EXPECT_EQ(Raw(dots.Name(), 11), "..         ");
    // The split is at the first dot: "A" is padded to eight characters and "B.C" fills the
    // extension, dot included. Reading 11 bytes from Name() runs on into the extension, so this
    // also relies on the two fields being adjacent.
    DirEntry abc = Entry("a.b.c");
    EXPECT_EQ(Raw(abc.Name(), 11), "A       B.C");
    DirEntry x;
    x.Ext(".wav");
    EXPECT_EQ(Raw(x.Ext(), 3), "WAV");
    x.Ext("wav");
    EXPECT_EQ(Raw(x.Ext(), 3), "WAV");

    DirEntry readme;
    // The bytes are copied in directly to get a blank inside the name. GetFilename stops at the
    // first blank, so "READ ME " gives "READ", and it leaves out the dot when the extension is
    // blank.
    std::memcpy(readme.Bytes(), "READ ME TXT", 11);
    EXPECT_EQ(readme.GetFilename(), "READ.TXT");
    std::memcpy(readme.Bytes(), "READ ME    ", 11);
    EXPECT_EQ(readme.GetFilename(), "READ");
    DirEntry take = Entry("00000012.snd");
    char out[20];
    // The return value points at the terminator, ready for appending: 8 name characters, a dot and
    // 3 extension characters end at out + 12.
    EXPECT_EQ(take.MakeFilename(out), out + 12);
    EXPECT_STREQ(out, "00000012.SND");
    EXPECT_EQ(Entry("AUDIO", DirEntry::kSubdir).GetFilename(), "AUDIO");

    // As whole numbers a is the smaller, but the low words are 2 and 1, so a sorts after b. A
    // comparison that joined both halves would turn this result round.
    DirEntry a = Entry("A", 0, 0, 0x00010002), b = Entry("B", 0, 0, 0x00020001);
    EXPECT_EQ(DirEntry::CompareByCluster(&a, &b), 1) << "low words only";

    DirEntry lfn = Entry("X", DirEntry::kLongName);
    EXPECT_TRUE(lfn.IsLongFilename());
    EXPECT_FALSE(lfn.IsNormal());
    EXPECT_FALSE(lfn.IsValid());
    EXPECT_TRUE(Entry("F", DirEntry::kArchive | DirEntry::kReadOnly).IsNormal());
    EXPECT_FALSE(Entry("D", DirEntry::kSubdir).IsNormal());
    EXPECT_TRUE(Entry("D", DirEntry::kSubdir).IsBrowse());

    DirEntry marks = Entry("00000001.SND", DirEntry::kArchive, 1000);
    EXPECT_FALSE(marks.IsExtraUsed());
    // The extra bytes lie in the reserved part of the entry, index 0 at byte 14, so using them
    // makes IsReservedUsed true as well.
    marks.Extra(0, 24);
    marks.Extra(1, 0x01);
    marks.Extra(2, 0x02);
    EXPECT_TRUE(marks.IsExtraUsed());
    EXPECT_TRUE(marks.IsReservedUsed());
    EXPECT_EQ(marks.Bytes()[14], 24);
    // Sizes round up to whole 512-byte sectors: 1000 bytes is more than one and fits in two.
    EXPECT_EQ(marks.SectorCount(), 2u);
    marks.ResetExtra();
    EXPECT_FALSE(marks.IsExtraUsed());

    DirEntry t;
    std::memset(&t, 0, sizeof t);
    // The date is the high word and the time the low one. Year() stays an offset from 1980, hence
    // 46, while seconds are stored in units of two, so the field value 10 reads back as 20.
    t.DateTime((uint32_t(((2026 - 1980) << 9) | (12 << 5) | 12) << 16) | (13u << 11) | (45u << 5) | 10u);
    EXPECT_EQ(t.Year(), 46);
    EXPECT_EQ(t.Month(), 12);
    EXPECT_EQ(t.Day(), 12);
    EXPECT_EQ(t.Hour(), 13);
    EXPECT_EQ(t.Minute(), 45);
    EXPECT_EQ(t.Second(), 20);
    unsigned sum = 0;
    for (int i = 0; i < 32; ++i)
        sum += t.Bytes()[i];
    // The checksum is the plain sum of all 32 bytes, kept to its low eight bits.
    EXPECT_EQ(t.Checksum(), uint8_t(sum));
}

TEST(DirEntryTest, Sort)
{
    std::vector<DirEntry> e = {Entry("ZED", 0, 10), Entry("BETA", DirEntry::kSubdir), Entry("ALPHA", 0, 300),
                               Entry("ADIR", DirEntry::kSubdir), Entry("MID", 0, 20)};
    // Sort reorders pointers and the entries stay where they are. The vector e must not grow while
    // p is in use, or the pointers would dangle.
    std::vector<DirEntry *> p;
    for (auto &x : e)
        p.push_back(&x);
    // A key list ends with 0, and a later key decides only between entries equal under the earlier
    // ones. Here key 4 puts folders first and key 1 orders each group by name.
    const int groupThenName[] = {4, 1, 0};
    DirEntry::Sort(p.data(), int(p.size()), groupThenName);
    std::vector<std::string> names;
    for (auto *x : p)
        names.push_back(x->GetFilename());
    EXPECT_EQ(names, (std::vector<std::string>{"ADIR", "BETA", "ALPHA", "MID", "ZED"}));

    // A negative key reverses the order, giving 300, 20, 10. Both folders have size 0 and tie for
    // the last places, so only the first three are checked.
    const int bySizeDown[] = {-3, 0};
    DirEntry::Sort(p.data(), int(p.size()), bySizeDown);
    EXPECT_EQ(p[0]->GetFilename(), "ALPHA");
    EXPECT_EQ(p[1]->GetFilename(), "MID");
    EXPECT_EQ(p[2]->GetFilename(), "ZED");

    const int none[] = {0};
    std::vector<DirEntry *> before = p;
    DirEntry::Sort(p.data(), int(p.size()), none);
    DirEntry::Sort(p.data(), int(p.size()), nullptr);
    EXPECT_EQ(p, before);

    // Two tasks sorting and naming at once keep their own keys and names.
    std::vector<DirEntry> many;
    // 7919 % 1000 is 919, which shares no factor with 1000, so the 400 sizes are all different and
    // scattered: 0, 919, 838 and so on. Size order is therefore far from name order.
    for (int i = 0; i < 400; ++i)
        many.push_back(Entry(("F" + std::to_string(i)).c_str(), 0, uint32_t(i * 7919 % 1000)));
    // Each thread sorts its own vector of pointers to the same entries. Neighbours are compared
    // with the function that fits the first key, so keys leaking from the other thread would show
    // up as a wrong order.
    auto work = [&](const int *order, bool *ok) {
        std::vector<DirEntry *> q;
        for (auto &x : many)
            q.push_back(&x);
        for (int round = 0; round < 20; ++round) {
            DirEntry::Sort(q.data(), int(q.size()), order);
            for (size_t i = 1; i < q.size(); ++i) {
                int c =
                    order[0] == 3 ? DirEntry::CompareBySize(q[i - 1], q[i]) : DirEntry::CompareByName(q[i - 1], q[i]);
                if (c > 0)
                    *ok = false;
                if (q[i]->GetFilename()[0] != 'F')
                    *ok = false;
            }
        }
    };
    const int bySize[] = {3, 0}, byName[] = {1, 0};
    // Each thread has its own flag, and the flags are read only after both joins, so they need no
    // lock.
    bool ok1 = true, ok2 = true;
    std::thread t1(work, bySize, &ok1), t2(work, byName, &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

TEST(DirEntryTest, GoldenDumpLines)
{
    // The cluster needs both halves, and the digit count passed to DumpLine sets its width: six
    // digits give 012345H. Hour 0 prints as 12 with an "a".
    DirEntry f = Entry("00000012.SND", DirEntry::kArchive, 123456, 0x00012345);
    f.DateTime((uint32_t(((2026 - 1980) << 9) | (12 << 5) | 12) << 16) | (0u << 11) | (5u << 5) | 0u);
    EXPECT_EQ(f.DumpLine(0x12345, 6, "Take One.wav"),
              "00000012.SND     123456 2026-Dec-12 12:05a [A    ] [012345H] Take One.wav\n");

    DirEntry d = Entry("AUDIO", DirEntry::kSubdir, 0, 3);
    d.DateTime((uint32_t(((2001 - 1980) << 9) | (1 << 5) | 2) << 16) | (15u << 11) | (30u << 5));
    EXPECT_EQ(d.DumpLine(3, 4, ""), "AUDIO   .             0 2001-Jan-02 03:30p  <DIR>  [0003H] \n");

    // A version stamp: seconds field 31, major = hour, minor from the minute.
    DirEntry v = Entry("MORVA.BIN", DirEntry::kReadOnly, 1);
    // Real times stop at 29 in the two-second field, that is 58 seconds, so 31 can serve as a mark
    // that hour and minute hold a version.
    v.Time(uint16_t((5u << 11) | (51u << 5) | 31u));
    EXPECT_NE(v.DumpLine(0, 8, "").find(" v5.03  [    R] "), std::string::npos) << v.DumpLine(0, 8, "");
    v.Time(uint16_t((12u << 11) | (10u << 5) | 31u));
    EXPECT_NE(v.DumpLine(0, 8, "").find(" 12.20v "), std::string::npos) << v.DumpLine(0, 8, "");

    morva::test::LogCapture log;
    // With no folder given, the cluster is taken from the entry and printed with eight digits.
    f.Dump(nullptr);
    EXPECT_EQ(log.Count("[00012345H]"), 1);
    DirEntry empty = Entry("GONE");
    empty.MakeEmpty();
    empty.Dump(nullptr);
    EXPECT_EQ(log.Count("GONE"), 0);
}

}  // namespace

namespace {

TEST(FileImageEntryTest, GrowFromAnEntry)
{
    DirEntry e = Entry("BOOTLOAD.386", DirEntry::kReadOnly | DirEntry::kArchive, 1300);
    e.DateTime(0x5A216C00);
    FileImage image;
    // 1300 bytes take three sectors, since two hold only 1024. Name, size, time and attributes
    // come over from the entry.
    EXPECT_EQ(image.Grow(&e), 3);
    EXPECT_STREQ(image.Name(), "BOOTLOAD.386");
    EXPECT_EQ(image.Size(), 1300u);
    EXPECT_EQ(image.DateTime(), 0x5A216C00u);
    EXPECT_EQ(image.Attrib(), unsigned(DirEntry::kReadOnly | DirEntry::kArchive));
    FileImage chain;
    // Growing a chain makes room for four chain items but no data blocks, while the size still
    // comes from the entry.
    ASSERT_TRUE(chain.GrowChain(&e, 4));
    EXPECT_EQ(chain.ChainCount(), 4u);
    EXPECT_EQ(chain.BlockCount(), 0u);
    EXPECT_EQ(chain.Size(), 1300u);
}

}  // namespace
