// The display facade: the one door through which the controller, the
// dialogs, the engine, the link and the LCD update the full-screen display.
// None of them touches a window or a view: they call theGrafix, and the
// facade forwards to the main page view (gMainPageView), the main window or
// the splash and screen-saver window (grafix/MainPageView.h).
//
// Contracts:
// - Every forward is safe while no page view exists: a push is dropped and
//   a query answers its fixed default; nothing is kept for later. Which
//   operations stop the screen saver and which tell the linked units (link
//   display parameter 28, sub-codes 0 horizontal zoom, 1 debug view, 6
//   vertical zoom, 7 vertical scroll, 8 solo vertical zoom) is one table in
//   Grafix.cpp, read by one function. Inside a RovazUrizBlock (a slave
//   applying what its master sent) nothing is told to the link again.
// - The facade takes no lock when it forwards; the page view's setters lock
//   what they redraw. Any thread may call it.
// - Start-up: Init (the start-up thread, first of all) makes the facade,
//   the overview cache, the main and splash windows at the start size and
//   takes the draw semaphore; the application's end of start-up calls
//   Create, Initialize (starts the animator "GAN") and PutDrawSem.
//   Shut-down: Quit, first of all the systems, stops the animator and
//   deletes the facade; it neither closes the windows nor deletes the
//   overview cache.
//
// The semaphores (owner-recursive):
//   | semaphore           | held by                                              |
//   | "GFX::Draw"         | start-up from Init to its end; the controller's      |
//   |                     | start-up and work that changes what the screen shows |
//   | "GFX::Song"         | the controller's song edits, undo, projects and the  |
//   |                     | locate-point list; drawing only polls it. It belongs |
//   |                     | to the class: it is taken before the facade exists   |
//   | "GFX::UpdateTracks" | the export and import dialogs while open, the tape   |
//   |                     | archive around adding flattened files                |
#pragma once

#include <cstdint>

#include "grafix/GrafixResolution.h"
#include "grafix/MainPageView.h"
#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/ThreadSafety.h"

namespace platform {
class Message;
class Screen;
}  // namespace platform
class RTXSemaphore;

// Every forward of the facade that has a row in its table, in table order.
enum class GrafixForward : uint8_t {
    HorzZoomQuery,
    VertZoomQuery,
    NumViewableTracksQuery,
    NumVisibleTracks,
    CurTopTrackQuery,
    IsTrackOnScreen,
    ZoomSoloQuery,
    IsTrackZoomSolo,
    NumSoloTracks,
    DebugFlagQuery,
    LabelColour,
    WaveFormColour,
    NumMeters,
    CursorPosition,
    ZoomSolo,
    AddSoloTrack,
    DeleteSoloTrack,
    ResetSoloTrackOrder,
    InsertSoloTrack,
    RemoveSoloTrack,
    ScrollBack,
    ScrollAcross,
    SetSkin,
    ExpandTrackViewLeft,
    ExpandTrackViewRight,
    ChangeTracks,
    ChangePoints,
    ChangeNames,
    ChangeScale,
    ChangeStatus,
    CurTopTrack,
    SetFirstTrack,
    HorzZoom,
    VertZoom,
    VertScroll,
    VertZoomSolo,
    DebugFlag,
    NumViewableTracks,
    // the pushes
    FlashFlag,
    HandleMouseMessage,
    ShowSystemDialog,
    ShowKeyboardView,
    BackgroundTaskLCDOnFlag,
    BackgroundTaskLCDOnFlagQuery,
    BackgroundTaskMsg,
    BackgroundTaskPercent,
    BackgroundTaskPercentQuery,
    ResetPeaks,
    PeakHoldTime,
    ClipHoldTime,
    ClockDisplayOnFlag,
    UpdateTransport,
    UpdateTrackStatus,
    UpdateIOStatus,
    UpdateMarkStatus,
    UpdateLinkStatus,
    UpdateProjectInfo,
    UpdateMacroStatus,
    UpdateMenuStatus,
    UpdatePeakLevel,
    UpdateText,
    UpdateCursor,
    PressButton,
    PressButtonLatched,
    OutToMainDialog,
    ChangeTransportViewState,
    NoiseFloorThreshold,
    Count
};

