// The engine's singleton base. `Global<T>::GlobalPointer()` answers the one
// T, made with T's default constructor on first use; two threads racing on
// the first call make only one. The singletons live until the engine's
// shut-down deletes them.
//
// The first object of a class derived from Global<T> made while there is no
// instance becomes the instance: a test makes its double (a class derived
// from T) before the first call and every caller gets the double. Such an
// object must be made before any thread asks for the instance.
// ClearGlobalPointer (and ResetGlobalPointerForTest) forget the instance
// without deleting it, so one process can make and delete instances one
// after another.
#pragma once

#include <atomic>

#include "zu2424rt/OsSync.h"

template <class T>
class Global {
public:
    virtual ~Global() = default;

    static T *GlobalPointer()
    {
        Global<T> *p = sGlobPtr.load(std::memory_order_acquire);
        if (p == nullptr) {
            sGlobCritSec.Enter();
            p = sGlobPtr.load(std::memory_order_acquire);
            if (p == nullptr) {
                // Published only once whole: a racing caller never sees an
                // instance still being constructed.
                sCreating.store(true, std::memory_order_relaxed);
                T *made = new T;
                sCreating.store(false, std::memory_order_relaxed);
                p = made;
                sGlobPtr.store(p, std::memory_order_release);
            }
            sGlobCritSec.Leave();
        }
        return static_cast<T *>(p);
    }

    // The instance when one exists; never makes one.
    static T *ExistingPointer() { return static_cast<T *>(sGlobPtr.load(std::memory_order_acquire)); }
    // Forgets the instance (its owner is deleting it), so that the next
    // GlobalPointer makes a new one instead of reaching a deleted object.
    static void ClearGlobalPointer() { sGlobPtr.store(nullptr, std::memory_order_release); }
    static void ResetGlobalPointerForTest() { ClearGlobalPointer(); }

protected:
    Global()
    {
        // The instance rule for objects made outside GlobalPointer (the test
        // seam); GlobalPointer publishes its own object after construction.
        sGlobCritSec.Enter();
        if (!sCreating.load(std::memory_order_relaxed) && sGlobPtr.load(std::memory_order_acquire) == nullptr)
            sGlobPtr.store(this, std::memory_order_release);
        sGlobCritSec.Leave();
    }

private:
    static inline std::atomic<Global<T> *> sGlobPtr{nullptr};
    static inline std::atomic<bool> sCreating{false};  // written under sGlobCritSec
    static inline CCriticalSection sGlobCritSec;
};
