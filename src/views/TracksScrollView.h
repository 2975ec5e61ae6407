// One half of the tracks area: 24 track rows (OneTrackView) drawn into an
// off-screen RGB32 bitmap of the view's size and copied to the screen, with
// a table of marked types per bitmap column. The tracks view holds two, split
// at the play cursor: the left one (cursor percent 100) shows what has
// passed the play position, the right one (percent 0) what is still to come.
//
// Scrolling: the scroll point's x (`currentPoint`) is the timeline pixel
// shown in bitmap column 0. Animate scrolls the view so the play position
// stays at the cursor; the kit copies what stays visible and asks Draw only
// for the exposed strip. A new zoom level, new marks or a skipped draw set
// `redrawAll`, and the next Draw covers the whole view.
//
// Marked types: 0 unmarked, 1 inside the edit range, 2 inside a multi-mark
// range, 3 inside both (ranges include both ends). An edit range or a
// multi-mark pair with one end set marks the single column at that end;
// the record marks draw lines only. The table has one entry per bitmap
// column, so views of any width follow LUTMarkedType in every column.
//
// Threads: everything under the window's lock. Draw polls the display
// facade's song semaphore and skips the draw (drawn = 0) while another
// thread holds it; it then holds it for the whole pass, so the controller
// cannot change the song or the region lists while the rows read them.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "platform/view/Bitmap.h"
#include "platform/view/View.h"
#include "views/OneTrackView.h"
#include "views/WaveformColors.h"

namespace views {

class TracksScrollView : public platform::view::View {
public:
    static constexpr int kRows = 24;
    static constexpr int kMultiMarks = 99;
    enum MarkIndex : int { kEditIn, kEditOut, kReference, kRecordIn, kRecordOut, kMarks };

    // `unused` is kept for the callers' sake.
    TracksScrollView(Rect frame, const std::string &name, int cursorPercent, bool unused = false);
    ~TracksScrollView() override;

    // A new bitmap only when the size changes; then place, lay the rows out
    // and redraw.
    void SetFrame(Rect frame);
    void PositionTracks();
    void Draw(Rect rect) override;
    void MouseDown(Point) override {}
    // `position` on the unbiased timeline.
    void Animate(SampleNumber position);
    void ChangeTracks();
    void UpdateTrackStatus(const LogicalChannelMask &solo, const LogicalChannelMask &offline,
                           const LogicalChannelMask &slip);
    void UpdateMarkStatus(SampleNumber editIn, SampleNumber editOut, SampleNumber reference, SampleNumber recordIn,
                          SampleNumber recordOut);
    void WaveformColors(const color_scheme &scheme);
    // The row whose frame holds the point, or 24.
    int GetTrackFromPoint(Point p) const;

    // ---- what the rows ask ----
    int MarkedType(double x) const;
    int LUTMarkedType(double x) const;
    // The part of [a, b] inside the edit range (both -1 when none).
    void MarkXRange(float a, float b, float *from, float *to) const;
    // The bitmap column of the mark when its pixel lies in [a, b], else -1.
    int MarkRefXOffset(double a, double b) const { return MarkOffset(kReference, a, b); }
    int MarkRecInXOffset(double a, double b) const { return MarkOffset(kRecordIn, a, b); }
    int MarkRecOutXOffset(double a, double b) const { return MarkOffset(kRecordOut, a, b); }
    Point CurrentPoint() const { return currentPoint; }
    int CursorPercent() const { return cursorPercent; }
    int DoInvalidate() const { return redrawAll; }
    void AdjustCursorExpandedLeft(int) {}
    void AdjustCursorEditKeys(int) {}

    // ---- read back ----
    int Drawn() const { return drawn; }
    int ZoomLevel() const { return zoomLevel; }
    OneTrackView &Row(int i) { return *rows[size_t(i)]; }
    const platform::view::Bitmap *OffscreenBitmap() const { return bitmap.get(); }
    // How many Draw calls covered how many columns, since the last reset.
    int DrawCount() const { return drawCount; }
    int DrawnColumns() const { return drawnColumns; }
    void ResetDrawCount() { drawCount = drawnColumns = 0; }

private:
    int MarkOffset(int mark, double a, double b) const;
    void MarkPixels();

    std::array<std::unique_ptr<OneTrackView>, kRows> rows;
    std::vector<int> markedTypes;
    int cursorPercent;
    int drawn = 0;
    Point currentPoint{0, 0};
    int zoomLevel = -1;
    int redrawAll = 0;
    SampleNumber marks[kMarks];
    int bitmapWidth = 0, bitmapHeight = 0;
    std::unique_ptr<platform::view::Bitmap> bitmap;
    float markPixels[kMarks] = {};
    bool markValid[kMarks] = {};
    float multiInPixels[kMultiMarks] = {};
    float multiOutPixels[kMultiMarks] = {};
    // The multi-mark pairs that are set, by index, for the column table.
    std::vector<int> setPairs;
    int drawCount = 0, drawnColumns = 0;
};

}  // namespace views
