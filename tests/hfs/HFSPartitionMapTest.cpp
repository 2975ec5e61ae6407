// Partition maps written by the engine and read back by parted and the
// Sleuth Kit, maps parted writes read by the engine, and the refusals of
// damaged maps.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>

#include "HFSDisk.h"
#include "hfs/HFSError.h"
#include "hfs/HFSLow.h"
#include "hfs/HFSMedium.h"
#include "support/Process.h"

using hfstest::Disk;

namespace {

// The size of the whole medium in 512-byte blocks: 131072 * 512 is 64 MiB, and the last block is
// 131071. The free entry's expected length is derived from it.
constexpr uint64_t kBlocks = 131072;  // 64 MiB

// A nonzero exit status is recorded as a failure together with the command and its output, but the
// test goes on and the caller still gets the text to search.
std::string Tool(const std::string &command)
{
    int status = 0;
    std::string out = morva::test::Shell(command, &status);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
}

// Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value. A
// failed read is therefore reported here while the caller continues, and the struct is zeroed
// first so that it never holds stray stack bytes.
HFSPartition Entry(Disk &disk, unsigned long bnum)
{
    HFSPartition map{};
    EXPECT_EQ(l_getpmentry(&disk.vol, &map, bnum), 0);
    return map;
}

}  // namespace

TEST(HFSPartitionMap, NewMapIsReadByPartedAndTheSleuthKit)
{
    Disk disk(kBlocks);
    ASSERT_EQ(m_zeroddr(&disk.vol), 0);
    // A limit of 5 reserves blocks 1 to 5 for the map, after the driver descriptor in block 0, so
    // the first partition can start no earlier than block 6.
    ASSERT_EQ(m_zeropm(&disk.vol, 5), 0);
    ASSERT_EQ(m_mkpart(&disk.vol, "Untitled", "Apple_HFS", 40000), 0);

    // The engine's own view: map, the new partition, the free rest.
    struct Want {
        // The extents join without gaps: the map starts at 1 and takes 5 blocks, the partition
        // starts at 1 + 5 = 6, and the free rest at 6 + 40000 = 40006 runs to the end of the
        // medium.
        const char *name, *type;
        uint32_t start, count;
    } want[] = {{"Apple", "Apple_partition_map", 1, 5},
                {"Untitled", "Apple_HFS", 6, 40000},
                {"Extra", "Apple_Free", 40006, uint32_t(kBlocks - 40006)}};
    for (unsigned long b = 1; b <= 3; ++b) {
        HFSPartition map = Entry(disk, b);
        SCOPED_TRACE(b);
        EXPECT_EQ(map.pmSig, 0x504D);
        // Each entry repeats the number of entries in use, which is 3 here, and not the 5 blocks
        // reserved for the map.
        EXPECT_EQ(map.pmMapBlkCnt, 3u);
        EXPECT_STREQ(map.pmPartName, want[b - 1].name);
        EXPECT_STREQ(map.pmParType, want[b - 1].type);
        EXPECT_EQ(map.pmPyPartStart, want[b - 1].start);
        EXPECT_EQ(map.pmPartBlkCnt, want[b - 1].count);
        EXPECT_EQ(map.pmDataCnt, want[b - 1].count);
    }
    // Block 4 is reserved but holds no entry, since the three entries fill blocks 1 to 3, so it
    // must still be zero.
    EXPECT_EQ(disk.Block(4), std::vector<uint8_t>(512, 0));

    // The machine-readable output gives start, end and size separated by colons. The end is
    // inclusive, so the partition ends at 6 + 40000 - 1 = 40005.
    std::string parted = Tool("parted -s -m " + disk.image + " unit s print");
    EXPECT_NE(parted.find(":mac:"), std::string::npos) << parted;
    EXPECT_NE(parted.find("1:1s:5s:5s:"), std::string::npos) << parted;
    EXPECT_NE(parted.find("2:6s:40005s:40000s:"), std::string::npos) << parted;

    // The columns are start, end and length, padded with zeros, which the leading 0* in each
    // pattern absorbs. The free rest is 131071 - 40006 + 1 = 91066 blocks.
    std::string mmls = Tool("mmls -t mac " + disk.image);
    EXPECT_TRUE(std::regex_search(mmls, std::regex("0*1\\s+0*5\\s+0*5\\s+Apple_partition_map"))) << mmls;
    EXPECT_TRUE(std::regex_search(mmls, std::regex("0*6\\s+0*40005\\s+0*40000\\s+Apple_HFS"))) << mmls;
    EXPECT_TRUE(std::regex_search(mmls, std::regex("0*40006\\s+0*131071\\s+0*91066\\s+Apple_Free"))) << mmls;
}

