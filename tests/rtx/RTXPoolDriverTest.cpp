/*
 * Tests the ID pools, the registry that ties IDs to objects, the static driver calls and the
 * memory areas. Misuse of a pool shows up as a log line and not as a return value, so the pool
 * tests hold a log capture and count lines. The driver tests register a probe device under a path,
 * open it through a pattern with hash signs and look at what the probe recorded. The last test
 * stops a task while it uses both kinds of pool, to show that a pool call which cannot get the
 * lock leaves the pool unchanged.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/Status.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXPool.h"
#include "rtx/RTXTask.h"
#include "rtx/RuntimeFixture.h"
#include "sim/DeviceTable.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

using PoolTest = RuntimeTest;

TEST_F(PoolTest, TimerPoolHandsOutAllIdsThenMinusOneAndReusesFreed)
{
    morva::test::LogCapture log;
    // The name is put in front of the word Pool in the log line, which gives TimerPool below.
    RTXPool pool(32, "Timer");
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(pool.NextID(), i);
    // IDs 0 to 31 are taken, so the 33rd request fails with -1 and logs one line.
    EXPECT_EQ(pool.NextID(), -1);
    EXPECT_EQ(log.Count("TimerPool out of IDs!"), 1);
    pool.FreeID(5);
    pool.FreeID(9);
    EXPECT_EQ(pool.NextID(), 5);
    EXPECT_EQ(pool.NextID(), 9);
    // Count is the number of IDs in use: 32 less 2 freed plus 2 taken again. The failed request
    // did not count.
    EXPECT_EQ(pool.Count(), 32);
}

TEST_F(PoolTest, ClaimAndFreeEdgeCases)
{
    morva::test::LogCapture log;
    RTXPool pool(8, "CommPort");
    // With a size of 8 the valid IDs are 0 to 7, so 8 is the first one outside. The log writes IDs
    // as two hexadecimal digits.
    pool.ClaimID(8);
    EXPECT_EQ(log.Count("RTXPool::ClaimID(): Invalid ID=08H"), 1);
    pool.ClaimID(3);
    pool.ClaimID(3);
    EXPECT_EQ(log.Count("RTXPool::ClaimID(): ID in use!=03H"), 1);
    pool.FreeID(-1);
    pool.FreeID(7);  // not in use: ignored
    EXPECT_EQ(pool.Count(), 1);
    // Here validity is a question of range, not of use: 0 is valid although nobody has claimed it.
    // In RTXBeResPool, tested below, an ID is valid only while it is registered.
    EXPECT_TRUE(pool.IsValidID(0));
    EXPECT_FALSE(pool.IsValidID(8));
    EXPECT_EQ(pool.NextID(), 0);
}

TEST_F(PoolTest, ResourcePoolRegistry)
{
    morva::test::LogCapture log;
    RTXBeResPool pool("Queue");
    int a = 1, b = 2;
    pool.ClaimID(100, &a);
    // A claim on a taken ID is refused and the first owner stays. The log shows 100 as 64H, since
    // 6 * 16 + 4 = 100.
    pool.ClaimID(100, &b);
    EXPECT_EQ(log.Count("ID in use!=64H"), 1);
    EXPECT_EQ(pool.Lookup(100), &a);
    EXPECT_TRUE(pool.IsValidID(100));
    EXPECT_EQ(pool.Size(), 1);
    pool.FreeID(100);
    // Freeing twice is harmless: the second call finds nothing and the size stays 0.
    pool.FreeID(100);
    EXPECT_FALSE(pool.IsValidID(100));
    EXPECT_EQ(pool.Size(), 0);
}

namespace {
// Counts opens and keeps the last control command, so a test can tell that a driver call arrived
// at the device. Reads fill the buffer with 0xAB, which differs from the zeros the caller starts
// with.
class ProbeDevice : public sim::Device {
public:
    void Opened() override { ++opens; }
    int64_t Read(void *buffer, size_t size) override
    {
        std::memset(buffer, 0xAB, size);
        return int64_t(size);
    }
    int32_t Control(uint32_t command, void *, size_t size) override
    {
        lastCommand = command;
        lastSize = size;
        return 0;
    }
    std::atomic<int> opens{0};
    uint32_t lastCommand = 0;
    size_t lastSize = 0;
};
}  // namespace

TEST(Driver, HashSignsBecomeUnitAndSubunitDigits)
{
    char out[80];
    struct {
        const char *path;
        int unit, subunit;
        const char *expected;
    } cases[] = {
        {"/dev/misc/morva/tovel/#", 1, 7, "/dev/misc/morva/tovel/1"},
        {"/dev/misc/morva/pellucorpro/#/#", 2, 3, "/dev/misc/morva/pellucorpro/2/3"},
        {"/dev/x/#/#/#", 4, 5, "/dev/x/4/5/#"},
        {"/dev/plain", 9, 9, "/dev/plain"},
    };
    // The first hash sign takes the unit, the second the subunit, and further ones stay. With a
    // single sign the subunit is unused: unit 1 and subunit 7 give tovel/1.
    for (auto &c : cases) {
        RTXDriver::ExpandPath(c.path, c.unit, c.subunit, out, sizeof out);
        EXPECT_STREQ(out, c.expected);
    }
    std::string longPath(120, 'a');
    RTXDriver::ExpandPath(longPath.c_str(), 0, 0, out, sizeof out);
    // The result is cut to the buffer: 79 characters and the terminating zero fill the 80 bytes.
    EXPECT_EQ(std::strlen(out), 79u);
}

TEST(Driver, OpensSimulatedCardByUnit)
{
    auto probe = std::make_shared<ProbeDevice>();
    sim::DeviceTable::Instance().Register("/dev/misc/morva/tovel/1", probe);
    // The last argument is the unit, so the pattern becomes the path registered above.
    int fd = RTXDriver::Open("/dev/misc/morva/tovel/#", 2, 1);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(probe->opens.load(), 1);
    unsigned char buf[4] = {};
    EXPECT_EQ(RTXDriver::Read(fd, buf, 4), 4);
    EXPECT_EQ(buf[3], 0xAB);
    int arg = 0;
    EXPECT_EQ(RTXDriver::Control(fd, 0x1234, &arg, sizeof arg), 0);
    EXPECT_EQ(probe->lastCommand, 0x1234u);
    EXPECT_EQ(RTXDriver::Close(fd), 0);
    EXPECT_LT(RTXDriver::Open("/dev/misc/morva/tovel/#", 2, 2), 0);  // no unit 2
    // The device table is shared by the whole process, so the entry has to go before another test
    // uses the same path.
    sim::DeviceTable::Instance().Unregister("/dev/misc/morva/tovel/1");
}

TEST(Driver, HostFilesAndFolders)
{
    ASSERT_EQ(RTXDriver::PathExists("/"), 1);
    EXPECT_EQ(RTXDriver::PathExists("/no/such/folder"), 0);
    EXPECT_LT(RTXDriver::Open("/no/such/file", 0), 0);
    EXPECT_GT(RTXMemory::InstalledMemory(), 0u);
    EXPECT_EQ(RTXMemory::MaximumMemory(), RTXMemory::InstalledMemory());
    EXPECT_LE(RTXMemory::AvailableMemory(), RTXMemory::MaximumMemory());
    void *address = nullptr;
    // 5000 bytes need two pages of 4096, so the write of 8192 bytes below reaches the very end of
    // the area.
    long area = RTXMemory::CreateArea("buffers", &address, 5000);
    ASSERT_GT(area, 0);
    std::memset(address, 1, 8192);  // rounded up to whole pages
    EXPECT_EQ(RTXMemory::DeleteArea(area), 0);
    EXPECT_LT(RTXMemory::DeleteArea(area), 0);
}

namespace {
// A task that, once asked to end (its waits now fail at once), still tries
// to use the pools it was given.
class EndingPoolUser : public RTXTask {
public:
    EndingPoolUser(RTXBeResPool *registry, RTXPool *ids)
        : RTXTask("PLU:PoolUser", 20, 0, 0), registry(registry), ids(ids)
    {}
    void Main() override
    {
        started = true;
        // Nobody signals this event, so the wait ends only when the task is asked to stop.
        while (!StopFlag())
            event.Wait(0);
        registry->ClaimID(7, this);
        found = registry->Lookup(7);
        id = ids->NextID();
    }
    RTXEvent event{"never"};
    RTXBeResPool *registry;
    RTXPool *ids;
    // Neither 1 here nor 99 below can result from a refused call, so finding nullptr and -1 later
    // proves that Main got as far as the pool calls.
    void *found = reinterpret_cast<void *>(1);
    int id = 99;
    std::atomic<bool> started{false};
};
}  // namespace

TEST_F(PoolTest, AnOperationThatCannotHoldThePoolLockDoesNothing)
{
    morva::test::LogCapture log;
    RTXBeResPool registry("Probe");
    RTXPool ids(4, "Probe");
    {
        EndingPoolUser user(&registry, &ids);
        ASSERT_EQ(user.Schedule(), B_OK);
        // Stopping before Main runs would test nothing, so the test waits for the flag first.
        ASSERT_TRUE(morva::test::WaitUntil([&] { return user.started.load(); }));
        // The results are plain fields without a lock. They may be read after this call because
        // the task has come to its end by then.
        RTXTask::StopAll(1);
        EXPECT_EQ(user.found, nullptr);
        EXPECT_EQ(user.id, -1);
    }
    EXPECT_EQ(registry.Size(), 0);
    EXPECT_EQ(ids.Count(), 0);
    EXPECT_GE(log.Count("Pool not locked, nothing done"), 2);
    // The lock was never given back by a thread that did not hold it: the
    // pools work as before.
    int a = 1;
    registry.ClaimID(7, &a);
    EXPECT_EQ(registry.Lookup(7), &a);
    EXPECT_EQ(ids.NextID(), 0);
}
