#include "rtx/RTXDebug.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Status.h"
#include "rtx/RTXTask.h"

namespace {

// Writes each line to standard output.
class StdoutDevice : public RTXDebugDevice {
public:
    void Reset(int) override { initFlag = 1; }
    void Newline() override { PutChar('\n'); }
    void PutString(const char *text) override { std::fputs(text, stdout); }
    void PutChar(char c) override { std::fputc(c, stdout); }
    void PrintStatus(int, int, const char *text) override { std::fputs(text, stdout); }
};

std::atomic<int> gDebugFlag{1};
std::atomic<int> gTraceLevel{0};
std::atomic<long> gAssertFailures{0};
std::mutex gDeviceMutex;  // serialises output to the device
RTXDebugDevice *gDevice = nullptr;

RTXDebugDevice &Device()
{
    if (!gDevice)
        gDevice = new StdoutDevice;
    return *gDevice;
}

constexpr size_t kLineSize = 300;

void Emit(const char *line)
{
    std::lock_guard<std::mutex> g(gDeviceMutex);
    Device().PutString(line);
    std::fflush(stdout);
}

// "TAG[Fri:11-08h:15m:02.123s]: " into buf.
size_t Prefix(char *buf, size_t size)
{
    int64_t us = platform::RealTimeMicros();
    time_t secs = time_t(us / 1000000);
    tm local{};
    localtime_r(&secs, &local);
    char day[16];
    strftime(day, sizeof day, "%a:%d-", &local);
    int n = snprintf(buf, size, "%s[%s%02dh:%02dm:%02d.%03ds]: ", RTXTask::ActiveTaskName(), day,
                     local.tm_hour, local.tm_min, local.tm_sec, int((us / 1000) % 1000));
    return n < 0 ? 0 : std::min(size_t(n), size - 1);
}

}  // namespace

void RTXDebug::Init() { Reset(); }
void RTXDebug::Quit() {}
void RTXDebug::Reset()
{
    std::lock_guard<std::mutex> g(gDeviceMutex);
    Device().Reset(0);
}

void RTXDebug::VPrintf(const char *fmt, va_list args)
{
    if (!gDebugFlag)
        return;
    char line[kLineSize];
    size_t n = Prefix(line, sizeof line);
    vsnprintf(line + n, sizeof line - n, fmt, args);
    Emit(line);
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
    if (!gDebugFlag)
        return;
    char line[kLineSize];
    size_t n = Prefix(line, sizeof line);
    n += size_t(snprintf(line + n, sizeof line - n, "ERR: "));
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line + n, sizeof line - n, fmt, ap);
    va_end(ap);
    Emit(line);
}

void RTXDebug::PutString(const char *text)
{
    if (gDebugFlag)
        Emit(text);
}

void RTXDebug::PutChar(char c)
{
    char s[2] = {c, 0};
    PutString(s);
}

void RTXDebug::Newline() { PutChar('\n'); }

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
    for (auto &e : kErrors)
        if (e.code == code) {
            Printf("%s: %s [%s]\n", e.name, text ? text : "", w);
            return;
        }
    Printf("Unknown error=%x: %s [%s]\n", unsigned(code), text ? text : "", w);
}

void RTXDebug::DebugDevice(RTXDebugDevice *device)
{
    std::lock_guard<std::mutex> g(gDeviceMutex);
    delete gDevice;
    gDevice = device;
}

RTXDebugDevice *RTXDebug::DebugDevice()
{
    std::lock_guard<std::mutex> g(gDeviceMutex);
    return &Device();
}

int RTXDebug::DebugFlag() { return gDebugFlag; }
void RTXDebug::DebugFlag(int flag) { gDebugFlag = flag; }
int RTXDebug::TraceLevel() { return gTraceLevel; }
void RTXDebug::TraceLevel(int level) { gTraceLevel = level; }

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

void AssertFailedLine(const char *expression, const char *file, int line, int fatal)
{
    ++gAssertFailures;
    RTXDebug::Printf("%s(%d) ASSERT! [%.42s]\n", file ? file : "?", line, expression ? expression : "");
    if (fatal)
        std::abort();
}

long AssertFailureCount() { return gAssertFailures; }
