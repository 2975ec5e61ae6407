// The bevelled tracks area of the main page, in its least form until the
// tracks area with its tool pages and key bars lands: a least bevel panel
// (its log keeps what the page hands it) that holds the TracksView and its
// vertical scroll bar. Inside the bevel's inset bounds r, the tracks take r
// less a 14-pixel strip on the right, and the scroll bar that strip.
#pragma once

#include "model/SampleNumber.h"
#include "views/LeastPanels.h"
#include "views/TracksView.h"

namespace views {

class TracksBevelView : public LeastBevelPanel {
public:
    static constexpr int kScrollBarWidth = 14;

    TracksBevelView(const std::string &name, int bevel);

    void SetFrame(Rect frame) override;
    // The tick: the tracks scroll while they are shown (view 0).
    void Animate(SampleNumber position, int view);

    TracksView *Tracks() const { return tracksView; }
    TracksVertScrollBar *ScrollBar() const { return scrollBar; }

private:
    TracksView *tracksView;          // a child, owned by the tree
    TracksVertScrollBar *scrollBar;  // a child, owned by the tree
};

}  // namespace views
