// The engine's singleton base: one instance however many threads ask first,
// a double put in place before the first call, and the test-only reset.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zu2424rt/Global.h"

namespace {

std::atomic<int> gMade{0};

class Counted : public Global<Counted> {
public:
    Counted()
    {
        gMade.fetch_add(1);
        // Slow construction widens the window a racing caller could use
        // to see a half-made instance.
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        ready = true;
    }
    std::atomic<bool> ready{false};
};

TEST(GlobalTest, EightThreadsRacingOnTheFirstCallMakeOneWholeObject)
{
    gMade = 0;
    std::atomic<bool> go{false};
    std::vector<Counted *> seen(8, nullptr);
    std::vector<char> whole(8, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            seen[i] = Global<Counted>::GlobalPointer();
            whole[i] = seen[i]->ready.load();
        });
    go = true;
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(gMade.load(), 1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_TRUE(whole[i]) << "thread " << i << " saw the instance before it was made";
    }
    EXPECT_EQ(Global<Counted>::GlobalPointer(), seen[0]);
    delete seen[0];
    Global<Counted>::ResetGlobalPointerForTest();
}

class Service : public Global<Service> {
public:
    virtual const char *Kind() { return "real"; }
};

class FakeService : public Service {
public:
    const char *Kind() override { return "fake"; }
};

TEST(GlobalTest, ADoubleMadeFirstIsTheInstanceUntilReset)
{
    auto *fake = new FakeService;
    EXPECT_EQ(Global<Service>::GlobalPointer(), fake);
    EXPECT_STREQ(Global<Service>::GlobalPointer()->Kind(), "fake");
    // A second object does not take the place of the first.
    auto *other = new FakeService;
    EXPECT_EQ(Global<Service>::GlobalPointer(), fake);
    delete other;

    delete fake;
    Global<Service>::ResetGlobalPointerForTest();
    Service *real = Global<Service>::GlobalPointer();
    ASSERT_NE(real, nullptr);
    EXPECT_STREQ(real->Kind(), "real");
    delete real;
    Global<Service>::ResetGlobalPointerForTest();
}

}  // namespace
