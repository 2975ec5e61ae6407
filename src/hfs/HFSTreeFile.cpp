// A tree file's block transfers, through the fork's block mapping or the
// file's stand-in store; and the in-memory store.
#include "hfs/HFSTreeFile.h"

#include <cerrno>
#include <cstring>

#include "hfs/HFSBlock.h"
#include "hfs/HFSError.h"

int f_readblock(hfsfile *file, unsigned long block, unsigned char *data)
{
    if (!file->blocks)
        return f_doblock(file, block, data, b_readab);
    return file->blocks->Read(block, data);
}

int f_writeblock(hfsfile *file, unsigned long block, const unsigned char *data)
{
    if (!file->blocks)
        return f_doblock(file, block, data, b_writeab);
    return file->blocks->Write(block, data);
}

// An allocation block of 0 blocks is taken as 1; otherwise Grow would use up budget without adding
// a block.
hfs::MemoryTreeFile::MemoryTreeFile(size_t blocks, unsigned perAlloc)
    : bytes(blocks * 512, 0), blocksPerAlloc(perAlloc ? perAlloc : 1)
{}

int hfs::MemoryTreeFile::Read(unsigned long block, unsigned char *data)
{
    if (block >= Blocks())
        return Fail("read nonexistent allocation block", EIO);
    std::memcpy(data, bytes.data() + block * 512, 512);
    return 0;
}

int hfs::MemoryTreeFile::Write(unsigned long block, const unsigned char *data)
{
    if (block >= Blocks())
        return Fail("write nonexistent allocation block", EIO);
    std::memcpy(bytes.data() + block * 512, data, 512);
    // Counts completed writes only; a refused block returns before this.
    ++writes;
    return 0;
}

long hfs::MemoryTreeFile::Grow()
{
    // The smallest of the three limits wins. With clump 4 and budget 6 the calls give 4, then 2,
    // then fail. The result counts allocation blocks, not 512-byte blocks.
    unsigned long n = clump < yield ? clump : yield;
    if (n > budget)
        n = budget;
    if (n == 0)
        return Fail("volume full", ENOSPC);
    budget -= n;
    // The new blocks read as zeros and the old ones keep their contents, but the storage may move,
    // so no pointer into `bytes` survives a growth.
    bytes.resize(bytes.size() + n * blocksPerAlloc * 512, 0);
    return long(n);
}
