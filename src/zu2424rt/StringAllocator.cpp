/*
 * Takes strings off one fixed buffer by moving an offset that stays within the capacity.
 */
#include "zu2424rt/StringAllocator.h"

StringAllocator::StringAllocator(uint32_t capacity) : mBuffer(new char[capacity]), mCapacity(capacity) {}

StringAllocator::~StringAllocator() = default;

char *StringAllocator::stralloc(unsigned long count)
{
    // Compared by subtraction, so a huge count cannot wrap a sum.
    if (count > mCapacity - mOffset)
        return nullptr;
    char *p = mBuffer.get() + mOffset;
    mOffset += uint32_t(count);
    return p;
}

void StringAllocator::strRelease(unsigned long mark)
{
    if (mark <= mOffset)
        mOffset = uint32_t(mark);
}
