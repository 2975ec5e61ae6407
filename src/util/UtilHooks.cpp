#include "util/UtilHooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

void DefaultLog(const char *fmt, va_list args) { std::vfprintf(stderr, fmt, args); }

void DefaultAssertFailed(const char *expression, const char *file, int line, int)
{
    std::fprintf(stderr, "%s(%d) ASSERT! [%.42s]\n", file ? file : "?", line, expression ? expression : "");
}

[[noreturn]] void DefaultRaise(UtilFailure failure)
{
    if (failure == UtilFailure::OutOfMemory)
        throw std::bad_alloc();
    throw std::out_of_range("string resource not found");
}

// Constant-initialised, so a static initialiser may log or assert before
// anything has been installed.
constinit std::atomic<void (*)(const char *, va_list)> gLog{&DefaultLog};
constinit std::atomic<void (*)(const char *, const char *, int, int)> gAssertFailed{&DefaultAssertFailed};
constinit std::atomic<void (*)(UtilFailure)> gRaise{nullptr};

}  // namespace

void UtilInstallHooks(const UtilHooks &hooks)
{
    gLog = hooks.log ? hooks.log : &DefaultLog;
    gAssertFailed = hooks.assertFailed ? hooks.assertFailed : &DefaultAssertFailed;
    gRaise = hooks.raise;
}

void UtilLog(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    gLog.load()(fmt, ap);
    va_end(ap);
}

void UtilRaise(UtilFailure failure)
{
    if (void (*raise)(UtilFailure) = gRaise.load())
        raise(failure);
    // A hook that returned (or none) gets the default exception.
    DefaultRaise(failure);
}

void AssertFailedLine(const char *expression, const char *file, int line, int fatal)
{
    gAssertFailed.load()(expression, file, line, fatal);
    if (fatal) {
        // The program cannot go on safely: end it rather than leave the
        // calling thread parked for ever.
        std::fflush(stdout);
        std::abort();
    }
}
