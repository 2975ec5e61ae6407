// A mutex with priority inheritance: while a thread of higher priority
// waits for it, its holder runs at that priority. A real-time thread then
// never waits behind a normal-priority holder that the machine's load keeps
// off the processor. Meets BasicLockable and Lockable, so std::lock_guard
// and std::scoped_lock take it. Made `recursive`, the thread holding it may
// take it again (and lets it go once for each take).
#pragma once

#include <pthread.h>

namespace platform {

class InheritingMutex {
public:
    explicit InheritingMutex(bool recursive = false)
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        if (recursive)
            (void)pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        // Supported on Linux; should a kernel refuse it, the mutex is a
        // plain one.
        (void)pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~InheritingMutex() { pthread_mutex_destroy(&mutex); }
    InheritingMutex(const InheritingMutex &) = delete;
    InheritingMutex &operator=(const InheritingMutex &) = delete;

    void lock() { pthread_mutex_lock(&mutex); }
    bool try_lock() { return pthread_mutex_trylock(&mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex); }

private:
    pthread_mutex_t mutex;
};

}  // namespace platform
