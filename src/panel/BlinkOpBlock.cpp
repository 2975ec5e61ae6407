#include "panel/BlinkOpBlock.h"

#include <atomic>
#include <cstdio>

namespace {
thread_local BlinkOpBlock *gCurrent = nullptr;
std::atomic<int> gShown{0};
}  // namespace

BlinkOpBlock::BlinkOpBlock(Dialog *d, const char *t) : dialog(d), outer(gCurrent)
{
    std::snprintf(text, sizeof text, "%s", t ? t : "");
    gCurrent = this;
    gShown.fetch_add(1, std::memory_order_relaxed);
}

BlinkOpBlock::~BlinkOpBlock()
{
    if (gCurrent == this)
        gCurrent = outer;
}

const char *BlinkOpBlock::Current() { return gCurrent ? gCurrent->text : nullptr; }

int BlinkOpBlock::Shown() { return gShown.load(std::memory_order_relaxed); }
