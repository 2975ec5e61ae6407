// The engine's counter, offset and tally arithmetic as the controller and
// the play streams rely on it, in one table.
#include <gtest/gtest.h>

#include "engine/ProjectErrors.h"
#include "engine/RI8.h"

namespace {

class TallyEngine : public RI8 {};

TEST(EngineStateCheck, ArithmeticAndTallies)
{
    // The range runs from 1000 to 2000 with both ends included, which is what makes the expected
    // wraps differ by one from plain addition: stepping 30 on from 2000 spends the first step on
    // landing at 1000, so the result is 1029 and not 1030.
    const SampleNumber first(1000), last(2000), d(30);
    struct Case {
        const char *name;
        long long got, want;
    } cases[] = {
        {"counters across the wrap", RI8::SubtractCounters(2, 16777214), 4},
        {"counters back across the wrap", RI8::SubtractCounters(16777214, 2), -4},
        {"counter sum sets bit 23", RI8::AddCounters(8388607, 1), -8388608},
        {"add at the last wraps", (long long)RI8::AddOffset(last, d, first, last), 1000 + 30 - 1},
        {"add up to the last", (long long)RI8::AddOffset(SampleNumber(2000 - 30), d, first, last), 2000},
        {"subtract at the first wraps", (long long)RI8::SubtractOffset(first, d, first, last), 2000 - 30 + 1},
        {"subtract down to the first", (long long)RI8::SubtractOffset(SampleNumber(1030), d, first, last), 1000},
    };
    // The counters behave as signed 24-bit values: 16777214 is two below 2^24, so 2 lies four
    // steps after it, and 8388607 + 1 reaches bit 23 and reads as -8388608.
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;

    ProjectErrors errors;
    // The amount added under 3 is read back under 4, so the two indexes differ by one; 0 gives the
    // same 2.
    errors.AddDiskErrors(3, 2);
    EXPECT_EQ(errors.DiskErrors(4), 2);
    EXPECT_EQ(errors.DiskErrors(0), 2);
    EXPECT_EQ(errors.TotalErrors(4), 2);
    EXPECT_EQ(errors.TotalErrors(0), 2);

    TallyEngine engine;
    engine.IncErrorDiskRead(2);
    EXPECT_EQ(engine.ErrorTotal(), 1);
    EXPECT_EQ(engine.ErrorCritical(), 0);
    EXPECT_EQ(engine.ErrorDiskRead(2), 1);
    // A write error raises the critical tally as well as the total, whereas the read error above
    // raised the total alone.
    engine.IncErrorDiskWrite(2);
    EXPECT_EQ(engine.ErrorTotal(), 2);
    EXPECT_EQ(engine.ErrorCritical(), 1);
    EXPECT_EQ(engine.NewRegions(-1), nullptr);
    EXPECT_EQ(engine.NewRegions(48), nullptr);
}

}  // namespace
