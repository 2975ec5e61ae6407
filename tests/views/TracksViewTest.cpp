// The tracks area on the main page, headless: the cursor column between the
// two scroll views, scrolling that draws only the exposed strips and ends
// equal to a full redraw, a zoom change redrawing everything, a draw
// skipped while another thread holds the song's semaphore, the scroll bar
// following the vertical model and setting the top track, and the page's
// zoom operations. The engine is a plain one holding a published region
// list; the overview cache has areas for two tracks, with a signal's
// levels (a rising and falling envelope, never empty inside the region).
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "grafix/WaveFormCache.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/RTXSemaphore.h"
#include "support/MainPageUnit.h"
#include "views/NamedColors.h"
#include "views/TracksView.h"
#include "views/ZoomModels.h"

namespace views {
namespace {

using morva::test::MainPageUnit;
using platform::view::PixelWord;
using platform::view::WordOf;

constexpr long long kBias = SampleNumber::ZeroBias();

class PageEngine : public RI8 {
public:
    PageEngine() { theRI8 = this; }
    ~PageEngine() override { theRI8 = nullptr; }
};

class TracksOnPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(cache.AllocateTrackBuffers(0, 131072, 1), 0);
        waveFormCache = &cache;
        list = std::make_unique<RegionList>(10);
        list->PublishFlag(1);
        // Track 1 holds material from pixel 0 to pixel 60000 at level 0.
        list->AddTail(new Region(SampleNumber(kBias), FileID(1), SampleNumber(0), SampleNumber(512LL * 60000)),
                      DelRegion);
        list->Publish();
        ASSERT_EQ(engine.SetRegionList(0, list.get()), err::NoError);
        unsigned char *levels = cache.TrackWaveData(0);
        for (int i = 0; i < 60000; ++i)
            levels[i] = (unsigned char)(i % 400 < 200 ? i % 200 : 199 - i % 200);
        unit = std::make_unique<MainPageUnit>(1024, 600);
        ASSERT_TRUE(unit->Page().Attached());
        tracks = unit->Page().Tracks();
        unit->Page().HorzZoom(0);
    }
    void TearDown() override
    {
        unit.reset();
        (void)engine.SetRegionList(0, nullptr);
        waveFormCache = nullptr;
    }
    // One display tick of the tracks at a play position, drawn at once.
    void Tick(long long position)
    {
        platform::view::Window &w = unit->Window();
        w.Lock();
        tracks->Animate(SampleNumber(position));
        w.UpdateIfNeeded();
        w.Unlock();
    }
    std::vector<PixelWord> Frame()
    {
        const platform::Bitmap &b = unit->Pixels();
        std::vector<PixelWord> words(size_t(b.Width() * b.Height()));
        for (int y = 0; y < b.Height(); ++y)
            std::memcpy(&words[size_t(y * b.Width())], b.Row(y), size_t(b.Width()) * 4);
        return words;
    }
    PixelWord ScreenPixel(Point p)
    {
        const platform::Bitmap &b = unit->Pixels();
        return reinterpret_cast<const PixelWord *>(b.Row(int(p.y)))[int(p.x)];
    }

    WaveFormCache cache{2};
    PageEngine engine;
    std::unique_ptr<RegionList> list;
    std::unique_ptr<MainPageUnit> unit;
    TracksView *tracks = nullptr;
};

TEST_F(TracksOnPage, ScrollingDrawsTheExposedStripsAndEqualsAFullRedraw)
{
    Tick(512LL * 2000);
    TracksScrollView &left = tracks->LeftView(), &right = tracks->RightView();
    for (int k = 1; k <= 12; ++k) {
        left.ResetDrawCount();
        right.ResetDrawCount();
        Tick(512LL * (2000 + 3 * k));  // three pixels a tick
        EXPECT_EQ(left.DrawnColumns(), 3) << "tick " << k;
        EXPECT_EQ(right.DrawnColumns(), 3) << "tick " << k;
    }
    const std::vector<PixelWord> scrolled = Frame();
    platform::view::Window &w = unit->Window();
    w.Lock();
    tracks->Invalidate();
    left.ResetDrawCount();
    w.UpdateIfNeeded();
    w.Unlock();
    EXPECT_EQ(left.DrawnColumns(), int(left.Bounds().right - left.Bounds().left) + 1);
    const std::vector<PixelWord> full = Frame();
    ASSERT_EQ(scrolled.size(), full.size());
    size_t differ = 0;
    for (size_t i = 0; i < full.size(); ++i)
        differ += scrolled[i] != full[i];
    EXPECT_EQ(differ, 0u) << "pixels that differ from a full redraw";

    // A zoom change redraws the whole of both views on the next tick.
    unit->Page().HorzZoom(2);
    left.ResetDrawCount();
    right.ResetDrawCount();
    Tick(512LL * 2100);
    EXPECT_EQ(left.DrawnColumns(), int(left.Bounds().right - left.Bounds().left) + 1);
    EXPECT_EQ(right.DrawnColumns(), int(right.Bounds().right - right.Bounds().left) + 1);
}

