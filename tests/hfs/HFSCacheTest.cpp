// The block layer and its write-back cache, judged by the SCSI commands the
// simulated disk was sent and by the bytes on its image.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "HFSDisk.h"
#include "hfs/HFSBlock.h"
#include "hfs/HFSError.h"
#include "hfs/HFSLow.h"

using hfstest::Disk;
using hfstest::Pattern;
using hfstest::Transfer;

namespace {

constexpr uint64_t kBlocks = 4000;

std::vector<Transfer> Reads(std::initializer_list<std::pair<uint32_t, uint32_t>> runs)
{
    std::vector<Transfer> out;
    for (auto [lba, count] : runs)
        out.push_back({false, lba, count});
    return out;
}

std::vector<Transfer> Writes(std::initializer_list<std::pair<uint32_t, uint32_t>> runs)
{
    std::vector<Transfer> out;
    for (auto [lba, count] : runs)
        out.push_back({true, lba, count});
    return out;
}

}  // namespace

TEST(HFSCache, ReadMissReadsAheadAndHitsMakeNoCall)
{
    Disk disk(kBlocks);
    disk.vol.vstart = 100;  // logical blocks are placed after the volume start
    disk.vol.vlen = 1000;
    for (uint32_t b = 0; b < 1000; ++b)
        if (b < 20 || b > 990)
            disk.PutBlock(100 + b, Pattern(b));
    disk.UseCache();

    unsigned char buf[512];
    ASSERT_EQ(b_readlb(&disk.vol, 10, buf), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), Pattern(10));
    EXPECT_EQ(disk.Transfers(), Reads({{110, 8}}));
    for (uint32_t b : {12u, 17u, 10u}) {
        ASSERT_EQ(b_readlb(&disk.vol, b, buf), 0);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), Pattern(b)) << b;
    }
    EXPECT_TRUE(disk.Transfers().empty());

    // At the second-to-last block only two blocks are left to read.
    ASSERT_EQ(b_readlb(&disk.vol, 998, buf), 0);
    EXPECT_EQ(disk.Transfers(), Reads({{1098, 2}}));
    ASSERT_EQ(b_readlb(&disk.vol, 999, buf), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), Pattern(999));
    EXPECT_TRUE(disk.Transfers().empty());

    // Read-ahead stops at a block already cached: 6 and 7 only, before 8.
    ASSERT_EQ(b_readlb(&disk.vol, 6, buf), 0);
    EXPECT_EQ(disk.Transfers(), Reads({{106, 4}}));

    // Beyond the volume: refused before any device call.
    EXPECT_EQ(b_readlb(&disk.vol, 1000, buf), -1);
    EXPECT_STREQ(hfs_error, "read nonexistent logical block");
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(b_writelb(&disk.vol, 1000, buf), -1);
    EXPECT_STREQ(hfs_error, "write nonexistent logical block");
    EXPECT_TRUE(disk.Transfers().empty());
    EXPECT_EQ(b_finish(&disk.vol), 0);
}

