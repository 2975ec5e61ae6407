// The display facade: the full-screen graphics layer as the rest of the
// system sees it. Start-up prepares the layer (Init); the application makes
// the facade (Create) and takes its draw semaphore before it schedules the
// controller, and initialises it and gives the semaphore back last of all.
// Units and tests without a screen have no facade, so every caller must cope
// with a null theGrafix; shut-down takes it down first (Quit).
//
// The draw semaphore ("GFX::Draw", owner-recursive, free when made) is held
// by whoever may not be interrupted by a redraw:
//   | holder                     | when                                      |
//   | the application's start-up | from Create to PutDrawSem at its end      |
//   | the controller's start-up  | all of Controller::Initialize             |
//   | the main screen            | around each redraw of the model           |
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/ThreadSafety.h"

namespace platform {
class Message;
}
class RTXSemaphore;

class Grafix {
public:
    virtual ~Grafix();
    Grafix(const Grafix &) = delete;
    Grafix &operator=(const Grafix &) = delete;

    // Prepares the graphics layer (display modes, windows); 0.
    static int Init();
    // Makes the facade and sets theGrafix (once; a second call returns the
    // facade already made).
    static Grafix *Create(int mode);
    // Shuts the facade down through Shutdown and deletes it.
    static void Quit();
    // Passes a mouse-moved message to the main screen; nothing while the
    // facade does not exist.
    static void HandleMouseMessage(platform::Message *message);

    virtual void Initialize();
    virtual void Shutdown();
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
    virtual void ChangeTracks(LogicalChannelMask tracks);
    LogicalChannelMask ChangedTracks() const;

    // The main screen's ordered list of zoom-solo tracks (each track at most
    // once, in the order they were added).
    int NumSoloTracks() const;
    void AddSoloTrack(int track);
    void DeleteSoloTrack(int track);
    void ResetSoloTrackOrder();
    // The track at a place of the list, -1 past its end.
    int SoloTrack(int index) const;

    // ---- what the controller's LCD and light updates tell the screen ----
    // The three blink flags the screen's own blinking follows.
    struct Flashes {
        int slow = 0, fast = 0, pulse = 0;
    };
    virtual void FlashFlag(int slow, int fast, int pulse);
    Flashes FlashFlags() const;
    // The five transport lights.
    struct TransportLights {
        int rewind = 0, fastForward = 0, play = 0, stop = 0, record = 0;
    };
    virtual void UpdateTransport(int rewind, int fastForward, int play, int stop, int record);
    TransportLights Transport() const;
    // Clears the held peak of a track's screen meter (-1: all); the peak
    // and clip hold times (preference values).
    virtual void ResetPeaks(int track);
    virtual void PeakHoldTime(int time) { peakHoldTime.store(time, std::memory_order_relaxed); }
    virtual void ClipHoldTime(int time) { clipHoldTime.store(time, std::memory_order_relaxed); }
    int PeakHoldTime() const { return peakHoldTime.load(std::memory_order_relaxed); }
    int ClipHoldTime() const { return clipHoldTime.load(std::memory_order_relaxed); }
    // The main page's clock (the preference's mode: 0 off, 1 24-hour, 2
    // 12-hour) and the touchscreen lock (touches are ignored while set).
    virtual void ClockDisplayOnFlag(int mode) { clockMode.store(mode, std::memory_order_relaxed); }
    int ClockDisplayOnFlag() const { return clockMode.load(std::memory_order_relaxed); }
    virtual void TouchscreenLock(int on) { touchscreenLock.store(on, std::memory_order_relaxed); }
    int TouchscreenLock() const { return touchscreenLock.load(std::memory_order_relaxed); }
    // The logical track masks the screen shows per track (an invalid mask
    // shows nothing of its kind) and the zoom-solo flag.
    struct TrackStatus {
        LogicalChannelMask recording, armed, solo, offline, clips, edit, select;
        int zoomSolo = 0;
        long updates = 0;
    };
    virtual void UpdateTrackStatus(LogicalChannelMask recording, LogicalChannelMask armed, LogicalChannelMask solo,
                                   LogicalChannelMask offline, LogicalChannelMask clips, LogicalChannelMask edit,
                                   LogicalChannelMask select, int zoomSolo);
    TrackStatus TrackStatusShown() const;

