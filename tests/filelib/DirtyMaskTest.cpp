// Dirty masks and the floppy track buffer.
#include <gtest/gtest.h>

#include "filelib/DirtyMask.h"
#include "filelib/TrackBuffer.h"

namespace {

TEST(DirtyMaskTest, CountsAndCopies)
{
    // An item holds eight bits, so nine bits need two items and 64 need eight.
    DirtyMask m(9);
    EXPECT_EQ(m.ItemCount(), 2);
    m.Set(8);
    EXPECT_TRUE(m.IsSet(8));
    m.Set(8);
    EXPECT_EQ(m.IsDirty(), 1) << "set twice, counted once";
    m.Reset(3);
    EXPECT_EQ(m.IsDirty(), 1) << "clearing a clear bit";
    // The arguments are a start and a count: bits 0 to 2 join bit 8, making four.
    m.Set(0, 3);
    EXPECT_EQ(m.IsDirty(), 4);
    m.Set(200);  // beyond the array: nothing
    EXPECT_FALSE(m.IsSet(200));
    EXPECT_EQ(m.IsDirty(), 4);

    // The argument is the destination, and it grows from one item to two to take bit 8.
    DirtyMask shorter(1);
    m.Copy(&shorter);
    EXPECT_EQ(shorter.ItemCount(), 2);
    EXPECT_EQ(shorter.IsDirty(), 4);
    EXPECT_TRUE(shorter.IsSet(8));

    EXPECT_EQ(m.Grow(64), 0);
    EXPECT_EQ(m.ItemCount(), 8);
    EXPECT_TRUE(m.IsSet(8)) << "kept across growth";
    m.Reset();
    EXPECT_EQ(m.IsDirty(), 0);
    m.Copy(nullptr);
}

TEST(TrackBufferTest, UpdateHasNothingToWrite)
{
    TrackBuffer t(nullptr);
    EXPECT_EQ(t.IsDirty(), 0);
    // With nothing dirty, Update reports -1 instead of success.
    EXPECT_EQ(t.Update(), -1);
    EXPECT_EQ(t.SectorsPerTrack(), 1);
}

}  // namespace
