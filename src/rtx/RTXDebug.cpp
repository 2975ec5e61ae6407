// The debug channel: formatted lines with their thread and time stamps go
// to the current debug device and to the log file; flags, device changes
// and the free printing and assertion functions. (The log folder, the
// capture ring and the devices are in RTXDebugLog.cpp, RTXDebugCapture.cpp
// and RTXDebugDevices.cpp.)
#include "rtx/RTXDebug.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <strings.h>

#include "platform/Clock.h"
#include "platform/Status.h"
#include "platform/Thread.h"
#include "rtx/RTXDebugParts.h"
#include "rtx/RTXException.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTime.h"
#include "rtx/RTXUtilHooks.h"

namespace {

std::atomic<int> gDebugFlag{1};
std::atomic<int> gTaskstampFlag{1};
std::atomic<int> gTimestampFlag{1};
std::atomic<int> gTraceLevel{0};
std::atomic<long> gAssertFailures{0};
std::atomic<void (*)()> gAssertionCounter{nullptr};
std::atomic<int> gLoggedFlag{0};
std::atomic<RTXDebug::ConsoleLines> gConsoleLines{RTXDebug::ConsoleLines::All};

// Where a message may go beyond the log: by its words, always to standard
// output (a notice), or never unless every line is shown.
enum class Route { ByWords, User, LogOnly };

// Words that make a message read as a warning or a fault, matched without
// regard to case at the start of a word: "fail" finds "failed" and
// "FAILURE", "error" finds "errors"; a whole word only where a longer word
// would mean something else ("dead", not "deadline").
struct FaultWord {
    const char *word;
    bool whole;
};
constexpr FaultWord kFaultWords[] = {
    {"error", false},      {"err:", false},    {"warning", false},  {"assert!", false},       {"fail", false},
    {"can't", false},      {"cannot", false},  {"couldn't", false}, {"could not", false},     {"unable", false},
    {"not enough", false}, {"refused", false}, {"dead", true},      {"not locked", false},    {"corrupt", false},
    {"damaged", false},    {"lost", true},     {"bad!", false},     {"no disk space", false}, {"too slow", false},
    {"timed out", false},
};

bool WordStart(const char *text, const char *at)
{
    if (at == text)
        return true;
    const unsigned char before = static_cast<unsigned char>(at[-1]);
    return !std::isalnum(before);
}

using rtxdebug::outputMutex;
RTXDebugDevice *gDevice GUARDED_BY(outputMutex) = nullptr;
// A text device replaced by another device stays alive here: the serial
// device mirrors every line to it.
RTXDebugDevice *gRetiredText GUARDED_BY(outputMutex) = nullptr;

RTXDebugDevice &Device() REQUIRES(outputMutex)
{
    if (!gDevice)
        gDevice = new RTXTextDebug;
    return *gDevice;
}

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

// The stamps of the current second in the unit's local time, made once a
// second per thread (a stamp is printed for every debug line, and the unit
// clock sits behind a lock and a settings file) and again whenever the clock
// is set: "[Sun:13-14h:05m:09." for messages and "[14h:05m:09." for device
// lines. The day's name is the C locale's. The milliseconds and "s]" follow.
struct SecondStamp {
    int64_t hostSecond = -1;
    unsigned generation = 0;
    char withDay[32] = "";
    char timeOnly[24] = "";
};

void MakeStamp(SecondStamp &stamp)
{
    tm local{};
    time_t secs = time_t(RTXTime::RealTimeClock());
    localtime_r(&secs, &local);
    static constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char *day = local.tm_wday >= 0 && local.tm_wday < 7 ? kDays[local.tm_wday] : "???";
    snprintf(stamp.withDay, sizeof stamp.withDay, "[%s:%02d-%02dh:%02dm:%02d.", day, local.tm_mday, local.tm_hour,
             local.tm_min, local.tm_sec);
    snprintf(stamp.timeOnly, sizeof stamp.timeOnly, "[%02dh:%02dm:%02d.", local.tm_hour, local.tm_min, local.tm_sec);
}

// Appends the stamp of now: seconds of the unit's clock (which may be set
// apart from the host's), milliseconds of the host clock.
void AppendStamp(char *buf, size_t size, bool withDay)
{
    thread_local SecondStamp cached;
    int64_t us = platform::RealTimeMicros();
    int64_t hostSecond = us / 1000000;
    unsigned generation = RTXTime::ClockGeneration();
    if (hostSecond != cached.hostSecond || generation != cached.generation) {
        MakeStamp(cached);
        cached.hostSecond = hostSecond;
        cached.generation = generation;
    }
    AppendText(buf, size, withDay ? cached.withDay : cached.timeOnly);
    const int millis = int((us / 1000) % 1000);
    const char tail[] = {char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10), 's', ']', 0};
    AppendText(buf, size, tail);
}