TEST(HFSPartitionMap, MapWrittenByPartedIsReadEntryByEntry)
{
    Disk disk(kBlocks);
    Tool("parted -s " + disk.image + " mklabel mac mkpart primary hfs 1MiB 60MiB");
    std::string parted = Tool("parted -s -m " + disk.image + " unit s print");

    // Every entry the map holds, in order, through the resumable search of
    // each type; the partition is where parted says it is.
    HFSPartition first{};
    // The count in the first entry bounds the loop below, so the test stops here if that entry
    // cannot be read.
    ASSERT_EQ(l_getpmentry(&disk.vol, &first, 1), 0);
    ASSERT_GE(first.pmMapBlkCnt, 2u);
    for (unsigned long b = 1; b <= first.pmMapBlkCnt; ++b) {
        HFSPartition want = Entry(disk, b), got{};
        unsigned long at = 0;
        int found = 0;
        // The search resumes after the block in at and stores the block of each hit there. Entries
        // that share a type are stepped over until block b itself turns up: if blocks 2 and 4 had
        // one type, b = 4 would take two calls. The loop also ends when the search finds nothing
        // or fails, which the assertion after it catches.
        while ((found = m_findpmentry(&disk.vol, want.pmParType, &got, &at)) == 1 && at != b) {
        }
        ASSERT_EQ(found, 1) << b << " " << want.pmParType;
        EXPECT_EQ(got.pmPyPartStart, want.pmPyPartStart);
        EXPECT_EQ(got.pmPartBlkCnt, want.pmPartBlkCnt);
    }
    HFSPartition hfsEntry{};
    unsigned long at = 0;
    ASSERT_EQ(m_findpmentry(&disk.vol, "Apple_HFS", &hfsEntry, &at), 1);
    // 1 MiB is 2048 blocks and 60 MiB is block 122880, so the partition holds 122880 - 2048 =
    // 120832 blocks and its last one, as parted prints it, is 122879.
    EXPECT_EQ(hfsEntry.pmPyPartStart, 2048u);
    EXPECT_EQ(hfsEntry.pmPartBlkCnt, 60u * 2048 - 2048);
    EXPECT_NE(parted.find(":2048s:" + std::to_string(60 * 2048 - 1) + "s:"), std::string::npos) << parted;
    // No second one: the search ends with "partition not found".
    EXPECT_EQ(m_findpmentry(&disk.vol, "Apple_HFS", &hfsEntry, &at), 0);
    EXPECT_STREQ(hfs_error, "partition not found");
    EXPECT_EQ(errno, EINVAL);
    // Starting again from 0 makes the search cover the whole map. With the old position it would
    // skip the entries up to the Apple_HFS one and prove nothing about them.
    at = 0;
    EXPECT_EQ(m_findpmentry(&disk.vol, "Apple_UNIX_SVR2", &hfsEntry, &at), 0);
}

