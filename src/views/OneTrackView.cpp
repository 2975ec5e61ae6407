/*
 * Paints one row of the tracks area column by column, from left to right. Draw first reads the
 * physical track and the cache flags into members its helpers share, then passes a running column
 * x by reference through DrawRegions, so that whatever the regions leave uncovered gets the
 * background. Recorded passes go over that result while the transport rolls, and the mark lines go
 * last, on top of both. Draw takes its rows from the rectangle stored by SetFrame, and its colours
 * from tables that DeriveColours rebuilds when the scheme or a status flag changes.
 */
#include "views/OneTrackView.h"

#include <algorithm>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/WaveFormCache.h"
#include "model/Clipboard.h"
#include "model/RegionList.h"
#include "model/RegionListSnapshot.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/view/ViewTypes.h"
#include "views/TracksScrollView.h"
#include "views/ZoomModels.h"

namespace views {

namespace {
// The engine's forward direction.
constexpr int kForward = 1;
// Tracks with an overview in the cache; rows of the others draw plain blocks.
constexpr int kWaveTracks = 24;
// A row whose physical track lies past this skips the region and record lookups, so it shows only
// background and mark lines.
constexpr int kLastTrack = 47;

// The kit keeps 255 in every drawn pixel's fourth byte (only its transparent
// colour differs), so the rows write that rather than 0.
platform::view::PixelWord Word(rgb_color c) { return platform::view::WordOf(rgb_color{c.red, c.green, c.blue, 255}); }
}  // namespace

OneTrackView::OneTrackView(TracksScrollView *parent, platform::view::Bitmap *bitmap, int track)
    : parent(parent), backgroundBitmap(bitmap), track(track)
{
    // Fills the four colour tables from the first scheme, so a draw before any explicit scheme
    // call already has colours.
    WaveformColors(WaveformColorScheme[0]);
}

void OneTrackView::WaveformColors(const color_scheme &scheme)
{
    // The scheme is kept as a copy because a later status change derives the tables again without
    // being handed one.
    schemeColours = scheme;
    DeriveColours();
}

void OneTrackView::DeriveColours()
{
    // Each group in the scheme is laid out as four types with two shades each, picked by the
    // track's parity. Type 2 on track 5 reads entry 2 * 2 + 1 = 5 of its group.
    const int p = track % 2;
    const color_scheme &c = schemeColours;
    // Offline takes precedence over solo when both flags are set.
    const int back = offlineStatus ? kOfflineGroup : soloStatus ? kSoloGroup : kRegionGroup;
    for (int t = 0; t < 4; ++t) {
        markedColours[t] = c[size_t(kEmptyGroup + 2 * t + p)];
        waveColours[t] = c[size_t(kBodyGroup + 2 * t + p)];
        recBackColours[t] = c[size_t(kRecordGroup + 2 * t + p)];
        waveBackColours[t] = c[size_t(back + 2 * t + p)];
    }
    // The unmarked empty background of an offline track is grey too.
    if (offlineStatus)
        markedColours[0] = c[size_t(kOfflineGroup + p)];
}

bool OneTrackView::UpdateTrackStatus(int solo, int offline, int slip)
{
    // Slip alters no colour, but it moves the sample DrawRegions starts reading levels from, so it
    // counts as a change too.
    if (solo == soloStatus && offline == offlineStatus && slip == slipStatus)
        return false;
    soloStatus = solo;
    offlineStatus = offline;
    slipStatus = slip;
    DeriveColours();
    return true;
}

void OneTrackView::SetFrame(Rect f, bool isVisible)
{
    frame = f;
    visible = isVisible;
    // Both edges belong to the row: top 10 and bottom 49 give 40 rows.
    height = int(f.bottom - f.top) + 1;
    ForgetHint();
}

bool OneTrackView::TrackContainsPoint(Point p) const { return platform::view::RectContains(frame, p); }

void OneTrackView::ForgetHint()
{
    // The pixel firstScreenX is left stale, so it may be read only after checking that
    // firstScreenRegion is not negative.
    firstScreenRegion = -1;
    hintSnapshot.reset();
}

// ---- pixels ----

void OneTrackView::bmpStrokeVerticalLine(int x, int y0, int y1, rgb_color c)
{
    platform::view::Bitmap *b = backgroundBitmap;
    if (!b || !b->IsValid() || x < 0 || x >= b->Width())
        return;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, b->Height() - 1);
    const platform::view::PixelWord word = Word(c);
    // A pixel takes 4 bytes, while the step from row to row comes from BytesPerRow, which need not
    // equal 4 times the width.
    uint8_t *bits = b->Bits() + 4 * size_t(x);
    const size_t row = size_t(b->BytesPerRow());
    for (int y = y0; y <= y1; ++y)
        *reinterpret_cast<platform::view::PixelWord *>(bits + size_t(y) * row) = word;
}

