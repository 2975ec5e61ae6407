// The FTP client kit over libcurl's multi interface. Downloads hand curl's
// data to the step one chunk at a time and pause the transfer while a
// chunk waits; uploads pause the transfer whenever the step's buffer is
// used up. Every wait polls curl with a short limit, so a cancel from
// another thread (which also wakes the poll) or a stalled data connection
// is seen within the transfer time-out.
#include "volume/FTPTransfer.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "rtx/RTXDebug.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest server reply line kept for logs.
constexpr size_t kMaxReply = 255;
// The longest wait of one poll, so time-outs and cancels are looked at.
constexpr int kPollMs = 100;

// What the session's single easy handle is doing. Begin starts only from kIdle, and the read and
// write steps check for their own value, so a read cannot run on an upload.
enum class Op { kIdle, kControl, kDownload, kUpload };

}  // namespace

// One curl easy handle and the multi that drives it, with the state that the kit's steps and
// curl's callbacks share. The callbacks run inside curl_multi_perform or curl_easy_pause, on the
// thread that called Pump or Resume, so the plain fields are used without a lock. Of these fields,
// wakeTarget is the one FTPCancelTransfer reads, hence the atomic.
class FTPSession {
public:
    // Either curl call can return null, so Valid has to be asked before the handles are used.
    FTPSession() : multi(curl_multi_init()), easy(curl_easy_init()) { wakeTarget.store(multi); }
    ~FTPSession()
    {
        // Cleared before the multi is freed, so a cancel that loads it afterwards finds null and
        // skips the wake-up. The easy handle must then leave the multi before either is cleaned
        // up.
        wakeTarget.store(nullptr);
        Detach();
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }
    FTPSession(const FTPSession &) = delete;
    FTPSession &operator=(const FTPSession &) = delete;

    bool Valid() const { return multi && easy; }
    void Detach()
    {
        if (attached)
            curl_multi_remove_handle(multi, easy);
        attached = false;
    }

    CURLM *multi;
    CURL *easy;
    std::atomic<CURLM *> wakeTarget{nullptr};
    Op op = Op::kIdle;
    bool attached = false;
    bool done = false;
    // Set by Abort together with done. Curl has reported no end in that case and result still
    // reads CURLE_OK, so a check for success has to look at this flag too.
    bool aborted = false;
    CURLcode result = CURLE_OK;
    bool paused = false;
    // Set by a 125 or 150 reply or by the first data callback; RunStart waits for it.
    bool dataStarted = false;
    Clock::time_point lastActivity;
    // Download: the chunk curl handed over, not yet read by a step.
    std::vector<char> pending;
    // When this equals pending.size() the chunk is used up and OnWrite may take the next one.
    size_t pendingOff = 0;
    // Upload: the step's bytes not yet taken by curl.
    const char *src = nullptr;
    // The memory stays the caller's: FTPWriteOneBuf reports success only once srcOff has reached
    // srcLen, and then drops the pointer.
    size_t srcLen = 0, srcOff = 0;
    // Set by FTPEndPutOneF. It decides whether OnRead, when out of bytes, pauses or ends the
    // upload.
    bool eof = false;
    FTPConnectionInfo *cip = nullptr;

    void Touch() { lastActivity = Clock::now(); }
};