TEST_F(TracksOnPage, TheCursorColumnIsYellowBetweenTheTwoViews)
{
    Tick(512LL * 3000);
    const int cursor = tracks->CursorX();
    const Point at = tracks->ConvertToScreen(Point{float(cursor), 5});
    EXPECT_EQ(ScreenPixel(at), WordOf(NYellow));
    // Track 1's row (the first, 16 rows high at 24 rows) shows its region
    // on both sides; the columns either side belong to the scroll views.
    const Point leftOf = tracks->ConvertToScreen(Point{float(cursor - 1), 0});
    const Point rightOf = tracks->ConvertToScreen(Point{float(cursor + 1), 0});
    EXPECT_EQ(tracks->LeftView().Frame().right, float(cursor - 1));
    EXPECT_EQ(tracks->RightView().Frame().left, float(cursor + 1));
    EXPECT_EQ(ScreenPixel(leftOf), WordOf(CyanTrack)) << "top row of the band column is the region colour";
    EXPECT_EQ(ScreenPixel(rightOf), WordOf(CyanTrack));
    // The right view starts one pixel after the play position.
    EXPECT_EQ(tracks->RightView().CurrentPoint().x, 3001);
    EXPECT_EQ(tracks->LeftView().CurrentPoint().x + tracks->LeftView().Bounds().right -
                  tracks->LeftView().Bounds().left,
              2999);
}

TEST_F(TracksOnPage, ABusySongSkipsTheDrawAndTheNextTickDraws)
{
    Tick(512LL * 1000);
    std::promise<void> held, release;
    std::future<void> releasing = release.get_future();
    std::thread holder([&] {
        Grafix::SongSem()->Wait();
        held.set_value();
        releasing.wait();
        Grafix::SongSem()->Signal();
    });
    held.get_future().wait();
    tracks->LeftView().ResetDrawCount();
    Tick(512LL * 1010);
    EXPECT_EQ(tracks->LeftView().Drawn(), 0);
    EXPECT_EQ(tracks->LeftView().DrawCount(), 0);
    release.set_value();
    holder.join();
    Tick(512LL * 1010);
    EXPECT_EQ(tracks->LeftView().Drawn(), 1);
    EXPECT_EQ(tracks->LeftView().DrawnColumns(),
              int(tracks->LeftView().Bounds().right - tracks->LeftView().Bounds().left) + 1)
        << "after a skipped draw the whole view is drawn";
}

TEST_F(TracksOnPage, TheScrollBarFollowsTheModelAndSetsTheTopTrack)
{
    MainPageView &page = unit->Page();
    TracksVertScrollBar *bar = tracks->ScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(page.VertZoom(4, 0), 4);
    page.NewTopTrack(8);
    const int h = gVerticalZoom->TrackHeight();
    float min = -1, max = -1, small = 0, big = 0;
    bar->GetRange(&min, &max);
    bar->GetSteps(&small, &big);
    EXPECT_FLOAT_EQ(bar->Proportion(), 8.0f / 24);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, float(16 * h));
    EXPECT_EQ(small, float(h));
    EXPECT_EQ(big, float(8 * h));
    EXPECT_EQ(bar->Value(), float(8 * h));
    EXPECT_EQ(page.CurTopTrack(), 8);
    // Moving the bar sets the top track; the rows follow.
    unit->Window().Lock();
    bar->SetValue(float(12 * h + h / 2));
    unit->Window().Unlock();
    EXPECT_EQ(page.CurTopTrack(), 12);
    EXPECT_EQ(bar->Value(), float(12 * h));
    int slot = -1;
    EXPECT_TRUE(gVerticalZoom->IsVisibleTrack(12, &slot));
    EXPECT_EQ(tracks->LeftView().Row(12).Frame().top, 0);
    EXPECT_FALSE(tracks->LeftView().Row(11).Visible());
}

TEST_F(TracksOnPage, ThePagesZoomOperations)
{
    MainPageView &page = unit->Page();
    EXPECT_EQ(page.HorzZoom(20), 0) << "an unknown level leaves the scale";
    EXPECT_EQ(page.HorzZoom(7), 7);
    EXPECT_EQ(page.VertZoom(), 6);
    EXPECT_EQ(page.NumViewableTracks(), 24);
    page.NumViewableTracks(12);
    EXPECT_EQ(page.NumViewableTracks(), 12);
    EXPECT_EQ(page.CurTopTrack(), 0);
    page.AddSoloTrack(7);
    page.AddSoloTrack(2);
    EXPECT_EQ(page.ZoomSolo(), 1);
    EXPECT_EQ(page.NumSoloTracks(), 2);
    EXPECT_TRUE(page.IsTrackZoomSolo(2));
    EXPECT_TRUE(page.IsTrackOnScreen(7));
    EXPECT_FALSE(page.IsTrackOnScreen(3));
    EXPECT_EQ(tracks->LeftView().Row(2).Frame().top, float(gVerticalZoom->TrackHeight()))
        << "the second solo track in the second row";
    page.VertZoomSolo(1);
    EXPECT_EQ(page.VertZoom(), 1) << "the solo level stays";
    page.ResetSoloTrackOrder();
    EXPECT_EQ(page.ZoomSolo(), 0);
    page.ChangeScale();
    EXPECT_EQ(gHorizontalZoom->MaxLevel(), 14);
}

}  // namespace
}  // namespace views
