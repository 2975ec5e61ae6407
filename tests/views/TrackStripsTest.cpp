// The track strips, names and captions beside the tracks: rows that follow
// the vertical zoom and the solo order, the routing texts read from a
// running controller's song, the arm keys and the shared small-meter
// picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/TransportFixture.h"
#include "platform/view/Bitmap.h"
#include "platform/view/Canvas.h"
#include "views/NamedColors.h"
#include "views/SMetersView.h"
#include "views/TrackInfoViews.h"
#include "views/ZoomModels.h"

namespace views {
namespace {

// Returns the channels as decimal text, so a failed comparison prints readable numbers. Only red,
// green and blue take part.
std::string Rgb(rgb_color c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// The column of strips and the names column on an off-screen bitmap, rows
// from a zoom model of 24 rows of 20 pixels.
struct Columns {
    static constexpr int kRows = 24, kRowHeight = 20;
    // Installs a fresh zoom model in the global before the two views are created, then places them
    // by SetFrame. The bitmap stays locked from here until the destructor. Construction alone has
    // to lay out the rows: the meter picture test reads a height without calling Reposition first.
    Columns() : bitmap(400, kRows * kRowHeight + 1)
    {
        bitmap.Lock();
        bitmap.SetTextRecorder(&texts);
        // The global zoom model is swapped, not just set, so a fixture that had its own gets it
        // back in the destructor.
        saved = gVerticalZoom;
        gVerticalZoom = new VerticalZoom(kRows * kRowHeight);
        strips = new InOutArmMiniMeView(nullptr, {0, 0, 99, 99}, "InOutArmMiniMeView");
        bitmap.AddChild(strips);
        strips->SetFrame({200, 0, 300, float(kRows * kRowHeight - 1)});
        names = new TrackNamesView(nullptr, {0, 0, 99, 99}, "TrackNamesView");
        bitmap.AddChild(names);
        names->SetFrame({0, 0, 150, float(kRows * kRowHeight - 1)});
        for (int t = 0; t < 24; ++t)
            names->TrackName(t, ("Track " + std::to_string(t + 1)).c_str());
    }
    // The views are detached before they are deleted, because the bitmap is a member and outlives
    // this body. The zoom model goes after the views, and the lock is released last.
    ~Columns()
    {
        bitmap.RemoveChild(strips);
        bitmap.RemoveChild(names);
        delete strips;
        delete names;
        delete gVerticalZoom;
        gVerticalZoom = saved;
        bitmap.Unlock();
    }
    // Needed after each change of zoom level, top track or solo list; the tests call it before
    // they look at any frame.
    void Reposition()
    {
        strips->PositionTracks();
        names->PositionTracks();
    }
    // The names drawn, top to bottom.
    std::vector<std::string> DrawnNames()
    {
        // Clearing first leaves only the texts of this redraw. The recorder is read straight after
        // Invalidate, so the drawing has to happen inside that call.
        texts.Clear();
        names->Invalidate();
        std::vector<std::string> out;
        for (const auto &t : texts.Texts())
            out.push_back(t.text);
        return out;
    }

    // Declared before the bitmap, so it is destroyed after it: the bitmap holds a pointer to this
    // recorder.
    platform::view::TextRecorder texts;
    platform::view::Bitmap bitmap;
    VerticalZoom *saved = nullptr;
    InOutArmMiniMeView *strips = nullptr;
    TrackNamesView *names = nullptr;
};

// Track numbers here count from 0 while the drawn names count from 1, so tracks 10 to 15 read
// "Track 11" to "Track 16".
TEST(TrackStrips, AtSixRowsFromTrack10TheStripsOf10To15StandInRows0To5)
{
    Columns c;
    VerticalZoom &zoom = *gVerticalZoom;
    zoom.Level(3);
    zoom.TopTrack(10);
    ASSERT_EQ(zoom.NumVisibleTracks(), 6);
    c.Reposition();
    const int height = zoom.TrackHeight();
    // 480 pixels shared by 6 rows.
    ASSERT_EQ(height, 80);
    for (int t = 0; t < 24; ++t) {
        TrackControlView *strip = c.strips->Strip(t);
        if (t >= 10 && t <= 15) {
            EXPECT_FALSE(strip->IsHidden()) << t;
            EXPECT_EQ(int(strip->Frame().top), (t - 10) * height) << t;
            // The bottom edge is inclusive: track 12 stands in row 2 and covers 160 to 239.
            EXPECT_EQ(int(strip->Frame().bottom), (t - 10) * height + height - 1) << t;
        } else {
            EXPECT_TRUE(strip->IsHidden()) << t;
        }
    }
    EXPECT_EQ(c.DrawnNames(),
              (std::vector<std::string>{"Track 11", "Track 12", "Track 13", "Track 14", "Track 15", "Track 16"}));
    // The name sits in its row: baseline (row height + font size) / 2.
    const auto texts = c.texts.Texts();
    ASSERT_EQ(texts.size(), 6u);
    // With rows of 80 and a font size of 13, the second name's baseline is 80 + 46 = 126.
    EXPECT_EQ(int(texts[1].baseline.y), height + int((height + c.names->FontSize()) / 2));
    EXPECT_EQ(c.names->FontSize(), 13) << "0.67 x 480 / 24";

    // Back to 24 rows: every strip shows, each in its track's row.
    zoom.Level(6);
    // The top track was set to 10 and is not set back, yet track 0 must return to row 0, since 24
    // rows show every track.
    c.Reposition();
    for (int t = 0; t < 24; ++t) {
        EXPECT_FALSE(c.strips->Strip(t)->IsHidden()) << t;
        EXPECT_EQ(int(c.strips->Strip(t)->Frame().top), t * 20) << t;
    }
    EXPECT_EQ(c.DrawnNames().size(), 24u);
}

TEST(TrackStrips, InSoloViewTheRowsFollowTheSoloOrder)
{
    Columns c;
    VerticalZoom &zoom = *gVerticalZoom;
    // Deliberately not in ascending order, so rows sorted by track number would fail the checks
    // below.
    for (int t : {7, 3, 19})
        zoom.AddSoloTrack(t);
    zoom.ZoomSolo(1);
    ASSERT_NE(zoom.ZoomSolo(), 0);
    c.Reposition();
    const std::vector<std::string> drawn = c.DrawnNames();
    // A lower bound is enough, and it guards the three indexed reads that follow.
    ASSERT_GE(drawn.size(), 3u);
    EXPECT_EQ(drawn[0], "Track 8");
    EXPECT_EQ(drawn[1], "Track 4");
    EXPECT_EQ(drawn[2], "Track 20");
    const int height = zoom.TrackHeight();
    EXPECT_EQ(int(c.strips->Strip(7)->Frame().top), 0);
    EXPECT_EQ(int(c.strips->Strip(3)->Frame().top), height);
    EXPECT_EQ(int(c.strips->Strip(19)->Frame().top), 2 * height);
    EXPECT_TRUE(c.strips->Strip(0)->IsHidden());
}

TEST(TrackStrips, ANameRedrawsOnlyItsRowAndTracksPast23AreIgnored)
{
    Columns c;
    // Building the fixture already set 24 names, so whatever that recorded is dropped before the
    // single change is measured.
    c.texts.Clear();
    c.names->TrackName(2, "Bass DI");
    auto texts = c.texts.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Bass DI");
    // Row 2 starts at 40 and the baseline lies 16 below it, so 56 / 20 gives 2.
    EXPECT_EQ(int(texts[0].baseline.y) / 20, 2);
    c.texts.Clear();
    // 24 and -1 are the first values outside the valid range 0 to 23 on either side.
    c.names->TrackName(24, "nowhere");
    c.names->TrackName(-1, "nowhere");
    EXPECT_TRUE(c.texts.Texts().empty());
    // A name longer than the slot is cut at 31 characters.
    const std::string longName(60, 'n');
    c.names->TrackName(5, longName.c_str());
    EXPECT_EQ(std::string(c.names->Name(5)), std::string(31, 'n'));
}

TEST(TrackStrips, ArmKeysCarryTheTrackNumberAndKeyCode)
{
    Columns c;
    for (int t : {0, 9, 23}) {
        MORVAPictureButton *arm = c.strips->Strip(t)->Arm();
        ASSERT_NE(arm, nullptr);
        EXPECT_EQ(std::string(arm->Type().text), std::to_string(t + 1));
        EXPECT_EQ(arm->Command(), uint32_t(t + 1));
        EXPECT_EQ(std::string(arm->Type().name), "TRACK_ARM_" + std::to_string(t + 1));
        EXPECT_EQ(arm->Type().image, kArmKey);
    }
    EXPECT_STREQ(arm_buttons.text, "1") << "the shared description is not changed";
    // Track 0 is only lit, track 1 is in both masks and track 2 in neither. The expected states 1,
    // 2 and 0 show that flashing wins over lit.
    LogicalChannelMask lit, flashing;
    lit.SetTrack(0);
    lit.SetTrack(1);
    flashing.SetTrack(1);
    c.strips->UpdateTrackStatus(lit, flashing);
    EXPECT_EQ(c.strips->Strip(0)->Arm()->GetLightState(), 1);
    EXPECT_EQ(c.strips->Strip(1)->Arm()->GetLightState(), 2);
    EXPECT_EQ(c.strips->Strip(2)->Arm()->GetLightState(), 0);
}

TEST(TrackStrips, TheSmallMeterPictureIsRemadeForEveryPlacement)
{
    Columns c;
    VerticalZoom &zoom = *gVerticalZoom;
    const int h24 = c.strips->MeterBitmap()->Height();
    // A row of 20 pixels (frame height 19) gets a picture 15 high.
    EXPECT_EQ(h24, 16);
    EXPECT_EQ(SMetersView::MiniMeHeight(), 16);
    zoom.Level(3);
    c.Reposition();
    // The row is now 80 pixels with a frame height of 79. Both sizes come out 3 below the frame
    // height: 19 gives 16 and 79 gives 76.
    EXPECT_EQ(c.strips->MeterBitmap()->Height(), 76);
    EXPECT_EQ(SMetersView::MiniMeHeight(), 76);
    // Six consecutive rows cannot hold both track 0 and track 10, so at least one of these strips
    // is hidden. Both must still point at the new picture's pixels, not at those of the replaced
    // one.
    for (int t : {10, 0})
        EXPECT_EQ(c.strips->Strip(t)->Meter()->MeterBitmap(), c.strips->MeterBitmap()->Pixels()) << t;
}

// ---- routing, read from a running controller's song ----

class TrackRouting : public controltest::TransportKeysTest {
protected:
    // The base fixture comes first because the song reached through S() is changed below. Each
    // track starts with the input of its own number, no output and no digital routing, so a test
    // sets only what it checks.
    void SetUp() override
    {
        controltest::TransportKeysTest::SetUp();
        columns = std::make_unique<Columns>();
        for (int t = 0; t < 24; ++t) {
            S()->InputRouting(t, t);
            S()->OutputRouting(t, -1);
        }
        S()->DigitalOutLeft(-1);
        S()->DigitalOutRight(-1);
        S()->DigitalInLeft(-1);
        S()->DigitalInRight(-1);
        S()->DigitalInAllTracksFlag(0);
        S()->DigitalInTracksPref(LogicalChannelMask());
    }
    void TearDown() override
    {
        // The views go before the base fixture takes down the controller whose song they read.
        columns.reset();
        controltest::TransportKeysTest::TearDown();
    }
    TrackControlView &Strip(int t) { return *columns->strips->Strip(t); }
    std::unique_ptr<Columns> columns;
};

TEST_F(TrackRouting, InputsAndOutputsByFormat)
{
    // Track 3 (the fourth) records from input 5 and feeds outputs 3 and 9.
    S()->InputRouting(3, 4);
    // The output comes first here and the track second, both counted from 0: outputs 2 and 8 feed
    // track 3. The strip shows the lowest one plus a mark for more, "3>".
    S()->OutputRouting(2, 3);
    S()->OutputRouting(8, 3);
    // Track 6 feeds output 12 alone.
    S()->OutputRouting(11, 6);
    // The two-channel input: track 0 left, track 1 right; output right is
    // track 1.
    S()->DigitalInLeft(0);
    S()->DigitalInRight(1);
    S()->DigitalOutRight(1);
    // The multichannel inputs: input 8 digital.
    LogicalChannelMask digitalInputs;
    digitalInputs.SetTrack(7);
    S()->DigitalInTracksPref(digitalInputs);

    // Yellow is expected for an analogue input and black for a digital one. The two-channel
    // formats match the track against the left and right settings, while the multichannel ones
    // look up the track's input in the mask.
    struct Case {
        const char *what;
        int format, track;
        const char *in;
        rgb_color inColour;
        const char *out;
    } cases[] = {
        {"analogue, two outputs", 0, 3, "5", NYellow, "3>"},
        {"analogue, one output", 0, 6, "7", NYellow, "12"},
        {"analogue, no output", 0, 5, "6", NYellow, ""},
        {"analogue ignores the digital input tracks", 0, 0, "1", NYellow, ""},
        {"two-channel S/PDIF, low bit set: left", 3, 0, "L", NBlack, ""},
        {"two-channel: right, and the digital output right", 2, 1, "R", NBlack, "R"},
        {"two-channel: another track", 2, 3, "5", NYellow, "3>"},
        {"ADAT: an input in the mask", 4, 7, "8", NBlack, ""},
        {"ADAT: an input not in the mask", 4, 3, "5", NYellow, "3>"},
        {"MADI", 32, 7, "8", NBlack, ""},
        {"an unknown format is analogue", 64, 7, "8", NYellow, ""},
    };
    for (const Case &c : cases) {
        // The routing texts are refreshed from the song for the given format, so the cases do not
        // depend on their order.
        columns->strips->UpdateRoutingStatus(c.format);
        EXPECT_STREQ(Strip(c.track).Input()->Text(), c.in) << c.what;
        EXPECT_EQ(Rgb(Strip(c.track).Input()->Color()), Rgb(c.inColour)) << c.what;
        EXPECT_STREQ(Strip(c.track).Output()->Text(), c.out) << c.what;
    }
    // With the all-tracks flag every input of a multichannel format is
    // digital.
    S()->DigitalInAllTracksFlag(1);
    // Track 3 records from input index 4, which is not in the mask, so the flag alone must turn it
    // black.
    columns->strips->UpdateRoutingStatus(8);
    EXPECT_EQ(Rgb(Strip(3).Input()->Color()), Rgb(NBlack));
    // The digital output's side comes first, then the analogue output.
    S()->DigitalOutLeft(6);
    // Format 0 is analogue for inputs, yet the "L" still appears: the digital output side does not
    // depend on the input format. Output index 11 supplies the "12".
    columns->strips->UpdateRoutingStatus(0);
    EXPECT_STREQ(Strip(6).Output()->Text(), "L12");
}

}  // namespace
}  // namespace views
