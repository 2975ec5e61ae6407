// MainPageView, the keyboard and the operations the main window's command
// codes and the facade call: the tracks area's views (the tool pages), the
// widening of the area and the user's choice of it, the room for the
// track-selection keys, and the keys of the transport bar and the controls
// page.
#include <ctime>

#include "platform/RawKeys.h"
#include "settings/MorvaGlobals.h"
#include "settings/TPreferences.h"
#include "views/MainPageChildren.h"
#include "views/ScreenPeers.h"

namespace views {

namespace {
// These values go to the tracks area's ShowView and are compared with what its View gives back, so
// they have to keep the area's own numbering.
enum ToolView : int {
    kTracks = 0,
    kDebug = 1,
    kControls = 2,
    kKeyboard = 3,
    kConfig = 4,
    kAbout = 5,
    kDiagnostics = 6
};
// What the page reports to the transport bar's expand keys.
constexpr int kExpandRightCode = 549, kContractRightCode = 550, kExpandLeftCode = 552, kContractLeftCode = 553;

// KeyDown, KeyUp and the key messages of MessageReceived all end here. The message's what code
// travels along, so a press and a release stay distinct; the key number starts at 0 because the
// result of the lookup is not examined.
void EmulateKey(platform::Message *message)
{
    ScreenKey key{message->what, 0};
    (void)message->FindInt32("key", &key.key);
    (void)Peers().EmulateKey(key);
}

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

// Takes no lock of its own: the callers hold the window lock.
void MainPageView::ShowAreaView(int code)
{
    children->log[kTracksBevel]->Note("ShowView", code);
    children->tracks->ShowView(code);
    // Read back from the area instead of copied from code, so the page records the view the area
    // reports after the call.
    tracksAreaView = children->tracks->View();
}

// Switching a tool page off does not return to the page before it but to the debug view while
// debugViewShown is set, else to the tracks. SetTracksViewWidth takes the window lock again inside
// this one, so the lock has to nest.
void MainPageView::ShowToolView(const char *operation, int view, int on)
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note(operation, on);
    if (on)
        ShowAreaView(view);
    else
        ShowAreaView(debugViewShown ? kDebug : kTracks);
    // Has to follow ShowAreaView, because WideScreenRequired is asked of the area after the change
    // of view. With neither side selected by the user, a true answer opens both sides, and a later
    // false answer closes both again.
    SetTracksViewWidth(expandedLeftSelected, expandedRightSelected, children->tracks->WideScreenRequired());
    // A tool page offers the hide-controls key; the tracks the show-controls key.
    children->transport->ShowShowControls(on ? 0 : 1);
}

void MainPageView::ShowTracksView()
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("ShowTracksView");
    // With the flag cleared, a tool page switched off later comes back to the tracks.
    debugViewShown = 0;
    ShowAreaView(kTracks);
    children->transport->ShowShowControls(1);
    SetTracksViewWidth(expandedLeftSelected, expandedRightSelected, false);
}

void MainPageView::ShowDebugView()
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("ShowDebugView");
    // Kept apart from the area's current view: a tool page can cover the debug view, and the flag
    // brings it back when that page is switched off.
    debugViewShown = 1;
    ShowAreaView(kDebug);
    children->transport->ShowShowControls(1);
    SetTracksViewWidth(expandedLeftSelected, expandedRightSelected, false);
}

void MainPageView::ShowControlsView(int on) { ShowToolView("ShowControlsView", kControls, on); }
void MainPageView::ShowConfigView(int on) { ShowToolView("ShowConfigView", kConfig, on); }
void MainPageView::ShowAboutView(int on) { ShowToolView("ShowAboutView", kAbout, on); }
void MainPageView::ShowDiagnosticsView(int on) { ShowToolView("ShowDiagnosticsView", kDiagnostics, on); }

void MainPageView::ShowKeyboardView(int on)
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("ShowKeyboardView", on);
    // The keyboard comes only over the controls or the diagnostics page:
    // over the tracks a name entry on the LCD changes nothing.
    const int shown = children->tracks->View();
    // Switching off acts only while the keyboard shows and then returns to the area's previous
    // view. Every other case returns before the width and the transport bar are touched.
    if (on && (shown == kControls || shown == kDiagnostics))
        ShowAreaView(kKeyboard);
    else if (!on && shown == kKeyboard)
        ShowAreaView(children->tracks->PreviousView());
    else
        return;
    SetTracksViewWidth(expandedLeftSelected, expandedRightSelected, children->tracks->WideScreenRequired());
    children->transport->ShowShowControls(0);
}

