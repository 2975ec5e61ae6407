// The classic HFS engine's interface on simulated disks: formatting to the
// published geometry, volumes written through the calls and read back by
// the judge (tools/hfsimage.py), a volume the judge made changed through
// the calls, partition maps read by parted and the Sleuth Kit, and the
// calls' own rules (forks, seeks, renames, folders, the mount list).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HFSVolumeFixture.h"
#include "hfs/HFS.h"
#include "hfs/HFSBTree.h"
#include "hfs/HFSData.h"
#include "hfs/HFSLow.h"

namespace hfstest {
namespace {

constexpr int kDev = int(Disk::kDevice);
// A block is 512 bytes, so 2048 of them make 1 MiB; a disk of 4 * kMB has 8192 blocks.
constexpr uint64_t kMB = 2048;  // blocks

// Unmounts whatever a test left mounted, so one test's volume never
// outlives its disk.
struct Unmounted {
    ~Unmounted() { hfs_umountall(); }
};

// Decodes the image file's own bytes rather than the record of a mounted volume, so it shows what
// has reached the disk. On a disk without a partition map the MDB is block 2, with a second copy
// in the last block but one.
MDB ReadMDB(const Disk &disk, uint64_t lba)
{
    MDB m{};
    std::vector<uint8_t> block = disk.Block(lba);
    hfs::DecodeMDB(block.data(), &m);
    return m;
}

// The generator's sequence is fixed by the standard, so equal sizes and seeds give equal bytes on
// every run, and different seeds keep the forks of one test distinguishable.
std::vector<uint8_t> Bytes(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    for (auto &b : out)
        b = uint8_t(rng());
    return out;
}

// Writes `bytes` in pieces of uneven sizes, so partial and whole blocks
// both occur.
void WriteAll(hfsfile *file, const std::vector<uint8_t> &bytes)
{
    // From position 0, the first two pieces complete block 0 (1 + 511), the third is one whole
    // block, and the 700 ends 188 bytes into block 3, so the 4096 that follows starts and ends
    // inside a block.
    static const size_t pieces[] = {1, 511, 512, 700, 4096, 3, 1500, 9000};
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
        // The last piece is cut to what is left: 513 bytes go out as 1, 511 and 1. With nothing to
        // write the loop makes no call.
        size_t n = std::min(pieces[i % std::size(pieces)], bytes.size() - at);
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // statement.
        ASSERT_EQ(hfs_write(file, bytes.data() + at, n), long(n)) << (hfs_error ? hfs_error : "");
        at += n;
    }
}

// Reads from the current position to the end of the selected fork, so a caller that wants the
// whole fork must stand at its start.
std::vector<uint8_t> ReadAll(hfsfile *file)
{
    std::vector<uint8_t> out;
    // 1234 is no multiple of 512, so the reads begin and end inside blocks: the second one starts
    // 210 bytes into block 2.
    unsigned char buf[1234];
    for (;;) {
        long n = hfs_read(file, buf, sizeof buf);
        EXPECT_GE(n, 0) << (hfs_error ? hfs_error : "");
        // Zero is the end of the fork. A negative result ends the loop too, so a read that keeps
        // failing cannot spin here.
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// ---- Formatting ----

TEST(HFSFormat, LargeDiskGetsThePublishedGeometry)
{
    Unmounted guard;
    // 2 GiB, held by a sparse file that takes up little real space.
    const uint64_t blocks = 4194304;
    Disk disk(blocks);
    ASSERT_EQ(hfs_format("", 0, 0, "Big", 0, nullptr, kDev), 0) << hfs_error;

    MDB m = ReadMDB(disk, 2);
    EXPECT_EQ(m.drSigWord, 0x4244);
    // Of 4194304 blocks, 19 in front and 2 at the end are not for allocation, which leaves
    // 4194283. At 63 blocks each that would make 66575 allocation blocks, more than a 16-bit count
    // can hold; at 64 blocks, or 32768 bytes, it makes 65535.
    EXPECT_EQ(m.drAlBlkSiz, 32768);
    // One bitmap block has 4096 bits, so 65535 allocation blocks need 16 of them. Starting at
    // block 3, the bitmap ends at 18 and the first allocation block follows at 19.
    EXPECT_EQ((m.drNmAlBlks + 4095) / 4096, 16);
    EXPECT_EQ(m.drVBMSt, 3);
    EXPECT_EQ(m.drAlBlSt, 19);
    EXPECT_EQ(m.drNmAlBlks, 65535);
    EXPECT_EQ(m.drClpSiz, 131072);
    // 511 is 65535 / 128 rounded down. The 1600-block disk in the next test follows the same
    // ratio: 1594 / 128 gives its 12.
    EXPECT_EQ(m.drXTClpSiz, 511 * 32768);
    EXPECT_EQ(m.drCTClpSiz, 511 * 32768);
    EXPECT_EQ(m.drXTFlSize, 511 * 32768);
    EXPECT_EQ(m.drCTFlSize, 511 * 32768);
    EXPECT_EQ(m.drXTExtRec[0].xdrStABN, 0);
    // The extents tree takes allocation blocks 0 to 510, and the catalog starts directly behind
    // it.
    EXPECT_EQ(m.drCTExtRec[0].xdrStABN, 511);
    EXPECT_EQ(m.drFreeBks, 65535 - 2 * 511);
    // HFS reserves the IDs below 16, so the first file or folder made on the volume gets 16.
    EXPECT_EQ(m.drNxtCNID, 16u);
    EXPECT_EQ(m.drDirCnt, 0);
    EXPECT_EQ(m.drFilCnt, 0);
    EXPECT_TRUE(m.drAtrb & HFS_ATRB_UMOUNTED);
    EXPECT_STREQ(m.drVN, "Big");
    EXPECT_EQ(disk.Block(0), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(disk.Block(1), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(disk.Block(2), disk.Block(blocks - 2)) << "both MDB copies";

    hfsvol *vol = hfs_mount("", 0, 1, kDev);
    ASSERT_NE(vol, nullptr) << hfs_error;
    hfsdirent root;
    ASSERT_EQ(hfs_stat(vol, "Big:", &root), 0) << hfs_error;
    // In HFS the root folder has ID 2 and its parent is the fixed ID 1, which has no folder of its
    // own.
    EXPECT_EQ(root.cnid, 2u);
    EXPECT_EQ(root.parid, 1u);
    EXPECT_EQ(root.flags & HFS_ISDIR, HFS_ISDIR);
    hfsvolent ent;
    ASSERT_EQ(hfs_vstat(vol, &ent), 0);
    EXPECT_STREQ(ent.name, "Big");
    EXPECT_EQ(ent.alblocksz, 32768u);
    EXPECT_EQ(ent.clumpsz, 131072u);
    EXPECT_EQ(ent.totbytes, 65535ul * 32768);
    // The root folder is not counted, here or in drDirCnt.
    EXPECT_EQ(ent.numdirs, 0ul);
    // The judge opens the image file itself, so the volume is unmounted first; otherwise it could
    // miss changes still held in memory.
    EXPECT_EQ(hfs_umount(vol), 0);
    EXPECT_EQ(Judge("check " + disk.image), "ok\n");
}

// Formats a 1600-block disk with and without bad blocks, compares the MDB and bitmap with figures
// worked out by hand, then fills the volume to see that the bad blocks are never handed out.
TEST(HFSFormat, SmallestVolumeAndBadBlocks)
{
    Unmounted guard;
    struct Case {
        const char *what;
        std::vector<unsigned long> bad;
        // Without bad blocks, 1600 less the 4 blocks in front and the 2 at the end is 1594, and
        // the two trees take 12 each, leaving 1570 free. With them the count drops to 1593, so the
        // allocation blocks end at disk block 1596 and the bad block 1597 stays outside; 1593 - 24
        // - 9 leaves 1560 free.
        unsigned count, free;
    } cases[] = {
        {"no bad blocks", {}, 1594, 1594 - 2 * 12},
        // Blocks 104 and 105 merge into one extent, so 9 blocks make 8
        // extents, past the first record into overflow records; block 1597
        // lies past the last allocation block.
        {"bad blocks", {104, 105, 300, 500, 700, 900, 1100, 1300, 1500, 1597}, 1593, 1593 - 2 * 12 - 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Disk disk(1600);
        ASSERT_EQ(hfs_format("", 0, 0, "Floppy", unsigned(c.bad.size()), c.bad.data(), kDev), 0) << hfs_error;
        MDB m = ReadMDB(disk, 2);
        EXPECT_EQ(m.drAlBlkSiz, 512);
        EXPECT_EQ(m.drAlBlSt, 4);
        EXPECT_EQ(m.drNmAlBlks, c.count);
        EXPECT_EQ(m.drFreeBks, c.free);
        EXPECT_EQ(m.drXTClpSiz, 12 * 512);
        EXPECT_EQ((m.drAtrb & 0x200) != 0, !c.bad.empty());
        std::vector<uint8_t> bitmap = disk.Block(3);
        for (unsigned long b : c.bad) {
            // Allocation blocks are 512 bytes here and start at disk block 4, so subtracting 4
            // converts one number to the other. Bad block 104 is allocation block 100: byte 12 of
            // the bitmap, mask 0x08.
            unsigned long ab = b - 4;
            // 1597 - 4 is 1593, equal to the count, so that block has no bit of its own to look
            // at.
            if (ab < c.count) {
                EXPECT_TRUE(bitmap[ab / 8] & (0x80 >> (ab % 8))) << b;
            }
        }
        EXPECT_EQ(Judge("check " + disk.image), "ok\n");

        // The bad blocks stay out of use when the volume fills.
        if (c.bad.empty())
            continue;
        hfsvol *vol = hfs_mount("", 0, 1, kDev);
        ASSERT_NE(vol, nullptr) << hfs_error;
        hfsfile *file = hfs_create(vol, "Floppy:fill", "DATA", "MRVA");
        ASSERT_NE(file, nullptr) << hfs_error;
        // A filler that cannot be mistaken for the zeros of an unwritten sparse image, so a bad
        // block that was given to the file would show below.
        std::vector<uint8_t> block(512, 0xA5);
        // Fills the volume until a write no longer takes the whole block. errno is checked
        // straight afterwards, before another call can change it.
        while (hfs_write(file, block.data(), block.size()) == 512) {
        }
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(hfs_close(file), 0) << hfs_error;
        EXPECT_EQ(hfs_umount(vol), 0) << hfs_error;
        for (unsigned long b : c.bad) {
            if (b - 4 < c.count) {
                EXPECT_NE(disk.Block(b), block) << b;
            }
        }
        EXPECT_EQ(Judge("check " + disk.image), "ok\n");
    }
}

// Each refused format must leave the disk as it was. This is checked twice: by the requests the
// device received, and by the contents of the blocks a format would write first.
TEST(HFSFormat, RefusalsWriteNothing)
{
    Unmounted guard;
    // One character over the limit of 27.
    const std::string longName(28, 'N');
    struct Case {
        const char *what;
        std::string name;
        std::vector<unsigned long> bad;
        const char *message;
        int code;
    } cases[] = {
        {"empty name", "", {}, "volume name cannot be empty", EINVAL},
        {"name of 28 characters", longName, {}, "volume name can be at most 27 chars", ENAMETOOLONG},
        {"colon", "a:b", {}, "volume name may not contain colons", EINVAL},
        {"bad block in the bitmap", "V", {3}, "can't spare critical bad block", EINVAL},
        {"bad boot block", "V", {0}, "can't spare critical bad block", EINVAL},
        {"bad alternate MDB", "V", {1598}, "can't spare critical bad block", EINVAL},
        {"bad block past the end", "V", {1600}, "bad block not in volume", EINVAL},
        {"too many", "V", std::vector<unsigned long>(401, 1000), "volume contains too many bad blocks", EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Disk disk(1600);
        // The request log is emptied of what the setup sent, so the later call returns just the
        // requests made by hfs_format.
        disk.Transfers();
        EXPECT_EQ(hfs_format("", 0, 0, c.name.c_str(), unsigned(c.bad.size()), c.bad.data(), kDev), -1);
        EXPECT_STREQ(hfs_error, c.message);
        EXPECT_EQ(errno, c.code);
        // Reads are allowed, since the engine may look at the disk before it refuses; a write is
        // not.
        for (const Transfer &t : disk.Transfers())
            EXPECT_FALSE(t.write) << t;
        // The boot blocks, the MDB, the bitmap, the first allocation block and the alternate MDB,
        // all still zero as in a new sparse image.
        for (uint64_t b : {0, 1, 2, 3, 4, 1598})
            EXPECT_EQ(disk.Block(b), std::vector<uint8_t>(512, 0)) << b;
    }
}

TEST(HFSFormat, ZeroFillAndAlignment)
{
    Unmounted guard;
    Disk disk(40000, [](const std::string &image) {
        // Junk everywhere, so the zero fill shows.
        std::ofstream out(image, std::ios::binary | std::ios::in);
        // Opening with ios::in as well keeps the stream from truncating the file, and 40000 * 512
        // bytes is exactly its length, so the size stays as the Disk constructor requires.
        std::vector<uint8_t> junk = Bytes(40000 * 512, 7);
        out.write(reinterpret_cast<const char *>(junk.data()), std::streamsize(junk.size()));
    });
    ASSERT_EQ(hfs_format("", 0, HFS_OPT_ZERO | HFS_OPT_2048, "Zeroed", 0, nullptr, kDev), 0) << hfs_error;
    MDB m = ReadMDB(disk, 2);
    EXPECT_EQ(m.drAlBlkSiz, 2048) << "raised to a multiple of 2048 bytes";
    // 2048 bytes are 4 disk blocks, so the allocation area has to start on a multiple of 4.
    EXPECT_EQ(m.drAlBlSt % 4, 0);
    // The first disk block behind the allocation area. The 39990 blocks between block 8 and the
    // last two hold 9997 whole allocation blocks, which puts the end at 8 + 9997 * 4 = 39996.
    unsigned long end = m.drAlBlSt + static_cast<unsigned long>(m.drNmAlBlks) * 4;
    EXPECT_EQ(m.drAlBlSt, 8) << "past a bitmap of 3 blocks, aligned";
    // Blocks 6 and 7 are the gap between the bitmap and the aligned start. Block 39998 is not
    // listed because it holds the alternate MDB.
    std::vector<uint64_t> zeroed = {0, 1, 6, 7, end, 39997, 39999};
    // The trees' clumps are zeroed as they are allocated: the extents
    // tree's node 1, the catalog's node 2 (node 1 is the root's leaf).
    zeroed.push_back(m.drAlBlSt + 1);
    // The start of the catalog is counted in allocation blocks of 4 disk blocks each, while a tree
    // node is one disk block; hence the factor 4 and then plain 2 for node 2.
    zeroed.push_back(m.drAlBlSt + uint64_t(m.drCTExtRec[0].xdrStABN) * 4 + 2);
    for (uint64_t b : zeroed)
        EXPECT_EQ(disk.Block(b), std::vector<uint8_t>(512, 0)) << b;
    // The last block of the allocation area belongs to no file, so the junk written before the
    // format must still be there.
    EXPECT_NE(disk.Block(end - 1), std::vector<uint8_t>(512, 0)) << "free allocation blocks are left alone";
    EXPECT_EQ(Judge("check " + disk.image), "ok\n");
}

// ---- The judge reads what the engine writes ----

struct Item {
    std::string path;  // from the root
    size_t size = 0;   // a folder when 0 and rsize 0 and not a file
    size_t rsize = 0;
    // Write() goes by this flag alone: an item of size 0 that keeps the default is an empty file,
    // not a folder.
    bool file = true;
    std::string type = "WAVE", creator = "MRVA";
};

// A model of what a volume should hold. Write() makes items on the volume and records them
// together, Rename() and direct edits of the maps follow later changes, and Judge() compares the
// model with the image. Paths leave out the volume's name, so the model stays valid when the
// volume is renamed.
class Tree {
public:
    // Makes every item through the interface, sources kept.
    void Write(hfsvol *vol, const std::string &volname, const std::vector<Item> &items)
    {
        // Items are made in the order given, so a folder has to come before whatever lies in it.
        for (const Item &item : items) {
            std::string path = volname + ":" + item.path;
            if (!item.file) {
                ASSERT_EQ(hfs_mkdir(vol, path.c_str()), 0) << path << " " << (hfs_error ? hfs_error : "");
                dirs.insert(item.path);
                continue;
            }
            hfsfile *file = hfs_create(vol, path.c_str(), item.type.c_str(), item.creator.c_str());
            ASSERT_NE(file, nullptr) << path << " " << (hfs_error ? hfs_error : "");
            // Each fork gets a seed of its own, so data that landed in the wrong file or fork
            // would not compare equal.
            bytes[item.path] = Bytes(item.size, seed++);
            WriteAll(file, bytes[item.path]);
            if (item.rsize) {
                // Fork 1 is the resource fork. The data fork is already written, and the close
                // below finishes both.
                ASSERT_EQ(hfs_setfork(file, 1), 0);
                rsrc[item.path] = Bytes(item.rsize, seed++);
                WriteAll(file, rsrc[item.path]);
            }
            // Joined with a tab because the judge prints the two codes that way at the end of a
            // line.
            codes[item.path] = item.type + "\t" + item.creator;
            ASSERT_EQ(hfs_close(file), 0) << hfs_error;
        }
    }

    // The judge's listing (paths from the root), its files' bytes, its
    // check, and the volume's name in the MDB.
    void Judge(const Disk &disk, const std::string &volname)
    {
        // The volume must be unmounted before this is called, as everything here is read from the
        // image file.
        const std::string &image = disk.image;
        EXPECT_STREQ(ReadMDB(disk, 2).drVN, volname.c_str());
        std::set<std::string> want;
        for (const std::string &d : dirs)
            want.insert(d + "\tD");
        // A file without an entry in rsrc is expected to be listed with a resource fork of 0
        // bytes.
        for (const auto &[path, data] : bytes)
            want.insert(path + "\tF\t" + std::to_string(data.size()) + "\t" +
                        std::to_string(rsrc.count(path) ? rsrc.at(path).size() : 0) + "\t" + codes.at(path));
        // The qualification is needed: inside this class the plain name finds the member function,
        // not the helper that runs the tool.
        std::istringstream in(hfstest::Judge("ls -R " + image));
        // Both sides are sets, so the order in which the judge walks the folders does not matter.
        std::set<std::string> got;
        for (std::string line; std::getline(in, line);)
            got.insert(line);
        EXPECT_EQ(got, want);
        std::string dir = image.substr(0, image.rfind('/'));
        for (const auto &[path, data] : bytes) {
            // The quotes keep a path with a space in it, such as "Takes:Day 1:kick", together as
            // one argument.
            hfstest::Judge("get " + image + " '" + path + "' " + dir + "/out");
            EXPECT_EQ(ReadHostFile(dir + "/out"), data) << path;
            if (rsrc.count(path)) {
                hfstest::Judge("get " + image + " '" + path + "' " + dir + "/out --rsrc");
                EXPECT_EQ(ReadHostFile(dir + "/out"), rsrc.at(path)) << path;
            }
        }
        EXPECT_EQ(hfstest::Judge("check " + image), "ok\n");
    }

    // Follows a rename in the model.
    void Rename(const std::string &from, const std::string &to)
    {
        // Moves the item itself and everything below it. From "Takes:Day 1" to "Mixes:Day 1", the
        // path "Takes:Day 1:kick" keeps its tail ":kick" and becomes "Mixes:Day 1:kick". The colon
        // added to the prefix keeps a sibling such as "Takes:Day 10" from matching.
        auto follow = [&](const std::string &path) {
            return path == from || path.rfind(from + ":", 0) == 0 ? to + path.substr(from.size()) : path;
        };
        // Keys of a map cannot be changed in place, so the map is copied, emptied and filled again
        // under the new names.
        auto move = [&](auto &m) {
            auto moved = m;
            m.clear();
            for (auto &[path, v] : moved)
                m[follow(path)] = v;
        };
        move(bytes);
        move(rsrc);
        move(codes);
        std::set<std::string> moved;
        for (const std::string &d : dirs)
            moved.insert(follow(d));
        dirs = moved;
    }

    // The keys of bytes are the list of files the volume should have; rsrc holds an entry only for
    // a file that was given a resource fork.
    std::map<std::string, std::vector<uint8_t>> bytes, rsrc;
    // Judge() looks these up with at(), which throws on a missing key, so a file added to or
    // erased from bytes by hand needs the same done here.
    std::map<std::string, std::string> codes;
    std::set<std::string> dirs;
    // Runs on from one Write() to the next, so a second batch does not repeat the first one's
    // contents.
    uint32_t seed = 1;
};

// Parents stand before their children, as Write() needs. The sizes include 0, 1 and 513 bytes, the
// last being one past a block, and "Takes:notes" has data in both forks.
const std::vector<Item> kTree = {
    {"Takes", 0, 0, false},
    {"Takes:Day 1", 0, 0, false},
    {"Takes:Day 1:kick", 70000},
    {"Takes:Day 1:snare", 1, 0, true, "AIFF", "SDII"},
    {"Takes:Day 1:empty", 0},
    {"Takes:notes", 3000, 2100, true, "TEXT", "ttxt"},
    {"Mixes", 0, 0, false},
    {"Mixes:final", 250000},
    {"Readme", 513, 0, true, "TEXT", "UNIX"},
};

TEST(HFSInterfaceJudge, VolumeWrittenThroughTheCallsReadsBack)
{
    Unmounted guard;
    Disk disk(16 * kMB);
    ASSERT_EQ(hfs_format("", 0, 0, "Engine", 0, nullptr, kDev), 0) << hfs_error;
    hfsvol *vol = hfs_mount("", 0, 1, kDev);
    ASSERT_NE(vol, nullptr) << hfs_error;
    Tree tree;
    tree.Write(vol, "Engine", kTree);
    // Many files in one folder: the catalog splits its nodes.
    ASSERT_EQ(hfs_mkdir(vol, "Engine:Many"), 0);
    // This folder was made by a direct call, so the model has to be told of it.
    tree.dirs.insert("Many");
    std::vector<Item> many;
    // Sizes run from 100 to 2283 bytes, so these files take different numbers of blocks.
    for (int i = 0; i < 60; ++i)
        many.push_back({"Many:file number " + std::to_string(i), size_t(100 + 37 * i)});
    tree.Write(vol, "Engine", many);
    ASSERT_EQ(hfs_umount(vol), 0) << hfs_error;
    tree.Judge(disk, "Engine");

    // Renames, moves, deletes and truncations, then the judge again.
    vol = hfs_mount("", 0, 1, kDev);
    ASSERT_NE(vol, nullptr) << hfs_error;
    ASSERT_EQ(hfs_rename(vol, "Engine:Mixes:final", "Engine:Mixes:Final Mix"), 0) << hfs_error;
    tree.Rename("Mixes:final", "Mixes:Final Mix");
    ASSERT_EQ(hfs_rename(vol, "Engine:Takes:Day 1", "Engine:Mixes"), 0) << hfs_error;  // into the folder
    // The destination named an existing folder, so "Day 1" went into it under its own name. The
    // model's Rename() knows no such rule and is given the full new path.
    tree.Rename("Takes:Day 1", "Mixes:Day 1");
    ASSERT_EQ(hfs_rename(vol, "Engine:Readme", "Engine:Mixes:Day 1:Read me"), 0) << hfs_error;
    // One call changes both the folder and the name of the file.
    tree.Rename("Readme", "Mixes:Day 1:Read me");
    // Every third file goes, 20 of the 60, which leaves gaps among the catalog's entries. These
    // files have no resource fork, so two maps are enough to update.
    for (int i = 0; i < 60; i += 3) {
        std::string path = "Many:file number " + std::to_string(i);
        ASSERT_EQ(hfs_delete(vol, ("Engine:" + path).c_str()), 0) << hfs_error;
        tree.bytes.erase(path);
        tree.codes.erase(path);
    }
    // Shortens the data forks from 250000 and 3000 bytes. The resource fork of "Takes:notes" must
    // survive this at 2100 bytes; it is cut separately below.
    for (const std::string path : {"Mixes:Final Mix", "Takes:notes"}) {
        hfsfile *file = hfs_open(vol, ("Engine:" + path).c_str());
        ASSERT_NE(file, nullptr) << hfs_error;
        ASSERT_EQ(hfs_truncate(file, 1000), 0);
        ASSERT_EQ(hfs_close(file), 0) << hfs_error;
        tree.bytes[path].resize(1000);
    }
    hfsfile *file = hfs_open(vol, "Engine:Takes:notes");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(hfs_setfork(file, 1), 0);
    ASSERT_EQ(hfs_truncate(file, 10), 0);
    ASSERT_EQ(hfs_close(file), 0);
    tree.rsrc["Takes:notes"].resize(10);
    // A double colon steps up to the parent, so the destination is a new name beside the root, and
    // renaming the root renames the volume.
    ASSERT_EQ(hfs_rename(vol, "Engine:", "Engine::Renamed"), 0) << hfs_error;
    ASSERT_EQ(hfs_umount(vol), 0) << hfs_error;
    tree.Judge(disk, "Renamed");

    // Emptied, every block comes back.
    vol = hfs_mount("", 0, 1, kDev);
    ASSERT_NE(vol, nullptr) << hfs_error;
    hfsvolent before;
    ASSERT_EQ(hfs_vstat(vol, &before), 0);
    for (const auto &[path, data] : tree.bytes)
        ASSERT_EQ(hfs_delete(vol, ("Renamed:" + path).c_str()), 0) << path << " " << hfs_error;
    std::vector<std::string> dirs(tree.dirs.begin(), tree.dirs.end());
    // A subfolder's path is longer than its parent's, so sorting by length, longest first, empties
    // each folder before its own turn: "Mixes:Day 1" goes before "Mixes". hfs_rmdir refuses a
    // folder that still has entries.
    std::sort(dirs.begin(), dirs.end(), [](auto &a, auto &b) { return a.size() > b.size(); });
    for (const std::string &d : dirs)
        ASSERT_EQ(hfs_rmdir(vol, ("Renamed:" + d).c_str()), 0) << d;
    hfsvolent after;
    ASSERT_EQ(hfs_vstat(vol, &after), 0);
    EXPECT_EQ(after.numfiles, 0ul);
    EXPECT_EQ(after.numdirs, 0ul);
    EXPECT_GT(after.freebytes, before.freebytes);
    ASSERT_EQ(hfs_umount(vol), 0);
    MDB m = ReadMDB(disk, 2);
    // With no files left, only the two trees hold blocks. Their sizes come from the MDB because
    // the trees may have grown beyond what the format gave them.
    EXPECT_EQ(m.drFreeBks, m.drNmAlBlks - m.drXTFlSize / m.drAlBlkSiz - m.drCTFlSize / m.drAlBlkSiz);
    EXPECT_EQ(Judge("check " + disk.image), "ok\n");
    EXPECT_EQ(Judge("ls -R " + disk.image), "");
}

TEST(HFSInterfaceJudge, VolumeTheJudgeMadeChangedThroughTheCalls)
{
    Unmounted guard;
    // Filled by the lambda while the Disk is being constructed, so it has to be declared before
    // the disk.
    std::map<std::string, std::vector<uint8_t>> sources;
    Disk disk(8 * kMB, [&](const std::string &image) {
        std::string dir = image.substr(0, image.rfind('/'));
        Judge("make " + image + " 8 --name Outside");
        Judge("put " + image + " Songs");
        // The returned bytes are the expected contents. The file is then put on the volume in 5
        // fragments, more than the 3 extents a catalog record has room for, so reading it also
        // involves the extents tree.
        sources["Songs:verse"] = RandomFile(dir + "/a", 30000, 11);
        Judge("put " + image + " Songs:verse " + dir + "/a --type WAVE --creator MRVA --fragments 5");
        sources["Songs:chorus"] = RandomFile(dir + "/b", 5000, 12);
        Judge("put " + image + " Songs:chorus " + dir + "/b --type WAVE --creator MRVA");
    });
    hfsvol *vol = hfs_mount("", 0, 1, kDev);
    ASSERT_NE(vol, nullptr) << hfs_error;
    Tree tree;
    // What the judge put on the volume is entered in the model by hand, since Write() did not make
    // it.
    tree.dirs = {"Songs"};
    for (auto &[path, data] : sources) {
        hfsfile *file = hfs_open(vol, ("Outside:" + path).c_str());
        ASSERT_NE(file, nullptr) << hfs_error;
        EXPECT_EQ(ReadAll(file), data) << path;
        hfs_close(file);
        tree.bytes[path] = data;
        tree.codes[path] = "WAVE\tMRVA";
    }
    tree.Write(vol, "Outside", {{"Songs:bridge", 20000}, {"Extra", 0, 0, false}, {"Extra:outro", 777}});
    ASSERT_EQ(hfs_rename(vol, "Outside:Songs:chorus", "Outside:Extra:Chorus 2"), 0) << hfs_error;
    tree.Rename("Songs:chorus", "Extra:Chorus 2");
    ASSERT_EQ(hfs_delete(vol, "Outside:Songs:verse"), 0) << hfs_error;
    tree.bytes.erase("Songs:verse");
    tree.codes.erase("Songs:verse");
    // Appended to a file the judge wrote.
    hfsfile *file = hfs_open(vol, "Outside:Extra:Chorus 2");
    ASSERT_NE(file, nullptr);
    // Whence 2 counts from the end, and the result is the new position. 5000 bytes end 392 bytes
    // into block 9, so the first appended bytes share a block with data the judge wrote.
    ASSERT_EQ(hfs_seek(file, 0, 2), 5000);
    std::vector<uint8_t> more = Bytes(3333, 99);
    WriteAll(file, more);
    ASSERT_EQ(hfs_close(file), 0) << hfs_error;
    auto &chorus = tree.bytes["Extra:Chorus 2"];
    chorus.insert(chorus.end(), more.begin(), more.end());
    ASSERT_EQ(hfs_umount(vol), 0) << hfs_error;
    tree.Judge(disk, "Outside");
}

// ---- Partition maps ----

TEST(HFSInterfaceMedium, PartitionMapsAndAVolumeInTheSecondPartition)
{
    Unmounted guard;
    // 131072 blocks, or 64 MiB.
    const uint64_t blocks = 64 * kMB;
    Disk disk(blocks);
    unsigned long free = 0;
    EXPECT_EQ(hfs_zero("", 0, &free, kDev), -1);
    EXPECT_STREQ(hfs_error, "must allow at least 1 partition");
    ASSERT_EQ(hfs_zero("", 4, &free, kDev), 0) << hfs_error;
    // Block 0 describes the device, and the map takes 5 blocks: the 4 partitions asked for and an
    // entry for the map itself. The first partition can therefore start at block 6.
    EXPECT_EQ(free, blocks - 1 - 5);
    EXPECT_EQ(hfs_nparts("", kDev), 0);
    ASSERT_EQ(hfs_mkpart("", 20000, kDev), 0) << hfs_error;
    ASSERT_EQ(hfs_mkpart("", 40000, kDev), 0) << hfs_error;
    EXPECT_EQ(hfs_nparts("", kDev), 2);

    int status = 0;
    std::string mmls = morva::test::Shell("mmls -t mac " + disk.image, &status);
    ASSERT_EQ(status, 0) << mmls;
    // A partition's end is its last block: 6 + 20000 - 1 is 20005, and the next one starts at
    // 20006. The pattern accepts leading zeros in the tool's columns.
    EXPECT_TRUE(std::regex_search(mmls, std::regex("0*6\\s+0*20005\\s+0*20000\\s+Apple_HFS"))) << mmls;
    EXPECT_TRUE(std::regex_search(mmls, std::regex("0*20006\\s+0*60005\\s+0*40000\\s+Apple_HFS"))) << mmls;
    std::string parted = morva::test::Shell("parted -s -m " + disk.image + " unit s print", &status);
    ASSERT_EQ(status, 0) << parted;
    // parted counts the map itself as partition 1, so the engine's partitions 1 and 2 appear as 2
    // and 3.
    EXPECT_NE(parted.find("2:6s:20005s:20000s::MacOS:"), std::string::npos) << parted;
    EXPECT_NE(parted.find("3:20006s:60005s:40000s::MacOS:"), std::string::npos) << parted;

    // The second partition is formatted before the first and checked after both, so a format of
    // the first that ran past its end would damage a volume already there.
    ASSERT_EQ(hfs_format("", 2, 0, "Second", 0, nullptr, kDev), 0) << hfs_error;
    ASSERT_EQ(hfs_format("", 1, 0, "First", 0, nullptr, kDev), 0) << hfs_error;
    EXPECT_EQ(Judge("check " + disk.image + " --partition 2"), "ok\n");
    EXPECT_EQ(Judge("check " + disk.image + " --partition 1"), "ok\n");

    // The whole medium is no volume; its partitions are.
    EXPECT_EQ(hfs_mount("", 0, 1, kDev), nullptr);
    EXPECT_STREQ(hfs_error, "not a Macintosh HFS volume");
    hfsvol *second = hfs_mount("", 2, 1, kDev);
    ASSERT_NE(second, nullptr) << hfs_error;
    EXPECT_STREQ(second->mdb.drVN, "Second");
    // The volume's length is that of its partition, not of the whole disk.
    EXPECT_EQ(second->vlen, 40000u);
    hfsfile *file = hfs_create(second, "Second:take", "WAVE", "MRVA");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> data = Bytes(100000, 5);
    WriteAll(file, data);
    ASSERT_EQ(hfs_umount(second), 0) << "open files are closed first: " << hfs_error;
    std::string out = disk.image.substr(0, disk.image.rfind('/')) + "/take";
    Judge("get " + disk.image + " take " + out + " --partition 2");
    EXPECT_EQ(ReadHostFile(out), data);
    EXPECT_EQ(Judge("check " + disk.image + " --partition 2"), "ok\n");
    // The first partition is checked again because a file has since been written to its neighbour.
    EXPECT_EQ(Judge("check " + disk.image + " --partition 1"), "ok\n");
}

// ---- The calls' rules ----

class HFSCalls : public ::testing::Test {
protected:
    // Every test of this fixture starts with a new 4 MiB volume named "Calls", mounted for
    // writing. The constructor uses EXPECT because ASSERT returns from its function, which a
    // constructor does not allow.
    HFSCalls() : disk(4 * kMB)
    {
        EXPECT_EQ(hfs_format("", 0, 0, "Calls", 0, nullptr, kDev), 0) << hfs_error;
        vol = hfs_mount("", 0, 1, kDev);
        EXPECT_NE(vol, nullptr) << hfs_error;
    }
    // The body runs before the members are destroyed, so the volumes are unmounted while the disk
    // still exists.
    ~HFSCalls() override { hfs_umountall(); }

    // Has the judge read the volume as it stands, then mounts it again. vol is a new pointer
    // afterwards, and files or listings opened before the call must not be used any more.
    void Check()
    {
        ASSERT_EQ(hfs_umount(vol), 0) << hfs_error;
        EXPECT_EQ(Judge("check " + disk.image), "ok\n");
        vol = hfs_mount("", 0, 1, kDev);
        ASSERT_NE(vol, nullptr) << hfs_error;
    }

    // Makes a file with a little data and closes it. A path that starts with a colon is resolved
    // from the current folder of vol.
    void Touch(const char *path, size_t size = 10)
    {
        hfsfile *file = hfs_create(vol, path, "TEXT", "UNIX");
        ASSERT_NE(file, nullptr) << path << " " << (hfs_error ? hfs_error : "");
        std::vector<uint8_t> data = Bytes(size, 3);
        ASSERT_EQ(hfs_write(file, data.data(), size), long(size));
        ASSERT_EQ(hfs_close(file), 0);
    }

    Disk disk;
    hfsvol *vol = nullptr;
};

TEST_F(HFSCalls, WritesGrowByClumpsAndCloseReleasesTheRest)
{
    hfsvolent ent;
    ASSERT_EQ(hfs_vstat(vol, &ent), 0);
    ASSERT_EQ(ent.alblocksz, 512u);
    ASSERT_EQ(ent.clumpsz, 2048u);
    // Counted in blocks before the file exists; the figures below are differences from it.
    unsigned long free = ent.freebytes / 512;

    hfsfile *file = hfs_create(vol, "Calls:report", "TEXT", "UNIX");
    ASSERT_NE(file, nullptr) << hfs_error;
    // 1000 bytes need 2 blocks, while a clump is 2048 bytes or 4 blocks, so the first write takes
    // 2 more than it needs.
    std::vector<uint8_t> data = Bytes(1000, 8);
    ASSERT_EQ(hfs_write(file, data.data(), 1000), 1000);
    hfsdirent st;
    ASSERT_EQ(hfs_fstat(file, &st), 0);
    EXPECT_EQ(st.u.file.dsize, 1000u);
    EXPECT_EQ(file->cat.u.fil.filPyLen, 2048) << "one clump of 4 blocks at once";
    ASSERT_EQ(hfs_vstat(vol, &ent), 0);
    EXPECT_EQ(ent.freebytes / 512, free - 4);
    ASSERT_EQ(hfs_close(file), 0);
    ASSERT_EQ(hfs_vstat(vol, &ent), 0);
    EXPECT_EQ(ent.freebytes / 512, free - 2) << "the close gives back the 2 past the logical end";
    ASSERT_EQ(hfs_stat(vol, "Calls:report", &st), 0);
    EXPECT_EQ(st.u.file.dsize, 1000u);
    EXPECT_STREQ(st.u.file.type, "TEXT");
    EXPECT_STREQ(st.u.file.creator, "UNIX");

    // Truncation: a larger length changes nothing; a smaller one moves the
    // position back and releases at the fork switch.
    file = hfs_open(vol, "Calls:report");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(hfs_seek(file, 0, 2), 1000);
    EXPECT_EQ(hfs_truncate(file, 5000), 0);
    ASSERT_EQ(hfs_fstat(file, &st), 0);
    EXPECT_EQ(st.u.file.dsize, 1000u);
    // A length beyond the end must not even mark the catalog record as changed.
    EXPECT_EQ(file->flags & HFS_FILE_UPDATE_CATREC, 0);
    EXPECT_EQ(hfs_truncate(file, 300), 0);
    // An offset of 0 from the current position only reports it: the cut took it from 1000 back to
    // 300.
    EXPECT_EQ(hfs_seek(file, 0, 1), 300);
    EXPECT_EQ(file->cat.u.fil.filPyLen, 1024) << "released later";
    EXPECT_EQ(hfs_setfork(file, 1), 0);
    EXPECT_EQ(hfs_getfork(file), 1);
    // 300 bytes fit in one block, so the second block of the data fork is released when the other
    // fork is selected.
    EXPECT_EQ(file->cat.u.fil.filPyLen, 512);
    EXPECT_EQ(hfs_setfork(file, 0), 0);
    // The position was 300 before the forks were switched. Getting all 300 bytes here also shows
    // that selecting a fork starts again at its beginning.
    EXPECT_EQ(ReadAll(file), std::vector<uint8_t>(data.begin(), data.begin() + 300));
    ASSERT_EQ(hfs_close(file), 0);
    Check();
}

TEST_F(HFSCalls, SeekKeepsThePositionInsideTheFork)
{
    Touch("Calls:f", 1000);
    hfsfile *file = hfs_open(vol, "Calls:f");
    ASSERT_NE(file, nullptr);
    // The rows run in order on one open file, and those with whence 1 build on the row before:
    // from 100, -50 gives 50, and then -51 would give -1 and stops at 0. Past the end, the
    // position stops at the fork's 1000 bytes. An unknown whence is an error and returns -1.
    struct Row {
        long offset;
        int whence;
        long want;
        int code = 0;
    } rows[] = {
        {100, 0, 100}, {-50, 1, 50}, {-51, 1, 0},   {5000, 0, 1000},    {-10, 0, 0},
        {-1, 2, 999},  {7, 2, 1000}, {-2000, 2, 0}, {5, 7, -1, EINVAL},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.offset) + " whence " + std::to_string(r.whence));
        // Cleared so that a value left by an earlier call cannot satisfy the check below.
        errno = 0;
        EXPECT_EQ(hfs_seek(file, r.offset, r.whence), r.want);
        if (r.code) {
            EXPECT_EQ(errno, r.code);
        }
    }
    // A read from the middle of a block to the end.
    ASSERT_EQ(hfs_seek(file, 700, 0), 700);
    unsigned char buf[600];
    // From 700 there are 300 bytes left, so a request for 600 comes back short, and the next one
    // returns 0 rather than an error.
    EXPECT_EQ(hfs_read(file, buf, sizeof buf), 300);
    EXPECT_EQ(hfs_read(file, buf, sizeof buf), 0);
    hfs_close(file);
}

TEST_F(HFSCalls, RenameRules)
{
    // The refusals below depend on these items: b lies inside a, and c already holds an "other",
    // so moving the top-level "other" into c collides.
    ASSERT_EQ(hfs_mkdir(vol, "Calls:a"), 0);
    ASSERT_EQ(hfs_mkdir(vol, "Calls:a:b"), 0);
    ASSERT_EQ(hfs_mkdir(vol, "Calls:c"), 0);
    Touch("Calls:report");
    Touch("Calls:other");
    Touch("Calls:c:other");

    struct Row {
        const char *what, *from, *to;
        const char *message;
        int code;
    } refusals[] = {
        {"onto another file", "Calls:report", "Calls:other", "can't use destination name", EEXIST},
        {"onto a name the target folder holds", "Calls:other", "Calls:c", "can't use destination name", EEXIST},
        {"into its own subfolder", "Calls:a", "Calls:a:b", "can't move directory inside itself", EINVAL},
        {"into itself under a new name", "Calls:a", "Calls:a:x", "can't move directory inside itself", EINVAL},
        {"above the root", "Calls:report", "Calls::report", "can't move above root directory", EINVAL},
        {"the root into a folder", "Calls:", "Calls:c:x", "can't move root directory", EINVAL},
        {"a missing parent", "Calls:report", "Calls:nowhere:x", "bad destination path", ENOENT},
    };
    // A refused rename changes nothing, so each row finds the same items as the first.
    for (const Row &r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(hfs_rename(vol, r.from, r.to), -1);
        EXPECT_STREQ(hfs_error, r.message);
        EXPECT_EQ(errno, r.code);
    }
    EXPECT_EQ(hfs_rename(vol, "Calls:nothing", "Calls:x"), -1);
    EXPECT_EQ(errno, ENOENT);

    // The same name succeeds with nothing changed; a case-only rename goes through.
    EXPECT_EQ(hfs_rename(vol, "Calls:report", "Calls:report"), 0);
    // HFS compares names without regard to case, so the new name finds the very entry being
    // renamed. That must not count as a destination already in use.
    ASSERT_EQ(hfs_rename(vol, "Calls:report", "Calls:Report"), 0) << hfs_error;
    hfsdirent st;
    ASSERT_EQ(hfs_stat(vol, "Calls:report", &st), 0);
    EXPECT_STREQ(st.name, "Report");
    // A folder moved into another folder, its thread following.
    ASSERT_EQ(hfs_rename(vol, "Calls:a", "Calls:c"), 0) << hfs_error;
    ASSERT_EQ(hfs_chdir(vol, "Calls:c:a:b"), 0);
    // Each hfs_dirinfo call gives the name of the folder in id and replaces id with its parent's,
    // so the calls climb from b through a and c to the root, ID 2. This would fail if the moved
    // folder's thread still named its old parent.
    unsigned long id = hfs_getcwd(vol);
    char name[32];
    ASSERT_EQ(hfs_dirinfo(vol, &id, name), 0);
    EXPECT_STREQ(name, "b");
    ASSERT_EQ(hfs_dirinfo(vol, &id, name), 0);
    EXPECT_STREQ(name, "a");
    ASSERT_EQ(hfs_dirinfo(vol, &id, name), 0);
    EXPECT_STREQ(name, "c");
    EXPECT_EQ(id, 2u);
    ASSERT_EQ(hfs_setcwd(vol, 2), 0);

    // The root's rename renames the volume; the old name no longer resolves.
    struct Bad {
        std::string to;
        const char *message;
    } names[] = {{"Calls::" + std::string(28, 'v'), "volume name can be at most 27 chars"}};
    for (const Bad &b : names) {
        EXPECT_EQ(hfs_rename(vol, "Calls:", b.to.c_str()), -1);
        EXPECT_STREQ(hfs_error, b.message);
    }
    ASSERT_EQ(hfs_rename(vol, "Calls:", "Calls::Studio"), 0) << hfs_error;
    EXPECT_STREQ(vol->mdb.drVN, "Studio");
    EXPECT_EQ(hfs_isfile(vol, "Studio:Report"), 1);
    // Looking up a volume by name ignores case as well.
    EXPECT_EQ(hfs_getvol("studio"), vol);
    EXPECT_EQ(hfs_getvol("Calls"), nullptr);
    EXPECT_EQ(hfs_isfile(vol, "Calls:Report"), 0);
    // From here on vol points to a volume that is gone, so what follows reads only the image.
    ASSERT_EQ(hfs_umount(vol), 0);
    EXPECT_NE(Judge("ls " + disk.image).find("Report\tF"), std::string::npos);
    EXPECT_STREQ(ReadMDB(disk, 2).drVN, "Studio");
    EXPECT_EQ(Judge("check " + disk.image), "ok\n");
}

TEST_F(HFSCalls, FoldersAndListings)
{
    ASSERT_EQ(hfs_mkdir(vol, "Calls:d"), 0);
    Touch("Calls:d:one");
    EXPECT_EQ(hfs_mkdir(vol, "Calls:d"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(hfs_mkdir(vol, "Calls:x:y"), -1);
    EXPECT_EQ(errno, ENOENT);
    // Each refusal is told apart by errno: a folder with entries, a file where a folder is needed,
    // a folder where a file is needed, and a name already taken.
    EXPECT_EQ(hfs_rmdir(vol, "Calls:d"), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(hfs_rmdir(vol, "Calls:d:one"), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(hfs_delete(vol, "Calls:d"), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(hfs_open(vol, "Calls:d"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(hfs_create(vol, "Calls:d:one", "TEXT", "UNIX"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(hfs_chdir(vol, "Calls:d:one"), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(hfs_opendir(vol, "Calls:d:one"), nullptr);
    EXPECT_EQ(errno, ENOTDIR);
    // Despite its name, the call reports whether the path exists, so it returns 1 for a folder
    // too.
    EXPECT_EQ(hfs_isfile(vol, "Calls:d"), 1);
    EXPECT_EQ(hfs_isfile(vol, "Calls:d:one"), 1);
    EXPECT_EQ(hfs_isfile(vol, "Calls:d:two"), 0);
    hfsdirent st;
    ASSERT_EQ(hfs_stat(vol, "Calls:d", &st), 0);
    // The valence counts the entries directly in the folder, so far just "one".
    EXPECT_EQ(st.u.dir.valence, 1);
    EXPECT_EQ(hfs_rmdir(vol, "Calls:"), -1);
    EXPECT_EQ(errno, ENOTEMPTY);

    // A listing passes over threads and ends with "no more entries".
    Touch("Calls:d:two");
    ASSERT_EQ(hfs_mkdir(vol, "Calls:d:sub"), 0);
    hfsdir *dir = hfs_opendir(vol, "Calls:d");
    ASSERT_NE(dir, nullptr) << hfs_error;
    std::vector<std::string> names;
    hfsdirent ent;
    while (hfs_readdir(dir, &ent) == 0) {
        names.push_back(ent.name);
        EXPECT_EQ(ent.parid, st.cnid);
    }
    EXPECT_STREQ(hfs_error, "no more entries");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(hfs_readdir(dir, &ent), -1) << "stays exhausted";
    // The order is that of the names in the catalog, not of creation: "sub" was made last and
    // comes second.
    EXPECT_EQ(names, (std::vector<std::string>{"one", "sub", "two"}));
    // A listing left open is closed by the unmount.
    ASSERT_NE(hfs_opendir(vol, "Calls:d:sub"), nullptr);
    EXPECT_EQ(hfs_closedir(dir), 0);

    // The folder's three entries have to go before the folder itself can be removed.
    EXPECT_EQ(hfs_delete(vol, "Calls:d:one"), 0);
    EXPECT_EQ(hfs_delete(vol, "Calls:d:two"), 0);
    EXPECT_EQ(hfs_rmdir(vol, "Calls:d:sub"), 0);
    EXPECT_EQ(hfs_rmdir(vol, "Calls:d"), 0) << hfs_error;
    EXPECT_EQ(hfs_isfile(vol, "Calls:d"), 0);
    Check();
}

TEST_F(HFSCalls, AttributesAndVolumeSettings)
{
    Touch("Calls:f");
    hfsdirent st;
    // The entry is read first and then changed in a few fields, since hfs_setattr is given the
    // whole entry back.
    ASSERT_EQ(hfs_stat(vol, "Calls:f", &st), 0);
    st.fdflags = 0x4000;
    std::strcpy(st.u.file.type, "WAVE");
    st.mddate = 1700000000;
    ASSERT_EQ(hfs_setattr(vol, "Calls:f", &st), 0) << hfs_error;
    hfsfile *file = hfs_open(vol, "Calls:f");
    ASSERT_NE(file, nullptr);
    hfsdirent got;
    ASSERT_EQ(hfs_fstat(file, &got), 0);
    EXPECT_EQ(got.fdflags, 0x4000);
    EXPECT_STREQ(got.u.file.type, "WAVE");
    EXPECT_EQ(got.mddate, 1700000000);
    std::strcpy(got.u.file.creator, "MRVA");
    // Set through the open file this time; the hfs_stat after the close shows that the change
    // reached the catalog.
    ASSERT_EQ(hfs_fsetattr(file, &got), 0);
    ASSERT_EQ(hfs_close(file), 0);
    ASSERT_EQ(hfs_stat(vol, "Calls:f", &st), 0);
    EXPECT_STREQ(st.u.file.creator, "MRVA");

    ASSERT_EQ(hfs_mkdir(vol, "Calls:System"), 0);
    ASSERT_EQ(hfs_stat(vol, "Calls:System", &st), 0);
    hfsvolent ent;
    ASSERT_EQ(hfs_vstat(vol, &ent), 0);
    hfsvolent bad = ent;
    // 1000 is no multiple of the 512-byte allocation block. The 8192 set further down is 16 of
    // them.
    bad.clumpsz = 1000;
    EXPECT_EQ(hfs_vsetattr(vol, &bad), -1);
    EXPECT_STREQ(hfs_error, "illegal clump size");
    bad = ent;
    // No folder on this volume has that ID. The accepted value below is the ID of the new "System"
    // folder.
    bad.blessed = 9999;
    EXPECT_EQ(hfs_vsetattr(vol, &bad), -1);
    EXPECT_STREQ(hfs_error, "illegal blessed folder");
    ent.blessed = st.cnid;
    ent.clumpsz = 8192;
    ent.bkdate = 1600000000;
    ASSERT_EQ(hfs_vsetattr(vol, &ent), 0) << hfs_error;
    // Unmounts and mounts again, so the values compared next were read back from the disk.
    Check();
    ASSERT_EQ(hfs_vstat(vol, &ent), 0);
    EXPECT_EQ(ent.blessed, st.cnid);
    EXPECT_EQ(ent.clumpsz, 8192u);
    EXPECT_EQ(ent.bkdate, 1600000000);
}

TEST_F(HFSCalls, ReadOnlyMountsChangeNothing)
{
    Touch("Calls:f", 700);
    ASSERT_EQ(hfs_umount(vol), 0);
    // Taken after the unmount, so it is the MDB in its final state, and any later difference comes
    // from the read-only mount.
    std::vector<uint8_t> mdb = disk.Block(2);
    vol = hfs_mount("", 0, 0, kDev);
    ASSERT_NE(vol, nullptr) << hfs_error;
    hfsvolent ent;
    ASSERT_EQ(hfs_vstat(vol, &ent), 0);
    EXPECT_EQ(ent.flags, HFS_ISLOCKED);
    hfsfile *file = hfs_open(vol, "Calls:f");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(hfs_write(file, "x", 1), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(hfs_truncate(file, 1), -1);
    EXPECT_EQ(errno, EROFS);
    hfsdirent st;
    ASSERT_EQ(hfs_fstat(file, &st), 0);
    EXPECT_EQ(hfs_fsetattr(file, &st), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(ReadAll(file).size(), 700u);
    hfs_close(file);
    // The calls share vol, st and ent by reference, so st must already be filled by the hfs_fstat
    // above.
    std::function<int()> changes[] = {
        [&] { return hfs_mkdir(vol, "Calls:d"); },
        [&] { return hfs_delete(vol, "Calls:f"); },
        [&] { return hfs_rename(vol, "Calls:f", "Calls:g"); },
        [&] { return hfs_setattr(vol, "Calls:f", &st); },
        [&] { return hfs_vsetattr(vol, &ent); },
    };
    for (auto &change : changes) {
        // The call before left EROFS behind, so without this a change that failed without setting
        // errno would still pass.
        errno = 0;
        EXPECT_EQ(change(), -1);
        EXPECT_EQ(errno, EROFS);
    }
    EXPECT_EQ(hfs_create(vol, "Calls:g", "TEXT", "UNIX"), nullptr);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(hfs_umount(vol), 0);
    // Neither mounting nor unmounting may touch the MDB, not even its dates or its flag for a
    // proper unmount.
    EXPECT_EQ(disk.Block(2), mdb);
}

TEST_F(HFSCalls, MountListAndCurrentVolume)
{
    // A second read-write mount of the same volume is refused; a read-only one is not.
    EXPECT_EQ(hfs_mount("", 0, 2, kDev), nullptr);
    EXPECT_EQ(errno, EBUSY);
    hfsvol *reader = hfs_mount("", 0, 3, kDev);
    ASSERT_NE(reader, nullptr) << hfs_error;
    EXPECT_EQ(hfs_getvol(nullptr), reader) << "the newest mount is current";
    EXPECT_EQ(hfs_mount("", 0, 1, kDev), nullptr);
    EXPECT_EQ(errno, EBUSY);

    // The empty path lists every mounted volume once, as its root folder.
    hfsdir *dir = hfs_opendir(nullptr, "");
    ASSERT_NE(dir, nullptr) << hfs_error;
    hfsdirent ent;
    int seen = 0;
    // Both mounts are of the same disk, so the two entries are alike in name and IDs; only their
    // number tells them apart.
    while (hfs_readdir(dir, &ent) == 0) {
        ++seen;
        EXPECT_STREQ(ent.name, "Calls");
        EXPECT_EQ(ent.parid, 1u);
        EXPECT_EQ(ent.cnid, 2u);
    }
    EXPECT_EQ(seen, 2);
    EXPECT_STREQ(hfs_error, "no more entries");
    hfs_closedir(dir);

    // A listing of volumes ends when the next volume goes.
    dir = hfs_opendir(vol, "");
    ASSERT_NE(dir, nullptr);
    ASSERT_EQ(hfs_umount(reader), 0);
    // The older mount does not take over as current, so a null volume stands for nothing until
    // hfs_setvol is called.
    EXPECT_EQ(hfs_getvol(nullptr), nullptr) << "unmounting the current volume leaves none";
    EXPECT_EQ(hfs_readdir(dir, &ent), -1);
    EXPECT_STREQ(hfs_error, "no more entries");

    std::function<int()> calls[] = {
        [] { return hfs_mkdir(nullptr, "x"); },
        [] { return hfs_umount(nullptr); },
        [] { return hfs_setcwd(nullptr, 2); },
    };
    for (auto &call : calls) {
        // A marker text, so the message checked below must come from this call and not from the
        // one before.
        hfs_error = "no error";
        EXPECT_EQ(call(), -1);
        EXPECT_STREQ(hfs_error, "no volume is current");
        EXPECT_EQ(errno, EINVAL);
    }
    // These two have no error result of their own: 0 is no folder's ID, and for hfs_isfile it
    // means not found.
    EXPECT_EQ(hfs_getcwd(nullptr), 0ul);
    EXPECT_EQ(hfs_isfile(nullptr, "Calls:"), 0);
    // From here on a null volume means vol.
    hfs_setvol(vol);
    EXPECT_EQ(hfs_isfile(nullptr, "Calls:"), 1);
    EXPECT_EQ(hfs_mkdir(nullptr, ":rel"), 0);
    ASSERT_EQ(hfs_chdir(nullptr, "Calls:rel"), 0);
    // Touch() names vol while the folder was changed through the null volume. Both are the same
    // volume with one current folder, so the file lands in "rel".
    Touch(":here");
    EXPECT_EQ(hfs_isfile(vol, "Calls:rel:here"), 1);
    EXPECT_EQ(hfs_setcwd(vol, 12345), -1);
    EXPECT_EQ(hfs_flush(nullptr), 0);
    Check();
}

// A rename in a catalog with no node to spare either completes or fails
// with the entry still in place.
TEST_F(HFSCalls, RenameInAFullCatalogLosesNothing)
{
    // Fill the volume's blocks, then the catalog's nodes with long names.
    hfsfile *filler = hfs_create(vol, "Calls:filler", "DATA", "MRVA");
    ASSERT_NE(filler, nullptr);
    std::vector<uint8_t> block = Bytes(512, 4);
    // Uses up the allocation blocks, so the catalog cannot grow by another clump and has only its
    // present nodes to work with.
    while (hfs_write(filler, block.data(), block.size()) == 512) {
    }
    ASSERT_EQ(hfs_close(filler), 0) << hfs_error;
    std::vector<std::string> names;
    // The loop has no bound of its own; it ends when the catalog has no room for another entry.
    // Names of 25 characters or more make the records large, so the nodes fill quickly.
    for (int i = 0;; ++i) {
        std::string path = "Calls:" + std::string(24, char('a' + i % 26)) + std::to_string(i);
        hfsfile *file = hfs_create(vol, path.c_str(), "TEXT", "UNIX");
        if (!file)
            break;
        hfs_close(file);
        names.push_back(path);
    }
    ASSERT_GT(names.size(), 10u);
    // An insertion can split one node on each level and add a new root, depth + 1 nodes in all.
    // With fewer than that free, a rename is no longer certain to find the room it may need.
    EXPECT_LT(vol->cat.hdr.bthFree, vol->cat.hdr.bthDepth + 1u);
    int renamed = 0, refused = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // Always 30 characters, longer than the old name: for i = 7 it is 29 times Z and "7".
        // These names sort behind the old ones, so they crowd into the end of the catalog and call
        // for splits there.
        std::string to = "Calls:" + std::string(30 - std::to_string(i).size(), 'Z') + std::to_string(i);
        if (hfs_rename(vol, names[i].c_str(), to.c_str()) == 0) {
            ++renamed;
            EXPECT_EQ(hfs_isfile(vol, names[i].c_str()), 0);
            EXPECT_EQ(hfs_isfile(vol, to.c_str()), 1);
        } else {
            ++refused;
            // After a refusal exactly the old name must exist, just as after a success exactly the
            // new one does.
            EXPECT_STREQ(hfs_error, "volume full");
            EXPECT_EQ(hfs_isfile(vol, names[i].c_str()), 1) << names[i];
            EXPECT_EQ(hfs_isfile(vol, to.c_str()), 0);
        }
    }
    // Without at least one refusal the case this test is about would not have occurred.
    EXPECT_GT(refused, 0);
    hfsvolent ent;
    ASSERT_EQ(hfs_vstat(vol, &ent), 0);
    // The files made in the loop and the filler: no rename, completed or refused, may change the
    // count.
    EXPECT_EQ(ent.numfiles, names.size() + 1);
    Check();
}

}  // namespace
}  // namespace hfstest