// The prefix of a device line: thread name, "[hh..s]", ": ".
void NewlinePrefix(char *buf, size_t size)
{
    buf[0] = 0;
    if (gTaskstampFlag)
        AppendText(buf, size, platform::CurrentThreadName().c_str());
    if (gTimestampFlag)
        AppendStamp(buf, size, false);
    if (gTaskstampFlag)
        AppendText(buf, size, ": ");
}

// Newline on the device, under the output lock held by the caller.
void DeviceNewline() REQUIRES(outputMutex)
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

}  // namespace

namespace rtxdebug {
CheckedInheritingRecursiveMutex outputMutex;
bool consoleShows = true;
char *LineBuffer() { return GetBuffer(); }
void NoteLogged() { gLoggedFlag = 1; }
}  // namespace rtxdebug

// ---- RTXDebug: output ----

void RTXDebug::Init()
{
    DebugDevice(new RTXTextDebug);
    // The volume mounter the original system ran first has no counterpart
    // here: the archive partition is a folder below the unit's home.
    CloseLogFile();
    rtxdebug::OpenLogFile();
}

void RTXDebug::Quit()
{
    gDebugFlag = 0;
    gTraceLevel = 0;
    {
        CheckedRecursiveLock g(outputMutex);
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
    CheckedRecursiveLock g(outputMutex);
    Device().Reset(0);
}

namespace {

void Print(Route route, const char *fmt, va_list args) __attribute__((format(printf, 2, 0)));
void Print(Route route, const char *fmt, va_list args)
{
    constexpr int kLineSize = RTXDebug::kLineSize;
    if (!gDebugFlag || !fmt)
        return;
    char *line = GetBuffer();
    if (gTaskstampFlag)
        AppendText(line, kLineSize, RTXTask::ActiveTaskName());
    if (gTimestampFlag)
        AppendStamp(line, kLineSize, true);
    if (gTaskstampFlag)
        AppendText(line, kLineSize, ": ");
    // The message is formatted straight behind the stamp, in the line.
    const bool stamped = gTaskstampFlag || gTimestampFlag;
    const size_t prefix = strnlen(line, kLineSize);
    va_list again;
    va_copy(again, args);
    if (prefix + 1 < size_t(kLineSize))
        vsnprintf(line + prefix, size_t(kLineSize) - prefix, fmt, args);
    if (stamped && line[prefix] == '\n') {
        // A stamped message always starts on a line of its own, so the line
        // ends some messages open with would only leave the stamp alone on
        // a line and the text unstamped below it. The message is cut after
        // those ends are dropped, so it is formatted whole first.
        char *message = GetBuffer();
        vsnprintf(message, kLineSize, fmt, again);
        const char *text = message;
        while (*text == '\n')
            ++text;
        line[prefix] = 0;
        AppendText(line, kLineSize, text);
    }
    va_end(again);
    const bool shown = gConsoleLines == RTXDebug::ConsoleLines::All || route == Route::User ||
                       (route == Route::ByWords && RTXDebug::ReadsAsFault(line + prefix));
    {
        CheckedRecursiveLock g(outputMutex);
        rtxdebug::consoleShows = shown;
        RTXDebugDevice &dev = Device();
        if (gTaskstampFlag || gTimestampFlag)
            dev.BeginMessage();
        dev.PutString(line);
    }
    rtxdebug::LogLine(line);
}

}  // namespace

void RTXDebug::VPrintf(const char *fmt, va_list args) { Print(Route::ByWords, fmt, args); }

void RTXDebug::Notice(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    Print(Route::User, fmt, ap);
    va_end(ap);
}

void RTXDebug::LogOnly(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    Print(Route::LogOnly, fmt, ap);
    va_end(ap);
}

void RTXDebug::Console(ConsoleLines lines) { gConsoleLines = lines; }
RTXDebug::ConsoleLines RTXDebug::Console() { return gConsoleLines; }

bool RTXDebug::ReadsAsFault(const char *text)
{
    if (!text)
        return false;
    for (const FaultWord &f : kFaultWords) {
        const size_t n = strlen(f.word);
        for (const char *at = text; *at; ++at)
            if (WordStart(text, at) && strncasecmp(at, f.word, n) == 0 &&
                (!f.whole || !std::isalnum(static_cast<unsigned char>(at[n]))))
                return true;
    }
    return false;
}

void RTXDebug::Continue(const char *fmt, ...)
{
    if (!gDebugFlag || !fmt)
        return;
    char *message = GetBuffer();
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, kLineSize, fmt, ap);
    va_end(ap);
    CheckedRecursiveLock g(outputMutex);
    Device().PutString(message);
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
    CheckedRecursiveLock g(outputMutex);
    rtxdebug::consoleShows = true;
    DeviceNewline();
    Device().PutString(text);
}

