// The classic HFS engine's readers of a medium's fixed structures over an
// in-memory device whose first blocks are the input (whole 512-byte
// blocks, at least four, at most 64; reads past them fail, writes are
// refused): the driver descriptor record, the partition map entries, the
// boot blocks, both master directory blocks and the partition map search
// through every entry of a few types. Each decoded record is encoded and
// decoded again and must come back the same (a name up to its first NUL),
// and every text field it holds must be terminated within its width; the
// block cache over the same medium must read every block as it is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hfs/HFSBlock.h"
#include "hfs/HFSLow.h"
#include "hfs/HFSMedium.h"

namespace {

std::vector<unsigned char> image;

int MemoryRead(int, void *buffer, unsigned long sector, unsigned int count)
{
    if (sector >= image.size() / 512 || count > image.size() / 512 - sector)
        return -1;
    std::memcpy(buffer, image.data() + sector * 512, size_t(count) * 512);
    return 0;
}

int RefuseWrite(int, const void *, unsigned long, unsigned int) { return -1; }

const hfs::SectorIO kMemory = {MemoryRead, RefuseWrite};

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

bool Terminated(const char *s, size_t size) { return std::memchr(s, 0, size) != nullptr; }

void CheckEntry(const HFSPartition &map)
{
    Check(Terminated(map.pmPartName, sizeof map.pmPartName) && Terminated(map.pmParType, sizeof map.pmParType) &&
              Terminated(map.pmProcessor, sizeof map.pmProcessor),
          "an unterminated partition map text field");
    unsigned char block[512];
    hfs::EncodePMEntry(&map, block);
    HFSPartition again = map;  // the same padding bytes; every field is decoded over them
    hfs::DecodePMEntry(block, &again);
    Check(std::memcmp(&again, &map, sizeof map) == 0, "a partition map entry changed on a write and read");
}

// The record's value: a name ends at its first NUL (a length-prefixed
// name on the medium may hold one; the host form is a C string).
void Normalise(char *text, size_t size)
{
    size_t len = strnlen(text, size);
    std::memset(text + len, 0, size - len);
}

void CheckMDB(const MDB &read)
{
    Check(Terminated(read.drVN, sizeof read.drVN), "an unterminated volume name");
    MDB mdb = read;
    Normalise(mdb.drVN, sizeof mdb.drVN);
    unsigned char block[512];
    hfs::EncodeMDB(&mdb, block);
    MDB again = mdb;  // the same padding bytes; every field is decoded over them
    hfs::DecodeMDB(block, &again);
    Normalise(again.drVN, sizeof again.drVN);
    Check(std::memcmp(&again, &mdb, sizeof mdb) == 0, "an MDB changed on a write and read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t blocks = (size + 511) / 512;
    blocks = blocks < 4 ? 4 : blocks > 64 ? 64 : blocks;
    image.assign(blocks * 512, 0);
    std::memcpy(image.data(), data, size < image.size() ? size : image.size());
    hfs::SetSectorIO(&kMemory);

    hfsvol vol;
    vol.vlen = blocks;
    Block0 ddr{};
    (void)l_getddr(&vol, &ddr);
    for (unsigned long b = 1; b < 4; ++b) {
        HFSPartition map{};
        if (l_getpmentry(&vol, &map, b) == 0)
            CheckEntry(map);
    }
    BootBlkHdr bb{};
    std::vector<unsigned char> code(876);
    if (l_getbb(&vol, &bb, code.data()) == 0)
        for (const char *name : {bb.bbSysName, bb.bbShellName, bb.bbScrapName})
            Check(Terminated(name, 16), "an unterminated boot file name");
    for (int alternate : {0, 1}) {
        MDB mdb{};
        if (l_getmdb(&vol, &mdb, alternate) == 0)
            CheckMDB(mdb);
    }
    for (const char *type : {"Apple_HFS", "Apple_Free", "Apple_partition_map"}) {
        HFSPartition map{};
        unsigned long at = 0, last = 0;
        while (m_findpmentry(&vol, type, &map, &at) == 1) {
            Check(at > last, "the partition map search went back");
            CheckEntry(map);
            last = at;
        }
    }
    // The cache over the same medium: every block read through it is the
    // image's block.
    vol.flags = HFS_VOL_USINGCACHE;
    if (b_init(&vol) == 0) {
        unsigned char block[512];
        for (unsigned long b = 0; b < blocks; b += 1 + (image[b * 512] & 7))
            if (b_readlb(&vol, b, block) == 0)
                Check(std::memcmp(block, image.data() + b * 512, 512) == 0, "the cache read another block");
        Check(b_finish(&vol) == 0, "a cache that wrote nothing failed its flush");
    }
    hfs::SetSectorIO(nullptr);
    return 0;
}