// One row of the forward table: what the operation answers without a page
// view, whether it stops the screen saver, and the link sub-code it tells
// (kNoLink: none) with the value it tells.
struct GrafixForwardRow {
    enum class LinkValue : uint8_t { Argument, Answer };
    static constexpr int kNoLink = -1;
    GrafixForward op;
    const char *name;
    int absent;
    bool stopsSaver;
    int linkSub;
    LinkValue linkValue;
};

class Grafix {
public:
    static constexpr int kLinkDisplayParameter = 28;

    // slot 1
    virtual ~Grafix();
    Grafix(const Grafix &) = delete;
    Grafix &operator=(const Grafix &) = delete;

    // ---- start-up, shut-down and the screen ----
    // Start-up of the display (see the contract); 0.
    static int Init();
    // Answers theGrafix; makes a bare facade (no windows) when Init has not
    // run, as units and tests without a screen use it. The argument is
    // ignored.
    static Grafix *Create(int mode);
    // Shutdown through the virtual table, then deletes the facade.
    static void Quit();
    // The screen the facade proposes modes to and places its windows on; a
    // headless one answering "external monitor" until UseScreen.
    static platform::Screen *MainScreen();
    static void UseScreen(platform::Screen *screen);
    // Replaces the main and splash windows (either may be null); the
    // facade does not own what it is given.
    static void InstallWindows(MORVAMainWindow *main, SplashWindow *splash);
    static MORVAMainWindow *MainWindow();
    static SplashWindow *Splash();

    // ---- resolutions ----
    // The table itself is grafix::validGrafixResolutions.
    // The row of the configured size, 0 when it is not in the table; logs
    // the screen's current mode.
    static int GetResolution();
    static bool IsValidResolution(int width, int height, int *index);
    // 1 dual monitors, 2 external monitor, 3 internal panel.
    static int GetMonitorConfig();
    // Shows row `index`: 0, or the screen's error when it refuses the mode
    // twice (then nothing changes). Stores the chosen size through the
    // pointers.
    static int SetResolution(int index, int *width, int *height, int fullScreenMode);

    // ---- semaphores ----
    RTXSemaphore *DrawSem() const { return drawSem; }
    static RTXSemaphore *SongSem();
    RTXSemaphore *UpdateTracksSem() const { return updateTracksSem; }
    // Polls the draw semaphore; true when taken.
    bool GetDrawSem();
    void PutDrawSem();
    // True when the calling thread holds the draw semaphore.
    bool HoldsDrawSem() const;

    // ---- workspaces and the debug view ----
    void SwitchWorkspace(int target);
    void ToggleVisible(bool on);

    // ---- pushes to the main page (no virtual slot) ----
    void FlashFlag(int slow, int fast, int pulse);
    static void HandleMouseMessage(platform::Message *message);
    void ShowSystemDialog(int on);
    // Text fields switch the on-screen keyboard with or without a facade.
    static void ShowKeyboardView(int on);
    void BackgroundTaskLCDOnFlag(int on);
    int BackgroundTaskLCDOnFlag();
    void BackgroundTaskMsg(int line, char *text);
    void BackgroundTaskPercent(int percent);
    int BackgroundTaskPercent();
    void ResetPeaks(int track);
    void PeakHoldTime(int time);
    void ClipHoldTime(int time);
    void ClockDisplayOnFlag(int mode);
    void UpdateTransport(int rewind, int fastForward, int play, int stop, int record);
    void UpdateTrackStatus(LogicalChannelMask recording, LogicalChannelMask armed, LogicalChannelMask solo,
                           LogicalChannelMask offline, LogicalChannelMask clips, LogicalChannelMask edit,
                           LogicalChannelMask select, int zoomSolo);
    void UpdateIOStatus(int format, int wireFactor);
    void UpdateMarkStatus(SampleNumber in, SampleNumber out, SampleNumber ref, SampleNumber recIn, SampleNumber recOut,
                          bool redrawScale);
    void UpdateLinkStatus(int linkOn, int linkID, int soloed, int soloID);
    void UpdateProjectInfo(int project, const char *name);
    void UpdateMacroStatus(int macro, int playing, int recording);
    void UpdateMenuStatus(int entry);
    void UpdatePeakLevel(int track, long level);
    void UpdateText(const char *line1, const char *line2);
    void UpdateCursor(int column, int row, bool visible);
    void PressButton(int key);
    void PressButton(int key, bool latched);
    // The root dialog refreshed; works with or without a facade.
    static void OutToMainDialog();
    void ChangeTransportViewState(int state);
    void NoiseFloorThreshold(int level);

