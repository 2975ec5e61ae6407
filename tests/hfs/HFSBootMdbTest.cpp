// Boot blocks and the master directory block written and read back
// through the block layer, with and without the cache.
#include <gtest/gtest.h>

#include <cstring>

#include "HFSDisk.h"
#include "hfs/HFSLow.h"
#include "hfs/HFSMedium.h"

using hfstest::Disk;
using hfstest::Pattern;

namespace {

// An MDB with every field set from a seed, names of the given length.
MDB FilledMDB(uint32_t seed, size_t nameLength)
{
    // Starts all zero because the tests compare whole structs with memcmp: the name bytes past
    // nameLength are not set below and have to match on both sides.
    MDB m{};
    uint32_t x = seed;
    // Each call advances x and returns it, wrapping modulo 2^32, so a field's value depends on how
    // many draws came before it. A longer name shifts the values of the fields filled after it.
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    m.drSigWord = 0x4244;
    m.drCrDate = next(), m.drLsMod = next();
    m.drAtrb = int16_t(next()), m.drNmFls = uint16_t(next()), m.drVBMSt = uint16_t(next());
    m.drAllocPtr = uint16_t(next()), m.drNmAlBlks = uint16_t(next());
    m.drAlBlkSiz = int32_t(next()), m.drClpSiz = int32_t(next()), m.drAlBlSt = uint16_t(next());
    m.drNxtCNID = next(), m.drFreeBks = uint16_t(next());
    // Draws letters A to Z only, so no NUL falls inside the name; the terminator is the zero left
    // by the initialisation. A length of 0 makes no draw at all.
    for (size_t i = 0; i < nameLength; ++i)
        m.drVN[i] = char('A' + next() % 26);
    m.drVolBkUp = next(), m.drVSeqNum = uint16_t(next()), m.drWrCnt = next();
    m.drXTClpSiz = int32_t(next()), m.drCTClpSiz = int32_t(next()), m.drNmRtDirs = uint16_t(next());
    m.drFilCnt = int32_t(next()), m.drDirCnt = int32_t(next());
    for (int32_t &f : m.drFndrInfo)
        f = int32_t(next());
    m.drEmbedSigWord = uint16_t(next());
    // A braced list is evaluated left to right, so the two draws land in the same members on every
    // compiler.
    m.drEmbedExtent = {uint16_t(next()), uint16_t(next())};
    m.drXTFlSize = int32_t(next());
    for (ExtDescriptor &e : m.drXTExtRec)
        e = {uint16_t(next()), uint16_t(next())};
    m.drCTFlSize = int32_t(next());
    for (ExtDescriptor &e : m.drCTExtRec)
        e = {uint16_t(next()), uint16_t(next())};
    return m;
}

}  // namespace

// Each case writes both copies, checks the raw image, reads each copy back, then rewrites only the
// main copy and checks that the alternate kept its old bytes.
TEST(HFSBootMdb, MasterDirectoryBlockAndItsAlternate)
{
    struct Case {
        const char *name;
        uint32_t seed;
        size_t nameLength;
        bool cached;
        unsigned long vstart;
    } cases[] = {
        {"uncached, whole medium", 1, 12, false, 0},
        {"cached, in a partition", 2, 27, true, 64},
        {"empty name", 3, 0, true, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Disk disk(8192);
        disk.vol.vstart = c.vstart;
        // The alternate's place is derived from this length, so it is set before the write: 4000 -
        // 2 is logical 3998, which is block 4062 on the image when the volume starts at 64.
        disk.vol.vlen = 4000;
        if (c.cached)
            disk.UseCache();
        MDB m = FilledMDB(c.seed, c.nameLength);
        ASSERT_EQ(l_putmdb(&disk.vol, &m, 1), 0);
        // Block() looks at the image, not the cache, so the cached cases need the flush before the
        // bytes can be compared.
        ASSERT_EQ(b_flush(&disk.vol), 0);
        // Both copies on the image, at logical 2 and length - 2.
        std::vector<uint8_t> main = disk.Block(c.vstart + 2), alt = disk.Block(c.vstart + 3998);
        EXPECT_EQ(main, alt);
        EXPECT_EQ(main[0], 0x42);
        EXPECT_EQ(main[1], 0x44);
        // The name is stored with a length byte in front, at offset 36, while the struct holds it
        // NUL-terminated.
        EXPECT_EQ(main[36], c.nameLength) << "the name's length byte";
        for (size_t i = 162; i < 512; ++i)
            ASSERT_EQ(main[i], 0) << "the rest of the block is zero";
        for (int alternate : {0, 1}) {
            MDB back{};
            ASSERT_EQ(l_getmdb(&disk.vol, &back, alternate), 0);
            // Comparing the whole struct catches a field that is lost, swapped or cut in either
            // direction.
            EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0) << "alternate " << alternate;
        }
        // Without the alternate copy only block 2 changes.
        MDB changed = FilledMDB(c.seed + 10, c.nameLength);
        ASSERT_EQ(l_putmdb(&disk.vol, &changed, 0), 0);
        ASSERT_EQ(b_finish(&disk.vol), 0);
        // alt still holds the bytes saved after the first write, which came from a different seed,
        // so a stray second write would show.
        EXPECT_EQ(disk.Block(c.vstart + 3998), alt);
        MDB back{};
        ASSERT_EQ(l_getmdb(&disk.vol, &back, 0), 0);
        EXPECT_EQ(std::memcmp(&back, &changed, sizeof changed), 0);
    }
}

