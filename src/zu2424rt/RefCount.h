// Reference counts and the engine's aligned buffers.
//
// A RefCount object starts at a count of 0; vDecRefCount destroys it (through
// its virtual destructor) when the count reaches 0. BaseProtectedRefCount
// changes the count under a caller's CMutex and destroys after letting the
// lock go, so two threads may share the object.
#pragma once

#include <atomic>
#include <cstdint>

#include "zu2424rt/OsSync.h"

class RefCount {
public:
    RefCount() = default;
    virtual ~RefCount() = default;
    RefCount(const RefCount &) = delete;
    RefCount &operator=(const RefCount &) = delete;

    virtual void Destroy();
    virtual void vIncRefCount();
    virtual void vDecRefCount();
    int32_t RefCountValue() const { return mRefCount.load(std::memory_order_acquire); }

protected:
    std::atomic<int32_t> mRefCount{0};
};

class BaseProtectedRefCount : public RefCount {
public:
    // `mutex` (not owned) guards the count; it outlives the object.
    explicit BaseProtectedRefCount(CMutex *mutex) : mMutex(mutex) {}
    ~BaseProtectedRefCount() override;

    void vIncRefCount() override;
    void vDecRefCount() override;

protected:
    CMutex *mMutex;
};

// An aligned buffer inside an OsLockedAlloc area. Areas start on a page
// boundary, so for an alignment up to 4096 the buffer is the area's start;
// a larger alignment takes alignment - 1 bytes more and moves the buffer up.
// When the area cannot be made it reports "Out Of Memory" (error kind 1)
// and the buffer is null.
class BufAlloc : public RefCount {
public:
    // `alignment` is a power of two.
    BufAlloc(uint32_t size, uint32_t alignment, unsigned char lockFlag = 0, unsigned char contiguousFlag = 0);
    ~BufAlloc() override;

    char *GetBuffer() const { return mBuffer; }
    uint32_t GetSize() const { return mSize; }
    void *GetArea() const { return mArea; }

private:
    void *mArea = nullptr;
    char *mBuffer = nullptr;
    uint32_t mSize;
};