void OneTrackView::bmpStrokeVerticalWaveLine(int x, int y0, int y1, int bandTop, int bandBottom, rgb_color back,
                                             rgb_color body)
{
    platform::view::Bitmap *b = backgroundBitmap;
    if (!b || !b->IsValid() || x < 0 || x >= b->Width())
        return;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, b->Height() - 1);
    const platform::view::PixelWord backWord = Word(back), bodyWord = Word(body);
    uint8_t *bits = b->Bits() + 4 * size_t(x);
    const size_t row = size_t(b->BytesPerRow());
    for (int y = y0; y <= y1; ++y)
        *reinterpret_cast<platform::view::PixelWord *>(bits + size_t(y) * row) =
            (y <= bandTop || y > bandBottom) ? backWord : bodyWord;
}

void OneTrackView::bmpFillRectangle(int x0, int y0, int x1, int y1, rgb_color c)
{
    for (int x = x0; x <= x1; ++x)
        bmpStrokeVerticalLine(x, y0, y1, c);
}

// ---- drawing ----

int OneTrackView::Column(double x) const { return int(x - double(parent->CurrentPoint().x)); }

void OneTrackView::BackgroundLine(double x)
{
    const RowGeometry g{int(frame.top), int(frame.top) + height - 1, 0};
    bmpStrokeVerticalLine(Column(x), g.top, g.bottom, MarkedColor(parent->MarkedType(x)));
}

void OneTrackView::WaveLine(double x, int level, int type, const RowGeometry &g, bool recording)
{
    // With height 42 and level 128 the band is 40 * 128 / 255 = 20, so half is 10. In a row
    // starting at 0 the middle is 20 and rows 11 to 30 get the body colour. Level 0 makes both
    // band limits equal, which leaves no body row at all.
    const int band = ((height - 2) * level) / 255;
    const int half = band / 2;
    const rgb_color back = recording ? MarkedRecWaveColor(type, false) : MarkedWaveColor(type, false);
    const rgb_color body = recording ? MarkedRecWaveColor(type, true) : MarkedWaveColor(type, true);
    bmpStrokeVerticalWaveLine(Column(x), g.top, g.bottom, int(g.mid - float(half)), int(g.mid + float(half)), back,
                              body);
}

void OneTrackView::Draw(Rect rect)
{
    if (!visible || !parent)
        return;
    Controller *controller = theController;
    WaveFormCache *cache = waveFormCache;
    // The level, region and record lookups go by this physical number, while colours and parity
    // stay with the row's own track.
    physical = controller ? controller->DisplayTrack(track) : track;
    cacheOn = cache && cache->Active() && cache->TrackBuffers();
    fromClip = cacheOn && controller && controller->WavesFromClip();

    RowGeometry g;
    g.top = int(frame.top);
    g.bottom = g.top + height - 1;
    g.mid = float(g.top + (height - 1) / 2);
    // Timeline pixels in doubles: a float stops counting whole pixels past
    // 2^24, where a loop stepping by one would never end.
    const double left = std::max<double>(rect.left, 0);
    const double right = std::max<double>(rect.right, 0);
    double x = rect.left;

    // Columns left of timeline pixel 0 hold nothing.
    if (rect.left < left) {
        // A strip from -5 to 100 paints -5 to -1 here and goes on at 0; one that ends before 0
        // stops at its own right edge.
        const double end = rect.right < 0 ? double(rect.right) : left - 1;
        for (; x <= end; x += 1)
            BackgroundLine(x);
        x = left;
    }

    // When DrawRegions returns early x has not moved, and the loop below then paints the whole
    // strip as background.
    DrawRegions(rect, g, left, right, x);
    for (; x <= right; x += 1)
        BackgroundLine(x);

    if (controller && controller->IsRolling() && parent->CursorPercent() > 0) {
        RI8 *ri8 = theRI8;
        DrawRecording(rect, g, ri8 && physical <= kLastTrack ? ri8->RecStreamInSample(physical) : SampleNumber(0));
    }
    DrawMarks(g, left, right);
}