    // ---- the virtual slots 2 to 70, in slot order ----
    virtual unsigned BlockedUpdateMask() const { return 0; }
    virtual void BlockedUpdateMask(unsigned) {}
    virtual const grafix::PageRect *BlockPortRect() const { return nullptr; }
    virtual bool IsActive() const;
    virtual bool Visible() const { return false; }
    virtual int HorzZoom() const;
    virtual int VertZoom() const;
    virtual unsigned char DefaultVertZoom() const { return 6; }
    virtual int NumViewableTracks() const;
    virtual void NumViewableTracks(int count);
    virtual int NumVisibleTracks() const;
    virtual int CurTopTrack() const;
    virtual void CurTopTrack(int track);
    virtual bool IsTrackOnScreen(int track);
    virtual void SetTrackZoomSolo(int, int) {}
    virtual void ZoomSolo(int on);
    virtual int ZoomSolo() const;
    virtual void VertZoomSolo(int zoom);
    virtual void AddSoloTrack(int track);
    virtual void DeleteSoloTrack(int track);
    virtual void ResetSoloTrackOrder();
    virtual void InsertSoloTrack(int track);
    virtual void RemoveSoloTrack(int track);
    virtual bool IsTrackZoomSolo(int track);
    virtual int NumSoloTracks() const;
    virtual int DebugFlag() const;
    virtual int ScrollBack() const { return 0; }
    virtual void ScrollBack(int steps);
    virtual int ScrollAcross() const { return 0; }
    virtual void ScrollAcross(int steps);
    virtual int DigitalFlag() const { return 0; }
    virtual int BlastFlag() const { return 0; }
    virtual bool IsSaver() const;
    virtual void SaveScreen();
    virtual int TouchscreenLock() const;
    virtual void TouchscreenLock(int on);
    virtual void CustomSaverPCX(unsigned char *, unsigned long) {}
    virtual unsigned char *CustomSaverPCX() const { return nullptr; }
    virtual unsigned long CustomSaverPCXSize() const { return 0; }
    virtual void Initialize();
    virtual void Shutdown();
<<<<<<< HEAD
    // The draw semaphore (see the table above).
    RTXSemaphore *DrawSem() const { return drawSem; }
    // Takes the draw semaphore if it is free at once; true when taken.
    bool GetDrawSem();
    // Gives back the hold GetDrawSem took: the main screen may draw.
    void PutDrawSem();
    // Starts the screen saver now, or restarts its wait (counted until the
    // main screen's saver exists).
    virtual void SetSaver() { saverStarts.fetch_add(1, std::memory_order_relaxed); }
    virtual void ResetSaver() { saverResets.fetch_add(1, std::memory_order_relaxed); }
    int SaverStarts() const { return saverStarts.load(std::memory_order_relaxed); }
    // The service views of the main screen the panel's shifted keys work:
    // the debug view (shown, and its flag), the scroll back through the
    // debug output (steps, 999 to the end) and across it, and a saved copy
    // of the screen. Kept here until the views exist.
    virtual void ToggleVisible(bool on) { debugVisible.store(on, std::memory_order_relaxed); }
    bool DebugVisible() const { return debugVisible.load(std::memory_order_relaxed); }
    void DebugFlag(bool on) { debugFlag.store(on, std::memory_order_relaxed); }
    bool DebugFlag() const { return debugFlag.load(std::memory_order_relaxed); }
    virtual void ScrollBack(int steps) { lastScrollBack.store(steps, std::memory_order_relaxed); }
    virtual void ScrollAcross(int steps) { lastScrollAcross.store(steps, std::memory_order_relaxed); }
    int LastScrollBack() const { return lastScrollBack.load(std::memory_order_relaxed); }
    int LastScrollAcross() const { return lastScrollAcross.load(std::memory_order_relaxed); }
    virtual void SaveScreen() { screenSaves.fetch_add(1, std::memory_order_relaxed); }
    int ScreenSaves() const { return screenSaves.load(std::memory_order_relaxed); }
    int SaverResets() const { return saverResets.load(std::memory_order_relaxed); }
    // The transport state the main screen's transport view shows (kept
    // here until the view exists).
    virtual void ChangeTransportViewState(int state) { transportViewState.store(state, std::memory_order_relaxed); }
    int TransportViewState() const { return transportViewState.load(std::memory_order_relaxed); }

