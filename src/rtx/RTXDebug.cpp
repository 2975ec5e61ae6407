#include "rtx/RTXDebug.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "platform/Thread.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTime.h"
#include "views/RTXDebugView.h"

namespace {

std::atomic<int> gDebugFlag{1};
std::atomic<int> gTaskstampFlag{1};
std::atomic<int> gTimestampFlag{1};
std::atomic<int> gTraceLevel{0};
std::atomic<long> gAssertFailures{0};
std::atomic<void (*)()> gAssertionCounter{nullptr};
std::atomic<int> gLoggedFlag{0};

// Serialises everything that reaches the device (and the debug view), so a
// line is handed over in one piece. Recursive: a device may itself print.
std::recursive_mutex gOutputMutex;
RTXDebugDevice *gDevice = nullptr;
// A text device replaced by another device stays alive here: the serial
// device mirrors every line to it.
RTXDebugDevice *gRetiredText = nullptr;

RTXDebugDevice &Device()
{
    if (!gDevice)
        gDevice = new RTXTextDebug;
    return *gDevice;
}

// The log file.
std::mutex gLogMutex;
int gLogFd = -1;
std::string gLogDir;
std::string gLogName;
std::unique_ptr<char[]> gLogHeader;
std::atomic<int> gLogHeaderFlag{0};

// Per-thread line buffers: a small ring, so a device that prints while it is
// handed a line does not overwrite the line it is working on.
constexpr int kBuffers = 8;
char *GetBuffer()
{
    thread_local char buffers[kBuffers][RTXDebug::kLineSize];
    thread_local unsigned next = 0;
    char *b = buffers[next++ % kBuffers];
    b[0] = 0;
    return b;
}

// Appends formatted text to a zero-terminated buffer of `size` bytes,
// cutting what does not fit.
void Append(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void Append(char *buf, size_t size, const char *fmt, ...)
{
    size_t n = strnlen(buf, size);
    if (n + 1 >= size)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf + n, size - n, fmt, ap);
    va_end(ap);
}

void AppendText(char *buf, size_t size, const char *text)
{
    size_t n = strnlen(buf, size);
    if (n + 1 >= size || !text)
        return;
    size_t m = std::min(strlen(text), size - 1 - n);
    memcpy(buf + n, text, m);
    buf[n + m] = 0;
}

void LocalNow(tm &local, int &millis)
{
    // Seconds of the unit's clock (which may be set apart from the host's),
    // milliseconds of the host clock.
    int64_t us = platform::RealTimeMicros();
    time_t secs = time_t(RTXTime::RealTimeClock());
    localtime_r(&secs, &local);
    millis = int((us / 1000) % 1000);
}

void WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // a failed log write is ignored
        data += n;
        size -= size_t(n);
    }
}

void LogLine(const char *line)
{
    std::lock_guard<std::mutex> g(gLogMutex);
    if (gLogFd < 0)
        return;
    size_t n = strlen(line);
    if (n == 0 || line[n - 1] != '\n') {
        // One write per line: copy it with its newline.
        char *b = GetBuffer();
        size_t m = std::min(n, size_t(RTXDebug::kLineSize) - 2);
        memcpy(b, line, m);
        b[m] = '\n';
        WriteAll(gLogFd, b, m + 1);
    } else {
        WriteAll(gLogFd, line, n);
    }
}

