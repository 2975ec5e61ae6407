/*
 * Thin wrappers over the platform's thread, clock and process calls, plus a maker of temporary
 * names.
 */
#include "zu2424rt/OsInterface.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/Status.h"
#include "platform/Thread.h"
#include "rtx/RTXClock.h"

OSThread *OsInterface::CreateThread(OsThreadRunner *thread, unsigned long stackSize)
{
    return new BeOSThread(thread, stackSize);
}

int32_t OsInterface::GetCurrThreadId() { return platform::CurrentThreadId(); }

void OsInterface::Sleep(unsigned long ms)
{
    const long long us = static_cast<long long>(ms) * 1000;
    // A zero wait skips the clock but still passes the thread gate. An interrupted sleep is not
    // resumed for its remaining time.
    if (us <= 0)
        BeOSThread::PassGate();
    else if (RTXClock::Sleep(us) == B_INTERRUPTED)
        BeOSThread::ExitIfAskedToEnd();
}

void OsInterface::Bail() { std::exit(0); }

char *OsInterface::GetTemporaryFileName()
{
    static std::atomic<uint32_t> counter{0};
    // The atomic step gives racing threads different numbers: process 812 gets tmp812_0, then
    // tmp812_1.
    const uint32_t n = counter.fetch_add(1, std::memory_order_relaxed);
    char name[48];
    const int len =
        std::snprintf(name, sizeof name, "tmp%ld_%lu", static_cast<long>(getpid()), static_cast<unsigned long>(n));
    char *result = new char[size_t(len) + 1];
    std::snprintf(result, size_t(len) + 1, "%s", name);
    return result;
}
