/*
 * Tests message queues, the variant that counts tick messages, and the timers that post into them.
 * The plain queue tests use real threads and short real waits, while the timer tests step the tick
 * by hand, so the number of timer runs is exact. A timeout of 0 waits without limit, -1 polls, and
 * a positive value is in microseconds. Semaphores are set up before queues and taken down after
 * them. The last test stops a task that waits on two queues, which needs the wait to end with an
 * error instead of going on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "TickFixture.h"
#include "platform/Clock.h"
#include "platform/Port.h"
#include "rtx/RTXFunctionTimer.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"

using morva::test::LogCapture;
using morva::test::Logged;
using morva::test::TickTest;
using morva::test::WaitForLog;

namespace {

RTXMessage Message(uint16_t a, uint16_t b, uintptr_t w0, uintptr_t w1 = 0, uintptr_t w2 = 0)
{
    RTXMessage m;
    m.half[0] = a;
    m.half[1] = b;
    m.word[0] = w0;
    m.word[1] = w1;
    m.word[2] = w2;
    return m;
}

// Compares field by field because the structure can contain padding: two 16-bit halves take 4
// bytes, and pointer-sized words of 8 bytes then start at offset 8. A memory comparison would
// include those undefined bytes.
bool Same(const RTXMessage &a, const RTXMessage &b)
{
    return a.half[0] == b.half[0] && a.half[1] == b.half[1] && a.word[0] == b.word[0] && a.word[1] == b.word[1] &&
           a.word[2] == b.word[2];
}

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RTXSemaphore::Init();
        RTXQueue::Init();
    }
    void TearDown() override
    {
        // The reverse of the order in SetUp.
        RTXQueue::Quit();
        RTXSemaphore::Quit();
    }
};

TEST(RTXMessageLayout, HalvesLeadAndWordsHoldPointers)
{
    EXPECT_EQ(offsetof(RTXMessage, half), 0u);
    EXPECT_EQ(sizeof(RTXMessage::half[0]), 2u);
    EXPECT_EQ(sizeof(RTXMessage::word[0]), sizeof(void *));
}

TEST_F(QueueTest, MessagesArriveIntactAndInOrder)
{
    RTXQueue queue("TestQueue", 4);
    EXPECT_EQ(queue.QueueSize(), 4);
    EXPECT_EQ(RTXQueue::GetQueue(queue.ID()), &queue);
    int local = 0;
    // These values show a cut or a sign error in transport: a real pointer, all bits set, and a
    // word with its highest and lowest bit set. On a 32-bit build the mask leaves just the lowest
    // bit.
    RTXMessage first = Message(0xBEEF, 5, uintptr_t(&local), UINTPTR_MAX, 0x8000000000000001ull & UINTPTR_MAX);
    RTXMessage second = Message(1, 2, 3, 4, 5);
    ASSERT_EQ(queue.SendMessage(first, 0), 0);
    ASSERT_EQ(RTXQueue::SendMessage(&queue, second, -1), 0);
    EXPECT_EQ(queue.MessageCount(), 2);

    RTXMessage out;
    ASSERT_EQ(RTXQueue::ReceiveMessage(&queue, out, 0), 0);
    EXPECT_TRUE(Same(out, first));
    EXPECT_EQ(reinterpret_cast<int *>(out.word[0]), &local);
    // This form returns the number of bytes received on success, where ReceiveMessage returns 0.
    EXPECT_EQ(queue.ReceiveBeMessage(out, -1), long(sizeof(RTXMessage)));
    EXPECT_TRUE(Same(out, second));
}

TEST_F(QueueTest, PollBlockAndTimeout)
{
    LogCapture log;
    RTXQueue queue("Small", 1);
    RTXMessage m = Message(1, 1, 1);
    // The nines mark the caller's buffer, so a failed receive that writes into it is noticed.
    RTXMessage out = Message(9, 9, 9);
    // Empty: a poll returns at once, a timed wait times out; neither is
    // reported, and the caller's message is left alone.
    EXPECT_EQ(queue.ReceiveMessage(out, -1), B_WOULD_BLOCK);
    int64_t start = platform::MonotonicMicros();
    EXPECT_EQ(queue.ReceiveMessage(out, 20000), B_TIMED_OUT);
    // Checks the lower bound alone; how late a thread wakes up depends on the load of the machine.
    EXPECT_GE(platform::MonotonicMicros() - start, 20000);
    EXPECT_TRUE(Same(out, Message(9, 9, 9)));

    // Full: a polling send is not reported, a timed one is.
    ASSERT_EQ(queue.SendMessage(m, 0), 0);
    EXPECT_EQ(queue.SendMessage(m, -1), B_WOULD_BLOCK);
    EXPECT_FALSE(Logged(log, "RTXQueue::SendMessage"));
    EXPECT_EQ(queue.SendMessage(m, 10000), B_TIMED_OUT);
    EXPECT_TRUE(Logged(log, "RTXQueue::SendMessage [Small]"));

    // A blocking receive waits for the sender.
    ASSERT_EQ(queue.ReceiveMessage(out, 0), 0);
    // The pause gives the main thread time to block in its receive. Should the message come first,
    // the receive still succeeds, so the result does not depend on timing.
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        queue.SendMessage(Message(7, 7, 7), 0);
    });
    EXPECT_EQ(queue.ReceiveMessage(out, 0), 0);
    sender.join();
    EXPECT_TRUE(Same(out, Message(7, 7, 7)));
}

TEST_F(QueueTest, ConsumeAllEmptiesTheQueue)
{
    RTXQueue queue("Q", 8);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(queue.SendMessage(Message(0, 0, uintptr_t(i)), -1), 0);
    EXPECT_EQ(queue.ConsumeAll(), 0);
    EXPECT_EQ(queue.MessageCount(), 0);
}

TEST_F(QueueTest, RegistryForgetsDeletedQueuesAndBadSizesFailCleanly)
{
    // Kept outside the block so that the ID can be looked up after its queue is gone.
    int id;
    {
        RTXQueue queue("Gone", 2);
        id = queue.ID();
        // The queue is destroyed with a message still in it.
        ASSERT_EQ(queue.SendMessage(Message(1, 1, 1), -1), 0);
    }
    EXPECT_EQ(RTXQueue::GetQueue(id), nullptr);
    EXPECT_EQ(RTXQueue::GetQueue(-5), nullptr);

    LogCapture log;
    // A port of size 0 cannot be created. The object exists all the same, with a negative ID, and
    // its calls return an error.
    RTXQueue zero("Zero", 0);
    EXPECT_LT(zero.ID(), 0);
    EXPECT_EQ(zero.QueueSize(), 0);
    RTXMessage out;
    EXPECT_EQ(zero.SendMessage(Message(1, 1, 1), -1), B_BAD_PORT_ID);
    // A timeout of 0 would wait forever on an empty queue, so this also shows that a bad port is
    // noticed before the wait.
    EXPECT_EQ(zero.ReceiveMessage(out, 0), B_BAD_PORT_ID);
    EXPECT_EQ(zero.MessageCount(), B_BAD_PORT_ID);
    EXPECT_TRUE(Logged(log, "RTXQueue::MessageCount"));
    EXPECT_EQ(RTXQueue::SendMessage(nullptr, out, 0), B_BAD_VALUE);
}

TEST_F(QueueTest, ReceiveCTMessageServesTheSecondQueueFirst)
{
    RTXQueue queue("Main", 4), other("Other", 4);
    ASSERT_EQ(queue.SendMessage(Message(1, 0, 1), -1), 0);
    ASSERT_EQ(other.SendMessage(Message(2, 0, 2), -1), 0);
    RTXMessage out;
    // The message to the first queue was sent earlier, but the second queue is looked at first, so
    // 2 comes before 1.
    ASSERT_EQ(RTXQueue::ReceiveCTMessage(&queue, &other, out, 0), 0);
    EXPECT_EQ(out.half[0], 2);
    ASSERT_EQ(RTXQueue::ReceiveCTMessage(&queue, &other, out, 0), 0);
    EXPECT_EQ(out.half[0], 1);
}

TEST_F(QueueTest, ReceiveCTMessageHonoursItsTimeout)
{
    RTXQueue queue("Main", 4), other("Other", 4);
    RTXMessage out = Message(9, 9, 9);
    EXPECT_EQ(RTXQueue::ReceiveCTMessage(&queue, &other, out, -1), B_WOULD_BLOCK);
    int64_t start = platform::MonotonicMicros();
    EXPECT_EQ(RTXQueue::ReceiveCTMessage(&queue, &other, out, 30000), B_TIMED_OUT);
    EXPECT_GE(platform::MonotonicMicros() - start, 30000);
    EXPECT_TRUE(Same(out, Message(9, 9, 9)));

    // A message on either queue wakes a waiter at once.
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        queue.SendMessage(Message(3, 3, 3), 0);
    });
    // The message should arrive after about 5 ms. The limit of five seconds keeps a lost wake-up
    // from hanging the test.
    EXPECT_EQ(RTXQueue::ReceiveCTMessage(&queue, &other, out, 5'000'000), 0);
    sender.join();
    EXPECT_TRUE(Same(out, Message(3, 3, 3)));
}

TEST_F(QueueTest, ReceiveCTMessageReportsAGonePortWithoutAMessage)
{
    RTXQueue queue("Main", 4), other("Other", 4);
    RTXMessage out = Message(9, 9, 9);
    // Starts at 1, which is neither success nor the expected error, so a waiter that stored
    // nothing is noticed.
    std::atomic<int> result{1};
    std::thread waiter([&] { result = RTXQueue::ReceiveCTMessage(&queue, &other, out, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Deletes the port underneath the queue object while the waiter, which has no time limit, is
    // probably blocked on it. It must return with an error and leave its message alone.
    platform::DeletePort(other.ID());
    waiter.join();
    EXPECT_EQ(result.load(), B_BAD_PORT_ID);
    EXPECT_TRUE(Same(out, Message(9, 9, 9)));
}

TEST_F(QueueTest, CombQueueCountsItsTickMessages)
{
    // 12 is the value of word[0] that marks a message as a tick. The size is not given here but
    // comes out as 512.
    RTXCombQueue queue(12, "Comb");
    EXPECT_EQ(queue.QueueSize(), 512);
    // Sending does not raise the count, so it is set by hand. Receiving the tick message lowers it
    // from 2 to 1, and the message with word[0] = 4 leaves it there.
    queue.TickMessageCount(2);
    RTXMessage out;
    ASSERT_EQ(queue.SendMessage(Message(0, 0, 12), -1), 0);
    ASSERT_EQ(queue.SendMessage(Message(0, 0, 4), -1), 0);
    ASSERT_EQ(queue.ReceiveMessage(out, -1), 0);
    EXPECT_EQ(queue.TickMessageCount(), 1);
    ASSERT_EQ(queue.ReceiveMessage(out, -1), 0);  // not a tick
    EXPECT_EQ(queue.TickMessageCount(), 1);
    ASSERT_EQ(queue.SendMessage(Message(0, 0, 12), -1), 0);
    EXPECT_EQ(queue.ConsumeAll(), 0);
    // Discarding messages has to correct the count as well; otherwise a timer that waits for it to
    // reach 0 would stay silent.
    EXPECT_EQ(queue.TickMessageCount(), 0);
    EXPECT_EQ(queue.MessageCount(), 0);
}

// Queue timers run on the timer task with the tick stepped by hand.
using QueueTimerTest = TickTest;

TEST_F(QueueTimerTest, OnlyWhenEmptyTickLeavesAtMostOneWaiting)
{
    RTXQueue queue("Dialog", 64);
    // 20 per second comes to 15 ticks here, as the steps below show. The final 1 makes the timer
    // skip its turn while a message is waiting.
    RTXQueueTimer timer(&queue, Message(0, 5, 0), RTXSystem::FreqToTicks(20, 1), 1, 1);
    timer.Schedule();
    // Ten periods pass, but only the first finds the queue empty.
    ASSERT_TRUE(tick->Advance(15 * 10));
    EXPECT_EQ(queue.MessageCount(), 1);
    RTXMessage out;
    ASSERT_EQ(queue.ReceiveMessage(out, -1), 0);
    EXPECT_EQ(out.half[1], 5);
    ASSERT_TRUE(tick->Advance(14));
    EXPECT_EQ(queue.MessageCount(), 0);
    // The 15th tick since the last check completes the period; at 14 the queue was still empty.
    ASSERT_TRUE(tick->Advance(1));
    EXPECT_EQ(queue.MessageCount(), 1);
    // A turn skipped because a message was waiting is not a dropped tick. Dropped ticks are those
    // that met a full queue, as in the next test.
    EXPECT_EQ(timer.DroppedTicks(), 0);
}

// The function timer takes a plain function without an argument, so its count has to be global.
// The test resets it before use.
std::atomic<int> gOtherTimerRuns{0};
void OtherTimer() { ++gOtherTimerRuns; }

TEST_F(QueueTimerTest, FullQueueNeverHoldsUpTheTimerTask)
{
    LogCapture log;
    gOtherTimerRuns = 0;
    RTXQueue queue("Slow owner", 2);
    // The final 0 makes this timer post on every tick, whether or not messages are waiting.
    RTXQueueTimer flood(&queue, Message(1, 1, 1), 1, 1, 0);
    RTXFunctionTimer other(OtherTimer, 1, 1);
    flood.Schedule();
    other.Schedule();
    // Advance returns only once the timer task has run every tick: a
    // blocked send would make it time out.
    ASSERT_TRUE(tick->Advance(10));
    EXPECT_EQ(gOtherTimerRuns, 10);
    EXPECT_EQ(queue.MessageCount(), 2);
    // The queue holds 2 messages, so of 10 ticks the first 2 are posted and 8 are dropped.
    EXPECT_EQ(flood.DroppedTicks(), 8);
    // One report per run of drops, not one per tick.
    EXPECT_EQ(log.Count("Slow owner"), 1);
}

TEST_F(QueueTimerTest, CombQueueTimerPostsOnlyWhileNoTickWaits)
{
    RTXCombQueue queue(12, "Comb");
    RTXCombQueueTimer timer(&queue, Message(0, 0, 12), 3, 1, 1);
    timer.Schedule();
    // Twelve ticks make four periods of 3. The first posts a tick, and the other three find it
    // still waiting and post nothing.
    ASSERT_TRUE(tick->Advance(12));
    EXPECT_EQ(queue.MessageCount(), 1);
    EXPECT_EQ(queue.TickMessageCount(), 1);
    RTXMessage out;
    ASSERT_EQ(queue.ReceiveMessage(out, -1), 0);
    EXPECT_EQ(queue.TickMessageCount(), 0);
    ASSERT_TRUE(tick->Advance(3));
    EXPECT_EQ(queue.TickMessageCount(), 1);
}

// A task serving two queues, as the controller does.
class TwoQueueTask : public RTXTask {
public:
    // The object keeps plain pointers, so both queues have to outlive the task.
    TwoQueueTask(RTXQueue *a, RTXQueue *b) : RTXTask("TST:Two Queues", 50, 0, 4096), a(a), b(b) {}
    void Main() override
    {
        RTXMessage m;
        while (StopFlag() == 0) {
            // There is no time limit, so an idle task notices the stop request only because the
            // wait is broken off.
            int s = RTXQueue::ReceiveCTMessage(a, b, m, 0);
            if (s == 0)
                ++received;
            else
                result = s;
        }
    }
    RTXQueue *a, *b;
    std::atomic<int> received{0};
    std::atomic<int> result{0};
};

TEST_F(QueueTimerTest, StopAllWakesATaskWaitingOnTwoQueues)
{
    RTXQueue a("A", 4), b("B", 4);
    TwoQueueTask task(&a, &b);
    task.Schedule();
    // One message through the second queue proves that the task is running and serving before it
    // is stopped.
    ASSERT_EQ(b.SendMessage(Message(1, 1, 1), 0), 0);
    int64_t limit = platform::MonotonicMicros() + 5'000'000;
    while (task.received == 0 && platform::MonotonicMicros() < limit)
        std::this_thread::yield();
    EXPECT_EQ(task.received, 1);
    RTXTask::StopAll(1);
    // The interrupted wait stored this status, and the loop then saw the stop flag and ended.
    EXPECT_EQ(task.result, B_INTERRUPTED);
}

}  // namespace
