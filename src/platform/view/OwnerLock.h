// The lock of a window or of an off-screen bitmap: recursive (the holding
// thread may take it again and lets it go once per take), taken by any
// thread, and it knows its holder, so IsLocked answers "held by the caller".
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/Thread.h"

namespace platform::view {

class OwnerLock {
public:
    // Waits until the lock is free or already the caller's; always true.
    bool Lock()
    {
        const thread_id me = CurrentThreadId();
        std::unique_lock<std::mutex> g(mutex_);
        if (count_ > 0 && owner_ == me) {
            ++count_;
            return true;
        }
        free_.wait(g, [&] { return count_ == 0; });
        owner_ = me;
        count_ = 1;
        return true;
    }
    // Takes the lock only when it is free or the caller's.
    bool TryLock()
    {
        const thread_id me = CurrentThreadId();
        std::lock_guard<std::mutex> g(mutex_);
        if (count_ > 0 && owner_ != me)
            return false;
        owner_ = me;
        ++count_;
        return true;
    }
    // Lets one take go; a caller that does not hold the lock changes nothing.
    void Unlock()
    {
        std::unique_lock<std::mutex> g(mutex_);
        if (count_ == 0 || owner_ != CurrentThreadId())
            return;
        if (--count_ == 0) {
            owner_ = -1;
            // Told while the mutex is held: the next holder may be the
            // thread that destroys this lock (a window deleting itself), so
            // nothing of it may be touched after the mutex goes.
            free_.notify_one();
        }
    }
    bool IsLocked() const
    {
        std::lock_guard<std::mutex> g(mutex_);
        return count_ > 0 && owner_ == CurrentThreadId();
    }
    // How many takes the caller holds (0 when it holds none).
    int CountLocks() const
    {
        std::lock_guard<std::mutex> g(mutex_);
        return owner_ == CurrentThreadId() ? count_ : 0;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable free_;
    thread_id owner_ = -1;  // guarded by mutex_
    int count_ = 0;         // guarded by mutex_
};

}  // namespace platform::view
