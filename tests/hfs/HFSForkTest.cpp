// Allocation and the forks of a file on a volume made by
// tools/hfsimage.py: runs found in the bitmap, growth by extents and
// clumps up to an extents overflow record, block mapping back and forth,
// truncation. After each changing step the volume is closed and read back
// by the judge (ls, get, check) and by hfsutils.
#include <gtest/gtest.h>

#include "HFSVolumeFixture.h"
#include "hfs/HFSBTree.h"

namespace hfstest {
namespace {

constexpr uint64_t kBlocks = 8 * 2048;

// The bitmap and MDB of a mounted volume, put back after a test that
// rewrote them in memory, so the volume closes as it was.
struct SavedBitmap {
    explicit SavedBitmap(hfsvol *vol) : vol(vol), bits(vol->vbm, vol->vbm + vol->vbmsz * 512), mdb(vol->mdb) {}
    void Restore()
    {
        std::copy(bits.begin(), bits.end(), vol->vbm);
        vol->mdb = mdb;
        vol->flags |= HFS_VOL_UPDATE_MDB | HFS_VOL_UPDATE_VBM;
    }
    hfsvol *vol;
    std::vector<unsigned char> bits;
    MDB mdb;
};

void SetRun(hfsvol *vol, unsigned from, unsigned to, bool used)
{
    for (unsigned b = from; b < to; ++b) {
        if (used)
            vol->vbm[b / 8] |= uint8_t(0x80 >> (b % 8));
        else
            vol->vbm[b / 8] &= uint8_t(~(0x80 >> (b % 8)));
    }
}

TEST(HFSFork, AllocationFindsRunsInTheBitmap)
{
    Disk disk(kBlocks, [](const std::string &image) { Judge("make " + image + " 8 --name Alloc"); });
    hfsvol &vol = disk.vol;
    ASSERT_EQ(Mount(&vol, 0), 0) << hfs_error;
    SavedBitmap saved(&vol);
    const unsigned total = vol.mdb.drNmAlBlks;

    struct Row {
        const char *what;
        std::vector<std::pair<unsigned, unsigned>> free;  // [from, to) runs, the rest in use
        unsigned allocPtr, want;
        unsigned start, count;
        int result = 0;
        const char *message = nullptr;
    } rows[] = {
        {"the first of the longest runs when none is long enough", {{100, 103}, {200, 205}, {300, 305}}, 0, 8, 200, 5},
        {"from the beginning of the free stretch the pointer is in", {{50, 60}}, 55, 3, 50, 3},
        {"a run of the wanted length ends the search", {{10, 12}, {400, 420}, {500, 600}}, 0, 20, 400, 20},
        {"after the pointer first, then wrapped to block 0", {{10, 20}, {700, 704}}, 600, 4, 700, 4},
        {"wrapped when nothing lies after the pointer", {{10, 20}}, 600, 4, 10, 4},
        {"a free count of 0 is a full volume", {}, 0, 1, 0, 0, -1, "volume full"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        SetRun(&vol, 0, total, true);
        unsigned free = 0;
        for (auto [from, to] : r.free) {
            SetRun(&vol, from, to, false);
            free += to - from;
        }
        vol.mdb.drFreeBks = uint16_t(free);
        vol.mdb.drAllocPtr = uint16_t(r.allocPtr);
        ExtDescriptor got = {0, uint16_t(r.want)};
        ASSERT_EQ(v_allocblocks(&vol, &got), r.result);
        if (r.result == -1) {
            EXPECT_STREQ(hfs_error, r.message);
            continue;
        }
        EXPECT_EQ(got.xdrStABN, r.start);
        EXPECT_EQ(got.xdrNumABlks, r.count);
        EXPECT_EQ(vol.mdb.drFreeBks, free - r.count);
        for (unsigned b = r.start; b < r.start + r.count; ++b)
            EXPECT_TRUE(vol.vbm[b / 8] & (0x80 >> (b % 8))) << b;
    }

    // A free count the bitmap cannot give.
    SetRun(&vol, 0, total, true);
    vol.mdb.drFreeBks = 3;
    ExtDescriptor got = {0, 2};
    EXPECT_EQ(v_allocblocks(&vol, &got), -1);
    EXPECT_STREQ(hfs_error, "bad volume bitmap or free block count");

    saved.Restore();
    EXPECT_EQ(v_close(&vol), 0);
    EXPECT_EQ(Judge("check " + disk.image), "ok\n");
}

// The data fork of an empty file put there by the judge, grown extent by
// extent through an overflow record, written, read back, then truncated.
class HFSForkFile : public ::testing::Test {
protected:
    HFSForkFile()
        : disk(kBlocks, [](const std::string &image) {
              Judge("make " + image + " 8 --name Forks");
              Judge("put " + image + " take /dev/null --type WAVE --creator MRVA");
          })
    {}

    void Open()
    {
        ASSERT_EQ(Mount(&disk.vol, 0), 0) << hfs_error;
        hfsvol *on = &disk.vol;
        CatDataRec rec;
        uint32_t parid = 0;
        char name[32];
        ASSERT_EQ(v_resolve(&on, "Forks:take", &rec, &parid, name, nullptr), 1) << hfs_error;
        OpenFile(&disk.vol, rec, parid, name, &file);
    }

    ExtDescriptor Alloc(unsigned count)
    {
        ExtDescriptor e = {0, uint16_t(count)};
        EXPECT_EQ(v_allocblocks(&disk.vol, &e), 0) << hfs_error;
        EXPECT_EQ(e.xdrNumABlks, count);
        return e;
    }

    void Add(const ExtDescriptor &e) { ASSERT_EQ(f_addextent(&file, &e), 0) << hfs_error; }

    // Closes the volume and has the judge and hfsutils read the file back.
    void CloseAndJudge(const std::vector<uint8_t> &want)
    {
        ASSERT_EQ(f_flush(&file), 0) << hfs_error;
        ASSERT_EQ(v_close(&disk.vol), 0) << hfs_error;
        EXPECT_EQ(Judge("check " + disk.image), "ok\n");
        EXPECT_EQ(Judge("ls -R " + disk.image), "take\tF\t" + std::to_string(want.size()) + "\t0\tWAVE\tMRVA\n");
        const std::string out = disk.image + ".out";
        Judge("get " + disk.image + " take " + out);
        EXPECT_EQ(ReadHostFile(out), want);
        int status = 0;
        std::string log = morva::test::Shell("export HOME=" + disk.home.Path() + "; hmount " + disk.image +
                                                 " >/dev/null && hcopy -r :take " + out + "; humount >/dev/null",
                                             &status);
        EXPECT_EQ(status, 0) << log;
        EXPECT_EQ(ReadHostFile(out), want) << "hfsutils reads the same bytes";
        ::unlink(out.c_str());
    }

    Disk disk;
    hfsfile file;
};

TEST_F(HFSForkFile, GrowsThroughAnOverflowRecordReadsAndTruncates)
{
    Open();
    hfsvol &vol = disk.vol;
    const unsigned alsize = unsigned(vol.mdb.drAlBlkSiz);
    auto &fil = file.cat.u.fil;

    // An empty fork takes its first extent in slot 1 of the catalog record.
    ExtDescriptor e1 = Alloc(2);
    Add(e1);
    EXPECT_EQ(file.ext[0].xdrStABN, e1.xdrStABN);
    EXPECT_EQ(fil.filExtRec[0].xdrStABN, e1.xdrStABN);
    EXPECT_EQ(fil.filExtRec[0].xdrNumABlks, 2);
    EXPECT_EQ(fil.filPyLen, int32_t(2 * alsize));
    EXPECT_TRUE(file.flags & HFS_FILE_UPDATE_CATREC);

    // Blocks that continue the last extent grow it.
    ExtDescriptor e2 = Alloc(1);
    ASSERT_EQ(e2.xdrStABN, e1.xdrStABN + 2);
    Add(e2);
    EXPECT_EQ(fil.filExtRec[0].xdrNumABlks, 3);
    EXPECT_EQ(fil.filExtRec[1].xdrNumABlks, 0);

    // Separate extents fill slots 2 and 3; the fourth makes an overflow
    // record keyed by the physical end before it.
    std::vector<ExtDescriptor> gaps;
    std::vector<ExtDescriptor> parts;
    for (int i = 0; i < 3; ++i) {
        gaps.push_back(Alloc(1));
        parts.push_back(Alloc(2));
        if (i == 2) {
            EXPECT_EQ(fil.filPyLen, int32_t(7 * alsize));
        }
        Add(parts.back());
    }
    EXPECT_EQ(fil.filExtRec[1].xdrStABN, parts[0].xdrStABN);
    EXPECT_EQ(fil.filExtRec[2].xdrStABN, parts[1].xdrStABN);
    EXPECT_EQ(file.fabn, 7u);
    ExtDataRec over;
    ASSERT_EQ(v_extsearch(&file, 7, &over, nullptr), 1);
    EXPECT_EQ(over[0].xdrStABN, parts[2].xdrStABN);
    EXPECT_EQ(over[0].xdrNumABlks, 2);
    EXPECT_EQ(over[1].xdrNumABlks, 0);
    // One more continuing extent grows the overflow record's extent.
    ExtDescriptor e6 = Alloc(1);
    ASSERT_EQ(e6.xdrStABN, parts[2].xdrStABN + 2);
    Add(e6);
    ASSERT_EQ(v_extsearch(&file, 7, &over, nullptr), 1);
    EXPECT_EQ(over[0].xdrNumABlks, 3);
    for (const ExtDescriptor &g : gaps)
        ASSERT_EQ(v_freeblocks(&vol, &g), 0);
    EXPECT_EQ(fil.filPyLen, int32_t(10 * alsize));

    // Every block written with signal; the last ones through the overflow
    // record, then block 1 again from the first record.
    const unsigned blocks = 10 * alsize / 512;
    std::vector<uint8_t> want;
    for (unsigned n = 0; n < blocks; ++n) {
        std::vector<uint8_t> b = Pattern(n, 5);
        ASSERT_EQ(f_doblock(&file, n, b.data(), b_writeab), 0) << n << " " << hfs_error;
        want.insert(want.end(), b.begin(), b.end());
    }
    want.resize(want.size() - 100);
    fil.filLgLen = int32_t(want.size());
    unsigned char buf[512];
    ASSERT_EQ(f_doblock(&file, blocks - 1, buf, b_readab), 0);
    EXPECT_EQ(file.fabn, 7u);
    ASSERT_EQ(f_doblock(&file, 1, buf, b_readab), 0);
    EXPECT_EQ(file.fabn, 0u) << "a block before the current record goes back to the first";
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), Pattern(1, 5));
    EXPECT_EQ(ReadFork(&file), want);
    CloseAndJudge(want);

