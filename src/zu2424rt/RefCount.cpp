#include "zu2424rt/RefCount.h"

#include "zu2424rt/MrError.h"
#include "zu2424rt/OsLockedAlloc.h"
#include "zu2424rt/ZuCheck.h"

void RefCount::Destroy() { delete this; }

void RefCount::vIncRefCount() { mRefCount.fetch_add(1, std::memory_order_acq_rel); }

void RefCount::vDecRefCount()
{
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Destroy();
}

BaseProtectedRefCount::~BaseProtectedRefCount() = default;

void BaseProtectedRefCount::vIncRefCount()
{
    mMutex->obtain(kOsWaitForever);
    mRefCount.fetch_add(1, std::memory_order_acq_rel);
    mMutex->release();
}

void BaseProtectedRefCount::vDecRefCount()
{
    mMutex->obtain(kOsWaitForever);
    const int32_t count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    mMutex->release();
    // After the lock is let go: destroying may free what holds the mutex.
    if (count == 0)
        Destroy();
}

BufAlloc::BufAlloc(uint32_t size, uint32_t alignment, unsigned char lockFlag, unsigned char contiguousFlag)
    : mSize(size)
{
    ZU_CHECK(alignment != 0 && (alignment & (alignment - 1)) == 0);
    // Areas start on a page boundary, so only an alignment above the page
    // size needs room to move the buffer up (at most alignment - 1 bytes).
    const unsigned long padding = alignment > OsLockedAlloc::kPageSize ? alignment - 1 : 0;
    mArea = OsLockedAlloc::Alloc(static_cast<unsigned long>(size) + padding, lockFlag, contiguousFlag);
    if (mArea == nullptr) {
        Global<MrError>::GlobalPointer()->Raise(kMrErrInternal, "Out Of Memory");
        return;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(mArea);
    mBuffer = reinterpret_cast<char *>((start + alignment - 1) & ~uintptr_t(alignment - 1));
}

BufAlloc::~BufAlloc()
{
    if (mArea != nullptr)
        OsLockedAlloc::Free(mArea);
}
