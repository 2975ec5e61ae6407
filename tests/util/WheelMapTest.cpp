// The jog-wheel and touch-strip scaling and the wheel counter, judged by an
// independent python model of the same formulas in exact integers
// (scripts/wheel_model.py): every speed from -40 to 40 and every position
// from -5 to 135 over ranges that include negative, single-value and the
// narrow ones either side of the -1..+1 rule, in both the int and the long
// forms; then the counter's cases worked by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "util/WheelMap.h"

namespace {

std::string ModelOutput()
{
    const std::string command =
        std::string("/usr/bin/python3 ") + MORVA_SOURCE_DIR + "/tests/util/scripts/wheel_model.py";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
}

TEST(WheelMap, EveryCaseAgreesWithThePythonModel)
{
    const std::string out = ModelOutput();
    ASSERT_FALSE(out.empty()) << "the model did not run";
    std::istringstream lines(out);
    std::string line;
    int cases = 0;
    WheelCounter counter(0, 0, 0);
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        SCOPED_TRACE(line);
        if (kind == "wheel") {
            long speed, lo, hi, raw, expected;
            in >> speed >> lo >> hi >> raw >> expected;
            EXPECT_EQ(Map::WheelLong(speed, lo, hi, raw), expected);
            EXPECT_EQ(Map::Wheel(int(speed), int(lo), int(hi), int(raw)), expected);
        } else if (kind == "strip") {
            long position, lo, hi, expected;
            in >> position >> lo >> hi >> expected;
            EXPECT_EQ(Map::StripLong(position, lo, hi), expected);
            EXPECT_EQ(Map::Strip(int(position), int(lo), int(hi)), expected);
        } else if (kind == "counter") {
            int lo, hi, shift, minCount, maxCount, count;
            in >> lo >> hi >> shift >> minCount >> maxCount >> count;
            counter = WheelCounter(lo, hi, 7);  // the third argument has no lasting effect
            EXPECT_EQ(counter.Shift(), shift);
            EXPECT_EQ(counter.MinCount(), minCount);
            EXPECT_EQ(counter.MaxCount(), maxCount);
            EXPECT_EQ(counter.Count(), count);
        } else if (kind == "add") {
            int steps, count, value;
            in >> steps >> count >> value;
            counter.Add(steps);
            EXPECT_EQ(counter.Count(), count);
            EXPECT_EQ(counter.Value(), value);
        } else if (kind == "value") {
            int v, count, value;
            in >> v >> count >> value;
            counter.Value(v);
            EXPECT_EQ(counter.Count(), count);
            EXPECT_EQ(counter.Value(), value);
        } else {
            ADD_FAILURE() << "unknown model line";
        }
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

TEST(WheelMap, TheWorkedValues)
{
    EXPECT_EQ(Map::Wheel(0, 0, 1000, 0), 25);
    EXPECT_EQ(Map::Wheel(-40, 0, 10, 0), -1);
    EXPECT_EQ(Map::Strip(127, 0, 127), 127);
    EXPECT_EQ(Map::Strip(-5, 3, 9), 3);
}

TEST(WheelCounter, ACounterForZeroToOneStepsInBandsOfSixteen)
{
    WheelCounter c(0, 1, 0);
    EXPECT_EQ(c.Shift(), 4);
    EXPECT_EQ(c.Count(), 15);
    EXPECT_EQ(c.Value(), 0);
    c.Add(1);
    EXPECT_EQ(c.Value(), 1);
    c.Add(100);
    EXPECT_EQ(c.Count(), 31);
    EXPECT_EQ(c.Value(), 1);
    int steps = 0;
    while (c.Value() != 0) {
        c.Add(-1);
        ++steps;
    }
    EXPECT_EQ(steps, 16);
    c.Add(-100);
    EXPECT_EQ(c.Count(), 15);
    EXPECT_EQ(c.Value(), 0);
}

}  // namespace
