// MainPageView, the keyboard and the least forms of the operations the main
// window's command codes call (see MainPageView.h): the tool pages, the
// widening choice and the keys of the transport bar and the controls page.
#include "platform/RawKeys.h"
#include "views/MainPageChildren.h"
#include "views/ScreenPeers.h"

namespace views {

std::atomic<DebugListView *> g_DebugView{nullptr};
std::atomic<DiagnosticsView *> gDiagnosticsView{nullptr};

namespace {
enum ToolView : int { kTracks = 0, kDebug = 1, kControls = 2, kConfig = 4, kAbout = 5, kDiagnostics = 6 };

void EmulateKey(platform::Message *message)
{
    ScreenKey key{message->what, 0};
    (void)message->FindInt32("key", &key.key);
    (void)Peers().EmulateKey(key);
}

// The controls page's shortcut keys.
bool IsControlsShortcut(int code) { return (code >= 524 && code <= 531) || code == 533; }
}  // namespace

void MainPageView::KeyDown(platform::Message *message) { EmulateKey(message); }

void MainPageView::KeyUp(platform::Message *message) { EmulateKey(message); }

void MainPageView::MessageReceived(platform::Message *message)
{
    if (platform::IsKeyMessage(message->what))
        EmulateKey(message);
    else
        BitmapView::MessageReceived(message);
}

void MainPageView::ShowToolView(const char *operation, int view, int on)
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note(operation, on);
    if (on)
        tracksAreaView = view;
    else if (tracksAreaView == view)
        tracksAreaView = kTracks;
    // A tool page offers the hide-controls key; the tracks the show-controls key.
    children->transport->ShowShowControls(on ? 0 : 1);
}

void MainPageView::ShowTracksView()
{
    WindowLock lock(this);
    debugViewShown = 0;
    tracksAreaView = kTracks;
    children->log[kTracksBevel]->Note("ShowTracksView");
    children->transport->ShowShowControls(1);
}

void MainPageView::ShowDebugView()
{
    WindowLock lock(this);
    debugViewShown = 1;
    tracksAreaView = kDebug;
    children->log[kTracksBevel]->Note("ShowDebugView");
}

void MainPageView::ShowControlsView(int on) { ShowToolView("ShowControlsView", kControls, on); }
void MainPageView::ShowConfigView(int on) { ShowToolView("ShowConfigView", kConfig, on); }
void MainPageView::ShowAboutView(int on) { ShowToolView("ShowAboutView", kAbout, on); }
void MainPageView::ShowDiagnosticsView(int on) { ShowToolView("ShowDiagnosticsView", kDiagnostics, on); }

void MainPageView::ExpandedLeftViewSelected(bool on)
{
    children->log[kTracksBevel]->Note("ExpandedLeftViewSelected", on);
    expandedLeftSelected = on;
}

void MainPageView::ExpandedRightViewSelected(bool on)
{
    children->log[kTracksBevel]->Note("ExpandedRightViewSelected", on);
    expandedRightSelected = on;
}

void MainPageView::ChangeTrackSizeButton(int code)
{
    WindowLock lock(this);
    children->transport->ChangeTrackSizeButton(code);
}

void MainPageView::TransportButtonSelected(int code)
{
    WindowLock lock(this);
    children->transport->TransportButtonSelected(code);
}

void MainPageView::CancelButton(int code)
{
    WindowLock lock(this);
    litShortcut = 0;
    children->log[kTracksBevel]->Note("CancelButton", code);
}

void MainPageView::ChangeTransportViewMode(int code)
{
    WindowLock lock(this);
    children->transport->ChangeTransportViewMode(code);
}

bool MainPageView::IsTransportViewShuttle() const
{
    WindowLock lock(this);
    return children->transport->IsTransportViewShuttle();
}

int MainPageView::GetTransportViewMode() const
{
    WindowLock lock(this);
    return children->transport->GetTransportViewMode();
}

TransportView *MainPageView::Transport() const { return children->transport; }

void MainPageView::TrackArm_25_48_Selected()
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("TrackArm_25_48_Selected");
}

bool MainPageView::IsShortcutButtonSelected(int code) const { return IsControlsShortcut(code) && litShortcut == code; }

void MainPageView::ShortcutButtonSelected(int code, bool on)
{
    children->log[kTracksBevel]->Note("ShortcutButtonSelected", code, on);
    litShortcut = on && IsControlsShortcut(code) ? code : 0;
}

}  // namespace views
