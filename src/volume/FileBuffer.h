// An open file on any kind of volume. Record files, copies, imports and
// exports read and write through it. Status results are program-wide codes
// (0 success). This folder holds the base and the kind for files of host
// volumes (BeOSFileBuffer); the native, HFS and network kinds come with
// their volumes.
#pragma once

#include "rtx/ErrorCodes.h"
#include "util/ZString.h"

class BeDirEntry;
class Directory;
class DirEntry;
class FAT;
class FileVolume;

class FileBuffer {
public:
    explicit FileBuffer(int mode, DirEntry *entry = nullptr) : mode(mode), entry(entry) {}
    virtual ~FileBuffer();
    FileBuffer(const FileBuffer &) = delete;
    FileBuffer &operator=(const FileBuffer &) = delete;

    // Open modes.
    static constexpr int kRead = 0;
    static constexpr int kWrite = 1;
    static constexpr int kReadWrite = 2;

    // The buffer for an entry of a folder, not yet opened: an embedded
    // buffer on a FAT volume of the unit's own drives, else a host buffer
    // on the entry's path. Null without memory or without a folder.
    static FileBuffer *NewBuffer(Directory *dir, DirEntry *entry, int mode, bool ftp);

    int Mode() const { return mode; }
    DirEntry *Entry() const { return entry; }

    virtual err::Code Open(bool create) = 0;
    virtual err::Code Close() = 0;
    virtual err::Code Seek(unsigned long position) = 0;
    virtual err::Code SeekToBeginning() = 0;
    virtual err::Code SeekToEnd() = 0;
    virtual err::Code Read(void *buffer, int length, int *done) = 0;
    virtual err::Code Write(const void *buffer, int length, int *done) = 0;
    virtual err::Code WriteAt(long position, const void *buffer, int length, int *done);
    virtual err::Code Truncate() = 0;
    virtual void TruncateFlag(int flag) = 0;
    virtual long CurPos() const = 0;
    virtual err::Code WriteLine(const void *text) const = 0;
    virtual err::Code Read16(void *buffer, int length, int *done) = 0;
    virtual err::Code Read32(void *buffer, int length, int *done) = 0;
    virtual err::Code Write16(const void *buffer, int length, int *done) = 0;
    virtual err::Code Write32(const void *buffer, int length, int *done) = 0;
    virtual long long FileSize() = 0;
    virtual void FileSize(long long size) = 0;
    virtual err::Code WaveDownsample(int bits, unsigned char *levels, unsigned long cluster, int threshold,
                                     int useCurrent, unsigned long *clusterOut);
    virtual err::Code WaveDownsample(int bits, unsigned char *levels, unsigned long cluster, int threshold,
                                     unsigned char *samples);
    virtual err::Code WriteBuffer(const void *buffer, int length, int *done);
    virtual err::Code ForceWrite(unsigned long *clusterOut);
    virtual unsigned long CurCluster();

protected:
    int mode;
    DirEntry *entry;
};

// Whether a host buffer's path still has to pass the home's check when it
// is opened (Check), or is a host path the volume let through just before
// and opens at once under the file system semaphore (Confined).
enum class HostPathCheck { Check, Confined };

// A file of a host volume, through a host file entry made at construction.
class BeOSFileBuffer : public FileBuffer {
public:
    BeOSFileBuffer(ZString path, int mode, HostPathCheck check = HostPathCheck::Check);
    ~BeOSFileBuffer() override;

    const ZString &Path() const { return path; }

    // Opens a path placed in the unit's home as text (platform::PlaceInHome)
    // at once, in one call, when no symbolic link lies on its way
    // (BeDirEntry::OpenWithoutLinks); the next Open(false) then keeps that
    // open. False when it could not: the path needs the home's whole check.
    bool OpenWithoutLinks();

    err::Code Open(bool create) override;
    err::Code Close() override;
    err::Code Seek(unsigned long position) override;
    err::Code SeekToBeginning() override;
    err::Code SeekToEnd() override;
    err::Code Read(void *buffer, int length, int *done) override;
    err::Code Write(const void *buffer, int length, int *done) override;
    err::Code WriteAt(long position, const void *buffer, int length, int *done) override;
    err::Code Truncate() override;
    void TruncateFlag(int flag) override;
    long CurPos() const override;
    err::Code WriteLine(const void *text) const override;
    err::Code Read16(void *buffer, int length, int *done) override;
    err::Code Read32(void *buffer, int length, int *done) override;
    err::Code Write16(const void *buffer, int length, int *done) override;
    err::Code Write32(const void *buffer, int length, int *done) override;
    long long FileSize() override;
    void FileSize(long long size) override;

private:
    ZString path;
    // The open bits of Open(create) for the buffer's mode.
    unsigned short OpenBits(bool create) const;