bool IsFolder(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HasEntry(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> EntryNames(const std::string &folder, int *error = nullptr)
{
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    if (!d) {
        if (error)
            *error = errno ? errno : EIO;
        return names;
    }
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string ExecutableFolder()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    std::string path(buf);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a folder; one that already exists (made by a concurrent start on
// the same home, say) counts as made.
bool MakeFolder(const std::string &path) { return mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && IsFolder(path)); }

// Finds or makes the log folder (moving logs of older layouts into it).
// Empty when there is none.
std::string FindLogFolder()
{
    std::string root, oldLocation;
    for (const char *candidate : {"/Archive", "/ARCHIVE", "/archive"}) {
        std::string path = platform::MapPath(candidate);
        if (IsFolder(path)) {
            root = path;
            break;
        }
    }
    if (!root.empty()) {
        oldLocation = root;
    } else {
        oldLocation = ExecutableFolder();
        root = platform::MapPath("/boot/home/!MORVA!");
        if (!IsFolder(root))
            return {};
    }
    std::string oldLogFolder = oldLocation + "/Debug Logs";
    std::string system = root + "/System Files";
    if (!HasEntry(system)) {
        // Another instance starting on the same home may make it first.
        if (!MakeFolder(system))
            return {};
        if (HasEntry(oldLogFolder) &&
            rename(oldLogFolder.c_str(), (system + "/Debug Logs").c_str()) != 0 && errno != ENOENT)
            return {};
    }
    int fd = open((system + "/Read Me - Do not delete folders").c_str(),
                  O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    close(fd);
    std::string logDir = system + "/Debug Logs";
    if (!HasEntry(logDir) && !MakeFolder(logDir))
        return {};
    if (!IsFolder(logDir))
        return {};
    if (IsFolder(oldLogFolder)) {
        int error = 0;
        for (const std::string &name : EntryNames(oldLogFolder, &error)) {
            std::string to = logDir + "/" + name;
            // An entry of the same name already in the log folder stays where
            // it is rather than being replaced.
            if (HasEntry(to))
                continue;
            if (rename((oldLogFolder + "/" + name).c_str(), to.c_str()) != 0)
                return {};
        }
        if (error)
            return {};
    }
    if (logDir.size() >= 1024)
        return {};
    return logDir;
}

void OpenLogFile()
{
    std::string folder = FindLogFolder();
    if (folder.empty()) {
        std::printf("Could not find or create Debug Log Folder\n");
        std::fflush(stdout);
        return;
    }
    RTXDebug::PruneDebugLogDirectory(folder.c_str(), RTXDebug::kKeepLogs);
    char stamp[RTXTime::kFilenameStampSize];
    RTXTime::Time2Filename(stamp);
    std::string name = folder + "/_" + stamp + ".LOG";
    // Appending: a restart within the same second continues the log of the
    // same name instead of writing over it.
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::printf("Could not init debug log file %s\n", name.c_str());
        std::fflush(stdout);
        return;
    }
    std::unique_ptr<char[]> header(new (std::nothrow) char[RTXDebug::kLogHeaderSize]());
    {
        std::lock_guard<std::mutex> g(gLogMutex);
        gLogFd = fd;
        gLogDir = folder;
        gLogName = name;
        gLogHeader = std::move(header);
        gLogHeaderFlag = 1;
    }
    std::printf("Logging debug to %s\n", name.c_str());
    std::fflush(stdout);
}

// The prefix of a device line: thread name, "[hh..s]", ": ".
void NewlinePrefix(char *buf, size_t size)
{
    buf[0] = 0;
    if (gTaskstampFlag)
        AppendText(buf, size, platform::CurrentThreadName().c_str());
    if (gTimestampFlag) {
        tm local{};
        int millis;
        LocalNow(local, millis);
        Append(buf, size, "[%02dh:%02dm:%02d.%03ds]", local.tm_hour, local.tm_min, local.tm_sec,
               millis);
    }
    if (gTaskstampFlag)
        AppendText(buf, size, ": ");
}

// Newline on the device, under the output lock held by the caller.
void DeviceNewline()
{
    RTXDebugDevice &dev = Device();
    if (!dev.InitFlag())
        dev.Reset(0);
    dev.Newline();
    char *prefix = GetBuffer();
    NewlinePrefix(prefix, RTXDebug::kLineSize);
    if (*prefix)
        dev.PutString(prefix);
}

// ---- capture ring ----
struct Capture {
    std::mutex mutex;
    char *buffer = nullptr;
    char *end = nullptr;
    char *head = nullptr;
    char *tail = nullptr;
    unsigned size = 0;
    int dosFlag = 0;

    char *Next(char *p) const { return p == end ? buffer : p + 1; }
    char *Prev(char *p) const { return p == buffer ? end : p - 1; }
    bool Holds(const char *p) const { return buffer && p >= buffer && p <= end; }
    void Add(char c)
    {
        if (!buffer)
            return;
        *head = c;
        head = Next(head);
        if (head == tail)
            tail = Next(tail);
    }
    void Release()
    {
        if (buffer) {
            if (dosFlag)
                std::free(buffer);
            else
                delete[] buffer;
        }
        buffer = end = head = tail = nullptr;
        size = 0;
        dosFlag = 0;
    }
};
Capture gCapture;

}  // namespace

// ---- RTXDebug: output ----

void RTXDebug::Init()
{
    DebugDevice(new RTXTextDebug);
    // The volume mounter the original system ran first has no counterpart
    // here: the archive partition is a folder below the unit's home.
    CloseLogFile();
    OpenLogFile();
}

void RTXDebug::Quit()
{
    gDebugFlag = 0;
    gTraceLevel = 0;
    {
        std::lock_guard<std::recursive_mutex> g(gOutputMutex);
        delete gDevice;
        gDevice = nullptr;
        delete gRetiredText;
        gRetiredText = nullptr;
    }
    CaptureQuit();
    CloseLogFile();
}

void RTXDebug::Reset()
{
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    Device().Reset(0);
}

void RTXDebug::CloseLogFile()
{
    std::lock_guard<std::mutex> g(gLogMutex);
    gLogHeaderFlag = 0;
    gLogHeader.reset();
    if (gLogFd >= 0)
        close(gLogFd);
    gLogFd = -1;
    gLogName.clear();
}

void RTXDebug::VPrintf(const char *fmt, va_list args)
{
    if (!gDebugFlag || !fmt)
        return;
    char *line = GetBuffer();
    if (gTaskstampFlag)
        AppendText(line, kLineSize, RTXTask::ActiveTaskName());
    if (gTimestampFlag) {
        tm local{};
        int millis;
        LocalNow(local, millis);
        char day[16];
        if (strftime(day, sizeof day, "%a:%d-", &local) == 0)
            day[0] = 0;
        Append(line, kLineSize, "[%s%02dh:%02dm:%02d.%03ds]", day, local.tm_hour, local.tm_min,
               local.tm_sec, millis);
    }
    if (gTaskstampFlag)
        AppendText(line, kLineSize, ": ");
    char *message = GetBuffer();
    vsnprintf(message, kLineSize, fmt, args);
    AppendText(line, kLineSize, message);
    {
        std::lock_guard<std::recursive_mutex> g(gOutputMutex);
        Device().PutString(line);
    }
    LogLine(line);
}

void RTXDebug::Printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    VPrintf(fmt, ap);
    va_end(ap);
}

void RTXDebug::Trace(int level, const char *fmt, ...)
{
    if (level > gTraceLevel)
        return;
    va_list ap;
    va_start(ap, fmt);
    VPrintf(fmt, ap);
    va_end(ap);
}

void RTXDebug::Error(const char *fmt, ...)
{
    if (!gDebugFlag || !fmt)
        return;
    char *text = GetBuffer();
    AppendText(text, kLineSize, "ERR: ");
    char *message = GetBuffer();
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, kLineSize, fmt, ap);
    va_end(ap);
    AppendText(text, kLineSize, message);
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    DeviceNewline();
    Device().PutString(text);
}

