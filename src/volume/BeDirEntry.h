// One file of the host file system, addressed by its path. Opens with the
// program's own mode bits, reads and writes bytes, typed little- and
// big-endian values and arrays, length-prefixed strings and text lines.
// Every host failure is thrown as an RTXFileException carrying the runtime's
// file error code and the path; nothing is returned as an error code.
//
// Two kinds derive from it: BeCacheDirEntry serves reads from an in-memory
// block of the file, BeMemDirEntry is a file that lives only in memory.
//
// Paths are recorder paths: absolute ones are placed below the unit's home
// (platform::MapPath); the entry keeps and reports the path as given.
#pragma once

#include <string>

#include "util/ZString.h"

// Open mode bits.
constexpr unsigned short kOpenReadOnly = 0;
constexpr unsigned short kOpenWriteOnly = 1;
constexpr unsigned short kOpenReadWrite = 2;
constexpr unsigned short kOpenCreate = 0x100;        // create, emptying an existing file
constexpr unsigned short kOpenKeepContents = 0x200;  // do not empty an existing file
constexpr unsigned short kOpenFailIfExists = 0x400;

// Origin of a seek.
enum BSeekFlags : int { kSeekFromStart = 0, kSeekFromCurrent = 1, kSeekFromEnd = 2 };

class BeDirEntry {
public:
    BeDirEntry();
    BeDirEntry(ZString path, unsigned short mode);
    virtual ~BeDirEntry();
    BeDirEntry(const BeDirEntry &) = delete;
    BeDirEntry &operator=(const BeDirEntry &) = delete;

    virtual void Open(unsigned short mode);
    virtual void Open(ZString path, unsigned short mode);
    // Opens a host path that has passed the home's check
    // (platform::ConfineToHome) just before, under the same hold of the
    // file system semaphore: the path is not checked a second time.
    void OpenConfined(ZString hostPath, unsigned short mode);
    // Opens a host path placed in the unit's home as text
    // (platform::PlaceInHome) in one call when no symbolic link lies on
    // its way (platform::OpenWithoutLinks). False, with the entry closed
    // and nothing thrown, when it could not: the path then needs the
    // home's whole check and an open by path.
    bool OpenWithoutLinks(ZString hostPath, unsigned short mode);
    virtual void Close();
    virtual bool IsOpen() const;
    virtual long Read(void *buffer, long count);
    virtual long Write(const void *buffer, long count);
    virtual long WriteAt(long position, const void *buffer, long count);
    virtual long ReadString(char *buffer, long count);
    virtual ZString ReadString();
    virtual unsigned char Read_UINT8();
    virtual unsigned short Read_L_UINT16();
    virtual unsigned long Read_L_UINT32();
    virtual long ReadArray_L_UINT16s(unsigned short *values, long count);
    virtual long ReadArray_L_UINT32s(unsigned long *values, long count);
    virtual unsigned short Read_B_UINT16();
    virtual unsigned long Read_B_UINT32();
    virtual long ReadArray_B_UINT16s(unsigned short *values, long count);
    virtual long ReadArray_B_UINT32s(unsigned long *values, long count);
    virtual long WriteString(ZString text);
    virtual long Write_UINT8(unsigned char value);
    virtual long Write_L_UINT16(unsigned short value);
    virtual long Write_L_UINT32(unsigned long value);
    virtual long WriteArray_L_UINT16s(const unsigned short *values, long count);
    virtual long WriteArray_L_UINT32s(const unsigned long *values, long count);
    virtual long Write_B_UINT16(unsigned short value);
    virtual long Write_B_UINT32(unsigned long value);
    virtual long WriteArray_B_UINT16s(const unsigned short *values, long count);
    virtual long WriteArray_B_UINT32s(const unsigned long *values, long count);
    virtual long Seek(long offset, BSeekFlags origin);
    virtual long GetPosition() const;
    virtual bool IsEOF() const;
    virtual long GetLength() const;
    virtual void SetLength(long length);
    virtual ZString GetFileName() const;
    virtual ZString GetFilePath() const;
    virtual ZString GetFullPath() const;
    virtual ZString GetFileType() const;
    virtual void SetFilePath(ZString path);
    virtual void SetFileType(ZString type);
    virtual ZString ReadLine();
    virtual long WriteLine(ZString text);

