// The classic HFS volume layer over volumes made outside the engine by
// tools/hfsimage.py (on the whole medium, in a partition of a map it
// wrote, and in a partition parted made): mount, path resolution and file
// reads against the sources; geometry; repair at mount; read-only mounts.
#include <gtest/gtest.h>

#include <map>

#include "HFSVolumeFixture.h"

namespace hfstest {
namespace {

// Disk sizes are counted in 512-byte blocks, so 8 * kMB is 16384 blocks and matches the 8 passed
// to the judge's make.
constexpr uint64_t kMB = 2048;  // blocks

// A size of 0 alone makes an item a folder; its fragment count is then ignored. In kTree a folder
// comes before the items inside it, because they are put in that order.
struct Item {
    std::string path;  // from the root, "a:b"
    size_t size = 0;   // 0 and no fragments: a folder
    size_t rsize = 0;
    int fragments = 1;
};

// A folder tree with files of random contents, one of them fragmented
// past three extents.
const std::vector<Item> kTree = {
    {"docs"},  {"docs:notes"},       {"docs:notes:take 1", 41000, 0, 6}, {"docs:readme", 3000, 700}, {"Top", 513},
    {"empty"}, {"empty:nothing", 1},
};

// Keeps the contents it generated, keyed by path, so that ReadEverything can compare what the
// engine reads with what went in. Folders get no entry.
class Sources {
public:
    // Puts every item of kTree into the image's volume.
    void Put(const std::string &image, const std::string &dir)
    {
        // Gives each source file its own name and repeatable contents. \"take 1\" uses seed 1, the
        // data of \"readme\" seed 2 and its resource fork seed 3, so \"Top\" is written as src4.
        uint32_t seed = 1;
        for (const Item &item : kTree) {
            // The quotes keep a path with a space, such as \"docs:notes:take 1\", one argument to
            // the shell.
            std::string args = "put " + image + " '" + item.path + "'";
            if (item.size) {
                std::string data = dir + "/src" + std::to_string(seed);
                bytes[item.path] = RandomFile(data, item.size, seed++);
                args += " " + data + " --fragments " + std::to_string(item.fragments);
                if (item.rsize) {
                    rsrc[item.path] = RandomFile(data + ".r", item.rsize, seed++);
                    args += " --rsrc " + data + ".r";
                }
            }
            // Called without a status, so a put that fails is a test failure by itself.
            Judge(args);
        }
    }
    std::map<std::string, std::vector<uint8_t>> bytes, rsrc;
};

// Mounts partition 0, or partition 1 once partition 0 is refused as not
// an HFS volume, then checks every item through the engine.
void ReadEverything(Disk &disk, const Sources &sources, bool partitioned)
{
    hfsvol &vol = disk.vol;
    if (partitioned) {
        // Mount closes the volume again when it fails, so the same record can be used for
        // partition 1 straight after.
        ASSERT_EQ(Mount(&vol, 0), -1);
        EXPECT_STREQ(hfs_error, "not a Macintosh HFS volume");
        EXPECT_EQ(errno, EINVAL);
        ASSERT_EQ(Mount(&vol, 1), 0) << hfs_error;
    } else {
        ASSERT_EQ(Mount(&vol, 0), 0) << hfs_error;
    }
    bool sawOverflow = false;
    for (const Item &item : kTree) {
        SCOPED_TRACE(item.path);
        // Starts with the volume's own name, which makes the path absolute and independent of the
        // current directory.
        std::string path = std::string(vol.mdb.drVN) + ":" + item.path;
        CatDataRec rec;
        uint32_t parid = 0;
        char name[32] = {};
        hfsvol *on = &vol;
        ASSERT_EQ(v_resolve(&on, path.c_str(), &rec, &parid, name, nullptr), 1) << hfs_error;
        // v_resolve may move this pointer to another volume, so it is checked that the path stayed
        // on the mounted one.
        EXPECT_EQ(on, &vol);
        if (!item.size) {
            EXPECT_EQ(rec.cdrType, cdrDirRec);
            continue;
        }
        ASSERT_EQ(rec.cdrType, cdrFilRec);
        hfsfile file;
        OpenFile(&vol, rec, parid, name, &file);
        // ReadFork cuts the last block to the fork's logical length, so the comparison covers the
        // size as well as the bytes.
        EXPECT_EQ(ReadFork(&file), sources.bytes.at(item.path));
        // Adds up the allocation blocks of the three extents in the catalog record. When the
        // fork's physical length is larger than they cover, the rest can be found only through the
        // extents tree.
        unsigned first = 0;
        for (const ExtDescriptor &e : rec.u.fil.filExtRec)
            first += e.xdrNumABlks;
        if (unsigned(rec.u.fil.filPyLen) > first * unsigned(vol.mdb.drAlBlkSiz))
            sawOverflow = true;
        if (item.rsize) {
            // The same open file is switched to its other fork; OpenFile had selected the data
            // fork.
            f_selectfork(&file, HFS_FORK_RSRC);
            EXPECT_EQ(ReadFork(&file), sources.rsrc.at(item.path));
        }
    }
    // Without this the test could pass with the fragmented file laid out in three extents or
    // fewer, and overflow records would go untested.
    EXPECT_TRUE(sawOverflow) << "the fragmented file is read through its overflow records";
    EXPECT_EQ(v_close(&vol), 0);
}

TEST(HFSVolume, MountsAndReadsImagesMadeOutside)
{
    struct Case {
        // An empty `make` stands for the case where parted writes the partition map and the judge
        // only formats the partition.
        const char *what;
        uint64_t blocks;
        bool partitioned;
        std::string make;  // the judge's arguments after the image
    } cases[] = {
        {"whole medium", 8 * kMB, false, "make IMG 8 --name Disk"},
        {"partition of the judge's map", 8 * kMB, true, "make IMG 8 --name Parted --partition"},
        {"partition parted made", 64 * kMB, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sources sources;
        Disk disk(c.blocks, [&](const std::string &image) {
            // The source files are written to the directory that holds the image.
            std::string dir = image.substr(0, image.rfind('/'));
            if (c.make.empty()) {
                int status = 0;
                std::string out = morva::test::Shell(
                    "parted -s " + image + " mklabel mac mkpart primary hfs 1MiB 60MiB 2>&1", &status);
                // A failed ASSERT leaves just this lambda, not the test, and the output is shown
                // because the command sends its errors there too.
                ASSERT_EQ(status, 0) << out;
                Judge("format " + image + " --partition 1 --name Outside");
            } else {
                std::string make = c.make;
                // Works on a copy, since the case is const and its text still holds the IMG
                // placeholder.
                make.replace(make.find("IMG"), 3, image);
                Judge(make);
            }
            sources.Put(image, dir);
            // The judge accepts the image before the engine mounts it, so a later mismatch points
            // to the engine's reading.
            EXPECT_EQ(Judge("check " + image), "ok\n");
        });
        ReadEverything(disk, sources, c.partitioned);
    }
}

// The path table on a volume named Disk whose current directory is w.
TEST(HFSVolume, ResolvesPaths)
{
    // 31 characters is the longest name a catalog entry can have; one row below adds an x to go
    // past it.
    const std::string longName(31, 'n');
    Disk disk(2 * kMB, [&](const std::string &image) {
        Judge("make " + image + " 2 --name Disk");
        std::string f = image + ".f";
        RandomFile(f, 100, 7);
        // Parents come before children. The names a and b occur at several places, so the id of
        // the found item shows which directory the path really led to.
        for (const std::string &p : std::vector<std::string>{"a", "a:b", "w", "w:a", "w:a:b", "w:b", "w:" + longName})
            Judge("put " + image + " '" + p + "'");
        Judge("put " + image + " w:f " + f);
    });
    hfsvol &vol = disk.vol;
    ASSERT_EQ(Mount(&vol, 0), 0) << hfs_error;

    // Finds the expected ids through full paths, which do not depend on the current directory set
    // below.
    auto idOf = [&](const std::string &path) {
        hfsvol *on = &vol;
        CatDataRec rec;
        EXPECT_EQ(v_resolve(&on, path.c_str(), &rec, nullptr, nullptr, nullptr), 1) << path;
        return Id(rec);
    };
    // From here on, relative paths start at w.
    vol.cwd = idOf("Disk:w");
    // The root directory has the fixed id 2 on an HFS volume.
    const uint32_t root = 2;

    // A leading colon starts at the current directory and each further colon goes up one level:
    // \"::\" leads from w to the root, and \":a::b\" goes into a, back to w and then to b. The
    // last row's volume name has 28 characters, one more than HFS allows.
    struct Row {
        std::string path;
        int result = 0;
        uint32_t id = 0;  // of the found item
        int error = 0;    // errno when the result is -1
        const char *message = nullptr;
    } rows[] = {
        {"Disk:a:b", 1, idOf("Disk:a:b")},
        {":a:b", 1, idOf("Disk:w:a:b")},
        {"a", 1, idOf("Disk:w:a")},
        {":", 1, vol.cwd},
        {"::", 1, root},
        {":a::b", 1, idOf("Disk:w:b")},
        {"Disk:", 1, root},
        {"disk:W:A", 1, idOf("Disk:w:a")},  // names compare without case
        {"a:b", 0},                         // no volume a: a root directory named a on this one
        {":missing", 0},
        {":" + longName, 1, idOf("Disk:w:" + longName)},
        {":" + longName + "x", -1, 0, ENAMETOOLONG},
        {":f:x", -1, 0, ENOTDIR, "invalid pathname"},
        {"", -1, 0, ENOENT, "empty path"},
        {std::string(28, 'v') + ":a", -1, 0, ENAMETOOLONG},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        // Set anew for each row, since a resolution may leave it on another volume.
        hfsvol *on = &vol;
        CatDataRec rec{};
        uint32_t parid = 99;
        char name[32] = {};
        // Cleared so that a value left by an earlier row can't satisfy the errno check.
        errno = 0;
        ASSERT_EQ(v_resolve(&on, r.path.c_str(), &rec, &parid, name, nullptr), r.result) << hfs_error;
        if (r.result == 1) {
            EXPECT_EQ(Id(rec), r.id);
        }
        if (r.result == -1) {
            EXPECT_EQ(errno, r.error);
            if (r.message) {
                EXPECT_STREQ(hfs_error, r.message);
            }
        }
    }

    // Not found: the last element's name and its directory come back; a
    // missing directory on the way gives parent 0.
    hfsvol *on = &vol;
    // Starts with a value that neither call should return, so an untouched result would be
    // noticed.
    uint32_t parid = 99;
    char name[32] = {};
    EXPECT_EQ(v_resolve(&on, ":a:new", nullptr, &parid, name, nullptr), 0);
    EXPECT_EQ(parid, idOf("Disk:w:a"));
    EXPECT_STREQ(name, "new");
    EXPECT_EQ(v_resolve(&on, ":gone:new", nullptr, &parid, name, nullptr), 0);
    EXPECT_EQ(parid, 0u);

    // A path naming another mounted volume moves the resolution there.
    hfsvol other;
    // This volume is only initialised and named, never opened; it serves as an entry in the mount
    // list and as a starting point.
    v_init(&other, 0, 0);
    std::strcpy(other.mdb.drVN, "Other");
    hfs_mounts = &other;
    other.next = nullptr;
    on = &vol;
    // The list holds only the other volume here, so the path must match the name of the volume the
    // resolution starts on.
    EXPECT_EQ(v_resolve(&on, "Disk:a", nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(on, &vol);
    hfs_mounts = &vol;
    vol.next = nullptr;
    // Now the start is the other volume and the list holds the mounted one, so the pointer must
    // move to it.
    hfsvol *start = &other;
    EXPECT_EQ(v_resolve(&start, "Disk:a:b", nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(start, &vol);
    // The list is global and would otherwise keep pointing at a local volume after the test ends.
    hfs_mounts = nullptr;
    EXPECT_EQ(v_close(&vol), 0);
}

TEST(HFSVolume, Geometry)
{
    // 800K is 1600 blocks of 512 bytes, so these sizes are the largest refused and the smallest
    // accepted.
    for (uint64_t blocks : {uint64_t(1599), uint64_t(1600)}) {
        Disk disk(blocks);
        v_init(&disk.vol, HFS_OPT_NOCACHE, int(Disk::kDevice));
        ASSERT_EQ(v_open(&disk.vol, "", 0), 0);
        // The refused second open must leave the first one usable, since the geometry is read
        // through it next.
        EXPECT_EQ(v_open(&disk.vol, "", 0), -1);
        EXPECT_STREQ(hfs_error, "volume already open");
        if (blocks < 1600) {
            EXPECT_EQ(v_geometry(&disk.vol, 0), -1);
            EXPECT_STREQ(hfs_error, "volume is smaller than 800K");
            EXPECT_EQ(errno, EINVAL);
        } else {
            EXPECT_EQ(v_geometry(&disk.vol, 0), 0);
            EXPECT_EQ(disk.vol.vlen, 1600u);
            EXPECT_EQ(disk.vol.vstart, 0u);
        }
        EXPECT_EQ(v_close(&disk.vol), 0);
    }

    // The volume's entry (block 2 of the map the judge wrote) with its
    // data area changed.
    Disk disk(2 * kMB, [](const std::string &image) { Judge("make " + image + " 2 --name P --partition"); });
    std::vector<uint8_t> entry = disk.Block(2);
    // In a partition map entry, bytes 8 and 12 hold the partition's first block and its block
    // count; bytes 80 and 84 hold the start of its data area, counted from the partition, and that
    // area's length.
    const uint32_t start = Be32(entry.data() + 8), count = Be32(entry.data() + 12);
    // A data count of 0 takes the whole partition. With a data start of 8, a count of count - 8
    // ends exactly at the partition's end, while count - 7 ends one block past it.
    struct Row {
        uint32_t dataStart, dataCount, partCount;
        int result = 0;
        unsigned long vstart = 0, vlen = 0;
        const char *message = nullptr;
    } rows[] = {
        {0, 0, count, 0, start, count},
        {8, count - 8, count, 0, start + 8, count - 8},
        {8, count - 7, count, -1, 0, 0, "partition data overflows partition"},
        {0, 0, 0, -1, 0, 0, "volume partition is empty"},
        {0, 1599, count, -1, 0, 0, "volume is smaller than 800K"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.dataCount);
        // Each row changes a fresh copy of the judge's entry, so the rows do not build on one
        // another.
        std::vector<uint8_t> e = entry;
        PutBe32(e.data() + 12, r.partCount);
        PutBe32(e.data() + 80, r.dataStart);
        PutBe32(e.data() + 84, r.dataCount);
        disk.PutBlock(2, e);
        v_init(&disk.vol, HFS_OPT_NOCACHE, int(Disk::kDevice));
        ASSERT_EQ(v_open(&disk.vol, "", 0), 0);
        EXPECT_EQ(v_geometry(&disk.vol, 1), r.result);
        if (r.result == 0) {
            EXPECT_EQ(disk.vol.vstart, r.vstart);
            EXPECT_EQ(disk.vol.vlen, r.vlen);
            EXPECT_EQ(disk.vol.pnum, 1);
        } else {
            EXPECT_STREQ(hfs_error, r.message);
        }
        EXPECT_EQ(v_geometry(&disk.vol, 2), -1) << "there is one Apple_HFS entry";
        EXPECT_EQ(v_close(&disk.vol), 0);
    }
}

TEST(HFSVolume, RefusesWhatIsNotHFS)
{
    Disk disk(2 * kMB, [](const std::string &image) { Judge("make " + image + " 2 --name M"); });
    const std::vector<uint8_t> mdb = disk.Block(2);
    // Each row overwrites a few bytes of a good volume header: the signature at 0, the bitmap's
    // first block at 14 or the allocation block size at 20. The size {0, 0, 2, 1} is 513, which is
    // not a multiple of 512.
    struct Row {
        size_t at;
        std::vector<uint8_t> bytes;
        const char *message;
        int error;
    } rows[] = {
        {0, {0xD2, 0xD7}, "MFS volume format not supported", EINVAL},
        {0, {0x48, 0x2B}, "not a Macintosh HFS volume", EINVAL},
        {20, {0, 0, 2, 1}, "bad volume allocation block size", EINVAL},
        {20, {0, 0, 0, 0}, "bad volume allocation block size", EINVAL},
        {14, {0, 9}, "volume bitmap collides with volume data", EIO},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.message);
        std::vector<uint8_t> bad = mdb;
        std::copy(r.bytes.begin(), r.bytes.end(), bad.begin() + long(r.at));
        disk.PutBlock(2, bad);
        // Mount closes the volume after each refusal, so the next row can use the same record.
        EXPECT_EQ(Mount(&disk.vol, 0), -1);
        EXPECT_STREQ(hfs_error, r.message);
        EXPECT_EQ(errno, r.error);
    }
}

// A volume not cleanly unmounted, with a wrong free count and a next
// catalog id of 10: repaired at a writable mount, untouched read-only.
TEST(HFSVolume, RepairsAtWritableMountOnly)
{
    Disk disk(8 * kMB, [](const std::string &image) { Judge("make " + image + " 8 --name Repair"); });
    MDB clean{};
    hfs::DecodeMDB(disk.Block(2).data(), &clean);
    MDB bad = clean;
    bad.drAtrb = int16_t(bad.drAtrb & ~HFS_ATRB_UMOUNTED);
    bad.drFreeBks = uint16_t(clean.drFreeBks - 37);
    // Ids below 16 are reserved in HFS, and the volume has no items of its own, so the repaired
    // value must be exactly 16.
    bad.drNxtCNID = 10;
    std::vector<uint8_t> block(512);
    hfs::EncodeMDB(&bad, block.data());
    disk.PutBlock(2, block);
    // Kept to show byte for byte that the read-only mount changed nothing.
    const std::string copy = disk.image + ".before";
    int status = 0;
    morva::test::Shell("cp " + disk.image + " " + copy, &status);
    ASSERT_EQ(status, 0);

    hfsvol &vol = disk.vol;
    // The read-only mount has to come first, because the writable one repairs the medium and would
    // leave nothing to observe.
    ASSERT_EQ(Mount(&vol, 0, true), 0) << hfs_error;
    EXPECT_EQ(vol.mdb.drFreeBks, bad.drFreeBks);
    EXPECT_EQ(vol.mdb.drNxtCNID, 10u);
    // The lock bit is set in the mounted record only; the comparison with the copy below shows
    // that it does not reach the medium.
    EXPECT_EQ(vol.mdb.drAtrb & HFS_ATRB_SLOCKED, HFS_ATRB_SLOCKED);
    EXPECT_EQ(v_mkdir(&vol, 2, "x"), -1);
    EXPECT_EQ(errno, EROFS);
    ExtDescriptor want = {0, 1};
    EXPECT_EQ(v_allocblocks(&vol, &want), -1);
    EXPECT_EQ(errno, EROFS);
    // Flush and close must succeed on a read-only volume, even though they have nothing to write.
    EXPECT_EQ(v_flush(&vol), 0);
    EXPECT_EQ(v_close(&vol), 0);
    // cmp prints nothing and returns 0 when the files are identical.
    EXPECT_EQ(morva::test::Shell("cmp " + disk.image + " " + copy, &status), "");
    EXPECT_EQ(status, 0) << "a read-only mount writes nothing";

    ASSERT_EQ(Mount(&vol, 0), 0) << hfs_error;
    EXPECT_EQ(vol.mdb.drFreeBks, clean.drFreeBks);
    EXPECT_EQ(vol.mdb.drNxtCNID, 16u);
    EXPECT_EQ(vol.mdb.drAtrb & HFS_ATRB_SLOCKED, 0);
    MDB onDisk{};
    hfs::DecodeMDB(disk.Block(2).data(), &onDisk);
    EXPECT_EQ(onDisk.drWrCnt, bad.drWrCnt + 1) << "the repair marks the volume in use on the medium";
    EXPECT_EQ(v_close(&vol), 0);
    // Reads the header from the medium again, because the earlier copy dates from before the close
    // that marks the volume cleanly unmounted.
    hfs::DecodeMDB(disk.Block(2).data(), &onDisk);
    EXPECT_EQ(onDisk.drAtrb & HFS_ATRB_UMOUNTED, HFS_ATRB_UMOUNTED);
    EXPECT_EQ(onDisk.drFreeBks, clean.drFreeBks);
    EXPECT_EQ(onDisk.drNxtCNID, 16u);
    EXPECT_EQ(Judge("check " + disk.image), "ok\n");
    ::unlink(copy.c_str());
}

// A clean volume shows as in use on the medium from its first change
// (a new folder) until it is closed.
TEST(HFSVolume, MarksTheMediumInUseUntilClosed)
{
    Disk disk(8 * kMB, [](const std::string &image) {
        Judge("make " + image + " 8 --name Mark");
        Judge("put " + image + " inner");
    });
    MDB before{};
    hfs::DecodeMDB(disk.Block(2).data(), &before);
    // The test needs a clean volume: with the bit clear the mount would repair it and write, and
    // the next check would not hold.
    ASSERT_TRUE(before.drAtrb & HFS_ATRB_UMOUNTED);

    hfsvol &vol = disk.vol;
    ASSERT_EQ(Mount(&vol, 0), 0) << hfs_error;
    MDB onDisk{};
    hfs::DecodeMDB(disk.Block(2).data(), &onDisk);
    EXPECT_EQ(onDisk.drWrCnt, before.drWrCnt) << "a mount alone changes nothing";

    hfsvol *on = &vol;
    CatDataRec inner;
    ASSERT_EQ(v_resolve(&on, "Mark:inner", &inner, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(v_mkdir(&vol, 2, "Takes"), 0) << hfs_error;
    // A second change, in another directory, must not count as another first write: the write
    // count below rises by 1 for the two folders.
    ASSERT_EQ(v_mkdir(&vol, inner.u.dir.dirDirID, "Sub"), 0) << hfs_error;
    hfs::DecodeMDB(disk.Block(2).data(), &onDisk);
    EXPECT_EQ(onDisk.drAtrb & HFS_ATRB_UMOUNTED, 0);
    EXPECT_EQ(onDisk.drWrCnt, before.drWrCnt + 1);
    EXPECT_EQ(v_flush(&vol), 0);
    hfs::DecodeMDB(disk.Block(2).data(), &onDisk);
    EXPECT_EQ(onDisk.drAtrb & HFS_ATRB_UMOUNTED, 0) << "a flush keeps the volume in use";

    EXPECT_EQ(v_close(&vol), 0);
    hfs::DecodeMDB(disk.Block(2).data(), &onDisk);
    EXPECT_EQ(onDisk.drAtrb & HFS_ATRB_UMOUNTED, HFS_ATRB_UMOUNTED);
    // Closing writes the header but leaves the write count as the first change set it.
    EXPECT_EQ(onDisk.drWrCnt, before.drWrCnt + 1);
    // One folder was made in the root and one in inner; both count in the volume's total, and each
    // took one catalog id.
    EXPECT_EQ(onDisk.drDirCnt, before.drDirCnt + 2);
    EXPECT_EQ(onDisk.drNxtCNID, before.drNxtCNID + 2);

    EXPECT_EQ(Judge("check " + disk.image), "ok\n");
    // Entries come in name order without regard to case, with a folder's contents right after it,
    // so inner and its Sub precede Takes.
    EXPECT_EQ(Judge("ls -R " + disk.image), "inner\tD\ninner:Sub\tD\nTakes\tD\n");
    // hfsutils lists them too.
    int status = 0;
    // hmount records the current volume in the home directory, so the disk's own one is used. The
    // status is that of humount, the last command, so a failed listing shows up in the searches
    // for the folder names.
    std::string out = morva::test::Shell("export HOME=" + disk.home.Path() + "; hmount " + disk.image +
                                             " >/dev/null && hls -1R; humount >/dev/null",
                                         &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Takes"), std::string::npos) << out;
    EXPECT_NE(out.find("Sub"), std::string::npos) << out;
}

}  // namespace
}  // namespace hfstest
