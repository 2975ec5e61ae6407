// Time entries judged by an exact rational model: random typed, stepped and
// wheeled entries of the time field's engine on the SMPTE counter's own
// layout, at 44100 and 48000 Hz with 25 frames and 29.97 drop frame; the
// counter's sample of every entry against the model in python's fractions
// (the model the timecode arithmetic itself is judged by).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/SubFieldEntry.h"
#include "model/CounterContext.h"
#include "model/SMPTECounter.h"
#include "support/TempHome.h"

namespace {

class RateContext : public CounterContext {
public:
    explicit RateContext(int code) : code(code) {}
    int SyncTimecodeRate() const override { return code; }

private:
    int code;
};

struct Entry {
    int code;
    unsigned long rate;
    int v[5];
    long long sample;
};

subfield::Table CounterTable(const SMPTECounter &counter)
{
    subfield::Table t;
    t.count = counter.FieldCount(0);
    for (int i = 0; i < t.count; ++i)
        counter.SetField(i, &t.columns[i], &t.digits[i], &t.minima[i], &t.maxima[i], 0, nullptr);
    return t;
}

// A drop-frame label that does not exist (frames 0 and 1 of a minute that is
// not a tenth one): the counter and the model name no real frame for it.
bool Dropped(int code, const int *v) { return (code == 3) && v[2] == 0 && v[1] < 2 && v[3] % 10 != 0; }

// One random entry: typed digits from a random sub-field, or steps and
// wheel moves from a random start.
void RandomEntry(subfield::Entry &e, std::mt19937 &rng)
{
    e.Select(int(rng() % unsigned(e.Count())));
    if (rng() % 2) {
        const int n = 1 + int(rng() % unsigned(e.TotalDigits()));
        for (int i = 0; i < n; ++i)
            e.Digit(int(rng() % 10));
        return;
    }
    for (int i = 0; i < 12; ++i) {
        e.Select(int(rng() % unsigned(e.Count())));
        const int dir = rng() % 2 ? 1 : -1;
        if (rng() % 2)
            e.Step(dir * (rng() % 4 == 0 ? 10 : 1));
        else
            e.WheelTo(e.Value(e.Selected()) + dir);
    }
}

TEST(TimeEntryReference, CounterSamplesOfEntriesMatchTheExactModel)
{
    std::mt19937 rng(20261214);
    std::vector<Entry> entries;
    for (int code : {1, 3}) {
        RateContext ctx(code);
        for (unsigned long rate : {44100ul, 48000ul}) {
            SMPTECounter counter;
            counter.Context(&ctx);
            counter.SampleRate(int(rate));
            subfield::Entry e;
            e.Layout(CounterTable(counter));
            for (int i = 0; i < 300; ++i) {
                RandomEntry(e, rng);
                if (e.FirstOutOfRange() >= 0 || Dropped(code, e.Values())) {
                    e.EndEntry();
                    continue;
                }
                Entry q{code, rate, {}, 0};
                for (int k = 0; k < 5; ++k)
                    q.v[k] = e.Value(k);
                q.sample = counter.GetSample(e.Values(), 0);
                entries.push_back(q);
                e.EndEntry();
            }
        }
    }
    ASSERT_GT(entries.size(), 600u);

    morva::test::TempDir dir("timeentry");
    {
        std::ofstream in(dir / "queries.txt");
        for (const Entry &q : entries)
            in << "G " << q.code << ' ' << q.rate << ' ' << q.v[4] << ' ' << q.v[3] << ' ' << q.v[2] << ' ' << q.v[1]
               << ' ' << q.v[0] << '\n';
    }
    const std::string cmd = std::string("/usr/bin/python3 '") + MORVA_SOURCE_DIR +
                            "/tests/audio/data/smpte_reference.py' '" + (dir / "queries.txt") + "' '" +
                            (dir / "answers.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream out(dir / "answers.txt");
    int failures = 0;
    for (const Entry &q : entries) {
        std::string line;
        ASSERT_TRUE(std::getline(out, line));
        std::istringstream fields(line);
        long long want = 0;
        int tie = 0;
        fields >> want >> tie;
        if (q.sample != want && !tie) {
            ADD_FAILURE() << "code " << q.code << " rate " << q.rate << " " << q.v[4] << ':' << q.v[3] << ':' << q.v[2]
                          << ':' << q.v[1] << '.' << q.v[0] << ": got " << q.sample << " want " << want;
            if (++failures > 10)
                break;
        }
    }
}

}  // namespace
