// The on-screen LCD and the two message bars on an off-screen bitmap: what
// each push repaints (the areas handed to Draw), the geometry SetFrame
// computes, the cursor bar by pixel samples, and the bars' texts and
// progress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/view/Bitmap.h"
#include "views/MessageViews.h"
#include "views/NamedColors.h"

namespace views {
namespace {

using platform::view::ColorOf;
using platform::view::WordOf;

// The LCD panel, keeping every area it is asked to draw.
class RecordingLcd : public SystemDialogView {
public:
    RecordingLcd() : SystemDialogView(nullptr, {0, 0, 99, 99}, 3, LCDGreen) {}
    void Draw(Rect update) override
    {
        // The area is recorded before the base class paints, so the list keeps the call order and
        // the rectangles exactly as they were handed in.
        drawn.push_back(update);
        SystemDialogView::Draw(update);
    }
    std::vector<Rect> drawn;
};

// Edges count as inside, so a repaint of exactly the whole outer area passes too.
bool Inside(Rect inner, Rect outer)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// The bitmap stays locked from constructor to destructor, so a test may push text and read pixels
// without locking. The areas drawn while the panel is attached and sized are cleared, so each test
// starts with an empty list.
struct LcdOnBitmap : ::testing::Test {
    LcdOnBitmap() : bitmap(260, 70)
    {
        InitNamedColors();
        bitmap.SetTextRecorder(&recorder);
        bitmap.Lock();
        lcd = new RecordingLcd;
        bitmap.AddChild(lcd);
        lcd->SetFrame({0, 0, 200, 57});
        lcd->drawn.clear();
    }
    ~LcdOnBitmap() override { bitmap.Unlock(); }
    // Coordinates are cut to whole pixels, and the colour is packed into a word to compare with
    // WordOf of a named colour.
    uint32_t At(float x, float y) const { return WordOf(ColorOf(bitmap.PixelAt(int(x), int(y)))); }

