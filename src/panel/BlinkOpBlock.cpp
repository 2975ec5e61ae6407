/*
 * Draws the blinking ends of a long-operation text: the block counts itself and starts a timer,
 * whose Tick marks both ends and centres the line under the status-line lock.
 */
#include "panel/BlinkOpBlock.h"

#include <atomic>
#include <memory>

namespace {
std::atomic<int> gShown{0};
}  // namespace

BlinkOpTimer::BlinkOpTimer(unsigned long oldMask, LongOpText *text) : LongOpTimer(oldMask, text) {}

// Ended here, while phase and this class's Tick still exist.
BlinkOpTimer::~BlinkOpTimer() { End(); }

void BlinkOpTimer::Tick()
{
    CheckedLock line(LongOpBlock::StatusLineLock());
    LongOpTimer::Tick();
    const char c = phase == 0 ? '+' : ' ';
    phase ^= 1;
    if (Length() <= 0)
        return;
    Text()->Mark(0, c);
    const std::string shown = Text()->Mark(Length() - 1, c);
    if (LongOpHost *host = LongOpHost::Installed())
        host->CenterLine(1, shown.c_str());
}

BlinkOpBlock::BlinkOpBlock(Dialog *dialog, const char *text) : LongOpBlock(dialog, text)
{
    gShown.fetch_add(1, std::memory_order_relaxed);
    StartTimer(std::make_unique<BlinkOpTimer>(OldMask(), TextBuffer()));
}

int BlinkOpBlock::Shown() { return gShown.load(std::memory_order_relaxed); }