    HostPathCheck check;
    bool openedEarly = false;  // OpenWithoutLinks opened the file
    int truncateFlag = 1;
    BeDirEntry *file;
};

// A file of a native FAT volume: the entry's cluster chain read and written
// one cluster at a time through a buffer of one cluster. The entry's size
// says how many bytes of the chain are the file's.
//
// Writing past the end grows the chain; clusters a seek adds past the end
// are written with zeros, so old disk data never shows inside a file. In
// the write modes SeekToEnd stands at the size (appends keep the last
// byte); in mode 0 it stands on the last byte.
//
// Open, Close, Truncate, ForceWrite and the cluster read of WaveDownsample
// hold the file system semaphore; Read, Write and Seek do not, so one
// buffer belongs to one thread at a time.
class EmbeddedFileBuffer : public FileBuffer {
public:
    EmbeddedFileBuffer(Directory *dir, DirEntry *entry, int mode);
    ~EmbeddedFileBuffer() override;

    // Samples per block of one waveform level, and the bytes the second
    // WaveDownsample form takes of its caller's samples.
    static constexpr int kSamplesPerLevel = 512;
    static constexpr int kCallerSampleBytes = 98304;
    // The level of a peak magnitude 0..32,768.
    static unsigned char Level(int magnitude);

    err::Code Open(bool create) override;
    err::Code Close() override;
    err::Code Seek(unsigned long position) override;
    err::Code SeekToBeginning() override;
    err::Code SeekToEnd() override;
    err::Code Read(void *buffer, int length, int *done) override;
    err::Code Write(const void *buffer, int length, int *done) override;
    err::Code Truncate() override;
    void TruncateFlag(int flag) override;
    long CurPos() const override;
    err::Code WriteLine(const void *text) const override;
    err::Code Read16(void *buffer, int length, int *done) override;
    err::Code Read32(void *buffer, int length, int *done) override;
    err::Code Write16(const void *buffer, int length, int *done) override;
    err::Code Write32(const void *buffer, int length, int *done) override;
    long long FileSize() override;
    void FileSize(long long size) override;
    err::Code WaveDownsample(int bits, unsigned char *levels, unsigned long cluster, int threshold, int useCurrent,
                             unsigned long *clusterOut) override;
    err::Code WaveDownsample(int bits, unsigned char *levels, unsigned long cluster, int threshold,
                             unsigned char *samples) override;
    err::Code WriteBuffer(const void *buffer, int length, int *done) override;
    err::Code ForceWrite(unsigned long *clusterOut) override;
    unsigned long CurCluster() override;

private:
    unsigned long Size() const;
    // The chain's cluster at `index` (0 when the chain is shorter), walking
    // from the current cluster when it lies at or before it.
    unsigned long ClusterAt(unsigned long index) const;
    unsigned long LastCluster() const;
    // False when the chain does not keep the clusters of each metacluster
    // together and in order (a file another system wrote).
    bool ChainIsWhole() const;
    // Writes the buffer out when it holds unwritten bytes, growing the chain
    // when the buffer lies past its end.
    err::Code WriteOut();
    // Writes out, then loads the cluster that starts at `start` (a zeroed
    // buffer past the chain's end).
    err::Code MoveTo(unsigned long start);
    // Loads the file's cluster again after a waveform read of another.
    err::Code Restore();
    // Adds zero-filled clusters so the chain holds `bytes` bytes.
    err::Code ZeroExtend(unsigned long bytes);
    // Levels of `bytes` bytes of samples, one per block; 3 without memory.
    err::Code Levels(int bits, unsigned char *levels, const unsigned char *data, unsigned long bytes,
                     int threshold) const;

    Directory *directory;
    FileVolume *volume;
    class FAT *table;
    unsigned long clusterStart = 0;
    unsigned long curCluster = 0;
    unsigned char *buffer = nullptr;
    unsigned long clusterSize;
    unsigned long offset = 0;
    // Bytes of the buffer that hold file data (read, or written and not
    // yet counted in the entry's size).
    unsigned long highWater = 0;
    bool pending = false;
    bool opened = false;
    bool foreign = false;
    int truncateFlag = 1;
};
