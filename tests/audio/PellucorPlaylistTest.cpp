// The classic and Plus card driver's play-list and free-cluster batches,
// track grouping, channel assignment with the seamless punch budget, and
// the crossfade, reverse and gain blocks, as the simulated cards log them.
#include <cstring>
#include <functional>

#include "audio/AudioCardFixture.h"
#include "audio/MungeOp.h"
#include "audio/OverlapClusterCache.h"
#include "audio/Pellucor.h"
#include "rtx/ErrorCodes.h"
#include "support/LogCapture.h"

namespace {

using cardtest::Block;

// Fills a link word in the munge blocks when an entry or an op header has nothing to link to. Real
// links count entries from 1.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr unsigned long L = 4096;
// The cluster length less the 16 that the tests pass to ComputeMungeBlock. Both names hold the
// same value, so an expected block can't tell one from the other if they are swapped.
constexpr uint32_t E1 = 4096 - 16, E2 = 4096 - 16;

class PellucorPlaylistTest : public cardtest::ClassicUnit {};

// Builds an op with no sources and a silent underlay. The zero fill has to come first, since it
// would wipe the playlists set after it; it also leaves blockCount at 0, so a test that fills
// blocks must raise the count itself.
MungeOp EmptyOp(ClusterID dest, unsigned long out = L)
{
    MungeOp op;
    std::memset(static_cast<void *>(&op), 0, sizeof op);
    op.dest = Playlist(dest, 0, out);
    op.destPrev.MakeSilent(L);
    return op;
}

// Builds a source with both fades off and silent clusters on either side, so that a test adds a
// fade, underlay or continuation only where it wants one.
Munge Source(ClusterID c, unsigned long in, unsigned long out, int32_t offset)
{
    Munge m;
    std::memset(static_cast<void *>(&m), 0, sizeof m);
    m.src = Playlist(c, in, out);
    m.srcPrev.MakeSilent(L);
    m.srcNext.MakeSilent(L);
    m.offset = offset;
    m.in = {FadePoint::kNone, 0, 0};
    m.out = {FadePoint::kNone, 0, 0};
    return m;
}

// Joins the parts end to end, which lets an expected block be written as header, op and entries
// while still being compared as one flat run of words.
Block Words(std::initializer_list<std::vector<uint32_t>> parts)
{
    Block b;
    for (const auto &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

}  // namespace

TEST_F(PellucorPlaylistTest, PlaylistClusterAndGroupBlocks)
{
    Pellucor *p = Make("classic", 2);
    Playlist lists[4] = {Playlist(ClusterID(0x12345678ul), 0x800010, 0x1000100), Playlist(ClusterID(2ul), 1, 2),
                         Playlist(ClusterID(3ul), 3, 4), Playlist(ClusterID(0x30000004ul), 5, 6)};
    // The 3 sends four playlists: 3 header words plus 4 words each make 19. Each card has 24
    // channels, so track 30 is channel 6 of card 2, and word 2 is 3 << 6 | 6 = 0xC6. A cluster ID
    // is split into its low 24 bits and the rest, 0x12345678 giving 0x345678 and 0x12, while in
    // and out points go out as whole words.
    ASSERT_EQ(p->MorePlaylists(30, lists, 3), 0);
    EXPECT_TRUE(Sent(1).empty());
    EXPECT_EQ(Sent(2), std::vector<Block>({{19, 10, 0xC6, 0x345678, 0x12, 0x800010, 0x1000100, 2, 0, 1, 2, 3, 0, 3, 4,
                                            0x000004, 0x30, 5, 6}}));
    ASSERT_EQ(p->MorePlaylists(2, lists, 0), 0);
    // With 0 as the last argument the top bits of this word stay clear, leaving just the channel.
    EXPECT_EQ(Sent(1)[0][2], 2u);

    ClusterID free[64];
    for (int i = 0; i < 64; ++i)
        free[i] = ClusterID(1ul, unsigned(100 + i));
    ASSERT_EQ(p->MoreClusters(3, free, 1), 0);
    // Free clusters go to both cards alike. Each takes two words after a header of three, so 64 of
    // them make 131 words, and the last low word is at 3 + 63 * 2 = 129, holding 100 + 63 = 163.
    // Disk 1 shows up as 0x10 in the high word.
    for (int u = 1; u <= 2; ++u) {
        auto b = Sent(u);
        ASSERT_EQ(b.size(), 1u);
        ASSERT_EQ(b[0].size(), 131u);
        EXPECT_EQ(b[0][0], 131u);
        EXPECT_EQ(b[0][2], 0x83u);
        EXPECT_EQ(b[0][3], 100u);
        EXPECT_EQ(b[0][4], 0x10u);
        EXPECT_EQ(b[0][129], 163u);
    }

    // Each card receives only its own 24-bit half of the mask. Bit 8 of the second half is track
    // 24 + 8 = 32.
    ASSERT_EQ(p->GroupTracks(2, PhysicalChannelMask(0x3, 0x100), 0), 0);
    EXPECT_EQ(Sent(1), std::vector<Block>({{4, 12, 2, 3}}));
    EXPECT_EQ(Sent(2), std::vector<Block>({{4, 12, 2, 0x100}}));
    EXPECT_EQ(p->TrackChannel(1), 2);
    EXPECT_EQ(p->TrackChannel(32), 2);
    EXPECT_EQ(p->TrackChannel(2), -1);
    // With 1 as the last argument the block carries 0xFF in place of the group number, and every
    // track loses its channel, even track 32, which this mask does not name.
    ASSERT_EQ(p->GroupTracks(0, PhysicalChannelMask(0xFF, 0), 1), 0);
    EXPECT_EQ(Sent(1), std::vector<Block>({{4, 12, 0xFF, 0xFF}}));
    EXPECT_EQ(Sent(2), std::vector<Block>({{4, 12, 0xFF, 0}}));
    for (int t = 0; t < 48; ++t)
        EXPECT_EQ(p->TrackChannel(t), -1) << t;
    // A group past the channel counts is refused.
    EXPECT_EQ(p->GroupTracks(9, PhysicalChannelMask(1, 0), 0), err::BadValue);
    EXPECT_EQ(p->MorePlaylists(0, nullptr, 0), err::BadValue);
    EXPECT_TRUE(Sent(1).empty());
    EXPECT_TRUE(Sent(2).empty());
}

TEST_F(PellucorPlaylistTest, ChannelAssignmentKeepsTheSeamlessBudget)
{
    Pellucor *p = Make("classic");
    ASSERT_EQ(p->GroupTracks(0, PhysicalChannelMask(0xFF, 0), 0), 0);
    // Reading the log empties it, so the grouping block has to be taken out here or the first step
    // would find two blocks.
    Sent();
    // Four tracks per group and two seamless voices each.
    struct Step {
        const char *name;
        uint32_t play, record;
        // Holds the length, the command 15, one word for each changed track and the end mark
        // 0xFFFFFF. The low bits of a track word are the track: 0x41 is track 1 giving up its
        // voice, and 0xC0 is track 0 gone from play.
        Block block;
        int count, total;
    } steps[] = {
        {"a new play track takes a voice", 0x1, 0x0, {4, 15, 0, 0xFFFFFF}, 1, 1},
        {"a play and record track takes the second", 0x3, 0x2, {4, 15, 1, 0xFFFFFF}, 2, 2},
        {"over budget, the track itself is the partner found: it keeps seamless",
         0x7,
         0x6,
         {4, 15, 0x42, 0xFFFFFF},
         2,
         2},
        {"over budget, a play-only track takes track 1's voice", 0xF, 0x6, {5, 15, 0x41, 3, 0xFFFFFF}, 2, 2},
        {"a gone play track with its voice gives it back", 0xE, 0x6, {4, 15, 0xC0, 0xFFFFFF}, 1, 1},
        {"a track that stops recording but plays on", 0xE, 0x4, {4, 15, 1, 0xFFFFFF}, 1, 1},
        {"a track gone from both lowers the counts once more", 0xA, 0x0, {4, 15, 0xC2, 0xFFFFFF}, 0, 0},
        {"nothing changes: an empty block", 0xA, 0x0, {3, 15, 0xFFFFFF}, 0, 0},
    };
    // The steps build on one another: each block lists only what differs from the masks and counts
    // left by the step before, so moving or dropping a step changes the results of those after it.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(p->AssignChannels(PhysicalChannelMask(s.play, 0), PhysicalChannelMask(s.record, 0), 4, 2, 0), 0);
        EXPECT_EQ(Sent(), std::vector<Block>({s.block}));
        EXPECT_EQ(p->ChannelGroupCount(0), s.count);
        // The index one past the last group reads the total over the groups. Only group 0 has
        // tracks here, so it matches the group's own count throughout.
        EXPECT_EQ(p->ChannelGroupCount(Pellucor::kGroups), s.total);
        EXPECT_EQ(p->PlayTracks(), PhysicalChannelMask(s.play, 0));
        EXPECT_EQ(p->RecordTracks(), PhysicalChannelMask(s.record, 0));
    }
    EXPECT_TRUE(p->CanDoSeamlessPunch(0, 1));
    EXPECT_FALSE(p->CanDoSeamlessPunch(0, 0));
}

TEST_F(PellucorPlaylistTest, EveryCardGetsABlockAndAFailureStillKeepsTheState)
{
    Pellucor *p = Make("plus", 2);
    ASSERT_EQ(p->GroupTracks(1, PhysicalChannelMask(0, 0x3), 0), 0);
    Sent(1);
    Sent(2);
    ASSERT_EQ(p->AssignChannels(PhysicalChannelMask(0, 0x1), PhysicalChannelMask(), 8, 4, 0), 0);
    // Card 1 has no changed track and still gets a block, with nothing between command and end
    // mark. Card 2 sees track 24 as its own channel 0.
    EXPECT_EQ(Sent(1), std::vector<Block>({{3, 15, 0xFFFFFF}}));
    EXPECT_EQ(Sent(2), std::vector<Block>({{4, 15, 0, 0xFFFFFF}}));

    // The send to card 1 fails, and card 2 then gets nothing either, although the change is on its
    // tracks. The masks and the group count still move to the new state, so a later call compares
    // against it and not against what the cards last received.
    Card(1)->FailSends(1);
    EXPECT_EQ(p->AssignChannels(PhysicalChannelMask(0, 0x3), PhysicalChannelMask(0, 0x2), 8, 4, 0),
              err::CantExecuteCommand);
    EXPECT_TRUE(Sent(1).empty());
    EXPECT_TRUE(Sent(2).empty());
    EXPECT_EQ(p->PlayTracks(), PhysicalChannelMask(0, 0x3));
    EXPECT_EQ(p->RecordTracks(), PhysicalChannelMask(0, 0x2));
    EXPECT_EQ(p->ChannelGroupCount(1), 2);
}

TEST_F(PellucorPlaylistTest, MungeBlocks)
{
    Pellucor *p = Make("classic", 2);
    const ClusterID d0(0ul, 500), d1(1ul, 600), s0(0ul, 7), s1(0ul, 8), u0(0ul, 9), n0(0ul, 10);

    // An op without sources: an 18-word group.
    MungeOp silent = EmptyOp(d0);
    ASSERT_EQ(p->ComputeMungeBlock(&silent, 1, L, 16, 0), 0);
    // The length is 3 header words, 5 for the op and 13 for one entry. With no sources, that entry
    // is the destination cluster itself, with zeros for all its positions, lengths and gains.
    EXPECT_EQ(Sent(1), std::vector<Block>({Words(
                           {{21, 18, 1}, {500, 0, 1, kNone, E1}, {500, 0, kNone, E2}, std::vector<uint32_t>(9, 0)})}));

    // Two ops on different disks: one block to each disk's card.
    MungeOp two[2] = {EmptyOp(d0), EmptyOp(d1)};
    // The destination's disk picks the card: d0 on disk 0 goes to card 1, d1 on disk 1 to card 2.
    ASSERT_EQ(p->ComputeMungeBlock(two, 2, L, 16, 0), 0);
    EXPECT_EQ(Sent(1).size(), 1u);
    auto b1 = Sent(2);
    ASSERT_EQ(b1.size(), 1u);
    EXPECT_EQ(b1[0][3], 600u);
    EXPECT_EQ(b1[0][4], 0x10u);

    // A fade-in starting 50 samples into the source: the entry starts at
    // the fade, 50 samples further into the destination.
    MungeOp op = EmptyOp(d0, 2000);
    op.blockCount = 1;
    // The offset is subtracted to place a source in the destination. The fade starts at sample 50,
    // which is 100 + 50 = 150 in the source cluster and 50 - (-10) = 60 in the destination.
    op.blocks[0] = Source(s0, 100, 1000, -10);
    op.blocks[0].in = {50, 0, 0x7FFFFF / 100};
    op.blocks[0].out = {800, 0x7FFFFF, -int32_t(0x7FFFFF / 64)};
    ASSERT_EQ(p->ComputeMungeBlock(&op, 1, L, 16, 0), 0);
    // The step is 83886, and 100 steps reach 8388600, 7 short of 0x7FFFFF, so one more sample is
    // counted: 101. The fade-out works the same way with a step of 131071, giving 65.
    const uint32_t len = 0x7FFFFF / (0x7FFFFF / 100) + 1;
    const uint32_t len2 = 0x7FFFFF / (0x7FFFFF / 64) + 1;
    // The steady stretch fills the gap between the fades: the fade-out starts at 100 + 800 = 900,
    // so 900 - 150 - 101 = 649 samples. The fade-out is cut to the 100 samples left before the out
    // point, which 65 does not reach. Its negative step is sent as 24-bit two's complement,
    // 0xFE0001.
    EXPECT_EQ(Sent(1), std::vector<Block>({Words({{3 + 5 + 13, 18, 1},
                                                  {500, 0, 1, kNone, E1},
                                                  {7, 0, kNone, E2, 150, 60, len, 0, 0x7FFFFF / 100},
                                                  {900 - 150 - len, std::min(len2, 1000u - 900u), 0x7FFFFF,
                                                   uint32_t(-int32_t(0x7FFFFF / 64)) & 0xFFFFFF}})}));

    // A source crossing its cluster end: with a silent continuation no
    // entry; with one, an entry from the next cluster linked to the source.
    MungeOp cross = EmptyOp(d0);
    cross.blockCount = 1;
    cross.blocks[0] = Source(s1, 4000, 4200, 0);
    ASSERT_EQ(p->ComputeMungeBlock(&cross, 1, L, 16, 0), 0);
    auto c = Sent(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].size(), 3u + 5 + 13);
    cross.blocks[0].srcNext = Playlist(n0, 0, L);
    ASSERT_EQ(p->ComputeMungeBlock(&cross, 1, L, 16, 0), 0);
    c = Sent(1);
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].size(), 3u + 5 + 13 + 13);
    EXPECT_EQ(c[0][5], 2u);  // entries
    // The cluster ends at 4096, so the first entry plays 4096 - 4000 = 96 samples.
    EXPECT_EQ(Block(c[0].begin() + 8, c[0].begin() + 21), Block({8, 0, kNone, E2, 4000, 0, 0, 0, 0, 96, 0, 0, 0}));
    // The continuation starts at sample 0 of the next cluster and at 96 in the destination, and
    // plays the remaining 200 - 96 = 104. Its link word is 1, the first entry.
    EXPECT_EQ(Block(c[0].begin() + 21, c[0].end()), Block({10, 0, 1, E2, 0, 96, 0, 0, 0, 104, 0, 0, 0}));

    // An underlay loads once and is linked from the header.
    MungeOp under = EmptyOp(d0);
    under.destPrev = Playlist(u0, 0, L);
    under.blockCount = 1;
    under.blocks[0] = Source(s0, 0, 100, 0);
    ASSERT_EQ(p->ComputeMungeBlock(&under, 1, L, 16, 0), 0);
    c = Sent(1);
    ASSERT_EQ(c.size(), 1u);
    // The underlay is entry 1, ahead of the source, which makes two entries and a header link of
    // 1. Its own link word is 0xFFFFFFFE, a different mark from kNone.
    EXPECT_EQ(Block(c[0].begin() + 3, c[0].begin() + 8), Block({500, 0, 2, 1, E1}));
    EXPECT_EQ(Block(c[0].begin() + 8, c[0].begin() + 12), Block({9, 0, 0xFFFFFFFE, E1}));

    // Ops of eight sources cost nine slots: three fit a block, the fourth
    // starts the next.
    std::vector<MungeOp> full(4, EmptyOp(d0));
    for (MungeOp &o : full) {
        o.blockCount = 8;
        for (int s = 0; s < 8; ++s)
            o.blocks[s] = Source(ClusterID(0ul, unsigned(20 + s)), 0, 64, 0);
    }
    ASSERT_EQ(p->ComputeMungeBlock(full.data(), 4, L, 16, 0), 0);
    c = Sent(1);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0][2], 3u);
    EXPECT_EQ(c[0][0], 3u + 3 * (5 + 8 * 13));
    EXPECT_EQ(c[1][2], 1u);
    EXPECT_EQ(Card(1)->RejectedBlocks(), 0);
}