void RTXDebug::PutString(const char *text)
{
    if (!gDebugFlag)
        return;
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    DeviceNewline();
    Device().PutString(text ? text : "");
}

void RTXDebug::PutChar(char c)
{
    if (!gDebugFlag)
        return;
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    Device().PutChar(c);
}

void RTXDebug::Newline()
{
    if (!gDebugFlag)
        return;
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    DeviceNewline();
}

void RTXDebug::PrintStatus(int a, int b, const char *text)
{
    if (!gDebugFlag)
        return;
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    Device().PrintStatus(a, b, text ? text : "");
}

void RTXDebug::Report(int code, const char *text, const char *where)
{
    if (code == 0)
        return;
    static const struct {
        int code;
        const char *name;
    } kErrors[] = {
        {B_NO_ERROR, "B_NO_ERROR"},       {B_NO_MEMORY, "B_NO_MEMORY"},
        {B_PERMISSION_DENIED, "B_PERMISSION_DENIED"}, {B_BAD_INDEX, "B_BAD_INDEX"},
        {B_BAD_VALUE, "B_BAD_VALUE"},     {B_MISMATCHED_VALUES, "B_MISMATCHED_VALUES"},
        {B_BAD_TYPE, "B_BAD_TYPE"},       {B_NAME_NOT_FOUND, "B_NAME_NOT_FOUND"},
        {B_NAME_IN_USE, "B_NAME_IN_USE"}, {B_BUSY, "B_BUSY"},
        {B_NOT_ALLOWED, "B_NOT_ALLOWED"}, {B_NO_INIT, "B_NO_INIT"},
        {B_TIMED_OUT, "B_TIMED_OUT"},     {B_INTERRUPTED, "B_INTERRUPTED"},
        {B_WOULD_BLOCK, "B_WOULD_BLOCK"},
    };
    const char *w = where ? where : "Unknown";
    const char *t = text ? text : "";
    for (auto &e : kErrors)
        if (e.code == code) {
            Printf("%s: %s [%s]\n", e.name, t, w);
            return;
        }
    Printf("Unknown error=%x: %s [%s]\n", unsigned(code), t, w);
}

