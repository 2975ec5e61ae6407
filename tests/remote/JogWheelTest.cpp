// The remote unit's jog wheel: 7-bit counts of consecutive replies to
// movements (wrap, clamp), movements to wheel events with their stop event,
// the published position and velocity, and the soloed master's pair
// reports.
#include <gtest/gtest.h>

#include <vector>

#include "RemoteBusEvents.h"
#include "remote/link/RovazUriz.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/rembus/WheelDecoder.h"
#include "settings/Options.h"

namespace {

using morva::test::BusEvents;

class JogWheelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REMBUS_tickCount = 0;
        REMBUS_curWheel = 0;
        REMBUS_curWheelVelocity = 0;
        MORVA_jogWheelFilter = 4;
    }
    // The movements of the wheel events queued for a run of counts.
    std::vector<int> Movements(WheelDecoder &wheel, const std::vector<int> &counts)
    {
        for (size_t i = 1; i < counts.size(); ++i)
            wheel.Process((unsigned char)counts[i - 1], (unsigned char)counts[i]);
        std::vector<int> out;
        for (const auto &e : bus.Take()) {
            EXPECT_EQ(e.type, 3u);
            EXPECT_EQ(e.limit, 20) << "wheel events may be dropped";
            out.push_back(int(e.movement));
        }
        return out;
    }
    BusEvents bus;
};

TEST_F(JogWheelTest, CountsBecomeMovementsAcrossTheWrap)
{
    struct Row {
        const char *what;
        std::vector<int> counts;  // the first pair only primes the decoder
        std::vector<int> movements;
    } const rows[] = {
        {"5 to 3: +2, then its stop", {9, 5, 3, 3, 3}, {2, 0}},
        {"2 to 126: +4 across the wrap", {9, 2, 126}, {4}},
        {"126 to 2: -4 across the wrap", {9, 126, 2}, {-4}},
        {"a jump of 100 taken the other way", {9, 0, 100}, {28}},
        {"a jump nearer the last movement kept and clamped", {9, 90, 70, 0}, {20, 63}},
        {"no movement, no event", {9, 40, 40, 40}, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        WheelDecoder wheel;
        EXPECT_EQ(Movements(wheel, r.counts), r.movements);
    }
}

TEST_F(JogWheelTest, PositionAndVelocityArePublishedWithEachMovement)
{
    WheelDecoder wheel;
    wheel.Process(0, 0);  // primes
    for (int d : {4, 4, 4, 4, 8, 0})
        wheel.Wheel(d);
    const auto events = bus.Take();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(REMBUS_tickCount.load(), 24);
    EXPECT_EQ(REMBUS_curWheel, 24);
    EXPECT_EQ(events[4].counter, 24u) << "the counter is the position";
    // The average of the last four: 4, 4, 8, 0.
    EXPECT_EQ(REMBUS_curWheelVelocity, 4);
    wheel.Wheel(0);
    wheel.Wheel(0);
    wheel.Wheel(0);
    EXPECT_TRUE(bus.Take().empty()) << "one stop event, then none";
    EXPECT_EQ(REMBUS_curWheelVelocity, 0) << "the average falls back to 0";
}

class SoloMaster : public RovazUriz {
public:
    SoloMaster() { Role(true, false, false); }
    bool IsUnsoloed() const override { return true; }
    void SendWheel(signed char movement, signed char average, unsigned long tick) override
    {
        reports.push_back({movement, average, int(tick)});
    }
    struct Report {
        int movement, average, tick;
    };
    std::vector<Report> reports;
};

TEST_F(JogWheelTest, ASoloedMasterSendsOneReportForEveryTwoReplies)
{
    SoloMaster link;
    WheelDecoder wheel;
    wheel.Process(0, 0);
    for (int d : {3, 5, 2, 2, 0, 0})
        wheel.Wheel(d);
    EXPECT_TRUE(bus.Take().empty()) << "nothing queued locally";
    ASSERT_GE(link.reports.size(), 3u);
    // The first report carries the first movement alone (the phase starts
    // there), every later one the sum of two.
    EXPECT_EQ(link.reports[0].movement, 3);
    EXPECT_EQ(link.reports[1].movement, 7);
    EXPECT_EQ(link.reports[2].movement, 2);
    EXPECT_EQ(link.reports.back().tick, 12);
}

}  // namespace
