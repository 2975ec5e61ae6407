/*
 * Keeps a file's content in separately allocated blocks, with a cluster list beside it that grows
 * and is freed independently. The size decides the number of blocks, and the other Grow forms here
 * set it and then rely on the plain one. Growing replaces what was held instead of extending it,
 * so old block pointers and chain values are lost. The two counts bound every indexed access.
 */
#include "volume/FileImage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "rtx/RTXDebug.h"

FileImage::FileImage()
{
    std::memset(name, 0, sizeof name);
    Name("\\T.T");
}

FileImage::~FileImage()
{
    ReleaseBlocks();
    delete[] chain;
}

void FileImage::Name(const char *text)
{
    std::memset(name, 0, sizeof name);
    // strncpy does not end a text of 15 or more characters; the zeroed last byte does.
    if (text)
        std::strncpy(name, text, kNameSize - 1);
}

void FileImage::ReleaseBlocks()
{
    for (unsigned long i = 0; blocks && i < blockCount; ++i)
        delete[] blocks[i];
    delete[] blocks;
    blocks = nullptr;
    blockCount = 0;
}

int FileImage::Grow()
{
    ReleaseBlocks();
    // Rounds up to whole blocks: 1,300 bytes give 1,811 / 512 = 3 blocks, 512 bytes give 1 and 0
    // bytes give none.
    unsigned long count = (size + kBlockSize - 1) / kBlockSize;
    if (count == 0)
        return 0;
    blocks = new (std::nothrow) unsigned char *[count]();
    if (!blocks) {
        RTXDebug::Printf("NULL blockArray");
        return 0;
    }
    for (unsigned long k = 0; k < count; ++k) {
        blocks[k] = new (std::nothrow) unsigned char[kBlockSize]();
        if (!blocks[k]) {
            RTXDebug::Printf("NULL block[ %lu ]", k);
            // Only the k blocks already made are counted, so the release frees exactly those.
            blockCount = k;
            ReleaseBlocks();
            return 0;
        }
    }
    blockCount = count;
    return int(count);
}

int FileImage::Grow(unsigned long bytes)
{
    size = bytes;
    return Grow();
}

int FileImage::Grow(const unsigned char *data, unsigned long bytes)
{
    // The old blocks are freed here, so the data must not point into this image. When memory runs
    // out, the block count is 0 and the copy loop does nothing.
    int made = Grow(bytes);
    if (!data)
        return made;
    for (unsigned long k = 0; k < blockCount; ++k) {
        unsigned long offset = k * kBlockSize;
        // For 1,300 bytes the third block starts at 1,024 and takes 276 bytes; its rest stays
        // zero.
        std::memcpy(blocks[k], data + offset, std::min(kBlockSize, bytes - offset));
    }
    return made;
}

unsigned char *FileImage::Block(int i) const
{
    if (i < 0 || (unsigned long)i >= blockCount)
        return nullptr;
    return blocks[i];
}

bool FileImage::GrowChain(int count)
{
    delete[] chain;
    chain = nullptr;
    chainCount = 0;
    // An empty chain counts as success, unlike a failed allocation.
    if (count <= 0)
        return true;
    chain = new (std::nothrow) unsigned long[size_t(count)]();
    if (!chain) {
        RTXDebug::Printf("NULL chainArray");
        return false;
    }
    chainCount = (unsigned long)count;
    return true;
}

unsigned long FileImage::Chain(int i) const
{
    // Out of range reads as 0, the same as an entry not yet set.
    if (i < 0 || (unsigned long)i >= chainCount)
        return 0;
    return chain[i];
}

void FileImage::Chain(int i, unsigned long cluster)
{
    if (i >= 0 && (unsigned long)i < chainCount)
        chain[i] = cluster;
}

const char *FileImage::Fname(int index)
{
    static const char *const kNames[kSystemFiles] = {"BOOTLOAD.386", "BOOTPART.386", "TOVELDSP.BIN", "PELLUCOR.BIN",
                                                     "SYNCCARD.BIN", "PANELFW.BIN",  "MORVA.BIN"};
    return index >= 0 && index < kSystemFiles ? kNames[index] : nullptr;
}
