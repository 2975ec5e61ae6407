// A whole file held in memory in 512-byte blocks, with the directory facts
// of the file and, when needed, the list of its clusters on its volume. The
// start-up system travels from one volume to another in this form, and files
// are rebuilt from it. The image owns its blocks and its chain.
#pragma once

#include <cstddef>

class DirEntry;

class FileImage {
public:
    static constexpr unsigned long kBlockSize = 512;
    static constexpr int kNameSize = 16;

    // The seven system files a system transfer copies: 0 the boot loader,
    // 1 the partition sector's code, 2-6 the hardware's firmware and
    // program images. Null outside 0-6.
    static constexpr int kSystemFiles = 7;
    static const char *Fname(int index);

    FileImage();
    ~FileImage();
    FileImage(const FileImage &) = delete;
    FileImage &operator=(const FileImage &) = delete;

    // Copies at most 15 characters and ends the name.
    void Name(const char *name);
    const char *Name() const { return name; }

    // Takes name, size, date and time and attributes from a directory
    // entry and allocates the blocks for the size (defined beside the
    // entries, in filelib/FileImageEntry.cpp).
    int Grow(const DirEntry *entry);
    // The entry's facts and a chain of `count` zeroed entries, no blocks.
    bool GrowChain(const DirEntry *entry, int count);
    // Takes the size and allocates zeroed blocks for it.
    int Grow(unsigned long size);
    // Allocates for `size` bytes and copies the data in, 512 bytes a block
    // (the last block partly).
    int Grow(const unsigned char *data, unsigned long size);
    // Allocates (size + 511) / 512 zeroed blocks for the current size, after
    // releasing any held before; returns the number of blocks made (0 and no
    // blocks when memory runs out).
    int Grow();

    unsigned long DateTime() const { return dateTime; }
    void DateTime(unsigned long value) { dateTime = value; }
    unsigned long Size() const { return size; }
    void Size(unsigned long bytes) { size = bytes; }
    unsigned long Attrib() const { return attributes; }
    void Attrib(unsigned long value) { attributes = value; }
    unsigned long BlockCount() const { return blockCount; }
    // Block i, or null when i is out of range.
    unsigned char *Block(int i) const;

    unsigned long ChainCount() const { return chainCount; }
    unsigned long Chain(int i) const;
    void Chain(int i, unsigned long cluster);
    // Allocates a chain of `count` zeroed entries (no blocks); false and no
    // chain when memory runs out.
    bool GrowChain(int count);
    unsigned long SectorsPerCluster() const { return sectorsPerCluster; }
    void SectorsPerCluster(int n) { sectorsPerCluster = (unsigned long)n; }
    unsigned long FirstDataSector() const { return firstDataSector; }
    void FirstDataSector(unsigned long sector) { firstDataSector = sector; }

private:
    void ReleaseBlocks();

    char name[kNameSize];
    unsigned long dateTime = 0;
    unsigned long size = 0;
    unsigned long attributes = 0;
    unsigned long blockCount = 0;
    unsigned char **blocks = nullptr;
    unsigned long *chain = nullptr;
    unsigned long chainCount = 0;
    unsigned long sectorsPerCluster = 0;
    unsigned long firstDataSector = 0;
};
