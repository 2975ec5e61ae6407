// The timeline on an off-screen bitmap beside a running controller: the
// tick walk of every display mode (by the kit's line log and the text
// recorder), the end of the material, the locate triangles, a busy song,
// and clicks through the main window as remote commands.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/TransportFixture.h"
#include "dialog/DialogManager.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "platform/view/Bitmap.h"
#include "remote/Display.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "views/CounterViews.h"
#include "views/MainPageOnController.h"
#include "views/NamedColors.h"
#include "views/TimelineView.h"
#include "views/ZoomModels.h"

namespace views {
namespace {

using platform::view::DrawLog;
using platform::view::TextRecorder;

// Frames are given by their last pixel, so a strip of 800 by 30 pixels gets the frame {0, 0, 799,
// 29}.
constexpr int kWidth = 800;
constexpr int kHeight = 30;

// Drawing happens on the test's own thread into a locked bitmap, so a test can read the line log
// and the text recorder right after the call that draws. The two views are held by plain pointers
// that the fixture does not delete; they hang on the bitmap and must not be touched once it is
// reset.
class TimelineTest : public controltest::TransportKeysTest {
protected:
    void SetUp() override
    {
        controltest::TransportKeysTest::SetUp();
        zoom = std::make_unique<HorizontalZoom>(kWidth);
        // The views reach the zoom through this global, so it is set before they are created.
        // TearDown drops the bitmap with its views first, then the global, then the zoom it points
        // at.
        gHorizontalZoom = zoom.get();
        bitmap = std::make_unique<platform::view::Bitmap>(kWidth, kHeight);
        bitmap->SetDrawLog(&log);
        bitmap->SetTextRecorder(&texts);
        bitmap->Lock();
        timeline = new TimelineView({0, 0, kWidth - 1, kHeight - 1}, "TimelineView");
        bitmap->AddChild(timeline);
        timeline->FrameResized(kWidth - 1, kHeight - 1);
        list = new LocateListView({0, 0, 99, 99}, "LocateListView");
        bitmap->AddChild(list);
        list->Hide();
    }
    void TearDown() override
    {
        bitmap->Unlock();
        bitmap.reset();
        gHorizontalZoom = nullptr;
        zoom.reset();
        controltest::TransportKeysTest::TearDown();
    }
    // The material ends at `end` (unbiased).
    void EndAt(long long end) { engine->LastValidSample(SampleNumber(end - 1).Bias()); }
    // One draw of the strip from timeline pixel `left` (scrolled there).
    void DrawStrip(float left)
    {
        // The scroll comes before the logs are cleared, so that the logs hold what the Invalidate
        // below draws and nothing from an earlier step.
        timeline->ScrollTo({left, 0});
        log.Clear();
        texts.Clear();
        timeline->Invalidate();
    }
    // Picks the vertical lines whose y difference is exactly the given length. A line drawn
    // upwards has a negative difference and is not found.
    std::vector<platform::view::DrawnLine> Ticks(int length) const
    {
        std::vector<platform::view::DrawnLine> out;
        for (const auto &l : log.Lines())
            if (l.from.x == l.to.x && int(l.to.y - l.from.y) == length)
                out.push_back(l);
        return out;
    }