namespace {
// Records the user's choice of widening in the setting and the settings
// file. A file that did not load gets the keys of a new file first.
void SaveExpandMode(int bit, bool on)
{
    // The setting is a bit mask, 1 for the left side and 2 for the right. From 1, switching the
    // right on gives 3, and then switching the left off gives 2. It changes before the file is
    // opened, so the choice holds in memory even without a settings object.
    if (on)
        MORVA_tracksViewExpandMode = MORVA_tracksViewExpandMode | bit;
    else
        MORVA_tracksViewExpandMode = MORVA_tracksViewExpandMode & ~bit;
    std::unique_ptr<TPreferences> prefs = Peers().OpenSettings();
    if (!prefs)
        return;
    // The mode of 1 written among these first keys does not last: the line after the block
    // replaces it with the current mask.
    if (prefs->InitCheck() != B_OK) {
        prefs->ReplaceInt64("last_used", int64_t(std::time(nullptr)));
        prefs->ReplaceInt32("use_count", 1);
        prefs->ReplaceString("user_string", "Morva6");
        prefs->ReplaceInt32("grafix_expand_tracks_mode", 1);
    }
    prefs->ReplaceInt32("grafix_expand_tracks_mode", MORVA_tracksViewExpandMode);
    // Written back as the object goes.
}
}  // namespace

// Only records the choice, in the setting, the file and the member. The panels move when
// SetTracksViewWidth next runs with it.
void MainPageView::ExpandedLeftViewSelected(bool on)
{
    children->log[kTracksBevel]->Note("ExpandedLeftViewSelected", on);
    SaveExpandMode(1, on);
    expandedLeftSelected = on;
}

void MainPageView::ExpandedRightViewSelected(bool on)
{
    children->log[kTracksBevel]->Note("ExpandedRightViewSelected", on);
    SaveExpandMode(2, on);
    expandedRightSelected = on;
}

void MainPageView::ChangeTrackSizeButton(int code)
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("ChangeTrackSizeButton", code);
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
    children->log[kTracksBevel]->Note("CancelButton", code);
    children->tracks->Controls()->CancelButton(code);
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

TracksBevelView *MainPageView::TracksArea() const { return children->tracks; }

void MainPageView::TrackArm_25_48_Selected()
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("TrackArm_25_48_Selected");
    children->tracks->Controls()->TrackArm_25_48_Selected();
}

// The controls page is asked whichever view the area shows.
bool MainPageView::IsShortcutButtonSelected(int code) const
{
    WindowLock lock(this);
    return children->tracks->Controls()->IsShortcutButtonSelected(code);
}

void MainPageView::ShortcutButtonSelected(int code, bool on)
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("ShortcutButtonSelected", code, on);
    children->tracks->Controls()->ShortcutButtonSelected(code, on);
}

// A positive direction flips the right side, a negative one the left; 0 is logged and changes
// nothing.
void MainPageView::ScrollAcross(int direction)
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("ScrollAcross", direction);
    if (direction > 0) {
        // Read before the flip, so that the saved choice, the new width and the key code all start
        // from the same old state. If it was narrow, the choice becomes true and the transport bar
        // gets 549; if it was wide, false and 550.
        const bool was = ExpandedRightView();
        ExpandedRightViewSelected(!was);
        // Closes a tool page through ShowToolView, which already applies the choice just recorded.
        // The call after it passes wide as false, so from there on only the two choices decide the
        // width.
        ShowControlsView(0);
        SetTracksViewWidth(ExpandedLeftView(), !was, false);
        ChangeTrackSizeButton(was ? kContractRightCode : kExpandRightCode);
    } else if (direction < 0) {
        const bool was = ExpandedLeftView();
        ExpandedLeftViewSelected(!was);
        ShowControlsView(0);
        SetTracksViewWidth(!was, ExpandedRightView(), false);
        ChangeTrackSizeButton(was ? kContractLeftCode : kExpandLeftCode);
    }
}

void MainPageView::ScrollBack(int steps)
{
    if (!debugViewShown)
        return;
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("ScrollBack", steps);
    children->tracks->ScrollBack(steps);
}

void MainPageView::DebugFlag(int on)
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("DebugFlag", on);
    // Acts only when the flag differs from debugViewShown. A repeated flag returns at once, so it
    // does not push away a tool page that covers the debug view.
    if (!on && debugViewShown) {
        debugViewShown = 0;
        ShowAreaView(kTracks);
    } else if (on && !debugViewShown) {
        debugViewShown = 1;
        ShowAreaView(kDebug);
    } else {
        return;
    }
    children->transport->ShowShowControls(1);
}

void MainPageView::ResolutionChanging()
{
    // No lock of its own: the callees take it.
    children->log[kTracksBevel]->Note("ResolutionChanging");
    if (children->transport->EditMode())
        EditKeyPressed();
    // Going back to the tracks also drops the widening a tool page required and clears
    // debugViewShown.
    if (children->tracks->View() != kTracks)
        ShowTracksView();
}

// The three panels of the right-hand column the widening covers.
void MainPageView::ShowRightColumn(bool shown)
{
    // Hide and Show are counted, so each is called only when the count asks for it. Repeated calls
    // with the same argument therefore do not pile up hides that a single Show could not undo.
    for (int id : {kEditStatus, kProjectInfo, kLocateListBevel}) {
        View *panel = children->panel[id];
        if (shown && panel->HideCount() > 0)
            panel->Show();
        else if (!shown && panel->HideCount() == 0)
            panel->Hide();
    }
}

void MainPageView::ShowLeftColumn(bool shown)
{
    for (int id : {kTrackNames, kDigitalText}) {
        View *panel = children->panel[id];
        if (shown && panel->HideCount() > 0)
            panel->Show();
        else if (!shown && panel->HideCount() == 0)
            panel->Hide();
    }
}

