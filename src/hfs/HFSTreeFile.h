// A B*-tree's file: node n is the file's 512-byte block n, read and
// written through the block mapping of the file's extents (HFSFile.h), or
// through the file's `hfs::TreeFile` when it has one; `f_alloc` grows it by
// clumps. The trees call nothing else of their file.
//
// `hfs::MemoryTreeFile` keeps the blocks in memory: the tree file of the
// tests and of the fuzz harness. It grows by `clump` allocation blocks a
// call, at most `yield` of them a call (a fragmented volume gives fewer
// than a clump), until `budget` allocation blocks are used up; then growth
// fails with "volume full" (ENOSPC). It counts its block writes.
#pragma once

#include <cstddef>
#include <vector>

#include "hfs/HFSFile.h"
#include "hfs/HFSVolume.h"

int f_readblock(hfsfile *file, unsigned long block, unsigned char *data);
int f_writeblock(hfsfile *file, unsigned long block, const unsigned char *data);

namespace hfs {

class MemoryTreeFile : public TreeFile {
public:
    // `blocksPerAlloc` 512-byte blocks make one allocation block.
    MemoryTreeFile(size_t blocks, unsigned blocksPerAlloc = 1);

    int Read(unsigned long block, unsigned char *data) override;
    int Write(unsigned long block, const unsigned char *data) override;
    long Grow() override;

    std::vector<unsigned char> bytes;
    unsigned blocksPerAlloc;
    unsigned long clump = 4;     // allocation blocks a growth asks for
    unsigned long yield = ~0ul;  // at most this many a call
    unsigned long budget = 0;    // allocation blocks the volume can still give
    unsigned long writes = 0;    // block writes so far

    size_t Blocks() const { return bytes.size() / 512; }
};

}  // namespace hfs