TEST(HFSCache, WritesAreBatchedInRunsAtTheFlush)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> blocks;  // written in this order
        std::vector<Transfer> flushed;
    };
    std::vector<uint32_t> twenty;
    for (uint32_t b = 40; b < 60; ++b)
        twenty.push_back(b);
    const Case cases[] = {
        {"5, 6, 7 and 9", {9, 6, 5, 7}, Writes({{5, 3}, {9, 1}})},
        {"twenty consecutive", twenty, Writes({{40, 16}, {56, 4}})},
        {"one", {300}, Writes({{300, 1}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Disk disk(kBlocks);
        disk.UseCache();
        for (uint32_t b : c.blocks)
            ASSERT_EQ(b_writelb(&disk.vol, b, Pattern(b).data()), 0);
        EXPECT_TRUE(disk.Transfers().empty()) << "nothing reaches the device before the flush";
        EXPECT_EQ(disk.Block(c.blocks[0]), std::vector<uint8_t>(512, 0));
        ASSERT_EQ(b_flush(&disk.vol), 0);
        EXPECT_EQ(disk.Transfers(), c.flushed);
        for (uint32_t b : c.blocks)
            EXPECT_EQ(disk.Block(b), Pattern(b)) << b;
        ASSERT_EQ(b_flush(&disk.vol), 0);
        EXPECT_TRUE(disk.Transfers().empty()) << "clean buckets are not written again";
        EXPECT_EQ(b_finish(&disk.vol), 0);
    }
}

TEST(HFSCache, IdenticalDataCostsNoWrite)
{
    Disk disk(kBlocks);
    disk.PutBlock(30, Pattern(30));
    disk.UseCache();
    // The same 512 bytes twice: one write at the flush.
    ASSERT_EQ(b_writelb(&disk.vol, 20, Pattern(20).data()), 0);
    ASSERT_EQ(b_writelb(&disk.vol, 20, Pattern(20).data()), 0);
    ASSERT_EQ(b_flush(&disk.vol), 0);
    EXPECT_EQ(disk.Transfers(), Writes({{20, 1}}));

    // A clean cached block given its own bytes again stays clean.
    unsigned char buf[512];
    ASSERT_EQ(b_readlb(&disk.vol, 30, buf), 0);
    (void)disk.Transfers();
    ASSERT_EQ(b_writelb(&disk.vol, 30, buf), 0);
    ASSERT_EQ(b_flush(&disk.vol), 0);
    EXPECT_TRUE(disk.Transfers().empty());

    // Changed bytes are written.
    buf[511] ^= 0xFF;
    ASSERT_EQ(b_writelb(&disk.vol, 30, buf), 0);
    ASSERT_EQ(b_finish(&disk.vol), 0);
    EXPECT_EQ(disk.Transfers(), Writes({{30, 1}}));
    EXPECT_EQ(disk.Block(30), std::vector<uint8_t>(buf, buf + 512));
}

TEST(HFSCache, WithoutCacheEveryWriteGoesStraightToTheDevice)
{
    Disk disk(kBlocks);
    disk.vol.vstart = 64;
    disk.vol.flags = HFS_OPT_NOCACHE;
    for (uint32_t b : {3u, 4u, 3u}) {
        ASSERT_EQ(b_writelb(&disk.vol, b, Pattern(b, 7).data()), 0);
        EXPECT_EQ(disk.Transfers(), Writes({{64 + b, 1}}));
    }
    unsigned char buf[512];
    ASSERT_EQ(b_readlb(&disk.vol, 4, buf), 0);
    EXPECT_EQ(disk.Transfers(), Reads({{68, 1}}));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), Pattern(4, 7));
    EXPECT_EQ(b_flush(&disk.vol), 0);
}

TEST(HFSCache, AFailedWriteKeepsItsBucketsDirtyForTheNextFlush)
{
    Disk disk(kBlocks);
    disk.UseCache();
    for (uint32_t b = 50; b < 54; ++b)
        ASSERT_EQ(b_writelb(&disk.vol, b, Pattern(b, 3).data()), 0);
    ASSERT_EQ(b_writelb(&disk.vol, 90, Pattern(90, 3).data()), 0);
    // The device refuses every write: both runs fail and stay dirty.
    disk.device->SetWriteProtected(true);
    EXPECT_EQ(b_flush(&disk.vol), -1);
    EXPECT_STREQ(hfs_error, "incomplete block write");
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(disk.Transfers(), Writes({{50, 4}, {90, 1}})) << "a failed run does not stop the later ones";
    EXPECT_EQ(disk.Block(50), std::vector<uint8_t>(512, 0));
    disk.device->SetWriteProtected(false);
    // The cache still answers with the unwritten data, and the next flush
    // writes it.
    unsigned char buf[512];
    ASSERT_EQ(b_readlb(&disk.vol, 51, buf), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), Pattern(51, 3));
    ASSERT_EQ(b_flush(&disk.vol), 0);
    EXPECT_EQ(disk.Transfers(), Writes({{50, 4}, {90, 1}}));
    for (uint32_t b : {50u, 51u, 52u, 53u, 90u})
        EXPECT_EQ(disk.Block(b), Pattern(b, 3)) << b;
    EXPECT_EQ(b_finish(&disk.vol), 0);
}