// The header takes the first 148 bytes of logical block 0. The code takes the remaining 364 bytes
// and all 512 of block 1, which makes 876.
TEST(HFSBootMdb, BootBlocksWithAndWithoutCode)
{
    Disk disk(4096);
    disk.vol.vstart = 10;
    disk.vol.vlen = 2000;
    // Zeroed first, since the later memcmp also covers the bytes after each name's terminator.
    BootBlkHdr h{};
    h.bbID = 0x4C4B;
    h.bbEntry = 0x60000086;
    h.bbVersion = 0x17, h.bbPageFlags = -2;
    std::strcpy(h.bbSysName, "System");
    std::strcpy(h.bbShellName, "Finder");
    std::strcpy(h.bbDbg1Name, "MacsBug");
    std::strcpy(h.bbDbg2Name, "Disassembler");
    std::strcpy(h.bbScreenName, "StartUpScreen");
    std::strcpy(h.bbHelloName, "Finder");
    std::strcpy(h.bbScrapName, "Clipboard File1");  // 15 characters: the most a field holds
    h.bbCntFCBs = 10, h.bbCntEvts = 20, h.bb128KSHeap = 0x4300, h.bb256KSHeap = 0x8000;
    h.bbSysHeapSize = 0x20000, h.filler = 7, h.bbSysHeapExtra = 0x4000, h.bbSysHeapFract = 0x20;

    std::vector<uint8_t> code = Pattern(3);
    std::vector<uint8_t> more = Pattern(4);
    code.insert(code.end(), more.begin(), more.end());
    // Two patterns give 1024 bytes; 876 is what two blocks leave after the header: 1024 - 148.
    code.resize(876);
    ASSERT_EQ(l_putbb(&disk.vol, &h, code.data()), 0);
    std::vector<uint8_t> b0 = disk.Block(10), b1 = disk.Block(11);
    EXPECT_EQ(std::vector<uint8_t>(b0.begin() + 148, b0.end()), std::vector<uint8_t>(code.begin(), code.begin() + 364));
    EXPECT_EQ(b1, std::vector<uint8_t>(code.begin() + 364, code.end()));
    BootBlkHdr back{};
    // l_getbb is passed no size, so the buffer has to hold all 876 bytes.
    std::vector<uint8_t> codeBack(876);
    ASSERT_EQ(l_getbb(&disk.vol, &back, codeBack.data()), 0);
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
    EXPECT_EQ(codeBack, code);

    // Without code: the reader skips it, the writer zeroes it.
    BootBlkHdr skipped{};
    ASSERT_EQ(l_getbb(&disk.vol, &skipped, nullptr), 0);
    EXPECT_EQ(std::memcmp(&skipped, &h, sizeof h), 0);
    ASSERT_EQ(l_putbb(&disk.vol, &h, nullptr), 0);
    b0 = disk.Block(10);
    EXPECT_EQ(std::vector<uint8_t>(b0.begin() + 148, b0.end()), std::vector<uint8_t>(364, 0));
    EXPECT_EQ(disk.Block(11), std::vector<uint8_t>(512, 0));
    // The ID, entry, version and page flags take 2 + 4 + 2 + 2 bytes, which puts the length byte
    // of the system name at offset 10.
    EXPECT_EQ(b0[10], 6) << "System, length-prefixed";

    // Zeroed boot blocks.
    ASSERT_EQ(m_zerobb(&disk.vol), 0);
    // Block 11 is zero already from the write without code, so block 10, which still held the
    // header, is the one that shows the zeroing happened.
    EXPECT_EQ(disk.Block(10), std::vector<uint8_t>(512, 0));
}
