// An open file of an HFS volume: the data fork of a file through the
// classic HFS engine's file calls. The HFS volume makes it in
// GetFileBuffer and FileOpen; the file is opened by Open and closed by
// Close or the destructor. One thread at a time uses a buffer.
//
// The engine closes every open file when its volume unmounts; the buffer
// then finds its handle gone from the volume's open files and answers as
// a closed one, never reaching through the stale handle.
#pragma once

#include "rtx/ErrorCodes.h"
#include "util/ZString.h"
#include "volume/FileBuffer.h"

struct _hfsvol_;
struct _hfsfile_;

class HFSFileBuffer : public FileBuffer {
public:
    HFSFileBuffer(ZString path, int mode, _hfsvol_ *volume);
    ~HFSFileBuffer() override;

    const ZString &Path() const { return path; }
    bool IsOpen() const { return Handle() != nullptr; }

    // Opens the file; in mode 1, or with `create`, a missing file is made
    // with type "TEXT" and creator "UNIX". err::FileOpenError when neither.
    err::Code Open(bool create) override;
    // err::FileNotFound for a closed buffer.
    err::Code Close() override;
    // err::FileReadError when the position reached is not the one asked
    // for (a position past the end stops at the end).
    err::Code Seek(unsigned long position) override;
    err::Code SeekToBeginning() override;
    err::Code SeekToEnd() override;
    err::Code Read(void *buffer, int length, int *done) override;
    // err::FileWriteError for a short write.
    err::Code Write(const void *buffer, int length, int *done) override;
    err::Code Truncate() override;
    void TruncateFlag(int flag) override { truncateFlag = flag; }
    long CurPos() const override;
    // Text lines are not supported: err::FileWriteError.
    err::Code WriteLine(const void *) const override { return err::FileWriteError; }
    err::Code Read16(void *buffer, int length, int *done) override { return Read(buffer, length, done); }
    err::Code Read32(void *buffer, int length, int *done) override { return Read(buffer, length, done); }
    err::Code Write16(const void *buffer, int length, int *done) override { return Write(buffer, length, done); }
    err::Code Write32(const void *buffer, int length, int *done) override { return Write(buffer, length, done); }
    // The data fork's size; 0 while closed.
    long long FileSize() override;
    void FileSize(long long) override {}

private:
    // The open handle, or null when closed or closed by an unmount.
    _hfsfile_ *Handle() const;

    ZString path;
    int truncateFlag = 1;
    _hfsfile_ *file = nullptr;
    _hfsvol_ *vol;
};
