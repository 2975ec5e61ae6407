/*
 * Implements a byte array over one malloc block, of which the first size bytes are in use and
 * capacity bytes are owned. SetSize does the growing for the setters and inserts, so the zero fill
 * and the grow step are handled there. Removing bytes lowers the size but keeps the block;
 * FreeExtra or a size of 0 gives storage back. Pointers and references into the data become stale
 * whenever the block is replaced.
 */
#include "util/CByteArray.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "util/CPlex.h"
#include "util/UtilHooks.h"

namespace {
constexpr const char *kArrayPath = "Utilities/afxlib/array_b";
constexpr const char *kAccessPath = "Utilities/inc/afxcoll";

// Where an out-of-range ElementAt points, so the caller's write lands in
// no one's storage. One per thread keeps concurrent misuses apart.
thread_local unsigned char scratchByte;

unsigned char *Allocate(long long bytes)
{
    auto *p = static_cast<unsigned char *>(std::malloc(size_t(bytes)));
    if (!p)
        UtilRaise(UtilFailure::OutOfMemory);
    return p;
}
}  // namespace

CByteArray::~CByteArray() { std::free(data); }

void CByteArray::SetSize(int newSize, int growBy)
{
    if (newSize < 0) {
        AfxAssertFailedLine(kArrayPath, __LINE__);
        return;
    }
    if (growBy != -1)
        growStep = growBy;
    if (newSize == 0) {
        std::free(data);
        data = nullptr;
        size = capacity = 0;
    } else if (!data) {
        data = Allocate(newSize);
        std::memset(data, 0, size_t(newSize));
        size = capacity = newSize;
    } else if (newSize <= capacity) {
        // The spare room may hold bytes left behind by RemoveAt or an earlier shrink, so it is
        // cleared before it becomes visible again.
        if (newSize > size)
            std::memset(data + size, 0, size_t(newSize - size));
        size = newSize;
    } else {
        // With capacity 10 and grow step 16, a request for 11 allocates 26 and a request for 40
        // allocates 40. The sum is made in 64 bits and capped at INT_MAX, and a negative step
        // counts as 0.
        long long grown = (long long)capacity + std::max(growStep, 0);
        long long newCapacity = std::min<long long>(std::max<long long>(newSize, grown), INT_MAX);
        unsigned char *fresh = Allocate(newCapacity);
        std::memcpy(fresh, data, size_t(size));
        std::memset(fresh + size, 0, size_t(newCapacity - size));
        std::free(data);
        data = fresh;
        size = newSize;
        capacity = int(newCapacity);
    }
}

unsigned char CByteArray::GetAt(int i) const { return (i < 0 || i >= size) ? 0 : data[i]; }

unsigned char &CByteArray::ElementAt(int i)
{
    if (i < 0 || i >= size) {
        AfxAssertFailedLine(kAccessPath, __LINE__);
        // Cleared on each misuse, so a bad read gives 0 and not what an earlier bad write left.
        scratchByte = 0;
        return scratchByte;
    }
    return data[i];
}

void CByteArray::SetAtGrow(int i, unsigned char b)
{
    // INT_MAX is refused because the needed size, i + 1, would overflow.
    if (i < 0 || i == INT_MAX) {
        AfxAssertFailedLine(kArrayPath, __LINE__);
        return;
    }
    if (i >= size)
        SetSize(i + 1);
    data[i] = b;
}

void CByteArray::InsertAt(int i, unsigned char b, int n)
{
    if (i < 0 || n < 0 || (long long)std::max(i, size) + n > INT_MAX) {
        AfxAssertFailedLine(kArrayPath, __LINE__);
        return;
    }
    if (n == 0)
        return;
    // Past the end, the gap between the old size and i is left zero: inserting 2 bytes at 5 into
    // an array of 3 gives size 7, with bytes 3 and 4 zero.
    if (i >= size) {
        SetSize(i + n);
    } else {
        int oldSize = size;
        SetSize(size + n);
        std::memmove(data + i + n, data + i, size_t(oldSize - i));
    }
    std::memset(data + i, b, size_t(n));
}

void CByteArray::InsertAt(int i, const CByteArray *other)
{
    if (!other || i < 0) {
        AfxAssertFailedLine(kArrayPath, __LINE__);
        return;
    }
    int n = other->size;
    if (n == 0)
        return;
    // Inserting an array into itself: the source moves while we make room.
    std::unique_ptr<unsigned char, void (*)(void *)> copy(Allocate(n), std::free);
    std::memcpy(copy.get(), other->data, size_t(n));
    int before = size;
    InsertAt(i, 0, n);
    // The other overload reports a refusal only by leaving the size alone, so the size is compared
    // before the copy is written.
    if (size != std::max(before, i) + n)  // refused
        return;
    std::memcpy(data + i, copy.get(), size_t(n));
}

void CByteArray::RemoveAt(int i, int n)
{
    if (i < 0 || n < 0 || (long long)i + n > size) {
        AfxAssertFailedLine(kArrayPath, __LINE__);
        return;
    }
    int after = size - (i + n);
    // Skipped when the removal reaches the end, which also covers an empty array without storage.
    if (after)
        std::memmove(data + i, data + i + n, size_t(after));
    size -= n;
}

void CByteArray::MakeReverse(int start, int n)
{
    // start + n is itself the last index reversed, hence >=. On 1 2 3 4 5, start 1 and n 2 give 1
    // 4 3 2 5.
    if (start < 0 || n < 0 || (long long)start + n >= size) {
        AfxAssertFailedLine(kArrayPath, __LINE__);
        return;
    }
    std::reverse(data + start, data + start + n + 1);
}

void CByteArray::FreeExtra()
{
    if (size == capacity)
        return;
    if (size == 0) {
        std::free(data);
        data = nullptr;
        capacity = 0;
        return;
    }
    unsigned char *fresh = Allocate(size);
    std::memcpy(fresh, data, size_t(size));
    std::free(data);
    data = fresh;
    capacity = size;
}