void OneTrackView::DrawRegions(Rect rect, const RowGeometry &g, double left, double right, double &x)
{
    RI8 *ri8 = theRI8;
    if (!ri8 || physical > kLastTrack)
        return;
    const ::RegionList *list = ri8->RegionList(physical);
    std::shared_ptr<const RegionListSnapshot> snapshot = list ? list->PlaySnapshot() : nullptr;
    // Comparing pointers is enough: the hint holds a reference to its snapshot, so that address
    // cannot be reused by a newer one.
    if (snapshot != hintSnapshot)
        ForgetHint();
    if (!snapshot)
        return;
    HorizontalZoom *zoom = gHorizontalZoom;
    if (!zoom)
        return;
    Controller *controller = theController;
    WaveFormCache *cache = waveFormCache;
    const ::Song *song = controller ? controller->Song() : nullptr;
    const ::System *system = controller ? controller->System() : nullptr;
    const Clipboard *clip = system ? system->Clip() : nullptr;
    const SampleNumber startTime = song ? song->StartTime() : SampleNumber(SampleNumber::ZeroBias());
    // Without a clipboard the range is empty and ends where it starts.
    const SampleNumber clipEnd = SampleNumber((long long)startTime + (clip ? (long long)clip->Length() : 0));

    // Starting at the hint skips regions that ended before an earlier strip. This holds only while
    // the view moves forward and the hinted region starts at or before the left edge; otherwise
    // the walk begins at 0.
    int i = 0;
    if (controller && controller->IsRolling() && theRI8->GetDirection() == kForward && firstScreenRegion >= 0 &&
        !parent->DoInvalidate() && firstScreenX <= left)
        i = firstScreenRegion;
    const std::vector<RegionSpan> &spans = snapshot->Spans();
    for (; i < int(spans.size()); ++i) {
        SampleNumber s = spans[size_t(i)].start, e = spans[size_t(i)].End();
        if (fromClip) {
            s = std::max(s, startTime);
            e = std::min(e, clipEnd);
        }
        const double xs = zoom->SampleToPixel(s.Unbias(), 0);
        const double xe = zoom->SampleToPixel(e.Unbias(), 0);
        // Dropping the hint here lets the next region that reaches the strip become the new one.
        if (xe < left) {
            ForgetHint();
            continue;
        }
        // This relies on the spans being in order of start; an unsorted list would lose regions
        // after the first one past the right edge.
        if (xs > right)
            break;
        if (firstScreenRegion < 0) {
            firstScreenRegion = i;
            firstScreenX = float(xs);
            hintSnapshot = snapshot;
        }
        const double rs = std::max<double>(xs, rect.left);
        const double re = std::min<double>(xe, rect.right);
        // Fills the gap before the region. As x never moves back, an overlapping region continues
        // after the columns already drawn.
        for (; x < rs; x += 1)
            BackgroundLine(x);
        if (cacheOn) {
            // The level of the first column drawn: a region that starts
            // before timeline pixel 0 is drawn from pixel 0 on, so its
            // levels start there too, not at the view's left edge.
            SampleNumber sample = zoom->PixelToSample(std::max(rs, x));
            if (slipStatus && controller)
                sample += controller->AsyncSlipSamples(physical);
            int index = WaveFormCache::SampleToIndex(sample, 0);
            if (fromClip) {
                const long long rate = controller ? (long long)controller->SampleRate() : 0;
                // The multiplication comes first because 9999 / 1000 alone would truncate to 9; a
                // rate of 48000 adds 479952.
                const SampleNumber clipSample((long long)sample - (long long)startTime.Unbias() + rate * 9999 / 1000);
                index = cache->ClipSampleToIndex(physical, clipSample, 1);
            }
            // Zoom level 3 moves 8 cache entries per pixel, and a single WaveData call is made for
            // each column.
            const int step = 1 << zoom->Level();
            for (; x <= re; x += 1) {
                // Tracks without an overview get level 0, which WaveLine draws as a plain block.
                const int level = physical < kWaveTracks ? cache->WaveData(physical, index, fromClip) : 0;
                index += step;
                const int type = fromClip ? 0 : parent->MarkedType(x);
                if (level == WaveFormCache::kEmpty)
                    bmpStrokeVerticalLine(Column(x), g.top, g.bottom, MarkedColor(type));
                else
                    WaveLine(x, level, type, g, false);
            }
        } else {
            // Without levels there are just two shades: types 1, 2 and 3 all use the colour of
            // type 1.
            for (; x <= re; x += 1)
                bmpStrokeVerticalLine(Column(x), g.top, g.bottom, waveBackColours[parent->MarkedType(x) == 0 ? 0 : 1]);
        }
    }
}

