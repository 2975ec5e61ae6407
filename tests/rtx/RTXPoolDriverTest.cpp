#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/Status.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXPool.h"
#include "rtx/RuntimeFixture.h"
#include "sim/DeviceTable.h"
#include "support/LogCapture.h"

using PoolTest = RuntimeTest;

TEST_F(PoolTest, TimerPoolHandsOutAllIdsThenMinusOneAndReusesFreed)
{
    morva::test::LogCapture log;
    RTXPool pool(32, "Timer");
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(pool.NextID(), i);
    EXPECT_EQ(pool.NextID(), -1);
    EXPECT_EQ(log.Count("TimerPool out of IDs!"), 1);
    pool.FreeID(5);
    pool.FreeID(9);
    EXPECT_EQ(pool.NextID(), 5);
    EXPECT_EQ(pool.NextID(), 9);
    EXPECT_EQ(pool.Count(), 32);
}

TEST_F(PoolTest, ClaimAndFreeEdgeCases)
{
    morva::test::LogCapture log;
    RTXPool pool(8, "CommPort");
    pool.ClaimID(8);
    EXPECT_EQ(log.Count("RTXPool::ClaimID(): Invalid ID=08H"), 1);
    pool.ClaimID(3);
    pool.ClaimID(3);
    EXPECT_EQ(log.Count("RTXPool::ClaimID(): ID in use!=03H"), 1);
    pool.FreeID(-1);
    pool.FreeID(7);  // not in use: ignored
    EXPECT_EQ(pool.Count(), 1);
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
    pool.ClaimID(100, &b);
    EXPECT_EQ(log.Count("ID in use!=64H"), 1);
    EXPECT_EQ(pool.Lookup(100), &a);
    EXPECT_TRUE(pool.IsValidID(100));
    EXPECT_EQ(pool.Size(), 1);
    pool.FreeID(100);
    pool.FreeID(100);
    EXPECT_FALSE(pool.IsValidID(100));
    EXPECT_EQ(pool.Size(), 0);
}

namespace {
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
    for (auto &c : cases) {
        RTXDriver::ExpandPath(c.path, c.unit, c.subunit, out, sizeof out);
        EXPECT_STREQ(out, c.expected);
    }
    std::string longPath(120, 'a');
    RTXDriver::ExpandPath(longPath.c_str(), 0, 0, out, sizeof out);
    EXPECT_EQ(std::strlen(out), 79u);
}

TEST(Driver, OpensSimulatedCardByUnit)
{
    auto probe = std::make_shared<ProbeDevice>();
    sim::DeviceTable::Instance().Register("/dev/misc/morva/tovel/1", probe);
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
    long area = RTXMemory::CreateArea("buffers", &address, 5000);
    ASSERT_GT(area, 0);
    std::memset(address, 1, 8192);  // rounded up to whole pages
    EXPECT_EQ(RTXMemory::DeleteArea(area), 0);
    EXPECT_LT(RTXMemory::DeleteArea(area), 0);
}
