// Identifiers of audio files and of disk clusters, one 32-bit word each.
//
// FileID:    bits 28-31 disk, 24-27 disk group, 23 library (shared) bit,
//            0-22 file number. 0 means no file; 0xFFFFFFFF marks a free
//            region slot and the placeholder that removals lay over a list.
// ClusterID: bits 28-31 disk, 0-27 raw cluster number on that disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class FileID {
public:
    FileID() = default;
    FileID(unsigned long v) : value(uint32_t(v)) {}
    FileID &operator=(unsigned long v)
    {
        value = uint32_t(v);
        return *this;
    }
    unsigned long ID() const { return value; }
    void ID(unsigned long v) { value = uint32_t(v); }
    operator unsigned long() const { return value; }

    unsigned long GroupID() const { return (value >> 24) & 0xF; }
    void GroupID(unsigned long g) { value = uint32_t(((g & 0xF) << 24) | (value & 0xF0FFFFFFu)); }
    unsigned long LibBit() const { return (value >> 23) & 1; }
    bool IsLib() const { return LibBit() == 1; }
    void LibBit(unsigned long b) { value = uint32_t(((b & 1) << 23) | (value & 0xFF7FFFFFu)); }
    unsigned long FileNum() const { return value & 0x7FFFFF; }
    void FileNum(unsigned long n) { value = uint32_t((value & 0xFF800000u) | (n & 0x7FFFFF)); }
    void DiskID(unsigned long d) { value = uint32_t((d << 28) | (value & 0x0FFFFFFFu)); }

    // The file's name on its volume: the identifier with the disk and group
    // bits 0, as eight lower-case hex digits and ".SND" (13 bytes with the
    // terminator). Returns buffer.
    char *FileName(char *buffer, size_t size) const
    {
        if (buffer && size)
            std::snprintf(buffer, size, "%08lx.SND", (unsigned long)(value & 0x00FFFFFFu));
        return buffer;
    }

private:
    uint32_t value = 0;
};

class ClusterID {
public:
    ClusterID() = default;
    ClusterID(unsigned long v) : value(uint32_t(v)) {}
    ClusterID(unsigned long disk, unsigned long raw) : value(uint32_t((disk << 28) | (raw & 0x0FFFFFFFu))) {}
    ClusterID &operator=(unsigned long v)
    {
        value = uint32_t(v);
        return *this;
    }
    unsigned long ID() const { return value; }
    operator unsigned long() const { return value; }
    unsigned long DiskID() const { return value >> 28; }
    unsigned long RawCluster() const { return value & 0x0FFFFFFFu; }
    // Free cluster IDs handed to the card in one request of a recording stream.
    static int NumFreeClusters() { return 64; }

private:
    uint32_t value = 0;
};

static_assert(sizeof(FileID) == 4 && sizeof(ClusterID) == 4, "identifiers are one 32-bit word");
