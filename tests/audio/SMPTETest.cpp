#include "audio/SMPTE.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string Text(const SMPTE &t)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d.%02d", t.GetHours(), t.GetMinutes(), t.GetSeconds(), t.GetFrames(),
             t.GetSubFrames());
    return buf;
}

// A value at a rate with exact (rational) sample conversions.
SMPTE Exact(int rate) { return SMPTE(rate, 48000, 0, 0); }

SMPTE ExactTime(int h, int m, int s, int f, int sub, int rate)
{
    SMPTE t = Exact(rate);
    t = SMPTE(h, m, s, f, sub, rate);
    return t;
}

TEST(SMPTERates, TablesAndOutOfRangeCodes)
{
    const int fps[8] = {24, 25, 30, 30, 30, 30, 24, 24};
    for (int code = 0; code < 8; ++code)
        EXPECT_EQ(GetMaxSMPTEFrames(code), fps[code]) << code;
    EXPECT_DOUBLE_EQ(double(GetExactSMPTEFrequency(3)), 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(double(GetCoarseSMPTEFrequency(6)), 23.976);
    for (int code : {-1, 8, 1000}) {
        EXPECT_EQ(GetMaxSMPTEFrames(code), 30);
        EXPECT_EQ(double(GetExactSMPTEFrequency(code)), 30.0);
        EXPECT_EQ(double(GetCoarseSMPTEFrequency(code)), 30.0);
    }
}

TEST(SMPTEValue, ConstructionClampsAndCopies)
{
    SMPTE d;
    EXPECT_EQ(Text(d), "00:00:00:00.00");
    EXPECT_EQ(d.GetRate(), 5);
    EXPECT_EQ(d.GetFractional(), 1);

    SMPTE c(24, 70, 70, 40, 120, 1);
    EXPECT_EQ(Text(c), "23:59:59:24.99");
    EXPECT_TRUE(c.IsValid());

    // A copy always converts through the floating-point path; assignment
    // keeps the target's own choice.
    SMPTE exact = Exact(5);
    EXPECT_EQ(exact.GetFractional(), 0);
    SMPTE copy(exact);
    EXPECT_EQ(copy.GetFractional(), 1);
    exact = c;
    EXPECT_EQ(exact.GetFractional(), 0);
    EXPECT_FALSE(exact != c);
    const SMPTE &self = exact;  // assigned to itself, as a caller would
    exact = self;
    EXPECT_EQ(Text(exact), "23:59:59:24.99");

    SMPTE other = c;
    other.SetRate(0);
    EXPECT_TRUE(other != c);
}

TEST(SMPTEValue, SettersClampAndReport)
{
    SMPTE t(1, 2, 3, 4, 5, 1);
    EXPECT_EQ(t.SetHours(23), 0);
    EXPECT_EQ(t.SetHours(24), 1);
    EXPECT_EQ(t.GetHours(), 23);
    EXPECT_EQ(t.SetMinutes(60), 1);
    EXPECT_EQ(t.GetMinutes(), 59);
    EXPECT_EQ(t.SetSeconds(200), 1);
    EXPECT_EQ(t.GetSeconds(), 59);
    EXPECT_EQ(t.SetFrames(25), 1);
    EXPECT_EQ(t.GetFrames(), 24);
    EXPECT_EQ(t.SetSubFrames(100), 1);
    EXPECT_EQ(t.GetSubFrames(), 99);

    // SetRate does not clamp: frame 29 at 24 fps stays until FixTime.
    SMPTE u(0, 0, 0, 29, 0, 5);
    u.SetRate(0);
    EXPECT_FALSE(u.IsValid());
    EXPECT_EQ(u.GetFrames(), 29);
    EXPECT_EQ(u.FixTime(), 1);
    EXPECT_EQ(u.GetFrames(), 23);
    EXPECT_EQ(u.FixTime(), 0);

    // Frame labels that drop-frame counting skips are still valid values.
    EXPECT_TRUE(SMPTE(0, 1, 0, 0, 0, 3).IsValid());
}

TEST(SMPTEValue, FrameCountsWrapWithinOneDay)
{
    SMPTE t(0, 0, 0, 0, 0, 1);
    t.SetTotalFrames(-1);
    EXPECT_EQ(Text(t), "23:59:59:24.00");
    // Far below zero still lands inside the day.
    t.SetTotalFrames(-25L * 86400 * 3 - 1);
    EXPECT_EQ(Text(t), "23:59:59:24.00");
    t.SetTotalFrames(25L * 86400 + 26);
    EXPECT_EQ(Text(t), "00:00:01:01.00");
    EXPECT_EQ(t.GetTotalFrames(), 26);

    SMPTE n(3600L * 30 + 61);
    EXPECT_EQ(Text(n), "01:00:02:01.00");
    EXPECT_EQ(n.GetRate(), 5);
    EXPECT_EQ(n.GetTotalFrames(), 3600L * 30 + 61);

    SMPTE a(10, 0, 0, 5, 50, 5);
    a.AddFrame(1);
    EXPECT_EQ(Text(a), "10:00:00:06.00");
    a.IncFrame();
    EXPECT_EQ(Text(a), "10:00:00:07.00");
    a.AddSecond(-1);
    EXPECT_EQ(Text(a), "09:59:59:07.00");
    a.AddMinute(2);
    EXPECT_EQ(Text(a), "10:01:59:07.00");
    a.AddHour(15);
    EXPECT_EQ(Text(a), "01:01:59:07.00");
    a.AddFrame(LONG_MIN);
    EXPECT_TRUE(a.IsValid());
}

TEST(SMPTEValue, SubframeArithmetic)
{
    SMPTE t(1, 0, 0, 10, 0, 5);
    t.AddSubFrame(-1);
    EXPECT_EQ(Text(t), "01:00:00:09.99");
    t.AddSubFrame(102);
    EXPECT_EQ(Text(t), "01:00:00:11.01");
    SMPTE z(0, 0, 0, 0, 0, 5);
    z.AddSubFrame(-101);
    EXPECT_EQ(Text(z), "23:59:59:28.99");

    // Sum and difference, the other value's fields read at this rate.
    SMPTE a(23, 59, 59, 20, 60, 1);
    SMPTE b(0, 0, 1, 4, 50, 5);
    a += b;
    EXPECT_EQ(Text(a), "00:00:01:00.10");
    a -= b;
    EXPECT_EQ(Text(a), "23:59:59:20.60");
    SMPTE fr(0, 0, 0, 26, 0, 5);  // 26 frames, more than a 25 fps second
    SMPTE s = SMPTE(0, 0, 0, 0, 0, 1) + fr;
    EXPECT_EQ(Text(s), "00:00:01:01.00");
    EXPECT_EQ(Text(SMPTE(0, 0, 0, 0, 0, 1) - SMPTE(0, 0, 0, 0, 1, 1)), "23:59:59:24.99");
    EXPECT_EQ((SMPTE(0, 0, 0, 0, 0, 1) - fr).GetFractional(), 1);
}

TEST(SMPTESamples, DropFrameNumbering)
{
    // 29.97 drop frame at 48000 Hz, exact arithmetic.
    SMPTE t = Exact(3);
    t.SetSample(48000, 0);
    EXPECT_EQ(Text(t), "00:00:00:00.00");
    // Real frame 1800 starts at 1800 * 1601.6 samples.
    t.SetSample(48000, 2882880);
    EXPECT_EQ(Text(t), "00:01:00:02.00");
    t.SetSample(48000, 2882880 - 1602);
    EXPECT_EQ(Text(t), "00:00:59:29.00");
    // Real frame 17982 (1601.6 samples each) is minute 10, frame 0.
    t.SetSample(48000, 28799972);
    EXPECT_EQ(Text(t), "00:10:00:00.00");

    SMPTE g = ExactTime(0, 1, 0, 2, 0, 3);
    EXPECT_EQ(g.GetSample(48000), 2882880);
    SMPTE f(0, 1, 0, 2, 0, 3);  // floating-point path agrees
    EXPECT_EQ(f.GetSample(48000), 2882880);

    // 30 drop frame counts whole 1600-sample frames with the same labels.
    SMPTE d = Exact(4);
    d.SetSample(48000, 1800LL * 1600);
    EXPECT_EQ(Text(d), "00:01:00:02.00");
    // A day of real frames comes back to midnight.
    d.SetSample(48000, 2589408LL * 1600);
    EXPECT_EQ(Text(d), "00:00:00:00.00");
}

TEST(SMPTESamples, PulledDownRatesAndNonDrop)
{
    SMPTE t = Exact(2);
    t.SetSample(48000, 48048);
    EXPECT_EQ(Text(t), "00:00:01:00.00");
    // 47952 Hz at 29.97: the two 1000/1001 cancel, 48000 samples are 30
    // frames.
    t.SetSample(47952, 48000);
    EXPECT_EQ(Text(t), "00:00:01:00.00");
    EXPECT_EQ(ExactTime(0, 0, 1, 0, 0, 2).GetSample(47952), 48000);
    // 44056 Hz stands for 44100 x 1000/1001: 44100 samples last 1.001
    // seconds, 30.03 frames at 30 fps.
    t.SetRate(5);
    t.SetSample(44056, 44100);
    EXPECT_EQ(Text(t), "00:00:01:00.03");
    // Twice the pulled-down rate is pulled down too.
    t.SetSample(88112, 88200);
    EXPECT_EQ(Text(t), "00:00:01:00.03");

    SMPTE u(1, 2, 3, 4, 5, 1);
    EXPECT_EQ(u.GetSample(48000), (3723LL * 25 + 4) * 1920 + 96);
    SMPTE v(1, 48000, (3723LL * 25 + 4) * 1920 + 96, 1);
    EXPECT_EQ(Text(v), "01:02:03:04.05");
}

TEST(SMPTESamples, UnusualInputStaysSafe)
{
    SMPTE t = Exact(5);
    // No sample rate: the time is zero, not a division fault.
    t.SetSample(0, 123456);
    EXPECT_EQ(Text(t), "00:00:00:00.00");
    SMPTE f(5, 0, 123456, 1);
    EXPECT_EQ(Text(f), "00:00:00:00.00");
    EXPECT_EQ(SMPTE(1, 0, 0, 0, 0, 5).GetSample(0), 0);

    // Before zero: one frame early is the last frame of the day.
    t.SetSample(48000, -1600);
    EXPECT_EQ(Text(t), "23:59:59:29.00");
    SMPTE g(5, 48000, -1600, 1);
    EXPECT_EQ(Text(g), "23:59:59:29.00");

    // Far beyond one day: the whole days drop out exactly.
    long long day = 48000LL * 86400;
    t.SetSample(48000, 40 * day + 1600 * 7);
    EXPECT_EQ(Text(t), "00:00:00:07.00");
    SMPTE h(5, 48000, 40 * day + 1600 * 7, 1);
    EXPECT_EQ(Text(h), "00:00:00:07.00");
    t.SetSample(48000, LLONG_MAX);
    EXPECT_TRUE(t.IsValid());
    SMPTE m(5, 48000, LLONG_MIN, 1);
    EXPECT_TRUE(m.IsValid());

    // Rate codes outside the table count at 30 fps.
    SMPTE o = Exact(42);
    o.SetSample(48000, 48000 + 1600);
    EXPECT_EQ(Text(o), "00:00:01:01.00");
}

}  // namespace
