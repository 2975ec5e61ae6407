// The project error counts and the asynchronous clip table.
#include <gtest/gtest.h>

#include "engine/AsyncClipArray.h"
#include "engine/ProjectErrors.h"

// Checks two fixed-size tables through their accessors. The error counts are written by zero-based
// track but read by entry, where entry 0 sums the tracks and track n is entry n + 1. The clip
// table holds a track and a clip per slot, with -1 meaning unset.
TEST(ProjectErrors, AddingToOneKindCountsTrackAndTotals)
{
    ProjectErrors p;
    for (int i = 0; i < ProjectErrors::kEntries; ++i)
        EXPECT_EQ(p.TotalErrors(i) + p.LengthErrors(i) + p.FileErrors(i) + p.XfadeErrors(i) + p.DiskErrors(i), 0);
    p.AddFileErrors(3, 2);
    EXPECT_EQ(p.FileErrors(4), 2);
    EXPECT_EQ(p.FileErrors(0), 2);
    EXPECT_EQ(p.TotalErrors(4), 2);
    EXPECT_EQ(p.TotalErrors(0), 2);
    for (int i = 0; i < ProjectErrors::kEntries; ++i)
        EXPECT_EQ(p.LengthErrors(i) + p.XfadeErrors(i) + p.DiskErrors(i), 0) << i;
    p.AddDiskErrors(47, 1);
    p.AddLengthErrors(0, 5);
    EXPECT_EQ(p.DiskErrors(48), 1);
    // Entry 0 adds up kinds and tracks: 2 file + 1 disk + 5 length = 8.
    EXPECT_EQ(p.TotalErrors(0), 8);
    EXPECT_EQ(p.TotalErrors(1), 5);
    EXPECT_EQ(p.LengthErrors(0), 5);
    // Tracks and indexes outside the tables change and read nothing.
    p.AddXfadeErrors(48, 1);
    // Shifted by one, track -1 would land on entry 0 and corrupt the totals.
    p.AddXfadeErrors(-1, 1);
    EXPECT_EQ(p.XfadeErrors(0), 0);
    EXPECT_EQ(p.TotalErrors(49), 0);
    EXPECT_EQ(p.TotalErrors(-1), 0);
    // This total is set directly, not summed: it reads 7 while the entries add to 8.
    p.TotalProjectErrors(7);
    EXPECT_EQ(p.TotalProjectErrors(), 7);
    p.Reset();
    EXPECT_EQ(p.TotalErrors(0), 0);
    EXPECT_EQ(p.TotalProjectErrors(), 0);
}

TEST(AsyncClipArray, ASlotIsValidOnlyWithTrackAndClip)
{
    AsyncClipArray a;
    for (int s = 0; s < AsyncClipArray::kSlots; ++s) {
        EXPECT_TRUE(a.IsInvalid(s));
        EXPECT_EQ(a.Track(s), -1);
        EXPECT_EQ(a.Clip(s), -1);
    }
    a.Track(5, 2);
    EXPECT_TRUE(a.IsInvalid(5));
    // Clip 0 is a real index, so validity cannot be tested as nonzero.
    a.Clip(5, 0);
    EXPECT_FALSE(a.IsInvalid(5));
    EXPECT_EQ(a.Track(5), 2);
    // Slots outside the table read as empty and take no writes.
    a.Track(48, 1);
    a.Clip(-1, 1);
    EXPECT_TRUE(a.IsInvalid(48));
    EXPECT_TRUE(a.IsInvalid(-1));
}