    // The five marks the main screen shows (mark-in, mark-out, reference,
    // record-in, record-out; invalid when unset), and whether the last
    // change was of mark-in or mark-out. Kept here until the screen draws
    // them; MarkStatusUpdates counts the updates.
    struct MarkStatus {
        SampleNumber in, out, ref, recIn, recOut;
        bool inOutChanged;
    };
    virtual void UpdateMarkStatus(SampleNumber in, SampleNumber out, SampleNumber ref, SampleNumber recIn,
                                  SampleNumber recOut, bool inOutChanged);
    MarkStatus LastMarkStatus() const;
    int MarkStatusUpdates() const { return markStatusUpdates.load(std::memory_order_relaxed); }
    // The scale and status area must be redrawn (counted until the main
    // screen exists).
    virtual void ChangeScale() { scaleChanges.fetch_add(1, std::memory_order_relaxed); }
    int ScaleChanges() const { return scaleChanges.load(std::memory_order_relaxed); }
    // A macro (0 to 7) started or ended recording or playing. Kept, as one
    // word, until the main screen draws the macro status.
    struct MacroStatus {
        int macro, playing, recording;
    };
    virtual void UpdateMacroStatus(int macro, int playing, int recording)
    {
        macroStatus.store(unsigned(macro & 0xFF) | (playing ? 0x100u : 0u) | (recording ? 0x200u : 0u),
                          std::memory_order_relaxed);
    }
    MacroStatus LastMacroStatus() const
    {
        const unsigned w = macroStatus.load(std::memory_order_relaxed);
        return {int(w & 0xFF), int((w >> 8) & 1), int((w >> 9) & 1)};
    }
    // The locate points must be redrawn (counted until the main screen
    // exists).
    virtual void ChangePoints() { pointChanges.fetch_add(1, std::memory_order_relaxed); }
    int PointChanges() const { return pointChanges.load(std::memory_order_relaxed); }
    // Shows (non-zero) or hides the main page's busy indicator; kept here
    // until the page draws it.
    virtual void ShowSystemDialog(int busy) { systemDialog.store(busy, std::memory_order_relaxed); }
    int SystemDialogShown() const { return systemDialog.load(std::memory_order_relaxed); }

    // The song semaphore: guards a song's locate-point list between the
    // data model and the display (owner-recursive). It belongs to the class,
    // not to the facade object, so it can be taken before the facade is made
    // and after it is gone; it lives as long as the program.
    static RTXSemaphore *SongSem();
    // Hands the on-screen dialog view back to the main dialog (the root
    // page redraws). The view is drawn with the screen; until then the
    // calls are counted.
    static void OutToMainDialog();
    static long OutToMainDialogCalls();
    // The display's default vertical zoom level for a new song.
    virtual unsigned char DefaultVertZoom() const;

