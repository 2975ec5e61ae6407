// The ruler above the tracks: a baseline with major and minor ticks at
// intervals chosen by the horizontal zoom level and the counter's display
// mode, a label of the counter's reading at every major tick, the end of
// the recorded material ("24:00:00" in timecode, "End" otherwise) and the
// project's locate points as small triangles in their colours. It scrolls
// with the play position like the tracks; a click with the primary button
// asks the dialog manager to locate there (with the pre-roll).
//
// The view's x coordinates are timeline pixels (HorizontalZoom): the view
// is scrolled so that the play position sits at the cursor.
//
// Threads: as every view, under the main window's lock. Draw polls the
// facade's song semaphore and skips the pass when it is busy; the next tick
// sets the scale again and invalidates.
#pragma once

#include <string>

#include "model/SampleNumber.h"
#include "platform/view/View.h"
#include "views/BitmapView.h"

namespace views {

class TimelineView : public View {
public:
    static constexpr int kScaleRows = 19;
    // One row of the tick table per scale index.
    struct Scale {
        int8_t tcMajor[4];  // hours, minutes, seconds, frames
        int8_t tcMinor[4];
        int32_t ffMajor[2];  // feet, frames
        int32_t ffMinor[2];
        int32_t bbMajor[2];  // bars, beats
        int32_t bbMinor[2];
        int32_t unused;
    };
    static const Scale M_MajorMinor[kScaleRows];

    TimelineView(Rect frame, const std::string &name);

    // Chooses the tick intervals for the zoom level, display mode and rate.
    void SetScale();
    void UpdateStatus(int displayMode, int force, int rate25);
    // `position` unbiased: scrolls the ruler with it.
    void Animate(SampleNumber position);
    void AdjustCursorExpandedLeft(int adjust) { expandedLeftAdjust = adjust; }

    void Draw(Rect update) override;
    void MouseDown(platform::Point where) override;
    void FrameResized(float width, float height) override;
    // A downward triangle of 9, 7, 5, 3 and 1 pixels with its top at y.
    void DrawMarkPoint(float x, float y);

    // The scale index SetScale used last (clamped to the table).
    int ScaleIndex() const { return scaleIndex; }
    const int *MajorFields() const { return majorFields; }
    const int *MinorFields() const { return minorFields; }
    long long MajorCount() const { return majorCount; }
    const char *EndLabel() const { return endLabel; }
    int Drawn() const { return drawn; }
    int Baseline() const { return baseline; }
    int MajorTickLength() const { return majorTickLength; }
    int ZoomLevel() const { return zoomLevel; }

private:
    platform::view::Font font;
    platform::view::EscapementDelta labelDelta;
    int majorFields[5] = {};
    int minorFields[5] = {};
    long long majorCount = 0;
    char endLabel[32] = {};
    int drawn = 0;
    int baseline = 16;
    int majorTickLength = 5;
    int minorTickLength = 1;
    int labelGap = 5;
    int zoomLevel = 5;
    int displayMode = 0;
    int rate25 = 0;
    int scaleIndex = 0;
    platform::Point currentPoint;
    int expandedLeftAdjust = 0;
};

class TimelineBevelView : public BevelBitmapView {
public:
    TimelineBevelView(platform::Bitmap *background, Rect frame, int bevel, rgb_color colour, TimelineView **out,
                      const char *name = "");
    TimelineView *Timeline() const { return timeline; }

private:
    TimelineView *timeline;  // a child, owned by the tree
};

}  // namespace views
