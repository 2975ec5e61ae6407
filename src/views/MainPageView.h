// The main page: the root view of the full-screen main window, the one door
// between the display facade (grafix/Grafix.h) and every panel of the
// screen. It owns and places the 23 panels, paints the skin under them,
// draws the logo, the support line, the product name and the version, and
// hands every push of the facade to the panel that shows it.
//
// Contracts:
// - Exactly one page is installed: the constructor ends with
//   Grafix::InstallPageView(this), the destructor clears it before
//   anything else goes, so a push after that is dropped by the facade.
// - Locking: every operation takes the lock of the page's window for its
//   whole body (recursive, so operations calling each other take it
//   again), except the getters, FlashFlag, SetClockMode and
//   UpdatePeakLevel, which touch atomics or a panel's own lock only.
//   SetFrame and AllAttached run on the window's thread or under the lock
//   SetSkin holds.
// - Layout: one row of a 3 x 18 table chosen by the frame's size (row 0
//   when the frame's width, right - left, is below 1430 or its height below
//   890, else row 1); every rectangle is computed in whole pixels, each
//   conversion from a float truncating toward zero (MainPageLayout.cpp).
// - Skins: 0 to 3 are the built-in pictures "Elegant", "Frontier",
//   "Midnight", "Azure" in the unit's resources; 99 is the picture at the
//   custom skin path. A picture that cannot be read falls back to skin 0
//   (then MORVA_grafixSkin reads 0); when nothing can be read the current
//   background stays.
// - The transport bar, the status panels, the on-screen LCD, the tracks,
//   the counter and locate panels, the timeline and the project, disk,
//   monitor and clock panels are the real ones; the meters, strips and
//   names are still least panels (views/LeastPanels.h): each shows its
//   piece of the skin and records what the page hands it. For every panel
//   the page also keeps a log of what it hands it (PanelLogOf).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "grafix/MainPageView.h"
#include "model/SampleNumber.h"
#include "platform/view/Font.h"
#include "views/BitmapView.h"
#include "views/LeastPanels.h"
#include "views/MORVAButton.h"
#include "views/TracksView.h"

namespace views {

class TransportView;
class TracksBevelView;
struct PanelRow;

using platform::Point;

// One row of the layout table (fields 0 to 2 floats, the rest ints).
struct LayoutRow {
    float titleFontSize;    // 0
    float counterInner;     // 1: inner height of the counter row
    float meterNumbers;     // 2: height of the meter-numbers row less 1
    int margin;             // 3
    int bevel;              // 4
    int buttonWidth;        // 5
    int buttonHeight;       // 6
    int controlSize;        // 7
    int meterHeight;        // 8: also eight times the text font size
    int timelineHeight;     // 9
    int digitalLineHeight;  // 10
    int syncHeight;         // 11
    int transportHeight;    // 12
    int editHeight;         // 13
    int projectHeight;      // 14
    int miniMeterWidth;     // 15
    int rightColumnWidth;   // 16
    int cursorInset;        // 17
};
extern const LayoutRow Layout[3];

// The row of the table for a frame: 0 small, 1 large.
int LayoutRowFor(Rect frame);

// The support line under the logo.
extern const char *const kSupportLine;

// A locate point's line in the locate list: "IN 07" and "OUT 07" for the
// points of multi-mark range 7, a reserved point's own name, else the name
// cut at 30 characters; trailing blanks removed.
std::string LocatePointText(int id, int type, const char *name);

class MainPageView : public BitmapView, public ::MainPageView {
public:
    // On-screen commands the page posts to its window for a click on the
    // logo (the main window opens or closes the about page).
    static constexpr uint32_t kShowAboutCommand = 563;
    static constexpr uint32_t kHideAboutCommand = 564;
    // The tracks area's about page (view 5 of the tracks area).
    static constexpr int kAboutView = 5;

    MainPageView(Rect frame, platform::Bitmap *skin);
    ~MainPageView() override;