TEST(HFSPartitionMap, MapLimitsAndExactFit)
{
    // A limit of 2 writes the two entries and zeroes nothing; 5 zeroes 3-5.
    for (unsigned limit : {2u, 5u}) {
        SCOPED_TRACE(limit);
        Disk disk(4096);
        // A recognisable pattern in blocks 3 to 6 tells a block that was zeroed from one that was
        // never touched. Block 6 lies beyond both limits and must keep it.
        std::vector<uint8_t> marker = hfstest::Pattern(77);
        for (unsigned long b = 3; b <= 6; ++b)
            disk.PutBlock(b, marker);
        (void)disk.Transfers();
        ASSERT_EQ(m_zeropm(&disk.vol, limit), 0);
        // One transfer for each block of the limit: two entries for 2, and two entries plus three
        // zeroed blocks for 5.
        EXPECT_EQ(disk.Transfers().size(), limit);
        for (unsigned long b = 3; b <= 6; ++b)
            EXPECT_EQ(disk.Block(b), b <= limit ? std::vector<uint8_t>(512, 0) : marker) << b;
        HFSPartition extra = Entry(disk, 2);
        // The free entry begins after block 0 and the reserved map blocks. With a limit of 5 it
        // starts at 6 and holds 4096 - 1 - 5 = 4090 blocks.
        EXPECT_EQ(extra.pmPyPartStart, 1 + limit);
        EXPECT_EQ(extra.pmPartBlkCnt, 4096 - 1 - limit);
    }

    // A partition that takes the free entry exactly adds no entry and
    // leaves every map count.
    Disk disk(4096);
    ASSERT_EQ(m_zeropm(&disk.vol, 2), 0);
    // Block 0 and two map blocks leave 4093 free, exactly the length asked for. The free entry in
    // block 2 turns into the partition, and block 3 stays zero because no remainder has to be
    // described.
    ASSERT_EQ(m_mkpart(&disk.vol, "All", "Apple_HFS", 4096 - 3), 0);
    EXPECT_EQ(Entry(disk, 1).pmMapBlkCnt, 2u);
    HFSPartition all = Entry(disk, 2);
    EXPECT_EQ(all.pmMapBlkCnt, 2u);
    EXPECT_STREQ(all.pmParType, "Apple_HFS");
    EXPECT_EQ(all.pmPartBlkCnt, 4096u - 3);
    EXPECT_EQ(disk.Block(3), std::vector<uint8_t>(512, 0));

    // Refusals of the carving.
    const std::string longName(33, 'n');
    struct Refusal {
        const char *name, *type;
        unsigned long len;
        const char *message;
        int code;
    } refusals[] = {
        {"Big", "Apple_HFS", 10, "no available partitions", ENOSPC},
        {longName.c_str(), "Apple_HFS", 10, "partition name/type can each be at most 32 chars", EINVAL},
        {"Zero", "Apple_HFS", 0, "partition length must be > 0", EINVAL},
    };
    // The disk is still filled by the exact fit, so the valid request finds no free entry. The
    // other two rows get their own messages on the same full map, which shows that the arguments
    // are checked before free space is looked for.
    for (const Refusal &r : refusals) {
        EXPECT_EQ(m_mkpart(&disk.vol, r.name, r.type, r.len), -1);
        EXPECT_STREQ(hfs_error, r.message);
        EXPECT_EQ(errno, r.code);
    }
    // With a limit of 2 the map has no block for a third entry. Taking 100 of the 4093 free blocks
    // would need one for the remainder, so only the full length could be accepted.
    Disk full(4096);
    ASSERT_EQ(m_zeropm(&full.vol, 2), 0);
    EXPECT_EQ(m_mkpart(&full.vol, "Part", "Apple_HFS", 100), -1);
    EXPECT_STREQ(hfs_error, "must allocate all blocks in free space");
    EXPECT_EQ(m_zeropm(&full.vol, 1), -1);
    EXPECT_STREQ(hfs_error, "must allow at least 2 partitions");

    // A map that leaves its free entry no block (or a wrapped length) is
    // refused before anything is written; one free block is enough.
    Disk tiny(8);
    // The free length would be 8 - 1 - limit: 0 for 7, and below zero for 8 and 100, where
    // unsigned arithmetic would wrap to a huge count.
    for (unsigned limit : {7u, 8u, 100u}) {
        EXPECT_EQ(m_zeropm(&tiny.vol, limit), -1) << limit;
        EXPECT_STREQ(hfs_error, "medium too small for the partition map");
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_TRUE(tiny.Transfers().empty());
    // The map takes blocks 1 to 6, which leaves block 7 as the single free one.
    ASSERT_EQ(m_zeropm(&tiny.vol, 6), 0);
    EXPECT_EQ(Entry(tiny, 2).pmPyPartStart, 7u);
    EXPECT_EQ(Entry(tiny, 2).pmPartBlkCnt, 1u);
}

TEST(HFSPartitionMap, DamagedMapsAreRefused)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> block1;
        const char *message;
    } cases[] = {
        {"zeros", std::vector<uint8_t>(512, 0), "invalid partition map"},
        {"old signature",
         [] {
             std::vector<uint8_t> b(512, 0);
             b[0] = 'T', b[1] = 'S';
             return b;
         }(),
         "old partition map format not supported"},
        {"signal", hfstest::Pattern(1), "invalid partition map"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Disk disk(4096);
        // Only block 1 is damaged, because both the search and the carving begin with the entry
        // there.
        disk.PutBlock(1, c.block1);
        HFSPartition map{};
        unsigned long at = 0;
        // The result -1 means the map could not be used, as distinct from 0, which means a valid
        // map without the type.
        EXPECT_EQ(m_findpmentry(&disk.vol, "Apple_HFS", &map, &at), -1);
        EXPECT_STREQ(hfs_error, c.message);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(m_mkpart(&disk.vol, "X", "Apple_HFS", 10), -1);
        EXPECT_STREQ(hfs_error, c.message);
    }
    // A map whose count runs past the medium ends in a read failure.
    Disk disk(16);
    ASSERT_EQ(m_zeropm(&disk.vol, 2), 0);
    HFSPartition map = Entry(disk, 2);
    // Block 1 keeps its count of 2, while blocks 2 to 15 claim 1000 entries. The search must take
    // its bound from the entries it reads as it goes: after block 2 it carries on without a match
    // until block 16, which the 16-block medium does not have.
    map.pmMapBlkCnt = 1000;
    std::strcpy(map.pmParType, "Apple_Free");
    for (unsigned long b = 2; b < 16; ++b)
        ASSERT_EQ(l_putpmentry(&disk.vol, &map, b), 0);
    unsigned long at = 0;
    EXPECT_EQ(m_findpmentry(&disk.vol, "Apple_HFS", &map, &at), -1);
    EXPECT_STREQ(hfs_error, "incomplete block read");
    EXPECT_EQ(errno, EIO);
}

