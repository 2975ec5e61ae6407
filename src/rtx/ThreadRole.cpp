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