    long SeekToBegin();
    long SeekToEnd();
    // The host file descriptor, -1 while closed.
    int FileNode() const { return fd; }

    // Renames without replacing an existing entry.
    static void Rename(ZString from, ZString to);
    static void Remove(ZString path);
    static bool FileExists(ZString path);
    static ZString GetFileExtension(ZString name);
    static ZString RequestFileExtension(ZString name, ZString extension);

protected:
    // The byte steps of the typed accessors. ReadValue fills `bytes` with
    // one value's bytes; false when there is no whole value to read (array
    // reads stop there). The host file reads what it can, zero-filled, and
    // always goes on. WriteValues writes the bytes of `count` values and
    // returns what the typed writer reports: the host file the bytes
    // written for one value, the count for an array.
    virtual bool ReadValue(unsigned char *bytes, unsigned long size);
    virtual long WriteValues(const unsigned char *bytes, unsigned long size, long count, bool single);

    // Throws the file exception of a platform status for this entry's path.
    [[noreturn]] void Throw(int status) const;
    [[noreturn]] void ThrowCode(long code) const;

    bool openFlag = false;
    bool eofFlag = false;
    ZString path;
    int fd = -1;

private:
    // Opens the host path `host` for the entry's path.
    void OpenHost(const std::string &host, unsigned short mode);
    template <typename T>
    T ReadOne(int size, bool little);
    template <typename T>
    long ReadMany(T *values, long count, int size, bool little);
    template <typename T>
    long WriteMany(const T *values, long count, int size, bool little, bool single);
};

class BeCacheDirEntry : public BeDirEntry {
public:
    explicit BeCacheDirEntry(unsigned long capacity);
    BeCacheDirEntry(ZString path, unsigned short mode, unsigned long capacity);
    ~BeCacheDirEntry() override;

    void Close() override;
    long Read(void *buffer, long count) override;
    long Write(const void *buffer, long count) override;
    long WriteAt(long position, const void *buffer, long count) override;
    long Seek(long offset, BSeekFlags origin) override;
    long GetPosition() const override;

private:
    void Allocate(unsigned long capacity);
    unsigned char *block = nullptr;
    unsigned long capacity = 0;
    unsigned long fill = 0;
    unsigned long cursor = 0;
    unsigned long base = 0;
};

class BeMemDirEntry : public BeDirEntry {
public:
    explicit BeMemDirEntry(unsigned long growBy);
    // Takes over a buffer allocated with malloc.
    BeMemDirEntry(unsigned char *buffer, unsigned long size, unsigned long growBy);
    ~BeMemDirEntry() override;

    void Attach(unsigned char *buffer, unsigned long size, unsigned long growBy);
    // Hands the buffer (allocated with malloc) to the caller.
    unsigned char *Detach();
    unsigned long GrowBuffer(unsigned long minimum);

    void Open(ZString path, unsigned short mode) override;
    void Close() override;
    long Read(void *buffer, long count) override;
    long Write(const void *buffer, long count) override;
    long WriteAt(long position, const void *buffer, long count) override;
    long Seek(long offset, BSeekFlags origin) override;
    long GetPosition() const override;
    long GetLength() const override;
    void SetLength(long length) override;
    ZString GetFileName() const override;
    ZString GetFilePath() const override;
    ZString GetFullPath() const override;
    ZString GetFileType() const override;
    void SetFilePath(ZString path) override;
    void SetFileType(ZString type) override;

    unsigned long Capacity() const { return capacity; }

protected:
    bool ReadValue(unsigned char *bytes, unsigned long size) override;
    long WriteValues(const unsigned char *bytes, unsigned long size, long count, bool single) override;

private:
    // Reads one value of `size` bytes when all of it lies before the length.
    bool TakeValue(unsigned char *bytes, unsigned long size);
    // Stores `size` bytes at the position, growing as needed; the new length.
    long PutBytes(const unsigned char *bytes, unsigned long size);
    unsigned char *buffer = nullptr;
    unsigned long capacity = 0;
    unsigned long length = 0;
    unsigned long position = 0;
    unsigned long growBy = 0;
};
