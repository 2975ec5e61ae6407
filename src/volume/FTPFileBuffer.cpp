/*
 * Streams one remote file per open through a table of six transfer functions: Open starts a get or
 * a put according to the mode, Read or Write moves the data, and Close ends the transfer. Written
 * bytes collect in a buffer that SendBuffer passes on, while reads go straight into the caller's
 * memory. The transferring flag is set only by a successful start, and Read, Write, Flush and
 * Close test it before they touch the connection. Negative results of the transfer functions leave
 * as program codes.
 */
#include "volume/FTPFileBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {
const FTPTransferFunctions kStandard = {FTPStartGetOneF, FTPGetOneFBuf,  FTPEndGetOneF,
                                        FTPStartPutOneF, FTPWriteOneBuf, FTPEndPutOneF};
std::atomic<const FTPTransferFunctions *> installed{nullptr};

const FTPTransferFunctions &Ops()
{
    // Loaded once into a local, so the test and the dereference see the same table even if
    // Functions stores null in between.
    const FTPTransferFunctions *f = installed.load();
    return f ? *f : kStandard;
}
}  // namespace

const FTPTransferFunctions &FTPTransferFunctions::Standard() { return kStandard; }

void FTPFileBuffer::Functions(const FTPTransferFunctions *functions) { installed.store(functions); }

err::Code FTPFileBuffer::MapFTPError(int code)
{
    // Reads return byte counts, so everything from 0 up is success: 512 gives NoError.
    if (code >= 0)
        return err::NoError;
    switch (code) {
    case kErrDataTimedOut: return err::DataTimedOut;
    case kErrControlTimedOut: return err::FTPTimedOut;
    case kErrDestinationFull: return err::DestinationFull;
    case kErrDataTransferFailed: return err::FTPDataTransfer;
    default: return err::FTPError;
    }
}

FTPFileBuffer::FTPFileBuffer(ZString p, int m, FTPConnectionInfo *c) : FileBuffer(m), path(p), connection(c) {}

FTPFileBuffer::~FTPFileBuffer()
{
    // A transfer still running is cancelled, never completed: an upload
    // that was not closed must not leave a cut file looking whole.
    if (transferring && connection) {
        // The cancel must come first: on its own the standard endPut waits for the upload to
        // complete, but with the cancel flag set it aborts one that is still running.
        FTPCancelTransfer(connection);
        if (Uploading())
            Ops().endPut(connection);
        else
            Ops().endGet(connection);
    }
}

err::Code FTPFileBuffer::Open(bool)
{
    bytesSent = 0;
    fill = 0;
    buffer.reset(new (std::nothrow) unsigned char[size_t(bufferSize)]());
    if (!buffer)
        return err::NoMemory;
    if (!connection) {
        RTXDebug::Printf("FTP: no connection for %s", (const char *)path);
        return err::FTPConnection;
    }
    int rc;
    if (!Uploading()) {
        RTXDebug::Printf("FTP: ftp get %s", (const char *)path);
        rc = Ops().startGet(connection, path, 'I', -1, -1, -1, 1, 0, 0, nullptr);
    } else {
        // A size of zero or less goes over as 0, which FTPStartPutOneF takes as unknown.
        rc = Ops().startPut(connection, path, 'I', -1, 0, "", "", 0, 0, nullptr,
                            connection->expectedSize > 0 ? long(connection->expectedSize) : 0);
        RTXDebug::Printf("FTP: ftp put %s error %d", (const char *)path, rc);
    }
    if (rc < 0) {
        RTXDebug::Printf("FTP: start com and open failed retVal %d", rc);
        return MapFTPError(rc);
    }
    transferring = true;
    return err::NoError;
}

err::Code FTPFileBuffer::Read(void *dst, int length, int *done)
{
    if (done)
        *done = 0;
    if (!transferring || Uploading())
        return err::FileReadError;
    if (length <= 0 || !dst)
        return err::NoError;
    // This can give fewer bytes than asked for, as FTPGetOneFBuf hands out at most one pending
    // chunk. A caller has to loop until *done is 0, the end of the file.
    long rc = Ops().getBuf(connection, static_cast<char *>(dst), size_t(length));
    if (rc < 0) {
        RTXDebug::Printf("FTP: read failed retVal %ld", rc);
        return MapFTPError(int(rc));
    }
    if (done)
        *done = int(rc);
    return err::NoError;
}

