// The meter bridge: the level table and the noise floor, the layout by
// size and meter count, the ballistics as tables of per-update states, the
// pixels of a bar against its gradient picture, the small meters, and
// levels pushed from another thread while the page ticks and draws.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "grafix/Grafix.h"
#include "platform/view/Bitmap.h"
#include "platform/view/Canvas.h"
#include "support/MainPageUnit.h"
#include "views/NamedColors.h"
#include "views/SMetersView.h"
#include "views/StatusControls.h"
#include "views/TrackInfoViews.h"

namespace views {
namespace {

using platform::view::PixelWord;
using platform::view::WordOf;

PixelWord Opaque(rgb_color c) { return WordOf(c) | 0xFF000000u; }

// The meters in their bevelled frame on an off-screen bitmap, laid out so
// the meter area is `width` x `height` (the view's width and height, one
// less than its pixels), with the class-wide state put back to its start.
struct Bridge {
    static constexpr int kBevel = 2;
    Bridge(int width, int height, int count = 24) : bitmap(width + 2 * kBevel + 1, height + 2 * kBevel + 1)
    {
        bitmap.Lock();
        bitmap.SetTextRecorder(&texts);
        bevel = new MetersBevelView(nullptr, {0, 0, 99, 99}, kBevel, NBlack, &meters, "MetersBevelView");
        bitmap.AddChild(bevel);
        meters->NumMeters(count, true);
        bevel->SetFrame({0, 0, float(width + 2 * kBevel), float(height + 2 * kBevel)});
        SMetersView::PeakHoldTime(-1);
        SMetersView::ClipHoldTime(-1);
        meters->ClearPeakCounts(-1);
    }
    ~Bridge()
    {
        SMetersView::PeakHoldTime(-1);
        SMetersView::ClipHoldTime(-1);
        bitmap.Unlock();
    }
    // One update with `level` delivered to meter 0.
    void Feed(long level, int meter = 0)
    {
        SMetersView::PeakLevel(meter, level);
        meters->UpdateMeters();
    }
    // The pixel of the meter area at (x, y) of the meters' coordinates.
    PixelWord At(int x, int y) const { return bitmap.PixelAt(x + kBevel, y + kBevel); }
    int Left(int meter) const { return meters->MeterCenterX(meter) - int(meters->MeterWidth() / 2); }

