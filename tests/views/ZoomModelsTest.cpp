// The zoom models of the tracks area over their edge cases: levels and row
// heights, the top-row clamp, the solo list, visibility, and the horizontal
// scale's conversions in 64 bits toward zero.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "views/ZoomModels.h"

namespace views {
namespace {

// One row of the table: steps runs on a new VerticalZoom(768), and the other fields hold the state
// expected afterwards. The values are positional, so a new field must keep its place in each
// initializer.
struct VerticalCase {
    const char *name;
    std::function<void(VerticalZoom &)> steps;
    // In each case rows times trackHeight is 768, the height given to the model. maxVisible stays
    // 24 in normal mode and equals the row count in solo mode.
    int level, rows, top, trackHeight, maxVisible, solo, soloCount;
    // May be shorter than rows, or empty, in which case no row order is checked.
    std::vector<int> order;  // the tracks of the first rows
};

TEST(VerticalZoom, EdgeCases)
{
    const std::vector<VerticalCase> cases = {
        {"fresh: 24 rows of 32 from track 0", [](VerticalZoom &) {}, 6, 24, 0, 32, 24, 0, 0, {0, 1, 2}},
        {"level 4 top 16, then level 5 pulls the top to 12",
         [](VerticalZoom &z) {
             z.Level(4);
             // Level 4 shows 8 of the 24 tracks, so 16 is the last top that still fills the view.
             z.TopTrack(16);
             // A failed ASSERT here returns only from the lambda; the checks in the loop below
             // still run.
             ASSERT_EQ(z.TopTrack(), 16);
             // With 12 rows the last top is 24 - 12 = 12, so the 16 set before must be pulled
             // back.
             z.Level(5);
         },
         5,
         12,
         12,
         64,
         24,
         0,
         0,
         {0, 1}},
        {"a level above the maximum is ignored", [](VerticalZoom &z) { z.Level(7); }, 6, 24, 0, 32, 24, 0, 0, {}},
        {"a negative top is 0", [](VerticalZoom &z) { z.Level(3), z.TopTrack(-4); }, 3, 6, 0, 128, 24, 0, 0, {}},
        {"MaxTracks(13) gives 24", [](VerticalZoom &z) { z.MaxTracks(13); }, 6, 24, 0, 32, 24, 0, 0, {}},
        {"two solo tracks: level 1 showing 7 then 2",
         [](VerticalZoom &z) {
             // Added out of numeric order, so the expected {7, 2} shows that rows follow the order
             // of adding.
             z.AddSoloTrack(7);
             z.AddSoloTrack(2);
         },
         1,
         2,
         0,
         384,
         2,
         1,
         2,
         {7, 2}},
        {"three solo tracks: four rows",
         [](VerticalZoom &z) { z.AddSoloTrack(5), z.AddSoloTrack(9), z.AddSoloTrack(1); },
         2,
         4,
         0,
         192,
         4,
         1,
         3,
         {5, 9, 1}},
        {"deleting one solo track leaves one row",
         [](VerticalZoom &z) {
             z.AddSoloTrack(7), z.AddSoloTrack(2);
             z.DeleteSoloTrack(7);
         },
         0,
         1,
         0,
         768,
         1,
         1,
         1,
         {2}},
        {"deleting both returns to the normal level and top",
         [](VerticalZoom &z) {
             // Set before solo mode starts, since these are the values that must come back once
             // the list is empty.
             z.Level(4), z.TopTrack(8);
             z.AddSoloTrack(7), z.AddSoloTrack(2);
             z.DeleteSoloTrack(7), z.DeleteSoloTrack(2);
         },
         4,
         8,
         8,
         96,
         24,
         0,
         0,
         {0, 1}},
        {"deleting a track not in the list changes nothing",
         [](VerticalZoom &z) {
             z.AddSoloTrack(7), z.AddSoloTrack(2);
             z.DeleteSoloTrack(11);
         },
         1,
         2,
         0,
         384,
         2,
         1,
         2,
         {7, 2}},
        {"ResetSoloTrackOrder ends solo mode",
         [](VerticalZoom &z) {
             z.AddSoloTrack(7);
             z.ResetSoloTrackOrder();
         },
         6,
         24,
         0,
         32,
         24,
         0,
         0,
         {0, 1}},
        {"InsertSoloTrack stores without counting",
         [](VerticalZoom &z) {
             z.AddSoloTrack(7);
             // The count stays 1, so level, rows and height remain those of a single solo track.
             z.InsertSoloTrack(3);
         },
         0,
         1,
         0,
         768,
         1,
         1,
         1,
         {7}},
    };
    for (const VerticalCase &c : cases) {
        VerticalZoom z(768);
        c.steps(z);
        EXPECT_EQ(z.Level(), c.level) << c.name;
        EXPECT_EQ(z.NumVisibleTracks(), c.rows) << c.name;
        EXPECT_EQ(z.TopTrack(), c.top) << c.name;
        EXPECT_EQ(z.TrackHeight(), c.trackHeight) << c.name;
        EXPECT_EQ(z.MaxVisibleTracks(), c.maxVisible) << c.name;
        EXPECT_EQ(z.ZoomSolo(), c.solo) << c.name;
        EXPECT_EQ(z.NumSoloTracks(), c.soloCount) << c.name;
        // Compares only the leading rows that the case lists.
        for (size_t row = 0; row < c.order.size(); ++row)
            EXPECT_EQ(z.TrackOrder(int(row)), c.order[row]) << c.name << " row " << row;
    }
}

TEST(VerticalZoom, VisibilityRowsAndScrollBarValues)
{
    VerticalZoom z(768);
    z.Level(4);
    z.TopTrack(8);
    // A value that no row has, so the next check proves the call wrote it.
    int row = -99;
    // The row is written even when the answer is false: 20 - 8 = 12, past the last visible row, 7.
    EXPECT_FALSE(z.IsVisibleTrack(20, &row));
    EXPECT_EQ(row, 12);
    EXPECT_TRUE(z.IsVisibleTrack(10, &row));
    EXPECT_EQ(row, 2);
    // A null row pointer is accepted. Track 15 is in the last row and track 7 is just above the
    // top.
    EXPECT_TRUE(z.IsVisibleTrack(15, nullptr));
    EXPECT_FALSE(z.IsVisibleTrack(7, nullptr));
    // The scroll bar: one row, one screen, the range and the knob.
    EXPECT_EQ(z.SmallStep(), 96.0f);
    EXPECT_EQ(z.BigStep(), 768.0f);
    // The top can move over 24 - 8 = 16 tracks, each 96 pixels high.
    EXPECT_EQ(z.RangeMax(), 16.0f * 96);
    EXPECT_FLOAT_EQ(z.Proportion(), 8.0f / 24);
    EXPECT_EQ(z.TrackToPixel(z.TopTrack()), 768.0f);
    // 200.9 / 96 is about 2.09, and the fraction is dropped.
    EXPECT_EQ(z.PixelToTrack(200.9f), 2);

    // Solo mode: a listed track's row is its place in the list; an unlisted
    // one answers the row after the list.
    z.AddSoloTrack(4);
    z.AddSoloTrack(9);
    EXPECT_TRUE(z.IsVisibleTrack(9, &row));
    EXPECT_EQ(row, 1);
    EXPECT_FALSE(z.IsVisibleTrack(3, &row));
    EXPECT_EQ(row, 2);
    EXPECT_TRUE(z.IsTrackZoomSolo(4));
    EXPECT_FALSE(z.IsTrackZoomSolo(3));
    // Leaving solo mode brings the normal view back.
    z.ZoomSolo(0);
    EXPECT_EQ(z.Level(), 4);
    EXPECT_EQ(z.TopTrack(), 8);
    // RemoveSoloTrack takes the track out without changing the count.
    z.ZoomSolo(1);
    z.RemoveSoloTrack(4);
    EXPECT_EQ(z.NumSoloTracks(), 2);
    // Track 9 moves up into the place that track 4 left.
    EXPECT_EQ(z.TrackOrder(0), 9);
}

TEST(HorizontalZoom, LevelsAndConversions)
{
    HorizontalZoom h(900);
    EXPECT_EQ(h.Level(), 5);
    // The scale doubles with each level from 512 at level 0: 512 * 2^5 = 16384, and 512 * 2^14 =
    // 8388608 at level 14.
    EXPECT_EQ(h.SamplesPerPixel(), 16384);
    EXPECT_EQ(h.CursorPosition(), 450);
    EXPECT_EQ(h.Level(15), 15) << "answers the argument";
    EXPECT_EQ(h.Level(), 5) << "but ignores a level past the maximum";
    h.Level(12);
    // Lowering the maximum below the current level pulls the level down with it, from 12 to 8.
    h.MaxLevel(8);
    EXPECT_EQ(h.Level(), 8);
    EXPECT_EQ(h.Level(9), 9);
    EXPECT_EQ(h.Level(), 8);
    h.MaxLevel(15);
    EXPECT_EQ(h.MaxLevel(), 8) << "a maximum past 14 is ignored";
    h.MaxLevel(14);
    h.Level(14);
    EXPECT_EQ(h.SamplesPerPixel(), 8388608);

    struct Case {
        int level;
        long long sample;
        float pixel;
    };
    // 44100 / 16384 is about 2.69 and gives 2. The negative samples tell truncation from rounding
    // down: -1000 / 512 gives -1, not -2, and -511 / 512 gives 0, not -1.
    for (const Case &c : {Case{0, -1000, -1}, Case{5, 44100, 2}, Case{0, 511, 0}, Case{0, 512, 1},
                          Case{14, 1LL << 35, 4096}, Case{0, -511, 0}}) {
        h.Level(c.level);
        EXPECT_EQ(h.SampleToPixel(SampleNumber(c.sample), 0), c.pixel) << c.sample << " at " << c.level;
    }
    h.Level(0);
    // A second argument of 1 subtracts the cursor position: 500 - 450 = 50.
    EXPECT_EQ(h.SampleToPixel(SampleNumber(512 * 500), 1), 50.0f) << "less the cursor at 450";
    // The pixel loses its fraction before it is scaled: 10 * 512 = 5120, where scaling 10.9 first
    // would give 5580.
    EXPECT_EQ((long long)h.PixelToSample(10.9f), 5120);
    EXPECT_EQ((long long)h.PixelToSample(-2.5f), -1024);
    h.Level(14);
    // The product, 25165824000, does not fit in 32 bits.
    EXPECT_EQ((long long)h.PixelToSample(3000), 3000LL * 8388608) << "in 64 bits";
}

}  // namespace
}  // namespace views