    std::unique_ptr<HorizontalZoom> zoom;
    std::unique_ptr<platform::view::Bitmap> bitmap;
    DrawLog log;
    TextRecorder texts;
    TimelineView *timeline = nullptr;
    LocateListView *list = nullptr;
};

TEST_F(TimelineTest, TheScaleTableByIndexModeAndRate)
{
    // At 48 kHz the table's index is the zoom level plus 2.
    ASSERT_EQ(controller->PellucorPlusAddZoomLevels(), 0);
    struct Case {
        int level, mode, rate25;
        std::vector<int> major, minor;  // fields 1 to 4
    } cases[] = {
        {0, 0, 0, {0, 1, 0, 0}, {6, 0, 0, 0}},  {0, 0, 1, {0, 1, 0, 0}, {5, 0, 0, 0}},
        {3, 0, 0, {0, 10, 0, 0}, {0, 5, 0, 0}}, {11, 0, 0, {0, 0, 0, 1}, {0, 0, 15, 0}},
        {14, 0, 0, {0, 0, 0, 8}, {0, 0, 0, 2}}, {3, 1, 0, {0, 10, 0, 0}, {0, 2, 0, 0}},
        {3, 2, 0, {0, 10, 0, 0}, {0, 2, 0, 0}}, {4, 2, 0, {0, 25, 0, 0}, {0, 5, 0, 0}},
        {0, 1, 0, {0, 1, 0, 0}, {1, 0, 0, 0}},  {0, 2, 0, {0, 1, 0, 0}, {4, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " mode " + std::to_string(c.mode) + " rate25 " +
                     std::to_string(c.rate25));
        // The order matters: the view takes over the new level in Animate, and UpdateStatus then
        // chooses mode and rate, so the fields read below belong to the case.
        zoom->Level(c.level);
        timeline->Animate(SampleNumber(0));  // takes the level and sets the scale
        timeline->UpdateStatus(c.mode, 1, c.rate25);
        EXPECT_EQ(timeline->ScaleIndex(), c.level + 2);
        // The view's arrays are read from index 1, the case's vectors from 0: the row for level 14
        // expects MajorFields()[4] to be 8. Modes 1 and 2 are compared in their first two fields,
        // so the zeros in the other two columns of those rows are not checked.
        for (int f = 1; f <= (c.mode == 0 ? 4 : 2); ++f) {
            EXPECT_EQ(timeline->MajorFields()[f], c.major[size_t(f - 1)]) << "major " << f;
            EXPECT_EQ(timeline->MinorFields()[f], c.minor[size_t(f - 1)]) << "minor " << f;
        }
        EXPECT_GT(timeline->MajorCount(), 0);
        EXPECT_STREQ(timeline->EndLabel(), c.mode == 0 ? "24:00:00" : "End");
    }
}

TEST_F(TimelineTest, TheTickWalkOfEveryModeLabelsEveryMajorTick)
{
    // This is 172,800,000 samples. At level 0, with 512 samples to the pixel, the end lies at
    // pixel 337,500, while the strip drawn below stops at 1099.
    EndAt(48000LL * 3600);  // far past the strip
    const int extra = controller->PellucorPlusAddZoomLevels();
    for (int mode = 0; mode <= 2; ++mode) {
        for (int index : {2, 3, 5, 8}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " index " + std::to_string(index));
            // Turns a table index back into a zoom level: with no added levels, index 2 is level 0
            // and index 8 is level 6.
            zoom->Level(index + extra - 2);
            timeline->Animate(SampleNumber(0));
            timeline->UpdateStatus(mode, 1, 0);
            DrawStrip(300);
            ASSERT_EQ(timeline->Drawn(), 1);
            const auto majors = Ticks(timeline->MajorTickLength());
            const auto minors = Ticks(1);
            // Without this check a walk that drew nothing would pass the label count below as 0
            // equal to 0.
            ASSERT_FALSE(majors.empty());
            EXPECT_FALSE(minors.empty());
            // One label per major tick, centred on it, at most 8 characters
            // with no leading blanks, as the counter formats the tick.
            // (The walk's last step is the end tick with its label, out of
            // sight past the strip when the material goes on.)
            size_t labels = 0;
            for (const auto &t : texts.Texts()) {
                ++labels;
                EXPECT_LE(t.text.size(), 8u) << t.text;
                EXPECT_NE(t.text.front(), ' ') << t.text;
            }
            // An end tick out of sight adds one to both counts, so the comparison holds with or
            // without it.
            EXPECT_EQ(labels, majors.size());
            // Ticks run left to right, evenly apart within a pixel.
            std::vector<float> xs;
            // The limit of 1100 leaves out the end tick, whose distance from the last regular tick
            // is arbitrary. The positions stay in drawing order, unsorted, so a tick drawn out of
            // turn shows up as a wrong gap.
            for (const auto &l : log.Lines())
                if (l.from.x == l.to.x && l.to.y > l.from.y && l.from.x <= 300 + kWidth)
                    xs.push_back(l.from.x);
            ASSERT_GE(xs.size(), 3u);
            // The first gap is the measure for the rest. A spacing that is not a whole number of
            // pixels, say 9.4, falls as gaps of 9 and 10, hence the tolerance of one pixel and a
            // little for the float arithmetic.
            const float step = xs[1] - xs[0];
            for (size_t i = 1; i < xs.size(); ++i)
                EXPECT_NEAR(xs[i] - xs[i - 1], step, 1.01f) << i;
        }
    }
}

TEST_F(TimelineTest, MinorTicksAtIndexTwoAreSixFramesOrFiveAt25)
{
    EndAt(48000LL * 3600);
    zoom->Level(controller->PellucorPlusAddZoomLevels());
    timeline->Animate(SampleNumber(0));
    for (int rate25 : {0, 1}) {
        timeline->UpdateStatus(0, 1, rate25);
        DrawStrip(0);
        std::vector<float> xs;
        for (const auto &l : log.Lines())
            if (l.from.x == l.to.x && l.to.y > l.from.y)
                xs.push_back(l.from.x);
        // The gap measured below lies between the second and the third tick, so three are needed.
        ASSERT_GE(xs.size(), 3u);
        // The pixel step of one minor tick is the counter's own length of
        // the minor interval.
        int minor[5] = {0, rate25 ? 5 : 6, 0, 0, 0};
        const long long samples = controller->Counter(0)->GetSample(minor, 1);
        EXPECT_NEAR(xs[2] - xs[1], float(samples) / float(zoom->SamplesPerPixel()), 1.01f) << rate25;
    }
}

TEST_F(TimelineTest, TheEndTickAndItsLabelWhereTheMaterialEnds)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        zoom->Level(5);
        timeline->Animate(SampleNumber(0));
        timeline->UpdateStatus(mode, 1, 0);
        // At 16,384 samples to the pixel this is sample 8,192,000. Pixel 500 is well inside the
        // 800-pixel strip, so the end tick must be visible.
        const long long end = 512LL * 32 * 500;  // pixel 500 at level 5
        EndAt(end);
        DrawStrip(0);
        const float endPixel = zoom->SampleToPixel(SampleNumber(end), 0);
        ASSERT_EQ(endPixel, 500);
        bool tick = false;
        for (const auto &l : Ticks(timeline->MajorTickLength()))
            tick |= l.from.x == endPixel;
        EXPECT_TRUE(tick);
        // Both ends of every line are looked at, so a horizontal line running on past the material
        // would be caught as well as a tick. The label is text and may reach past the end, since
        // it is centred on the tick.
        float right = 0;
        for (const auto &l : log.Lines())
            right = std::max(right, std::max(l.from.x, l.to.x));
        EXPECT_EQ(right, endPixel) << "nothing past the end";
        int labels = 0;
        for (const auto &t : texts.Texts())
            if (t.text == (mode == 0 ? "24:00:00" : "End")) {
                ++labels;
                EXPECT_NEAR(t.baseline.x + timeline->StringWidth(t.text) / 2, endPixel, 1.0f);
            }
        EXPECT_EQ(labels, 1);
    }
}

