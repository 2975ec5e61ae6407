// The MIDI time code output's clock: the worked examples, and whole days at
// 24, 25, 30 and 30 drop frame stepped by 1 and 2 both ways against
// libltc's frame increment and decrement, with the drop-frame numbering of
// every frame judged by an independent numpy model and every total
// round-tripping through its output time.
#include "remote/midi/Timecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/LtcSource.h"
#include "support/TempHome.h"

namespace {

using morva::test::LtcSource;

std::string Text(const Timecode &t)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", t.Hours(), t.Minutes(), t.Seconds(), t.Frames());
    return text;
}

TEST(Timecode, WorkedExamples)
{
    Timecode t;
    EXPECT_EQ(Text(t), "00:00:00:00");
    EXPECT_EQ(t.FPS(), 30);

    // 30 drop frame, stepping by 2 over a minute and a tenth minute.
    EXPECT_EQ(t.SetTimecode(0, 0, 59, 28, 30, 1, 0, 2, 1), 0);
    EXPECT_EQ(t.AddStep(), 0);
    EXPECT_EQ(Text(t), "00:01:00:02");
    EXPECT_EQ(t.SetTimecode(0, 9, 59, 28, 30, 1, 0, 2, 1), 0);
    EXPECT_EQ(t.AddStep(), 0);
    EXPECT_EQ(Text(t), "00:10:00:00");

    // Before the day's start at 25: wrapped, or clamped.
    EXPECT_EQ(t.SetTimecode(0, 0, 0, 0, 25, 0, 0, -2, 1), 0);
    EXPECT_EQ(t.AddStep(), Timecode::kBeforeDayStart);
    EXPECT_EQ(Text(t), "23:59:59:23");
    EXPECT_EQ(t.SetTimecode(0, 0, 0, 0, 25, 0, 0, -2, 0), 0);
    EXPECT_EQ(t.AddStep(), Timecode::kBeforeDayStart);
    EXPECT_EQ(Text(t), "00:00:00:00");

    // Past the day's end at 30: wrapped, or clamped at the last frame.
    EXPECT_EQ(t.SetTimecode(23, 59, 59, 28, 30, 0, 0, 2, 1), 0);
    EXPECT_EQ(t.AddStep(), Timecode::kPastDayEnd);
    EXPECT_EQ(Text(t), "00:00:00:00");
    EXPECT_EQ(t.SetTimecode(23, 59, 59, 28, 30, 0, 0, 2, 0), 0);
    EXPECT_EQ(t.AddStep(), Timecode::kPastDayEnd);
    EXPECT_EQ(Text(t), "23:59:59:29");

    // A dropped number, a time past the day.
    EXPECT_EQ(t.SetTimecode(0, 1, 0, 0, 30, 1, 0, 2, 1), Timecode::kDroppedNumber);
    EXPECT_EQ(Text(t), "00:00:59:28");
    EXPECT_EQ(t.SetTimecode(24, 0, 0, 0, 30, 0, 0, 2, 1), 9);
    EXPECT_EQ(t.SetTimecode(1, 0, 0, 25, 25, 0, 0, 2, 1) & Timecode::kOutOfRange, Timecode::kOutOfRange);

    // Totals of the drop-frame blocks.
    const struct {
        int total;
        const char *time;
    } totals[] = {{1798, "00:00:59:28"}, {1800, "00:01:00:02"}, {17982, "00:10:00:00"}, {2589407, "23:59:59:29"}};
    for (const auto &row : totals) {
        t.SetTimecode(0, 0, 0, 0, 30, 1, row.total, 0, 1);
        EXPECT_EQ(Text(t), row.time) << row.total;
    }

    // A new drop value starts again from the last time given.
    EXPECT_EQ(t.SetTimecode(1, 2, 3, 4, 30, 0, 0, 2, 1), 0);
    for (int i = 0; i < 100; ++i)
        t.AddStep();
    EXPECT_EQ(Text(t), "01:02:09:24");
    EXPECT_EQ(t.SetDrop(1, 0), 0);
    EXPECT_EQ(Text(t), "01:02:09:24");
    EXPECT_EQ(t.SetDrop(1, 1), 0);
    EXPECT_EQ(Text(t), "01:02:03:04");
    EXPECT_EQ(t.Drop(), 1);
}

// Rates the clock does not count are refused, never divided by.
TEST(Timecode, UnsupportedRatesAreRefused)
{
    Timecode t;
    for (int fps : {0, 23, 29, 60, 255}) {
        EXPECT_EQ(t.SetTimecode(1, 0, 0, 0, (unsigned char)fps, 0, 0, 2, 1) & Timecode::kOutOfRange,
                  Timecode::kOutOfRange)
            << fps;
        t.AddStep();
        EXPECT_EQ(Text(t), "01:00:00:02") << fps;
    }
    // Drop counts only at 30: at 25 a drop flag changes nothing.
    EXPECT_EQ(t.SetTimecode(0, 1, 0, 0, 25, 1, 0, 0, 1), 0);
    EXPECT_EQ(t.TotalFrames(), 1500);
}