    // ---- the skin and the layout ----
    // A new picture of the frame's size holding the skin, or null.
    static platform::Bitmap *GetSkin(int skin, Rect frame);
    void SetSkin(int skin, grafix::PageRect frame) override;
    void SetFrame(Rect frame) override;
    void AllAttached();
    void Draw(Rect update) override;
    void MouseDown(Point where) override;
    // Keyboard keys work the recorder as its panel keys (the installed
    // screen peers' key emulation); a key the window's filter held back
    // arrives through MessageReceived.
    void KeyDown(platform::Message *message) override;
    void KeyUp(platform::Message *message) override;
    void MessageReceived(platform::Message *message) override;
    void LabelColour(int colour) override;
    void WaveFormColour(int colour) override;
    void CursorPosition(int position) override;

    // ---- what tests and the window read ----
    int LayoutRowInUse() const { return layoutRow; }
    Rect LogoPanel() const { return logoPanel; }
    Rect TitlePanel() const { return titlePanel; }
    Rect LogoRect() const { return logoRect; }
    Rect TransportFrame() const { return transportFrame; }
    Point TitleOrigin() const { return titleOrigin; }
    Point VersionOrigin() const { return versionOrigin; }
    Point SupportTextOrigin() const { return supportTextOrigin; }
    int TracksHeight() const { return tracksHeight; }
    rgb_color LabelColourInUse() const { return labelColour; }
    bool Attached() const { return attached; }
    int CursorPosLeft() const { return cursorPosLeft; }
    int CursorPosCentre() const { return cursorPosCentre; }
    int CursorPosRight() const { return cursorPosRight; }
    // The version text as Draw shows it.
    static std::string VersionText();
    // The panel made under `name` (the names of the creation table; the
    // bevelled ones as "MetersBevelView" ...), null for none.
    BitmapView *Panel(const std::string &name) const;
    PanelLog *PanelLogOf(const std::string &name) const;
    // Every panel's calls in order, each "PanelName:Op(args)".
    PanelLog &AllPanelCalls() const;
    int TracksAreaView() const { return tracksAreaView; }
    // The tracks view in the tracks area.
    TracksView *Tracks() const;
    void TracksAreaView(int view) { tracksAreaView = view; }

    // ---- the facade's operations ----
    void Animate(int *position) override;
    void ResolutionChanging() override;
    void NumMeters(int count) override;
    bool ExpandedLeftView() override { return expandedLeft; }
    bool ExpandedRightView() override { return expandedRight; }
    // Brings the widening of the tracks area to the wanted sides; `wide`
    // opens both (the tool pages that need the whole width).
    void SetTracksViewWidth(bool left, bool right, bool wide) override;

    int HorzZoom() override;
    int HorzZoom(int zoom) override;
    int VertZoom() override;
    int VertZoom(int zoom, int redraw) override;
    void VertZoomSolo(int zoom) override;
    void VertScrollTracksView(int top) override;
    int CurTopTrack() const override;
    void CurTopTrack(int track) override;
    void SetFirstTrack(int first, int count) override;
    int NumViewableTracks() const override;
    void NumViewableTracks(int count) override;
    int NumVisibleTracks() const override;
    // The top track row, then the track names, mini meters and tracks
    // reposition their rows (the scroll bar's and the scroll keys' way).
    void NewTopTrack(int track);
    bool IsTrackOnScreen(int track) override;
    void ChangeTracks(LogicalChannelMask tracks) override;
    void ChangePoints() override;
    void ChangeNames() override;
    void ChangeScale() override;
    void ChangeStatus() override;

    int ZoomSolo() override;
    void ZoomSolo(int on) override;
    bool IsTrackZoomSolo(int track) override;
    int NumSoloTracks() override;
    void AddSoloTrack(int track) override;
    void DeleteSoloTrack(int track) override;
    void InsertSoloTrack(int track) override;
    void RemoveSoloTrack(int track) override;
    void ResetSoloTrackOrder() override;

    int DebugFlag() const override { return debugViewShown; }
    void DebugFlag(int on) override;
    void ScrollBack(int steps) override;
    void ScrollAcross(int steps) override;

