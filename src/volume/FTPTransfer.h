// The FTP client of the network volume: a small kit over libcurl (library
// and connection records, opening and closing the host, the remote size of
// a file) and the six streaming transfer functions that split a download
// or an upload into a start, one step per buffer and an end, so that an
// open file can be driven one buffer at a time.
//
// One connection record per server. It keeps the control connection open
// between transfers (curl's connection cache of its own multi handle);
// one transfer at a time runs on it, on the calling thread. Another thread
// may only ask for a cancel (FTPCancelTransfer), which the next step sees.
//
// Results are 0 or positive counts, or the kit's negative codes below.
// Server replies are outside input: every reply line is bounded and only
// its three-digit code is read (FTPReplyCode).
//
// The password is handed to libcurl only; it is never logged, and the
// library's own debug output is off.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <memory>
#include <string>

// The kit's status codes.
enum FTPKitError : int {
    kFTPNoErr = 0,
    kErrGeneric = -1,
    kErrLibraryInit = -100,
    kErrConnectFailed = -106,
    kErrBadParameter = -110,
    kErrLoginFailed = -115,
    kErrRETRFailed = -131,
    kErrSTORFailed = -132,
    kErrSocketWriteFailed = -135,
    kErrSocketReadFailed = -136,
    kErrSIZEFailed = -137,
    kErrDataTransferFailed = -160,
    kErrDataTransferAborted = -169,
    kErrNoBuf = -175,
    kErrNotConnected = -190,
    kErrBusy = -191,
    kErrDestinationFull = -192,
    kErrControlTimedOut = -193,
    kErrDataTimedOut = -194,
};

// The kit's text of a code.
const char *FTPStrError(int code);

// The three-digit code at the start of one server reply line ("150 ...",
// "226-..."), or -1 when the line does not start with one. Reads at most
// `length` bytes.
int FTPReplyCode(const char *line, size_t length);

// How data connections are made.
enum class FTPDataPortMode { kSendPort, kPassive };

struct FTPLibraryInfo {
    bool initialised = false;
};

class FTPSession;

struct FTPConnectionInfo {
    FTPConnectionInfo();
    ~FTPConnectionInfo();
    FTPConnectionInfo(const FTPConnectionInfo &) = delete;
    FTPConnectionInfo &operator=(const FTPConnectionInfo &) = delete;

    // ------------------------------------------------------------ settings
    std::string host;  // dotted address or name
    std::string user;
    std::string pass;
    unsigned port = 21;
    int xferTimeout = 3600;  // seconds without data before a step fails
    int connTimeout = 30;    // seconds to connect
    int ctrlTimeout = 135;   // seconds to wait for a server reply
    FTPDataPortMode dataPortMode = FTPDataPortMode::kSendPort;
    int dataSocketRBufSize = 32768;
    int dataSocketSBufSize = 32768;
    int ctrlSocketRBufSize = 32768;
    int ctrlSocketSBufSize = 32768;

    // --------------------------------------------------------------- state
    bool initialised = false;
    size_t bufSize = 0;
    std::unique_ptr<char[]> buf;  // the kit's transfer buffer
    std::atomic<int> cancelXfer{0};
    int errNo = 0;                // the last failure's code
    long long expectedSize = -1;  // of the running transfer, for progress
    time_t mdtm = -1;
    std::string lrfile;     // remote file of the running transfer
    std::string lastReply;  // last server reply line (bounded)
    unsigned numDownloads = 0;
    unsigned numUploads = 0;
    std::unique_ptr<FTPSession> session;  // curl handles while open
};

// ------------------------------------------------------------------- kit
int FTPInitLibrary(FTPLibraryInfo *lib);
// Sets the record to its defaults with a transfer buffer of bufSize bytes.
int FTPInitConnectionInfo(FTPLibraryInfo *lib, FTPConnectionInfo *cip, size_t bufSize);
// Connects and logs in (host, port, user and password of the record).
int FTPOpenHost(FTPConnectionInfo *cip);
// Logs out and closes the control connection.
int FTPCloseHost(FTPConnectionInfo *cip);
// The size of a remote file in the given type ('I' binary, 'A' text), or
// a negative code.
long long FTPFileSize(FTPConnectionInfo *cip, const char *path, int type);
// Asks the running transfer to stop; safe from any thread.
void FTPCancelTransfer(FTPConnectionInfo *cip);

// -------------------------------------------------------- transfers
using FTPResumeProc = int (*)(FTPConnectionInfo *, const char *);

int FTPStartGetOneF(FTPConnectionInfo *cip, const char *file, int xtype, int fdtouse, long long expectedSize,
                    time_t mdtm, int resumeflag, int appendflag, int deleteflag, FTPResumeProc resumeProc);
// Up to `length` bytes of the running download: the count, 0 at the end
// of the file, or a negative code.
long FTPGetOneFBuf(FTPConnectionInfo *cip, char *buffer, size_t length);
int FTPEndGetOneF(FTPConnectionInfo *cip);

int FTPStartPutOneF(FTPConnectionInfo *cip, const char *file, int xtype, int fdtouse, int appendflag,
                    const char *tmppfx, const char *tmpsfx, int resumeflag, int deleteflag, FTPResumeProc resumeProc,
                    long expectedSize);
// Hands every byte to the running upload: 0, or a negative code.
int FTPWriteOneBuf(FTPConnectionInfo *cip, const char *buffer, size_t length);
int FTPEndPutOneF(FTPConnectionInfo *cip);
