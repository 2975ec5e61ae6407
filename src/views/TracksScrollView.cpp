/*
 * Draws the track rows into one off-screen bitmap, copies it to the window and follows the play
 * position by scrolling sideways. Animate turns the position into a pixel x, scrolls there and
 * asks for a redraw when the zoom level changes or the last draw failed. Draw takes the song
 * semaphore, converts the marks to pixels, fills a table of mark types by column and lets the rows
 * paint. The mark queries answer from those results, so they are current only once Draw has
 * prepared them. SetFrame has to come first, as it makes the bitmap and sizes the table.
 */
#include "views/TracksScrollView.h"

#include <algorithm>

#include "control/Controller.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Song.h"
#include "rtx/RTXSemaphore.h"
#include "views/NamedColors.h"
#include "views/ZoomModels.h"

namespace views {

TracksScrollView::TracksScrollView(Rect frame, const std::string &name, int percent, bool)
    : View(frame, name, platform::view::ResizingMode::FollowLeftTop, platform::view::kWillDraw), cursorPercent(percent)
{
    SetViewColor(platform::view::kTransparentColor);
    for (SampleNumber &mark : marks)
        mark = SampleNumber::Invalid();
    // Rows start without a bitmap; SetFrame attaches the shared one.
    for (int i = 0; i < kRows; ++i)
        rows[size_t(i)] = std::make_unique<OneTrackView>(this, nullptr, i);
}

TracksScrollView::~TracksScrollView() = default;

void TracksScrollView::SetFrame(Rect f)
{
    const int width = int(f.right - f.left), height = int(f.bottom - f.top);
    // Edges are inclusive, so a frame from 0 to 599 gives a width of 599 but 600 columns, hence
    // the width + 1 table entries. The rows must be given the new pointer (null for a negative
    // size) before they draw again, because reset() has freed the old bitmap.
    if (width != bitmapWidth || height != bitmapHeight || !bitmap) {
        bitmapWidth = width;
        bitmapHeight = height;
        bitmap.reset();
        if (width >= 0 && height >= 0)
            bitmap = std::make_unique<platform::view::Bitmap>(Rect{0, 0, float(width), float(height)});
        for (auto &row : rows)
            row->AttachBackgroundBitmap(bitmap.get());
        markedTypes.assign(size_t(std::max(width + 1, 0)), 0);
    }
    MoveTo(Point{f.left, f.top});
    ResizeTo(f.right - f.left, f.bottom - f.top);
    // Rows are placed after the move and resize, since PositionTracks reads Bounds().
    PositionTracks();
    Invalidate();
}

void TracksScrollView::PositionTracks()
{
    VerticalZoom *zoom = gVerticalZoom;
    const int h = zoom ? zoom->TrackHeight() : 0;
    const Rect b = Bounds();
    for (int i = 0; i < kRows; ++i) {
        int slot = 0;
        const bool visible = zoom && zoom->IsVisibleTrack(i, &slot);
        // With a track height of 20, slot 2 covers 40 to 59 below the top. A row without a slot is
        // parked just under the bottom edge, as are all rows when there is no zoom model.
        const float top = visible ? b.top + float(slot * h) : b.bottom + 1;
        rows[size_t(i)]->SetFrame(Rect{b.left, top, b.right, top + float(h) - 1}, visible);
    }
}

void TracksScrollView::ChangeTracks()
{
    for (auto &row : rows)
        row->ChangeTrack();
    Invalidate();
}

void TracksScrollView::UpdateTrackStatus(const LogicalChannelMask &solo, const LogicalChannelMask &offline,
                                         const LogicalChannelMask &slip)
{
    bool changed = false;
    // The |= calls every row even after one reports a change; a short-circuiting || would leave
    // later rows with old status.
    for (int i = 0; i < kRows; ++i)
        changed |= rows[size_t(i)]->UpdateTrackStatus(solo.Track(i), offline.Track(i), slip.Track(i));
    if (changed)
        ChangeTracks();
}

void TracksScrollView::UpdateMarkStatus(SampleNumber editIn, SampleNumber editOut, SampleNumber reference,
                                        SampleNumber recordIn, SampleNumber recordOut)
{
    marks[kEditIn] = editIn;
    marks[kEditOut] = editOut;
    marks[kReference] = reference;
    marks[kRecordIn] = recordIn;
    marks[kRecordOut] = recordOut;
    // The marks are kept as samples and turned into pixels at the next Draw, so they follow the
    // zoom in force then.
    redrawAll = 1;
    Invalidate();
}

void TracksScrollView::WaveformColors(const color_scheme &scheme)
{
    for (auto &row : rows)
        row->WaveformColors(scheme);
    Invalidate();
}

// Returns kRows when no row holds the point, so check the result before using it as an index.
int TracksScrollView::GetTrackFromPoint(Point p) const
{
    for (int i = 0; i < kRows; ++i)
        if (rows[size_t(i)]->TrackContainsPoint(p))
            return i;
    return kRows;
}

// ---- marks ----

void TracksScrollView::MarkPixels()
{
    HorizontalZoom *zoom = gHorizontalZoom;
    if (!zoom)
        return;
    for (int m = 0; m < kMarks; ++m) {
        // markValid keeps telling which ends were really set, even after a missing edit end
        // borrows the other's pixel below.
        markValid[m] = !marks[m].IsInvalid();
        markPixels[m] = markValid[m] ? zoom->SampleToPixel(marks[m].Unbias(), 0) : 0;
    }
    // An edit range with one end set is the single column at that end.
    if (markValid[kEditIn] && !markValid[kEditOut])
        markPixels[kEditOut] = markPixels[kEditIn];
    if (!markValid[kEditIn] && markValid[kEditOut])
        markPixels[kEditIn] = markPixels[kEditOut];

    // Reads the song, so it relies on Draw holding the song semaphore. The list of set pairs
    // spares LUTMarkedType a pass over all kMultiMarks for each column. Pixel 0 stands for an end
    // not set: in 120 with out 0 becomes 120 to 120.
    setPairs.clear();
    Controller *controller = theController;
    const ::Song *song = controller ? controller->Song() : nullptr;
    for (int i = 0; i < kMultiMarks; ++i) {
        float in = 0, out = 0;
        if (song) {
            const int inIndex = song->MultiInIndex(i), outIndex = song->MultiOutIndex(i);
            if (const LocatePoint *p = inIndex >= 0 ? song->Index2Point(inIndex) : nullptr)
                in = zoom->SampleToPixel(p->SongOffset().Unbias(), 0);
            if (const LocatePoint *p = outIndex >= 0 ? song->Index2Point(outIndex) : nullptr)
                out = zoom->SampleToPixel(p->SongOffset().Unbias(), 0);
        }
        // A pair with one end set is the single column at that end.
        if (in != 0 && out == 0)
            out = in;
        if (in == 0 && out != 0)
            in = out;
        multiInPixels[i] = in;
        multiOutPixels[i] = out;
        if (in != 0 || out != 0)
            setPairs.push_back(i);
    }
}

// Returns 0 for unmarked, 1 for the edit range, 2 for a multi pair and 3 for both, ends included.
// With edit 100 to 200 and a pair 150 to 250, x 120 gives 1, 180 gives 3 and 230 gives 2.
int TracksScrollView::LUTMarkedType(double x) const
{
    const bool edit =
        (markValid[kEditIn] || markValid[kEditOut]) && markPixels[kEditIn] <= x && x <= markPixels[kEditOut];
    for (int i : setPairs)
        if (multiInPixels[i] <= x && x <= multiOutPixels[i])
            return edit ? 3 : 2;
    return edit ? 1 : 0;
}

// Looks x up in Draw's table: scrolled to 1000, x 1012 reads column 12. Columns outside the table
// count as unmarked.
int TracksScrollView::MarkedType(double x) const
{
    const int column = int(x - double(currentPoint.x));
    return column >= 0 && column < int(markedTypes.size()) ? markedTypes[size_t(column)] : 0;
}

// Clips the edit range to a..b: 100 to 200 against 150 to 300 gives 150 to 200. Both results are
// -1 when nothing is set, the ends are reversed or the two don't overlap.
void TracksScrollView::MarkXRange(float a, float b, float *from, float *to) const
{
    const float in = markPixels[kEditIn], out = markPixels[kEditOut];
    const bool none = !(markValid[kEditIn] || markValid[kEditOut]);
    if (none || in > b || in > out || out < a) {
        *from = *to = -1;
        return;
    }
    *from = std::max(a, in);
    *to = std::min(b, out);
}

// Gives the mark's column in the bitmap, or -1 when it is unset or outside a..b.
int TracksScrollView::MarkOffset(int mark, double a, double b) const
{
    const double p = markPixels[mark];
    if (!markValid[mark] || p < a || p > b)
        return -1;
    return int(p - double(currentPoint.x));
}

// ---- drawing and scrolling ----

void TracksScrollView::Draw(Rect rect)
{
    RTXSemaphore *songSem = Grafix::SongSem();
    if (!songSem || songSem->Wait(-1) != 0) {
        // Clearing drawn makes the next Animate invalidate the view, so a missed draw is tried
        // again.
        drawn = 0;
        return;
    }
    drawn = 1;
    ++drawCount;
    drawnColumns += int(rect.right - rect.left) + 1;
    MarkPixels();
    for (size_t j = 0; j < markedTypes.size(); ++j)
        markedTypes[j] = LUTMarkedType(double(j) + double(currentPoint.x));
    if (bitmap && bitmap->IsValid()) {
        bitmap->Lock();
        for (auto &row : rows)
            row->Draw(rect);
        // Rows below the soloed ones are blank.
        VerticalZoom *zoom = gVerticalZoom;
        // With 3 soloed tracks 40 high, black starts at y 120. Row 0 merely lends its line
        // drawing, as all rows share the bitmap.
        if (zoom && zoom->ZoomSolo() && zoom->NumSoloTracks() < zoom->NumVisibleTracks()) {
            const int top = zoom->TrackHeight() * zoom->NumSoloTracks();
            OneTrackView &any = *rows[0];
            for (int x = int(rect.left - currentPoint.x); x <= int(rect.right - currentPoint.x); ++x)
                any.bmpStrokeVerticalLine(x, top, bitmapHeight, NBlack);
        }
        bitmap->Unlock();
        // The bitmap holds just the visible columns, so the source rectangle is shifted back by
        // the scroll offset while the target stays in view coordinates.
        DrawBitmap(bitmap.get(), Rect{rect.left - currentPoint.x, rect.top, rect.right - currentPoint.x, rect.bottom},
                   rect);
    }
    redrawAll = 0;
    // Any new exit after the successful Wait must signal too, or the semaphore stays taken.
    songSem->Signal();
}

void TracksScrollView::Animate(SampleNumber position)
{
    Controller *controller = theController;
    const bool rolling = controller && controller->IsRolling();
    const Controller::StateType state = controller ? controller->State() : Controller::Stopped;
    if (!rolling || state == Controller::Shuttling || state == Controller::Jogging)
        for (auto &row : rows)
            row->ResetFirstScreenPos();
    HorizontalZoom *zoom = gHorizontalZoom;
    if (!zoom)
        return;
    const Rect b = Bounds();
    // Puts the position just outside the view. For a width of 599 and a position at pixel 5000,
    // percent 0 shows from 5001 on, and any other value shows 4400 to 4999.
    const float offset = cursorPercent == 0 ? 1.0f : -(float(int(b.right - b.left)) + 1);
    const float x = zoom->SampleToPixel(position, 0) + offset;
    const int level = zoom->Level();
    if (drawn == 0 || level != zoomLevel) {
        if (level > zoomLevel)
            for (auto &row : rows)
                row->ResetFirstScreenPos();
        zoomLevel = level;
        redrawAll = 1;
        Invalidate();
    }
    // currentPoint must match the scroll origin, because Draw and the mark lookups subtract it to
    // find bitmap columns.
    if (x != currentPoint.x) {
        ScrollTo(Point{x, 0});
        currentPoint = Point{x, 0};
    }
}

}  // namespace views