namespace {

void CurlInit()
{
    // curl_global_init has to come before other use of curl; the flag makes repeated or
    // simultaneous calls run it once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t OnWrite(char *data, size_t size, size_t count, void *user)
{
    auto *s = static_cast<FTPSession *>(user);
    size_t length = size * count;
    // One chunk is held at a time. Curl keeps the refused data and delivers it again after Resume,
    // so nothing is lost and pending does not grow while the reader is slow.
    if (s->pendingOff < s->pending.size()) {
        s->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    s->pending.assign(data, data + length);
    s->pendingOff = 0;
    s->dataStarted = true;
    s->Touch();
    return length;
}

size_t OnRead(char *data, size_t size, size_t count, void *user)
{
    auto *s = static_cast<FTPSession *>(user);
    // Curl asking for bytes counts as a started transfer, so RunStart can return before a step has
    // supplied data.
    s->dataStarted = true;
    if (s->src && s->srcOff < s->srcLen) {
        size_t n = std::min(size * count, s->srcLen - s->srcOff);
        std::memcpy(data, s->src + s->srcOff, n);
        s->srcOff += n;
        s->Touch();
        return n;
    }
    // A return of 0 tells curl the file is complete, so it is given only once eof is set. Between
    // two writes it would end the upload early.
    if (s->eof)
        return 0;
    s->paused = true;
    return CURL_READFUNC_PAUSE;
}

size_t OnReply(char *data, size_t size, size_t count, void *user)
{
    auto *s = static_cast<FTPSession *>(user);
    size_t length = size * count;
    int code = FTPReplyCode(data, length);
    // A line without a reply code leaves lastReply as it was, but still counts as activity for the
    // time-outs.
    if (code >= 0) {
        size_t n = std::min(length, kMaxReply);
        while (n > 0 && (data[n - 1] == '\n' || data[n - 1] == '\r'))
            n--;
        s->cip->lastReply.assign(data, n);
        // 125 and 150: the server opens (or uses) the data connection.
        if (code == 125 || code == 150)
            s->dataStarted = true;
    }
    s->Touch();
    // Any other value than the full length would make curl fail the transfer.
    return length;
}

int OnSocket(void *user, curl_socket_t fd, curlsocktype)
{
    // The socket type is ignored, so the sizes apply to the control connection as well. A size of
    // zero or less keeps the system's default, and a refused setsockopt does not stop the
    // connection.
    auto *s = static_cast<FTPSession *>(user);
    int rbuf = s->cip->dataSocketRBufSize, sbuf = s->cip->dataSocketSBufSize;
    if (rbuf > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rbuf, sizeof rbuf);
    if (sbuf > 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sbuf, sizeof sbuf);
    return CURL_SOCKOPT_OK;
}

// The kit's code of a curl result; `fallback` for results without one.
int MapCurl(CURLcode rc, int fallback)
{
    switch (rc) {
    case CURLE_OK: return kFTPNoErr;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return kErrConnectFailed;
    case CURLE_LOGIN_DENIED: return kErrLoginFailed;
    case CURLE_REMOTE_DISK_FULL: return kErrDestinationFull;
    // Both become the control time-out. The data time-out never comes from here; the steps find it
    // themselves through Remaining.
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT: return kErrControlTimedOut;
    case CURLE_SEND_ERROR: return kErrSocketWriteFailed;
    case CURLE_RECV_ERROR: return kErrSocketReadFailed;
    case CURLE_PARTIAL_FILE: return kErrDataTransferFailed;
    default: return fallback;
    }
}

// The URL of a remote path: the path is taken from the login folder, each
// part escaped. False for a path holding control characters, which would
// end the command they are sent in.
bool MakeURL(const FTPConnectionInfo *cip, CURL *easy, const char *path, std::string *url)
{
    if (!path)
        return false;
    for (const char *p = path; *p; p++) {
        if ((unsigned char)*p < 0x20 || *p == 0x7f)
            return false;
    }
    // A host with a colon is an IPv6 address, which needs brackets in a URL to keep its colons
    // apart from the one before the port.
    std::string host = cip->host.find(':') != std::string::npos ? "[" + cip->host + "]" : cip->host;
    *url = "ftp://" + host + ":" + std::to_string(cip->port) + "/";
    while (*path == '/')
        path++;
    std::string rest = path;
    size_t from = 0;
    // The parts are escaped one by one because escaping the whole path would turn its slashes into
    // %2F. For example "/a b/c.txt" becomes "a%20b/c.txt", the leading slash having been dropped
    // above.
    while (true) {
        size_t slash = rest.find('/', from);
        std::string part = rest.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        char *escaped = curl_easy_escape(easy, part.c_str(), int(part.size()));
        if (!escaped)
            return false;
        *url += escaped;
        curl_free(escaped);
        if (slash == std::string::npos)
            break;
        *url += "/";
        from = slash + 1;
    }
    return true;
}

// Prepares the easy handle for one operation and adds it to the multi.
int Begin(FTPConnectionInfo *cip, Op op, const char *path, int xtype)
{
    FTPSession *s = cip->session.get();
    if (!s || !s->Valid())
        return kErrNotConnected;
    // A download read to its end is still busy until FTPEndGetOneF has run, so each started
    // transfer needs its end call before the next operation.
    if (s->op != Op::kIdle)
        return kErrBusy;
    std::string url;
    if (!MakeURL(cip, s->easy, path, &url))
        return kErrBadParameter;
    CURL *e = s->easy;
    s->cip = cip;
    // Left-over flags would mislead the new operation: an old done, for instance, would end its
    // wait loops before curl had run.
    s->done = s->aborted = s->paused = s->dataStarted = s->eof = false;
    s->result = CURLE_OK;
    s->pending.clear();
    s->pendingOff = 0;
    s->src = nullptr;
    s->srcLen = s->srcOff = 0;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(e, CURLOPT_USERNAME, cip->user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, cip->pass.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(cip->connTimeout));
    curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, long(cip->connTimeout) * 1000L);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(cip->ctrlTimeout));
    // "-" selects active mode with curl's default local address; null goes back to passive mode.
    curl_easy_setopt(e, CURLOPT_FTPPORT, cip->dataPortMode == FTPDataPortMode::kSendPort ? "-" : nullptr);
    // Small sizes are raised: a bufSize of 4096 gives 4096 for downloads but 16384 for uploads.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, long(std::max<size_t>(cip->bufSize, 1024)));
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, long(std::max<size_t>(cip->bufSize, 16384)));
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, OnSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, s);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnReply);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, s);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, s);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(e, CURLOPT_READDATA, s);
    curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, xtype == 'A' ? 1L : 0L);
    // A control operation moves no file data; it only logs in or asks about the path.
    curl_easy_setopt(e, CURLOPT_NOBODY, op == Op::kControl ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_UPLOAD, op == Op::kUpload ? 1L : 0L);
    // Options stay on the easy handle between operations, so append mode and size are put back
    // here in case an earlier upload changed them. A size of -1 means unknown.
    curl_easy_setopt(e, CURLOPT_APPEND, 0L);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
    s->op = op;
    s->Touch();
    // Adding the handle transfers nothing yet; the first Pump does, which lets FTPStartPutOneF set
    // more options in between.
    if (curl_multi_add_handle(s->multi, e) != CURLM_OK) {
        s->op = Op::kIdle;
        return kErrGeneric;
    }
    s->attached = true;
    return kFTPNoErr;
}