TEST(HFSPartitionMap, EntryFieldsSurviveAndTextFieldsKeepTheirWidth)
{
    Disk disk(64);
    // Every field set to signal, a 32-character name without a terminator.
    HFSPartition map{};
    // The values differ from field to field, so one that is lost or read back into another field
    // shows in the comparison of the whole struct.
    map.pmSig = 0x504D;
    map.pmSigPad = 0x1234;
    map.pmMapBlkCnt = 7;
    map.pmPyPartStart = 0x01020304;
    map.pmPartBlkCnt = 0x0A0B0C0D;
    // The name takes up all 32 bytes of its field on disk. Its terminator exists only in memory,
    // left by the zeroed struct.
    std::memcpy(map.pmPartName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);
    std::strcpy(map.pmParType, "Apple_HFS");
    map.pmLgDataStart = 11, map.pmDataCnt = 12, map.pmPartStatus = 0x7F;
    map.pmLgBootStart = 13, map.pmBootSize = 14, map.pmBootAddr = 15, map.pmBootAddr2 = 16;
    map.pmBootEntry = 17, map.pmBootEntry2 = 18, map.pmBootCksum = 0xFEEDFACE;
    std::strcpy(map.pmProcessor, "68000");
    // The words run 0x0000, 0x0101 and so on up to 0xBBBB, each different, so a dropped or shifted
    // word is noticed.
    for (int i = 0; i < 188; ++i)
        map.pmPad[i] = uint16_t(i * 257);
    ASSERT_EQ(l_putpmentry(&disk.vol, &map, 3), 0);
    std::vector<uint8_t> raw = disk.Block(3);
    // In the block the name starts at byte 16 and the type at 48, so a full name runs right up to
    // the type with no terminator between them.
    EXPECT_EQ(std::string((const char *)raw.data() + 16, 32), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(raw[48 + 9], 0) << "the type is zero-filled to its width";
    HFSPartition back{};
    ASSERT_EQ(l_getpmentry(&disk.vol, &back, 3), 0);
    // The comparison includes the bytes behind the strings, which is why both structs start out
    // zeroed.
    EXPECT_EQ(std::memcmp(&back, &map, sizeof map), 0);
    EXPECT_STREQ(back.pmPartName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");

    // The driver descriptor record likewise.
    ASSERT_EQ(m_zeroddr(&disk.vol), 0);
    Block0 ddr{};
    ASSERT_EQ(l_getddr(&disk.vol, &ddr), 0);
    EXPECT_EQ(ddr.sbSig, 0x4552);
    EXPECT_EQ(ddr.sbBlkSize, 512);
    EXPECT_EQ(ddr.sbBlkCount, 64u);
    // The last pad word is stored high byte first and ends the 512-byte block, so its low byte
    // 0xEF must appear at offset 511.
    ddr.sbDrvrCount = 1, ddr.ddBlock = 64, ddr.ddSize = 9, ddr.ddType = 1, ddr.ddPad[242] = 0xBEEF;
    ASSERT_EQ(l_putddr(&disk.vol, &ddr), 0);
    Block0 again{};
    ASSERT_EQ(l_getddr(&disk.vol, &again), 0);
    EXPECT_EQ(std::memcmp(&again, &ddr, sizeof ddr), 0);
    EXPECT_EQ(disk.Block(0)[511], 0xEF);
}
