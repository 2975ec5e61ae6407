// The track rows drawn into a scroll view's bitmap, column by column against
// the palette: the cache's levels as bands, 255 as the empty background of
// the column's marked type, the parity, solo and offline colours, plain
// blocks without the cache, the columns before timeline pixel 0, the mark
// lines, the marked-type table and the row that is not shown. The engine is
// a plain one holding published region lists; the cache has areas for two
// tracks; level 0 of the horizontal zoom puts cache index i at pixel i.
#include <gtest/gtest.h>

#include <memory>

#include "engine/RI8.h"
#include "grafix/WaveFormCache.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "platform/view/ViewTypes.h"
#include "views/NamedColors.h"
#include "views/TracksScrollView.h"
#include "views/WaveformColors.h"
#include "views/ZoomModels.h"

namespace views {
namespace {

using platform::view::PixelWord;
using platform::view::WordOf;

constexpr int kRowHeight = 32;
constexpr int kWidth = 100;
constexpr long long kBias = SampleNumber::ZeroBias();

class RowsEngine : public RI8 {
public:
    RowsEngine() { theRI8 = this; }
    ~RowsEngine() override { theRI8 = nullptr; }
};

class TrackRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitNamedColors();
        gHorizontalZoom = new HorizontalZoom(kWidth);
        gHorizontalZoom->Level(0);
        gVerticalZoom = new VerticalZoom(2 * kRowHeight);
        gVerticalZoom->Level(1);  // two rows of 32
        ASSERT_NE(cache.AllocateTrackBuffers(0, 131072, 1), 0);
        waveFormCache = &cache;
        for (int t = 0; t < 2; ++t) {
            lists[t] = std::make_unique<RegionList>(10);
            lists[t]->PublishFlag(1);
            ASSERT_EQ(engine.SetRegionList(t, lists[t].get()), err::NoError);
        }
        view = std::make_unique<TracksScrollView>(Rect{0, 0, kWidth - 1, 2 * kRowHeight - 1}, "", 0);
        view->SetFrame(Rect{0, 0, kWidth - 1, 2 * kRowHeight - 1});
    }
    void TearDown() override
    {
        view.reset();
        for (int t = 0; t < 2; ++t)
            (void)engine.SetRegionList(t, nullptr);
        waveFormCache = nullptr;
        delete gHorizontalZoom;
        gHorizontalZoom = nullptr;
        delete gVerticalZoom;
        gVerticalZoom = nullptr;
    }
    // A region of a track from timeline pixel `from` to `to` (level 0).
    void AddRegion(int track, long long from, long long to)
    {
        lists[track]->AddTail(new Region(SampleNumber(kBias + 512 * from), FileID(1), SampleNumber(0),
                                         SampleNumber(512 * (to - from + 1))),
                              DelRegion);
        lists[track]->Publish();
    }
    void Level(int track, int index, int level) { cache.TrackWaveData(track)[index] = (unsigned char)level; }
    void DrawAll() { view->Draw(view->Bounds()); }
    PixelWord At(int x, int y) const { return view->OffscreenBitmap()->PixelAt(x, y); }
    // Every row of column x of a track's row is `back` but the band rows
    // (bandTop, bandBottom], which are `body`.
    void ExpectColumn(int track, int x, rgb_color back, rgb_color body, int bandTop, int bandBottom, const char *what)
    {
        for (int y = 0; y < kRowHeight; ++y) {
            const bool inBand = y > bandTop && y <= bandBottom;
            EXPECT_EQ(At(x, track * kRowHeight + y), WordOf(inBand ? body : back))
                << what << ": column " << x << " row " << y;
        }
    }
    void ExpectPlain(int track, int x, rgb_color c, const char *what) { ExpectColumn(track, x, c, c, 0, 0, what); }

    WaveFormCache cache{2};
    RowsEngine engine;
    std::unique_ptr<RegionList> lists[2];
    std::unique_ptr<TracksScrollView> view;
};

// The band of a level in a 32-row track: (h - 2) x level / 255 rows about
// the middle row 15.
void Band(int level, int *top, int *bottom)
{
    const int band = (kRowHeight - 2) * level / 255, half = band / 2;
    *top = 15 - half;
    *bottom = 15 + half;
}