void RTXDebug::VStep(const char *fmt, va_list args)
{
    VPrintf(fmt, args);
    Printf("Sleep for 5 seconds.\n");
    RTXTask::Sleep(1455);
    Printf("I'm awake\n");
}

void RTXDebug::Step(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    VStep(fmt, ap);
    va_end(ap);
}

void RTXDebug::DebugDevice(RTXDebugDevice *device)
{
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    RTXDebugDevice *old = gDevice;
    gDevice = device;
    if (!old || old == device)
        return;
    if (device && old == RTXTextDebug::theTextDebug) {
        if (gRetiredText != old)
            delete gRetiredText;
        gRetiredText = old;
    } else {
        if (old == gRetiredText)
            gRetiredText = nullptr;
        delete old;
    }
    if (device == gRetiredText)
        gRetiredText = nullptr;
}

RTXDebugDevice *RTXDebug::DebugDevice()
{
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    return &Device();
}

int RTXDebug::DebugFlag() { return gDebugFlag; }
void RTXDebug::DebugFlag(int flag) { gDebugFlag = flag; }
int RTXDebug::TraceLevel() { return gTraceLevel; }
void RTXDebug::TraceLevel(int level) { gTraceLevel = level; }
int RTXDebug::TaskstampFlag() { return gTaskstampFlag; }
void RTXDebug::TaskstampFlag(int flag) { gTaskstampFlag = flag; }
int RTXDebug::TimestampFlag() { return gTimestampFlag; }
void RTXDebug::TimestampFlag(int flag) { gTimestampFlag = flag; }
int RTXDebug::LogHeaderFlag() { return gLogHeaderFlag; }
void RTXDebug::LogHeaderFlag(int flag) { gLogHeaderFlag = flag; }
int RTXDebug::LoggedFlag() { return gLoggedFlag; }

const char *RTXDebug::DebugLogDir()
{
    thread_local char buf[1024];
    std::lock_guard<std::mutex> g(gLogMutex);
    snprintf(buf, sizeof buf, "%s", gLogDir.c_str());
    return buf;
}

const char *RTXDebug::LogFileName()
{
    thread_local char buf[1100];
    std::lock_guard<std::mutex> g(gLogMutex);
    snprintf(buf, sizeof buf, "%s", gLogName.c_str());
    return buf;
}

