// The position panels on off-screen bitmaps: the counter's split, centring,
// partial redraws (by the kit's draw log) and alarm colour (by pixels); the
// locate rows' names and colours; the current-locate lines; the list's font
// and its clicks as remote commands queued to the dialog manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control/TransportFixture.h"
#include "dialog/DialogManager.h"
#include "model/SampleCounter.h"
#include "platform/view/Bitmap.h"
#include "remote/Display.h"
#include "rtx/RTXQueue.h"
#include "settings/Options.h"
#include "views/CounterViews.h"
#include "views/NamedColors.h"

namespace views {
namespace {

using platform::view::ColorOf;
using platform::view::DrawLog;
using platform::view::WordOf;

// An off-screen bitmap of w x h that logs what its views invalidate.
struct Canvas {
    // The bitmap stays locked from here to the destructor, so tests can call its views directly
    // without locking.
    Canvas(int w, int h) : bitmap(w, h)
    {
        bitmap.SetDrawLog(&log);
        bitmap.Lock();
    }
    ~Canvas() { bitmap.Unlock(); }
    template <class V>
    V *Add(V *view)
    {
        bitmap.AddChild(view);
        view->Invalidate();
        // Clears what adding and first drawing the view logged, so a test sees only the redraws it
        // causes itself.
        log.Clear();
        return view;
    }
    std::vector<Rect> Invalidated(const std::string &view) const
    {
        std::vector<Rect> out;
        for (const auto &i : log.Invalidations())
            if (i.view == view)
                out.push_back(i.area);
        return out;
    }
    DrawLog log;  // outlives the views, which may invalidate as they go
    platform::view::Bitmap bitmap;
};

// Colours become text such as "255,0,0", so a failed comparison prints readable numbers.
std::string Rgb(rgb_color c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// The remote commands queued to the dialog manager, as "type,command,w3,w4".
std::vector<std::string> Queued(DialogManager &manager)
{
    // Reading also empties the queue, so each call returns just the commands queued since the one
    // before. The loop ends at the first receive that does not return 0.
    std::vector<std::string> out;
    RTXMessage m;
    while (RTXQueue::ReceiveCTMessage(manager.Queue(), manager.TimerQueue(), m, -1) == 0)
        out.push_back(std::to_string(m.half[0]) + "," + std::to_string(m.half[1]) + "," + std::to_string(m.word[0]) +
                      "," + std::to_string(m.word[1]));
    return out;
}

// ---- the counter ----

TEST(PositionCounter, LongestMatchingString)
{
    char out[32];
    // Covers a difference in the middle, equal texts, an empty text, and one text that is the
    // beginning of the other, where the shorter is the whole prefix.
    const struct {
        const char *a, *b, *prefix;
    } cases[] = {{"00:00:09:29", "00:00:10:00", "00:00:"}, {"abc", "abc", "abc"}, {"", "x", ""}, {"12", "123", "12"}};
    for (const auto &c : cases) {
        M_LongestMatchingString(out, c.a, c.b);
        EXPECT_STREQ(out, c.prefix) << c.a << " / " << c.b;
    }
}

TEST(PositionCounter, SplitCentringAndPartialRedraws)
{
    Canvas canvas(420, 60);
    auto *counter = canvas.Add(new SMPTECounterView({0, 0, 419, 59}, "SMPTECounterView"));
    const float w = counter->Bounds().right - counter->Bounds().left;
    // Centred as if ".00" followed, whatever the fraction.
    auto centredX = [&](const char *text) {
        // The room for ".00" is reserved even when there is no fraction, so the digits do not jump
        // when one appears. The result is cut to a whole pixel, and the view must cut in the same
        // way for the exact comparison to hold.
        return float(int(w / 2 - (counter->BigFont().StringWidth(text) + counter->SmallFont().StringWidth(".00")) / 2));
    };

    counter->Show("00:00:09:29", 0);
    EXPECT_STREQ(counter->CounterText(), "00:00:09:29");
    EXPECT_STREQ(counter->FractionText(), "") << "no '.': no fraction";
    EXPECT_EQ(counter->TextPoint().x, centredX("00:00:09:29"));
    canvas.log.Clear();

    // Only the part right of the common prefix "00:00:" is redrawn.
    counter->Show("00:00:10:00", 0);
    auto areas = canvas.Invalidated("SMPTECounterView");
    ASSERT_EQ(areas.size(), 1u);
    // The texts first differ at the tens of seconds, so the redraw starts where "00:00:" ends and
    // runs to the right edge. Starting further right would leave old digits on the screen.
    EXPECT_EQ(areas[0].left, counter->TextPoint().x + counter->BigFont().StringWidth("00:00:"));
    EXPECT_EQ(areas[0].right, counter->Bounds().right);
    canvas.log.Clear();

    // The same text again: nothing.
    counter->Show("00:00:10:00", 0);
    EXPECT_TRUE(canvas.Invalidated("SMPTECounterView").empty());

    // A wider reading moves the centred text: the whole counter.
    counter->Show("100:00:10:00", 0);
    areas = canvas.Invalidated("SMPTECounterView");
    ASSERT_EQ(areas.size(), 1u);
    // The extra digit moves the starting point to the left, so even characters that are equal in
    // both texts are now in the wrong place and a partial redraw would not do.
    EXPECT_EQ(areas[0].left, counter->Bounds().left);
    EXPECT_EQ(counter->TextPoint().x, centredX("100:00:10:00"));
    canvas.log.Clear();

    // Drop-frame fields: the split is still at the first '.'.
    counter->Show("00:00:09;29.45", 0);
    EXPECT_STREQ(counter->CounterText(), "00:00:09;29");
    EXPECT_STREQ(counter->FractionText(), ".45");
    counter->Show("1|1|000.5.7", 0);
    // Only the first '.' splits the text; a later one stays in the fraction, as in ".5.7".
    EXPECT_STREQ(counter->CounterText(), "1|1|000");
    EXPECT_STREQ(counter->FractionText(), ".5.7");
}

// Counts the pixels of the colour inside the counter.
int CountPixels(const platform::view::Bitmap &bitmap, rgb_color c)
{
    int n = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            n += (bitmap.PixelAt(x, y) & 0xFFFFFF) == (WordOf(c) & 0xFFFFFF);
    return n;
}

class PositionOnController : public controltest::TransportKeysTest {
protected:
    void TearDown() override
    {
        // The flag is a global and would otherwise stay set for the tests that run after this one.
        MORVA_errorFlag = 0;
        controltest::TransportKeysTest::TearDown();
    }
};

TEST_F(PositionOnController, TheCounterBlinksRedWithCriticalErrorsWhenErrorDisplayIsOn)
{
    Canvas canvas(420, 60);
    auto *counter = canvas.Add(new SMPTECounterView({0, 0, 419, 59}, "SMPTECounterView"));
    const SampleNumber position(48000 * 10);
    // Red needs all three at once: the error display on, a critical error and the flash phase. The
    // last row repeats the third to show that the red comes back after an off phase.
    struct Case {
        int errorFlag, critical, flash;
        bool red;
    } cases[] = {{1, 0, 1, false}, {0, 1, 1, false}, {1, 1, 1, true}, {1, 1, 0, false}, {1, 1, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.errorFlag) + std::to_string(c.critical) + std::to_string(c.flash));
        MORVA_errorFlag = c.errorFlag;
        // Errors stay in the engine until reset, so without this a critical error from one case
        // would carry over into the next.
        engine->ResetErrors();
        if (c.critical)
            engine->IncErrorDiskWrite(0);
        ASSERT_EQ(engine->ErrorCritical() != 0, c.critical != 0);
        counter->Animate(position, c.flash);
        EXPECT_EQ(counter->Alarm() != 0, c.red);
        // More than 20 pixels are asked for so that a few stray ones do not decide the result. The
        // digits must be wholly in one colour: red passes only if white is as good as gone.
        EXPECT_EQ(CountPixels(canvas.bitmap, NRed) > 20, c.red);
        EXPECT_EQ(CountPixels(canvas.bitmap, NWhite) > 20, !c.red);
    }
    // The text is the controller's counter's reading of the position.
    char text[SampleCounter::kTextSize] = {};
    controller->Counter()->Format(text, 48000 * 10, 7, 0);
    EXPECT_EQ(std::string(counter->CounterText()) + counter->FractionText(), text);
}

// ---- the locate rows ----

TEST(LocateRows, LongNamesAndColoursByTypeAndId)
{
    // A nameable point shows its id in three digits, then a dash and the name, or the number alone
    // when the name is empty. Other points show just their name. The colour goes by id for the
    // negative ones, but types -1 and -2 win over the positive ids 113 and 114, and the start flag
    // gives green.
    struct Case {
        int id;
        const char *name;
        int type, nameable, start;
        const char *longName;
        rgb_color colour;
    } cases[] = {
        {7, "Verse", 0, 1, 0, "007-Verse", NYellow},
        {7, "", 0, 1, 0, "007", NYellow},
        {123, "A name longer than thirty characters, whole", 0, 1, 0, "123-A name longer than thirty characters, whole",
         NYellow},
        {-1, "IN", 0, 0, 0, "IN", LocGrey},
        {-2, "OUT", 0, 0, 0, "OUT", LocGrey},
        {-3, "SYNC", 0, 0, 0, "SYNC", LocPurple},
        {-8, "REC IN", 0, 0, 0, "REC IN", LocRed},
        {-9, "REC OUT", 0, 0, 0, "REC OUT", LocRed},
        {113, "IN 07", -1, 0, 0, "IN 07", LocMultiGrey},
        {114, "OUT 07", -2, 0, 0, "OUT 07", LocMultiGrey},
        {-4, "ORIG TIME", 0, 0, 0, "ORIG TIME", NYellow},
        {0, "START", 0, 0, 1, "START", NGreen},
    };
    for (const Case &c : cases) {
        NLocatePoint point(SampleNumber(0), c.id, c.name, c.type, c.nameable, c.start);
        EXPECT_STREQ(point.LongName(), c.longName) << c.id;
        EXPECT_EQ(Rgb(point.Color()), Rgb(c.colour)) << c.id;
    }
}

// A locate list of the given width in a bitmap, with rows of these ids.
struct ListCanvas : Canvas {
    ListCanvas(int width, const std::vector<int> &ids) : Canvas(width, 200)
    {
        list = Add(new LocateListView({0, 0, float(width - 1), 199}, "LocateListView"));
        // Called by hand because the font is chosen from the width. It comes before the rows are
        // added, as they take their height from the list's font.
        list->FrameResized(float(width - 1), 199);
        // An id of 7 becomes the nameable point "P7", shown as "007-P7"; -1 becomes "P-1" without
        // a number, and 0 is made the start point.
        for (int id : ids)
            list->AddItem(
                new NLocatePoint(SampleNumber(id * 1000), id, ("P" + std::to_string(id)).c_str(), 0, id > 0, id == 0));
    }
    LocateListView *list;
};

TEST(LocateRows, CurrentAndNextLines)
{
    ListCanvas rows(300, {-1, 7, 9});
    // CurLocateView is never given a list. It finds its rows through this global, which must
    // therefore point at the list just made.
    ASSERT_EQ(gLocateListView, rows.list);
    auto *cur = rows.Add(new CurLocateView({0, 0, 299, 39}, "CurLocateView"));
    cur->Animate(0);
    EXPECT_STREQ(cur->CurrentText(), "P-1");
    EXPECT_EQ(Rgb(cur->CurrentColor()), Rgb(LocGrey));
    EXPECT_STREQ(cur->NextText(), "007-P7");
    cur->Animate(2);  // the last row: no next
    EXPECT_STREQ(cur->CurrentText(), "009-P9");
    EXPECT_STREQ(cur->NextText(), "");
    cur->Animate(3);  // past the last: an empty white line
    EXPECT_STREQ(cur->CurrentText(), "");
    EXPECT_EQ(Rgb(cur->CurrentColor()), Rgb(NWhite));
    EXPECT_STREQ(cur->NextText(), "");
    // A refilled list rebuilds the lines at the same index.
    cur->Animate(1);
    // The name changes while the index stays the same. The view remembers its lines by index, so
    // it has to be told through UpdateLocates before it builds them again.
    rows.list->Item(1)->Name("Chorus with a very long name indeed");
    cur->Animate(1);
    EXPECT_STREQ(cur->CurrentText(), "007-P7") << "unchanged without UpdateLocates";
    cur->UpdateLocates();
    cur->Animate(1);
    // The limit counts the number as well: "007-" takes 4 characters and leaves 26 for the name.
    EXPECT_STREQ(cur->CurrentText(), "007-Chorus with a very long na") << "30 characters";
    EXPECT_EQ(std::string(cur->CurrentText()).size(), 30u);
}

TEST(LocateRows, ListFontFollowsTheWidthAndRowsTheFont)
{
    // The font steps from 10 to 14 somewhere between widths 179 and 182. The outer widths show
    // that it does not go on shrinking or growing with the list.
    for (const auto &[width, size] : std::vector<std::pair<int, int>>{{150, 10}, {179, 10}, {182, 14}, {300, 14}}) {
        ListCanvas rows(width, {1, 2, 3});
        EXPECT_EQ(int(rows.list->GetFont().Size()), size) << width;
        EXPECT_EQ(int(rows.list->Item(2)->Height()), size) << width;
        // Rows are exactly as high as the font size and lie without gaps, so row 2 starts at 20 or
        // at 28.
        EXPECT_EQ(int(rows.list->ItemFrame(2).top), 2 * size) << width;
    }
}

TEST(LocateRows, TheNearestRowIsSelectedAndAnIndexOutsideDeselects)
{
    ListCanvas rows(300, {1, 2, 3});
    rows.list->Animate(1);
    EXPECT_EQ(rows.list->CurrentSelection(), 1);
    EXPECT_TRUE(rows.list->Item(1)->IsSelected());
    // Both 5 and -1 lie outside the three rows, and each must clear the selection instead of
    // keeping the old row.
    rows.list->Animate(5);
    EXPECT_EQ(rows.list->CurrentSelection(), -1);
    rows.list->Animate(-1);
    EXPECT_EQ(rows.list->CurrentSelection(), -1);
}

TEST(LocateRows, ClicksQueueLocateCommands)
{
    Display display(nullptr);
    DialogManager manager;
    (void)Queued(manager);
    ListCanvas rows(300, {-1, 0, 7});
    const float row = rows.list->Item(0)->Height();
    // A half, one and a half and so on of the row height hit the middle of rows 0, 1 and 2; 3.5
    // falls below the last.
    rows.list->MouseDown({20, row * 0.5f});
    // The id travels as an unsigned word, so -1 arrives as 4294967295 and the handler has to turn
    // it back into a signed number.
    EXPECT_EQ(Queued(manager), (std::vector<std::string>{"100,1," + std::to_string(unsigned(-1)) + ",0"}));
    rows.list->MouseDown({20, row * 1.5f});
    EXPECT_TRUE(Queued(manager).empty()) << "a row of id 0";
    rows.list->MouseDown({20, row * 2.5f});
    EXPECT_EQ(Queued(manager), (std::vector<std::string>{"100,1,7,0"}));
    rows.list->MouseDown({20, row * 3.5f});
    EXPECT_TRUE(Queued(manager).empty()) << "below the last row";
    EXPECT_EQ(rows.list->CurrentSelection(), -1) << "a click selects nothing itself";

    Canvas canvas(200, 20);
    auto *start = canvas.Add(new ProjectStartListView({0, 0, 199, 13}, "ProjectStartView"));
    start->AddItem(new NLocatePoint(SampleNumber(0), 0, "START", 0, 0, 1));
    // Near the top and near the bottom of the 14-pixel view: the start row answers over its whole
    // height. Unlike the locate list, this view does queue a command for id 0.
    for (float y : {2.0f, 12.0f}) {
        start->MouseDown({150, y});
        EXPECT_EQ(Queued(manager), (std::vector<std::string>{"100,1,0,0"})) << y;
    }
    start->DeleteAll();
}

}  // namespace
}  // namespace views