// Compares the wanted state of each side with expandedLeft and expandedRight and moves only what
// differs; wide asks for both sides whatever left and right say. L and R come from the last
// PlacePanels, which therefore has to run first.
void MainPageView::SetTracksViewWidth(bool left, bool right, bool wide)
{
    WindowLock lock(this);
    Children &c = *children;
    c.log[kTracksBevel]->Note("SetTracksViewWidth", left, right, wide);
    // Working copies: both sides are added up in them, and the two panels get their frames once at
    // the end.
    Rect T = c.panel[kTimelineBevel]->Frame(), K = c.panel[kTracksBevel]->Frame();
    const int L = leftExpandWidth, R = rightExpandWidth;
    int sum = 0, offset = 0;
    bool changed = false;
    // These three stand between the left column and the tracks, so they move along with the left
    // edge instead of being hidden.
    auto slide = [&c](float dx) {
        for (int id : {kDigitalStatus, kInOutText, kInOutArmMiniMe}) {
            const Rect f = c.panel[id]->Frame();
            c.panel[id]->SetFrame({f.left + dx, f.top, f.right + dx, f.bottom});
        }
    };
    if (!expandedLeft && (left || wide)) {
        expandedLeft = true;
        sum += L;
        T.left -= float(L);
        K.left -= float(L);
        offset = -L;
        // The left column is hidden before the three panels slide over its place; on the way back
        // they slide off first and the column shows after.
        ShowLeftColumn(false);
        slide(-float(L));
        changed = true;
    } else if (expandedLeft && !left && !wide) {
        expandedLeft = false;
        sum -= L;
        T.left += float(L);
        K.left += float(L);
        offset = 0;
        slide(float(L));
        ShowLeftColumn(true);
        changed = true;
    }
    if (!expandedRight && (right || wide)) {
        expandedRight = true;
        sum += R;
        T.right += float(R);
        K.right += float(R);
        ShowRightColumn(false);
        // The left branch may not have run in this call, leaving offset at 0. Taking it from
        // expandedLeft keeps the shift of a left side that was opened earlier.
        offset = expandedLeft ? -L : 0;
        changed = true;
    } else if (expandedRight && !right && !wide) {
        expandedRight = false;
        sum -= R;
        T.right -= float(R);
        K.right -= float(R);
        ShowRightColumn(true);
        offset = expandedLeft ? -L : 0;
        changed = true;
    }
    if (!changed)
        return;
    // The zoom model's width changes by the net sum: opening the right while closing the left adds
    // R - L.
    if (gHorizontalZoom)
        gHorizontalZoom->ViewWidth(gHorizontalZoom->ViewWidth() + sum);
    // A cursor at the left position keeps its distance from the area's left edge; the others shift
    // by L to stay in place on the screen.
    const int adjust = Tracks()->CursorPosition() == cursorPosLeft ? 0 : offset;
    c.log[kTimelineBevel]->Note("AdjustCursorExpandedLeft", adjust);
    c.timeline->AdjustCursorExpandedLeft(adjust);
    c.log[kTracksBevel]->Note("AdjustCursorExpandedLeft", adjust);
    c.tracks->AdjustCursorExpandedLeft(adjust);
    c.panel[kTimelineBevel]->SetFrame(T);
    c.log[kTracksBevel]->Note("SetExpandableFrame", K.left, K.top, K.right, K.bottom);
    c.tracks->SetExpandableFrame(K);
}

void MainPageView::ShowTrackSelectionKeys(bool show)
{
    WindowLock lock(this);
    Children &c = *children;
    c.log[kTracksBevel]->Note("ShowTrackSelectionKeys", show);
    // Hiding keys that do not show would narrow the area for nothing.
    if (show == c.tracks->TrackSelKeysVisible())
        return;
    if (c.tracks->View() != kTracks)
        return;
    // A right side the user has widened already has the room, so only the keys change.
    if (!expandedRightSelected)
        TrackSelectionKeysViewWidth(show);
    c.tracks->ShowTrackSelectionKeys(show);
    trackSelectionKeysShown = c.tracks->TrackSelKeysVisible();
    c.transport->ShowEditMenusLeftRight(show);
}

// Adds or removes rightExpandWidth on each call without checking the present width, so it must run
// only on a real change; ShowTrackSelectionKeys makes sure of that and holds the lock.
void MainPageView::TrackSelectionKeysViewWidth(bool show)
{
    Children &c = *children;
    Rect T = c.panel[kTimelineBevel]->Frame(), K = c.panel[kTracksBevel]->Frame();
    const int sum = show ? rightExpandWidth : -rightExpandWidth;
    T.right += float(sum);
    K.right += float(sum);
    ShowRightColumn(!show);
    if (gHorizontalZoom)
        gHorizontalZoom->ViewWidth(gHorizontalZoom->ViewWidth() + sum);
    c.panel[kTimelineBevel]->SetFrame(T);
    c.tracks->SetEditFrame(K, show);
}

}  // namespace views