int RTXDebug::PruneDebugLogDirectory(const char *folder, int keep)
{
    if (!folder)
        return B_BAD_VALUE;
    std::string dir(folder);
    std::vector<std::string> failed;  // entries that could not be removed
    for (int round = 0; round < keep; ++round) {
        int error = 0;
        std::vector<std::string> names = EntryNames(dir, &error);
        if (error)
            return platform::StatusFromErrno(error);
        if (int(names.size()) <= keep)
            break;
        const std::string *oldest = nullptr;
        time_t oldestTime = 0;
        for (const std::string &name : names) {
            if (std::find(failed.begin(), failed.end(), name) != failed.end())
                continue;
            struct stat st;
            if (lstat((dir + "/" + name).c_str(), &st) != 0)
                continue;
            if (!oldest || st.st_mtime < oldestTime) {
                oldest = &name;
                oldestTime = st.st_mtime;
            }
        }
        if (!oldest)
            break;
        std::string path = dir + "/" + *oldest;
        if (std::remove(path.c_str()) != 0)
            failed.push_back(*oldest);
    }
    return 0;
}

// ---- capture ring ----

void RTXDebug::CaptureSize(unsigned kilobytes, int plainAllocation)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    gCapture.Release();
    size_t size = size_t(kilobytes & 0xFFFFFF) * 1024;
    if (size == 0)
        return;
    char *buffer = plainAllocation ? static_cast<char *>(std::malloc(size))
                                   : new (std::nothrow) char[size];
    if (!buffer)
        return;
    gCapture.buffer = buffer;
    gCapture.end = buffer + size - 1;
    gCapture.head = gCapture.tail = buffer;
    gCapture.size = unsigned(size);
    gCapture.dosFlag = plainAllocation ? 1 : 0;
}

unsigned RTXDebug::CaptureSize()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    return gCapture.size;
}

void RTXDebug::CaptureReset()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    gCapture.Release();
}

void RTXDebug::CaptureQuit()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    if (!gCapture.buffer)
        return;
    FILE *f = std::fopen("debug.out", "w");
    if (f) {
        struct Piece {
            const char *from;
            size_t size;
        } pieces[2] = {};
        Capture &c = gCapture;
        if (c.head >= c.tail) {
            pieces[0] = {c.tail, size_t(c.head - c.tail)};
        } else {
            pieces[0] = {c.tail, size_t(c.end - c.tail) + 1};
            pieces[1] = {c.buffer, size_t(c.head - c.buffer)};
        }
        size_t total = pieces[0].size + pieces[1].size;
        size_t written = 0;
        constexpr size_t kPiece = 32768;
        for (const Piece &p : pieces) {
            for (size_t done = 0; done < p.size;) {
                size_t n = std::min(kPiece, p.size - done);
                std::fwrite(p.from + done, 1, n, f);
                done += n;
                written += n;
                if (total > kPiece)
                    std::fprintf(stderr, "\rdebug.out (%3d%%)\r", int(written * 100 / total));
            }
        }
        std::fprintf(stderr, "\n");
        std::fclose(f);
        gLoggedFlag = 1;
    }
    gCapture.Release();
}

void RTXDebug::CaptureAdd(char c)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    gCapture.Add(c);
}

void RTXDebug::CaptureAdd(const char *text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> g(gCapture.mutex);
    for (; *text; ++text)
        gCapture.Add(*text);
}

char *RTXDebug::CaptureNext(char *p)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    return gCapture.Holds(p) ? gCapture.Next(p) : nullptr;
}

char *RTXDebug::CapturePrev(char *p)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    return gCapture.Holds(p) ? gCapture.Prev(p) : nullptr;
}

char *RTXDebug::CaptureHead()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    return gCapture.head;
}

char *RTXDebug::CaptureTail()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    return gCapture.tail;
}

char *RTXDebug::CaptureLast()
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    if (!gCapture.buffer || gCapture.head == gCapture.tail)
        return nullptr;
    return gCapture.Prev(gCapture.head);
}

void RTXDebug::CaptureFwdLine(char *dst, int max, char *from, char **next)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    const Capture &c = gCapture;
    if (next)
        *next = nullptr;
    if (!dst || max < 1)
        return;
    dst[0] = 0;
    if (!from || !c.Holds(from) || from == c.head)
        return;
    int stored = 0;
    char *p = from;
    char *following = nullptr;
    for (;;) {
        char ch = *p;
        p = c.Next(p);
        if (ch != '\n' && stored < max - 2)
            dst[stored++] = ch;
        if (p == c.head)
            break;
        if (ch == '\n') {
            following = p;
            break;
        }
    }
    dst[stored] = 0;
    if (next)
        *next = following;
}

