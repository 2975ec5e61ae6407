// Memory areas of whole pages, freed by any address inside them, and the
// aligned buffers made in them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "zu2424rt/OsLockedAlloc.h"
#include "zu2424rt/RefCount.h"

namespace {

// Exercises a page allocator that rounds requests up to whole pages and finds an area from an
// address within it, and a reference-counted buffer placed in such an area. AreaSize and AreaStart
// look areas up by address, and a size of 0 is how the tests see that an area is gone. Areas are
// released either directly through Free or by dropping the buffer's last reference.
TEST(OsLockedAllocTest, AreasAreWholePagesFreedByAnyInnerAddress)
{
    struct Case {
        unsigned long asked;
        size_t mapped;
    };
    // One byte over a page takes a second one: 4097 gives 8192, and 12293 gives four pages, 16384.
    const Case cases[] = {{1, 4096}, {4096, 4096}, {4097, 8192}, {3 * 4096 + 5, 4 * 4096}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        auto *area = static_cast<unsigned char *>(OsLockedAlloc::Alloc(c.asked, 1, 1));
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % OsLockedAlloc::kPageSize, 0u);
        EXPECT_EQ(OsLockedAlloc::AreaSize(area), c.mapped);
        // Every byte asked for (and the page's last) can be written.
        area[c.mapped - 1] = 0x5A;
        // For 4096 both writes hit the same byte, so this one comes second and is the value read
        // back.
        area[c.asked - 1] = 0xA5;
        EXPECT_EQ(area[c.asked - 1], 0xA5);
        unsigned char *inside = area + c.mapped - 1;
        EXPECT_EQ(OsLockedAlloc::AreaStart(inside), area);
        EXPECT_EQ(OsLockedAlloc::Free(inside), 0);
        EXPECT_EQ(OsLockedAlloc::AreaSize(area), 0u);
    }
}

TEST(OsLockedAllocTest, FreeingWhatIsNoAreaDoesNothing)
{
    auto *area = static_cast<char *>(OsLockedAlloc::Alloc(4096));
    ASSERT_NE(area, nullptr);
    int onStack = 0;
    EXPECT_EQ(OsLockedAlloc::Free(&onStack), 0);
    EXPECT_EQ(OsLockedAlloc::Free(nullptr), 0);
    // Just past the area is not inside it.
    EXPECT_EQ(OsLockedAlloc::Free(area + 4096), 0);
    // Free returns 0 for a miss as well, so only the unchanged size shows that the area survived.
    EXPECT_EQ(OsLockedAlloc::AreaSize(area), 4096u);
    area[4095] = 1;
    OsLockedAlloc::Free(area);
    EXPECT_EQ(OsLockedAlloc::Alloc(0), nullptr);
}

TEST(OsLockedAllocTest, BufAllocAlignsItsBufferInsideItsArea)
{
    struct Case {
        uint32_t size;
        uint32_t alignment;
        size_t area;
    };
    // Up to 4096 the page start already meets the alignment, so the area is just the size rounded
    // up. For 8192 it may not, and the area grows to 12288 to leave room for moving the buffer up.
    const Case cases[] = {{100, 4096, 4096}, {196608, 4096, 196608}, {7, 2, 4096}, {100, 8192, 12288}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        auto *buf = new BufAlloc(c.size, c.alignment, 0, 0);
        buf->vIncRefCount();
        char *b = buf->GetBuffer();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % c.alignment, 0u);
        EXPECT_EQ(OsLockedAlloc::AreaSize(b), c.area);
        EXPECT_EQ(OsLockedAlloc::AreaStart(b + c.size - 1), buf->GetArea());
        b[c.size - 1] = 'x';
        // Fetched before the release, so the last check does not go through buf.
        void *area = buf->GetArea();
        buf->vDecRefCount();  // the last reference: the area goes with it
        EXPECT_EQ(OsLockedAlloc::AreaSize(area), 0u);
    }
}

}  // namespace