TEST_F(TimelineTest, LocateTrianglesUpToFourPixelsOutsideTheStrip)
{
    EndAt(48000LL * 3600);
    zoom->Level(0);
    timeline->Animate(SampleNumber(0));
    timeline->UpdateStatus(0, 1, 0);
    // Points at pixels 95, 96, 150, 204 and 205 of a strip drawn over 100 to 200.
    const std::vector<int> pixels = {95, 96, 150, 204, 205};
    int id = 1;
    for (int x : pixels) {
        // At level 0 a pixel is 512 samples, so the point for pixel 96 sits at sample 49,152.
        const SampleNumber at(512LL * x);
        // The point goes into the song in biased form and into the list view as a plain sample
        // number, under the same id in both.
        S()->AddPoint(new LocatePoint(at.Bias(), id, "P", 0));
        list->AddItem(new NLocatePoint(at, id, "P", 0, 1, 0));
        ++id;
    }
    timeline->ScrollTo({0, 0});
    log.Clear();
    // The widest row of a triangle reaches four pixels to each side of its point. The one at 96
    // therefore covers 92 to 100 and touches the redrawn part, while the one at 95 stops at 99; on
    // the right, 204 still reaches 200 and 205 does not.
    timeline->Invalidate({100, 0, 200, kHeight - 1});
    std::map<int, int> rows;  // the tops of the 9-pixel rows by x
    // A difference of 8 between the ends means nine pixels, and adding 4 to the left end gives the
    // point's own x: a row from 92 to 100 counts for 96.
    for (const auto &l : log.Lines())
        if (l.from.y == l.to.y && int(l.to.x - l.from.x) == 8)
            ++rows[int(l.from.x + 4)];
    EXPECT_EQ(rows, (std::map<int, int>{{96, 1}, {150, 1}, {204, 1}}));
}

