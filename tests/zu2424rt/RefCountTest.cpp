// Reference counts, alone and shared between threads, and the string
// allocator's marks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "zu2424rt/RefCount.h"
#include "zu2424rt/StringAllocator.h"

namespace {

// These tests check when counted objects die and how a fixed-size string buffer hands out its
// bytes. Both counted types add one to a shared counter in their destructors, so a test sees
// destruction without touching the freed object. Each counting test first sets that counter to
// zero, because it outlives the test.
std::atomic<int> gDestroyed{0};

struct Counted : RefCount {
    ~Counted() override { gDestroyed.fetch_add(1); }
};

struct Shared : BaseProtectedRefCount {
    explicit Shared(CMutex *m) : BaseProtectedRefCount(m) {}
    ~Shared() override { gDestroyed.fetch_add(1); }
};

TEST(RefCountTest, TheLastReferenceDestroys)
{
    gDestroyed = 0;
    auto *a = new Counted;
    // A new object starts at zero, so its creator holds no reference until it takes one.
    EXPECT_EQ(a->RefCountValue(), 0);
    a->vIncRefCount();
    a->vIncRefCount();
    a->vDecRefCount();  // 2 -> 1: lives
    EXPECT_EQ(a->RefCountValue(), 1);
    EXPECT_EQ(gDestroyed.load(), 0);
    a->vDecRefCount();  // 1 -> 0: destroyed
    EXPECT_EQ(gDestroyed.load(), 1);

    CMutex mutex;
    auto *b = new Shared(&mutex);
    b->vIncRefCount();
    b->vIncRefCount();
    b->vDecRefCount();
    EXPECT_EQ(b->RefCountValue(), 1);
    b->vDecRefCount();
    EXPECT_EQ(gDestroyed.load(), 2);
}

TEST(RefCountTest, TwoThreadsSharingAnObjectDestroyItOnce)
{
    gDestroyed = 0;
    CMutex mutex;
    constexpr int kObjects = 2000;
    std::vector<Shared *> objects;
    // Both references exist before either thread runs, so neither thread can bring a count to zero
    // while the other still has work on it.
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(new Shared(&mutex));
        objects.back()->vIncRefCount();  // the first thread's reference
        objects.back()->vIncRefCount();  // the second's
    }
    std::atomic<bool> go{false};
    auto worker = [&] {
        while (!go.load())
            std::this_thread::yield();
        for (Shared *s : objects) {
            // Churn the count, then drop this thread's reference: whichever
            // thread drops last destroys.
            for (int k = 0; k < 3; ++k) {
                // The thread still holds its own reference here, so this pair cannot destroy the
                // object.
                s->vIncRefCount();
                s->vDecRefCount();
            }
            s->vDecRefCount();
        }
    };
    std::thread a(worker), b(worker);
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(gDestroyed.load(), kObjects);
}

TEST(RefCountTest, StringAllocatorHandsOutBytesAndGoesBackToMarks)
{
    StringAllocator strings(64);
    char *a = strings.stralloc(10);
    ASSERT_NE(a, nullptr);
    std::memcpy(a, "012345678", 10);
    const uint32_t mark = strings.strmark();
    EXPECT_EQ(mark, 10u);
    char *b = strings.stralloc(50);
    ASSERT_EQ(b, a + 10);
    // Past the capacity: null, and nothing taken.
    EXPECT_EQ(strings.stralloc(5), nullptr);
    // 10 + 50 = 60 bytes are used, so the refused 5 left the mark alone and exactly 4 still fit.
    EXPECT_EQ(strings.strmark(), 60u);
    EXPECT_NE(strings.stralloc(4), nullptr);
    EXPECT_EQ(strings.stralloc(1), nullptr);
    // In 32-bit arithmetic 64 + 0xFFFFFFFF wraps to 63, which would seem to fit in 64.
    EXPECT_EQ(strings.stralloc(0xFFFFFFFFul), nullptr);
    // Going back to mark 10 frees b's bytes but leaves a's ten untouched.
    strings.strRelease(mark);
    EXPECT_EQ(strings.stralloc(1), b);
    EXPECT_STREQ(a, "012345678");
    strings.strInit();
    EXPECT_EQ(strings.stralloc(64), a);
}

}  // namespace