void RTXDebug::CaptureBwdLine(char *dst, int max, char *from, char **previous)
{
    std::lock_guard<std::mutex> g(gCapture.mutex);
    const Capture &c = gCapture;
    if (previous)
        *previous = nullptr;
    if (!dst || max < 1)
        return;
    dst[0] = 0;
    if (!from || !c.Holds(from) || from == c.tail || c.head == c.tail)
        return;
    int stored = 0;
    int count = 0;
    char *p = from;
    if (from == c.Prev(c.head)) {
        count = 1;
        if (*p != '\n' && stored < max - 2)
            dst[stored++] = *p;
    }
    char *start = nullptr;
    while (p != c.tail) {
        p = c.Prev(p);
        char ch = *p;
        if (ch == '\n') {
            if (count == 1) {
                start = c.Next(p);
                break;
            }
            ++count;
            continue;
        }
        if (stored < max - 2)
            dst[stored++] = ch;
    }
    std::reverse(dst, dst + stored);
    dst[stored] = 0;
    if (previous)
        *previous = start;
}

// ---- devices ----

RTXTextDebug *RTXTextDebug::theTextDebug = nullptr;
RTXCommDebug *RTXCommDebug::theCommDebug = nullptr;
RTXTextDebug *RTXCommDebug::mirror = nullptr;

int RTXTextDebug::debugOnScreenLines = 0;
int RTXTextDebug::debugOnScreenMaxLines = 20000;
int RTXTextDebug::debugOnScreenVisibleLines = 48;
int RTXTextDebug::debugOnScreenTopLine = 0;
int RTXTextDebug::debugOnScreenNewLine = 0;
int RTXTextDebug::debugOnScreenState = 0;
unsigned char RTXTextDebug::debugOnScreenActive = 0;
unsigned char RTXTextDebug::debugOnScreenFull = 0;

namespace {
RTXDebugView *gDebugView = nullptr;
RTXDebugView *gStatusView = nullptr;  // no status view is attached on this system

std::mutex gListMutex;
std::vector<std::string> *gLines = nullptr;  // scroll-back list, oldest first
size_t gFirstLine = 0;                       // index of the oldest kept line
unsigned char gFirstTimeFull = 1;

std::vector<std::string> &Lines()
{
    if (!gLines)
        gLines = new std::vector<std::string>;
    return *gLines;
}

void DropOldest()
{
    ++gFirstLine;
    --RTXTextDebug::debugOnScreenLines;
    // Compact now and then rather than shifting on every line.
    std::vector<std::string> &l = Lines();
    if (gFirstLine > 4096 && gFirstLine * 2 > l.size()) {
        l.erase(l.begin(), l.begin() + long(gFirstLine));
        gFirstLine = 0;
    }
}

void StdoutString(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}
}  // namespace

RTXTextDebug::RTXTextDebug()
{
    theTextDebug = this;
    RTXCommDebug::mirror = this;
}

RTXTextDebug::~RTXTextDebug()
{
    if (theTextDebug == this)
        theTextDebug = nullptr;
    if (RTXCommDebug::mirror == this)
        RTXCommDebug::mirror = nullptr;
}

void RTXTextDebug::Reset(int arg)
{
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    initFlag = 1;
    if (gDebugView)
        gDebugView->ClearLines(arg);
}

void RTXTextDebug::Newline() { PutChar('\n'); }

void RTXTextDebug::PutString(const char *text)
{
    if (!text)
        return;
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    if (gDebugView) {
        if (gDebugView->IsActive())
            gDebugView->ShowString(text);
    } else {
        StdoutString(text);
    }
}

