// A bump allocator for short-lived strings: stralloc hands out the next
// bytes of one buffer; strRelease goes back to a mark, freeing everything
// taken since at once. A request past the capacity answers null and takes
// nothing.
#pragma once

#include <cstdint>
#include <memory>

class StringAllocator {
public:
    explicit StringAllocator(uint32_t capacity);
    virtual ~StringAllocator();
    StringAllocator(const StringAllocator &) = delete;
    StringAllocator &operator=(const StringAllocator &) = delete;

    // The next `count` bytes, or null when fewer are left.
    char *stralloc(unsigned long count);
    uint32_t strmark() const { return mOffset; }
    // Back to a mark taken earlier (a mark past the offset is ignored).
    void strRelease(unsigned long mark);
    void strInit() { mOffset = 0; }
    uint32_t Capacity() const { return mCapacity; }

private:
    std::unique_ptr<char[]> mBuffer;
    uint32_t mCapacity;
    uint32_t mOffset = 0;
};