    // The main screen's zoom-solo display, and its vertical zoom onto the
    // zoom-soloed tracks, on or off.
    virtual void ZoomSolo(int on) { zoomSoloShown.store(on, std::memory_order_relaxed); }
    int ZoomSolo() const { return zoomSoloShown.load(std::memory_order_relaxed); }
    virtual void VertZoomSolo(int on) { vertZoomSolo.store(on, std::memory_order_relaxed); }
    int VertZoomSolo() const { return vertZoomSolo.load(std::memory_order_relaxed); }

    // ---- the project view (kept here until the main screen draws it) ----
    // The status area must be redrawn (counted).
    virtual void ChangeStatus() { statusChanges.fetch_add(1, std::memory_order_relaxed); }
    int StatusChanges() const { return statusChanges.load(std::memory_order_relaxed); }
    // The project number and name the screen shows.
    virtual void UpdateProjectInfo(int project, const char *name);
    int ShownProject() const { return shownProject.load(std::memory_order_relaxed); }
    std::string ShownProjectName() const;
    // The first track shown, the vertical zoom (`redraw` non-zero: redraw
    // at once) and the horizontal zoom.
    virtual void CurTopTrack(int track) { topTrack.store(track, std::memory_order_relaxed); }
    int CurTopTrack() const { return topTrack.load(std::memory_order_relaxed); }
    virtual void VertZoom(int level, int /*redraw*/) { vertZoom.store(level, std::memory_order_relaxed); }
    int VertZoom() const { return vertZoom.load(std::memory_order_relaxed); }
    virtual void HorzZoom(int level) { horzZoom.store(level, std::memory_order_relaxed); }
    int HorzZoom() const { return horzZoom.load(std::memory_order_relaxed); }
    // The sync drift the screen shows (samples; 0 clears it).
    virtual void SyncDrift(int drift) { syncDrift.store(drift, std::memory_order_relaxed); }
    int SyncDrift() const { return syncDrift.load(std::memory_order_relaxed); }
    // The number of tracks the screen shows.
    virtual void NumViewableTracks(int count) { viewableTracks.store(count, std::memory_order_relaxed); }
    int NumViewableTracks() const { return viewableTracks.load(std::memory_order_relaxed); }

    int Mode() const { return mode; }
    bool Initialized() const { return initialized; }
    // Times the draw semaphore was signalled.
    long DrawSignals() const { return drawSignals; }

protected:
    explicit Grafix(int mode);

private:
    std::atomic<int> saverStarts{0};
    std::atomic<int> saverResets{0};
    std::atomic<bool> debugVisible{false};
    std::atomic<bool> debugFlag{false};
    std::atomic<int> lastScrollBack{0};
    std::atomic<int> lastScrollAcross{0};
    std::atomic<int> screenSaves{0};
    std::atomic<int> transportViewState{0};
    int mode;
    bool initialized = false;
    long drawSignals = 0;
    RTXSemaphore *drawSem;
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
    std::atomic<int> pointChanges{0};
    std::atomic<int> systemDialog{0};
    std::atomic<int> zoomSoloShown{0};
    std::atomic<int> vertZoomSolo{0};
    std::atomic<int> statusChanges{0};
    std::atomic<int> shownProject{0};
    std::string shownProjectName GUARDED_BY(screenMutex);
    std::atomic<int> topTrack{0};
    std::atomic<int> syncDrift{0};
    std::atomic<int> vertZoom{0};
    std::atomic<int> horzZoom{0};
    std::atomic<int> viewableTracks{24};
};

// Null until Grafix::Create.
extern Grafix *theGrafix;
