// The tracks area proper: two TracksScrollViews side by side, split at the
// play cursor column `cursorX`, which this view draws as a yellow line; the
// left one ends one pixel before the play position, the right one starts
// one pixel after it. On every display tick both scroll so the play
// position stays at the cursor. The vertical scroll bar beside the area
// (TracksVertScrollBar) follows the vertical zoom model and sets the top
// track; the pointer resting over the tracks feeds the scrub decoder.
//
// The cursor column is baseCursor + editKeysAdjust - expandedLeftAdjust;
// the adjustments take effect at the next PositionTracks.
//
// Threads: everything under the window's lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "platform/view/ScrollBar.h"
#include "platform/view/View.h"
#include "views/TracksScrollView.h"
#include "views/WaveformColors.h"

namespace views {

class TracksView;

// The scroll bar of the tracks: a new value sets the top track.
class TracksVertScrollBar : public platform::view::ScrollBar {
public:
    TracksVertScrollBar(Rect frame, TracksView *target);
    void ValueChanged(float value) override;
};

// Turns pointer movement over the tracks into jog steps. Least form: it
// keeps the pointer positions it is handed (the latest few thousand) until
// the tracks area's own decoder replaces it.
class TracksScrubDecoder {
public:
    static constexpr size_t kMaxKept = 4096;
    void Scrub(int x);
    const std::vector<int> &Positions() const { return positions; }

private:
    std::vector<int> positions;
};

class TracksView : public platform::view::View {
public:
    TracksView(Rect frame, const std::string &name);
    ~TracksView() override;

    void SetFrame(Rect frame);
    void PositionTracks();
    void CursorPosition(int x);
    void InitCursorPosition(int x) { baseCursor = x; }
    int CursorPosition() const { return baseCursor; }
    void AdjustCursorExpandedLeft(int adjust);
    void AdjustCursorEditKeys(int adjust);
    void WaveformColors(int row, const color_scheme &scheme);
    void ChangeTracks(const LogicalChannelMask &mask);
    void UpdateTrackStatus(const LogicalChannelMask &solo, const LogicalChannelMask &offline,
                           const LogicalChannelMask &slip);
    void UpdateMarkStatus(SampleNumber editIn, SampleNumber editOut, SampleNumber reference, SampleNumber recordIn,
                          SampleNumber recordOut);
    void SetScrollBar(TracksVertScrollBar *bar) { scrollBar = bar; }
    void Draw(Rect r) override;
    // `position` on the unbiased timeline.
    void Animate(SampleNumber position);

    // ---- read back ----
    int CursorX() const { return cursorX; }
    TracksScrollView &LeftView() const { return *leftView; }
    TracksScrollView &RightView() const { return *rightView; }
    TracksVertScrollBar *ScrollBar() const { return scrollBar; }
    const TracksScrubDecoder &ScrubDecoder() const { return *scrubDecoder; }

private:
    TracksScrollView *leftView;   // a child, owned by the tree
    TracksScrollView *rightView;  // a child, owned by the tree
    TracksVertScrollBar *scrollBar = nullptr;
    std::unique_ptr<TracksScrubDecoder> scrubDecoder;
    int baseCursor = 450;
    int cursorX = 450;
    int expandedLeftAdjust = 0;
    int editKeysAdjust = 0;
};

}  // namespace views
