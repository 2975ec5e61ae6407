/*
 * Lays out the two scrolling halves on either side of the cursor column and passes marks, colours
 * and track status on to both alike. PositionTracks is the one place where the column, both child
 * frames and the scroll bar are worked out, so SetFrame and CursorPosition end up there, while the
 * two adjust methods only store their value for it. Each display tick enters through Animate,
 * which scrolls both halves and then hands the pointer's x to the scrub decoder. The decoder's
 * rest time, first-send flag and clock are shared by its instances; its last position and average
 * belong to the instance.
 */
#include "views/TracksView.h"

#include <algorithm>
#include <atomic>

#include "dialog/DialogManager.h"
#include "grafix/Grafix.h"
#include "panel/MorvaEvent.h"
#include "platform/view/Compositor.h"
#include "remote/rembus/RemoteBus.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "views/MainPageView.h"
#include "views/NamedColors.h"
#include "views/ScreenPeers.h"
#include "views/ZoomModels.h"

namespace views {

// ---- the scroll bar ----

TracksVertScrollBar::TracksVertScrollBar(Rect frame, TracksView *target)
    : ScrollBar(frame, "", target, 0, 0, platform::view::Orientation::Vertical)
{}

void TracksVertScrollBar::ValueChanged(float value)
{
    VerticalZoom *zoom = gVerticalZoom;
    // PositionTracks sets the bar to exactly this pixel, so a value that arrives from there ends
    // here instead of being sent on as a new top track.
    if (!zoom || value == zoom->TrackToPixel(zoom->TopTrack()))
        return;
    // With rows 50 pixels high, a value of 130 asks for track 2. Without a main page of this class
    // the value is dropped.
    if (auto *page = dynamic_cast<MainPageView *>(gMainPageView))
        page->NewTopTrack(zoom->PixelToTrack(value));
}

// ---- the scrub decoder ----

namespace {
// Class-wide: the first tick after another unit became the soloed one
// sends once even without movement; the time of the last scrub step.
std::atomic<int> firstLinkSoloFlag{1};
std::atomic<long long> lastStepTime{0};
std::function<long long()> &ScrubClock()
{
    // A local static is built at its first use, so the clock can be set or read whatever the order
    // in which other globals are initialised.
    static std::function<long long()> clock;
    return clock;
}
long long Now() { return ScrubClock() ? ScrubClock()() : RTXSystem::Time(); }
// The link carries the movement and its average as signed bytes: a fast
// swipe summed over two ticks would wrap and jog the other unit backwards.
signed char LinkByte(int value) { return (signed char)std::clamp(value, -127, 127); }
}  // namespace

TracksScrubDecoder::TracksScrubDecoder() : average(std::make_unique<RunningAverage>(kAverageWindow)) {}

TracksScrubDecoder::~TracksScrubDecoder() = default;

void TracksScrubDecoder::SetClock(std::function<long long()> now) { ScrubClock() = std::move(now); }

// The clock given to SetClock and the bus's tick counter keep their values.
void TracksScrubDecoder::ResetStatics()
{
    firstLinkSoloFlag = 1;
    lastStepTime = 0;
}

int TracksScrubDecoder::Average() const { return average->Average(); }

// Works in three steps: settle the x to measure from, turn the distance into a delta, then hand
// the delta to the link, to the local wheel or, on a slave, to neither.
void TracksScrubDecoder::Scrub(int x)
{
    // The first call measures from its own x; otherwise the pointer's distance from column 0 would
    // count as movement.
    if (first) {
        lastX = x;
        first = 0;
    }
    const long long now = Now();
    // The movement that ends a rest is swallowed. With lastX 300 and x 340 after 0.3 s, lastX
    // becomes 340 and the delta is 0; x 350 on the next tick then gives -5. Storing the time here
    // lets that next tick count.
    if (x != lastX && now - lastStepTime.load() > kRestMicros) {
        lastX = x;
        lastStepTime = now;
    }
    // Division truncates toward zero and lastX moves on regardless, so 100 to 97 gives 1 and 100
    // to 101 gives 0, with the odd pixel not carried over.
    const int delta = (lastX - x) / 2;
    average->NewSample(delta);
    REMBUS_tickCount += delta;
    ScreenPeers &peers = Peers();
    const bool master = peers.IsLinkMaster();
    if (!peers.IsLinkSlave()) {
        if (master && peers.IsLinkUnsoloed()) {
            // Ticks alternate between starting a sum and completing and sending it: deltas 3 and 4
            // go out as one 7. The toggle starts at 0, so the very first tick here already sends.
            linkToggle ^= 1;
            if (linkToggle == 0) {
                linkDelta = delta;
            } else {
                linkDelta += delta;
                const int avg = average->Average();
                // Comparing with the last average sent keeps messages going until an average of 0
                // has gone out, so the other unit is told that the wheel has stopped.
                if (linkDelta != 0 || lastDelta != 0 || avg != 0 || lastAverage != 0 || firstLinkSoloFlag != 0) {
                    peers.SendLinkWheel(LinkByte(linkDelta), LinkByte(avg), (unsigned long)REMBUS_tickCount.load());
                    lastAverage = avg;
                    firstLinkSoloFlag = 0;
                }
            }
        } else {
            const int avg = average->Average();
            // As on the link, the tick on which the average falls back to 0 still passes, which
            // leaves the wheel velocity at 0 and not at its last moving value.
            if (delta != 0 || lastDelta != 0 || avg != 0 || lastAverage != 0) {
                REMBUS_curWheelVelocity = avg;
                REMBUS_curWheel = REMBUS_tickCount.load();
                lastAverage = avg;
                // Renewed while the average is still running down, so the rest is counted from the
                // end of that and not from the last movement.
                lastStepTime = Now();
            }
            // The tick after a movement queues an event too, with delta 0 if the pointer has
            // stopped.
            if (delta != 0 || lastDelta != 0)
                if (DialogManager *manager = theDialogManager)
                    manager->QueueEvent(MorvaEvent(DialogManager::kWheel, 0, unsigned(REMBUS_tickCount.load()),
                                                   unsigned(delta), nullptr),
                                        DialogManager::kWheelLimit);
        }
    }
    if (master && !peers.IsLinkUnsoloed())
        firstLinkSoloFlag = 1;
    // Stored on every path, a slave's included, so a change of link role does not turn old
    // movement into a jump.
    lastX = x;
    lastDelta = delta;
}

// ---- the tracks view ----

TracksView::TracksView(Rect frame, const std::string &name)
    : View(frame, name, platform::view::ResizingMode::FollowLeftTop, platform::view::kWillDraw),
      leftView(new TracksScrollView(Rect{0, 0, 99, 99}, "", 100)),
      rightView(new TracksScrollView(Rect{0, 0, 99, 99}, "", 0)), scrubDecoder(std::make_unique<TracksScrubDecoder>())
{
    // Both halves begin with placeholder frames; they get their real ones from PositionTracks.
    SetViewColor(NBlack);
    AddChild(leftView);
    AddChild(rightView);
}

TracksView::~TracksView() = default;

void TracksView::SetFrame(Rect frame)
{
    MoveTo(Point{frame.left, frame.top});
    ResizeTo(frame.right - frame.left, frame.bottom - frame.top);
    // Must follow ResizeTo, because PositionTracks reads the new size from Bounds().
    PositionTracks();
    Invalidate();
}

void TracksView::PositionTracks()
{
    // With baseCursor 450, editKeysAdjust 20 and expandedLeftAdjust 70 the column is 400: the left
    // half ends at 399, the right one starts at 401, and 400 stays free for the line.
    cursorX = baseCursor + editKeysAdjust - expandedLeftAdjust;
    const Rect b = Bounds();
    leftView->SetFrame(Rect{b.left, b.top, float(cursorX - 1), b.bottom});
    rightView->SetFrame(Rect{float(cursorX + 1), b.top, b.right, b.bottom});
    VerticalZoom *zoom = gVerticalZoom;
    if (scrollBar && zoom) {
        scrollBar->SetProportion(zoom->Proportion());
        // The range is set before the value, so that the value is placed in the range it was
        // computed for.
        scrollBar->SetRange(0, zoom->RangeMax());
        scrollBar->SetSteps(zoom->SmallStep(), zoom->BigStep());
        scrollBar->SetValue(zoom->TrackToPixel(zoom->TopTrack()));
    }
}

void TracksView::CursorPosition(int x)
{
    // Unlike InitCursorPosition, which only stores the column, this moves both halves at once.
    baseCursor = x;
    PositionTracks();
    Invalidate();
}

void TracksView::AdjustCursorExpandedLeft(int adjust)
{
    expandedLeftAdjust = adjust;
    leftView->AdjustCursorExpandedLeft(adjust);
    rightView->AdjustCursorExpandedLeft(adjust);
}

void TracksView::AdjustCursorEditKeys(int adjust)
{
    editKeysAdjust = adjust;
    leftView->AdjustCursorEditKeys(adjust);
    rightView->AdjustCursorEditKeys(adjust);
}

void TracksView::WaveformColors(int, const color_scheme &scheme)
{
    // The row number is ignored; both halves get the scheme as a whole.
    leftView->WaveformColors(scheme);
    rightView->WaveformColors(scheme);
}

void TracksView::ChangeTracks(const LogicalChannelMask &mask)
{
    RTXDebug::Printf("TracksView::ChangeTracks %06lx\n", mask.Mask(0));
    // The halves' ChangeTracks takes no track number, so the mask only decides how often it is
    // called: two marked tracks call it twice on each half, an empty mask not at all.
    for (int t = 0; t < TracksScrollView::kRows; ++t) {
        if (!mask.Track(t))
            continue;
        leftView->ChangeTracks();
        rightView->ChangeTracks();
    }
}

void TracksView::UpdateTrackStatus(const LogicalChannelMask &solo, const LogicalChannelMask &offline,
                                   const LogicalChannelMask &slip)
{
    leftView->UpdateTrackStatus(solo, offline, slip);
    rightView->UpdateTrackStatus(solo, offline, slip);
}

void TracksView::UpdateMarkStatus(SampleNumber editIn, SampleNumber editOut, SampleNumber reference,
                                  SampleNumber recordIn, SampleNumber recordOut)
{
    leftView->UpdateMarkStatus(editIn, editOut, reference, recordIn, recordOut);
    rightView->UpdateMarkStatus(editIn, editOut, reference, recordIn, recordOut);
}

void TracksView::Draw(Rect r)
{
    SetHighColor(NYellow);
    // Covers just the rows of the exposed rectangle; the halves paint everything beside the line
    // themselves.
    StrokeLine(Point{float(cursorX), r.top}, Point{float(cursorX), r.bottom});
}

void TracksView::Animate(SampleNumber position)
{
    // The presenter shows whole composed frames at its own vertical blank,
    // so the kit's retrace wait returns at once: a scroll is never shown
    // half done, and the window's lock is not held for a display refresh.
    if (platform::view::Compositor *screen = platform::view::Compositor::Current())
        screen->WaitForRetrace();
    leftView->Animate(position);
    rightView->Animate(position);
    Point where{};
    GetMouse(&where, nullptr);
    // Outside the tracks the decoder is not called and keeps its last x. A pointer that comes back
    // after a long enough rest therefore starts afresh at its new x.
    if (platform::view::RectContains(Bounds(), where))
        scrubDecoder->Scrub(int(where.x));
}

}  // namespace views
