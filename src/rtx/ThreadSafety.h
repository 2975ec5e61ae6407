// Lock annotations for the compiler's thread-safety analysis, and a plain
// mutex that carries them.
//
// Under clang the macros below are the capability attributes that
// -Wthread-safety checks: a field marked GUARDED_BY(lock) may only be read
// or written while `lock` is held, a function marked REQUIRES(lock) only be
// called with it held, and so on. Other compilers see empty macros, so the
// annotations cost nothing in the gcc builds. The checked build is the
// compile-only step of `make test` (`make tsa`): clang with -Wthread-safety
// -Werror over the annotated folders.
//
// What the analysis cannot see is said where it happens, never silenced
// wholesale: a lock another task takes on our behalf is named in a comment
// beside an ASSERT_CAPABILITY or NO_THREAD_SAFETY_ANALYSIS on the one
// function concerned.
//
// A thread role (a capability nobody locks, such as "the controller task")
// is a ThreadRole: the code asserts the role at the entry of its public
// functions (which also checks it at run time), and the fields the role
// owns are GUARDED_BY it.
//
// CheckedMutex and CheckedLock stand for std::mutex and std::lock_guard
// where a field is guarded: the standard library's mutex carries no
// annotations the analysis can use. CheckedInheritingMutex is the same lock
// with priority inheritance (platform/InheritingMutex.h), for a lock a
// real-time thread shares with threads of normal priority; CheckedLock
// takes either. CheckedUniqueLock stands for
// std::unique_lock where a function lets the lock go in the middle (a slow
// device call between two looks at the guarded fields) and takes it again. CheckedRecursiveMutex and
// CheckedRecursiveLock do the same for the few locks that must be taken
// again by the thread holding them (the debug channel's output lock, whose
// devices print while they are handed a line, a CheckedInheritingRecursiveMutex
// as the real-time audio thread prints through it too): the analysis treats them as
// plain locks, so a second take inside one function is still flagged, and a
// field they guard is still only touched with the lock held.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/InheritingMutex.h"

#if defined(__clang__)
#define MORVA_TSA(x) __attribute__((x))
#else
#define MORVA_TSA(x)
#endif

#define CAPABILITY(x) MORVA_TSA(capability(x))
#define SCOPED_CAPABILITY MORVA_TSA(scoped_lockable)
#define GUARDED_BY(x) MORVA_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) MORVA_TSA(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) MORVA_TSA(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) MORVA_TSA(acquired_after(__VA_ARGS__))
#define REQUIRES(...) MORVA_TSA(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) MORVA_TSA(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) MORVA_TSA(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) MORVA_TSA(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) MORVA_TSA(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) MORVA_TSA(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) MORVA_TSA(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) MORVA_TSA(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) MORVA_TSA(assert_capability(x))
#define RETURN_CAPABILITY(x) MORVA_TSA(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS MORVA_TSA(no_thread_safety_analysis)

// A std::mutex the analysis knows as a lock.
class CAPABILITY("mutex") CheckedMutex {
public:
    void lock() ACQUIRE() { m.lock(); }
    void unlock() RELEASE() { m.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m.try_lock(); }

private:
    std::mutex m;
};

// A priority-inheriting mutex the analysis knows as a lock.
class CAPABILITY("mutex") CheckedInheritingMutex {
public:
    void lock() ACQUIRE() { m.lock(); }
    void unlock() RELEASE() { m.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m.try_lock(); }

private:
    platform::InheritingMutex m;
};

// Holds a CheckedMutex (or a CheckedInheritingMutex) for its scope.
template <class Mutex = CheckedMutex>
class SCOPED_CAPABILITY CheckedLock {
public:
    explicit CheckedLock(Mutex &mutex) ACQUIRE(mutex) : m(mutex) { m.lock(); }
    ~CheckedLock() RELEASE() { m.unlock(); }
    CheckedLock(const CheckedLock &) = delete;
    CheckedLock &operator=(const CheckedLock &) = delete;

private:
    Mutex &m;
};

// A std::recursive_mutex the analysis knows as a lock.
class CAPABILITY("mutex") CheckedRecursiveMutex {
public:
    void lock() ACQUIRE() { m.lock(); }
    void unlock() RELEASE() { m.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m.try_lock(); }

private:
    std::recursive_mutex m;
};

// A recursive, priority-inheriting mutex the analysis knows as a lock, for
// a lock that lives as long as the process (the debug channel's output
// lock, which the real-time audio thread takes too when it logs). The
// object is constant-initialized and its lock made at the first take and
// never destroyed: a static constructor that prints before this one's turn,
// or a thread that prints after the statics are gone, still finds a
// working lock.
class CAPABILITY("mutex") CheckedInheritingRecursiveMutex {
public:
    constexpr CheckedInheritingRecursiveMutex() = default;
    void lock() ACQUIRE() { Get().lock(); }
    void unlock() RELEASE() { Get().unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return Get().try_lock(); }

private:
    platform::InheritingMutex &Get()
    {
        platform::InheritingMutex *p = m.load(std::memory_order_acquire);
        if (!p) {
            auto *made = new platform::InheritingMutex(true);
            if (m.compare_exchange_strong(p, made, std::memory_order_acq_rel))
                p = made;
            else
                delete made;
        }
        return *p;
    }
    std::atomic<platform::InheritingMutex *> m{nullptr};
};

// Holds a CheckedRecursiveMutex (or a CheckedInheritingRecursiveMutex) for
// its scope.
template <class Mutex = CheckedRecursiveMutex>
class SCOPED_CAPABILITY CheckedRecursiveLock {
public:
    explicit CheckedRecursiveLock(Mutex &mutex) ACQUIRE(mutex) : m(mutex) { m.lock(); }
    ~CheckedRecursiveLock() RELEASE() { m.unlock(); }
    CheckedRecursiveLock(const CheckedRecursiveLock &) = delete;
    CheckedRecursiveLock &operator=(const CheckedRecursiveLock &) = delete;

private:
    Mutex &m;
};

// Holds a checked mutex from its construction to its end, and may let it go
// and take it again in between (what std::unique_lock is used for). The
// analysis follows each unlock() and lock(), so a guarded field touched
// while it is let go is flagged.
template <class Mutex>
class SCOPED_CAPABILITY CheckedUniqueLock {
public:
    explicit CheckedUniqueLock(Mutex &mutex) ACQUIRE(mutex) : m(mutex) { m.lock(); }
    ~CheckedUniqueLock() RELEASE()
    {
        if (held)
            m.unlock();
    }
    void lock() ACQUIRE()
    {
        m.lock();
        held = true;
    }
    void unlock() RELEASE()
    {
        held = false;
        m.unlock();
    }
    CheckedUniqueLock(const CheckedUniqueLock &) = delete;
    CheckedUniqueLock &operator=(const CheckedUniqueLock &) = delete;

private:
    Mutex &m;
    bool held = true;
};
