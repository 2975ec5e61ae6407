/*
 * Checks a list that keeps its items in a chain of blocks, and the wait on several events at once.
 * The list tests read the chain twice, block by block for its shape and by index for its contents,
 * and compare the result with counts worked out by hand or with a vector edited in step. The wait
 * tests run on the runtime fixture and tell the outcomes apart by the returned value: the index of
 * the event taken, 0 for all taken, or a negative code. Where a second thread or task takes part,
 * the tests first wait until RTXWaitingThreads() shows the waiter registered, so the signal or
 * stop meets a wait already under way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Status.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXException.h"
#include "rtx/RTXWait.h"
#include "rtx/RuntimeFixture.h"
#include "rtx/SList.h"
#include "support/WaitUntil.h"

using morva::test::WaitUntil;

namespace {

// The item counts of the list's blocks, checking the chain's invariants.
template <typename T>
std::vector<long> Blocks(const SList<T> &list, long blockSize = 10)
{
    std::vector<long> sizes;
    long total = 0;
    for (auto *node = list.FirstNode(); node; node = node->next) {
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function has one to return.
        EXPECT_GE(node->count, 1);
        EXPECT_LE(node->count, blockSize);
        sizes.push_back(node->count);
        total += node->count;
    }
    EXPECT_EQ(total, list.CountItems());
    return sizes;
}

// Fetches every item by its index, so comparing the result also tests the lookup across block
// borders, which Blocks() does not touch.
std::vector<int> Items(const SList<int> &list)
{
    std::vector<int> out;
    for (long i = 0; i < list.CountItems(); ++i)
        out.push_back(list.GetItem(i));
    return out;
}

// Runs f and gives back the index its bounds exception carries. When f throws nothing, the test is
// marked failed and -12345 comes back, a value that matches none of the expected indexes.
long BoundsValue(const std::function<void()> &f)
{
    try {
        f();
    } catch (const RTXBoundsException &e) {
        EXPECT_EQ(e.Code(), exc::InvalidIndex);
        return long(e.Value());
    }
    ADD_FAILURE() << "no bounds exception";
    return -12345;
}

}  // namespace

TEST(SListTest, RemovingCompactsTheBlocks)
{
    SList<int> list(10);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(list.AddTail(i), i);
    EXPECT_EQ(Blocks(list), (std::vector<long>{10, 10, 5}));
    // Taking 8 from the first block leaves 2, 10 and 5. The 17 items must then sit in two blocks,
    // 10 and 7, not stay spread over three. The call returns the first item removed, here 0.
    EXPECT_EQ(list.RemoveSomeItems(0, 8), 0);
    EXPECT_EQ(Blocks(list), (std::vector<long>{10, 7}));
    std::vector<int> expected;
    for (int i = 8; i < 25; ++i)
        expected.push_back(i);
    EXPECT_EQ(Items(list), expected);
    // Past the end only the items that are there go.
    EXPECT_EQ(list.RemoveItems(15, 100), 23);
    // Index 15 held 8 + 15 = 23. Only it and 24 were left from there on, so 17 - 2 = 15 items
    // stay.
    EXPECT_EQ(list.CountItems(), 15);
    list.MakeEmpty();
    EXPECT_EQ(list.CountItems(), 0);
    EXPECT_EQ(list.FirstNode(), nullptr);
}

// Every operation against a plain vector, over many random steps, with the
// chain's invariants checked after each.
TEST(SListTest, MatchesAVectorUnderRandomEdits)
{
    // A fixed seed gives the same steps on every run, so a failing step number can be reached
    // again.
    std::mt19937 rng(1234);
    SList<int> list(10);
    std::vector<int> model;
    // Each inserted value is new, so a search for a value has one possible match and its index can
    // be compared with the model's.
    int next = 0;
    for (int step = 0; step < 4000; ++step) {
        int op = int(rng() % 7);
        long n = long(model.size());
        switch (op) {
        case 0:
            list.AddTail(next);
            model.push_back(next++);
            break;
        case 1:
            list.AddHead(next);
            model.insert(model.begin(), next++);
            break;
        case 2:
        case 3: {
            // n + 1 choices let the position be n, an insert at the end, and keep the divisor
            // above 0 when the list is empty.
            long at = long(rng() % size_t(n + 1));
            list.InsertItem(next, at);
            model.insert(model.begin() + at, next++);
            break;
        }
        case 4:
            if (n > 0) {
                long at = long(rng() % size_t(n));
                // From 1 to 14 items, so one removal can cross a block of 10 and can also run past
                // the end, where the model is cut off at n.
                long k = 1 + long(rng() % 14);
                EXPECT_EQ(list.RemoveSomeItems(at, k), model[size_t(at)]);
                model.erase(model.begin() + at, model.begin() + std::min(n, at + k));
            }
            break;
        case 5:
            if (n > 0) {
                int victim = model[rng() % size_t(n)];
                long at = list.FindAndRemoveItem(victim);
                // Stops here on a miss, since an index of -1 would reach outside the model below.
                ASSERT_GE(at, 0);
                EXPECT_EQ(model[size_t(at)], victim);
                model.erase(model.begin() + at);
            }
            break;
        case 6:
            if (n > 0) {
                long at = long(rng() % size_t(n));
                list.RemoveItem(at);
                model.erase(model.begin() + at);
            }
            break;
        }
        // The returned sizes are not needed; the call is made for the checks inside it.
        Blocks(list);
        ASSERT_EQ(Items(list), model) << "step " << step << " op " << op;
    }
}

TEST(SListTest, InsertIntoFullBlocks)
{
    // Full block, no successor; full block with a full successor; full block
    // with room in its successor.
    for (int tail : {0, 10, 4}) {
        // With tails of 0, 10 and 4 the list starts as 10, 10 + 10 and 10 + 4 items. Index 3 lies
        // in the full first block each time.
        SList<int> list(10);
        std::vector<int> model;
        for (int i = 0; i < 10 + tail; ++i) {
            list.AddTail(i);
            model.push_back(i);
        }
        list.InsertItem(100, 3);
        model.insert(model.begin() + 3, 100);
        Blocks(list);
        EXPECT_EQ(Items(list), model) << tail;
    }
}

TEST(SListTest, BadIndexesThrowWithTheIndex)
{
    SList<int> empty(10);
    // On an empty list the search throws with index 0; on a filled list a value that is not found
    // gives -1 instead.
    EXPECT_EQ(BoundsValue([&] { empty.FindAndRemoveItem(1); }), 0);
    EXPECT_EQ(BoundsValue([&] { empty.GetItem(0); }), 0);
    SList<int> list(10);
    for (int i = 0; i < 12; ++i)
        list.AddTail(i);
    EXPECT_EQ(BoundsValue([&] { list.GetItem(12); }), 12);
    EXPECT_EQ(BoundsValue([&] { list.GetItem(-1); }), -1);
    // With 12 items an insert at 12 would append, so 13 is the first index refused. For reading
    // and removing, 12 is already too far.
    EXPECT_EQ(BoundsValue([&] { list.InsertItem(7, 13); }), 13);
    EXPECT_EQ(BoundsValue([&] { list.RemoveSomeItems(12, 1); }), 12);
    EXPECT_EQ(BoundsValue([&] { list.GetItemIndex(3, 20); }), 20);
    EXPECT_EQ(list.CountItems(), 12);
}

TEST(SListTest, SearchStartsAtTheGivenIndex)
{
    SList<int> list(10);
    for (int v : {5, 6, 5, 7, 5})
        list.AddTail(v);
    // The start index itself is searched too: the 5s stand at 0, 2 and 4, so starting at 0 finds
    // 0, at 1 finds 2 and at 3 finds 4.
    EXPECT_EQ(list.GetItemIndex(5, 0), 0);
    EXPECT_EQ(list.GetItemIndex(5, 1), 2);
    EXPECT_EQ(list.GetItemIndex(5, 3), 4);
    EXPECT_EQ(list.GetItemIndex(9, 0), -1);
    EXPECT_EQ(list.FindAndRemoveItem(9), -1);
    EXPECT_EQ(list.FindAndRemoveItem(7), 3);
}

TEST(SListTest, CopyAndInsertList)
{
    SList<int> a(10);
    for (int i = 0; i < 15; ++i)
        a.AddTail(i);
    SList<int> b(10);
    b.AddTail(100);
    b.AddTail(101);
    b.InsertList(a, 1);
    // 2 + 15 items: item i of a lands at 1 + i, and 101 moves from index 1 to 16.
    EXPECT_EQ(b.CountItems(), 17);
    EXPECT_EQ(b.GetItem(0), 100);
    EXPECT_EQ(b.GetItem(1), 0);
    EXPECT_EQ(b.GetItem(15), 14);
    EXPECT_EQ(b.GetItem(16), 101);
    b.InsertList(b, -1);  // a list appended to itself
    EXPECT_EQ(b.CountItems(), 34);
    EXPECT_EQ(b.GetItem(33), 101);
    b = a;
    EXPECT_EQ(Items(b), Items(a));
    // Assigned to itself (through a reference, as a caller would).
    const SList<int> &self = b;
    // An assignment that emptied its target before copying would leave nothing here.
    b = self;
    EXPECT_EQ(Items(b), Items(a));
}

using MultipleWaitTest = RuntimeTest;

TEST_F(MultipleWaitTest, NoEvents)
{
    EXPECT_EQ(MultipleObjectsWait(nullptr, 0, false, (unsigned long)-1), -2);
    EXPECT_EQ(MultipleObjectsWait(nullptr, 0, false, 0), -2);  // does not sleep forever
    int64_t t0 = platform::MonotonicMicros();
    // With no events the wait still lasts its whole limit, given in microseconds, before -2 comes
    // back.
    EXPECT_EQ(MultipleObjectsWait(nullptr, 0, true, 20000), -2);
    EXPECT_GE(platform::MonotonicMicros() - t0, 20000);
}

TEST_F(MultipleWaitTest, AnEventThatIsSetIsTakenWithoutWaiting)
{
    // The third argument sets the starting state: b and c begin set, a does not.
    RTXEvent a("a"), b("b", false, true), c("c", false, true);
    RTXEvent *events[] = {&a, &b, &c};
    // Timeout 0 waits without limit: the set event must end it at once.
    EXPECT_EQ(MultipleObjectsWait(events, 3, false, 0), 1);
    // The first wait took b, the lowest set index, and cleared it, so the same call now finds c.
    EXPECT_EQ(MultipleObjectsWait(events, 3, false, 0), 2);
    // Both were taken: a check now finds nothing.
    EXPECT_EQ(MultipleObjectsWait(events, 3, false, (unsigned long)-1), B_TIMED_OUT);
    // A registration left behind would let a later test believe its waiter was ready too early.
    EXPECT_EQ(RTXWaitingThreads(), 0);
}

TEST_F(MultipleWaitTest, TimesOutAfterTheLimit)
{
    RTXEvent a("a");
    RTXEvent *events[] = {&a};
    int64_t t0 = platform::MonotonicMicros();
    EXPECT_EQ(MultipleObjectsWait(events, 1, false, 30000), B_TIMED_OUT);
    EXPECT_GE(platform::MonotonicMicros() - t0, 30000);
}

TEST_F(MultipleWaitTest, ASignalFromAnotherThreadEndsAWaitWithoutLimit)
{
    RTXEvent a("a"), b("b");
    RTXEvent *events[] = {&a, &b};
    std::thread signaller([&] {
        // Signal only once the waiter is registered, so the wake-up itself
        // is what is tested.
        ASSERT_TRUE(WaitUntil([] { return RTXWaitingThreads() > 0; }));
        b.Signal(0, 7);
    });
    EXPECT_EQ(MultipleObjectsWait(events, 2, false, 0), 1);
    signaller.join();
    EXPECT_EQ(RTXWaitingThreads(), 0);
    EXPECT_EQ(b.Wait(-1), B_TIMED_OUT);  // the signal was taken by the wait
}

TEST_F(MultipleWaitTest, WaitForAll)
{
    RTXEvent a("a", false, true), b("b", false, true), never("never");
    RTXEvent *both[] = {&a, &b};
    // A wait for all returns 0 and not an index; the checks after it show that both events were
    // taken.
    EXPECT_EQ(MultipleObjectsWait(both, 2, true, 0), 0);
    EXPECT_EQ(a.Wait(-1), B_TIMED_OUT);
    EXPECT_EQ(b.Wait(-1), B_TIMED_OUT);

    // The first is not there: its failure comes back.
    RTXEvent *firstMissing[] = {&never, &a};
    EXPECT_EQ(MultipleObjectsWait(firstMissing, 2, true, 20000), B_TIMED_OUT);

    // A later one is not there within the limit: -1, and the one already
    // taken is given back with its value.
    a.Signal(0, 42);
    RTXEvent *laterMissing[] = {&a, &never};
    int64_t t0 = platform::MonotonicMicros();
    EXPECT_EQ(MultipleObjectsWait(laterMissing, 2, true, 20000), -1);
    EXPECT_GE(platform::MonotonicMicros() - t0, 20000);
    unsigned value = 0;
    EXPECT_EQ(a.Wait(0, 0, &value, -1), 0);
    EXPECT_EQ(value, 42u);
}

namespace {
// A task that waits without limit on an event nobody signals, so only stopping it can end the
// wait. The result starts at 12345 to tell "not yet returned" from -1, and done is set after it,
// so a true done means the result is final.
class WaitingTask : public RTXTask {
public:
    WaitingTask() : RTXTask("WTT:Waiting", 20, 0, 8192) {}
    void Main() override
    {
        RTXEvent *events[] = {&event};
        result = MultipleObjectsWait(events, 1, false, 0);
        done = true;
    }
    RTXEvent event{"never"};
    std::atomic<long> result{12345};
    std::atomic<bool> done{false};
};
}  // namespace

TEST_F(MultipleWaitTest, StopAllEndsAWaitWithoutLimit)
{
    WaitingTask task;
    task.Schedule();
    ASSERT_TRUE(WaitUntil([] { return RTXWaitingThreads() > 0; }));
    RTXTask::StopAll(1);
    // Read at once, with no further waiting, so StopAll(1) must return only after Main() has
    // finished.
    EXPECT_TRUE(task.done);
    EXPECT_EQ(task.result, -1);
    EXPECT_EQ(RTXWaitingThreads(), 0);
}