TEST_F(TrackRows, LevelsDrawBandsInTheSchemesColours)
{
    AddRegion(0, 10, 49);
    AddRegion(1, 10, 49);
    for (int i = 10; i <= 49; ++i)
        Level(0, i, 255), Level(1, i, 255);
    Level(0, 11, 0);
    Level(0, 12, 128);
    Level(0, 13, 254);
    Level(1, 12, 128);
    DrawAll();

    int top = 0, bottom = 0;
    ExpectPlain(0, 5, BlackTrack, "no region: empty background");
    ExpectPlain(0, 10, BlackTrack, "level 255 inside a region: empty background");
    ExpectPlain(0, 11, CyanTrack, "level 0: the region colour over the whole height");
    Band(128, &top, &bottom);
    EXPECT_EQ(top, 8);
    EXPECT_EQ(bottom, 22);
    ExpectColumn(0, 12, CyanTrack, NBlack, top, bottom, "level 128");
    Band(254, &top, &bottom);
    ExpectColumn(0, 13, CyanTrack, NBlack, top, bottom, "level 254");
    ExpectPlain(0, 50, BlackTrack, "after the region");
    // The second track takes the second colour of each pair.
    ExpectPlain(1, 10, BlackTrackAlt, "second track, empty");
    Band(128, &top, &bottom);
    ExpectColumn(1, 12, CyanTrackAlt, NBlack, top, bottom, "second track, level 128");
}

TEST_F(TrackRows, SoloOfflineAndSchemeColours)
{
    AddRegion(0, 0, 99);
    for (int i = 0; i < kWidth; ++i)
        Level(0, i, 0);
    Level(0, 60, 255);
    LogicalChannelMask none, first;
    first.SetTrack(0);
    view->UpdateTrackStatus(first, none, none);
    DrawAll();
    ExpectPlain(0, 20, GreenTrack, "a soloed track's block");
    view->UpdateTrackStatus(none, first, none);
    DrawAll();
    ExpectPlain(0, 20, GreyOffTrack, "an offline track's block");
    ExpectPlain(0, 60, GreyOffTrack, "an offline track's empty background");
    view->UpdateTrackStatus(none, none, none);
    view->WaveformColors(WaveformColorScheme[3]);
    DrawAll();
    ExpectPlain(0, 20, OrangeTrack, "scheme 3");
    ExpectPlain(0, 60, BlackTrack, "scheme 3, empty");
}

TEST_F(TrackRows, MarkedColumnsAndLines)
{
    AddRegion(0, 0, 99);
    for (int i = 0; i < kWidth; ++i)
        Level(0, i, 128);
    Level(0, 25, 255);
    // Edit range over pixels 20 to 30, the reference at 40, the record
    // marks at 50 and 60.
    view->UpdateMarkStatus(SampleNumber(kBias + 512 * 20), SampleNumber(kBias + 512 * 30 + 100),
                           SampleNumber(kBias + 512 * 40), SampleNumber(kBias + 512 * 50),
                           SampleNumber(kBias + 512 * 60));
    DrawAll();
    int top = 0, bottom = 0;
    Band(128, &top, &bottom);
    ExpectColumn(0, 19, CyanTrack, NBlack, top, bottom, "before the range");
    ExpectColumn(0, 20, CyanMark, NBlack, top, bottom, "first column of the range");
    ExpectColumn(0, 30, CyanMark, NBlack, top, bottom, "last column of the range");
    ExpectColumn(0, 31, CyanTrack, NBlack, top, bottom, "after the range");
    ExpectPlain(0, 25, BlackMark, "an empty byte inside the range");
    ExpectPlain(0, 40, LocPurple, "the reference line");
    ExpectPlain(0, 50, LocRed, "the record-in line");
    ExpectPlain(0, 60, LocRed, "the record-out line");
    EXPECT_EQ(view->MarkedType(50), 0) << "record marks mark no column";
    EXPECT_EQ(view->MarkedType(60), 0);
    float from = 0, to = 0;
    view->MarkXRange(25, 90, &from, &to);
    EXPECT_EQ(from, 25);
    EXPECT_EQ(to, 30);
    view->MarkXRange(31, 90, &from, &to);
    EXPECT_EQ(from, -1);

    // An edit range with only its in mark set is the single column there.
    view->UpdateMarkStatus(SampleNumber(kBias + 512 * 70), SampleNumber::Invalid(), SampleNumber::Invalid(),
                           SampleNumber::Invalid(), SampleNumber::Invalid());
    DrawAll();
    EXPECT_EQ(view->MarkedType(69), 0);
    EXPECT_EQ(view->MarkedType(70), 1);
    EXPECT_EQ(view->MarkedType(71), 0);
    ExpectColumn(0, 40, CyanTrack, NBlack, top, bottom, "no reference line once it is invalid");

    // Without the cache the blocks are plain and every marked type but 0
    // takes the type 1 colour.
    cache.MakeInactive();
    DrawAll();
    ExpectPlain(0, 69, CyanTrack, "plain block");
    ExpectPlain(0, 70, CyanMark, "plain block, marked");
}

