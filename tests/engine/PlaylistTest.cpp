// Play-list entries: three words whose flag bits sit beside the samples.
#include <gtest/gtest.h>

#include "audio/Playlist.h"
#include "engine/WaveRecords.h"

// The record rules, case by case: whole words on set and get, the flag
// getters answer with the bit itself.
TEST(Playlist, RecordRulesTable)
{
    // The words in and out hold sample and flag bits together. The fade and punch fields are wide
    // because each getter returns the bit in place, such as 1 << 23, not 1.
    struct Case {
        const char *name;
        void (*build)(Playlist &);
        uint32_t in, out;
        unsigned long inFade, outFade, punchOut, count;
        int silent;
    };
    const Case cases[] = {
        {"fresh entry", [](Playlist &) {}, 0, 0, 0, 0, 0, 0, 1},
        {"silence of 1000", [](Playlist &p) { p.MakeSilent(1000); }, 0, 1000, 0, 0, 0, 1000, 1},
        {"flags read as bits 23 and 24",
         [](Playlist &p) {
             // Giving the entry a cluster is what makes it not silent; the rows that never set one
             // expect silent 1.
             p = Playlist(ClusterID(3, 0x1234), 16, 64);
             // Setting flags moves the count too, since it subtracts whole words: 25165888 -
             // 8388624 = 16777264, which is 48 + (1 << 24).
             p.InFade(1);
             p.OutFade(1);
             p.PunchOut(1);
         },
         16u | (1u << 23), 64u | (1u << 23) | (1u << 24), 1ul << 23, 1ul << 23, 1ul << 24,
         (64u | (1u << 23) | (1u << 24)) - (16u | (1u << 23)), 0},
        {"flags cleared: 48 samples",
         [](Playlist &p) {
             p = Playlist(ClusterID(3, 0x1234), 16 | Playlist::kFadeBit,
                          64 | Playlist::kFadeBit | Playlist::kPunchOutBit);
             p.InFade(0);
             p.OutFade(0);
             p.PunchOut(0);
         },
         16, 64, 0, 0, 0, 48, 0},
        {"OutSample clears both flags of its word",
         [](Playlist &p) {
             p = Playlist(ClusterID(1, 2), 5 | Playlist::kFadeBit, 64 | Playlist::kFadeBit | Playlist::kPunchOutBit);
             // The whole out word is replaced, while the in word keeps its fade bit. So 100 -
             // 8388613 wraps in 32 bits to 4286578783.
             p.OutSample(100);
         },
         5u | (1u << 23), 100, 1ul << 23, 0, 0, 100 - (5u | (1u << 23)), 0},
        {"InSample clears the fade-in flag only",
         [](Playlist &p) {
             p = Playlist(ClusterID(1, 2), 5 | Playlist::kFadeBit, 64 | Playlist::kFadeBit);
             p.InSample(7);
         },
         7, 64u | (1u << 23), 0, 1ul << 23, 0, (64u | (1u << 23)) - 7, 0},
        {"punch-in halves keep all 24 bits",
         [](Playlist &p) {
             // Both values have bit 23 set, so the fade getters report it although no fade was
             // asked for. The out value is the smaller one, and the count wraps to 0xFFDB9754.
             p.InSample(0xABCDEF);
             p.OutSample(0x876543);
         },
         0xABCDEF, 0x876543, 1ul << 23, 1ul << 23, 0, (unsigned long)(uint32_t)(0x876543u - 0xABCDEFu), 1},
        {"MakeSilent drops every flag",
         [](Playlist &p) {
             p = Playlist(ClusterID(2, 9), Playlist::kFadeBit, 9 | Playlist::kPunchOutBit);
             // This drops the cluster as well as the flags, so silent goes from 0 to 1.
             p.MakeSilent(512);
         },
         0, 512, 0, 0, 0, 512, 1},
    };
    for (const Case &c : cases) {
        Playlist p;
        c.build(p);
        EXPECT_EQ(p.InWord(), c.in) << c.name;
        EXPECT_EQ(p.OutWord(), c.out) << c.name;
        // The sample getters don't mask: they must equal the raw word, flags included.
        EXPECT_EQ(p.InSample(), (unsigned long)c.in) << c.name;
        EXPECT_EQ(p.OutSample(), (unsigned long)c.out) << c.name;
        EXPECT_EQ(p.InFade(), c.inFade) << c.name;
        EXPECT_EQ(p.OutFade(), c.outFade) << c.name;
        EXPECT_EQ(p.PunchOut(), c.punchOut) << c.name;
        EXPECT_EQ(p.SampleCount(), c.count) << c.name;
        EXPECT_EQ(p.IsSilent(), c.silent) << c.name;
    }
    Playlist q(ClusterID(3, 0x1234), 100, 40000);
    EXPECT_EQ(q.Cluster().DiskID(), 3u);
    EXPECT_EQ(q.Cluster().RawCluster(), 0x1234u);
    EXPECT_EQ(Playlist::NumPlaylists(), 4);
}

TEST(WaveRecords, EntryStartsUnknownAndClusterIdKeepsItsFlag)
{
    WaveEntry e(43690);  // samples of one track in a 128 KiB cluster of 24-bit samples
    // 43690 / 512 is 85, plus one for the remainder: 86 bytes. An ASSERT, because the loop below
    // takes its bound from this size.
    ASSERT_EQ(e.BufferSize(), 43690 / 512 + 1);
    for (int i = 0; i < e.BufferSize(); ++i)
        ASSERT_EQ(e.DataBuf()[i], 0xFF);
    e.ByteCount(12);
    EXPECT_EQ(e.ByteCount(), 12);
    WaveClusterID c(0x30000010);
    EXPECT_EQ(c.ID(), 0x30000010u);
    // High bits set in the ID must not read as the saved flag.
    EXPECT_EQ(c.Saved(), 0);
    c.Saved(1);
    EXPECT_EQ(c.Saved(), 1);
}
