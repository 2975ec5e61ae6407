/*
 * Supplies do-nothing defaults for the optional operations of an open file, and the kind of buffer
 * that works on files of host volumes. A host buffer owns one host file entry, gives it the path
 * at construction and forwards opening, seeking, reading and writing to it. Standard exceptions
 * thrown by those calls end here as program-wide codes, so callers test a status and catch
 * nothing. The mode fixed at construction selects the open bits, and one flag carries an early
 * open over to the next Open.
 */
#include "volume/FileBuffer.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "rtx/ErrorCodes.h"
#include "rtx/RTXException.h"
#include "volume/BeDirEntry.h"

FileBuffer::~FileBuffer() = default;

// The base versions answer success without doing anything and leave their output arguments
// untouched, so a count or a cluster means something only from a kind that overrides them.
err::Code FileBuffer::WriteAt(long, const void *, int, int *) { return err::NoError; }
err::Code FileBuffer::WaveDownsample(int, unsigned char *, unsigned long, int, int, unsigned long *)
{
    return err::NoError;
}
err::Code FileBuffer::WaveDownsample(int, unsigned char *, unsigned long, int, unsigned char *) { return err::NoError; }
err::Code FileBuffer::WriteBuffer(const void *, int, int *) { return err::NoError; }
err::Code FileBuffer::ForceWrite(unsigned long *) { return err::NoError; }
unsigned long FileBuffer::CurCluster() { return 0; }

// ------------------------------------------------------------ BeOSFileBuffer

BeOSFileBuffer::BeOSFileBuffer(ZString p, int m, HostPathCheck c)
    : FileBuffer(m), path(p), check(c), file(new BeDirEntry)
{
    // The base was given no directory entry, so Entry() is null for a host buffer.
    file->SetFilePath(path);
}

// The buffer is the entry's only owner; the base forbids copying, so the entry cannot be deleted
// twice.
BeOSFileBuffer::~BeOSFileBuffer() { delete file; }

// The create request outranks the mode: a kRead buffer opened with create true still gets read and
// write access.
unsigned short BeOSFileBuffer::OpenBits(bool create) const
{
    if (create)
        return kOpenReadWrite | kOpenCreate;
    // Plain write mode carries the create bit even when the caller did not ask to create;
    // kReadWrite below does not.
    if (mode == kWrite)
        return kOpenWriteOnly | kOpenCreate;
    if (mode == kReadWrite)
        return kOpenReadWrite;
    return kOpenReadOnly;
}

bool BeOSFileBuffer::OpenWithoutLinks()
{
    // The bits are those of Open(false), because only that call may take this open over.
    openedEarly = file->OpenWithoutLinks(path, OpenBits(false));
    return openedEarly;
}

err::Code BeOSFileBuffer::Open(bool create)
{
    // The open OpenWithoutLinks made is the one asked for now.
    if (openedEarly && !create && file->IsOpen()) {
        // The early open is handed over once; a further Open(false) opens the file again.
        openedEarly = false;
        return err::NoError;
    }
    // An Open(true) cannot use the early open, since its bits may differ, so the flag is dropped
    // before the new open.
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
    return err::NoError;
}

err::Code BeOSFileBuffer::Close()
{
    // Without this reset, the flag would outlive the open it describes.
    openedEarly = false;
    file->Close();
    return err::NoError;
}

err::Code BeOSFileBuffer::Seek(unsigned long position)
{
    try {
        file->Seek(static_cast<long>(position), kSeekFromStart);
    } catch (const std::exception &) {
        // The three seeks report a read error even on a buffer opened for writing.
        return err::FileReadError;
    }
    return err::NoError;
}

err::Code BeOSFileBuffer::SeekToBeginning()
{
    try {
        file->SeekToBegin();
    } catch (const std::exception &) {
        return err::FileReadError;
    }
    return err::NoError;
}

err::Code BeOSFileBuffer::SeekToEnd()
{
    try {
        file->SeekToEnd();
    } catch (const std::exception &) {
        return err::FileReadError;
    }
    return err::NoError;
}

err::Code BeOSFileBuffer::Read(void *buffer, int length, int *done)
{
    // The count is cleared first, so a failed read leaves 0 there. A short read is still a
    // success: asked for 512 bytes with 100 left, the caller sees NoError and must look at the
    // count.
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
    return err::NoError;
}

err::Code BeOSFileBuffer::Write(const void *buffer, int length, int *done)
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
    return err::NoError;
}

err::Code BeOSFileBuffer::WriteAt(long position, const void *buffer, int length, int *done)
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
    return err::NoError;
}

err::Code BeOSFileBuffer::Truncate() { return err::NoError; }

void BeOSFileBuffer::TruncateFlag(int flag) { truncateFlag = flag; }

long BeOSFileBuffer::CurPos() const
{
    try {
        return file->GetPosition();
    } catch (const std::exception &) {
        // There is no status to return here, so -1 stands for a position that could not be read.
        return -1;
    }
}

err::Code BeOSFileBuffer::WriteLine(const void *text) const
{
    try {
        // Null text is passed on as an empty string; a negative result and an exception give the
        // same code.
        if (file->WriteLine(text ? static_cast<const char *>(text) : "") < 0)
            return err::FileWriteError;
    } catch (const std::exception &) {
        return err::FileWriteError;
    }
    return err::NoError;
}

// The 16- and 32-bit forms add no conversion for host files: the length stays in bytes and the
// data passes through as it is.
err::Code BeOSFileBuffer::Read16(void *buffer, int length, int *done) { return Read(buffer, length, done); }
err::Code BeOSFileBuffer::Read32(void *buffer, int length, int *done) { return Read(buffer, length, done); }
err::Code BeOSFileBuffer::Write16(const void *buffer, int length, int *done) { return Write(buffer, length, done); }
err::Code BeOSFileBuffer::Write32(const void *buffer, int length, int *done) { return Write(buffer, length, done); }

long long BeOSFileBuffer::FileSize()
{
    try {
        return static_cast<int32_t>(file->GetLength());
    } catch (const std::exception &) {
        return 0;
    }
}

void BeOSFileBuffer::FileSize(long long) {}
