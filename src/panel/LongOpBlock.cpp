#include "panel/LongOpBlock.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::atomic<LongOpHost *> gHost{nullptr};

// The live blocks, oldest first: the last is theLongOpBlock.
CheckedMutex gLiveLock;
std::vector<LongOpBlock *> gLive GUARDED_BY(gLiveLock);

// Controller update-mask bit of LCD line 1 (the status line).
constexpr unsigned long kUpdateStatusLine = 0x02;

}  // namespace

void LongOpHost::Install(LongOpHost *host) { gHost.store(host, std::memory_order_release); }
LongOpHost *LongOpHost::Installed() { return gHost.load(std::memory_order_acquire); }

void LongOpText::Set(const char *from)
{
    CheckedLock g(lock);
    std::snprintf(text, sizeof text, "%s", from ? from : "");
}

std::string LongOpText::Get() const
{
    CheckedLock g(lock);
    return text;
}

std::string LongOpText::Mark(int index, char c)
{
    CheckedLock g(lock);
    // The bound keeps the terminator at text[16] out of reach: index 15 is the last that can
    // change.
    if (index >= 0 && index < kTextSize - 1)
        text[index] = c;
    return text;
}

// The length is measured once, here; a later change of text does not alter Length().
LongOpTimer::LongOpTimer(unsigned long oldMask, LongOpText *text)
    : RTXTimer(kFirstTicks, 0), oldMask(oldMask), text(text), length(int(text->Get().size()))
{}

LongOpTimer::~LongOpTimer()
{
    // Unscheduled before State is read: a Tick still running could otherwise clear the line bit
    // after the test, and the mask would not be handed back.
    Unschedule();
    if (State())
        if (LongOpHost *host = LongOpHost::Installed())
            host->UpdateMask(oldMask);
}

void LongOpTimer::End() { Unschedule(); }

void LongOpTimer::Tick()
{
    // Later periodic expiries stop here, so the period is set and the line bit cleared just once.
    if (fired.load(std::memory_order_relaxed))
        return;
    fired.store(1, std::memory_order_release);
    Period(AnimationPeriod());
    if (LongOpHost *host = LongOpHost::Installed())
        host->ClearUpdateBits(kUpdateStatusLine);
}

LongOpBlock::LongOpBlock(Dialog *d, const char *t)
{
    LongOpHost *host = LongOpHost::Installed();
    dialog = d ? d : host ? host->TopDialog() : nullptr;
    Text(t ? t : kDefaultText);
    if (host && dialog) {
        cursorWasOn = host->CursorFlag(dialog);
        if (cursorWasOn)
            host->CursorOff(dialog);
    }
    CheckedLock g(gLiveLock);
    outer = gLive.empty() ? nullptr : gLive.back();
    // An outer block's timer may already have cleared the line bit. If the mask was 0x0F, the
    // controller now gives 0x0D; taking the outer block's 0x0F keeps the reduced mask from being
    // restored as the original.
    oldMask = outer ? outer->OldMask() : host ? host->UpdateMask() : 0;
    gLive.push_back(this);
}

LongOpBlock::~LongOpBlock()
{
    // Out of the live list first: other tasks reach the running block (and
    // its timer) only through the list, under its lock, so none of them can
    // read the timer or the text while they are freed below.
    {
        CheckedLock g(gLiveLock);
        // Removed by value, not popped: a block need not be the newest when it ends.
        gLive.erase(std::remove(gLive.begin(), gLive.end(), this), gLive.end());
    }
    bool shown = false;
    if (timer) {
        timer->Stop();
        timer->End();  // waits for a Tick in progress: State is final now
        shown = timer->State() != 0;
        timer.reset();  // a timer that fired hands the mask back
    }
    LongOpHost *host = LongOpHost::Installed();
    if (host) {
        Dialog *top = host->TopDialog();
        if (shown && top)
            host->Refresh(top);
        if (cursorWasOn && dialog && top == dialog)
            host->CursorOn(dialog);
    }
}

void LongOpBlock::StartTimer(std::unique_ptr<LongOpTimer> made)
{
    if (!made || made->ID() < 0)
        return;
    timer = std::move(made);
    timer->Schedule();
}

void LongOpBlock::Text(const char *t) { text.Set(t); }

void LongOpBlock::Printf(const char *format, ...)
{
    if (!format)
        return;
    // Text is cut twice: of the 22 characters in "COPYING TRACK 12 OF 48", 19 fit here and Set
    // keeps the 16 of "COPYING TRACK 12".
    char formatted[20];
    va_list args;
    va_start(args, format);
    std::vsnprintf(formatted, sizeof formatted, format, args);
    va_end(args);
    Text(formatted);
}

CheckedMutex &LongOpBlock::StatusLineLock()
{
    static CheckedMutex statusLine;
    return statusLine;
}

LongOpBlock *LongOpBlock::Current()
{
    CheckedLock g(gLiveLock);
    return gLive.empty() ? nullptr : gLive.back();
}

bool LongOpBlock::PrintfCurrent(const char *format, ...)
{
    if (!format)
        return false;
    char formatted[20];
    va_list args;
    va_start(args, format);
    std::vsnprintf(formatted, sizeof formatted, format, args);
    va_end(args);
    // Formatted before locking, so blocks starting or ending elsewhere wait only for the copy. The
    // text's own lock is taken inside this one; keep that order.
    CheckedLock g(gLiveLock);
    if (gLive.empty())
        return false;
    gLive.back()->Text(formatted);
    return true;
}

bool LongOpBlock::CurrentOldMask(unsigned long *mask)
{
    CheckedLock g(gLiveLock);
    if (gLive.empty())
        return false;
    if (mask)
        *mask = gLive.back()->OldMask();
    return true;
}

bool LongOpBlock::TimerShowing()
{
    CheckedLock g(gLiveLock);
    if (gLive.empty())
        return false;
    const LongOpTimer *t = gLive.back()->Timer();
    return t && t->State() != 0;
}
