// One directory entry of a FAT volume seen as a cluster chain. The engine
// and the edit code hold files this way and move whole clusters through
// the volume's cluster I/O; nothing here writes to the disk (the volume's
// Update writes the table and the folders back).
//
// RFile: the entry, its folder and volume, and its size. RFATFile: the
// chain in the volume's table, walked, linked at head or tail, grown and
// freed. These objects take no lock; callers keep one object to one task.
#pragma once

#include <cstdint>

#include "rtx/ErrorCodes.h"

class Directory;
class DirEntry;
class FAT;
class FileVolume;

class RFile {
public:
    explicit RFile(FileVolume *volume = nullptr, Directory *dir = nullptr, DirEntry *entry = nullptr)
        : volume(volume), directory(dir), entry(entry)
    {}
    virtual ~RFile() = default;
    RFile(const RFile &) = delete;
    RFile &operator=(const RFile &) = delete;

    FileVolume *Volume() const { return volume; }
    Directory *Dir() const { return directory; }
    DirEntry *Entry() const { return entry; }

    // The entry's size in bytes; 0 without an entry.
    virtual unsigned long Size();
    virtual void Size(unsigned long bytes);

protected:
    FileVolume *volume;
    Directory *directory;
    DirEntry *entry;
};

class RFATFile : public RFile {
public:
    // Flag bits of AddCluster.
    static constexpr int kAddAtHead = 1;
    static constexpr int kMustBeReserved = 2;
    static constexpr int kPunchIn = 4;
    static constexpr int kNewChain = 8;

    RFATFile(FileVolume *volume, Directory *dir, DirEntry *entry);

    class FAT *Table() const { return table; }
    unsigned long Head() const { return head; }
    unsigned long Tail() const { return tail; }

    virtual bool IsValidCluster(unsigned long c) const;
    virtual unsigned long NextCluster(unsigned long c, unsigned long n);
    virtual unsigned long PrevCluster(unsigned long c, unsigned long n);
    virtual void SetNextCluster(unsigned long c, unsigned long value);
    virtual unsigned long FirstCluster();
    virtual void AddToHead(unsigned long c);
    virtual void AddToTail(unsigned long c);
    // Links one cluster (a given one, or the next cluster for recording
    // when *cluster is 0, whose ClusterID value is written back) at the
    // tail or head, and counts `bytes` (a cluster when 0) into the size.
    // err::NoError; err::InvalidCluster, and nothing changed, for an
    // invalid cluster or, with kMustBeReserved, one not reserved for
    // recording.
    virtual err::Code AddCluster(unsigned long *cluster, unsigned long bytes, int *flags);
    virtual bool IsLastCluster(unsigned long c);
    // One free cluster after the chain's last cluster c (or the chain's
    // first); 0 when the disk is full.
    virtual unsigned long GrowFile(unsigned long c);
    virtual void FreeCluster(unsigned long c);

protected:
    // Steps 1 and 2 of AddCluster: the table cluster, and a punch-in's cut.
    unsigned long TakeCluster(unsigned long *cluster, int flags);
    // Whether c may be linked: err::NoError, or err::InvalidCluster with
    // the log line.
    err::Code CheckCluster(unsigned long c, unsigned long given, int flags) const;
    unsigned long BytesPerCluster() const;

    class FAT *table;
    uint32_t head = 0;
    uint32_t tail = 0;
};
