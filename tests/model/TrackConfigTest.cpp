// Track configuration of data sets and the track-key selection modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/RI8.h"
#include "model/TrackConfig.h"
#include "support/LogCapture.h"

namespace {

// Builds a configuration from the groups of the 48 tracks through the
// binary image, as a restored data set would.
TrackConfig FromGroups(const std::vector<int> &groups, uint32_t clusterSize = 0)
{
    unsigned char image[TrackConfig::kImageSize] = {};
    for (int t = 0; t < 48; ++t) {
        uint32_t g = uint32_t(groups[size_t(t)]);
        for (int b = 0; b < 4; ++b)
            image[4 * t + b] = uint8_t(g >> (8 * b));
    }
    for (int b = 0; b < 4; ++b)
        image[308 + b] = uint8_t(clusterSize >> (8 * b));
    TrackConfig c;
    c.ReadImage(image);
    return c;
}

std::vector<int> Groups(int tracksPerGroup)
{
    std::vector<int> g(48);
    for (int t = 0; t < 48; ++t)
        g[size_t(t)] = t / tracksPerGroup;
    return g;
}

TEST(TrackConfig, DefaultCoversAll48TracksAndMapsLinearly)
{
    TrackConfig c;
    EXPECT_EQ(c.LinearMapFlag(), 1);
    EXPECT_EQ(c.NewGroup(0), 0);
    EXPECT_EQ(c.NewGroup(1), 1);
    EXPECT_EQ(c.NewGroup(2), -1);
    EXPECT_EQ(c.GroupMask(0), PhysicalChannelMask(0xFFFFFF, 0));
    // Tracks 25 to 48 keep their own group.
    EXPECT_EQ(c.GroupMask(1), PhysicalChannelMask(0, 0xFFFFFF));
    EXPECT_EQ(c.Group(47), 1);
    EXPECT_EQ(c.Group2Track(1), 24);
    EXPECT_EQ(c.Group2Track(9), -1);
    EXPECT_EQ(c.ClusterSize(), 0u);
}

TEST(TrackConfig, SmallerOldGroupsLieWithinCurrentOnes)
{
    morva::test::LogCapture log;
    TrackConfig c = FromGroups(Groups(8), 65536);
    EXPECT_EQ(c.LinearMapFlag(), 1);
    for (int g = 0; g < 6; ++g)
        EXPECT_EQ(c.NewGroup(g), g / 3) << g;
    EXPECT_EQ(c.GroupMask(5), PhysicalChannelMask(0, 0xFF0000));
    EXPECT_EQ(c.ClusterSize(), 65536u);
    EXPECT_EQ(log.Count("TrackConfig:"), 0);
}

TEST(TrackConfig, SplitOrMissingGroupsClearTheLinearFlag)
{
    {
        // Old group 0 holds tracks 21 to 28: split over current groups 0 and 1.
        std::vector<int> g = Groups(24);
        for (int t = 20; t < 28; ++t)
            g[size_t(t)] = 2;
        morva::test::LogCapture log;
        TrackConfig c = FromGroups(g);
        EXPECT_EQ(c.LinearMapFlag(), 0);
        EXPECT_EQ(log.Count("TrackConfig: INCOMPLETE: old[2:f00000 00000f] new[0:ffffff 000000]"), 1);
        EXPECT_EQ(log.Count("TrackConfig: INCOMPLETE: old[2:f00000 00000f] new[1:000000 ffffff]"), 1);
        EXPECT_EQ(c.NewGroup(2), -1);
    }
    {
        // A group of 16 tracks spans no current group wholly but matches.
        std::vector<int> g(48, 7);
        morva::test::LogCapture log;
        TrackConfig c = FromGroups(g);
        EXPECT_EQ(c.LinearMapFlag(), 0);
        EXPECT_EQ(log.Count("INCOMPLETE"), 2);
    }
    {
        // Groups out of 0..7 enter no mask; an image with one out-of-range
        // group never indexes outside the tables.
        std::vector<int> g = Groups(24);
        g[0] = 100;
        g[1] = -3;
        TrackConfig c = FromGroups(g);
        EXPECT_EQ(c.GroupMask(0), PhysicalChannelMask(0xFFFFFC, 0));
        EXPECT_EQ(c.LinearMapFlag(), 1);
        EXPECT_EQ(c.GroupMask(100), PhysicalChannelMask());
        EXPECT_EQ(c.NewGroup(-1), -1);
    }
}

// An engine whose disks hold a given number of tracks.
class Engine : public RI8 {
public:
    explicit Engine(int perDisk) : perDisk_(perDisk) { theRI8 = this; }
    ~Engine() override { theRI8 = nullptr; }
    int TracksPerDisk() const override { return perDisk_; }
    // Every group of the disk layout is installed, tracks in order.
    PhysicalChannelMask GroupMask(int group) const override
    {
        PhysicalChannelMask mask;
        for (int t = 0; t < 48; ++t)
            if (Track2Group(t) == group)
                mask.SetTrack(t);
        return mask;
    }

private:
    int perDisk_;
};

TEST(TrackConfig, GroupsComeFromTheEngine)
{
    {
        Engine engine(16);
        TrackConfig c;
        for (int t = 0; t < 48; ++t)
            EXPECT_EQ(c.Group(t), t / 16) << t;
        EXPECT_EQ(c.LinearMapFlag(), 1);
        for (int g = 0; g < 3; ++g)
            EXPECT_EQ(c.NewGroup(g), g);
        // The third group lies wholly in tracks 33 to 48.
        EXPECT_EQ(c.GroupMask(2), PhysicalChannelMask(0, 0xFFFF00));
    }
    {
        // A set made with eight tracks a disk restored on the same kind of machine.
        Engine engine(8);
        TrackConfig c = FromGroups(Groups(8));
        EXPECT_EQ(c.LinearMapFlag(), 1);
        for (int g = 0; g < 6; ++g)
            EXPECT_EQ(c.NewGroup(g), g);
    }
    {
        // A set made with 24 tracks a disk restored where disks hold 16.
        Engine engine(16);
        morva::test::LogCapture log;
        TrackConfig c = FromGroups(Groups(24));
        EXPECT_EQ(c.LinearMapFlag(), 0);
        EXPECT_EQ(log.Count("TrackConfig: INCOMPLETE: old[0:ffffff 000000] new[0:00ffff 000000]"), 1);
        EXPECT_EQ(log.Count("TrackConfig: INCOMPLETE: old[1:000000 ffffff] new[2:000000 ffff00]"), 1);
        EXPECT_EQ(log.Count("INCOMPLETE"), 4);
    }
    {
        // Stored groups the current disks do not hold at all.
        Engine engine(24);
        std::vector<int> g(48, 0);
        morva::test::LogCapture log;
        class NoGroups : public RI8 {
        public:
            NoGroups() { TracksPerDisk(24); }
            PhysicalChannelMask GroupMask(int) const override { return PhysicalChannelMask(); }
        } none;
        theRI8 = &none;
        TrackConfig c = FromGroups(g);
        theRI8 = &engine;
        EXPECT_EQ(c.LinearMapFlag(), 0);
        EXPECT_EQ(log.Count("TrackConfig: NO TRACKS: old[0:ffffff ffffff]"), 1);
    }
}

TEST(TrackConfig, ImageLayout)
{
    TrackConfig c = FromGroups(Groups(8), 0x12345678);
    unsigned char image[TrackConfig::kImageSize];
    c.WriteImage(image);
    auto at = [&](int off) {
        return int32_t(uint32_t(image[off]) | uint32_t(image[off + 1]) << 8 | uint32_t(image[off + 2]) << 16 |
                       uint32_t(image[off + 3]) << 24);
    };
    for (int t = 0; t < 48; ++t)
        EXPECT_EQ(at(4 * t), t / 8) << t;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(at(192 + 4 * i), 0);
    EXPECT_EQ(at(208), 1);
    EXPECT_EQ(at(212), 0xFF);  // group 0, tracks 1 to 24
    EXPECT_EQ(at(216), 0);     // group 0, tracks 25 to 48
    EXPECT_EQ(at(212 + 8 * 5 + 4), 0xFF0000);
    EXPECT_EQ(at(276), 0);
    EXPECT_EQ(at(276 + 4 * 5), 1);
    EXPECT_EQ(at(276 + 4 * 7), -1);
    EXPECT_EQ(at(308), 0x12345678);
}

TEST(TrackConfig, ReadImageReplacesTheStoredMapByThisMachinesMap)
{
    TrackConfig c;
    unsigned char image[TrackConfig::kImageSize];
    c.WriteImage(image);
    // A foreign machine's flag, masks and new groups.
    std::memset(image + 208, 0x5A, 4 + 64 + 32);
    TrackConfig d;
    d.ReadImage(image);
    unsigned char again[TrackConfig::kImageSize];
    d.WriteImage(again);
    c.WriteImage(image);
    EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
}

struct Step {
    int track;
    int pressed;
};

struct Sequence {
    const char *what;
    int mode;
    std::vector<Step> steps;
    std::vector<int> selected;  // 0-based tracks after the last step
};

TEST(TrackSelector, KeySequences)
{
    // Tracks are 0-based: "track 3" of the front panel is 2.
    const Sequence cases[] = {
        {"interlock: press and release", 0, {{2, 1}, {2, 0}}, {2}},
        {"interlock: another key replaces", 0, {{2, 1}, {2, 0}, {4, 1}, {4, 0}}, {4}},
        {"interlock: same key again clears", 0, {{2, 1}, {2, 0}, {4, 1}, {4, 0}, {4, 1}, {4, 0}}, {}},
        {"interlock: chord keeps both", 0, {{2, 1}, {4, 1}, {4, 0}, {2, 0}}, {2, 4}},
        {"interlock: chord, then one alone", 0, {{2, 1}, {4, 1}, {4, 0}, {2, 0}, {2, 1}, {2, 0}}, {2}},
        {"interlock: held key is selected", 0, {{7, 1}}, {7}},
        {"additive: once", 1, {{2, 1}, {2, 0}}, {2}},
        {"additive: twice", 1, {{2, 1}, {2, 0}, {2, 1}, {2, 0}}, {}},
        {"additive: three times", 1, {{2, 1}, {2, 0}, {2, 1}, {2, 0}, {2, 1}, {2, 0}}, {2}},
        {"additive: adds", 1, {{2, 1}, {2, 0}, {4, 1}, {4, 0}}, {2, 4}},
        {"momentary: while held", 2, {{2, 1}}, {2}},
        {"momentary: released", 2, {{2, 1}, {2, 0}}, {}},
        {"momentary: two held, one released", 2, {{2, 1}, {40, 1}, {2, 0}}, {40}},
        {"out of range keys do nothing", 0, {{48, 1}, {-1, 1}, {48, 0}}, {}},
        {"track 48", 1, {{47, 1}, {47, 0}}, {47}},
    };
    for (const Sequence &s : cases) {
        TrackSelector sel;
        sel.Mode(s.mode);
        for (const Step &st : s.steps)
            sel.Select(st.track, st.pressed);
        LogicalChannelMask expect;
        for (int t : s.selected)
            expect.SetTrack(t);
        EXPECT_EQ(sel.SelectedTracks(), expect) << s.what;
    }
}

TEST(TrackSelector, ModeChangeClearsTheSelection)
{
    TrackSelector sel;
    sel.Select(3, 1);
    sel.Select(3, 0);
    sel.Select(9, 1);  // still held
    sel.Mode(1);
    EXPECT_TRUE(sel.SelectedTracks().IsZero());
    EXPECT_EQ(sel.Mode(), 1);
    // The held key was forgotten: releasing it deselects nothing new.
    sel.Select(5, 1);
    sel.Select(9, 0);
    EXPECT_EQ(sel.SelectedTracks(), LogicalChannelMask(1 << 5, 0));
}

}  // namespace