    platform::view::Bitmap bitmap;
    platform::view::TextRecorder recorder;
    RecordingLcd *lcd = nullptr;
};

TEST_F(LcdOnBitmap, AFrameFiftySevenHighSetsTheFontBaselinesAndAreas)
{
    EXPECT_EQ(lcd->FontSize(), 20);
    EXPECT_EQ(lcd->Origin1().x, 9);
    EXPECT_EQ(lcd->Origin1().y, 25);
    EXPECT_EQ(lcd->Origin2().y, 50);
    EXPECT_EQ(lcd->Descent(), 4);
    // This gives 28, and the second line starts at 31, so rows 29 and 30 belong to neither line's
    // area.
    EXPECT_EQ(lcd->Line1Rect().bottom, 4 + 25 - 1);
    EXPECT_EQ(lcd->Line2Rect().top, lcd->Line1Rect().bottom + 1 + 2);
    EXPECT_EQ(lcd->Line1Rect().left, 3) << "inside the bevel";
}

TEST_F(LcdOnBitmap, ALineRepaintsOnlyWhenItChangesAndOnlyItsOwnArea)
{
    lcd->UpdateText("PROJECT 01      ", "  Select Song   ");
    ASSERT_FALSE(lcd->drawn.empty());
    lcd->drawn.clear();
    recorder.Clear();
    lcd->UpdateText("PROJECT 01      ", "  Select Song   ");
    EXPECT_TRUE(lcd->drawn.empty()) << "the same two lines draw nothing";

    lcd->UpdateText("PROJECT 01      ", "  Select Take   ");
    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(lcd->drawn.empty());
    for (const Rect &r : lcd->drawn)
        EXPECT_TRUE(Inside(r, lcd->Line2Rect())) << r.top << "-" << r.bottom;
    EXPECT_EQ(lcd->Line2(), "  Select Take   ");

    // The LCD's buffer: 32 characters, no terminator between the rows.
    const char buffer[] = "FIRST ROW 16 CHRSECOND ROW 16 CH";
    // The first pointer runs on into the second row, so Line1 matches only if the copy stops after
    // 16 characters.
    lcd->UpdateText(buffer, buffer + 16);
    EXPECT_EQ(lcd->Line1(), "FIRST ROW 16 CHR");
    EXPECT_EQ(lcd->Line2(), "SECOND ROW 16 CH");
    // A null line is taken as empty text, and a short one is kept without padding.
    lcd->UpdateText("SHORT", nullptr);
    EXPECT_EQ(lcd->Line1(), "SHORT");
    EXPECT_EQ(lcd->Line2(), "");
}

TEST_F(LcdOnBitmap, TheCursorUnderlinesItsColumnAndBlinksOnlyWhileOn)
{
    lcd->UpdateText("ABCDEFGHIJKLMNOP", "abcdefghijklmnop");
    lcd->UpdateCursor(0, 0, false);
    EXPECT_EQ(lcd->CursorRect().left, lcd->Origin1().x);
    EXPECT_EQ(lcd->CursorRect().top, lcd->Origin1().y + lcd->Descent());
    // It has the size the panel picked for this frame, 20, so the widths measured here give the
    // expected column positions.
    platform::view::Font font("Bitstream Vera Sans Mono", "Roman", 20);
    lcd->UpdateCursor(5, 1, false);
    // Column 5 begins after five characters, hence the width of "abcde". Row 1 hangs from the
    // second baseline: 50 + 4 = 54.
    EXPECT_EQ(lcd->CursorRect().left, lcd->Origin1().x + font.StringWidth("abcde"));
    EXPECT_EQ(lcd->CursorRect().top, lcd->Origin2().y + lcd->Descent());
    lcd->UpdateCursor(40, 0, false);
    EXPECT_EQ(lcd->CursorRect().left, lcd->Origin1().x + font.StringWidth("ABCDEFGHIJKLMNOP")) << "taken as 16";
    lcd->UpdateCursor(-3, 0, false);
    EXPECT_EQ(lcd->CursorRect().left, lcd->Origin1().x) << "taken as 0";

    lcd->drawn.clear();
    for (int phase : {1, 0, 1, 0})
        lcd->Animate(phase);
    EXPECT_TRUE(lcd->drawn.empty()) << "a cursor switched off never repaints";

    // The loop above ended on phase 0, so the cursor is switched on with its bar still hidden.
    lcd->UpdateCursor(0, 0, true);
    const Rect bar = lcd->CursorRect();
    const float x = bar.left + 2, y = bar.top;
    EXPECT_EQ(At(x, y), WordOf(LCDGreen)) << "phase 0 hides the bar";
    lcd->drawn.clear();
    lcd->Animate(1);
    ASSERT_EQ(lcd->drawn.size(), 1u);
    EXPECT_TRUE(Inside(lcd->drawn[0], bar));
    EXPECT_EQ(At(x, y), WordOf(NBlack)) << "phase 1 draws it";
    lcd->Animate(1);
    EXPECT_EQ(lcd->drawn.size(), 1u) << "the same phase repaints nothing";
    lcd->Animate(0);
    // The count runs on since the last clear: one repaint for phase 1, none for its repeat, one
    // for the return to 0.
    EXPECT_EQ(lcd->drawn.size(), 2u);
    EXPECT_EQ(At(x, y), WordOf(LCDGreen));
}

TEST(MessageBars, WideTextsStartAtTheirEdgeAndTheBarMovesOnTheTick)
{
    platform::view::Bitmap bitmap(400, 120);
    bitmap.Lock();
    auto *task = new BackGroundTaskView(nullptr, {0, 0, 199, 49}, "BackgroundTaskView");
    bitmap.AddChild(task);
    const std::string wide(80, 'W');
    task->BackgroundTaskMsg(0, wide.c_str());
    EXPECT_EQ(task->TextOrigin(0).x, task->ProgressBar()->Frame().left) << "at the bar's left edge";
    EXPECT_EQ(task->ProgressBar()->Frame().left, 4);
    // The frame is the same as before, yet setting it places the text anew: the origin goes from 4
    // to 0.
    task->SetFrame({0, 0, 199, 49});
    EXPECT_EQ(task->TextOrigin(0).x, 0) << "at 0 after the next SetFrame";
    task->BackgroundTaskMsg(1, "Copy");
    EXPECT_GT(task->TextOrigin(1).x, 50) << "a short line is centred";
    task->BackgroundTaskMsg(2, "ignored");
    task->BackgroundTaskMsg(-1, "ignored");
    EXPECT_STREQ(task->Message(1), "Copy");
    // Text is cut to 255 characters, so 45 of these 300 are lost.
    task->BackgroundTaskMsg(1, std::string(300, 'z').c_str());
    EXPECT_EQ(std::string(task->Message(1)), std::string(255, 'z'));

    // The percentage is stored at once, but the bar takes it over only in Animate, as a fraction:
    // 45 becomes 0.45.
    task->BackgroundTaskPercent(45);
    EXPECT_EQ(task->BackgroundTaskPercent(), 45);
    EXPECT_EQ(task->ProgressBar()->Progress(), 0.0) << "not before the tick";
    task->Animate();
    EXPECT_DOUBLE_EQ(task->ProgressBar()->Progress(), 0.45);

    auto *hint = new TouchButtonMessageView(nullptr, {0, 60, 149, 109}, "ButtonMessageView");
    bitmap.AddChild(hint);
    hint->SetFrame({0, 60, 149, 109});
    hint->ButtonMessage(1, wide.c_str());
    EXPECT_EQ(hint->TextOrigin(1).x, 0) << "a hint wider than its panel starts at 0";
    // The origin is worked out again for each message, so a short hint leaves the edge the wide
    // one was held to.
    hint->ButtonMessage(1, "Swipe");
    EXPECT_GT(hint->TextOrigin(1).x, 0);
    hint->ButtonMessage(3, "ignored");
    EXPECT_STREQ(hint->Message(2), "");
    bitmap.Unlock();
}

}  // namespace
}  // namespace views