TEST(HFSCache, EvictionWritesDirtyVictimsAndKeepsEveryBlock)
{
    // Far more blocks than buckets, written and read back in a scattered
    // order: every eviction of a dirty bucket must reach the device.
    Disk disk(kBlocks);
    disk.UseCache();
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < 600; ++i)
        order.push_back((i * 397) % 1500);
    for (uint32_t b : order)
        ASSERT_EQ(b_writelb(&disk.vol, b, Pattern(b, 5).data()), 0);
    unsigned char buf[512];
    for (uint32_t i = 0; i < 600; i += 3) {
        ASSERT_EQ(b_readlb(&disk.vol, order[i], buf), 0);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), Pattern(order[i], 5)) << order[i];
    }
    ASSERT_EQ(b_finish(&disk.vol), 0);
    for (uint32_t b : order)
        EXPECT_EQ(disk.Block(b), Pattern(b, 5)) << b;
    // Every write call held at most 16 blocks, every read at most 8.
    for (const Transfer &t : disk.Transfers())
        EXPECT_LE(t.count, t.write ? 16u : 8u) << t;
}

TEST(HFSCache, AllocationBlocksAreCheckedAndPlaced)
{
    Disk disk(kBlocks);
    disk.vol.mdb.drNmAlBlks = 100;
    disk.vol.mdb.drAlBlSt = 16;
    disk.vol.mdb.drAtrb = HFS_ATRB_UMOUNTED;
    disk.vol.lpa = 4;
    unsigned char bitmap[512] = {0x40};  // only allocation block 1 in use
    disk.vol.vbm = bitmap;

    const std::vector<uint8_t> signal = Pattern(0, 9);
    const unsigned char *data = signal.data();
    struct Refusal {
        unsigned anum;
        const char *read, *write;
    } refusals[] = {
        {0, "read unallocated block", "write unallocated block"},
        {100, "read nonexistent allocation block", "write nonexistent allocation block"},
    };
    unsigned char buf[512];
    for (const Refusal &r : refusals) {
        EXPECT_EQ(b_writeab(&disk.vol, r.anum, 0, data), -1);
        EXPECT_STREQ(hfs_error, r.write);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(b_readab(&disk.vol, r.anum, 0, buf), -1);
        EXPECT_STREQ(hfs_error, r.read);
    }
    EXPECT_TRUE(disk.Transfers().empty());
    EXPECT_EQ(disk.vol.mdb.drAtrb, HFS_ATRB_UMOUNTED) << "a refused write leaves the volume unmarked";

    // Allocation block 1, index 3: logical block 16 + 1 * 4 + 3.
    ASSERT_EQ(b_writeab(&disk.vol, 1, 3, data), 0);
    EXPECT_EQ(disk.Block(23), signal);
    EXPECT_EQ(disk.vol.mdb.drAtrb & HFS_ATRB_UMOUNTED, 0) << "the volume is marked in use";
    MDB onDisk{};
    hfs::DecodeMDB(disk.Block(2).data(), &onDisk);
    EXPECT_EQ(onDisk.drAtrb & HFS_ATRB_UMOUNTED, 0) << "the mark is on the medium at once";
    EXPECT_EQ(onDisk.drWrCnt, 1u);
    ASSERT_EQ(b_readab(&disk.vol, 1, 3, buf), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), signal);
}

TEST(HFSCache, MediumSize)
{
    for (uint64_t blocks : {uint64_t(5000), uint64_t(1) << 31, uint64_t(1000)}) {
        SCOPED_TRACE(blocks);
        Disk disk(blocks);
        disk.vol.vlen = 0;
        EXPECT_EQ(b_size(&disk.vol), blocks);
        EXPECT_LE(double(disk.Transfers().size()), 2 * std::log2(double(blocks)) + 2);
    }

    // A floppy's 2880 blocks: the doubling probe fails at 5759 and block
    // 2880 answers the rest, without the search.
    Disk floppy(2880);
    floppy.vol.vlen = 0;
    EXPECT_EQ(b_size(&floppy.vol), 2880u);
    EXPECT_EQ(floppy.Transfers(), Reads({{0, 1}, {2879, 1}, {5759, 1}, {2880, 1}}));

    Disk unreadable(5000);
    unreadable.vol.vlen = 0;
    unreadable.device->InjectMediumError(0, false);
    EXPECT_EQ(b_size(&unreadable.vol), 0u);
    EXPECT_STREQ(hfs_error, "size of medium indeterminable or empty");
    EXPECT_EQ(errno, EIO);
}

