// The diagnostics page on the headless main page: the cursor read-outs,
// the calibration's readings and edges in the debug output, the commands
// reaching the simulated touchscreen driver (and the status without it),
// and the targets drawn alike on every redraw.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "platform/view/Canvas.h"
#include "sim/TouchScreenDriver.h"
#include "support/LogCapture.h"
#include "support/MainPageUnit.h"
#include "support/WaitUntil.h"
#include "views/DiagnosticsView.h"
#include "views/NamedColors.h"
#include "views/TracksBevelView.h"

namespace views {
namespace {

using morva::test::MainPageUnit;
using platform::Point;

class Diagnostics : public testing::Test {
protected:
    void SetUp() override { unit = std::make_unique<MainPageUnit>(1024, 600); }
    void TearDown() override { unit.reset(); }
    DiagnosticsView &Page() { return *unit->Page().TracksArea()->Diagnostics(); }
    std::vector<std::string> Rows() { return {Page().Cursor()->Row(0)->Text(), Page().Cursor()->Row(1)->Text()}; }
    static int Count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    std::unique_ptr<MainPageUnit> unit;
};

TEST_F(Diagnostics, ReadOutsChangeOnlyTheirOwnRow)
{
    ASSERT_EQ(gDiagnosticsView.load(), &Page());
    const float nan = std::nanf("");
    struct Case {
        Point pointer, raw;
        std::vector<std::string> rows;
    } cases[] = {
        {{12.5f, 40}, {-1, -1}, {"12.5 , 40.0", ""}},              // a mouse message without "rawpt"
        {{-1, -1}, {3000, 17}, {"12.5 , 40.0", "3000.0 , 17.0"}},  // a calibration reply
        {{0, 0}, {0, 0}, {"0.0 , 0.0", "0.0 , 0.0"}},              // (0, 0) like any point
        {{-1, -1}, {-1, -1}, {"0.0 , 0.0", "0.0 , 0.0"}},          // nothing changes
        {{nan, 5}, {-0.5f, 9}, {"0.0 , 0.0", "0.0 , 0.0"}},        // NaN and a negative x
        {{7, -3}, {8, -4}, {"7.0 , -3.0", "8.0 , -4.0"}},          // only x decides
    };
    unit->Window().Lock();
    for (const Case &c : cases) {
        Page().UpdateCursor(c.pointer, c.raw);
        EXPECT_EQ(Rows(), c.rows) << c.pointer.x << "," << c.raw.x;
    }
    unit->Window().Unlock();
}

TEST_F(Diagnostics, CalibrationWorksOutTheEdgesOnceBothTargetsAnswered)
{
    morva::test::LogCapture log;
    unit->Page().ShowDiagnosticsView(1);
    unit->Window().Lock();
    const Point ll = Page().ConvertToScreen(Page().LowerLeftTarget());
    const Point ur = Page().ConvertToScreen(Page().UpperRightTarget());
    // Two lower-left readings: no edges yet.
    Page().Calibrate(true, {100, 200});
    Page().Calibrate(true, ll);
    EXPECT_EQ(Count(log.Text(), "***"), 2);
    EXPECT_EQ(Count(log.Text(), "Edges"), 0);
    // Readings equal to the screen points: the edges are the screen's.
    Page().Calibrate(false, ur);
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, "***"), 6) << text;
    EXPECT_NE(text.find("***Calibrate UR = " + std::to_string(ur.x) + "," + std::to_string(ur.y)), std::string::npos);
    EXPECT_NE(text.find("***X Edges: 0.000000 - 1440.000000"), std::string::npos) << text;
    // The y difference is negative, so the zero edge may print as -0.
    const size_t y = text.find("***Y Edges: ");
    ASSERT_NE(y, std::string::npos);
    EXPECT_NE(text.find("0.000000 - 900.000000", y), std::string::npos) << text;
    // Every later reply writes the four lines again.
    Page().Calibrate(true, ll);
    EXPECT_EQ(Count(log.Text(), "***"), 10);
    unit->Window().Unlock();
}

TEST_F(Diagnostics, EdgesForTargetsAtTheCornersOfA1440By900Screen)
{
    // The Part's example worked through the same arithmetic: the targets
    // at (15, 885) and (1425, 15), raw readings equal to them.
    const double LLx = 15, LLy = 885, URx = 1425, URy = 15;
    const double x0 = (URx * LLx - LLx * URx) / (URx - LLx), x1 = (LLx - x0) * 1440 / LLx + x0;
    const double y0 = (URy * LLy - LLy * URy) / (URy - LLy), y1 = (LLy - y0) * 900 / LLy + y0;
    EXPECT_EQ(float(x0), 0.0f);
    EXPECT_EQ(float(x1), 1440.0f);
    EXPECT_EQ(float(y0), 0.0f);
    EXPECT_EQ(float(y1), 900.0f);
}