// Waits at most waitMs for curl, runs it and notes the end of the
// operation.
void Pump(FTPSession *s, int waitMs)
{
    int running = 0;
    // This poll is what curl_multi_wakeup interrupts. With waitMs at 0 it is skipped and curl runs
    // at once.
    if (waitMs > 0)
        curl_multi_poll(s->multi, nullptr, 0, waitMs, nullptr);
    curl_multi_perform(s->multi, &running);
    int queued = 0;
    while (CURLMsg *m = curl_multi_info_read(s->multi, &queued)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == s->easy) {
            s->done = true;
            // Copied now because the message does not outlive the handle's removal from the multi.
            s->result = m->data.result;
        }
    }
}

void Resume(FTPSession *s)
{
    if (!s->paused)
        return;
    // Cleared before the call, since curl_easy_pause may run OnWrite or OnRead at once and they
    // may pause again. Clearing it afterwards would lose that pause and leave the transfer stuck.
    s->paused = false;
    curl_easy_pause(s->easy, CURLPAUSE_CONT);
}

// Stops the running operation; the handle leaves the multi (its
// connections close) and the session is idle again.
void Finish(FTPSession *s)
{
    // The fields done, aborted and result are left alone, because an end function called after a
    // failed step still reads them.
    s->Detach();
    s->op = Op::kIdle;
    s->src = nullptr;
}

void Abort(FTPSession *s)
{
    s->aborted = true;
    s->done = true;
    Finish(s);
}

// Milliseconds left of a limit of `seconds` since the last activity.
long long Remaining(const FTPSession *s, int seconds)
{
    // The callbacks refresh lastActivity, so this measures silence, not the whole duration. A
    // limit of 30 seconds after 12.5 quiet ones leaves 17500; zero or less means the time is up.
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s->lastActivity).count();
    return (long long)seconds * 1000 - idle;
}

// 17500 ms left gives a wait of 100, 40 gives 40, and -5 gives 1. The lower bound keeps Pump from
// skipping its poll and spinning.
int PollWait(const FTPSession *s, int seconds) { return int(std::clamp<long long>(Remaining(s, seconds), 1, kPollMs)); }

