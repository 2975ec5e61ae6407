// The sync card's own quarter-frame interrupts: once paced, the card raises
// them while control register 289 (1 on the TB7) enables them, at four a frame of the
// output rate, between the records a test posts, which still come in order;
// switched off it raises none, and the waiter sleeps until a record comes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <vector>

#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDriver.h"
#include "sim/DeviceTable.h"
#include "sim/SyncCard.h"
#include "sim/Unit.h"
#include "support/TempHome.h"

namespace {

constexpr uint32_t kWrite = 17, kWaitInterrupt = 18;

// Each model's unit.conf value, device and quarter-frame control register.
struct Model {
    int syncCard;
    const char *device;
    uint32_t control1;
};

class SyncCardQuarterFrames : public ::testing::TestWithParam<Model> {
protected:
    void SetUp() override
    {
        platform::MakeFolders(platform::UnitRoot());
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = " << GetParam().syncCard << "\ndisk_count = 0\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 1);
        card = std::dynamic_pointer_cast<sim::SyncCard>(sim::DeviceTable::Instance().Find(GetParam().device));
        ASSERT_TRUE(card);
        fd = RTXDriver::Open(GetParam().device, 2, 1, 0);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        RTXDriver::Close(fd);
        sim::Unit::Remove();
    }
    void Control1(uint32_t value)
    {
        uint32_t block[2] = {GetParam().control1, value};
        ASSERT_EQ(RTXDriver::Control(fd, kWrite, block, 2), 0);
    }
    std::array<uint32_t, 6> Next()
    {
        std::array<uint32_t, 6> record{};
        EXPECT_EQ(RTXDriver::Control(fd, kWaitInterrupt, record.data(), 6), 0);
        return record;
    }
    static int64_t Time(const std::array<uint32_t, 6> &r) { return int64_t(uint64_t(r[2]) << 32 | r[1]); }

    morva::test::ScopedUnitHome home;
    std::shared_ptr<sim::SyncCard> card;
    int fd = -1;
};

// At 25 frames a second on a clock 10 times real time, a quarter frame
// every millisecond: never sooner, the records' times rising with them.
TEST_P(SyncCardQuarterFrames, PacedAtFourAFrameWhileEnabled)
{
    card->PaceQuarterFrames(10);
    Control1(0x40 | 0x10);
    const int64_t start = platform::MonotonicMicros();
    std::vector<int64_t> times;
    for (int i = 0; i < 40; ++i) {
        const auto r = Next();
        ASSERT_EQ(r[0], 0x40u) << "record " << i;
        times.push_back(Time(r));
    }
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i], times[i - 1]);
    EXPECT_GE(platform::MonotonicMicros() - start, 40 * 1000 - 1000) << "not sooner than the rate";
    EXPECT_EQ(card->QuarterFramesRaised(), 40);

    // A posted record comes between them, whole.
    card->PostInterrupt({0x20, 7, 0, 1, 2, 3});
    bool posted = false;
    for (int i = 0; i < 10 && !posted; ++i) {
        const auto r = Next();
        posted = r == std::array<uint32_t, 6>{0x20, 7, 0, 1, 2, 3};
        if (!posted) {
            EXPECT_EQ(r[0], 0x40u);
        }
    }
    EXPECT_TRUE(posted);
}

// Switched off, the waiter sleeps (it is not woken with an empty record)
// until the next posted record; the raise that woke it for the change
// gives nothing.
TEST_P(SyncCardQuarterFrames, SwitchedOffTheWaiterSleepsUntilARecord)
{
    card->PaceQuarterFrames(10);
    Control1(0x40);
    EXPECT_EQ(Next()[0], 0x40u);
    Control1(0);
    const int64_t raised = card->QuarterFramesRaised();
    auto waiter = std::async(std::launch::async, [&] { return Next(); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    card->PostInterrupt({0x20, 9, 0, 0, 0, 0});
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get()[1], 9u);
    EXPECT_EQ(card->QuarterFramesRaised(), raised);

    // Switched on while the waiter sleeps: it wakes to the quarter frames.
    auto again = std::async(std::launch::async, [&] { return Next(); });
    EXPECT_EQ(again.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    Control1(0x40);
    ASSERT_EQ(again.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(again.get()[0], 0x40u);
}

// Records posted while nobody waited are each given once, and their raises
// give no empty record afterwards.
TEST_P(SyncCardQuarterFrames, PostedRecordsGiveNoEmptyRecordAfterThem)
{
    for (uint32_t i = 1; i <= 3; ++i)
        card->PostInterrupt({0x20, i, 0, 0, 0, 0});
    for (uint32_t i = 1; i <= 3; ++i)
        EXPECT_EQ(Next()[1], i);
    auto waiter = std::async(std::launch::async, [&] { return Next(); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    card->PostInterrupt({0x20, 4, 0, 0, 0, 0});
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get()[1], 4u);
}

INSTANTIATE_TEST_SUITE_P(Models, SyncCardQuarterFrames,
                         ::testing::Values(Model{1, "/dev/misc/morva/spc/1", 289},
                                           Model{2, "/dev/misc/morva/tb7/1", 1}),
                         [](const auto &info) { return info.param.syncCard == 1 ? "SyncProcessor" : "TB7"; });

}  // namespace