    void FlashFlag(int slow, int fast, int wink) override;
    void HandleMouseMovedMessage(platform::Message *message) override;
    void ShowSystemDialog(bool on) override;
    void ShowKeyboardView(int on) override;
    bool BackgroundTaskLCDOnFlag() override { return backgroundTaskShown; }
    void BackgroundTaskLCDOnFlag(bool on) override;
    void BackgroundTaskMsg(int line, const char *text) override;
    int BackgroundTaskPercent() override { return backgroundTaskPercent; }
    void BackgroundTaskPercent(int percent) override;
    void ButtonMessageView(bool on);
    void ButtonMessageViewMsg(int line, const char *text);
    void ResetPeaks(int track) override;
    void PeakHoldTime(int time) override;
    void ClipHoldTime(int time) override;
    void SetClockMode(int mode) override;
    void UpdateTransport(int rewind, int fastForward, int play, int stop, int record) override;
    void UpdateTrackStatus(LogicalChannelMask m1, LogicalChannelMask m2, LogicalChannelMask m3, LogicalChannelMask m4,
                           LogicalChannelMask m5, LogicalChannelMask m6, LogicalChannelMask m7, int flag) override;
    void UpdateIOStatus(int format, int wireFactor) override;
    void UpdateMarkStatus(SampleNumber in, SampleNumber out, SampleNumber ref, SampleNumber recIn, SampleNumber recOut,
                          bool force) override;
    void UpdateLinkStatus(int linkOn, int linkID, int soloed, int soloID) override;
    void UpdateProjectInfo(int project, const char *name) override;
    void UpdateMacroStatus(int macro, int playing, int recording) override;
    void UpdateMenuStatus(int entry) override;
    void UpdatePeakLevel(int track, long level) override;
    void UpdateText(const char *line1, const char *line2) override;
    void UpdateCursor(int column, int row, bool visible) override;
    void PressButton(int key) override;
    void PressButton(int key, bool latched) override;
    void OutToMainDialog() override;
    void ChangeTransportViewState(int state) override;
    void NoiseFloorThreshold(int level) override;

    // ---- the tool pages, widening and the bar's keys ----
    // What the main window's command codes call. The bar's own go to the
    // transport bar. The tracks area shows one view (0 tracks, 1 debug
    // list, 2 controls, 3 keyboard, 4 configuration, 5 about, 6
    // diagnostics); a tool page widens it over both side columns. The
    // user's choice of widening is saved as "grafix_expand_tracks_mode" in
    // "Morva24_prefs" (through the screen peers) and restored at the next
    // start.
    void ShowTracksView();
    void ShowDebugView();
    void ShowControlsView(int on);
    void ShowConfigView(int on);
    void ShowAboutView(int on);
    void ShowDiagnosticsView(int on);
    void ExpandedLeftViewSelected(bool on);
    bool ExpandedLeftViewSelected() const { return expandedLeftSelected; }
    void ExpandedRightViewSelected(bool on);
    bool ExpandedRightViewSelected() const { return expandedRightSelected; }
    void ChangeTrackSizeButton(int code);
    void TransportButtonSelected(int code);
    void CancelButton(int code);
    void ChangeTransportViewMode(int code);
    bool IsTransportViewShuttle() const;
    int GetTransportViewMode() const;
    // The transport bar and the tracks area (made with the page, owned by
    // the view tree).
    TransportView *Transport() const;
    TracksBevelView *TracksArea() const;
    void TrackArm_25_48_Selected();
    // The controls page's shortcut keys: at most the keys of one code are
    // lit; a code no shortcut key posts is never reported selected.
    bool IsShortcutButtonSelected(int code) const;
    void ShortcutButtonSelected(int code, bool on);

    // Edit mode and the on-screen edit keys.
    bool EditKeyPressed();
    void EditKeyPressed(int code);
    void EditSelected(bool on) { editSelected = on; }
    bool EditSelected() const { return editSelected; }
    // Leave edit mode: only while the transport bar is in it, and (Hide)
    // unconditionally. The caller holds the window lock.
    void CancelEditMode();
    void HideEditKeys();
    void ShowTrackSelectionKeys(bool on);
    bool TrackSelectionKeysShown() const { return trackSelectionKeysShown; }
    bool TransportEditMode() const { return transportEditMode; }

    // The sync, transport and edit status panels follow the model: each
    // pulls what it shows (the argument is not used). Nothing without a
    // controller and its song.
    void UpdateSyncStatus(int);
    void UpdateTransportStatus(int);
    void UpdateEditStatus(int);

