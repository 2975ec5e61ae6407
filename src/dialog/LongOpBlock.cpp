#include "dialog/LongOpBlock.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Blocks nest per thread: the current one is the innermost of the thread
// that made it.
thread_local LongOpBlock *gCurrent = nullptr;
}  // namespace

LongOpBlock::LongOpBlock(Dialog *d, const char *t) : dialog(d), outer(gCurrent)
{
    std::snprintf(text, sizeof text, "%s", t ? t : "");
    gCurrent = this;
}

LongOpBlock::~LongOpBlock()
{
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
