/*
 * Hands out zero-filled heap regions as data sets and copies bytes in and out of them by offset.
 * vCreateNewDataSet allocates a region and gives it to a MemoryRegionHandle, which frees it when
 * destroyed. ReadData clamps a request to the region, while WriteData first has CheckSize enlarge
 * it. Both hold the data lock from the size check to the end of the copy, because growth may move
 * the region.
 */
#include "zu2424/MemoryVolume.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zu2424rt/OsInterface.h"

namespace {

constexpr char kMemoryFilePrefix[] = "MEMORY FILE ";
constexpr unsigned long kAllocRetryMs = 10;

std::atomic<long> sNextMemoryFile{333};

}  // namespace

MemoryRegionHandle::MemoryRegionHandle(unsigned char *region, mxDataSet *dataSet, unsigned long size)
    : DataSetHandle(dataSet), mAllocSize(static_cast<uint32_t>(size)), mRegion(region)
{
    SetDataSetSize(0);
    UpdateAttributeList(new AttributeList);
}

// The region comes from calloc or realloc, so it goes back through free, not delete[].
MemoryRegionHandle::~MemoryRegionHandle() { std::free(mRegion); }

bool MemoryRegionHandle::CheckSize(long long offset, unsigned long itemSize, unsigned long itemCount)
{
    unsigned long bytes = 0;
    long long end = 0;
    // Product and sum are both checked for overflow, since a wrapped end could pass for one inside
    // the region.
    if (offset < 0 || __builtin_mul_overflow(itemSize, itemCount, &bytes) || bytes > UINT32_MAX ||
        __builtin_add_overflow(offset, static_cast<long long>(bytes), &end) || end > UINT32_MAX)
        return false;
    if (end <= static_cast<long long>(mAllocSize))
        return true;
    // From 8,192 bytes, an end of 8,200 grows the region to 16,384, and an end of 20,000 grows it
    // to exactly 20,000.
    long long grown = static_cast<long long>(mAllocSize) + static_cast<long long>(MemoryVolume::kGrowthStep);
    if (grown < end)
        grown = end;
    if (grown > UINT32_MAX)
        grown = end;  // the step cannot be had in 32 bits; the end still can
    // A failed realloc leaves the old block valid, so mRegion and mAllocSize change only after the
    // null test.
    auto *region = static_cast<unsigned char *>(std::realloc(mRegion, static_cast<size_t>(grown)));
    if (region == nullptr)
        return false;
    // Bytes never written read as 0, not as what memory held before.
    std::memset(region + mAllocSize, 0, static_cast<size_t>(grown - mAllocSize));
    mRegion = region;
    mAllocSize = static_cast<uint32_t>(grown);
    return true;
}

char *MemoryVolume::GenerateUniqueDataSetName()
{
    // 22 bytes: 12 for the prefix, 1 for the format's own space, 8 for digits and 1 for the
    // terminator.
    const size_t size = sizeof kMemoryFilePrefix - 1 + 10;
    char *name = new char[size];
    std::snprintf(name, size, "%s %ld", kMemoryFilePrefix, sNextMemoryFile.fetch_add(1));
    return name;
}

DataSetHandle *MemoryVolume::vCreateNewDataSet(const char *, mxDataSet *ds, unsigned char, unsigned long size)
{
    if (size == 0)
        size = kDefaultRegionSize;
    if (size > UINT32_MAX)
        return nullptr;
    void *region = std::calloc(size, 1);
    // There is no limit on the wait: the call returns only once memory is had.
    while (region == nullptr) {
        OsInterface::Sleep(kAllocRetryMs);
        region = std::calloc(size, 1);
    }
    return new MemoryRegionHandle(static_cast<unsigned char *>(region), ds, size);
}

unsigned long MemoryVolume::ClampItems(unsigned long allocSize, long long offset, unsigned long itemSize,
                                       unsigned long itemCount)
{
    if (itemSize == 0 || offset < 0 || static_cast<unsigned long long>(offset) > allocSize)
        return 0;
    // With 8,192 bytes, offset 8,000 and items of 100, 192 bytes are left, which is 1 whole item.
    // An offset equal to the size gives 0.
    const unsigned long whole = (allocSize - static_cast<unsigned long>(offset)) / itemSize;
    return itemCount < whole ? itemCount : whole;
}

unsigned long MemoryVolume::ReadData(DataSetHandle *handle, long long offset, unsigned long itemSize,
                                     unsigned long itemCount, void *buf)
{
    auto *region = static_cast<MemoryRegionHandle *>(handle);
    if (region == nullptr || buf == nullptr)
        return 0;
    CMutex *lock = GetDataResource();
    lock->obtain();
    const unsigned long n = ClampItems(region->GetAllocSize(), offset, itemSize, itemCount);
    if (n != 0)
        std::memcpy(buf, region->GetMemoryRegionHandle() + offset, n * itemSize);
    lock->release();
    return n;
}

unsigned long MemoryVolume::WriteData(DataSetHandle *handle, long long offset, unsigned long itemSize,
                                      unsigned long itemCount, const void *buf, bool)
{
    auto *region = static_cast<MemoryRegionHandle *>(handle);
    if (region == nullptr || WriteProtected())
        return 0;
    if (itemCount != 0 && buf == nullptr)
        return 0;
    CMutex *lock = GetDataResource();
    lock->obtain();
    unsigned long written = 0;
    // The region pointer is fetched after this call because growth may move it. A count of 0 still
    // runs the check and can grow the region to reach `offset`.
    if (region->CheckSize(offset, itemSize, itemCount)) {
        if (itemCount != 0)
            std::memcpy(region->GetMemoryRegionHandle() + offset, buf, itemSize * itemCount);
        written = itemCount;
    }
    lock->release();
    return written;
}