int FTPFileBuffer::SendBuffer()
{
    if (fill == 0)
        return 0;
    int rc = Ops().writeBuf(connection, reinterpret_cast<const char *>(buffer.get()), size_t(fill));
    if (rc < 0)
        return rc;
    bytesSent += fill;
    fill = 0;
    return 0;
}

err::Code FTPFileBuffer::Write(const void *src, int length, int *done)
{
    if (done)
        *done = 0;
    if (!transferring || !Uploading())
        return err::FileWriteError;
    const auto *from = static_cast<const unsigned char *>(src);
    int taken = 0;
    // With 30000 bytes already held, a write of 5000 copies 2768, sends the full 32768, then puts
    // the other 2232 at the front. A null source or a length of zero or less skips the loop and
    // succeeds with *done at 0.
    while (from && taken < length) {
        int n = std::min(length - taken, bufferSize - fill);
        std::memcpy(buffer.get() + fill, from + taken, size_t(n));
        fill += n;
        taken += n;
        // Counts bytes copied into the buffer, not bytes sent, so after a failed send it includes
        // those of the unsent buffer.
        if (done)
            *done = taken;
        if (fill == bufferSize) {
            int rc = SendBuffer();
            if (rc < 0) {
                RTXDebug::Printf("FTP: write failed err %d", rc);
                return MapFTPError(rc);
            }
        }
    }
    return err::NoError;
}

err::Code FTPFileBuffer::Flush()
{
    if (!transferring || !Uploading())
        return err::NoError;
    int rc = SendBuffer();
    if (rc < 0) {
        RTXDebug::Printf("FTP: write failed err %d", rc);
        return MapFTPError(rc);
    }
    return err::NoError;
}

err::Code FTPFileBuffer::Truncate() { return Uploading() ? Flush() : err::NoError; }

void FTPFileBuffer::TruncateFlag(int flag) { truncateFlag = flag; }

err::Code FTPFileBuffer::Close()
{
    if (!transferring)
        return err::NoError;
    int sent = 0, end;
    if (Uploading()) {
        // Truncate and Flush both send what is left.
        sent = SendBuffer();
        RTXDebug::Printf("FTP: closing the ftp put file");
        end = Ops().endPut(connection);
    } else {
        RTXDebug::Printf("FTP: closing the ftp get file");
        end = Ops().endGet(connection);
    }
    // Cleared whatever the result, so a second Close does nothing and the destructor leaves the
    // connection alone.
    transferring = false;
    // An error from ending the transfer wins over one from the last send.
    int rc = end < 0 ? end : sent;
    if (rc < 0) {
        RTXDebug::Printf("FTP: close failed retVal %d", rc);
        return MapFTPError(rc);
    }
    return err::NoError;
}

err::Code FTPFileBuffer::Seek(unsigned long)
{
    RTXDebug::Printf("FTP: Can't seek on an FTP file buffer");
    return err::Failed;
}

err::Code FTPFileBuffer::SeekToBeginning() { return Seek(0); }

err::Code FTPFileBuffer::SeekToEnd() { return err::NoError; }

// An upload with 32768 bytes sent and 100 held stands at 32868; a download reports 0 however much
// was read.
long FTPFileBuffer::CurPos() const { return Uploading() ? bytesSent + fill : 0; }

err::Code FTPFileBuffer::WriteLine(const void *) const { return err::FileWriteError; }

long long FTPFileBuffer::FileSize()
{
    if (!connection)
        return -1;
    // Needs an idle session: while a transfer runs, Begin answers kErrBusy and the size comes back
    // as -1.
    long long size = FTPFileSize(connection, path, 'I');
    return size < 0 ? -1 : size;
}

void FTPFileBuffer::FileSize(long long size)
{
    // Kept on the connection, where Open reads it to start an upload, so it has to be set before
    // Open.
    if (connection)
        connection->expectedSize = size;
}