TEST_F(Diagnostics, CommandsReachTheDriverAndAnswerNameNotFoundWithoutIt)
{
    ASSERT_EQ(platform::FindThread(DiagnosticsView::kDriverThread), B_NAME_NOT_FOUND);
    unit->Window().Lock();
    EXPECT_EQ(Page().FlipHiLoCoordinates(), int32_t(0x80000007));
    EXPECT_EQ(Page().SwapXYCoordinates(), int32_t(0x80000007));
    EXPECT_EQ(Page().StartCalibrate(), int32_t(0x80000007));
    EXPECT_EQ(Page().EndCalibrate(), int32_t(0x80000007));
    unit->Window().Unlock();
    std::mutex mutex;
    std::vector<Point> raws;
    sim::TouchScreenDriver driver(1024, 600, [&](const platform::Message &m) {
        Point raw;
        if (m.FindPoint("rawpt", &raw) == B_OK) {
            std::lock_guard<std::mutex> g(mutex);
            raws.push_back(raw);
        }
    });
    ASSERT_EQ(driver.Start(), B_OK);
    auto touch = [&](float x, float y) {
        const size_t before = raws.size();
        sim::TouchScreenDriver::Touch t;
        t.phase = sim::TouchScreenDriver::kDown;
        t.x = x;
        t.y = y;
        ASSERT_EQ(driver.SendTouch(t), B_OK);
        t.phase = sim::TouchScreenDriver::kUp;
        ASSERT_EQ(driver.SendTouch(t), B_OK);
        ASSERT_TRUE(morva::test::WaitUntil([&] {
            std::lock_guard<std::mutex> g(mutex);
            return raws.size() > before;
        }));
    };
    touch(0, 599);
    Point plain;
    {
        std::lock_guard<std::mutex> g(mutex);
        plain = raws.back();
    }
    EXPECT_EQ(plain.x, 0);
    EXPECT_EQ(plain.y, 4095);
    // Through the window's codes, as the page's keys post them.
    unit->Window().Lock();
    unit->window->Command(1002);
    unit->Window().Unlock();
    touch(0, 599);
    {
        std::lock_guard<std::mutex> g(mutex);
        EXPECT_EQ(raws.back().x, 4095) << "flipped";
        EXPECT_EQ(raws.back().y, 0);
    }
    unit->Window().Lock();
    EXPECT_EQ(Page().SwapXYCoordinates(), B_OK);
    unit->Window().Unlock();
    touch(0, 599);
    {
        std::lock_guard<std::mutex> g(mutex);
        EXPECT_EQ(raws.back().x, 0) << "swapped after the flip";
        EXPECT_EQ(raws.back().y, 4095);
    }
    // 1004 and 1005 send nothing.
    const long handled = driver.Handled();
    unit->Window().Lock();
    unit->window->Command(1004);
    unit->window->Command(1005);
    unit->Window().Unlock();
    EXPECT_EQ(driver.Handled(), handled);
}

TEST_F(Diagnostics, EveryRedrawShowsTheSameDiscsAndCrosses)
{
    unit->Page().ShowDiagnosticsView(1);
    auto snapshot = [&] {
        const platform::Bitmap &pixels = unit->Pixels();
        unit->Window().Lock();
        std::vector<uint32_t> words;
        for (Point t : {Page().LowerLeftTarget(), Page().UpperRightTarget()}) {
            const Point s = Page().ConvertToScreen(t);
            for (int y = int(s.y) - 10; y <= int(s.y) + 10; ++y)
                for (int x = int(s.x) - 10; x <= int(s.x) + 10; ++x)
                    words.push_back(reinterpret_cast<const uint32_t *>(pixels.Row(y))[x]);
        }
        unit->Window().Unlock();
        return words;
    };
    const std::vector<uint32_t> first = snapshot();
    const uint32_t yellow = 0xFFFFFF00u, black = 0xFF000000u;
    // The centre is on the cross, a point between its arms on the disc.
    EXPECT_EQ(first[10 * 21 + 10], yellow);
    EXPECT_EQ(first[10 * 21 + 3], yellow);
    EXPECT_EQ(first[6 * 21 + 6], black);
    unit->Window().Lock();
    Page().Invalidate();
    unit->Window().Unlock();
    EXPECT_EQ(snapshot(), first);
}

}  // namespace
}  // namespace views
