// The read-out kit on off-screen bitmaps: the ramps by pixel, the read-outs'
// texts and redraws (by the text recorder), their fields and bars (by
// pixel samples), and the panel's row layout. The timecode rows format
// with the counter of a running controller.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "control/TransportFixture.h"
#include "platform/view/Bitmap.h"
#include "support/LogCapture.h"
#include "views/NamedColors.h"
#include "views/StatusControls.h"

namespace views {
namespace {

using platform::view::ColorOf;
using platform::view::PixelWord;
using platform::view::WordOf;

// An off-screen bitmap of w x h that records what is drawn on it.
struct Canvas {
    // The constructor body runs once both members exist, so the recorder can be attached although
    // it is declared after the bitmap. The lock taken here is held until the destructor, so a test
    // can draw and read pixels without locking again.
    Canvas(int w, int h) : bitmap(w, h)
    {
        bitmap.SetTextRecorder(&recorder);
        bitmap.Lock();
    }
    ~Canvas() { bitmap.Unlock(); }
    // The view is attached before it is invalidated, so its first drawing lands on this bitmap and
    // in the recorder. The typed pointer comes back so that a test can go on calling the control's
    // own methods.
    template <class V>
    V *Add(V *view)
    {
        bitmap.AddChild(view);
        view->Invalidate();
        return view;
    }
    // Coordinates are the bitmap's, not the child's: a bar framed at y 20 to 29 is sampled at y
    // 24.
    rgb_color At(int x, int y) const { return ColorOf(bitmap.PixelAt(x, y)); }
    // Counts exact matches since the recorder was last cleared; each comparison adds 0 or 1. Clear
    // the recorder first when earlier drawings must not count.
    int Drawn(const std::string &text) const
    {
        int n = 0;
        for (const auto &t : recorder.Texts())
            n += t.text == text;
        return n;
    }
    platform::view::Bitmap bitmap;
    platform::view::TextRecorder recorder;
};

// Compares colours as text, so a failure prints readable numbers; only red, green and blue take
// part.
std::string Rgb(rgb_color c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// ---- the ramps ----

TEST(Ramps, TheVerticalRampRunsGreenYellowOrangeUpwards)
{
    // Frames include their last pixel, so a view from 0 to 20 needs 21 rows.
    Canvas canvas(10, 21);
    auto *view = canvas.Add(new View({0, 0, 9, 20}, "v"));
    PaintVertGradientRect(view, {0, 0, 9, 20});
    EXPECT_EQ(Rgb(canvas.At(4, 20)), "0,255,0") << "green at the bottom";
    // h = 20: three quarters are 15 bands, the last of them yellow.
    const rgb_color quarter = canvas.At(4, 5);
    // Row 5 is 20 - 15, the upper end of the fifteen bands. Red is only bounded from below,
    // because the last band need not reach 255 exactly.
    EXPECT_GE(quarter.red, 230);
    EXPECT_EQ(quarter.green, 255) << "yellow at three quarters";
    const rgb_color top = canvas.At(4, 0);
    EXPECT_GE(top.red, 230);
    EXPECT_LT(top.green, 255) << "orange at the top";
    for (int y = 0; y <= 20; ++y) {
        const rgb_color c = canvas.At(9, y);
        EXPECT_GE(c.green, 255 - 90) << "green falls by at most 90, y " << y;
        EXPECT_EQ(c.blue, 0);
        // Row 20 is the lowest one; it has no row beneath it to compare with.
        if (y < 20) {
            EXPECT_GE(c.red, canvas.At(9, y + 1).red) << "red grows upwards, y " << y;
        }
    }
}

// Works like the vertical test turned on its side, but green must fall below 60 at the far end,
// where the vertical ramp keeps at least 165.
TEST(Ramps, TheHorizontalRampRunsGreenYellowRedAndANarrowRectanglePaintsNothing)
{
    Canvas canvas(41, 4);
    auto *view = canvas.Add(new View({0, 0, 40, 3}, "h"));
    PaintHorzGradientRect(view, {0, 0, 40, 3}, false);
    EXPECT_EQ(Rgb(canvas.At(0, 1)), "0,255,0") << "green at the left";
    // Three quarters of 40 is 30 columns, 0 to 29, so x 29 is the last one before green starts to
    // fall.
    EXPECT_GE(canvas.At(29, 1).red, 230);
    EXPECT_EQ(canvas.At(29, 1).green, 255) << "yellow at three quarters";
    EXPECT_GE(canvas.At(40, 1).red, 230);
    EXPECT_LT(canvas.At(40, 1).green, 60) << "red at the right";
    for (int x = 1; x <= 40; ++x) {
        EXPECT_GE(canvas.At(x, 2).red, canvas.At(x - 1, 2).red) << x;
        EXPECT_LE(canvas.At(x, 2).green, canvas.At(x - 1, 2).green) << x;
    }

    Canvas narrow(8, 8);
    auto *blank = new View({0, 0, 7, 7}, "n");
    // The black background is set before the view is attached and painted. The ramps start at
    // green, so a single painted band would show up against it.
    blank->SetViewColor(NBlack);
    narrow.Add(blank);
    // Both rectangles are half a pixel across in the ramp's direction (2 to 2.5, and 3 to 3.5),
    // too little for one band.
    PaintHorzGradientRect(blank, {2, 0, 2.5f, 7}, false);
    PaintVertGradientRect(blank, {0, 3, 7, 3.5f});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(Rgb(narrow.At(x, y)), "0,0,0") << x << "," << y;
}

TEST(Ramps, AGradientBitmapHoldsTheRampAndAnEmptyOneIsNull)
{
    // The rectangle gives the size only: 50 - 10 + 1 = 41 columns. The ramp itself starts at pixel
    // 0 of the new bitmap, not at 10.
    auto ramp = CreateGradientBitmap({10, 10, 50, 13}, true);
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->Width(), 41);
    EXPECT_EQ(Rgb(ColorOf(ramp->PixelAt(0, 0))), "0,255,0");
    EXPECT_GE(ColorOf(ramp->PixelAt(40, 0)).red, 230);
    // The right edge 4 lies left of the left edge 5, so there is no area to fill and the result is
    // null.
    EXPECT_EQ(CreateGradientBitmap({5, 5, 4, 9}, false), nullptr);
}

// ---- the read-outs ----

using ReadOuts = controltest::TransportKeysTest;

TEST_F(ReadOuts, NumbersAndTimecodesFormatAndRedrawOnlyOnAChange)
{
    Canvas canvas(200, 20);
    struct NumberRow {
        // The value is a whole number scaled by its decimals: 150 with 2 shows 1.50. Small values
        // are padded and keep their sign, so -7 with 3 gives -0.007. INT_MIN shows a blank
        // whatever the decimals, and 9 decimals act like 4, as 12.3456 shows.
        int value, decimals;
        const char *shown;
    } numbers[] = {
        {INT_MIN, 0, " "}, {0, 1, "0.0"}, {-7, 3, "-0.007"}, {-1234, 2, "-12.34"},   {-5, 2, "-0.05"},
        {150, 2, "1.50"},  {42, 0, "42"}, {-42, 0, "-42"},   {123456, 9, "12.3456"}, {INT_MIN, 2, " "},
    };
    for (const NumberRow &r : numbers) {
        auto *number = canvas.Add(new StatusNumberControl({0, 0, 99, 14}, "n", ""));
        number->Value(1);  // a different value first: a number shows on a change
        // The decimals are set before the final value, so that the text is formatted with them.
        number->Decimal(r.decimals);
        number->Value(r.value);
        EXPECT_STREQ(number->Text(), r.shown) << r.value << " with " << r.decimals;
        // The control is detached before it is deleted, so the bitmap does not keep a pointer to
        // it; the next row starts with a fresh one.
        canvas.bitmap.RemoveChild(number);
        delete number;
    }

    struct TimecodeRow {
        // Positions 0 and -1 show dashes instead of digits. Sign 1 puts a minus in front, 0 a
        // plus, and 2 or -1 nothing. Rates 3, 4 and 7 separate the fields with semicolons, rates 1
        // and 5 with colons.
        int rate;
        long long position;
        int sign;
        const char *shown;
    } timecodes[] = {
        {5, 0, 1, "- - : - : - : - "},  {5, 0, 0, "+ - : - : - : - "}, {5, 0, 2, " - : - : - : - "},
        {5, -1, 1, "- - : - : - : - "}, {3, 0, 1, "- - ; - ; - ; - "}, {4, 0, 2, " - ; - ; - ; - "},
        {7, 0, 0, "+ - ; - ; - ; - "},  {1, 0, -1, " - : - : - : - "},
    };
    for (const TimecodeRow &r : timecodes) {
        // The rate is set on the controller before the position is given, because the text is
        // formatted with the controller's counter.
        controller->SyncTimecodeRate(r.rate);
        StatusSMPTEControl smpte({0, 0, 149, 14}, "t", "", 0);
        smpte.CurSample(SampleNumber(r.position), r.sign);
        EXPECT_STREQ(smpte.Text(), r.shown) << "rate " << r.rate << " sign " << r.sign;
    }

    // A timecode row redraws once for the same position twice; a text in
    // between makes the next position format again.
    controller->SyncTimecodeRate(5);
    auto *smpte = canvas.Add(new StatusSMPTEControl({0, 0, 149, 14}, "t", "", 0));
    // The biased number stands for a real position, one second at 48000 samples, while the plain 0
    // in the table above shows as dashes.
    const SampleNumber second = SampleNumber(48000).Bias();
    // Drops what adding the control drew, so the counts below start from zero.
    canvas.recorder.Clear();
    smpte->CurSample(second, 2);
    const std::string shown = smpte->Text();
    // Only hours, minutes and seconds are compared; the frames are left open.
    EXPECT_EQ(shown.substr(0, 8), "00:00:01") << shown;
    smpte->CurSample(second, 2);
    EXPECT_EQ(canvas.Drawn(shown), 1);
    smpte->Text("NO TIMECODE");
    EXPECT_STREQ(smpte->Text(), "NO TIMECODE");
    // The position is the same as before, yet it must be drawn again because the text has replaced
    // it on the row; the count goes from 1 to 2.
    smpte->CurSample(second);
    EXPECT_EQ(smpte->Text(), shown);
    EXPECT_EQ(canvas.Drawn(shown), 2);
    // This text has 22 characters and is replaced by dashes as a whole, not cut. The next one has
    // 21 and is kept.
    smpte->Text("0123456789012345678901");
    EXPECT_STREQ(smpte->Text(), "--------------------") << "a text above 21 characters";
    smpte->Text("012345678901234567890");
    EXPECT_STREQ(smpte->Text(), "012345678901234567890");

    // A plain read-out: a text longer than its buffer is cut at 255.
    auto *plain = canvas.Add(new StatusControl({0, 0, 99, 14}, "p", ""));
    plain->Text(std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(plain->Text()), std::string(255, 'x'));
    canvas.recorder.Clear();
    // The recorder was cleared just before, so an empty list shows that storing the value drew no
    // text.
    plain->Value(7);
    EXPECT_EQ(plain->Value(), 7);
    EXPECT_TRUE(canvas.recorder.Texts().empty()) << "Value only stores";
}

TEST(ReadOutFields, ColourChoosesTheFieldAndTheBarsFillTheirLevel)
{
    Canvas canvas(120, 60);
    // The caption is empty, so the sampled pixel shows the field alone. Each colour change has to
    // repaint it at once, as the pixel is read straight afterwards.
    auto *text = canvas.Add(new StatusControl({0, 0, 39, 9}, "c", ""));
    text->Color(NBlack);
    EXPECT_EQ(Rgb(canvas.At(1, 1)), Rgb(NYellow)) << "dark text gets a yellow field";
    text->Color(NRed);
    EXPECT_EQ(Rgb(canvas.At(1, 1)), Rgb(NBlack));
    text->Color(NYellow);
    EXPECT_EQ(Rgb(canvas.At(1, 1)), Rgb(NBlack));

    auto *tach = canvas.Add(new StatusTachControl({0, 20, 99, 29}, "t"));
    // Half a level first leaves ramp pixels on the bar, which level 0 must then wipe out.
    tach->Level(0.5);
    tach->Level(0.0);
    for (int x = 0; x <= 99; ++x)
        ASSERT_EQ(Rgb(canvas.At(x, 24)), "0,0,0") << "level 0 is all black, x " << x;
    tach->Level(1.0);
    EXPECT_EQ(Rgb(canvas.At(0, 24)), "0,255,0");
    EXPECT_GE(canvas.At(99, 24).red, 230);
    for (int x = 0; x <= 99; ++x)
        ASSERT_NE(Rgb(canvas.At(x, 24)), "0,0,0") << "level 1 is all ramp, x " << x;

    auto *textTach = canvas.Add(new StatusTextTachControl({0, 40, 99, 49}, "tt", "I"));
    textTach->Level(1.0);
    // The two samples lie near opposite corners of the bar, away from the text in it.
    EXPECT_EQ(Rgb(canvas.At(2, 41)), Rgb(DarkGrey)) << "dark grey under the text";
    EXPECT_EQ(Rgb(canvas.At(97, 48)), Rgb(DarkGrey));
    textTach->Level(0.0);
    EXPECT_EQ(Rgb(canvas.At(2, 41)), Rgb(NBlack));
    // The text has to be drawn again after the bar changes, or the bar would cover it; more than
    // two drawings are allowed.
    EXPECT_GE(canvas.Drawn("I"), 2) << "the text over the bar";

    auto *lamp = canvas.Add(new StatusCheckControl({105, 0, 115, 10}, "l", NGreen));
    EXPECT_EQ(Rgb(canvas.At(110, 5)), Rgb(NBlack));
    // Unlike the plain read-out, where Value only stores, the lamp repaints when its value
    // changes.
    lamp->Value(1);
    EXPECT_EQ(Rgb(canvas.At(110, 5)), Rgb(NGreen));

    auto *progress = canvas.Add(new StatusProgressControl({100, 20, 119, 29}, "p"));
    // Half of the bar ends near x 110; the samples at 101 and 118 stay clear of that boundary and
    // of the outer edges.
    progress->Progress(0.5);
    EXPECT_EQ(Rgb(canvas.At(101, 24)), Rgb(KqPurple));
    EXPECT_EQ(Rgb(canvas.At(118, 24)), Rgb(MedGrey));
}

// ---- the panel's layout ----

// The read-out frame of row `i` in its row, as a text.
std::string ReadOut(const LabelStatusControlsView &panel, int i)
{
    const Rect r = panel.Row(i)->Control()->Frame();
    return std::to_string(int(r.left)) + "," + std::to_string(int(r.top)) + "," + std::to_string(int(r.right)) + "," +
           std::to_string(int(r.bottom));
}

TEST(StatusPanelLayout, LampsAreInsetByTheRowHeightAndSharesPackTheLines)
{
    // The height is a static setting shared between panels, so it is saved here and put back at
    // the end of the test.
    const int before = LabelStatusControlsView::ControlHeight();
    static const ControlType lamp[] = {{5, "L", nullptr, 1, 0.2, 0.5, 1}};
    for (int height : {11, 15}) {
        LabelStatusControlsView::SetControlSize(height);
        Canvas canvas(101, 40);
        auto *panel = canvas.Add(new LabelStatusControlsView(nullptr, {0, 0, 100, 39}, "p", 1, lamp, false, false));
        // The frame is set again once the panel is attached, and the rows are measured only after
        // that.
        panel->SetFrame({0, 0, 100, 39});
        // Unadjusted (21, 1, 49, h - 1), made square, then inset.
        const int inset = height > 11 ? 2 : 1;
        // Height 15 gives an inset of 2 and the frame 23,3,32,12; height 11 gives an inset of 1
        // and 22,2,29,9. Both are square, with sides of 9 and 7.
        const std::string want = std::to_string(21 + inset) + "," + std::to_string(1 + inset) + "," +
                                 std::to_string(21 + (height - 2) - inset) + "," + std::to_string(height - 1 - inset);
        EXPECT_EQ(ReadOut(*panel, 0), want) << "height " << height;
    }

    LabelStatusControlsView::SetControlSize(15);
    // The first fraction is the row's share of the width: A and B fill one line, C fills the next
    // alone, and D shares the last with a row that has no label.
    static const ControlType rows[] = {
        {1, "A", nullptr, 0.5, 0, 0.4, 1}, {1, "B", nullptr, 0.5, 0, 0.4, 1},   {3, "C", "ms", 1, 0.5, 0.9, 1},
        {1, "D", nullptr, 0.5, 0, 0.4, 1}, {0, nullptr, nullptr, 0.5, 0, 0, 0},
    };
    Canvas canvas(201, 120);
    auto *panel = canvas.Add(new LabelStatusControlsView(nullptr, {0, 0, 200, 119}, "c", 5, rows, true, false));
    panel->SetFrame({0, 0, 200, 119});
    const Rect a = panel->Row(0)->Frame(), b = panel->Row(1)->Frame(), c = panel->Row(2)->Frame(),
               d = panel->Row(3)->Frame(), e = panel->Row(4)->Frame();
    EXPECT_EQ(a.left, 10) << "5 percent side margin";
    EXPECT_EQ(a.top, b.top) << "two halves share a line";
    EXPECT_EQ(b.left, a.right + 1);
    // One line takes the row height 15 plus a gap of 4, so D lies another 19 below C.
    EXPECT_EQ(c.top, a.top + 15 + 4) << "a whole row takes a line of its own";
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(d.top, c.top + 19);
    EXPECT_EQ(e.top, d.top) << "the place-holder keeps its place";
    EXPECT_EQ(e.left, d.right + 1);
    // The place-holder is hidden but still takes up its half of the line.
    EXPECT_TRUE(panel->Row(4)->IsHidden());
    EXPECT_FALSE(panel->Row(3)->IsHidden());
    EXPECT_EQ(panel->Row(2)->RearLabelX(), 6 + panel->Row(2)->Control()->Frame().right);
    LabelStatusControlsView::SetControlSize(before);
}

// A read-out that reaches its row's end stays inside the row's bevel at
// every panel width, however the share and the read-out's fractions round
// (the sync panel's "In" and the system panel's "Reg" rows).
TEST(StatusPanelLayout, AReadOutAtTheRowsEndStaysInsideTheBevel)
{
    // The shares 0.61 and 0.39 fill the first line. The last two read-outs end at the same
    // fraction as their row's share, so they have no slack for rounding.
    static const ControlType rows[] = {
        {1, "TC Set", nullptr, 0.61, 0.23, 0.55, 1},
        {1, "In", nullptr, 0.39, 0.07, 0.39, 1},
        {1, "Reg", nullptr, 0.5, 0.21, 0.5, 1},
    };
    morva::test::LogCapture log;
    // Stepping by one pixel varies the rounding: 0.39 of 120 is 46.8, of 121 it is 47.19.
    for (int width = 120; width <= 260; ++width) {
        Canvas canvas(width + 1, 40);
        auto *panel =
            canvas.Add(new LabelStatusControlsView(nullptr, {0, 0, float(width), 39}, "p", 3, rows, false, false));
        panel->SetFrame({0, 0, float(width), 39});
        for (int i = 0; i < 3; ++i) {
            // Row bounds and control frame are both in the row's own coordinates, so they compare
            // directly; the subtracted pixel is the bevel.
            const Rect row = panel->Row(i)->Bounds(), readOut = panel->Row(i)->Control()->Frame();
            EXPECT_LE(readOut.right, row.right - 1) << "width " << width << ", row " << i;
            EXPECT_LE(readOut.bottom, row.bottom - 1) << "width " << width << ", row " << i;
        }
    }
    EXPECT_EQ(log.Count("NOT CONTAINED"), 0) << log.Text();
}

}  // namespace
}  // namespace views