void RTXTextDebug::PutChar(char c)
{
    {
        std::lock_guard<std::recursive_mutex> g(gOutputMutex);
        if (gDebugView) {
            gDebugView->ShowChar(c);
        } else {
            std::fputc(c, stdout);
            std::fflush(stdout);
        }
    }
    RTXDebug::CaptureAdd(c);
}

void RTXTextDebug::PrintStatus(int, int, const char *text)
{
    if (!text)
        return;
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    if (gStatusView)
        return;
    if (gDebugView)
        gDebugView->ShowString(text);
    else
        StdoutString(text);
}

void RTXTextDebug::SetDebugView(RTXDebugView *view)
{
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    gDebugView = view;
}

RTXDebugView *RTXTextDebug::DebugView()
{
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    return gDebugView;
}

void RTXTextDebug::RefillDebugLine(const char *line)
{
    if (!line)
        return;
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    if (gDebugView)
        gDebugView->ShowString(line);
    else
        StdoutString(line);
}

int RTXTextDebug::SaveDebugLines(FileVolume *volume, const char *name)
{
    std::lock_guard<std::recursive_mutex> g(gOutputMutex);
    if (!gDebugView)
        return -1;
    return gDebugView->SaveDebugLines(volume, name);
}

void RTXTextDebug::AddDebugLine(const char *line)
{
    std::lock_guard<std::mutex> g(gListMutex);
    Lines().emplace_back(line ? line : "");
    ++debugOnScreenLines;
    if (debugOnScreenLines > debugOnScreenMaxLines) {
        DropOldest();
        if (gFirstTimeFull) {
            gFirstTimeFull = 0;
            debugOnScreenFull = 1;
        }
    }
    if (debugOnScreenActive) {
        switch (debugOnScreenState) {
        case 0:
            if (debugOnScreenLines > debugOnScreenVisibleLines)
                debugOnScreenState = 1;
            ++debugOnScreenNewLine;
            break;
        case 1:
            if (debugOnScreenLines - debugOnScreenTopLine > debugOnScreenVisibleLines) {
                debugOnScreenTopLine = debugOnScreenLines - debugOnScreenVisibleLines;
                ++debugOnScreenNewLine;
            }
            break;
        case 2:
            ++debugOnScreenNewLine;
            break;
        default: break;
        }
    } else {
        if (debugOnScreenState == 0) {
            if (debugOnScreenLines >= debugOnScreenVisibleLines)
                debugOnScreenState = 1;
        } else if (debugOnScreenState == 1) {
            ++debugOnScreenTopLine;
        }
    }
}

void RTXTextDebug::DebugOnScreenSize(unsigned maxLines)
{
    std::lock_guard<std::mutex> g(gListMutex);
    int limit = int(std::min(maxLines, 0x7FFFFFFFu));
    bool changed = false;
    while (debugOnScreenLines > limit) {
        DropOldest();
        changed = true;
    }
    debugOnScreenMaxLines = limit;
    if (limit - debugOnScreenVisibleLines < debugOnScreenTopLine) {
        debugOnScreenTopLine = limit - debugOnScreenVisibleLines;
        changed = true;
    }
    if (changed)
        debugOnScreenNewLine = -1;
}

const char *RTXTextDebug::DebugLine(int index, char *dst, int max)
{
    if (!dst || max < 1)
        return "";
    dst[0] = 0;
    std::lock_guard<std::mutex> g(gListMutex);
    if (index < 0 || index >= debugOnScreenLines)
        return dst;
    snprintf(dst, size_t(max), "%s", Lines()[gFirstLine + size_t(index)].c_str());
    return dst;
}

RTXCommDebug::RTXCommDebug(RTXCommPort *p) : port(p) { theCommDebug = this; }

RTXCommDebug::~RTXCommDebug()
{
    if (theCommDebug == this)
        theCommDebug = nullptr;
}

bool RTXCommDebug::Send(unsigned char byte)
{
    // Wait limit in port ticks: longer while no task runs to drain the port.
    int wait = RTXTask::ActiveID() == -1 ? 255 : 36;
    return RTXCommPort::SendByteTo(port, byte, wait) == 0;
}

