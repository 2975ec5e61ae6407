#include "views/TracksBevelView.h"

namespace views {

TracksBevelView::TracksBevelView(const std::string &name, int bevelWidth)
    : LeastBevelPanel(name, bevelWidth), tracksView(new TracksView(Rect{0, 0, 99, 99}, "TracksView")),
      scrollBar(new TracksVertScrollBar(Rect{0, 0, 13, 99}, tracksView))
{
    AddChild(tracksView);
    AddChild(scrollBar);
    scrollBar->SetRange(0, 0);
    tracksView->SetScrollBar(scrollBar);
}

void TracksBevelView::SetFrame(Rect frame)
{
    LeastBevelPanel::SetFrame(frame);
    const Rect b = Bounds();
    const float inset = float(bevel);
    const Rect r{b.left + inset, b.top + inset, b.right - inset, b.bottom - inset};
    const Rect tracks{r.left, r.top, r.right - kScrollBarWidth, r.bottom};
    tracksView->SetFrame(tracks);
    scrollBar->MoveTo(Point{tracks.right + 1, r.top});
    scrollBar->ResizeTo(r.right - (tracks.right + 1), r.bottom - r.top);
    scrollBar->Invalidate();
}

void TracksBevelView::Animate(SampleNumber position, int view)
{
    if (view < 1 || view > 6)
        tracksView->Animate(position);
}

}  // namespace views