namespace {

// The cache's own structure: one ring of every bucket, each bucket in use
// found in the hash chain of its block, no block in use twice.
void CheckCacheShape(const bcache *cache)
{
    std::set<const _bucket_ *> ring;
    const _bucket_ *b = cache->tail;
    for (int i = 0; i < HFS_CACHESZ; ++i, b = b->cnext) {
        ASSERT_EQ(b->cnext->cprev, b);
        ring.insert(b);
    }
    ASSERT_EQ(b, cache->tail) << "the ring closes after every bucket";
    ASSERT_EQ(ring.size(), size_t(HFS_CACHESZ));
    std::set<uint32_t> held;
    for (const _bucket_ &bucket : cache->chain) {
        if (!(bucket.flags & HFS_BUCKET_INUSE))
            continue;
        ASSERT_TRUE(held.insert(bucket.bnum).second) << "block " << bucket.bnum << " held twice";
        bool found = false;
        for (const _bucket_ *h = cache->hash[bucket.bnum & (HFS_HASHSZ - 1)]; h && !found; h = h->hnext)
            found = h == &bucket;
        ASSERT_TRUE(found) << "block " << bucket.bnum << " missing from its hash chain";
    }
}

}  // namespace

TEST(HFSCache, RandomWorkAgreesWithAPlainModel)
{
    // Reads, writes (some of unchanged data) and flushes over 700 blocks,
    // against a map of what each block must hold; the cache's shape is
    // checked after every step, the image at the end.
    Disk disk(1000);
    disk.vol.vstart = 200;
    disk.vol.vlen = 700;
    disk.UseCache();
    std::map<uint32_t, std::vector<uint8_t>> model;
    std::mt19937 rng(2082844800u);
    unsigned char buf[512];
    for (int step = 0; step < 3000; ++step) {
        // Mostly a hot region, sometimes anywhere, so counts rise and fall.
        uint32_t b = rng() % 4 ? 100 + rng() % 60 : rng() % 700;
        switch (rng() % 10) {
        case 0: ASSERT_EQ(b_flush(&disk.vol), 0); break;
        case 1:
        case 2:
        case 3: {
            std::vector<uint8_t> data = model.count(b) && rng() % 3 == 0 ? model[b] : Pattern(b, uint32_t(step));
            ASSERT_EQ(b_writelb(&disk.vol, b, data.data()), 0);
            model[b] = data;
            break;
        }
        default: {
            ASSERT_EQ(b_readlb(&disk.vol, b, buf), 0);
            std::vector<uint8_t> want = model.count(b) ? model[b] : std::vector<uint8_t>(512, 0);
            ASSERT_EQ(std::vector<uint8_t>(buf, buf + 512), want) << "step " << step << " block " << b;
        }
        }
        ASSERT_NO_FATAL_FAILURE(CheckCacheShape(disk.vol.cache)) << "step " << step;
    }
    ASSERT_EQ(b_finish(&disk.vol), 0);
    for (auto &[b, data] : model)
        EXPECT_EQ(disk.Block(200 + b), data) << b;
}

TEST(HFSCache, ABlockHitAgainOutlivesBlocksHitOnce)
{
    // 128 writes fill every bucket, oldest (block 0) at the tail. A hit on
    // block 0 passes block 1, which becomes the next victim: the next new
    // block evicts block 1, not block 0.
    Disk disk(kBlocks);
    disk.UseCache();
    for (uint32_t b = 0; b < HFS_CACHESZ; ++b)
        ASSERT_EQ(b_writelb(&disk.vol, b, Pattern(b).data()), 0);
    ASSERT_EQ(b_flush(&disk.vol), 0);
    (void)disk.Transfers();
    unsigned char buf[512];
    ASSERT_EQ(b_readlb(&disk.vol, 0, buf), 0);
    EXPECT_TRUE(disk.Transfers().empty());
    ASSERT_EQ(b_writelb(&disk.vol, 1000, Pattern(1000).data()), 0);
    ASSERT_EQ(b_readlb(&disk.vol, 0, buf), 0);
    EXPECT_TRUE(disk.Transfers().empty()) << "block 0 is still cached";
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), Pattern(0));
    ASSERT_EQ(b_readlb(&disk.vol, 1, buf), 0);
    // Block 1 was evicted. The hit on block 0 passed block 2 too, so block
    // 2's bucket is the victim of this miss: 1 and 2 are read, up to the
    // cached block 3.
    EXPECT_EQ(disk.Transfers(), Reads({{1, 2}}));
    EXPECT_EQ(b_finish(&disk.vol), 0);
}
