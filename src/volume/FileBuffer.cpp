#include "volume/FileBuffer.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "volume/BeDirEntry.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXException.h"

FileBuffer::~FileBuffer() = default;

int FileBuffer::WriteAt(long, const void *, int, int *) { return 0; }
int FileBuffer::WaveDownsample(int, unsigned char *, unsigned long, int, int, unsigned long *) { return 0; }
int FileBuffer::WaveDownsample(int, unsigned char *, unsigned long, int, unsigned char *) { return 0; }
int FileBuffer::WriteBuffer(const void *, int, int *) { return 0; }
int FileBuffer::ForceWrite(unsigned long *) { return 0; }
unsigned long FileBuffer::CurCluster() { return 0; }

// ------------------------------------------------------------ BeOSFileBuffer

BeOSFileBuffer::BeOSFileBuffer(ZString p, int m, HostPathCheck c) : FileBuffer(m), path(p), check(c), file(new BeDirEntry)
{
    file->SetFilePath(path);
}

BeOSFileBuffer::~BeOSFileBuffer()
{
    delete file;
}

unsigned short BeOSFileBuffer::OpenBits(bool create) const
{
    if (create)
        return kOpenReadWrite | kOpenCreate;
    if (mode == kWrite)
        return kOpenWriteOnly | kOpenCreate;
    if (mode == kReadWrite)
        return kOpenReadWrite;
    return kOpenReadOnly;
}

bool BeOSFileBuffer::OpenWithoutLinks()
{
    openedEarly = file->OpenWithoutLinks(path, OpenBits(false));
    return openedEarly;
}

int BeOSFileBuffer::Open(bool create)
{
    // The open OpenWithoutLinks made is the one asked for now.
    if (openedEarly && !create && file->IsOpen()) {
        openedEarly = false;
        return 0;
    }
    openedEarly = false;
    const unsigned short bits = OpenBits(create);
    try {
        if (check == HostPathCheck::Confined)
            file->OpenConfined(path, bits);
        else
            file->Open(path, bits);
    } catch (const std::exception &) {
        return err::FileOpenError;
    }
    return 0;
}

int BeOSFileBuffer::Close()
{
    openedEarly = false;
    file->Close();
    return 0;
}

int BeOSFileBuffer::Seek(unsigned long position)
{
    try {
        file->Seek(static_cast<long>(position), kSeekFromStart);
    } catch (const std::exception &) {
        return err::FileReadError;
    }
    return 0;
}

int BeOSFileBuffer::SeekToBeginning()
{
    try {
        file->SeekToBegin();
    } catch (const std::exception &) {
        return err::FileReadError;
    }
    return 0;
}

int BeOSFileBuffer::SeekToEnd()
{
    try {
        file->SeekToEnd();
    } catch (const std::exception &) {
        return err::FileReadError;
    }
    return 0;
}

int BeOSFileBuffer::Read(void *buffer, int length, int *done)
{
    if (done)
        *done = 0;
    try {
        long got = file->Read(buffer, length);
        if (got < 0)
            return err::FileReadError;
        if (done)
            *done = static_cast<int>(got);
    } catch (const std::exception &) {
        return err::FileReadError;
    }
    return 0;
}

int BeOSFileBuffer::Write(const void *buffer, int length, int *done)
{
    if (done)
        *done = 0;
    try {
        long n = file->Write(buffer, length);
        if (n < 0)
            return err::FileWriteError;
        if (done)
            *done = static_cast<int>(n);
    } catch (const std::exception &) {
        return err::FileWriteError;
    }
    return 0;
}

int BeOSFileBuffer::WriteAt(long position, const void *buffer, int length, int *done)
{
    if (done)
        *done = 0;
    try {
        long n = file->WriteAt(position, buffer, length);
        if (n < 0)
            return err::FileWriteError;
        if (done)
            *done = static_cast<int>(n);
    } catch (const std::exception &) {
        return err::FileWriteError;
    }
    return 0;
}

int BeOSFileBuffer::Truncate() { return 0; }

int BeOSFileBuffer::TruncateFlag(int flag)
{
    truncateFlag = flag;
    return 0;
}

long BeOSFileBuffer::CurPos() const
{
    try {
        return file->GetPosition();
    } catch (const std::exception &) {
        return -1;
    }
}

int BeOSFileBuffer::WriteLine(const void *text) const
{
    try {
        if (file->WriteLine(text ? static_cast<const char *>(text) : "") < 0)
            return err::FileWriteError;
    } catch (const std::exception &) {
        return err::FileWriteError;
    }
    return 0;
}

int BeOSFileBuffer::Read16(void *buffer, int length, int *done) { return Read(buffer, length, done); }
int BeOSFileBuffer::Read32(void *buffer, int length, int *done) { return Read(buffer, length, done); }
int BeOSFileBuffer::Write16(const void *buffer, int length, int *done) { return Write(buffer, length, done); }
int BeOSFileBuffer::Write32(const void *buffer, int length, int *done) { return Write(buffer, length, done); }

long long BeOSFileBuffer::FileSize()
{
    try {
        return static_cast<int32_t>(file->GetLength());
    } catch (const std::exception &) {
        return 0;
    }
}

void BeOSFileBuffer::FileSize(long long) {}
