// An open file on any kind of volume. Record files, copies, imports and
// exports read and write through it. Status results are program-wide codes
// (0 success). This folder holds the base and the kind for files of host
// volumes (BeOSFileBuffer); the native, HFS and network kinds come with
// their volumes.
#pragma once

#include "util/ZString.h"

class BeDirEntry;
class Directory;
class DirEntry;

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

    int Mode() const { return mode; }
    DirEntry *Entry() const { return entry; }

    virtual int Open(bool create) = 0;
    virtual int Close() = 0;
    virtual int Seek(unsigned long position) = 0;
    virtual int SeekToBeginning() = 0;
    virtual int SeekToEnd() = 0;
    virtual int Read(void *buffer, int length, int *done) = 0;
    virtual int Write(const void *buffer, int length, int *done) = 0;
    virtual int WriteAt(long position, const void *buffer, int length, int *done);
    virtual int Truncate() = 0;
    virtual int TruncateFlag(int flag) = 0;
    virtual long CurPos() const = 0;
    virtual int WriteLine(const void *text) const = 0;
    virtual int Read16(void *buffer, int length, int *done) = 0;
    virtual int Read32(void *buffer, int length, int *done) = 0;
    virtual int Write16(const void *buffer, int length, int *done) = 0;
    virtual int Write32(const void *buffer, int length, int *done) = 0;
    virtual long long FileSize() = 0;
    virtual void FileSize(long long size) = 0;
    virtual int WaveDownsample(int bits, unsigned char *levels, unsigned long cluster,
                               int threshold, int useCurrent, unsigned long *clusterOut);
    virtual int WaveDownsample(int bits, unsigned char *levels, unsigned long cluster,
                               int threshold, unsigned char *samples);
    virtual int WriteBuffer(const void *buffer, int length, int *done);
    virtual int ForceWrite(unsigned long *clusterOut);
    virtual unsigned long CurCluster();

protected:
    int mode;
    DirEntry *entry;
};

// A file of a host volume, through a host file entry made at construction.
class BeOSFileBuffer : public FileBuffer {
public:
    BeOSFileBuffer(ZString path, int mode);
    ~BeOSFileBuffer() override;

    const ZString &Path() const { return path; }

    int Open(bool create) override;
    int Close() override;
    int Seek(unsigned long position) override;
    int SeekToBeginning() override;
    int SeekToEnd() override;
    int Read(void *buffer, int length, int *done) override;
    int Write(const void *buffer, int length, int *done) override;
    int WriteAt(long position, const void *buffer, int length, int *done) override;
    int Truncate() override;
    int TruncateFlag(int flag) override;
    long CurPos() const override;
    int WriteLine(const void *text) const override;
    int Read16(void *buffer, int length, int *done) override;
    int Read32(void *buffer, int length, int *done) override;
    int Write16(const void *buffer, int length, int *done) override;
    int Write32(const void *buffer, int length, int *done) override;
    long long FileSize() override;
    void FileSize(long long size) override;

private:
    ZString path;
    int truncateFlag = 1;
    BeDirEntry *file;
};