    int TrackStatusMode() const { return trackStatusMode; }
    int ButtonMessageCountdown() const { return buttonMessageCountdown; }
    bool ButtonMessageShown() const { return buttonMessageShown; }
    int SlowFlash() const { return slowFlash; }
    int TickCount() const { return tickCount; }

private:
    struct Children;
    // The page's window lock, taken for a scope (nothing without a window).
    class WindowLock;

    // What the sync and edit status panels are handed, read from the model
    // before the window lock; `valid` is false without a song.
    struct SyncStatusArgs {
        bool valid = false;
        long sampleRate = 0;
        int audioFormat = 0;
        int syncLight = 0, chaseLight = 0, spdif = 0;
        long long offset = 0;
        int sign = 0, showDrift = 0;
    };
    struct EditStatusArgs {
        bool valid = false;
        int recordCrossfade = 0, editCrossfade = 0;
        int levels = 0, inUse = 0, current = 0;
    };
    static SyncStatusArgs ReadSyncStatus();
    static EditStatusArgs ReadEditStatus();
    // Hand the values to the panels; the caller holds the window lock.
    void SyncStatusToPanel(const SyncStatusArgs &a);
    void EditStatusToPanel(const EditStatusArgs &a);

    // The tick's reads of the song under its semaphore, polled: false (and
    // nothing read) while another thread changes the song.
    bool ReadSongForTick(int &nearest, EditStatusArgs &edit);
    // Shows the performance monitor or the clock in their shared place.
    void ShowPerformanceMonitor(bool on);

    // The track names, mini meters and tracks lay their rows out again.
    void RepositionTracks();
    // The panel of `row` when it is one of the built read-out panels, else
    // null (a least panel stands in).
    BitmapView *MakeBuiltPanel(const PanelRow &row, int bevel);
    void PlacePanels(const LayoutRow &row, int w, int h);
    void SetSizeClass(Rect frame);
    // One of the family of the four tool pages: view `view` shown (on) or,
    // when it shows, back to the tracks.
    void ShowToolView(const char *operation, int view, int on);
    // Shows or hides one of the two bars over the right end of the
    // transport bar.
    void ShowOverTransport(View *bar, bool on);
    // The tracks area shows view `code`; the caller holds the lock.
    void ShowAreaView(int code);
    // The panels the widening covers on each side.
    void ShowLeftColumn(bool shown);
    void ShowRightColumn(bool shown);
    // Widens or narrows the area for the track-selection keys, apart from
    // the user's widening.
    void TrackSelectionKeysViewWidth(bool show);
    void Redraw();

    std::atomic<bool> attached{false};
    int layoutRow = 0;
    rgb_color labelColour{0, 0, 0, 255};
    platform::view::Font titleFont;
    platform::view::Font textFont;
    Rect logoPanel{}, titlePanel{}, transportFrame{}, logoRect{};
    Point supportTextOrigin{}, titleOrigin{}, versionOrigin{};
    int rightExpandWidth = 0;
    std::atomic<bool> expandedRight{false};
    bool expandedRightSelected = false;
    int leftExpandWidth = 0;
    std::atomic<bool> expandedLeft{false};
    bool expandedLeftSelected = false;
    std::atomic<bool> editSelected{false};
    // Held for the transport bar and the tracks area until they land.
    bool transportEditMode = false;
    bool trackSelectionKeysShown = false;
    std::atomic<int> debugViewShown{0};
    std::atomic<bool> backgroundTaskShown{false};
    std::atomic<bool> buttonMessageShown{false};
    std::atomic<int> buttonMessageCountdown{0};
    std::atomic<int> backgroundTaskPercent{0};
    int cursorPosLeft = 0, cursorPosCentre = 0, cursorPosRight = 0;
    // The animator's own: the tick count, and what the last tick read of
    // the song, kept while the song's semaphore is busy.
    std::atomic<int> tickCount{0};
    int lastNearest = -1;
    EditStatusArgs lastEdit;
    std::atomic<int> slowFlash{0}, fastFlash{0}, winkFlash{0};
    std::atomic<int> trackStatusMode{1};
    SampleNumber markIn, markOut, markRef, recordIn, recordOut;
    int tracksHeight = 0;
    std::atomic<int> tracksAreaView{0};
    std::atomic<int> litShortcut{0};
    std::unique_ptr<Children> children;
};

}  // namespace views
