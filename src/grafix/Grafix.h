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
#include <functional>
#include <memory>
#include <string>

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
    // What Init makes the main window with: the screen, its size, its title
    // and the skin. The shell installs the screen's own window before
    // start-up; without a maker Init makes a grafix::HeadlessMainWindow
    // (units and tests of the layers below the screen's views).
    using WindowMaker = std::function<std::unique_ptr<MORVAMainWindow>(platform::Screen *screen, int width, int height,
                                                                       const std::string &title, int skin)>;
    static void InstallWindowMaker(WindowMaker maker);
    // What Init makes the splash window with, right after the main window:
    // the screen, its size, the title "SplashScreen" and the main window.
    // Without one Init makes a grafix::HeadlessSplashWindow.
    using SplashMaker = std::function<std::unique_ptr<SplashWindow>(platform::Screen *screen, int width, int height,
                                                                    const std::string &title, MORVAMainWindow *main)>;
    static void InstallSplashMaker(SplashMaker maker);
    static SplashWindow *Splash();
    // Installs the main page view (null for none) and wakes the animator,
    // which sleeps while no page view animates.
    static void InstallPageView(MainPageView *page);
    // Whether anything animates: the page view (its cursor, meters and
    // the splash window's saver) while one is installed.
    static bool Animating();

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
    virtual void Animate();
    virtual void SetSkin(int skin);
    virtual void LabelColour(int colour);
    virtual void WaveFormColour(int colour);
    virtual void NumMeters(int count);
    virtual void CursorPosition(int position);
    virtual void ExpandTrackViewLeft(int on);
    virtual void ExpandTrackViewRight(int on);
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
    RTXSemaphore *updateTracksSem;
};

// Null until Init or Create; cleared when the facade is deleted.
extern Grafix *theGrafix;
