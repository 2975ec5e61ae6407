/*
 * Exercises a bounded first-in, first-out queue of byte records, each carrying an integer code,
 * and checks how its callers block and wake. All but the size test share a fixture whose port
 * holds two records, so a third write has to wait or fail. A timeout of 0 polls, a positive one is
 * in microseconds, and leaving it out waits until the port can serve the call, is deleted or the
 * task is interrupted. The blocking tests start a second thread or task, make it return through
 * one of those events, and join it before reading the result it stored.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/Clock.h"
#include "platform/Port.h"
#include "platform/Thread.h"

using namespace platform;

namespace {

struct Record {
    uint32_t a;
    uint64_t b;
};

class PortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Capacity 2 is what the full-port tests count on: two writes fill the port and the next
        // one finds no room.
        port = CreatePort(2, sizeof(Record), "test port");
        ASSERT_GT(port, 0);
    }
    // The deletion test has already removed the port by now; the second delete then just returns
    // B_BAD_PORT_ID, which is ignored here.
    void TearDown() override { DeletePort(port); }
    port_id port = -1;
};

TEST(PortCreate, RejectsBadSizes)
{
    EXPECT_EQ(CreatePort(0, 16, "x"), B_BAD_VALUE);
    EXPECT_EQ(CreatePort(-3, 16, "x"), B_BAD_VALUE);
    EXPECT_EQ(CreatePort(4, 0, "x"), B_BAD_VALUE);
    // One past each limit, with the other argument valid, so each refusal can come only from the
    // value under test.
    EXPECT_EQ(CreatePort(kMaxPortCapacity + 1, 16, "x"), B_BAD_VALUE);
    EXPECT_EQ(CreatePort(4, kMaxPortRecordSize + 1, "x"), B_BAD_VALUE);
    EXPECT_EQ(PortCount(12345678), B_BAD_PORT_ID);
    EXPECT_EQ(WritePort(12345678, 0, "x", 1, 0), B_BAD_PORT_ID);
}

TEST_F(PortTest, RecordsComeOutInOrderWithCodeAndLength)
{
    Record r1{1, 0x1122334455667788ull}, r2{2, 7};
    ASSERT_EQ(WritePort(port, 10, &r1, sizeof r1, 0), B_OK);
    // Only the first 4 bytes of r2 are sent, which is its field a with the value 2.
    ASSERT_EQ(WritePort(port, 20, &r2, 4, 0), B_OK);
    EXPECT_EQ(PortCount(port), 2);

    Record out{};
    int32_t code = 0;
    EXPECT_EQ(ReadPort(port, &code, &out, sizeof out, 0), int64_t(sizeof r1));
    EXPECT_EQ(code, 10);
    // The comparison covers any padding between the fields too, which works because the port
    // carries raw bytes.
    EXPECT_EQ(std::memcmp(&out, &r1, sizeof r1), 0);
    // A short record reports its own length; a smaller buffer cuts it.
    uint16_t small = 0;
    // The result is 4, the length of the record, though only 2 bytes fit into the buffer. The rest
    // is dropped with the record, so the count below is 0. Finding 2 in those two bytes relies on
    // a little-endian machine.
    EXPECT_EQ(ReadPort(port, &code, &small, sizeof small, 0), 4);
    EXPECT_EQ(code, 20);
    EXPECT_EQ(small, 2);
    EXPECT_EQ(PortCount(port), 0);
}

TEST_F(PortTest, PollsTimeoutsAndOversizedRecords)
{
    Record r{};
    EXPECT_EQ(ReadPort(port, nullptr, &r, sizeof r, 0), B_WOULD_BLOCK);
    int64_t start = MonotonicMicros();
    EXPECT_EQ(ReadPort(port, nullptr, &r, sizeof r, 20000), B_TIMED_OUT);
    // Only the lower bound is checked, since a loaded machine may wake the reader much later.
    EXPECT_GE(MonotonicMicros() - start, 20000);

    char big[sizeof(Record) + 1] = {};
    // The port is empty here, so the refusal is about the record being one byte too long and not
    // about room.
    EXPECT_EQ(WritePort(port, 0, big, sizeof big, 0), B_BAD_VALUE);

    ASSERT_EQ(WritePort(port, 0, &r, sizeof r, 0), B_OK);
    ASSERT_EQ(WritePort(port, 0, &r, sizeof r, 0), B_OK);
    EXPECT_EQ(WritePort(port, 0, &r, sizeof r, 0), B_WOULD_BLOCK);
    EXPECT_EQ(WritePort(port, 0, &r, sizeof r, 20000), B_TIMED_OUT);
    PortInfo info;
    ASSERT_EQ(GetPortInfo(port, &info), B_OK);
    EXPECT_EQ(info.capacity, 2);
    EXPECT_EQ(info.queueCount, 2);
    EXPECT_EQ(info.name, "test port");
}

TEST_F(PortTest, BlockedWriterResumesWhenRoomIsMade)
{
    Record r{};
    ASSERT_EQ(WritePort(port, 0, &r, sizeof r), B_OK);
    ASSERT_EQ(WritePort(port, 0, &r, sizeof r), B_OK);
    // Starts at a value other than B_OK, so the check below passes only if the writer stored its
    // result.
    std::atomic<status_t> result{1};
    std::thread writer([&] {
        Record third{3, 3};
        result = WritePort(port, 3, &third, sizeof third);
    });
    // The outcome is the same whether the writer is already blocked or has not started yet: two
    // records, less one read, plus the third, leaves two.
    ASSERT_GE(ReadPort(port, nullptr, &r, sizeof r), 0);
    writer.join();
    EXPECT_EQ(result.load(), B_OK);
    EXPECT_EQ(PortCount(port), 2);
}

TEST_F(PortTest, DeletionWakesEveryWaiter)
{
    std::atomic<int64_t> readResult{1};
    std::atomic<int32_t> anyResult{1};
    std::thread reader([&] {
        Record r;
        readResult = ReadPort(port, nullptr, &r, sizeof r);
    });
    std::thread waiter([&] {
        port_id ids[1] = {port};
        anyResult = WaitForAnyPort(ids, 1);
    });
    // Let both block (a late starter finds the port gone, which is the
    // same result).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(DeletePort(port), B_OK);
    reader.join();
    waiter.join();
    EXPECT_EQ(readResult.load(), B_BAD_PORT_ID);
    EXPECT_EQ(anyResult.load(), B_BAD_PORT_ID);
    // The id stays invalid after the deletion, so deleting twice is reported and not ignored.
    EXPECT_EQ(DeletePort(port), B_BAD_PORT_ID);
}

TEST_F(PortTest, WaitForAnyPortNamesThePortThatHasARecord)
{
    port_id second = CreatePort(4, 8, "second");
    ASSERT_GT(second, 0);
    port_id ids[2] = {port, second};
    EXPECT_EQ(WaitForAnyPort(ids, 2, 0), B_WOULD_BLOCK);
    EXPECT_EQ(WaitForAnyPort(ids, 2, 10000), B_TIMED_OUT);

    // Neither an index into ids nor the result of the calls above, so a waiter that stored nothing
    // would show.
    std::atomic<int32_t> which{-100};
    std::thread waiter([&] { which = WaitForAnyPort(ids, 2); });
    uint64_t v = 5;
    ASSERT_EQ(WritePort(second, 0, &v, sizeof v), B_OK);
    waiter.join();
    // The answer is the position in ids, here 1 for second, and not the port id itself.
    EXPECT_EQ(which.load(), 1);
    EXPECT_EQ(PortCount(second), 1);  // nothing was read
    DeletePort(second);
}

TEST_F(PortTest, WriteIfEmptyQueuesOnlyIntoAnEmptyPort)
{
    Record first{1, 0x1111}, second{2, 0x2222};
    EXPECT_EQ(WritePortIfEmpty(port, 7, &first, sizeof first), B_OK);
    // A record waits: nothing is queued, and the one waiting is untouched.
    EXPECT_EQ(WritePortIfEmpty(port, 8, &second, sizeof second), B_BUSY);
    EXPECT_EQ(PortCount(port), 1);
    Record out{};
    int32_t code = 0;
    ASSERT_EQ(ReadPort(port, &code, &out, sizeof out, 0), int64_t(sizeof out));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(out.b, 0x1111u);
    EXPECT_EQ(WritePortIfEmpty(port, 8, &second, sizeof second), B_OK);
    EXPECT_EQ(PortCount(port), 1);

    char big[sizeof(Record) + 1] = {};
    EXPECT_EQ(WritePortIfEmpty(12345678, 0, &first, sizeof first), B_BAD_PORT_ID);
    // The port still holds a record here, so getting B_BAD_VALUE instead of B_BUSY shows that the
    // size is checked before the port's emptiness.
    EXPECT_EQ(WritePortIfEmpty(port, 0, big, sizeof big), B_BAD_VALUE);
}

// Every task waiting on a port with another is woken by one write, however
// many there are (a few are copied in place, more spill over).
TEST_F(PortTest, WriteWakesEveryWaiterOfSeveralPorts)
{
    for (const bool ifEmpty : {false, true}) {
        SCOPED_TRACE(ifEmpty ? "write if empty" : "write");
        port_id other = CreatePort(4, 8, "other");
        ASSERT_GT(other, 0);
        constexpr int kWaiters = 6;
        std::atomic<int32_t> which[kWaiters];
        thread_id tids[kWaiters];
        for (int i = 0; i < kWaiters; ++i) {
            which[i] = -100;
            tids[i] = Spawn("any port waiter", 10, [&, i] {
                // The port that gets written stands second, so each waiter must answer 1; the
                // first one stays empty throughout.
                port_id ids[2] = {other, port};
                which[i] = WaitForAnyPort(ids, 2, 10'000'000);
            });
            ASSERT_GT(tids[i], 0);
            Resume(tids[i]);
        }
        // Write only once every waiter is blocked, so each is woken by it.
        for (thread_id tid : tids) {
            ThreadInfo info;
            const int64_t limit = MonotonicMicros() + 5'000'000;
            // The time limit keeps a waiter that never blocks from hanging the test; it then goes
            // on and is judged by the result.
            while (GetThreadInfo(tid, &info) == B_OK && info.state != ThreadState::Receiving &&
                   MonotonicMicros() < limit)
                std::this_thread::yield();
        }
        Record r{3, 3};
        // A single record is enough for all six, because waiting on several ports does not take
        // the record out.
        ASSERT_EQ(ifEmpty ? WritePortIfEmpty(port, 0, &r, sizeof r) : WritePort(port, 0, &r, sizeof r), B_OK);
        for (int i = 0; i < kWaiters; ++i) {
            ASSERT_EQ(Join(tids[i], 10'000'000), B_OK);
            EXPECT_EQ(which[i].load(), 1) << "waiter " << i;
        }
        // Takes the record out again, since the second pass uses WritePortIfEmpty and needs the
        // port empty.
        ASSERT_EQ(ReadPort(port, nullptr, &r, sizeof r, 0), int64_t(sizeof r));
        DeletePort(other);
    }
}

TEST_F(PortTest, InterruptWakesABlockedReader)
{
    std::atomic<int64_t> result{1};
    thread_id tid = Spawn("port reader", 10, [&] {
        Record r;
        result = ReadPort(port, nullptr, &r, sizeof r);
    });
    ASSERT_GT(tid, 0);
    Resume(tid);
    // Interrupt only once the reader is blocked in the port.
    ThreadInfo info;
    int64_t limit = MonotonicMicros() + 5'000'000;
    while (GetThreadInfo(tid, &info) == B_OK && info.state != ThreadState::Receiving && MonotonicMicros() < limit)
        std::this_thread::yield();
    // The read has no timeout and nothing is written, so the interrupt is what ends it; the
    // bounded join turns a missed wake-up into a failure instead of a hang.
    Interrupt(tid);
    ASSERT_EQ(Join(tid, 5'000'000), B_OK);
    EXPECT_EQ(result.load(), B_INTERRUPTED);
}

}  // namespace