    platform::view::TextRecorder texts;
    platform::view::Bitmap bitmap;
    MetersBevelView *bevel = nullptr;
    SMetersView *meters = nullptr;
};

// ---- the level table ----

TEST(MeterTable, LevelsToPixelsForABarOf141)
{
    std::vector<unsigned short> table(SMetersView::kTableSize);
    SMetersView::BuildPowerTable(table.data(), 142);
    struct Case {
        int level, pixels;
    } cases[] = {{0, 0}, {16384, 128}, {4096, 99}, {1000, 70}, {100, 23}, {34, 0}, {35, 1}, {32767, 143}};
    for (const Case &c : cases)
        EXPECT_EQ(table[size_t(c.level)], c.pixels) << c.level;
    // The table never falls as the level rises.
    for (size_t i = 1; i < table.size(); ++i)
        ASSERT_GE(table[i], table[i - 1]) << i;
}

TEST(MeterTable, TheNoiseFloorDarkensLevelsAtOrBelowItAndLightsOnePixelAbove)
{
    Bridge bridge(500, 160);
    ASSERT_EQ(SMetersView::TruePower(16384), 128) << "a bar of 141 pixels";
    for (int index = 0; index < SMetersView::kNoiseFloors; ++index) {
        bridge.meters->FrameResized(500, 160);
        SMetersView::NoiseFloorThreshold(index);
        const int floor = SMetersView::NoiseFloorVals[index];
        for (int level = 0; level <= floor; ++level)
            ASSERT_EQ(SMetersView::TruePower(level), 0) << index << " " << level;
        for (int level = floor + 1; level < 200; ++level)
            ASSERT_GE(SMetersView::TruePower(level), 1) << index << " " << level;
        EXPECT_EQ(SMetersView::TruePower(16384), 128) << "loud levels keep their height";
    }
    // An index the table does not hold leaves it alone.
    bridge.meters->FrameResized(500, 160);
    for (int index : {-1, 7, 255})
        SMetersView::NoiseFloorThreshold(index);
    EXPECT_EQ(SMetersView::TruePower(34), 0);
    EXPECT_EQ(SMetersView::TruePower(35), 1);
}

TEST(MeterTable, TheSmallMeterOf24Pixels)
{
    Bridge bridge(500, 160);
    SMetersView::MiniMeHeight(24);
    const int levels[] = {32767, 16384, 3277, 328, 0};
    const int lit[] = {25, 22, 16, 8, 0};
    for (int i = 0; i < 5; ++i)
        SMetersView::PeakLevel(i, levels[i]);
    bridge.meters->UpdateMeters();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(SMetersView::PowerMiniMe(i), lit[i]) << levels[i];
    // It falls by a tenth of its height an update.
    bridge.meters->UpdateMeters();
    EXPECT_EQ(SMetersView::PowerMiniMe(0), 23);
}

// ---- the layout ----

TEST(MeterLayout, VerticalLayoutBySize)
{
    Bridge bridge(500, 160);
    SMetersView &m = *bridge.meters;
    EXPECT_EQ(m.LabelStep(), 14);
    EXPECT_EQ(m.ClipHeight(), 4);
    EXPECT_EQ(m.PeakHeight(), 4);
    EXPECT_EQ(m.StatusHeight(), 4);
    EXPECT_EQ(m.ClipTop(), 4);
    EXPECT_EQ(m.MeterTop(), 9);
    EXPECT_EQ(m.MeterHeight(), 141);
    EXPECT_EQ(m.StatusTop(), 155);
    EXPECT_EQ(SMetersView::PowerDecay(), 11);
    EXPECT_TRUE(m.AllLabels());
    ASSERT_NE(m.BarBitmap(), nullptr);
    EXPECT_EQ(m.BarBitmap()->Height(), 142);
    EXPECT_EQ(m.BarBitmap()->Width(), int(m.MeterWidth()) + 1);
}

TEST(MeterLayout, ASmallBridgeDrawsEverySecondScaleNumberAt8)
{
    Bridge bridge(500, 80);
    SMetersView &m = *bridge.meters;
    EXPECT_EQ(m.LabelStep(), 7);
    EXPECT_EQ(m.FontSize(), 8);
    EXPECT_FALSE(m.AllLabels());
    bridge.texts.Clear();
    m.Invalidate();
    std::vector<std::string> column0;
    int count = 0;
    for (const auto &t : bridge.texts.Texts()) {
        ++count;
        EXPECT_EQ(t.size, 8) << t.text;
        if (t.baseline.x < 100)
            column0.push_back(t.text);
    }
    EXPECT_EQ(column0, (std::vector<std::string>{"0", "12", "24", "36", "48", "60"}));
    EXPECT_EQ(count, 5 * 6) << "five columns";

    Bridge tall(500, 160);
    tall.texts.Clear();
    tall.meters->Invalidate();
    EXPECT_EQ(tall.texts.Texts().size(), 5u * 11u) << "every number at 14";
}

TEST(MeterLayout, MeterCountsMakeSixGroupsBetweenFiveScaleColumns)
{
    const int width = 900;
    for (int count : {24, 48, 96}) {
        Bridge bridge(width, 160, count);
        SMetersView &m = *bridge.meters;
        EXPECT_EQ(m.NumMeters(), count);
        EXPECT_EQ(m.MetersPerGroup(), count / 6) << count;
        // Bars never overlap and stay inside the area, each group between
        // two scale columns.
        for (int i = 1; i < count; ++i)
            EXPECT_GT(bridge.Left(i), bridge.Left(i - 1) + int(m.MeterWidth())) << count << " " << i;
        EXPECT_GE(bridge.Left(0), 0);
        EXPECT_LE(bridge.Left(count - 1) + int(m.MeterWidth()), width);
    }
    // A count that leaves a group empty is not taken.
    Bridge bridge(width, 160, 48);
    bridge.meters->NumMeters(5, false);
    bridge.meters->NumMeters(0, true);
    EXPECT_EQ(bridge.meters->NumMeters(), 48);
}

TEST(MeterLayout, With96TheBarsStandInTheLeftHalfAndEverySecondPlaceIsNumbered)
{
    const int width = 900;
    Bridge bridge(width, 160, 96);
    auto *numbers = new MeterNumbersView(nullptr, {0, 0, 99, 99}, "MeterNumbersView", bridge.meters);
    bridge.bitmap.AddChild(numbers);
    numbers->SetFrame({float(Bridge::kBevel), 150, float(Bridge::kBevel + width), 162});
    // Every meter clipping: the 48 red lamps drawn stand left of the middle.
    for (int i = 0; i < 48; ++i)
        SMetersView::PeakLevel(i, 32767);
    bridge.meters->Animate(0);
    EXPECT_LT(bridge.Left(47) + int(bridge.meters->MeterWidth()), width / 2);
    int redLeft = 0, redRight = 0;
    for (int x = 0; x <= width; ++x)
        if (bridge.At(x, bridge.meters->ClipTop()) == Opaque(NRed))
            ++(x < width / 2 ? redLeft : redRight);
    EXPECT_EQ(redLeft, 48 * (int(bridge.meters->MeterWidth()) + 1));
    EXPECT_EQ(redRight, 0);

    bridge.texts.Clear();
    numbers->Invalidate();
    std::vector<std::string> texts;
    float lastX = 0;
    for (const auto &t : bridge.texts.Texts())
        if (t.family == "Bitstream Vera Sans") {
            texts.push_back(t.text);
            lastX = t.baseline.x;
        }
    ASSERT_EQ(texts.size(), 48u);
    EXPECT_EQ(texts.front(), "2");
    EXPECT_EQ(texts[1], "4");
    EXPECT_EQ(texts.back(), "96");
    EXPECT_GT(lastX, float(width) * 0.9f) << "the numbers run across the whole width";
}

TEST(MeterLayout, TrackRangeRenumbersAndRedrawsOnlyOnAChange)
{
    Bridge bridge(500, 160);
    auto *numbers = new MeterNumbersView(nullptr, {0, 0, 99, 99}, "MeterNumbersView", bridge.meters);
    bridge.bitmap.AddChild(numbers);
    numbers->SetFrame({float(Bridge::kBevel), 150, float(Bridge::kBevel + 500), 162});
    bridge.texts.Clear();
    numbers->TrackRange(24, 48);
    std::vector<platform::view::DrawnText> texts;
    for (const auto &t : bridge.texts.Texts())
        if (t.family == "Bitstream Vera Sans")
            texts.push_back(t);
    ASSERT_EQ(texts.size(), 24u);
    EXPECT_EQ(texts[0].text, "25");
    EXPECT_EQ(texts[1].text, "26");
    EXPECT_EQ(texts[23].text, "48");
    bridge.texts.Clear();
    numbers->TrackRange(24, 48);
    EXPECT_TRUE(bridge.texts.Texts().empty()) << "the same range draws nothing";
}

// ---- the ballistics ----

TEST(MeterBallistics, FullScaleClipsAndOneBelowDoesNot)
{
    Bridge bridge(500, 160);
    bridge.Feed(20000);
    EXPECT_EQ(SMetersView::CurPeak(0), 20000);
    bridge.Feed(32766);
    EXPECT_FALSE(SMetersView::Clipped(0));
    EXPECT_EQ(SMetersView::CurPeak(0), 32766);
    bridge.Feed(32767);
    EXPECT_TRUE(SMetersView::Clipped(0));
    EXPECT_EQ(SMetersView::CurPeak(0), 0) << "a clip clears the peak";
    EXPECT_EQ(SMetersView::Power(0), SMetersView::TruePower(32767));
}

TEST(MeterBallistics, PeakHoldAsStatesPerUpdate)
{
    struct Case {
        const char *what;
        int hold;
        int updatesHeld;  // -1: held until reset
    } cases[] = {{"2 seconds", 2, 60}, {"1 second", 1, 30}, {"until reset", -1, -1}};
    for (const Case &c : cases) {
        Bridge bridge(500, 160);
        SMetersView::PeakHoldTime(c.hold);
        bridge.Feed(8000);
        bridge.Feed(10000);
        EXPECT_EQ(SMetersView::CurPeak(0), 10000) << c.what;
        const int quiet = c.updatesHeld < 0 ? 200 : c.updatesHeld;
        for (int u = 0; u < quiet; ++u) {
            bridge.Feed(3000);
            ASSERT_EQ(SMetersView::CurPeak(0), 10000) << c.what << " update " << u;
            // The marker shows while the count runs.
            if (u + 1 < quiet) {
                ASSERT_NE(SMetersView::PeakCount(0), 0) << c.what << " update " << u;
            }
        }
        if (c.updatesHeld < 0) {
            EXPECT_EQ(SMetersView::PeakCount(0), -1);
            bridge.meters->ClearPeakCounts(0);
            EXPECT_EQ(SMetersView::CurPeak(0), 0) << "a reset lets it go";
            continue;
        }
        EXPECT_EQ(SMetersView::PeakCount(0), 0) << c.what;
        bridge.Feed(3000);
        EXPECT_EQ(SMetersView::CurPeak(0), 3000) << c.what << ": released, it follows the signal";
        bridge.Feed(2000);
        EXPECT_EQ(SMetersView::CurPeak(0), 2000) << c.what;
        bridge.Feed(2500);
        EXPECT_EQ(SMetersView::CurPeak(0), 2500) << c.what << ": a new peak";
        EXPECT_EQ(SMetersView::PeakCount(0), c.hold * 30) << c.what;
    }
}

TEST(MeterBallistics, ClipHoldAsStatesPerUpdate)
{
    struct Case {
        const char *what;
        int hold;
        int updatesLit;  // updates below full scale the lamp stays lit; -1 until reset
    } cases[] = {{"0: out at once", 0, 0}, {"1 second", 1, 30}, {"until reset", -1, -1}};
    for (const Case &c : cases) {
        Bridge bridge(500, 160);
        SMetersView::ClipHoldTime(c.hold);
        bridge.Feed(32767);
        bridge.Feed(40000);
        ASSERT_TRUE(SMetersView::Clipped(0)) << c.what << ": above full scale counts as full scale";
        const int lit = c.updatesLit < 0 ? 200 : c.updatesLit;
        for (int u = 0; u < lit; ++u) {
            bridge.Feed(1000);
            ASSERT_TRUE(SMetersView::Clipped(0)) << c.what << " update " << u;
        }
        if (c.updatesLit < 0) {
            bridge.meters->ClearPeakCounts(-1);
            EXPECT_FALSE(SMetersView::Clipped(0)) << "a reset puts it out";
            continue;
        }
        bridge.Feed(1000);
        EXPECT_FALSE(SMetersView::Clipped(0)) << c.what;
    }
}

TEST(MeterBallistics, BarsRiseAtOnceAndFallAtTheDecay)
{
    Bridge bridge(500, 160);
    bridge.Feed(32766);
    const int top = SMetersView::Power(0);
    EXPECT_EQ(top, SMetersView::TruePower(32766));
    bridge.Feed(0);
    EXPECT_EQ(SMetersView::Power(0), top - 11);
    for (int u = 0; u < 20; ++u)
        bridge.Feed(0);
    EXPECT_EQ(SMetersView::Power(0), 0);
    // Levels pile up between updates: the highest counts; negative ones
    // never raise it.
    SMetersView::PeakLevel(0, 100);
    SMetersView::PeakLevel(0, 4096);
    SMetersView::PeakLevel(0, -5);
    SMetersView::PeakLevel(0, 1000);
    bridge.meters->UpdateMeters();
    EXPECT_EQ(SMetersView::CurPower(0), 4096);
    EXPECT_EQ(SMetersView::Pending(0), 0) << "the update takes the pending level";
}

TEST(MeterBallistics, ATrackInBothMasksFlashes)
{
    Bridge bridge(500, 160);
    LogicalChannelMask lit, flashing;
    lit.SetTrack(1);
    lit.SetTrack(2);
    flashing.SetTrack(2);
    flashing.SetTrack(30);
    bridge.meters->UpdateTrackStatus(lit, flashing);
    EXPECT_EQ(bridge.meters->TrackStatus(0), 0);
    EXPECT_EQ(bridge.meters->TrackStatus(1), 1);
    EXPECT_EQ(bridge.meters->TrackStatus(2), 2);
    EXPECT_EQ(bridge.meters->TrackStatus(30), 2);
}

// ---- the drawing ----

// The pixel column through the middle of meter 0 against the bar picture.
class MeterPixels : public ::testing::Test {
protected:
    Bridge bridge{500, 160};
    SMetersView &m = *bridge.meters;
    int x = 0, T = 0, H = 0, pictureX = 0;
    void SetUp() override
    {
        x = bridge.Left(0);
        pictureX = int(m.MeterWidth() / 2);
        T = m.MeterTop();
        H = int(m.MeterHeight());
    }
    PixelWord Bar(int y) const { return m.BarBitmap()->PixelAt(pictureX, y - T); }
    PixelWord Pixel(int y) const { return bridge.At(x + pictureX, y); }
    void Tick(long level, int blink = 0)
    {
        SMetersView::PeakLevel(0, level);
        m.Animate(blink);
    }
};

TEST_F(MeterPixels, LitRowsAreThePicturesDarkRowsBlack)
{
    SMetersView::PeakHoldTime(0);
    Tick(16384);
    const int lit = SMetersView::Power(0);
    ASSERT_EQ(lit, 128);
    const int yEnd = T + (H + 1 - lit);
    for (int y = T; y < yEnd; ++y)
        ASSERT_EQ(Pixel(y), Opaque(NBlack)) << y;
    for (int y = yEnd; y <= T + H; ++y)
        ASSERT_EQ(Pixel(y), Bar(y)) << y;
    // The picture is a ramp: the top of the bar is not the colour of its foot.
    EXPECT_NE(Bar(yEnd), Bar(T + H));
    // Clip lamp and status lamp dark.
    for (int y = m.ClipTop(); y <= m.ClipTop() + m.ClipHeight(); ++y)
        EXPECT_EQ(Pixel(y), Opaque(NBlack)) << y;
    EXPECT_EQ(Pixel(m.StatusTop()), Opaque(NBlack));
}

TEST_F(MeterPixels, AHeldPeakShowsThePicturesColourAtItsHeight)
{
    SMetersView::PeakHoldTime(2);
    Tick(16384);
    for (int u = 0; u < 20; ++u)
        Tick(1000);
    const int peakTop = H + 1 - SMetersView::TruePower(16384);
    const int yP = T + peakTop;
    for (int y = yP; y <= yP + m.PeakHeight(); ++y)
        EXPECT_EQ(Pixel(y), Bar(y)) << y;
    EXPECT_EQ(Pixel(yP - 1), Opaque(NBlack));
    EXPECT_EQ(Pixel(yP + m.PeakHeight() + 1), Opaque(NBlack));
    const int yEnd = T + H + 1 - SMetersView::TruePower(1000);
    EXPECT_EQ(Pixel(yEnd), Bar(yEnd));

    // Peak hold 0: no marker at all.
    SMetersView::PeakHoldTime(0);
    Tick(1000);
    for (int y = T; y < yEnd; ++y)
        ASSERT_EQ(Pixel(y), Opaque(NBlack)) << y;
}

TEST_F(MeterPixels, TheClipLampIsRedAndTheStatusLampFlashesWithThePhase)
{
    LogicalChannelMask none, flashing;
    flashing.SetTrack(0);
    m.UpdateTrackStatus(none, flashing);
    Tick(32767, 1);
    for (int y = m.ClipTop(); y <= m.ClipTop() + m.ClipHeight(); ++y)
        EXPECT_EQ(Pixel(y), Opaque(NRed)) << y;
    EXPECT_EQ(Pixel(m.StatusTop()), Opaque(NRed));
    EXPECT_EQ(Pixel(T), Bar(T)) << "a full bar";
    Tick(0, 0);
    EXPECT_EQ(Pixel(m.StatusTop()), Opaque(NBlack)) << "the dark phase";
    EXPECT_EQ(Pixel(m.ClipTop()), Opaque(NRed)) << "held until reset";
    // Meter 1 stays dark throughout.
    const int x1 = bridge.Left(1) + pictureX;
    for (int y = 0; y <= 160; ++y)
        ASSERT_EQ(bridge.At(x1, y), Opaque(NBlack)) << y;
    m.ClearClips(true);
    EXPECT_FALSE(SMetersView::Clipped(0));
    EXPECT_EQ(Pixel(m.ClipTop()), Opaque(NBlack));
}

TEST_F(MeterPixels, MeterIndicesAndLevelsOutsideTheRangeTouchNoMemoryOutside)
{
    for (int meter : {48, -1, 1000, -1000})
        SMetersView::PeakLevel(meter, 20000);
    SMetersView::PeakLevel(0, 40000);
    SMetersView::PeakLevel(1, 2147483647L);
    m.Animate(0);
    EXPECT_TRUE(SMetersView::Clipped(0));
    EXPECT_TRUE(SMetersView::Clipped(1));
    EXPECT_EQ(SMetersView::CurPower(0), 32767);
    EXPECT_EQ(Pixel(m.ClipTop()), Opaque(NRed));
    EXPECT_EQ(SMetersView::Pending(48), 0);
    EXPECT_EQ(SMetersView::TruePower(40000), SMetersView::TruePower(32768));
    EXPECT_EQ(SMetersView::TruePower(-3), 0);
}

// ---- the small meter ----

TEST(SmallMeter, FullScaleDrawsNoRowOutsideItsControl)
{
    platform::view::Bitmap bitmap(20, 40);
    bitmap.Lock();
    auto *meter = new StatusMeterControl({5, 8, 10, 31}, "", 3);
    bitmap.AddChild(meter);
    auto picture = CreateGradientBitmap({0, 0, 5, 23}, false);
    ASSERT_NE(picture, nullptr);
    meter->SetMeterBitmap(picture->Pixels());
    Bridge bridge(500, 160);
    SMetersView::MiniMeHeight(24);
    SMetersView::ClipHoldTime(-1);
    // A white page around the control shows any row drawn outside it.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x)
            reinterpret_cast<PixelWord *>(bitmap.Pixels()->Row(y))[x] = Opaque(NWhite);
    SMetersView::PeakLevel(3, 32767);
    bridge.meters->UpdateMeters();
    ASSERT_EQ(SMetersView::PowerMiniMe(3), 25);
    meter->UpdateMeter();
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(bitmap.PixelAt(x, 7), Opaque(NWhite)) << "the row above, x " << x;
        EXPECT_EQ(bitmap.PixelAt(x, 32), Opaque(NWhite)) << "the row below, x " << x;
    }
    // The whole control shows the picture's rows.
    for (int y = 0; y <= 23; ++y)
        EXPECT_EQ(bitmap.PixelAt(7, 8 + y), picture->PixelAt(2, y)) << y;

