#include "rtx/ThreadRole.h"

#include "platform/Thread.h"
#include "rtx/RTXDebug.h"

bool ThreadRole::Claim()
{
    int self = platform::CurrentThreadId();
    int was = owner.exchange(self, std::memory_order_acq_rel);
    return was != 0 && was != self;
}

bool ThreadRole::Assert()
{
    int self = platform::CurrentThreadId();
    int expected = 0;
    if (owner.compare_exchange_strong(expected, self, std::memory_order_acq_rel) || expected == self)
        return true;
    Printf("%s: used by thread %d, owned by thread %d\n", name, self, expected);
    RTX_ASSERT(expected == self);
    return false;
}

void ThreadTurn::Enter()
{
    int self = platform::CurrentThreadId();
    int expected = 0;
    if (owner.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
        depth = 1;
        return;
    }
    if (expected == self) {
        ++depth;
        return;
    }
    // Another thread is inside: the rule is broken. The call goes on
    // without the turn (it must not wait), and leaves nothing behind.
    overlaps.fetch_add(1, std::memory_order_relaxed);
    Printf("%s: entered by thread %d while thread %d holds it\n", name, self, expected);
    RTX_ASSERT(expected == self);
}

void ThreadTurn::Leave()
{
    if (owner.load(std::memory_order_relaxed) != platform::CurrentThreadId())
        return;  // an overlapping call, which never held the turn
    if (--depth == 0)
        owner.store(0, std::memory_order_release);
}
