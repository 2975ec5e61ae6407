// The engine's locks and events.
//
// CMutex and CCriticalSection are recursive for their holder; each obtain
// needs its own release. PriorityMutex is a priority-ceiling lock: its
// holder's logical priority is raised to the ceiling until the last release
// (recorded, not applied to the host scheduling; see OsThread.h).
//
// CEvent is an auto-reset event with at most one waiter: a set before the
// wait is kept (several sets collapse into one), a second waiter is refused.
// Its waits follow the runtime clock and are engine wait points: a
// suspended engine thread parks, one asked to end unwinds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "rtx/ThreadSafety.h"
#include "zu2424rt/OsThread.h"

enum CMutexResult : int32_t { kCMutexOk = 0, kCMutexFailed = 2 };
enum CEventResult : int32_t { kCEventOk = 0, kCEventFailed = 2 };

// The timeout that waits for ever.
inline constexpr uint32_t kOsWaitForever = 0xFFFFFFFF;

struct CMutexOsData;

class CAPABILITY("mutex") CMutex {
public:
    // The name is not used; the result, when asked for, is kCMutexOk.
    explicit CMutex(const char *name = nullptr, CMutexResult *result = nullptr);
    virtual ~CMutex();
    CMutex(const CMutex &) = delete;
    CMutex &operator=(const CMutex &) = delete;

    // Blocks until the lock is held (the timeout is ignored); 0 on success.
    virtual int32_t obtain(uint32_t timeout = kOsWaitForever) ACQUIRE();
    // Takes the lock when it is free or already the caller's; true then.
    bool TryObtain() TRY_ACQUIRE(true);
    // Releases one level.
    virtual void release() RELEASE();
    virtual CMutexOsData *GetOsSpecificMutexData();

private:
    std::unique_ptr<CMutexOsData> mData;
};

// The ceiling record of a PriorityMutex, guarded by the lock itself.
struct PriorityMutexData {
    int32_t ownerThreadId = -1;
    int32_t ownerPriority = kOsNormalPriority;  // before the ceiling raise
    int32_t ceiling = kOsNormalPriority;
    bool raised = false;
    uint32_t depth = 0;  // obtains of the holder not yet released
};

class CAPABILITY("mutex") PriorityMutex : public CMutex {
public:
    PriorityMutex(const char *name, SimpleThreadPriority ceiling, CMutexResult *result = nullptr);
    ~PriorityMutex() override;

    int32_t obtain(uint32_t timeout = kOsWaitForever) ACQUIRE() override;
    void release() RELEASE() override;
    PriorityMutexData *GetOsSpecificPriorityMutexData() { return &mRecord; }

private:
    PriorityMutexData mRecord;  // guarded by the lock itself
};

class CAPABILITY("mutex") CCriticalSection {
public:
    CCriticalSection();
    virtual ~CCriticalSection();
    CCriticalSection(const CCriticalSection &) = delete;
    CCriticalSection &operator=(const CCriticalSection &) = delete;

    void Enter() ACQUIRE();
    void Leave() RELEASE();

private:
    struct Holder;
    std::unique_ptr<Holder> mHolder;
};

struct CEventOsData;

class CEvent {
public:
    // The name is kept for the log only; may be null.
    explicit CEvent(const char *name = nullptr, CEventResult *result = nullptr);
    virtual ~CEvent();
    CEvent(const CEvent &) = delete;
    CEvent &operator=(const CEvent &) = delete;

    // Wakes the waiter, or marks the event signalled when nobody waits.
    virtual void set();
    virtual CEventOsData *GetOsSpecificData();

    // Waits up to `timeoutMs` (kOsWaitForever: no limit) for a set.
    // 0 signalled, 1 timed out, 2 failed (another thread already waits).
    int32_t wait(uint32_t timeoutMs);
    // Not supported on this platform: reports so and acts as set().
    void setFromISR();

private:
    std::unique_ptr<CEventOsData> mData;
};