    // A quieter level: the clip row red (held), dark down to the bar.
    for (int u = 0; u < 30; ++u) {
        SMetersView::PeakLevel(3, 3277);
        bridge.meters->UpdateMeters();
    }
    ASSERT_EQ(SMetersView::PowerMiniMe(3), 16);
    meter->UpdateMeter();
    const int top = 23 - 16 + 1;
    EXPECT_EQ(bitmap.PixelAt(7, 8), Opaque(NRed));
    for (int y = 1; y < top; ++y)
        EXPECT_EQ(bitmap.PixelAt(7, 8 + y), Opaque(NBlack)) << y;
    for (int y = top; y <= 23; ++y)
        EXPECT_EQ(bitmap.PixelAt(7, 8 + y), picture->PixelAt(2, y)) << y;
    bitmap.Unlock();
}

// ---- threads ----

// The engine's thread delivers 48 levels at about 1 kHz while the page
// ticks and the window's thread draws: the meters' semaphore is all the
// engine takes, and the sanitizers see no race.
TEST(MeterThreads, LevelsAtOneKilohertzWhileThePageTicksAndDraws)
{
    morva::test::MainPageUnit unit(1024, 600);
    unit.window->Show();
    theGrafix->NumMeters(48);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread engine([&] {
        int i = 0;
        while (!stop) {
            for (int t = 0; t < 48; ++t)
                theGrafix->UpdatePeakLevel(t, (i * 97 + t * 331) % 32768);
            ++i;
            ++rounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int ticks = 0;
    for (int i = 0; i < 60; ++i) {
        unit.Page().Animate(&ticks);
        if (i % 10 == 0) {
            theGrafix->ResetPeaks(-1);
            theGrafix->NoiseFloorThreshold(i % 7);
            theGrafix->VertZoom(i % 7, 1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    engine.join();
    EXPECT_GT(rounds.load(), 10);
}

}  // namespace
}  // namespace views

namespace views {
namespace {

// The facade's pushes reach the page's meters, numbers, strips and names.
TEST(MetersOnPage, ThePagesPushesReachTheMetersAndStrips)
{
    morva::test::MainPageUnit unit(1024, 600);
    MainPageView &page = unit.Page();
    auto *bevel = dynamic_cast<MetersBevelView *>(page.Panel("MetersBevelView"));
    auto *numbers = dynamic_cast<MeterNumbersView *>(page.Panel("MeterNumbersView"));
    auto *strips = dynamic_cast<InOutArmMiniMeView *>(page.Panel("InOutArmMiniMeView"));
    ASSERT_NE(bevel, nullptr);
    ASSERT_NE(numbers, nullptr);
    ASSERT_NE(strips, nullptr);
    ASSERT_NE(dynamic_cast<TrackNamesView *>(page.Panel("TrackNamesView")), nullptr);
    ASSERT_NE(dynamic_cast<InOutTextView *>(page.Panel("InOutTextView")), nullptr);
    SMetersView &meters = *bevel->Meters();
    EXPECT_GT(meters.MeterHeight(), 0);

    theGrafix->NumMeters(48);
    EXPECT_EQ(meters.NumMeters(), 48);
    theGrafix->SetFirstTrack(24, 24);
    EXPECT_EQ(numbers->FirstTrack(), 24);

    LogicalChannelMask lit, none, invalid;
    invalid.MakeInvalid();
    lit.SetTrack(4);
    theGrafix->UpdateTrackStatus(lit, none, invalid, none, none, invalid, invalid, 0);
    EXPECT_EQ(meters.TrackStatus(4), 1);
    EXPECT_EQ(strips->Strip(4)->Arm()->GetLightState(), 1);

    theGrafix->PeakHoldTime(3);
    theGrafix->ClipHoldTime(0);
    EXPECT_EQ(SMetersView::PeakHoldTime(), 3);
    EXPECT_EQ(SMetersView::ClipHoldTime(), 0);
    theGrafix->UpdatePeakLevel(6, 32767);
    int ticks = 0;
    page.Animate(&ticks);
    EXPECT_TRUE(SMetersView::Clipped(6));
    EXPECT_GT(SMetersView::PowerMiniMe(6), 0) << "the strip's small meter follows";
    theGrafix->ResetPeaks(-1);
    EXPECT_FALSE(SMetersView::Clipped(6));

    // Zoom and scroll move the strips.
    theGrafix->VertZoom(3, 1);
    theGrafix->VertScroll(6);
    EXPECT_FALSE(strips->Strip(6)->IsHidden());
    EXPECT_EQ(int(strips->Strip(6)->Frame().top), 0);
    EXPECT_TRUE(strips->Strip(0)->IsHidden());
    SMetersView::PeakHoldTime(-1);
    SMetersView::ClipHoldTime(-1);
}

}  // namespace
}  // namespace views