    // Truncated to 7 allocation blocks: the overflow record is left empty
    // and deleted.
    Open();
    want.resize(7 * alsize - 3);
    fil.filLgLen = int32_t(want.size());
    const unsigned freeBefore = vol.mdb.drFreeBks;
    ASSERT_EQ(f_trunc(&file), 0) << hfs_error;
    EXPECT_EQ(fil.filPyLen, int32_t(7 * alsize));
    EXPECT_EQ(vol.mdb.drFreeBks, freeBefore + 3);
    EXPECT_EQ(v_extsearch(&file, 7, &over, nullptr), 0);
    EXPECT_EQ(ReadFork(&file), want);
    CloseAndJudge(want);

    // Truncated to 1 byte: one allocation block stays.
    Open();
    want.resize(1);
    fil.filLgLen = 1;
    ASSERT_EQ(f_trunc(&file), 0) << hfs_error;
    EXPECT_EQ(fil.filPyLen, int32_t(alsize));
    EXPECT_EQ(fil.filExtRec[0].xdrStABN, e1.xdrStABN);
    EXPECT_EQ(fil.filExtRec[0].xdrNumABlks, 1);
    EXPECT_EQ(fil.filExtRec[1].xdrNumABlks, 0);
    EXPECT_EQ(ReadFork(&file), want);
    CloseAndJudge(want);
}

TEST_F(HFSForkFile, GrowsByClumpsAndRefusesBadLengths)
{
    Open();
    hfsvol &vol = disk.vol;
    const unsigned alsize = unsigned(vol.mdb.drAlBlkSiz);
    auto &fil = file.cat.u.fil;

    // The volume's default clump, then the file's own.
    long got = f_alloc(&file);
    ASSERT_EQ(got, long(vol.mdb.drClpSiz / int32_t(alsize))) << hfs_error;
    EXPECT_EQ(fil.filPyLen, int32_t(got * alsize));
    fil.filClpSize = uint16_t(3 * alsize);
    ASSERT_EQ(f_alloc(&file), 3);
    EXPECT_EQ(fil.filExtRec[0].xdrNumABlks, got + 3) << "the clump continues the last extent";

    // Lengths the extents do not agree with.
    fil.filLgLen = fil.filPyLen + 1;
    EXPECT_EQ(f_trunc(&file), -1);
    EXPECT_STREQ(hfs_error, "file size exceeds physical length");
    fil.filLgLen = 0;
    ExtDescriptor more = {uint16_t(vol.mdb.drNmAlBlks - 1), 1};
    struct Row {
        int32_t physical;
        const char *message;
    } rows[] = {
        {fil.filPyLen - int32_t(alsize), "file extents exceed file physical length"},
        {fil.filPyLen + int32_t(alsize), "empty file extent"},
    };
    const int32_t physical = fil.filPyLen;
    for (const Row &r : rows) {
        fil.filPyLen = r.physical;
        EXPECT_EQ(f_addextent(&file, &more), -1);
        EXPECT_STREQ(hfs_error, r.message);
        EXPECT_EQ(errno, EIO);
    }
    fil.filPyLen = physical;

    // The resource fork grows apart from the data fork.
    f_selectfork(&file, HFS_FORK_RSRC);
    ASSERT_EQ(f_alloc(&file), 3);
    EXPECT_EQ(fil.filRExtRec[0].xdrNumABlks, 3);
    EXPECT_EQ(fil.filRPyLen, int32_t(3 * alsize));

    // Truncated to nothing, both forks give every block back.
    const unsigned freeBefore = vol.mdb.drFreeBks;
    ASSERT_EQ(f_trunc(&file), 0) << hfs_error;
    f_selectfork(&file, HFS_FORK_DATA);
    ASSERT_EQ(f_trunc(&file), 0) << hfs_error;
    EXPECT_EQ(vol.mdb.drFreeBks, freeBefore + 3 + got + 3);
    EXPECT_EQ(fil.filPyLen, 0);
    EXPECT_EQ(fil.filRPyLen, 0);
    CloseAndJudge({});
}

}  // namespace
}  // namespace hfstest
