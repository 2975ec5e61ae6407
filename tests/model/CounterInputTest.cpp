// Counters are fed positions from damaged projects and values typed into
// edit fields: whatever comes in, every operation returns without undefined
// behaviour (the sanitizer build aborts on any) and every text fits the
// buffer.
#include "model/FilmCounter.h"
#include "model/MTMCounter.h"
#include "model/SMPTECounter.h"

#include "CounterTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// Runs one counter through its operations under the context and rates its caller has set. The text
// buffer is eight bytes longer than the size promised to the counter and is filled with 'x' before
// a formatting call, so a write just past kTextSize shows up as a changed byte. A failed ASSERT
// leaves only this function; the caller goes on with the next counter.
void Exercise(SampleCounter &c)
{
    // Positions well beyond the timeline's end of time (2^36 samples) either
    // way.
    const long long positions[] = {-(1LL << 40) - 7, -(1LL << 33), -1, 0, 1, (1LL << 31) + 5, 1LL << 36, 1LL << 40};
    char buf[SampleCounter::kTextSize + 8];
    for (long long s : positions) {
        for (int length : {0, 1, 48000}) {
            for (int mode = -1; mode <= 9; ++mode) {
                memset(buf, 'x', sizeof buf);
                c.Format(buf, s, mode, length);
                ASSERT_EQ(buf[SampleCounter::kTextSize], 'x');
                ASSERT_LT(strlen(buf), size_t(SampleCounter::kTextSize));
            }
        }
        memset(buf, 'x', sizeof buf);
        c.FormatWidth(s, buf);
        ASSERT_EQ(buf[SampleCounter::kTextSize], 'x');
        c.SnapBackward(s);
        c.SnapNearest(s);
        c.SnapForward(s);
        // The second argument has the opposite sign and half the size: 2^40 is paired with -2^39,
        // which puts the two 1.5 * 2^40 apart.
        c.SnapFrom(s, -(s / 2));
    }
    const int fields[] = {INT_MIN, -1, 0, 1, 99, 255, 256, INT_MAX};
    for (int a : fields) {
        for (int b : fields) {
            // Alternating the two values brings each of the 64 pairs of extremes into neighbouring
            // fields, INT_MIN beside INT_MAX among them.
            int v[5] = {a, b, a, b, a};
            for (int length : {0, 1, 96000}) {
                c.GetSample(v, length);
                int count = c.GetTotalCount(v, length);
                int w[5];
                c.SetTotalCount(count, w, length);
                // The raw extreme also goes in as a count, so the conversion back is not limited
                // to counts that GetTotalCount returned.
                c.SetTotalCount(a, w, length);
            }
            for (int mode = -1; mode <= 9; ++mode) {
                memset(buf, 'x', sizeof buf);
                c.ValueToText(buf, v, mode, 0);
                ASSERT_EQ(buf[SampleCounter::kTextSize], 'x');
            }
            int w[5];
            c.IntToValue(c.ValueToInt(v), w);
            int x[5] = {b, a, b, a, b};
            c.Add(v, x, 0, 1);
        }
    }
    for (unsigned long units : {0UL, 1UL, 4050000UL, ULONG_MAX / 2048, ULONG_MAX}) {
        memset(buf, 'x', sizeof buf);
        c.Samples2Units(units, buf);
        ASSERT_EQ(buf[SampleCounter::kTextSize], 'x');
    }
    for (int field = -2; field <= 6; ++field) {
        const char *label = nullptr;
        // Null pointers for the four numbers must be accepted, and a label must be set even for a
        // negative field.
        c.SetField(field, nullptr, nullptr, nullptr, nullptr, 0, &label);
        ASSERT_NE(label, nullptr);
    }
}

TEST(CounterInput, ExtremesAreHandled)
{
    morva::test::LogCapture log;  // keeps the snap lines out of the output
    TestContext ctx;
    ctx.startTime = -(1LL << 33);
    ctx.startCount = -1;
    SMPTECounter smpte;
    MTMCounter mtm;
    FilmCounter film;
    for (int rate : {0, 3, 4, 7, -5, 99}) {
        for (int sampleRate : {48000, 44056, 192000, 1}) {
            ctx.rate = rate;
            ctx.frameCalcMode = rate == 3 ? 1 : 0;
            for (SampleCounter *c : {static_cast<SampleCounter *>(&smpte), static_cast<SampleCounter *>(&mtm),
                                     static_cast<SampleCounter *>(&film)}) {
                c->Context(&ctx);
                c->SampleRate(sampleRate);
                Exercise(*c);
            }
        }
    }
    // Extreme tempo and meter.
    mtm.BeatsPerTenMinutes(INT_MAX);
    mtm.BeatsPerBar(INT_MAX / 2);
    mtm.BeatsPerWholeNote(INT_MAX);
    mtm.Recalc();
    Exercise(mtm);
    mtm.BeatsPerTenMinutes(1);
    mtm.BeatsPerBar(1);
    mtm.BeatsPerWholeNote(1);
    mtm.SampleRate(192000);
    Exercise(mtm);
}

}  // namespace