    // The main page's on-screen keyboard view: every text field switches it
    // on when made and off when destroyed. Kept as a switch (its state and
    // how often it was switched) until the page draws the view; it belongs
    // to the class, so a field works without a facade.
    static void ShowKeyboardView(int on);
    static int KeyboardView();
    static long KeyboardViewSwitches();

    // One logical track's peak level for the main screen's meters.
    virtual void UpdatePeakLevel(int track, long level);
    long PeakLevel(int track) const;
    // Asks the main screen to redraw the given tracks; the requests gather
    // in ChangedTracks until the screen takes them.
=======
    virtual void Animate();
    virtual void SetSkin(int skin);
    virtual void LabelColour(int colour);
    virtual void WaveFormColour(int colour);
    virtual void NumMeters(int count);
    virtual void CursorPosition(int position);
    virtual void ExpandTrackViewLeft(int on);
    virtual void ExpandTrackViewRight(int on);
>>>>>>> g01
    virtual void ChangeTracks(LogicalChannelMask tracks);
    virtual void ChangePoints();
    virtual void ChangeNames();
    virtual void ChangeScale();
    virtual void ChangeStatus();
    virtual void ChangeOrder() {}
    virtual void SyncDrift(int) {}
    virtual int HorzZoom(int zoom);
    virtual int VertZoom(int zoom, int redraw);
    virtual void VertScroll(int top);
    virtual void SetFirstTrack(int first, int count);
    virtual void DebugFlag(int on);
    virtual void RefillDebugList() {}
    virtual void ClearWinDebugList() {}
    virtual void DebugScroll(int) {}
    virtual void DigitalFlag(int) {}
    virtual void BlastFlag(int) {}
    virtual void SetSaver();
    virtual void ResetSaver();
    virtual void CaptureScreenFlag(int) {}

    // The forward table, one row per GrafixForward (tests read it).
    static const GrafixForwardRow &ForwardRow(GrafixForward op);

protected:
    Grafix();

private:
    // The one forwarding function: see the contract and the table.
    template <class Call>
    static int Forward(GrafixForward op, int argument, Call &&call);
    static void TellLink(int subCode, int value);
    static void StopSaver();

    RTXSemaphore *drawSem;
<<<<<<< HEAD
    mutable CheckedMutex screenMutex;
    long peakLevels[48] GUARDED_BY(screenMutex) = {};
    LogicalChannelMask changedTracks GUARDED_BY(screenMutex);
    std::vector<int> soloTracks GUARDED_BY(screenMutex);
    Flashes flashes GUARDED_BY(screenMutex);
    TransportLights transport GUARDED_BY(screenMutex);
    TrackStatus trackStatus GUARDED_BY(screenMutex);
    std::atomic<int> peakHoldTime{0};
    std::atomic<int> clipHoldTime{0};
    std::atomic<int> clockMode{0};
    std::atomic<int> touchscreenLock{0};
    MarkStatus markStatus GUARDED_BY(screenMutex){SampleNumber::Invalid(), SampleNumber::Invalid(),
                                                  SampleNumber::Invalid(), SampleNumber::Invalid(),
                                                  SampleNumber::Invalid(), false};
    std::atomic<int> markStatusUpdates{0};
    std::atomic<int> scaleChanges{0};
    std::atomic<unsigned> macroStatus{0};
    std::atomic<int> pointChanges{0};
    std::atomic<int> systemDialog{0};
    std::atomic<int> zoomSoloShown{0};
    std::atomic<int> vertZoomSolo{0};
    std::atomic<int> statusChanges{0};
    std::atomic<int> shownProject{0};
    std::string shownProjectName GUARDED_BY(screenMutex);
    std::atomic<int> topTrack{0};
    std::atomic<int> vertZoom{0};
    std::atomic<int> horzZoom{0};
    std::atomic<int> viewableTracks{24};
=======
    RTXSemaphore *updateTracksSem;
>>>>>>> g01
};

// Null until Init or Create; cleared when the facade is deleted.
extern Grafix *theGrafix;