int Fail(FTPConnectionInfo *cip, int code)
{
    // Holds the latest failure; a later success does not reset it.
    cip->errNo = code;
    return code;
}

// Runs a control operation (log-in, size) to its end.
CURLcode RunControl(FTPConnectionInfo *cip)
{
    FTPSession *s = cip->session.get();
    // The sum lets curl's own connect and response time-outs fire first: with 20 and 30 seconds,
    // this outer limit acts after 50 seconds of silence.
    int limit = cip->connTimeout + cip->ctrlTimeout;
    Pump(s, 0);
    while (!s->done) {
        if (Remaining(s, limit) <= 0) {
            Abort(s);
            return CURLE_OPERATION_TIMEDOUT;
        }
        Pump(s, PollWait(s, limit));
    }
    CURLcode rc = s->result;
    Finish(s);
    return rc;
}

// Runs a starting transfer until the server has opened its data
// connection (or the transfer ended or failed).
int RunStart(FTPConnectionInfo *cip, int fallback)
{
    FTPSession *s = cip->session.get();
    Pump(s, 0);
    while (!s->dataStarted && !s->done) {
        if (cip->cancelXfer.load()) {
            Abort(s);
            return kErrDataTransferAborted;
        }
        if (Remaining(s, cip->connTimeout + cip->ctrlTimeout) <= 0) {
            Abort(s);
            return kErrControlTimedOut;
        }
        Pump(s, PollWait(s, cip->connTimeout + cip->ctrlTimeout));
    }
    // A short file can be complete before the first check. An end with CURLE_OK is therefore a
    // good start, and op stays set so that the next step can still read the pending chunk.
    if (s->done && s->result != CURLE_OK) {
        int code = MapCurl(s->result, fallback);
        Finish(s);
        return code;
    }
    return kFTPNoErr;
}

}  // namespace

// ----------------------------------------------------------------- kit

const char *FTPStrError(int code)
{
    switch (code) {
    case kFTPNoErr: return "no error";
    case kErrLibraryInit: return "could not initialise the FTP library";
    case kErrConnectFailed: return "could not connect to the remote host";
    case kErrBadParameter: return "bad parameter";
    case kErrLoginFailed: return "remote host refused the login";
    case kErrRETRFailed: return "download command failed";
    case kErrSTORFailed: return "upload command failed";
    case kErrSocketWriteFailed: return "send failed";
    case kErrSocketReadFailed: return "receive failed";
    case kErrSIZEFailed: return "size command failed";
    case kErrDataTransferFailed: return "data transfer failed";
    case kErrDataTransferAborted: return "data transfer cancelled";
    case kErrNoBuf: return "no transfer buffer";
    case kErrNotConnected: return "not connected";
    case kErrBusy: return "a transfer is running";
    case kErrDestinationFull: return "destination full";
    case kErrControlTimedOut: return "remote host timed out";
    case kErrDataTimedOut: return "data connection timed out";
    default: return "FTP error";
    }
}

int FTPReplyCode(const char *line, size_t length)
{
    // The length is checked first because curl's header data is not null-terminated.
    if (!line || length < 3)
        return -1;
    for (int i = 0; i < 3; i++) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
    }
    if (line[0] < '1' || line[0] > '5')
        return -1;
    // The fourth character must end the number, so "1500 bytes" is not taken for reply 150. A '-'
    // marks the first line of a multi-line reply, and a bare "226" is accepted.
    if (length > 3 && line[3] != ' ' && line[3] != '-' && line[3] != '\r' && line[3] != '\n')
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

FTPConnectionInfo::FTPConnectionInfo() = default;
FTPConnectionInfo::~FTPConnectionInfo() = default;

int FTPInitLibrary(FTPLibraryInfo *lib)
{
    if (!lib)
        return kErrBadParameter;
    CurlInit();
    lib->initialised = true;
    return kFTPNoErr;
}

