// The runtime's one debug output channel: every subsystem prints diagnostic
// lines through Printf; each line gets the calling task's name and a time
// stamp and goes to the installed debug device (and the log file).
#pragma once

#include <cstdarg>

class RTXDebugDevice {
public:
    virtual void Reset(int arg) = 0;
    virtual void Newline() = 0;
    virtual void PutString(const char *text) = 0;
    virtual void PutChar(char c) = 0;
    virtual void PrintStatus(int a, int b, const char *text) = 0;
    virtual int InitFlag() const { return initFlag; }
    virtual ~RTXDebugDevice() = default;

protected:
    int initFlag = 0;
};

class RTXDebug {
public:
    static void Init();
    static void Quit();
    static void Reset();

    static void VPrintf(const char *fmt, va_list args);
    static void Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
    static void Trace(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    static void Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
    static void PutString(const char *text);
    static void PutChar(char c);
    static void Newline();
    // Reports a non-zero platform status as "NAME: text [where]".
    static void Report(int code, const char *text, const char *where);

    // Installs a device (owned from now on); null restores the default.
    static void DebugDevice(RTXDebugDevice *device);
    static RTXDebugDevice *DebugDevice();

    static int DebugFlag();
    static void DebugFlag(int flag);
    static int TraceLevel();
    static void TraceLevel(int level);
};

extern "C" void Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Printf(int flag, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Logs "%s(%d) ASSERT! [%.42s]" and counts the failure; a fatal assertion
// logs, then aborts the process.
void AssertFailedLine(const char *expression, const char *file, int line, int fatal);
// How many assertions have failed since start-up.
long AssertFailureCount();

#define RTX_ASSERT(expr) \
    ((expr) ? (void)0 : AssertFailedLine(#expr, __FILE__, __LINE__, 0))
#define RTX_VERIFY_FATAL(expr) \
    ((expr) ? (void)0 : AssertFailedLine(#expr, __FILE__, __LINE__, 1))
