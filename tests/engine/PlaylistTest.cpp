// Play-list entries: three words whose flag bits sit beside the samples.
#include <gtest/gtest.h>

#include "engine/Playlist.h"
#include "engine/WaveRecords.h"

TEST(Playlist, FlagsAndSamplesShareTheirWordsWithoutDisturbingEachOther)
{
    Playlist p(ClusterID(3, 0x1234), 100, 40000);
    EXPECT_EQ(p.Cluster().DiskID(), 3u);
    EXPECT_EQ(p.Cluster().RawCluster(), 0x1234u);
    p.InFade(1);
    p.OutFade(1);
    p.PunchOut(1);
    EXPECT_EQ(p.InWord(), 100u | (1u << 23));
    EXPECT_EQ(p.OutWord(), 40000u | (1u << 23) | (1u << 24));
    p.InSample(200);
    p.OutSample(300);
    EXPECT_EQ(p.InSample(), 200u);
    EXPECT_EQ(p.OutSample(), 300u);
    EXPECT_EQ(p.SampleCount(), 100);
    EXPECT_EQ(p.InFade() + p.OutFade() + p.PunchOut(), 3);
    p.OutFade(0);
    EXPECT_EQ(p.OutFade(), 0);
    EXPECT_EQ(p.PunchOut(), 1);
    EXPECT_FALSE(p.IsSilent());
    p.MakeSilent(512);
    EXPECT_TRUE(p.IsSilent());
    EXPECT_EQ(p.SampleCount(), 512);
    EXPECT_EQ(p.PunchOut(), 0);
    EXPECT_EQ(Playlist::NumPlaylists(), 4);
    Playlist empty;
    EXPECT_TRUE(empty.IsSilent());
    EXPECT_EQ(empty.SampleCount(), 0);
}

TEST(WaveRecords, EntryStartsUnknownAndClusterIdKeepsItsFlag)
{
    WaveEntry e(43690);  // samples of one track in a 128 KiB cluster of 24-bit samples
    ASSERT_EQ(e.BufferSize(), 43690 / 512 + 1);
    for (int i = 0; i < e.BufferSize(); ++i)
        ASSERT_EQ(e.DataBuf()[i], 0xFF);
    e.ByteCount(12);
    EXPECT_EQ(e.ByteCount(), 12);
    WaveClusterID c(0x30000010);
    EXPECT_EQ(c.ID(), 0x30000010u);
    EXPECT_EQ(c.Saved(), 0);
    c.Saved(1);
    EXPECT_EQ(c.Saved(), 1);
}