TEST_F(TimelineTest, DrawMarkPointRowsOf97531Pixels)
{
    timeline->SetHighColor(NRed);
    timeline->DrawMarkPoint(20, 5);
    for (int row = 0; row < 5; ++row) {
        int n = 0;
        // Counts the red pixels of a row over a span wider than the mark. The mask drops the top
        // byte of the pixel word, so just the colour is compared.
        for (int x = 0; x < 40; ++x)
            n += (bitmap->PixelAt(x, 5 + row) & 0xFFFFFF) == (platform::view::WordOf(NRed) & 0xFFFFFF);
        EXPECT_EQ(n, 9 - 2 * row) << "row " << row;
    }
}

TEST_F(TimelineTest, ABusySongSkipsTheDrawAndTheNextTickDraws)
{
    zoom->Level(5);
    timeline->Animate(SampleNumber(0));
    timeline->UpdateStatus(0, 1, 0);
    std::promise<void> taken, release;
    // The semaphore is held by a second thread, and the wait on `taken` makes sure of that before
    // the draw is tried.
    std::thread holder([&] {
        Grafix::SongSem()->Wait();
        taken.set_value();
        release.get_future().wait();
        Grafix::SongSem()->Signal();
    });
    taken.get_future().wait();
    // The draw has to give up instead of waiting: the holder is released further down on this same
    // thread, so a draw that waited would hang the test.
    DrawStrip(0);
    // These checks must not be fatal ones. Leaving the test before the join would destroy a
    // running std::thread, which ends the whole program.
    EXPECT_EQ(timeline->Drawn(), 0);
    EXPECT_TRUE(log.Lines().empty());
    release.set_value();
    holder.join();
    log.Clear();
    timeline->Animate(SampleNumber(0));  // sets the scale again and invalidates
    EXPECT_EQ(timeline->Drawn(), 1);
    EXPECT_FALSE(log.Lines().empty());
}

// ---- clicks through the main window ----

class TimelineClicks : public MainPageOnController {};

TEST_F(TimelineClicks, APrimaryClickQueuesTheClickedPosition)
{
    DialogManager manager;
    RTXMessage m;
    // Empties the queue of what the start of the page left in it, so that the counts below are of
    // this test's clicks.
    while (RTXQueue::ReceiveCTMessage(manager.Queue(), manager.TimerQueue(), m, -1) == 0) {
    }
    platform::view::Window &kit = unit->Window();
    kit.Lock();
    View *view = kit.FindView("TimelineView");
    ASSERT_NE(view, nullptr);
    const Rect frame = view->ConvertToScreen(view->Bounds());
    const platform::Point origin = view->ScrollOrigin();
    kit.Unlock();
    // An x of origin.x + 40 is 40 pixels right of the view's left edge, wherever the view is
    // scrolled. The same place is clicked with three button values, and just the value 1 may queue
    // a message.
    struct Case {
        float x;  // in the view's coordinates
        int buttons;
        bool queued;
    } cases[] = {{origin.x + 40, 1, true}, {origin.x + 40, 2, false}, {origin.x + 40, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " buttons " + std::to_string(c.buttons));
        platform::Message down(platform::view::kMouseDownMessage);
        // The message carries a screen position, so the scroll is taken out again: the point lies
        // at frame.left + 40, halfway down the view.
        down.AddPoint("where", {frame.left + (c.x - origin.x), (frame.top + frame.bottom) / 2});
        down.AddInt32("buttons", c.buttons);
        kit.Lock();
        unit->window->FilterMessage(&kit, &down, &kit);
        kit.Unlock();
        std::vector<RTXMessage> queued;
        while (RTXQueue::ReceiveCTMessage(manager.Queue(), manager.TimerQueue(), m, -1) == 0)
            queued.push_back(m);
        ASSERT_EQ(queued.size(), c.queued ? 1u : 0u);
        if (!c.queued)
            continue;
        EXPECT_EQ(queued[0].half[0], 100);
        EXPECT_EQ(queued[0].half[1], 2);
        // The position is split over two words, low half first. The high word is widened before
        // the shift, as a 32-bit value cannot be shifted by 32: words 5 and 1 give 4,294,967,301.
        const unsigned long long position =
            (unsigned long long)queued[0].word[0] | ((unsigned long long)queued[0].word[1] << 32);
        EXPECT_EQ((long long)position, (long long)gHorizontalZoom->PixelToSample(c.x).Bias());
    }
}

}  // namespace
}  // namespace views
