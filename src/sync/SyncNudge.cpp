/*
 * Turns a run of measured sync errors into single steps up or down a table of clock offsets. Step
 * finds the current row through RowOf, scales its limits with Bound and moves by at most one row,
 * however large the error. A state is a signed row number with 0 in the middle, so it only has
 * meaning with the table it was reached in.
 */
#include "sync/SyncNudge.h"

namespace {

constexpr SyncNudge::Row kMtcRows[] = {
    {-500000, -500, -150}, {-960, -300, -100}, {-480, -100, -50},  {-240, 240, 0},
    {100, 480, 50},        {300, 960, 100},    {500, 500000, 150},
};

constexpr SyncNudge::Row kSmpteRows[] = {
    {-500000, -1250, -2500},
    {-1500, -850, -1000},
    {-1000, -600, -500},
    {-700, -400, -400},
    {-500, -250, -300},
    {-300, -150, -200},
    {-200, -80, -100},
    {-100, -40, -60},
    {-50, -20, -30},
    {-25, -10, -10},
    {-15, 15, 0},
    {10, 25, 10},
    {20, 50, 30},
    {40, 100, 60},
    {80, 200, 100},
    {150, 300, 200},
    {250, 500, 300},
    {400, 700, 400},
    {600, 1000, 500},
    {850, 1500, 1000},
    {1250, 500000, 2500},
};

// Lowest halves the row count, so an odd count is what puts state 0 on the offset-0 row: 21 / 2
// gives -10, and state 0 reads index 10.
static_assert(std::size(kMtcRows) == 7 && std::size(kSmpteRows) == 21);

}  // namespace

std::span<const SyncNudge::Row> SyncNudge::Rows(Table table)
{
    if (table == MtcTable)
        return kMtcRows;
    return kSmpteRows;
}

int SyncNudge::Lowest(Table table) { return -int(Rows(table).size() / 2); }

const SyncNudge::Row &SyncNudge::RowOf(Table table, int state)
{
    std::span<const Row> rows = Rows(table);
    int index = state - Lowest(table);
    if (index < 0)
        index = 0;
    if (index >= int(rows.size()))
        index = int(rows.size()) - 1;
    return rows[size_t(index)];
}

int SyncNudge::Bound(int bound, unsigned long sampleRate)
{
    // In 64 bits: the end rows' ±500000 times a rate would overflow 32.
    return int((long long)bound * (long long)sampleRate / 48000);
}

bool SyncNudge::Step(int error, bool forward, unsigned long sampleRate, Table table)
{
    int next = state;
    // At 48 kHz with the MTC table, an error of 300 in state 0 passes 240 and moves to state 1,
    // which falls back only below 100.
    if (timeInState > 1) {
        const Row &row = RowOf(table, state);
        const int upper = Bound(row.upper, sampleRate);
        const int lower = Bound(row.lower, sampleRate);
        // Backward, the engine's error reads with the opposite sign.
        const bool above = forward ? error > upper : error < -upper;
        const bool below = forward ? error < lower : error > -lower;
        if (above && next < Highest(table))
            ++next;
        else if (!above && below && next > Lowest(table))
            --next;
    }
    const bool changed = next != state;
    if (changed)
        timeInState = 0;
    // Counting starts at the second measurement after a change, when lastState has caught up; the
    // fourth is the first that can move again.
    if (next == lastState && timeInState < kMaxTimeInState)
        ++timeInState;
    lastState = state;
    state = next;
    return changed;
}