void RTXDebug::PutString(const char *text)
{
    if (!gDebugFlag)
        return;
    CheckedRecursiveLock g(outputMutex);
    rtxdebug::consoleShows = true;
    DeviceNewline();
    Device().PutString(text ? text : "");
}

void RTXDebug::PutChar(char c)
{
    if (!gDebugFlag)
        return;
    CheckedRecursiveLock g(outputMutex);
    Device().PutChar(c);
}

void RTXDebug::Newline()
{
    if (!gDebugFlag)
        return;
    CheckedRecursiveLock g(outputMutex);
    rtxdebug::consoleShows = true;
    DeviceNewline();
}

void RTXDebug::PrintStatus(int a, int b, const char *text)
{
    if (!gDebugFlag)
        return;
    CheckedRecursiveLock g(outputMutex);
    rtxdebug::consoleShows = true;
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
        {B_NO_ERROR, "B_NO_ERROR"},
        {B_NO_MEMORY, "B_NO_MEMORY"},
        {B_PERMISSION_DENIED, "B_PERMISSION_DENIED"},
        {B_BAD_INDEX, "B_BAD_INDEX"},
        {B_BAD_VALUE, "B_BAD_VALUE"},
        {B_MISMATCHED_VALUES, "B_MISMATCHED_VALUES"},
        {B_BAD_TYPE, "B_BAD_TYPE"},
        {B_NAME_NOT_FOUND, "B_NAME_NOT_FOUND"},
        {B_NAME_IN_USE, "B_NAME_IN_USE"},
        {B_BUSY, "B_BUSY"},
        {B_NOT_ALLOWED, "B_NOT_ALLOWED"},
        {B_NO_INIT, "B_NO_INIT"},
        {B_TIMED_OUT, "B_TIMED_OUT"},
        {B_INTERRUPTED, "B_INTERRUPTED"},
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
    CheckedRecursiveLock g(outputMutex);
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
    CheckedRecursiveLock g(outputMutex);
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
int RTXDebug::LoggedFlag() { return gLoggedFlag; }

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

namespace {

// util's assertions, log lines and exhaustion, through the runtime.
void RuntimeAssertFailed(const char *expression, const char *file, int line, int fatal)
{
    RTXDebug::Printf("%s(%d) ASSERT! [%.42s]\n", file ? file : "?", line, expression ? expression : "");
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

void RuntimeRaise(UtilFailure failure)
{
    if (failure == UtilFailure::OutOfMemory)
        throw RTXMemoryException(exc::OutOfMemory);
    throw RTXResourceException(exc::OutOfResources);
}

}  // namespace

void RTXUTIL_InstallHooks()
{
    UtilHooks hooks;
    hooks.log = &RTXDebug::VPrintf;
    hooks.assertFailed = &RuntimeAssertFailed;
    hooks.raise = &RuntimeRaise;
    UtilInstallHooks(hooks);
}

long AssertFailureCount() { return gAssertFailures; }

void InstallAssertionCounter(void (*counter)()) { gAssertionCounter = counter; }
