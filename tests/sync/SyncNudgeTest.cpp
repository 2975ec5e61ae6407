// The nudge bands: when an error moves the band, how the bounds scale with
// the sync clock's rate, how long a new band holds, and the end bands.
#include <gtest/gtest.h>

#include <vector>

#include "sync/SyncNudge.h"

namespace {

// Measurements of one error from a fresh state; the band after each.
std::vector<int> Bands(int error, bool forward, unsigned long rate, SyncNudge::Table table, int measurements)
{
    SyncNudge n;
    std::vector<int> bands;
    for (int i = 0; i < measurements; ++i) {
        (void)n.Step(error, forward, rate, table);
        bands.push_back(n.State());
    }
    return bands;
}

TEST(SyncNudge, ABandMovesOnlyOnceTheErrorPassesItsFarBound)
{
    using V = std::vector<int>;
    const struct {
        const char *name;
        int error;
        bool forward;
        unsigned long rate;
        SyncNudge::Table table;
        V bands;
    } rows[] = {
        // Band 0 reaches to 15 at 48 kHz: 16 moves up at the third
        // measurement (timeInState above 1), 15 never.
        {"16 at 48k", 16, true, 48000, SyncNudge::SmpteTable, V{0, 0, 1, 1, 1}},
        {"15 at 48k", 15, true, 48000, SyncNudge::SmpteTable, V{0, 0, 0, 0, 0}},
        // At 96 kHz the bound is 30.
        {"30 at 96k", 30, true, 96000, SyncNudge::SmpteTable, V{0, 0, 0, 0, 0}},
        {"31 at 96k", 31, true, 96000, SyncNudge::SmpteTable, V{0, 0, 1, 1, 1}},
        {"-16 at 48k", -16, true, 48000, SyncNudge::SmpteTable, V{0, 0, -1, -1, -1}},
        // Backward the error reads with the opposite sign.
        {"-16 backward", -16, false, 48000, SyncNudge::SmpteTable, V{0, 0, 1, 1, 1}},
        {"16 backward", 16, false, 48000, SyncNudge::SmpteTable, V{0, 0, -1, -1, -1}},
        // The MIDI time code band 0 is ±240.
        {"240 MTC", 240, true, 48000, SyncNudge::MtcTable, V{0, 0, 0, 0, 0}},
        {"241 MTC", 241, true, 48000, SyncNudge::MtcTable, V{0, 0, 1, 1, 1}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Bands(row.error, row.forward, row.rate, row.table, 5), row.bands);
    }
}

TEST(SyncNudge, ANewBandHoldsAtLeastTwoMeasurementsAndTheEndsStay)
{
    // Far beyond every band: the climb pauses after each move.
    const std::vector<int> bands = Bands(1000000, true, 48000, SyncNudge::SmpteTable, 60);
    int holds = 2;  // a fresh state may move at the third measurement
    for (size_t i = 1; i < bands.size(); ++i) {
        if (bands[i] != bands[i - 1]) {
            EXPECT_EQ(bands[i], bands[i - 1] + 1) << i;
            EXPECT_GE(holds, 2) << "measurement " << i;
            holds = 0;
        } else {
            ++holds;
        }
    }
    EXPECT_EQ(bands.back(), 10) << "the top band stays";
    EXPECT_EQ(Bands(-1000000, true, 48000, SyncNudge::MtcTable, 60).back(), -3);
    // The end rows' ±500000 scaled at the highest rates without overflow.
    EXPECT_EQ(SyncNudge::Bound(500000, 192000), 2000000);
    EXPECT_EQ(SyncNudge::Bound(-500000, 96000), -1000000);
}

TEST(SyncNudge, EachBandsOffset)
{
    const struct {
        SyncNudge::Table table;
        int state, offset;
    } rows[] = {
        {SyncNudge::SmpteTable, -10, -2500}, {SyncNudge::SmpteTable, 0, 0},   {SyncNudge::SmpteTable, 1, 10},
        {SyncNudge::SmpteTable, 10, 2500},   {SyncNudge::MtcTable, -3, -150}, {SyncNudge::MtcTable, 1, 50},
        {SyncNudge::MtcTable, 3, 150},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SyncNudge::RowOf(row.table, row.state).offset, row.offset) << row.state;
}

}  // namespace
