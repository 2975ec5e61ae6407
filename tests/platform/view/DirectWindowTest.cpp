// The direct-access window: the screen's reports (start on show, change
// when a window above it comes or goes or the screen's size changes, stop
// on hide and when it goes), the owner's writes kept in the composed frame
// with the windows above it composed over them, and rectangle subtraction.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/view/Compositor.h"
#include "platform/view/DirectWindow.h"

namespace pv = platform::view;
using platform::Rect;

namespace {

constexpr pv::PixelWord kPattern = 0xFF123456u;

// Writes a pattern into every visible rectangle at each start and change,
// as an owner of a direct window does, and records the reports.
struct Owner : pv::DirectConnection {
    void DirectConnected(const pv::DirectBufferInfo &info) override
    {
        std::lock_guard<std::mutex> g(mutex);
        reports.push_back(info);
        if (info.state != pv::DirectState::Stop)
            for (const pv::PixelRect &r : info.clipList)
                for (int y = r.top; y <= r.bottom; ++y) {
                    auto *row = reinterpret_cast<pv::PixelWord *>(info.bits + size_t(y) * size_t(info.bytesPerRow));
                    std::fill(row + r.left, row + r.right + 1, kPattern);
                }
        changed.notify_all();
    }
    pv::DirectBufferInfo Last()
    {
        std::lock_guard<std::mutex> g(mutex);
        return reports.empty() ? pv::DirectBufferInfo{} : reports.back();
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return reports.size();
    }
    // Waits (generously) for the report thread's `count`th report.
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> g(mutex);
        return changed.wait_for(g, std::chrono::seconds(10), [&] { return reports.size() >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<pv::DirectBufferInfo> reports;
};

pv::PixelWord At(const platform::Bitmap &frame, int x, int y)
{
    return reinterpret_cast<const pv::PixelWord *>(frame.Row(y))[x];
}

void Paint(pv::Window &w, platform::rgb_color c)
{
    w.Lock();
    auto *v = new pv::View(w.Bounds(), "fill");
    v->SetViewColor(c);
    w.AddChild(v);
    w.UpdateIfNeeded();
    w.Unlock();
}

bool Same(pv::PixelRect a, pv::PixelRect b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

long Area(const std::vector<pv::PixelRect> &rects)
{
    long area = 0;
    for (const pv::PixelRect &r : rects)
        area += long(r.Width()) * r.Height();
    return area;
}

struct Screen {
    pv::Compositor screen{platform::kInternalMonitorBit, {64, 48}};
    Screen() { pv::Compositor::SetCurrent(&screen); }
};

}  // namespace

TEST(DirectWindow, ShowStartsHideStopsAndTheOwnersPixelsStayInTheFrame)
{
    Screen s;
    pv::Window below(Rect{0, 0, 63, 47}, "below");
    Paint(below, pv::MakeColor(200, 0, 0));
    below.Show();
    Owner owner;
    {
        pv::DirectWindow direct(Rect{0, 0, 9, 9}, "direct");
        direct.SetConnection(&owner);
        direct.SetFullScreen(true);
        EXPECT_TRUE(direct.IsFullScreen());
        direct.Show();
        // The report thread starts the access without anybody composing.
        ASSERT_TRUE(owner.WaitFor(1));
        pv::DirectBufferInfo start = owner.Last();
        EXPECT_EQ(start.state, pv::DirectState::Start);
        EXPECT_TRUE(direct.IsConnected());
        EXPECT_NE(start.bits, nullptr);
        EXPECT_EQ(start.bytesPerRow, 64 * 4);
        EXPECT_EQ(start.pixelFormat, platform::ColorSpace::RGB32);
        EXPECT_TRUE(Same(start.windowBounds, {0, 0, 63, 47}));
        ASSERT_EQ(start.clipList.size(), 1u);
        EXPECT_TRUE(Same(start.clipList[0], {0, 0, 63, 47}));
        // Composing writes nothing over the owner's pixels.
        auto frame = s.screen.Grab();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(At(*frame, 0, 0), kPattern);
        EXPECT_EQ(At(*frame, 63, 47), kPattern);
        EXPECT_EQ(owner.Count(), 1u);  // nothing changed: no report

        direct.Hide();
        ASSERT_TRUE(owner.WaitFor(2));
        EXPECT_EQ(owner.Last().state, pv::DirectState::Stop);
        EXPECT_FALSE(direct.IsConnected());
        frame = s.screen.Grab();
        EXPECT_EQ(At(*frame, 5, 5), 0xFFC80000u);  // the window below again

        direct.Show();
        ASSERT_TRUE(owner.WaitFor(3));
        EXPECT_EQ(owner.Last().state, pv::DirectState::Start);
    }
    // The window going stops the access first.
    EXPECT_EQ(owner.Last().state, pv::DirectState::Stop);
    below.Quit();
}

TEST(DirectWindow, AWindowAboveIsLeftOutOfTheClipListAndComposedOverIt)
{
    Screen s;
    Owner owner;
    pv::DirectWindow direct(Rect{0, 0, 63, 47}, "direct");
    direct.SetConnection(&owner);
    direct.Show();
    ASSERT_TRUE(owner.WaitFor(1));
    pv::Window notice(Rect{10, 20, 29, 29}, "notice", pv::WindowKind::Modal);
    Paint(notice, pv::MakeColor(0, 0, 200));
    notice.Show();
    // Composing reports the change first, so the frame is consistent.
    auto frame = s.screen.Grab();
    pv::DirectBufferInfo change = owner.Last();
    ASSERT_EQ(change.state, pv::DirectState::Change);
    for (const pv::PixelRect &r : change.clipList)
        EXPECT_TRUE(pv::Intersect(r, {10, 20, 29, 29}).Empty());
    EXPECT_EQ(Area(change.clipList), 64L * 48 - 20L * 10);
    EXPECT_EQ(At(*frame, 15, 25), 0xFF0000C8u);  // the notice
    EXPECT_EQ(At(*frame, 5, 25), kPattern);
    EXPECT_EQ(At(*frame, 15, 35), kPattern);

    notice.Hide();
    frame = s.screen.Grab();
    change = owner.Last();
    EXPECT_EQ(change.state, pv::DirectState::Change);
    ASSERT_EQ(change.clipList.size(), 1u);
    EXPECT_TRUE(Same(change.clipList[0], {0, 0, 63, 47}));
    EXPECT_EQ(At(*frame, 15, 25), kPattern);  // the owner copied it again
    notice.Quit();
    direct.SetConnection(nullptr);
}

TEST(DirectWindow, ANewScreenSizeIsAChangeAndAFullScreenWindowFollowsIt)
{
    Screen s;
    Owner owner;
    pv::DirectWindow direct(Rect{0, 0, 63, 47}, "direct");
    direct.SetConnection(&owner);
    direct.SetFullScreen(true);
    direct.Show();
    ASSERT_TRUE(owner.WaitFor(1));
    platform::DisplayMode mode{};
    mode.timing.hDisplay = 80;
    mode.timing.vDisplay = 60;
    ASSERT_EQ(s.screen.SetModeAsDefault(mode), B_OK);
    // The window hears the screen change on its looper and resizes; the
    // frame changes with the next report.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && !Same(owner.Last().windowBounds, {0, 0, 79, 59})) {
        (void)s.screen.Compose();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const pv::DirectBufferInfo info = owner.Last();
    EXPECT_EQ(info.state, pv::DirectState::Change);
    EXPECT_EQ(info.bytesPerRow, 80 * 4);
    ASSERT_EQ(info.clipList.size(), 1u);
    EXPECT_TRUE(Same(info.clipList[0], {0, 0, 79, 59}));
    auto frame = s.screen.Grab();
    ASSERT_EQ(frame->Width(), 80);
    EXPECT_EQ(At(*frame, 79, 59), kPattern);
    direct.SetConnection(nullptr);
}

TEST(DirectWindow, SubtractLeavesDisjointPartsOutsideTheCut)
{
    struct Case {
        const char *name;
        pv::PixelRect from, cut;
        long area;
    } cases[] = {
        {"apart", {0, 0, 9, 9}, {20, 20, 29, 29}, 100},     {"inside", {0, 0, 9, 9}, {3, 3, 5, 5}, 100 - 9},
        {"covers", {2, 2, 5, 5}, {0, 0, 9, 9}, 0},          {"left edge", {0, 0, 9, 9}, {-5, 0, 4, 9}, 50},
        {"corner", {0, 0, 9, 9}, {5, 5, 20, 20}, 100 - 25}, {"empty from", {5, 5, 4, 4}, {0, 0, 9, 9}, 0},
    };
    for (const Case &c : cases) {
        const std::vector<pv::PixelRect> parts = pv::Subtract(c.from, c.cut);
        EXPECT_EQ(Area(parts), c.area) << c.name;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_FALSE(parts[i].Empty()) << c.name;
            EXPECT_TRUE(pv::Intersect(parts[i], c.cut).Empty()) << c.name;
            EXPECT_TRUE(Same(pv::Intersect(parts[i], c.from), parts[i])) << c.name;
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_TRUE(pv::Intersect(parts[i], parts[j]).Empty()) << c.name;
        }
    }
}
