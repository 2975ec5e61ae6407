// A file on the network volume, streamed over FTP: one download (mode 0)
// or one upload (any other mode) per open, driven one buffer at a time
// through the streaming transfer functions. It never seeks.
//
// The buffer neither connects nor disconnects: it runs on the network
// volume's connection (the file system manager's NetVolumeConnectionInfo),
// which the volume opens and logs in; one transfer at a time runs on it.
// Uploads gather the written bytes in a 32 KiB buffer and send it whenever
// it is full; what is left goes at Flush, Truncate or Close.
//
// The kit's negative codes become program codes (MapFTPError) in Open,
// Read, Write and Close, each logged with its raw value.
#pragma once

#include <memory>

#include "util/ZString.h"
#include "volume/FTPTransfer.h"
#include "volume/FileBuffer.h"

// The six transfer functions the buffer drives (installable, so a test can
// count or fail a step).
struct FTPTransferFunctions {
    decltype(&FTPStartGetOneF) startGet;
    decltype(&FTPGetOneFBuf) getBuf;
    decltype(&FTPEndGetOneF) endGet;
    decltype(&FTPStartPutOneF) startPut;
    decltype(&FTPWriteOneBuf) writeBuf;
    decltype(&FTPEndPutOneF) endPut;

    static const FTPTransferFunctions &Standard();
};

class FTPFileBuffer : public FileBuffer {
public:
    static constexpr int kBufferSize = 32768;

    // On a given connection (not owned; the network volume's is the
    // manager's NetVolumeConnectionInfo(0)).
    FTPFileBuffer(ZString path, int mode, FTPConnectionInfo *connection);
    ~FTPFileBuffer() override;

    // The program code of a kit code: -194 70, -193 69, -192 71, -160 68,
    // any other negative code 66; 0 and counts give 0.
    static err::Code MapFTPError(int code);
    // Installs the transfer functions every buffer uses (null restores the
    // standard ones); the table must outlive its use.
    static void Functions(const FTPTransferFunctions *functions);

    const ZString &Path() const { return path; }

    err::Code Open(bool create) override;
    err::Code Close() override;
    err::Code Flush();
    err::Code Seek(unsigned long position) override;
    err::Code SeekToBeginning() override;
    err::Code SeekToEnd() override;
    err::Code Read(void *buffer, int length, int *done) override;
    err::Code Write(const void *buffer, int length, int *done) override;
    err::Code Truncate() override;
    void TruncateFlag(int flag) override;
    long CurPos() const override;
    err::Code WriteLine(const void *text) const override;
    err::Code Read16(void *buffer, int length, int *done) override { return Read(buffer, length, done); }
    err::Code Read32(void *buffer, int length, int *done) override { return Read(buffer, length, done); }
    err::Code Write16(const void *buffer, int length, int *done) override { return Write(buffer, length, done); }
    err::Code Write32(const void *buffer, int length, int *done) override { return Write(buffer, length, done); }
    long long FileSize() override;
    void FileSize(long long size) override;

private:
    bool Uploading() const { return mode != kRead; }
    // Sends what the buffer holds; the kit's code.
    int SendBuffer();

    ZString path;
    long bytesSent = 0;
    std::unique_ptr<unsigned char[]> buffer;
    int bufferSize = kBufferSize;
    int fill = 0;
    int truncateFlag = 1;
    FTPConnectionInfo *connection;
    bool transferring = false;
};
