// The directory of a tape written by the recorder's earlier software
// generation: the tape's files as 32-byte directory entries of the native
// volume format, read in 32 KB units (64 tape blocks, 1024 entries) at the
// tape's current position. The first entry describes the directory
// itself: a sub-directory whose size, a non-zero multiple of 32,768
// bytes, is the directory's length on tape. Each file then occupies a
// whole number of 32 KB units on tape, one after the other in directory
// order.
//
// The length comes from the tape and is not trusted: the entries grow one
// unit at a time as each unit is read, so the memory held never exceeds
// what the tape delivered, and a damaged length ends with the failing
// read's error. Plain data owned by one thread (the archiver task).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "filelib/DirEntry.h"
#include "rtx/ErrorCodes.h"

class OldTapeDirectory {
public:
    static constexpr uint32_t kUnitBytes = 32768;
    static constexpr unsigned long kUnitBlocks = kUnitBytes / 512;
    static constexpr int kUnitEntries = int(kUnitBytes / DirEntry::kSize);
    // Reads the next `blocks` tape blocks into the buffer; the tape
    // command's result.
    using BlockReader = std::function<err::Code(uint8_t *buffer, unsigned long blocks)>;

    OldTapeDirectory() = default;
    ~OldTapeDirectory() { Reset(); }
    OldTapeDirectory(const OldTapeDirectory &) = delete;
    OldTapeDirectory &operator=(const OldTapeDirectory &) = delete;

    // No entries.
    void Reset();
    // Reads the directory at the tape's current position and compresses
    // it. err::NoError; err::NoMemory; err::DirectoryNotFound when the
    // first entry is no sub-directory of a non-zero multiple of 32,768
    // bytes; else the failing read's error, the units read before it kept
    // as read (not compressed). Each failure logs "OldTapeDir::Read() [%s]".
    err::Code Read(int volumeId);
    err::Code Read(const BlockReader &reader);
    // Keeps only the file entries: not empty, no sub-directory, a non-zero
    // size and a valid name; in their order, the rest dropped.
    void Compress();

    const DirEntry *Entry(int index) const;
    int EntryCount() const { return int(entries.size()); }
    // Entries the directory has room for: the units read, never more.
    size_t Capacity() const { return entries.capacity(); }
    // A file's blocks on tape: its size taken up to whole 32 KB units.
    static unsigned long BlockCount(const DirEntry *entry);
    // The blocks of the entries before the index (all for an index past
    // the end), and of all entries.
    unsigned long BlockOffset(int index) const;
    unsigned long BlockCount() const { return BlockOffset(EntryCount()); }
    // The disk group of the tape's audio: bits 24 to 27 of the file id the
    // first name holding ".SND" reads as in hexadecimal; 0 without one.
    int GroupID() const;

private:
    err::Code ReadUnits(const BlockReader &reader);

    std::vector<DirEntry> entries;
};