int FTPInitConnectionInfo(FTPLibraryInfo *lib, FTPConnectionInfo *cip, size_t bufSize)
{
    if (!lib || !lib->initialised || !cip)
        return kErrLibraryInit;
    // Drops an open session and the log-in details, so host, user and password have to be filled
    // in after this call and before FTPOpenHost.
    cip->session.reset();
    cip->host.clear();
    cip->user.clear();
    cip->pass.clear();
    cip->port = 21;
    cip->bufSize = bufSize;
    // A bufSize of 0 is accepted and leaves buf null, but both transfer starts then refuse with
    // kErrNoBuf.
    cip->buf.reset(bufSize ? new (std::nothrow) char[bufSize]() : nullptr);
    if (bufSize && !cip->buf)
        return kErrNoBuf;
    cip->cancelXfer = 0;
    cip->errNo = 0;
    cip->initialised = true;
    return kFTPNoErr;
}

int FTPOpenHost(FTPConnectionInfo *cip)
{
    if (!cip || !cip->initialised || cip->host.empty())
        return kErrBadParameter;
    cip->session.reset(new (std::nothrow) FTPSession);
    if (!cip->session || !cip->session->Valid()) {
        cip->session.reset();
        return Fail(cip, kErrLibraryInit);
    }
    // The empty path names the login folder, so this connects and logs in without touching a file.
    int rc = Begin(cip, Op::kControl, "", 'I');
    // CURLE_FAILED_INIT only fills the gap when Begin failed; rc already holds the code to report.
    CURLcode result = rc == kFTPNoErr ? RunControl(cip) : CURLE_FAILED_INIT;
    if (rc == kFTPNoErr && result != CURLE_OK)
        rc = MapCurl(result, kErrConnectFailed);
    if (rc != kFTPNoErr) {
        // Without a session, later calls answer kErrNotConnected instead of working on a failed
        // log-in.
        cip->session.reset();
        return Fail(cip, rc);
    }
    return kFTPNoErr;
}

int FTPCloseHost(FTPConnectionInfo *cip)
{
    if (!cip || !cip->session)
        return kErrNotConnected;
    cip->session.reset();
    return kFTPNoErr;
}

