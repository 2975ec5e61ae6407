// What the collections and strings need of the program above them: a log
// line, a failed assertion, and an exception when memory or a string table
// runs out. util sits below the runtime, so it declares these here and the
// runtime installs its own at start-up (RTXUTIL_InstallHooks); a test
// program installs them from its main.
//
// Until then, and in a program without the runtime, lines go to standard
// error, a fatal assertion aborts, and exhaustion throws std::bad_alloc
// (memory) or std::out_of_range (a missing string or table). Installed,
// they go to the runtime's debug log, the runtime counts the assertions,
// and exhaustion throws RTXMemoryException (exc::OutOfMemory) or
// RTXResourceException (exc::OutOfResources).
//
// The hooks are installed once, before other threads start, and read by
// any thread.
#pragma once

#include <cstdarg>

// What ran out, for the raise hook.
enum class UtilFailure { OutOfMemory, OutOfResources };

struct UtilHooks {
    // Prints one formatted text on the debug output.
    void (*log)(const char *fmt, va_list args) = nullptr;
    // Reports a failed assertion; a fatal one ends the process.
    void (*assertFailed)(const char *expression, const char *file, int line, int fatal) = nullptr;
    // Throws the exception for the failure; never returns.
    void (*raise)(UtilFailure failure) = nullptr;
};

// Installs the hooks; a null member puts that default back.
void UtilInstallHooks(const UtilHooks &hooks);

void UtilLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void UtilRaise(UtilFailure failure);

// Logs "%s(%d) ASSERT! [%.42s]" (the installed hook counts the failure); a
// fatal assertion logs, then aborts the process.
void AssertFailedLine(const char *expression, const char *file, int line, int fatal);

// The one assertion spelling, for every layer (rtx/RTXDebug.h includes
// this): the condition is the logged text, so the two cannot disagree.
// RTX_CHECK also yields the condition, for a guard that asserts and bails
// out in one place: `if (!RTX_CHECK(list)) return 0;`.
#define RTX_ASSERT(expr)                                                                                               \
    ((expr) ? (void)0 : AssertFailedLine(#expr, __FILE__, __LINE__, 0))  // the passing branch of the check: no value
#define RTX_CHECK(expr) ((expr) ? true : (AssertFailedLine(#expr, __FILE__, __LINE__, 0), false))
#define RTX_VERIFY_FATAL(expr)                                                                                         \
    ((expr) ? (void)0 : AssertFailedLine(#expr, __FILE__, __LINE__, 1))  // the passing branch of the check: no value
