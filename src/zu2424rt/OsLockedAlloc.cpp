/*
 * Hands out whole pages of private, zero-filled memory and records each area's start and size in
 * one registry under a lock. Free and the two queries find an area from any address inside it, so
 * freeing a middle address releases the whole area.
 */
#include "zu2424rt/OsLockedAlloc.h"

#include <sys/mman.h>

#include <map>

#include "rtx/ThreadSafety.h"

namespace {

struct Registry {
    CheckedMutex mutex;
    std::map<uintptr_t, size_t> areas GUARDED_BY(mutex);  // start -> size mapped

    // The area holding `address`, or areas.end().
    std::map<uintptr_t, size_t>::iterator Find(const void *address) REQUIRES(mutex)
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(address);
        // The first area starting above the address is one too far, so only its predecessor can
        // hold it. For an area at 0x10000 of 0x2000 bytes, 0x11FFF matches and 0x12000 does not.
        auto it = areas.upper_bound(a);
        if (it == areas.begin())
            return areas.end();
        --it;
        return a - it->first < it->second ? it : areas.end();
    }
};

Registry &TheRegistry()
{
    // Never destroyed: areas may be freed while the program's statics end.
    static Registry *r = new Registry;
    return *r;
}

}  // namespace

void *OsLockedAlloc::Alloc(unsigned long size, unsigned char /*lockFlag*/, unsigned char /*contiguousFlag*/)
{
    // The upper limit keeps the rounding below from overflowing.
    if (size == 0 || size > SIZE_MAX - kPageSize)
        return nullptr;
    // With 4096-byte pages, 5000 becomes 8192.
    const size_t mapped = (size + kPageSize - 1) / kPageSize * kPageSize;
    void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    Registry &r = TheRegistry();
    CheckedLock<> g(r.mutex);
    r.areas[reinterpret_cast<uintptr_t>(p)] = mapped;
    return p;
}

int32_t OsLockedAlloc::Free(void *address)
{
    Registry &r = TheRegistry();
    uintptr_t start = 0;
    size_t size = 0;
    {
        CheckedLock<> g(r.mutex);
        auto it = r.Find(address);
        if (it == r.areas.end())
            return 0;
        start = it->first;
        size = it->second;
        // Erased before unmapping: once unmapped, the address may be given to another Alloc, whose
        // new entry a late erase would remove.
        r.areas.erase(it);
    }
    munmap(reinterpret_cast<void *>(start), size);
    return 0;
}

size_t OsLockedAlloc::AreaSize(const void *address)
{
    Registry &r = TheRegistry();
    CheckedLock<> g(r.mutex);
    auto it = r.Find(address);
    return it == r.areas.end() ? 0 : it->second;
}

void *OsLockedAlloc::AreaStart(const void *address)
{
    Registry &r = TheRegistry();
    CheckedLock<> g(r.mutex);
    auto it = r.Find(address);
    return it == r.areas.end() ? nullptr : reinterpret_cast<void *>(it->first);
}
