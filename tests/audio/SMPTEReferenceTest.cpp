// Sample <-> timecode conversions checked against independent peers: an
// exact rational model in Python (fractions) over thousands of random
// positions at every rate code, and libltc's drop-frame frame counting over
// a whole day of frames.
#include "audio/SMPTE.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <ltc.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

const unsigned long kRates[] = {22050, 32000, 44056, 44100, 47952, 48000, 88112, 88200, 95904, 96000, 192000};

struct Query {
    bool set;
    int code;
    int fractional;
    unsigned long rate;
    long long sample;
    int h, m, s, f, sub;
};

TEST(SMPTEReference, AgreesWithExactRationalModel)
{
    std::mt19937_64 rng(20261212);
    std::vector<Query> queries;
    for (int code = 0; code < 8; ++code) {
        int fps = GetMaxSMPTEFrames(code);
        for (unsigned long rate : kRates) {
            for (int fractional = 0; fractional < 2; ++fractional) {
                for (int i = 0; i < 40; ++i) {
                    Query q{};
                    q.set = true;
                    q.code = code;
                    q.fractional = fractional;
                    q.rate = rate;
                    // Mostly within three days, some out to 2^36 samples.
                    long long limit = i % 8 == 0 ? (1LL << 36) : 3LL * 86400 * (long long)rate;
                    q.sample = (long long)(rng() % (unsigned long long)limit);
                    queries.push_back(q);

                    Query g{};
                    g.set = false;
                    g.code = code;
                    g.fractional = fractional;
                    g.rate = rate;
                    g.h = int(rng() % 24);
                    g.m = int(rng() % 60);
                    g.s = int(rng() % 60);
                    g.f = int(rng() % fps);
                    g.sub = int(rng() % 100);
                    queries.push_back(g);
                }
            }
        }
    }
    // The first seconds, where rounding of the first frames shows.
    for (long long sample = 0; sample < 4000; sample += 37)
        queries.push_back(Query{true, 3, 0, 48000, sample, 0, 0, 0, 0, 0});

    morva::test::TempDir dir("smpte");
    {
        std::ofstream in(dir / "queries.txt");
        for (const Query &q : queries) {
            if (q.set)
                in << "S " << q.code << ' ' << q.rate << ' ' << q.sample << '\n';
            else
                in << "G " << q.code << ' ' << q.rate << ' ' << q.h << ' ' << q.m << ' ' << q.s << ' ' << q.f << ' '
                   << q.sub << '\n';
        }
    }
    std::string cmd = std::string("/usr/bin/python3 '") + MORVA_TEST_DATA + "/smpte_reference.py' '" +
                      (dir / "queries.txt") + "' '" + (dir / "answers.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    std::ifstream out(dir / "answers.txt");
    int failures = 0;
    for (const Query &q : queries) {
        std::string line;
        ASSERT_TRUE(std::getline(out, line));
        std::istringstream fields(line);
        if (q.set) {
            int h, m, s, f, sub, tie;
            fields >> h >> m >> s >> f >> sub >> tie;
            SMPTE t(q.code, q.rate, q.sample, q.fractional);
            bool same = t.GetHours() == h && t.GetMinutes() == m && t.GetSeconds() == s && t.GetFrames() == f &&
                        t.GetSubFrames() == sub;
            // Exact arithmetic must always agree; floating point only off a
            // rounding tie.
            if (!same && (q.fractional == 0 || !tie)) {
                ADD_FAILURE() << "code " << q.code << " frac " << q.fractional << " rate " << q.rate << " sample "
                              << q.sample << ": got " << int(t.GetHours()) << ':' << int(t.GetMinutes()) << ':'
                              << int(t.GetSeconds()) << ':' << int(t.GetFrames()) << '.' << int(t.GetSubFrames())
                              << " want " << line;
                ++failures;
            }
        } else {
            long long want;
            int tie;
            fields >> want >> tie;
            SMPTE t(0, q.rate, 0, q.fractional);
            t = SMPTE((unsigned char)q.h, (unsigned char)q.m, (unsigned char)q.s, (unsigned char)q.f,
                      (unsigned char)q.sub, q.code);
            long long got = t.GetSample(q.rate);
            if (got != want && (q.fractional == 0 || !tie)) {
                ADD_FAILURE() << "code " << q.code << " frac " << q.fractional << " rate " << q.rate << " time " << q.h
                              << ':' << q.m << ':' << q.s << ':' << q.f << '.' << q.sub << ": got " << got << " want "
                              << want;
                ++failures;
            }
        }
        if (failures > 20)
            break;
    }
}

// Steps libltc's drop-frame counter through one day of real frames and
// compares each label with the timecode of that frame's first sample, and
// that timecode's sample position with the frame's.
void CheckDayOfDropFrames(int code, unsigned long rate, long long samplesNum, long long samplesDen)
{
    LTCFrame frame;
    ltc_frame_reset(&frame);
    frame.dfbit = 1;
    const long long day = 17982LL * 144;
    int failures = 0;
    for (long long n = 0; n <= day && failures < 10; ++n) {
        // First whole sample of real frame n.
        long long sample = (n * samplesNum + samplesDen - 1) / samplesDen;
        SMPTE t(code, rate, sample, 0);
        SMPTETimecode tc;
        ltc_frame_to_time(&tc, &frame, 0);
        if (t.GetHours() != tc.hours || t.GetMinutes() != tc.mins || t.GetSeconds() != tc.secs ||
            t.GetFrames() != tc.frame) {
            ADD_FAILURE() << "frame " << n << ": " << int(t.GetHours()) << ':' << int(t.GetMinutes()) << ':'
                          << int(t.GetSeconds()) << ':' << int(t.GetFrames()) << " want " << int(tc.hours) << ':'
                          << int(tc.mins) << ':' << int(tc.secs) << ':' << int(tc.frame);
            ++failures;
        }
        SMPTE back(code, rate, 0, 0);
        back = t;
        long long at = back.GetSample(rate);
        // The day's last step comes back to midnight, sample 0.
        long long nearest = n == day ? 0 : (2 * n * samplesNum + samplesDen) / (2 * samplesDen);
        if (at != nearest) {
            ADD_FAILURE() << "frame " << n << " at " << sample << " comes back at " << at << " want " << nearest;
            ++failures;
        }
        ltc_frame_increment(&frame, 30, LTC_TV_525_60, LTC_NO_PARITY);
    }
}

TEST(SMPTEReference, DropFrameNumberingAgreesWithLibltc)
{
    // 29.97 drop frame: 1601.6 samples a frame at 48000 Hz.
    CheckDayOfDropFrames(3, 48000, 16016, 10);
    // 30 drop frame: whole 1600-sample frames.
    CheckDayOfDropFrames(4, 48000, 1600, 1);
}

}  // namespace
