// The debug page on the headless main page: the list's lines, limit,
// following and scrolling, the page's scroll requests and the window's
// codes, the text size from the height; the sink before and after the page,
// and many threads printing while the window's thread prints under its own
// lock, every line reaching the list in its thread's order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "support/MainPageUnit.h"
#include "support/WaitUntil.h"
#include "views/DebugView.h"
#include "views/TracksBevelView.h"

namespace views {
namespace {

using morva::test::MainPageUnit;

class DebugPage : public testing::Test {
protected:
    void SetUp() override
    {
        savedLimit = MORVA_debugLines;
        unit = std::make_unique<MainPageUnit>(1024, 600);
    }
    void TearDown() override
    {
        unit.reset();
        MORVA_debugLines = savedLimit;
        RTXDebug::DebugDevice(nullptr);
    }
    DebugView &Page() { return *unit->Page().TracksArea()->Debug(); }
    DebugListView &List() { return *Page().List(); }
    platform::view::Window &Window() { return unit->Window(); }
    float Value() { return List().VerticalBar()->Value(); }
    float Max()
    {
        float min = 0, max = 0;
        List().VerticalBar()->GetRange(&min, &max);
        return max;
    }
    float Step(bool page)
    {
        float small = 0, big = 0;
        List().VerticalBar()->GetSteps(&small, &big);
        return page ? big : small;
    }
    void Fill(int n, const std::string &prefix = "line ")
    {
        for (int i = 0; i < n; ++i)
            List().ShowString((prefix + std::to_string(i)).c_str());
    }
    void Clear()
    {
        List().ClearLines(0);
        delete List().RemoveItem(0);
    }

