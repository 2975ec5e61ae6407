/*
 * Clears the error tables and books every count four times: in the caller's per-kind table and in
 * the totals, each under the track's own entry and under the sum in entry 0.
 */
#include "engine/ProjectErrors.h"

#include <cstdint>

namespace {
// Counts wrap instead of overflowing.
void Add(int &counter, int n) { counter = int(uint32_t(counter) + uint32_t(n)); }
}  // namespace

void ProjectErrors::Reset()
{
    for (int i = 0; i < kEntries; ++i)
        totalErrors[i] = lengthErrors[i] = fileErrors[i] = xfadeErrors[i] = diskErrors[i] = 0;
    totalProjectErrors = 0;
    totalSysClipErrors = 0;
}

void ProjectErrors::AddErrors(int track, int *table, int n)
{
    if (!table || track < 0 || track + 1 >= kEntries)
        return;
    Add(table[track + 1], n);
    Add(table[0], n);
    Add(totalErrors[track + 1], n);
    Add(totalErrors[0], n);
}
