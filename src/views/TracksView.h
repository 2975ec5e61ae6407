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

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "platform/view/ScrollBar.h"
#include "platform/view/View.h"
#include "rtx/RunningAverage.h"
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

// Turns horizontal pointer movement over the tracks into jog-wheel steps,
// as if the front panel's wheel had been turned: on every display tick
// with the pointer's x, half the movement since the last tick (leftwards
// positive) goes to the remote bus's wheel counter and, as a jog event, to
// the dialog manager (at most 20 waiting). On a link slave only the counter
// and the average move; on the link master while another unit is soloed,
// the movement of two ticks goes to that unit instead. A movement after
// more than 0.2 s of rest starts from where the pointer is.
class TracksScrubDecoder {
public:
    static constexpr long long kRestMicros = 200000;
    static constexpr int kAverageWindow = 4;

    TracksScrubDecoder();
    ~TracksScrubDecoder();
    TracksScrubDecoder(const TracksScrubDecoder &) = delete;
    TracksScrubDecoder &operator=(const TracksScrubDecoder &) = delete;

    void Scrub(int x);

    // The microsecond clock of the rest time (null: RTXSystem::Time), and
    // the class-wide state a test starts from.
    static void SetClock(std::function<long long()> now);
    static void ResetStatics();

    int LastX() const { return lastX; }
    int LastDelta() const { return lastDelta; }
    int Average() const;

private:
    int32_t first = 1;
    int32_t lastX = 0;
    int32_t lastDelta = 0;
    std::unique_ptr<RunningAverage> average;
    int32_t lastAverage = 0;
    int32_t linkToggle = 0;
    int32_t linkDelta = 0;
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
