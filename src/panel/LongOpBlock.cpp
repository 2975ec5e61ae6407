#include "panel/LongOpBlock.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Blocks nest per thread: the current one is the innermost of the thread
// that made it.
thread_local LongOpBlock *gCurrent = nullptr;
// Blocks of every thread whose timer runs.
std::atomic<int> gRunningTimers{0};
}  // namespace

LongOpBlock::LongOpBlock(Dialog *d, const char *t) : dialog(d), outer(gCurrent)
{
    std::snprintf(text, sizeof text, "%s", t ? t : "");
    gCurrent = this;
}

LongOpBlock::~LongOpBlock()
{
    TimerState(0);
    if (gCurrent == this)
        gCurrent = outer;
}

void LongOpBlock::Printf(const char *format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
}

LongOpBlock *LongOpBlock::Current() { return gCurrent; }

void LongOpBlock::TimerState(int running)
{
    int now = running ? 1 : 0;
    if (now == timerState)
        return;
    timerState = now;
    gRunningTimers.fetch_add(now ? 1 : -1, std::memory_order_relaxed);
}

bool LongOpBlock::TimerShowing() { return gRunningTimers.load(std::memory_order_relaxed) > 0; }
