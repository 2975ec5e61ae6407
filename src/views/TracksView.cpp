#include "views/TracksView.h"

#include <algorithm>

#include "grafix/Grafix.h"
#include "platform/view/Compositor.h"
#include "rtx/RTXDebug.h"
#include "views/MainPageView.h"
#include "views/NamedColors.h"
#include "views/ZoomModels.h"

namespace views {

// ---- the scroll bar ----

TracksVertScrollBar::TracksVertScrollBar(Rect frame, TracksView *target)
    : ScrollBar(frame, "", target, 0, 0, platform::view::Orientation::Vertical)
{}

void TracksVertScrollBar::ValueChanged(float value)
{
    VerticalZoom *zoom = gVerticalZoom;
    if (!zoom || value == zoom->TrackToPixel(zoom->TopTrack()))
        return;
    if (auto *page = dynamic_cast<MainPageView *>(gMainPageView))
        page->NewTopTrack(zoom->PixelToTrack(value));
}

// ---- the scrub decoder (least form) ----

void TracksScrubDecoder::Scrub(int x)
{
    if (positions.size() >= kMaxKept)
        positions.erase(positions.begin(), positions.begin() + long(kMaxKept / 2));
    positions.push_back(x);
}

// ---- the tracks view ----

TracksView::TracksView(Rect frame, const std::string &name)
    : View(frame, name, platform::view::ResizingMode::FollowLeftTop, platform::view::kWillDraw),
      leftView(new TracksScrollView(Rect{0, 0, 99, 99}, "", 100)),
      rightView(new TracksScrollView(Rect{0, 0, 99, 99}, "", 0)), scrubDecoder(std::make_unique<TracksScrubDecoder>())
{
    SetViewColor(NBlack);
    AddChild(leftView);
    AddChild(rightView);
}

TracksView::~TracksView() = default;

void TracksView::SetFrame(Rect frame)
{
    MoveTo(Point{frame.left, frame.top});
    ResizeTo(frame.right - frame.left, frame.bottom - frame.top);
    PositionTracks();
    Invalidate();
}

void TracksView::PositionTracks()
{
    cursorX = baseCursor + editKeysAdjust - expandedLeftAdjust;
    const Rect b = Bounds();
    leftView->SetFrame(Rect{b.left, b.top, float(cursorX - 1), b.bottom});
    rightView->SetFrame(Rect{float(cursorX + 1), b.top, b.right, b.bottom});
    VerticalZoom *zoom = gVerticalZoom;
    if (scrollBar && zoom) {
        scrollBar->SetProportion(zoom->Proportion());
        scrollBar->SetRange(0, zoom->RangeMax());
        scrollBar->SetSteps(zoom->SmallStep(), zoom->BigStep());
        scrollBar->SetValue(zoom->TrackToPixel(zoom->TopTrack()));
    }
}

void TracksView::CursorPosition(int x)
{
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
    leftView->WaveformColors(scheme);
    rightView->WaveformColors(scheme);
}

void TracksView::ChangeTracks(const LogicalChannelMask &mask)
{
    RTXDebug::Printf("TracksView::ChangeTracks %06lx\n", mask.Mask(0));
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
    if (platform::view::RectContains(Bounds(), where))
        scrubDecoder->Scrub(int(where.x));
}

}  // namespace views
