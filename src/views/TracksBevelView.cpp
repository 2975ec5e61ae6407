/*
 * Switches the middle of the main page between the tracks and six tool pages by hiding and showing
 * children that all exist from construction on. SetFrame must run before anything is seen, since
 * the children start at a placeholder size. ShowView picks the view and records its code, and
 * Animate and PressButton then follow that code. The two key bars take their room from the tracks'
 * rectangle, and their flags tell later layouts and ticks whether they are up.
 */
#include "views/TracksBevelView.h"

#include "views/MainPageView.h"

namespace views {

namespace {
constexpr Rect kPlaceholder{0, 0, 99, 99};

void Reveal(platform::view::View *view)
{
    if (view->HideCount() > 0)
        view->Show();
}

// Hides add up in the view's count, so a view already hidden is left alone; a single Show in
// Reveal is then enough to undo any number of Conceal calls.
void Conceal(platform::view::View *view)
{
    if (view->HideCount() == 0)
        view->Hide();
}

void Place(platform::view::View *view, Rect r)
{
    if (auto *bitmapView = dynamic_cast<BitmapView *>(view))
        bitmapView->SetFrame(r);
}
}  // namespace

TracksBevelView::TracksBevelView(const std::string &name, int bevelWidth)
    : LeastBevelPanel(name, bevelWidth), tracksView(nullptr), scrollBar(nullptr),
      debugView(new DebugView(nullptr, kPlaceholder, "DebugView")),
      controlsView(new ControlsView(nullptr, kPlaceholder, "ControlsView")),
      keyboardView(new KeyboardView(nullptr, kPlaceholder, "KeyboardView")),
      configView(new ConfigView(nullptr, kPlaceholder, "ConfigView")),
      aboutView(new AboutView(nullptr, kPlaceholder, "AboutView")),
      diagnosticsView(new DiagnosticsView(nullptr, kPlaceholder, "DiagnosticsView")),
      editKeysView(new EditKeysView(nullptr, kPlaceholder, "EditKeysView")),
      trackSelKeysView(new TrackSelectionKeysView(nullptr, kPlaceholder, "TrackSelKeysView"))
{
    SetViewColor(platform::view::kTransparentColor);
    for (platform::view::View *child :
         {static_cast<platform::view::View *>(debugView), static_cast<platform::view::View *>(controlsView),
          static_cast<platform::view::View *>(keyboardView), static_cast<platform::view::View *>(configView),
          static_cast<platform::view::View *>(aboutView), static_cast<platform::view::View *>(diagnosticsView),
          static_cast<platform::view::View *>(editKeysView), static_cast<platform::view::View *>(trackSelKeysView)})
        AddChild(child);
    // The tracks come before the scroll bar because its constructor takes them; SetScrollBar then
    // closes the link in the other direction.
    tracksView = new TracksView(kPlaceholder, "TracksView");
    AddChild(tracksView);
    scrollBar = new TracksVertScrollBar(Rect{0, 0, 13, 99}, tracksView);
    AddChild(scrollBar);
    scrollBar->SetRange(0, 0);
    tracksView->SetScrollBar(scrollBar);
    // The tracks and their scroll bar stay shown, which matches the initial currentView of 0.
    for (int code = kDebugCode; code <= kDiagnosticsCode; ++code)
        Conceal(Page(code));
    Conceal(editKeysView);
    Conceal(trackSelKeysView);
}

CommonButtonsView *TracksBevelView::Page(int code) const
{
    switch (code) {
    case kDebugCode: return debugView;
    case kControlsCode: return controlsView;
    case kKeyboardCode: return keyboardView;
    case kConfigCode: return configView;
    case kAboutCode: return aboutView;
    case kDiagnosticsCode: return diagnosticsView;
    default: return nullptr;
    }
}

Rect TracksBevelView::InsetBounds() const
{
    const Rect b = Bounds();
    const float inset = float(bevel);
    return {b.left + inset, b.top + inset, b.right - inset, b.bottom - inset};
}

// Rectangles include their right edge: with r.right at 700 the tracks end at 686 and the scroll
// bar covers 687 to 700, 14 columns with a width value of 13.
Rect TracksBevelView::TracksRect() const
{
    const Rect r = InsetBounds();
    return {r.left, r.top, r.right - kScrollBarWidth, r.bottom};
}

void TracksBevelView::SetFrame(Rect frame)
{
    // The panel takes its new frame first, because InsetBounds works from Bounds().
    LeastBevelPanel::SetFrame(frame);
    const Rect r = InsetBounds();
    for (int code : {kControlsCode, kKeyboardCode, kConfigCode, kAboutCode, kDiagnosticsCode, kDebugCode})
        Place(Page(code), r);
    Rect tracks = TracksRect();
    if (editKeysShown)
        tracks.left += float(EditKeysView::ViewWidth());
    tracksView->SetFrame(tracks);
    const Rect plain = TracksRect();
    scrollBar->MoveTo(Point{plain.right + 1, r.top});
    scrollBar->ResizeTo(r.right - (plain.right + 1), r.bottom - r.top);
    scrollBar->Invalidate();
}

void TracksBevelView::SetExpandableFrame(Rect frame)
{
    LeastBevelPanel::SetFrame(frame);
    debugView->SetFrame(InsetBounds());
    Rect tracks = TracksRect();
    if (editKeysShown)
        tracks.left += float(EditKeysView::ViewWidth());
    tracksView->SetFrame(tracks);
}

void TracksBevelView::SetEditFrame(Rect frame, bool)
{
    LeastBevelPanel::SetFrame(frame);
    tracksView->SetFrame(TracksRect());
}

// Showing is refused unless the tracks are the current view, but hiding works at any time, which
// ShowView relies on. With a bar 50 wide and r.left at 4, the keys cover 4 to 53 and the tracks
// start at 54.
void TracksBevelView::ShowEditKeys(bool show)
{
    if (currentView != kTracksCode && show)
        return;
    const Rect r = InsetBounds();
    const Rect tracks = TracksRect();
    if (show) {
        editKeysView->SetFrame({r.left, r.top, r.left + float(EditKeysView::ViewWidth()) - 1, r.bottom});
        tracksView->SetFrame({editKeysView->Frame().right + 1, tracks.top, tracks.right, tracks.bottom});
        Reveal(editKeysView);
        editKeysShown = true;
    } else {
        tracksView->SetFrame(tracks);
        Conceal(editKeysView);
        editKeysShown = false;
    }
}

void TracksBevelView::ShowTrackSelectionKeys(bool show)
{
    if (currentView != kTracksCode && show)
        return;
    const Rect tracks = TracksRect();
    const float left = tracks.left + float(EditKeysView::ViewWidth());
    if (show) {
        // The bar's last column is the tracks' own right edge. With tracks.right at 686 and a bar
        // 60 wide, the keys cover 627 to 686 and the tracks stop at 626.
        const Rect keys{tracks.right - float(TrackSelectionKeysView::ViewWidth()) + 1, tracks.top, tracks.right,
                        tracks.bottom};
        trackSelKeysView->SetFrame(keys);
        tracksView->SetFrame({left, tracks.top, keys.left - 1, tracks.bottom});
        Reveal(trackSelKeysView);
        trackSelKeysShown = true;
    } else {
        tracksView->SetFrame({left, tracks.top, tracks.right, tracks.bottom});
        Conceal(trackSelKeysView);
        trackSelKeysShown = false;
    }
}

// An unknown code falls back to the tracks. Other pages are concealed before the wanted one is
// revealed, and the codes are recorded last, so the key-bar calls made on the way still see the
// old currentView.
void TracksBevelView::ShowView(int code)
{
    if (code < kTracksCode || code > kDiagnosticsCode)
        code = kTracksCode;
    for (int other = kDebugCode; other <= kDiagnosticsCode; ++other)
        if (other != code)
            Conceal(Page(other));
    if (code != kTracksCode) {
        if (tracksView->HideCount() == 0) {
            tracksView->Hide();
            Conceal(scrollBar);
        }
        // The key bars go through the page, which keeps its own flags and
        // the transport bar's keys in step; it comes back here.
        auto *page = dynamic_cast<MainPageView *>(gMainPageView);
        // The selection keys go before the edit keys: hiding them leaves the tracks indented by
        // the edit keys' width, and ShowEditKeys(false) then gives back the full rectangle.
        if (trackSelKeysShown) {
            if (page)
                page->ShowTrackSelectionKeys(false);
            // The flag is tested again because the page may already have cleared it by calling
            // back; without a page, the bar is hidden here directly.
            if (trackSelKeysShown)
                ShowTrackSelectionKeys(false);
        }
        if (editKeysShown) {
            if (page)
                page->HideEditKeys();
            if (editKeysShown)
                ShowEditKeys(false);
        }
        Reveal(Page(code));
    } else {
        Reveal(tracksView);
        Reveal(scrollBar);
        // Leaving the tracks clears both flags and the bars can't be shown over another page, so
        // on return the tracks stand alone until the bars are asked for again.
        if (trackSelKeysShown)
            Reveal(trackSelKeysView);
        if (editKeysShown)
            Reveal(editKeysView);
    }
    previousView = currentView;
    currentView = code;
    wideScreen = code >= kControlsCode && code <= kDiagnosticsCode;
    Invalidate();
}

// Hidden views get no tick. The tracks follow the play position, while the pages and key bars take
// blink phases.
void TracksBevelView::Animate(SampleNumber position, int slowPhase, int fastPhase, int keysPhase)
{
    switch (currentView) {
    case kControlsCode: controlsView->Animate(slowPhase, fastPhase, keysPhase); return;
    case kDebugCode:
    case kKeyboardCode:
    case kConfigCode:
    case kAboutCode:
    case kDiagnosticsCode: Page(currentView)->Animate(slowPhase); return;
    default:
        tracksView->Animate(position);
        if (trackSelKeysShown)
            trackSelKeysView->Animate(keysPhase);
        if (editKeysShown)
            editKeysView->Animate(slowPhase);
    }
}

// Presses are dropped while any view but the controls or the keyboard shows.
void TracksBevelView::PressButton(int code)
{
    if (currentView == kControlsCode)
        controlsView->PressButton(code);
    else if (currentView == kKeyboardCode)
        keyboardView->PressButton(code);
}

}  // namespace views
