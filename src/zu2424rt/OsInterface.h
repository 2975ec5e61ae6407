// The engine's few direct operating-system services. Every sleep follows
// the runtime clock (platform::RuntimeClock), so in tests the engine's
// fixed waits run in virtual time.
#pragma once

#include <cstdint>

#include "zu2424rt/OsThread.h"

class OsInterface {
public:
    // A new platform thread for `thread`, suspended until resumed; the
    // caller owns it. The stack size is not passed on.
    static OSThread *CreateThread(OsThreadRunner *thread, unsigned long stackSize);
    // The calling thread's platform (kernel) id.
    static int32_t GetCurrThreadId();
    // Sleeps for `ms` milliseconds of the runtime clock. An engine wait: a
    // suspended engine thread parks here, and one asked to end unwinds.
    static void Sleep(unsigned long ms);
    // Ends the process with exit status 0.
    [[noreturn]] static void Bail();
    // A fresh name for a temporary data set, made from the process id and a
    // process-wide counter; the caller deletes it with delete[].
    static char *GetTemporaryFileName();
};