    int savedLimit = 0;
    std::unique_ptr<MainPageUnit> unit;
};

TEST_F(DebugPage, LinesKeepTheLimitPlusOneAndTurnNewlinesIntoBlanks)
{
    Window().Lock();
    ASSERT_EQ(g_DebugView.load(), &List());
    Clear();
    MORVA_debugLines = 3;
    Fill(5, "s");
    EXPECT_EQ(List().Lines(), (std::vector<std::string>{"s1  ", "s2  ", "s3  ", "s4  "}));
    List().ShowChar('x');
    EXPECT_EQ(List().CountItems(), 5) << "a character is added without trimming";
    EXPECT_EQ(List().LineAt(4), "x");
    MORVA_debugLines = 50000;
    List().ShowString("a\nb\n");
    EXPECT_EQ(List().LineAt(5), "a b   ");
    // A text past the line buffer is cut there, then ended by the blanks.
    List().ShowString(std::string(3000, 'w').c_str());
    EXPECT_EQ(List().LineAt(6), std::string(DebugListView::kMaxLineText, 'w') + "  ");
    Clear();
    Fill(10);
    List().ClearLines(0);
    EXPECT_EQ(List().Lines(), std::vector<std::string>{"line 0  "});
    Window().Unlock();
}

TEST_F(DebugPage, TheViewFollowsNewLinesOnlyAtTheEndAndScrollsOnRequest)
{
    Window().Lock();
    Clear();
    Fill(200);
    EXPECT_GT(Max(), 0);
    EXPECT_EQ(Value(), Max()) << "at the end it follows";
    Page().ScrollBack(-5);
    const float up = Value();
    EXPECT_EQ(up, Max() - Step(true)) << "a page up";
    List().ShowString("one more");
    EXPECT_EQ(Value(), up) << "scrolled up, a new line does not move the view";
    Page().ScrollBack(0);
    EXPECT_EQ(Value(), up);
    Page().ScrollBack(-1);
    EXPECT_EQ(Value(), up - Step(false));
    Page().ScrollBack(1);
    EXPECT_EQ(Value(), up);
    Page().ScrollBack(7);
    EXPECT_EQ(Value(), up + Step(true)) << "a page down (the end moved by the new line)";
    Page().ScrollBack(-5);
    Page().ScrollBack(999);
    EXPECT_EQ(Value(), Max());
    List().ShowString("and another");
    EXPECT_EQ(Value(), Max());
    List().ShowChar('\n');
    EXPECT_EQ(Value(), Max()) << "a lone character's line is followed at the end too";
    List().ShowString("after it");
    EXPECT_EQ(Value(), Max());
    EXPECT_EQ(List().ScrollOrigin().y, Max()) << "the bar scrolls the list";
    // Across: the widest line sets the range, steps of 25.
    List().ShowString(std::string(400, 'M').c_str());
    float min = 0, max = 0;
    List().HorizontalBar()->GetRange(&min, &max);
    EXPECT_GT(max, 1000);
    Page().ScrollAcross(1);
    EXPECT_EQ(List().HorizontalBar()->Value(), 25);
    Page().ScrollAcross(-1);
    EXPECT_EQ(List().HorizontalBar()->Value(), 0);
    // The window's codes: 589 to the top, 590 to 594 the keys.
    unit->window->Command(594);
    EXPECT_EQ(Value(), Max());
    unit->window->Command(590);
    EXPECT_EQ(Value(), Max() - Step(true));
    unit->window->Command(592);
    EXPECT_EQ(Value(), Max() - Step(true) + Step(false));
    unit->window->Command(589);
    EXPECT_EQ(Value(), 0);
    EXPECT_EQ(List().ScrollOrigin().x, 0);
    Window().Unlock();
}

TEST_F(DebugPage, TextSizeFollowsTheHeightWithTwelveTheLeast)
{
    Window().Lock();
    const float width = List().Frame().right - List().Frame().left;
    List().ResizeTo(width, 400);
    EXPECT_EQ(List().TextSize(), 12);
    List().ResizeTo(width, 600);
    EXPECT_EQ(List().TextSize(), 15);
    EXPECT_EQ(List().GetFont().Size(), 15);
    // Following the end, the list still shows it after larger text.
    Fill(300);
    EXPECT_EQ(Value(), Max());
    List().ResizeTo(width, 1000);
    EXPECT_EQ(List().TextSize(), 25);
    EXPECT_EQ(Value(), Max());
    Window().Unlock();
}

TEST_F(DebugPage, TheKeysAndTheSinkBeforeAndAfterThePage)
{
    const char *labels[kDebugKeys] = {"Page", "5", "6", "Page", "Save", "Tracks"};
    const uint32_t codes[kDebugKeys] = {590, 591, 592, 593, 595, 555};
    for (int i = 0; i < kDebugKeys; ++i) {
        EXPECT_STREQ(Page().Key(i)->Type().text, labels[i]);
        EXPECT_EQ(Page().Key(i)->Command(), codes[i]);
    }
    EXPECT_EQ(Page().ButtonCount(), kDebugKeys);
    // A sink whose list is in no window is inactive and queues nothing.
    RTXMORVADebugView lone;
    EXPECT_FALSE(lone.IsActive());
    lone.ShowString("never");
    lone.ShowChar('n');
    lone.ClearLines(0);
    Window().Lock();
    const int before = List().CountItems();
    lone.Drain(&List());
    EXPECT_EQ(List().CountItems(), before);
    Window().Unlock();
    EXPECT_EQ(lone.SaveDebugLines(nullptr, "x"), 0) << "the base's save: nothing saved";
    // The page's sink is attached and active while the list is in the window.
    RTXMORVADebugView *sink = g_MORVADebugView;
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(sink->IsActive());
    EXPECT_EQ(RTXTextDebug::DebugView(), sink);
    unit.reset();
    EXPECT_FALSE(sink->IsActive()) << "the list went with its window";
    EXPECT_EQ(g_DebugView.load(), nullptr);
}

// Eight threads print while the window's thread prints with its own lock
// held: the sink never waits for the window, so nothing deadlocks, and
// every line reaches the list in the order its thread printed it. A line
// printed after the page exists also reaches standard output.
TEST_F(DebugPage, ManyThreadsPrintWhileTheWindowPrintsUnderItsLock)
{
    RTXDebug::DebugDevice(new RTXTextDebug);
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    Window().Lock();
    Clear();
    Window().Unlock();
    constexpr int kThreads = 8, kLines = 400;
    testing::internal::CaptureStdout();
    std::atomic<bool> stop{false};
    // The window's own lock held while printing, as the tick's and a
    // panel's prints do.
    std::thread window([&] {
        int n = 0;
        while (!stop.load()) {
            Window().Lock();
            Printf("window %d\n", n++);
            Window().Unlock();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> printers;
    for (int t = 0; t < kThreads; ++t)
        printers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                Printf("T%d %d\n", t, i);
        });
    for (std::thread &p : printers)
        p.join();
    stop = true;
    window.join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("T7 399\n"), std::string::npos);
    ASSERT_TRUE(morva::test::WaitUntil([&] {
        Window().Lock();
        DrainDebugLines();
        int printed = 0;
        for (int i = 0; i < List().CountItems(); ++i)
            printed += List().LineAt(i).rfind("T", 0) == 0;
        Window().Unlock();
        return printed == kThreads * kLines;
    }));
    Window().Lock();
    DrainDebugLines();
    std::map<int, int> next;
    for (const std::string &line : List().Lines()) {
        int t = -1, i = -1;
        if (sscanf(line.c_str(), "T%d %d", &t, &i) != 2)
            continue;
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
    Window().Unlock();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines) << "thread " << t;
    EXPECT_EQ(g_MORVADebugView.load()->Dropped(), 0u);
}

}  // namespace
}  // namespace views

namespace views {
namespace {

// The window's own thread moves what the sink queued into the list: on the
// sink's wake-up message, with no one else draining.
TEST_F(DebugPage, TheWindowsThreadTakesTheLinesIn)
{
    Window().Show();  // the looper runs from the first show
    RTXDebug::DebugDevice(new RTXTextDebug);
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    testing::internal::CaptureStdout();
    Printf("a line for the window\n");
    (void)testing::internal::GetCapturedStdout();
    EXPECT_TRUE(morva::test::WaitUntil([&] {
        Window().Lock();
        bool found = false;
        for (int i = 0; i < List().CountItems() && !found; ++i)
            found = List().LineAt(i) == "a line for the window   " || List().LineAt(i) == "a line for the window  ";
        Window().Unlock();
        return found;
    }));
}

}  // namespace
}  // namespace views