struct DayRate {
    LtcSource::Rate ltc;
    int fps, drop;
    const char *name;
};
void PrintTo(const DayRate &rate, std::ostream *os) { *os << rate.name; }
const DayRate kRates[] = {{LtcSource::Fps24, 24, 0, "24"},
                          {LtcSource::Fps25, 25, 0, "25"},
                          {LtcSource::Fps30, 30, 0, "30"},
                          {LtcSource::Fps2997Drop, 30, 1, "30 drop"}};

uint32_t Pack(const Timecode &t)
{
    return uint32_t(t.Hours()) << 24 | uint32_t(t.Minutes()) << 16 | uint32_t(t.Seconds()) << 8 | t.Frames();
}

uint32_t Pack(const SMPTETimecode &t)
{
    return uint32_t(t.hours) << 24 | uint32_t(t.mins) << 16 | uint32_t(t.secs) << 8 | t.frame;
}

// libltc's day at a rate: frame n of the day by its increment from
// 00:00:00:00, checked against its decrement walking the day back from
// 00:00:00:00 into the previous day.
std::vector<uint32_t> LibltcDay(const DayRate &rate)
{
    std::vector<uint32_t> day(size_t(Timecode::FramesPerDay(rate.fps, rate.drop)));
    LtcSource src(rate.ltc, 0, 0, 0, 0);
    for (size_t n = 0; n < day.size(); ++n, src.Next())
        day[n] = Pack(src.Time());
    long wrong = 0;
    for (size_t n = day.size(); n-- > 0;) {
        src.Previous();
        if (Pack(src.Time()) != day[n] && wrong++ < 5)
            ADD_FAILURE() << rate.name << " decrement at " << n;
    }
    EXPECT_EQ(wrong, 0) << rate.name;
    return day;
}

// Every frame of a day, stepped by `step` from the day's start (or, going
// back, from its start into the previous day), against libltc's day.
long Sweep(const DayRate &rate, const std::vector<uint32_t> &day, int step)
{
    const int32_t n = int32_t(day.size());
    Timecode t;
    t.SetTimecode(0, 0, 0, 0, (unsigned char)rate.fps, (unsigned short)rate.drop, 0, step, 1);
    long wrong = 0;
    int32_t at = 0;
    for (int32_t i = 0; i < n / std::abs(step); ++i) {
        at = ((at + step) % n + n) % n;
        const int status = t.AddStep();
        const bool wrapped = step > 0 ? at == 0 : i == 0;
        if ((Pack(t) != day[size_t(at)] || (status != 0) != wrapped) && wrong++ < 5)
            ADD_FAILURE() << rate.name << " step " << step << " at " << i << ": " << Text(t) << " status " << status;
        if (step == 1) {
            // The total round-trips through the output time.
            Timecode back;
            const int s = back.SetTimecode(t.Hours(), t.Minutes(), t.Seconds(), t.Frames(), (unsigned char)rate.fps,
                                           (unsigned short)rate.drop, 0, 0, 1);
            if ((s != 0 || back.TotalFrames() != at) && wrong++ < 5)
                ADD_FAILURE() << rate.name << " total " << at << " -> " << Text(t) << " -> " << back.TotalFrames();
        }
    }
    return wrong;
}

class TimecodeDay : public ::testing::TestWithParam<DayRate> {};

TEST_P(TimecodeDay, EveryFrameSteppedBothWaysAgainstLibltc)
{
    const DayRate &rate = GetParam();
    const std::vector<uint32_t> day = LibltcDay(rate);
    for (int step : {1, -1, 2, -2})
        EXPECT_EQ(Sweep(rate, day, step), 0) << rate.name << " step " << step;
}

INSTANTIATE_TEST_SUITE_P(Rates, TimecodeDay, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<DayRate> &info) {
                             return std::string(info.param.drop ? "Drop" : "Fps") + std::to_string(info.param.fps);
                         });

TEST(Timecode, DropFrameNumberingAgainstANumpyModel)
{
    morva::test::TempDir dir;
    const std::string out = dir.Path() + "/dropframe.bin";
    const std::string cmd =
        std::string("/usr/bin/python3 '") + MORVA_TEST_DATA + "/dropframe_reference.py' '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    std::vector<uint32_t> words(size_t(Timecode::FramesPerDay(30, 1)));
    f.read(reinterpret_cast<char *>(words.data()), std::streamsize(words.size() * sizeof(uint32_t)));
    ASSERT_TRUE(f.good());
    Timecode t;
    t.SetTimecode(0, 0, 0, 0, 30, 1, 0, 1, 1);
    long wrong = 0;
    for (size_t total = 0; total < words.size(); ++total) {
        const uint32_t got =
            uint32_t(t.Hours()) << 24 | uint32_t(t.Minutes()) << 16 | uint32_t(t.Seconds()) << 8 | t.Frames();
        if (got != words[total] && wrong++ < 5)
            ADD_FAILURE() << "total " << total << ": " << Text(t) << " for " << std::hex << words[total];
        t.AddStep();
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