void OneTrackView::DrawRecording(Rect rect, const RowGeometry &g, SampleNumber recIn)
{
    RI8 *ri8 = theRI8;
    HorizontalZoom *zoom = gHorizontalZoom;
    if (!ri8 || !zoom || physical > kLastTrack)
        return;
    // A copy: the card's poll adds and drops passes while the screen draws.
    for (const RI8::RecordPass &pass : ri8->RecInOutSamples(physical))
        DrawRecordPass(rect, g, zoom->SampleToPixel(pass.in.Unbias(), 0), zoom->SampleToPixel(pass.out.Unbias(), 0));
    // Zero means no pass is open, so only the finished ones above are drawn.
    if (recIn == 0)
        return;
    const Rect bounds = parent->Bounds();
    const int percent = parent->CursorPercent();
    // The open pass has no out point yet, so its end follows the cursor: with bounds.right 999 and
    // 50 percent it is 1000 * 50 / 100 - 1 = 499.
    const double te = percent <= 99 ? double(bounds.right + 1) * percent / 100 - 1 : double(bounds.right);
    DrawRecordPass(rect, g, zoom->SampleToPixel(recIn.Unbias(), 0), te);
}

void OneTrackView::DrawRecordPass(Rect rect, const RowGeometry &g, double ts, double te)
{
    HorizontalZoom *zoom = gHorizontalZoom;
    WaveFormCache *cache = waveFormCache;
    ts = std::max<double>(ts, rect.left);
    te = std::min<double>(te, rect.right);
    if (ts > te)
        return;
    // The index is taken after ts is cut to the strip, which keeps levels aligned with their
    // columns when only part of a pass is redrawn.
    int index = WaveFormCache::SampleToIndex(zoom->PixelToSample(ts), 0);
    const int step = 1 << zoom->Level();
    for (double w = ts; w <= te; w += 1) {
        const int type = parent->MarkedType(w);
        if (cacheOn) {
            const int level = physical < kWaveTracks ? cache->WaveData(physical, index, fromClip) : 0;
            index += step;
            WaveLine(w, level, type, g, true);
        } else {
            bmpStrokeVerticalLine(Column(w), g.top, g.bottom, MarkedRecWaveColor(type, false));
        }
    }
}

void OneTrackView::DrawMarks(const RowGeometry &g, double left, double right)
{
    // The offsets are used directly as bitmap columns, without Column, and a negative one means
    // there is no line to draw. Where marks coincide the later stroke wins, so a record mark
    // covers the reference mark.
    const int ref = parent->MarkRefXOffset(left, right);
    if (ref >= 0)
        bmpStrokeVerticalLine(ref, g.top, g.bottom, LocPurple);
    const int in = parent->MarkRecInXOffset(left, right);
    if (in >= 0)
        bmpStrokeVerticalLine(in, g.top, g.bottom, LocRed);
    const int out = parent->MarkRecOutXOffset(left, right);
    if (out >= 0)
        bmpStrokeVerticalLine(out, g.top, g.bottom, LocRed);
}

}  // namespace views