long long FTPFileSize(FTPConnectionInfo *cip, const char *path, int type)
{
    if (!cip)
        return kErrBadParameter;
    int rc = Begin(cip, Op::kControl, path, type);
    if (rc != kFTPNoErr)
        return Fail(cip, rc);
    FTPSession *s = cip->session.get();
    curl_off_t size = -1;
    CURLcode result = RunControl(cip);
    // The handle has left the multi by now, but its transfer information stays readable until the
    // next transfer. The size remains -1 if curl did not learn it.
    if (result == CURLE_OK)
        curl_easy_getinfo(s->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    if (result != CURLE_OK || size < 0)
        return Fail(cip, kErrSIZEFailed);
    return (long long)size;
}

void FTPCancelTransfer(FTPConnectionInfo *cip)
{
    if (!cip)
        return;
    // The flag is stored before the wake-up, so the woken thread finds it at its next check. The
    // other way round it could go back to polling for up to kPollMs.
    cip->cancelXfer.store(1);
    if (FTPSession *s = cip->session.get()) {
        if (CURLM *m = s->wakeTarget.load())
            curl_multi_wakeup(m);
    }
}

// ------------------------------------------------------------ downloads

int FTPStartGetOneF(FTPConnectionInfo *cip, const char *file, int xtype, int, long long expectedSize, time_t mdtm, int,
                    int, int, FTPResumeProc)
{
    if (!cip)
        return kErrBadParameter;
    if (!cip->buf) {
        RTXDebug::Printf("Transfer buffer not allocated.\n");
        return Fail(cip, kErrNoBuf);
    }
    // Clears a cancel left from an earlier transfer, which would otherwise stop this one at once.
    cip->cancelXfer = 0;
    int rc = Begin(cip, Op::kDownload, file, xtype);
    if (rc == kFTPNoErr)
        rc = RunStart(cip, kErrRETRFailed);
    // kErrGeneric comes from a failed curl_multi_add_handle and is reported as a failed download
    // command.
    if (rc != kFTPNoErr)
        return Fail(cip, rc == kErrGeneric ? kErrRETRFailed : rc);
    cip->expectedSize = expectedSize;
    cip->mdtm = mdtm;
    cip->lrfile = file ? file : "";
    return kFTPNoErr;
}

long FTPGetOneFBuf(FTPConnectionInfo *cip, char *buffer, size_t length)
{
    FTPSession *s = cip ? cip->session.get() : nullptr;
    if (!s || s->op != Op::kDownload)
        return cip ? Fail(cip, kErrNotConnected) : kErrBadParameter;
    if (length == 0 || !buffer)
        return 0;
    // Pending bytes go out before done is looked at, as curl can finish while the last chunk is
    // still unread. With 1500 bytes pending and a length of 1000, two calls give 1000 and 500, and
    // a call after the end gives 0.
    while (true) {
        if (s->pendingOff < s->pending.size()) {
            size_t n = std::min(length, s->pending.size() - s->pendingOff);
            std::memcpy(buffer, s->pending.data() + s->pendingOff, n);
            s->pendingOff += n;
            return long(n);
        }
        if (s->done) {
            if (s->result == CURLE_OK)
                return 0;
            bool lost = s->result == CURLE_PARTIAL_FILE || s->result == CURLE_RECV_ERROR;
            RTXDebug::Printf(lost ? "Lost data connection to remote host.\n" : "Remote read failed.\n");
            return Fail(cip, kErrSocketReadFailed);
        }
        if (cip->cancelXfer.load()) {
            Abort(s);
            return Fail(cip, kErrDataTransferAborted);
        }
        if (Remaining(s, cip->xferTimeout) <= 0) {
            RTXDebug::Printf("Remote read timed out.\n");
            Abort(s);
            return Fail(cip, kErrDataTimedOut);
        }
        Resume(s);
        // Resume can deliver the held-back chunk at once. Waiting on the socket would then only
        // delay data already at hand, so the wait is 0.
        Pump(s, s->pendingOff < s->pending.size() ? 0 : PollWait(s, cip->xferTimeout));
    }
}

int FTPEndGetOneF(FTPConnectionInfo *cip)
{
    FTPSession *s = cip ? cip->session.get() : nullptr;
    if (!s)
        return kErrRETRFailed;
    // A caller that stops reading early ends the transfer; that is not a
    // failure of the transfer.
    bool early = !s->done && s->op == Op::kDownload;
    bool ok = s->done && !s->aborted && s->result == CURLE_OK;
    // Both flags are worked out before this call, because it sets op to kIdle and early would then
    // come out false.
    Finish(s);
    if (early)
        return kFTPNoErr;
    s->pending.clear();
    s->pendingOff = 0;
    if (!ok)
        return Fail(cip, kErrRETRFailed);
    cip->numDownloads++;
    return kFTPNoErr;
}

// -------------------------------------------------------------- uploads

int FTPStartPutOneF(FTPConnectionInfo *cip, const char *file, int xtype, int, int appendflag, const char *tmppfx,
                    const char *tmpsfx, int, int, FTPResumeProc, long expectedSize)
{
    if (!cip)
        return kErrBadParameter;
    if (!cip->buf) {
        RTXDebug::Printf("Transfer buffer not allocated.\n");
        return Fail(cip, kErrNoBuf);
    }
    cip->cancelXfer = 0;
    // A temporary name: the folder part, the prefix, the base name and the
    // suffix.
    std::string target = file ? file : "";
    if ((tmppfx && *tmppfx) || (tmpsfx && *tmpsfx)) {
        size_t slash = target.rfind('/');
        std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        // For "in/a.txt" with prefix "tmp." and suffix ".part" this gives "in/tmp.a.txt.part". The
        // whole name is cut at 512 characters.
        target = (folder + (tmppfx ? tmppfx : "") + base + (tmpsfx ? tmpsfx : "")).substr(0, 512);
    }
    int rc = Begin(cip, Op::kUpload, target.c_str(), xtype);
    if (rc == kFTPNoErr) {
        FTPSession *s = cip->session.get();
        // Has to come after Begin, which resets these options, and before RunStart, which sends
        // the command.
        curl_easy_setopt(s->easy, CURLOPT_APPEND, appendflag ? 1L : 0L);
        if (expectedSize > 0)
            curl_easy_setopt(s->easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(expectedSize));
        rc = RunStart(cip, kErrSTORFailed);
    }
    if (rc != kFTPNoErr)
        return Fail(cip, rc == kErrGeneric ? kErrSTORFailed : rc);
    cip->expectedSize = expectedSize;
    cip->lrfile = target;
    return kFTPNoErr;
}

int FTPWriteOneBuf(FTPConnectionInfo *cip, const char *buffer, size_t length)
{
    FTPSession *s = cip ? cip->session.get() : nullptr;
    if (!s || s->op != Op::kUpload)
        return cip ? Fail(cip, kErrNotConnected) : kErrBadParameter;
    // Success means curl has taken all the bytes, not that the server has stored them; its verdict
    // comes in FTPEndPutOneF. A null buffer counts as empty and succeeds at once.
    s->src = buffer;
    s->srcLen = buffer ? length : 0;
    s->srcOff = 0;
    // The time since the last write was the caller's own. Without this restart, a slow producer
    // could use up xferTimeout before a byte was offered.
    s->Touch();
    while (s->srcOff < s->srcLen) {
        // With eof not set, an end at this point means the transfer broke off, even if bytes were
        // taken before.
        if (s->done) {
            bool lost = s->result == CURLE_SEND_ERROR || s->result == CURLE_PARTIAL_FILE;
            RTXDebug::Printf(lost ? "Lost data connection to remote host.\n" : "Remote write failed.\n");
            int code = MapCurl(s->result, kErrSocketWriteFailed);
            Finish(s);
            // Only a full disk keeps its own code, so that the caller can tell it apart; other
            // results become a socket write failure.
            return Fail(cip, code == kErrDestinationFull ? code : kErrSocketWriteFailed);
        }
        if (cip->cancelXfer.load()) {
            Abort(s);
            return Fail(cip, kErrDataTransferAborted);
        }
        if (Remaining(s, cip->xferTimeout) <= 0) {
            RTXDebug::Printf("Remote write timed out.\n");
            Abort(s);
            return Fail(cip, kErrDataTimedOut);
        }
        Resume(s);
        // Resume can run OnRead and use up the buffer at once. Pumping after that could wait for
        // nothing, so the count is checked again.
        if (s->srcOff < s->srcLen)
            Pump(s, s->paused ? 0 : PollWait(s, cip->xferTimeout));
    }
    // From here OnRead pauses instead of reading the caller's memory, which may be gone after the
    // return.
    s->src = nullptr;
    s->srcLen = s->srcOff = 0;
    return kFTPNoErr;
}

int FTPEndPutOneF(FTPConnectionInfo *cip)
{
    FTPSession *s = cip ? cip->session.get() : nullptr;
    if (!s)
        return kErrSTORFailed;
    int code = kFTPNoErr;
    if (s->op == Op::kUpload) {
        // Set before Resume, so that a paused OnRead returns 0 when curl asks again. The loop then
        // waits for curl to finish the upload and report its result.
        s->eof = true;
        s->src = nullptr;
        s->Touch();
        while (!s->done) {
            if (cip->cancelXfer.load()) {
                Abort(s);
                code = kErrDataTransferAborted;
                break;
            }
            // The last data and the server's closing reply both fall into this wait, so the longer
            // limit applies: 60 and 135 seconds give 135.
            int limit = std::max(cip->xferTimeout, cip->ctrlTimeout);
            if (Remaining(s, limit) <= 0) {
                Abort(s);
                code = kErrDataTimedOut;
                break;
            }
            Resume(s);
            Pump(s, PollWait(s, limit));
        }
        if (code == kFTPNoErr && s->result != CURLE_OK)
            code = MapCurl(s->result, kErrSTORFailed);
    } else if (!s->done || s->aborted || s->result != CURLE_OK) {
        // Reached when a write step has already stopped the upload and set op to kIdle; ending it
        // must still report a failure.
        code = kErrSTORFailed;
    }
    Finish(s);
    if (code == kFTPNoErr) {
        cip->numUploads++;
        return kFTPNoErr;
    }
    // Codes from -199 to -100 pass through, so a full disk or a time-out stays recognisable.
    // Anything else becomes kErrSTORFailed after its raw value is logged.
    if (code <= -100 && code >= -199) {
        RTXDebug::Printf("FTPEndPutOneF: result %d\n", code);
    } else {
        RTXDebug::Printf("FTPEndPutOneF: result %d kErrSTORFailed\n", code);
        code = kErrSTORFailed;
    }
    return Fail(cip, code);
}