TEST_F(TrackRows, ColumnsBeforeTimelinePixelZeroAreEmpty)
{
    AddRegion(0, -20, 40);
    for (int i = 0; i <= 40; ++i)
        Level(0, i, 0);
    // The right-hand view puts the play position one pixel before column 0:
    // at -11, column 0 is timeline pixel -10.
    view->Animate(SampleNumber(-512 * 11));
    ASSERT_EQ(view->CurrentPoint().x, -10);
    DrawAll();
    for (int x = 0; x < 10; ++x)
        ExpectPlain(0, x, BlackTrack, "before pixel 0");
    ExpectPlain(0, 10, CyanTrack, "pixel 0");
    ExpectPlain(0, 50, CyanTrack, "pixel 40");
    ExpectPlain(0, 51, BlackTrack, "pixel 41");
}

TEST_F(TrackRows, ARowThatIsNotShownDrawsNothing)
{
    AddRegion(1, 0, 99);
    view->Row(1).SetFrame(Rect{0, kRowHeight, kWidth - 1, 2 * kRowHeight - 1}, false);
    view->Row(1).Draw(view->Bounds());
    for (int x = 0; x < kWidth; x += 7)
        EXPECT_EQ(At(x, kRowHeight + 3), WordOf(NBlack)) << "the bitmap's own black, untouched, at " << x;
}

TEST_F(TrackRows, BelowTheSoloRowsIsBlack)
{
    // Four rows of 16: the fourth (track 3, no regions) shows its empty
    // background, the second pair's colour.
    gVerticalZoom->Level(2);
    view->PositionTracks();
    DrawAll();
    EXPECT_EQ(At(5, 3 * 16 + 4), WordOf(BlackTrackAlt));
    // Three solo tracks in four rows: the fourth row is blank.
    gVerticalZoom->AddSoloTrack(0);
    gVerticalZoom->AddSoloTrack(1);
    gVerticalZoom->AddSoloTrack(5);
    ASSERT_EQ(gVerticalZoom->NumVisibleTracks(), 4);
    view->PositionTracks();
    DrawAll();
    EXPECT_EQ(At(5, 2 * 16 + 4), WordOf(BlackTrackAlt)) << "track 5 in the third row";
    for (int y = 3 * 16; y < 4 * 16; ++y)
        EXPECT_EQ(At(5, y), WordOf(NBlack)) << y;
}

TEST_F(TrackRows, TheHintIsDroppedWithItsSnapshot)
{
    AddRegion(0, 0, 9);
    AddRegion(0, 40, 49);
    DrawAll();
    EXPECT_EQ(view->Row(0).FirstScreenRegion(), 0);
    // An edit publishes a new snapshot: the next draw forgets the old hint
    // and finds the first region of the new one.
    lists[0]->DestroyAt(lists[0]->GetHeadPosition());
    lists[0]->Publish();
    DrawAll();
    EXPECT_EQ(view->Row(0).FirstScreenRegion(), 0);
    EXPECT_EQ(view->Row(0).FirstScreenX(), 40);
}

}  // namespace
}  // namespace views
