// The priority-inheriting mutex: while a first-in-first-out thread waits
// for it, its normal-priority holder runs at the waiter's priority, so the
// load cannot keep the holder, and with it the waiter, off the processor.
// The kernel shows a task's effective priority in field 18 of its stat
// file: 20 + nice for a normal thread, -1 - level for a real-time one.
// Needs the right to real-time scheduling; skipped without it. The same for
// each lock built on it: the recursive form (which its holder may take
// again), and the checked forms the audio transfer and the debug log use.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/InheritingMutex.h"
#include "platform/Thread.h"
#include "rtx/ThreadSafety.h"
#include "support/WaitUntil.h"

namespace {

// The effective priority the kernel schedules thread `tid` at.
int EffectivePriority(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 1000;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // After the name: the state is field 3, the priority field 18.
    for (int i = 3; i <= 18 && rest >> field; ++i)
        if (i == 18)
            return std::stoi(field);
    return 1000;
}

// The lock kinds, each made as its users make it.
struct Plain {
    platform::InheritingMutex m;
    static constexpr bool kRecursive = false;
};
struct Recursive {
    platform::InheritingMutex m{true};
    static constexpr bool kRecursive = true;
};
struct Checked {
    CheckedInheritingMutex m;
    static constexpr bool kRecursive = false;
};
// A lock that lives as long as the process, as the debug log's do (its
// lock is made at the first take and never freed).
CheckedInheritingRecursiveMutex processLock;
struct CheckedRecursive {
    CheckedInheritingRecursiveMutex &m = processLock;
    static constexpr bool kRecursive = true;
};

template <class Lock>
class InheritingMutex : public ::testing::Test {};
using LockKinds = ::testing::Types<Plain, Recursive, Checked, CheckedRecursive>;
TYPED_TEST_SUITE(InheritingMutex, LockKinds);

TYPED_TEST(InheritingMutex, AHolderRunsAtItsRealTimeWaitersPriority)
{
    constexpr int kLevel = 10;
    TypeParam lock;
    auto &mutex = lock.m;
    std::atomic<pid_t> holderId{0};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        std::lock_guard g(mutex);
        if constexpr (TypeParam::kRecursive) {
            // Taken again by its holder, as a device handed a line prints.
            mutex.lock();
            mutex.unlock();
        }
        holderId = pid_t(syscall(SYS_gettid));
        while (!release.load())
            std::this_thread::yield();
    });
    ASSERT_TRUE(morva::test::WaitUntil([&] { return holderId.load() != 0; }));
    const int normal = EffectivePriority(holderId);

    std::atomic<int> rights{0};  // 1 real-time, -1 refused
    std::thread waiter([&] {
        rights = platform::SetRealTime(platform::CurrentThreadId(), kLevel) == B_OK ? 1 : -1;
        if (rights < 0)
            return;
        std::lock_guard g(mutex);
    });
    ASSERT_TRUE(morva::test::WaitUntil([&] { return rights.load() != 0; }));
    bool boosted = false;
    if (rights > 0)
        boosted = morva::test::WaitUntil([&] { return EffectivePriority(holderId) == -1 - kLevel; });
    const int during = EffectivePriority(holderId);
    release = true;
    holder.join();
    waiter.join();
    if (rights < 0)
        GTEST_SKIP() << "no right to real-time scheduling";
    EXPECT_GT(normal, 0) << "the holder ran real-time before anyone waited";
    EXPECT_TRUE(boosted) << "the holder ran at " << during << " while a level " << kLevel << " thread waited";
}

}  // namespace