int RTXCommDebug::SendText(const char *text)
{
    for (; *text; ++text) {
        if (*text == '\n') {
            if (!Send(13))
                return -1;
            column = 0;
        }
        if (!Send((unsigned char)*text))
            return -1;
        if (*text != '\n')
            ++column;
    }
    return 0;
}

void RTXCommDebug::Reset(int)
{
    if (mirror)
        mirror->Reset(0);
    column = 0;
    if (!busy.exchange(1)) {
        SendText("\f\n");
        busy = 0;
    }
    initFlag = 1;
}

void RTXCommDebug::Newline()
{
    if (column != 0)
        PutChar('\n');
}

void RTXCommDebug::PutString(const char *text)
{
    if (!text)
        return;
    if (mirror)
        mirror->PutString(text);
    if (busy.exchange(1))
        return;
    SendText(text);
    busy = 0;
}

void RTXCommDebug::PutChar(char c)
{
    if (mirror)
        mirror->PutChar(c);
    if (busy.exchange(1))
        return;
    char s[2] = {c, 0};
    SendText(s);
    busy = 0;
}

void RTXNullDebug::Newline() { RTXDebug::CaptureAdd('\n'); }
void RTXNullDebug::PutString(const char *text) { RTXDebug::CaptureAdd(text); }
void RTXNullDebug::PutChar(char c) { RTXDebug::CaptureAdd(c); }

// ---- free functions ----

extern "C" void Printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    RTXDebug::VPrintf(fmt, ap);
    va_end(ap);
}

void Printf(int flag, const char *fmt, ...)
{
    if (!flag)
        return;
    va_list ap;
    va_start(ap, fmt);
    RTXDebug::VPrintf(fmt, ap);
    va_end(ap);
}

void PutString(const char *text) { RTXDebug::PutString(text); }

void PutString(int flag, const char *text)
{
    if (flag)
        RTXDebug::PutString(text);
}

void PrintStatus(int a, int b, const char *text) { RTXDebug::PrintStatus(a, b, text); }

void Step(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    RTXDebug::VStep(fmt, ap);
    va_end(ap);
}

void DumpBuffer(const char *name, const unsigned char *data, int length)
{
    if (length <= 0 || !data)
        return;
    const char *n = name ? name : "";
    bool folding = false;  // a "00 ..." line stands for the current zero run
    for (int offset = 0; offset < length; offset += 8) {
        int count = std::min(8, length - offset);
        const unsigned char *p = data + offset;
        bool first = offset == 0;
        bool last = offset + 8 >= length;
        bool zero = std::all_of(p, p + count, [](unsigned char b) { return b == 0; });
        if (zero && !first && !last) {
            if (!folding)
                Printf("%s: %04x: %s %s\n", n, unsigned(offset), "00 ...", "");
            folding = true;
            continue;
        }
        folding = false;
        char hex[40] = "";
        char text[9] = "";
        for (int i = 0; i < count; ++i) {
            Append(hex, sizeof hex, "%02x ", p[i]);
            if (i == 3)
                AppendText(hex, sizeof hex, "- ");
            unsigned char b = p[i];
            text[i] = (b < 128 && (b == ' ' || (b > ' ' && b < 127))) ? char(b) : '.';
        }
        text[count] = 0;
        Printf("%s: %04x: %s %s\n", n, unsigned(offset), hex, text);
    }
}

void AssertFailedLine(const char *expression, const char *file, int line, int fatal)
{
    RTXDebug::Printf("%s(%d) ASSERT! [%.42s]\n", file ? file : "?", line,
                     expression ? expression : "");
    // Counted here for the whole run, and as an engine error once the
    // engine has installed its counter.
    ++gAssertFailures;
    if (void (*counter)() = gAssertionCounter.load())
        counter();
    if (fatal) {
        // The program cannot go on safely: end it rather than leave the
        // calling thread parked for ever.
        std::fflush(stdout);
        std::abort();
    }
}

long AssertFailureCount() { return gAssertFailures; }

void InstallAssertionCounter(void (*counter)()) { gAssertionCounter = counter; }