TEST_F(PellucorPlaylistTest, ExtraCacheLoads)
{
    const ClusterID d(0ul, 1), a(0ul, 2), b(0ul, 3), u(0ul, 4), v(0ul, 5), n(0ul, 6);
    // Each case edits the same base op, two sources from clusters a and b that end well inside
    // their cluster, and states how many more clusters must be loaded beyond those two.
    struct Case {
        const char *name;
        std::function<void(MungeOp &)> make;
        bool cacheU;
        int extra;
    } cases[] = {
        {"nothing beyond the sources", [](MungeOp &) {}, false, 0},
        {"the op's underlay", [&](MungeOp &o) { o.destPrev = Playlist(u, 0, L); }, false, 1},
        {"the op's underlay already cached", [&](MungeOp &o) { o.destPrev = Playlist(u, 0, L); }, true, 0},
        {"a source underlay shared with the op's",
         [&](MungeOp &o) {
             o.destPrev = Playlist(u, 0, L);
             o.blocks[1].srcPrev = Playlist(u, 0, L);
         },
         false, 1},
        {"a source underlay that is an earlier source", [&](MungeOp &o) { o.blocks[1].srcPrev = Playlist(a, 0, L); },
         false, 0},
        {"two sources sharing one underlay",
         [&](MungeOp &o) {
             o.blocks[0].srcPrev = Playlist(v, 0, L);
             o.blocks[1].srcPrev = Playlist(v, 0, L);
         },
         false, 1},
        {"a continuation of a crossing source",
         [&](MungeOp &o) {
             // The out point 4200 lies past the cluster length of 4096, which is what makes the
             // continuation count. In the next case the source stops at 100, so the same
             // continuation costs nothing.
             o.blocks[0].src = Playlist(a, 4000, 4200);
             o.blocks[0].srcNext = Playlist(n, 0, L);
         },
         false, 1},
        {"a continuation of a source inside its cluster", [&](MungeOp &o) { o.blocks[0].srcNext = Playlist(n, 0, L); },
         false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MungeOp op = EmptyOp(d);
        op.blockCount = 2;
        op.blocks[0] = Source(a, 0, 100, 0);
        op.blocks[1] = Source(b, 0, 100, 0);
        // Has to run after both sources are in place, because the edits change fields that Source
        // sets.
        c.make(op);
        OverlapClusterCache cache;
        if (c.cacheU)
            cache.Add(u);
        EXPECT_EQ(cache.ExtraCount(&op, L, 0), c.extra);
    }
    OverlapClusterCache cache;
    // Add returns the slot it filled, in order from 0, and -1 once all slots are taken.
    for (int i = 0; i < OverlapClusterCache::kSlots; ++i)
        EXPECT_EQ(cache.Add(ClusterID((unsigned long)(i + 1))), i);
    EXPECT_EQ(cache.Add(ClusterID(99ul)), -1);
    // ID 5 went into slot 4. The second argument is where the search begins, so starting at 5
    // misses it.
    EXPECT_EQ(cache.Find(ClusterID(5ul), 0), 4);
    EXPECT_EQ(cache.Find(ClusterID(5ul), 5), -1);
}

TEST_F(PellucorPlaylistTest, ReverseAndGainBlocksAndTheirLimits)
{
    Pellucor *p = Make("classic");
    Playlist src[33];
    ClusterID dst[33];
    // One pair more than the largest gain change, so the same arrays serve the calls that are
    // refused.
    for (int i = 0; i < 33; ++i) {
        src[i] = Playlist(ClusterID(0ul, unsigned(10 + i)), 0, L);
        dst[i] = ClusterID(1ul, unsigned(100 + i));
    }
    ASSERT_EQ(p->ReverseAudio(src, dst, 2, L), 0);
    // Four header words, then four for each section: source and destination cluster, low word
    // first. Two sections give 4 + 2 * 4 = 12.
    EXPECT_EQ(Sent(), std::vector<Block>({{12, 19, 2, 4096, 10, 0, 100, 0x10, 11, 0, 101, 0x10}}));
    morva::test::LogCapture log;
    ASSERT_EQ(p->GainChange(src, dst, 0x7FFFFF, 0, 0xFFFFFF, 0x800000, 1, L), 0);
    EXPECT_EQ(log.Count("Loaded 1 sections for gain change.\n"), 1);
    // The four gain words come before the count, so the header is 8 words and one section also
    // makes 12.
    EXPECT_EQ(Sent(), std::vector<Block>({{12, 32, 0x7FFFFF, 0, 0xFFFFFF, 0x800000, 1, 4096, 10, 0, 100, 0x10}}));

    // The largest batches accepted, 16 sections to reverse and 32 for a gain change, each still go
    // out as a single block.
    ASSERT_EQ(p->ReverseAudio(src, dst, 16, L), 0);
    ASSERT_EQ(p->GainChange(src, dst, 1, 0, 0, 0, 32, L), 0);
    EXPECT_EQ(Sent().size(), 2u);
    // More than the blocks hold, or an op with nine sources: refused, and
    // nothing reaches the card.
    EXPECT_EQ(p->ReverseAudio(src, dst, 17, L), err::BadValue);
    EXPECT_EQ(p->GainChange(src, dst, 1, 0, 0, 0, 33, L), err::BadValue);
    // The first op is valid and only the second has too many sources. The empty log below shows
    // that the whole batch is checked before the first op is sent.
    std::vector<MungeOp> ops(2, EmptyOp(ClusterID(0ul, 1)));
    ops[1].blockCount = 9;
    EXPECT_EQ(p->ComputeMungeBlock(ops.data(), 2, L, 16, 0), err::BadValue);
    // The op passed here is the valid one, so it is the 0 in place of 16 that gets the call
    // refused.
    EXPECT_EQ(p->ComputeMungeBlock(ops.data(), 1, L, 0, 0), err::BadValue);
    EXPECT_TRUE(Sent().empty());
    // The capture has been open since the first gain change, so this also shows that a refused
    // call leaves no message about loaded sections.
    EXPECT_EQ(log.Count("Loaded 33 sections"), 0);
}
