// A main page view, main window and splash window for tests: each records
// every call it gets (one line "Name(arg,arg)" in order) and keeps what the
// screen would show (peak levels, changed tracks, the zoom-solo order,
// flashes, transport lights, track and mark status, zoom, scroll, project,
// ...). A RecordingScreen installs all three for its lifetime: without it
// the facade keeps nothing. Safe from any thread (one lock each).
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "grafix/Grafix.h"
#include "grafix/MainPageView.h"

namespace morva::test {

// The ordered log that the recording classes below share by inheritance. Derived classes guard
// their own state with the same mutex. It is not recursive, so code that already holds it must not
// call Note, Calls, Count or Clear.
class CallLog {
public:
    void Note(std::string line)
    {
        std::lock_guard<std::mutex> g(mutex);
        calls.push_back(std::move(line));
    }
    // Gives a copy, so a test can walk through it while other threads go on adding lines.
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> g(mutex);
        return calls;
    }
    // Counts the lines that begin with the prefix, since rfind from position 0 can match only
    // there. "VertZoom" therefore also counts "VertZoomSolo(3)", while "VertZoom(" does not.
    int Count(const std::string &prefix) const
    {
        std::lock_guard<std::mutex> g(mutex);
        return int(
            std::count_if(calls.begin(), calls.end(), [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }));
    }
    // Empties the log only. Values that a derived class keeps, such as peaks or the solo order,
    // stay as they are.
    void Clear()
    {
        std::lock_guard<std::mutex> g(mutex);
        calls.clear();
    }

protected:
    mutable std::mutex mutex;
    std::vector<std::string> calls;
};

// Builds a log line from numeric arguments. Each is converted to long long, so a bool shows as 1
// or 0: Call("SetTracksViewWidth", true, false, true) gives "SetTracksViewWidth(1,0,1)". Text
// cannot go through here and is joined by the callers themselves.
template <class... A>
std::string Call(const char *name, A... args)
{
    std::string line = std::string(name) + "(";
    bool first = true;
    auto add = [&](long long v) {
        line += (first ? "" : ",") + std::to_string(v);
        first = false;
    };
    (add((long long)args), ...);
    return line + ")";
}

// Most setters store the value with Set and then log the call with Note, taking the lock twice. In
// that order, a test that sees the line in the log finds the value already stored. Plain getters
// are not logged, so the log holds what the page was told and not what it was asked.
class RecordingPageView : public MainPageView, public CallLog {
    // Runs fn under the lock and returns its result by value. The lambdas passed in return copies,
    // so no reference to guarded state gets out after the lock is released.
    template <class Fn>
    auto Get(Fn fn) const -> decltype(fn())
    {
        std::lock_guard<std::mutex> g(mutex);
        return fn();
    }
    // Runs a change under the lock. Several assignments in one fn become visible together; fn must
    // not call Note or Get, which would take the same mutex again.
    template <class Fn>
    void Set(Fn fn)
    {
        std::lock_guard<std::mutex> g(mutex);
        fn();
    }

public:
    struct Flashes {
        int slow = 0, fast = 0, pulse = 0;
    };
    struct TransportLights {
        int rewind = 0, fastForward = 0, play = 0, stop = 0, record = 0;
    };
    // The masks are kept here because the log line of UpdateTrackStatus carries only the zoom
    // value. The updates count lets a test tell a repeated call with equal values from no call at
    // all.
    struct TrackStatus {
        LogicalChannelMask recording, armed, solo, offline, clips, edit, select;
        int zoomSolo = 0;
        long updates = 0;
    };
    // The marks stay invalid until the first UpdateMarkStatus. inOutChanged holds the redraw
    // argument of the latest call.
    struct MarkStatus {
        SampleNumber in = SampleNumber::Invalid(), out = SampleNumber::Invalid(), ref = SampleNumber::Invalid(),
                     recIn = SampleNumber::Invalid(), recOut = SampleNumber::Invalid();
        bool inOutChanged = false;
        long updates = 0;
    };

    // ---- what the page keeps (read by the tests) ----
    long PeakLevel(int track) const
    {
        // Tracks count from 0 to 47; one outside that range reads as 0, the same as a track with
        // no peak.
        return Get([&] { return track >= 0 && track < 48 ? peaks[track] : 0; });
    }
    // Collects the tracks of all ChangeTracks calls so far. Bits are only added, and Clear does
    // not reset them, so a test that needs a fresh mask needs a fresh view.
    LogicalChannelMask ChangedTracks() const
    {
        return Get([&] { return changed; });
    }
    int SoloTrack(int index) const
    {
        // The index is a place in the order of adding, not a track number. After AddSoloTrack(5)
        // and AddSoloTrack(2), index 0 gives 5, index 1 gives 2 and index 2 gives -1.
        return Get([&] { return index >= 0 && index < int(solo.size()) ? solo[size_t(index)] : -1; });
    }
    Flashes FlashFlags() const
    {
        return Get([&] { return flashes; });
    }
    TransportLights Transport() const
    {
        return Get([&] { return transport; });
    }
    TrackStatus TrackStatusShown() const
    {
        return Get([&] { return trackStatus; });
    }
    MarkStatus LastMarkStatus() const
    {
        return Get([&] { return marks; });
    }
    std::string ShownProjectName() const
    {
        return Get([&] { return projectName; });
    }
    int ShownProject() const
    {
        return Get([&] { return project; });
    }
    int PeakHoldTimeShown() const
    {
        return Get([&] { return peakHold; });
    }
    int ClipHoldTimeShown() const
    {
        return Get([&] { return clipHold; });
    }
    int ClockMode() const
    {
        return Get([&] { return clockMode; });
    }
    int KeyboardView() const
    {
        return Get([&] { return keyboard; });
    }
    int SystemDialogShown() const
    {
        return Get([&] { return systemDialog ? 1 : 0; });
    }
    int TransportViewState() const
    {
        return Get([&] { return transportView; });
    }
    int LastScrollBack() const
    {
        return Get([&] { return scrollBack; });
    }
    int LastScrollAcross() const
    {
        return Get([&] { return scrollAcross; });
    }
    int VertZoomSoloShown() const
    {
        return Get([&] { return vertZoomSolo; });
    }
    // Gives -1 until SetFirstTrack has been called, which tells "never set" from track 0.
    int FirstMeterTrack() const
    {
        return Get([&] { return firstTrack; });
    }

    // ---- MainPageView ----
    void Animate(int *position) override { Note(Call("Animate", position ? *position : -1)); }
    void ResolutionChanging() override { Note("ResolutionChanging()"); }
    // The rectangle itself is not logged, only the result of its IsValid().
    void SetSkin(int skin, grafix::PageRect frame) override { Note(Call("SetSkin", skin, frame.IsValid())); }
    void LabelColour(int c) override { Note(Call("LabelColour", c)); }
    void WaveFormColour(int c) override { Note(Call("WaveFormColour", c)); }
    void NumMeters(int n) override { Note(Call("NumMeters", n)); }
    void CursorPosition(int n) override { Note(Call("CursorPosition", n)); }
    bool ExpandedLeftView() override
    {
        return Get([&] { return expandLeft; });
    }
    bool ExpandedRightView() override
    {
        return Get([&] { return expandRight; });
    }
    void SetTracksViewWidth(bool left, bool right, bool move) override
    {
        // The move argument is not kept; it shows only in the log line.
        Set([&] { expandLeft = left, expandRight = right; });
        Note(Call("SetTracksViewWidth", left, right, move));
    }
    int HorzZoom() override
    {
        return Get([&] { return horzZoom; });
    }
    int HorzZoom(int z) override
    {
        // Logs the value asked for, before the limit: HorzZoom(20) is logged as 20 but stores and
        // returns 12. There is no lower limit, so a negative value is kept as it is.
        Note(Call("HorzZoom", z));
        // The page's own limit: what it sets is what it answers.
        return Get([&] { return horzZoom = std::min(z, kMaxHorzZoom); });
    }
    int VertZoom() override
    {
        return Get([&] { return vertZoom; });
    }
    // Unlike HorzZoom, this one has no limit: the value given is stored and returned. redraw is
    // only logged.
    int VertZoom(int z, int redraw) override
    {
        Note(Call("VertZoom", z, redraw));
        return Get([&] { return vertZoom = z; });
    }
    void VertZoomSolo(int z) override
    {
        Set([&] { vertZoomSolo = z; });
        Note(Call("VertZoomSolo", z));
    }
    // Writes the same topTrack as CurTopTrack does, so either call moves the range that
    // IsTrackOnScreen tests; only the log tells them apart.
    void VertScrollTracksView(int top) override
    {
        Set([&] { topTrack = top; });
        Note(Call("VertScrollTracksView", top));
    }
    int CurTopTrack() const override
    {
        return Get([&] { return topTrack; });
    }
    void CurTopTrack(int t) override
    {
        Set([&] { topTrack = t; });
        Note(Call("CurTopTrack", t));
    }
    void SetFirstTrack(int first, int count) override
    {
        Set([&] { firstTrack = first; });
        Note(Call("SetFirstTrack", first, count));
    }
    int NumViewableTracks() const override
    {
        return Get([&] { return viewable; });
    }
    // A new track count also puts the view back to track 0, so a caller that wants another top
    // track must set it after this call.
    void NumViewableTracks(int n) override
    {
        Set([&] { viewable = n, topTrack = 0; });
        Note(Call("NumViewableTracks", n));
    }
    int NumVisibleTracks() const override
    {
        return Get([&] { return viewable; });
    }
    bool IsTrackOnScreen(int t) override
    {
        // The range excludes its end: with topTrack 8 and 24 viewable tracks, 8 to 31 are on
        // screen and 32 is not.
        return Get([&] { return t >= topTrack && t < topTrack + viewable; });
    }
    void ChangeTracks(LogicalChannelMask tracks) override
    {
        Set([&] { changed |= tracks; });
        // The line does not name the tracks; ChangedTracks gives the collected mask.
        Note("ChangeTracks()");
    }
    void ChangePoints() override { Note("ChangePoints()"); }
    void ChangeNames() override { Note("ChangeNames()"); }
    void ChangeScale() override { Note("ChangeScale()"); }
    void ChangeStatus() override { Note("ChangeStatus()"); }
    int ZoomSolo() override
    {
        return Get([&] { return zoomSolo; });
    }
    // This flag and the solo list are independent: switching it neither fills nor empties the
    // list, and IsTrackZoomSolo looks at the list alone.
    void ZoomSolo(int on) override
    {
        Set([&] { zoomSolo = on; });
        Note(Call("ZoomSolo", on));
    }
    bool IsTrackZoomSolo(int t) override
    {
        return Get([&] { return std::find(solo.begin(), solo.end(), t) != solo.end(); });
    }
    int NumSoloTracks() override
    {
        return Get([&] { return int(solo.size()); });
    }
    void AddSoloTrack(int t) override
    {
        // A track already in the list keeps its place and is not added twice, so NumSoloTracks
        // counts distinct tracks. The call is logged either way.
        Set([&] {
            if (std::find(solo.begin(), solo.end(), t) == solo.end())
                solo.push_back(t);
        });
        Note(Call("AddSoloTrack", t));
    }
    void DeleteSoloTrack(int t) override
    {
        // The other tracks keep their order and move up to close the gap. A track that is not in
        // the list changes nothing.
        Set([&] { solo.erase(std::remove(solo.begin(), solo.end(), t), solo.end()); });
        Note(Call("DeleteSoloTrack", t));
    }
    // This call and RemoveSoloTrack are only logged; the order read through SoloTrack and
    // NumSoloTracks comes from AddSoloTrack, DeleteSoloTrack and ResetSoloTrackOrder.
    void InsertSoloTrack(int t) override { Note(Call("InsertSoloTrack", t)); }
    void RemoveSoloTrack(int t) override { Note(Call("RemoveSoloTrack", t)); }
    void ResetSoloTrackOrder() override
    {
        Set([&] { solo.clear(); });
        Note("ResetSoloTrackOrder()");
    }
    int DebugFlag() const override
    {
        return Get([&] { return debug; });
    }
    void DebugFlag(int on) override
    {
        Set([&] { debug = on; });
        Note(Call("DebugFlag", on));
    }
    void ScrollBack(int n) override
    {
        Set([&] { scrollBack = n; });
        Note(Call("ScrollBack", n));
    }
    void ScrollAcross(int n) override
    {
        Set([&] { scrollAcross = n; });
        Note(Call("ScrollAcross", n));
    }
    void FlashFlag(int slow, int fast, int pulse) override
    {
        Set([&] { flashes = Flashes{slow, fast, pulse}; });
        Note(Call("FlashFlag", slow, fast, pulse));
    }
    void HandleMouseMovedMessage(platform::Message *) override { Note("HandleMouseMovedMessage()"); }
    void ShowSystemDialog(bool on) override
    {
        Set([&] { systemDialog = on; });
        Note(Call("ShowSystemDialog", on));
    }
    void ShowKeyboardView(int on) override
    {
        Set([&] { keyboard = on; });
        Note(Call("ShowKeyboardView", on));
    }
    bool BackgroundTaskLCDOnFlag() override
    {
        return Get([&] { return backgroundBar; });
    }
    void BackgroundTaskLCDOnFlag(bool on) override
    {
        // The check comes before Set, so the facade is asked while this view's own mutex is free.
        CheckDrawSem();
        Set([&] { backgroundBar = on; });
        Note(Call("BackgroundTaskLCDOnFlag", on));
    }
    void BackgroundTaskMsg(int line, const char *text) override
    {
        CheckDrawSem();
        Note(Call("BackgroundTaskMsg", line) + (text ? text : ""));
    }
    int BackgroundTaskPercent() override
    {
        return Get([&] { return percent; });
    }
    void BackgroundTaskPercent(int p) override
    {
        CheckDrawSem();
        Set([&] { percent = p; });
        Note(Call("BackgroundTaskPercent", p));
    }
    void ResetPeaks(int track) override
    {
        // A negative track clears all 48 peaks, 5 clears only track 5, and 48 or more clears none.
        Set([&] {
            for (int t = 0; t < 48; ++t)
                if (track < 0 || track == t)
                    peaks[t] = 0;
        });
        Note(Call("ResetPeaks", track));
    }
    void PeakHoldTime(int t) override
    {
        Set([&] { peakHold = t; });
        Note(Call("PeakHoldTime", t));
    }
    void ClipHoldTime(int t) override
    {
        Set([&] { clipHold = t; });
        Note(Call("ClipHoldTime", t));
    }
    void SetClockMode(int mode) override
    {
        Set([&] { clockMode = mode; });
        Note(Call("SetClockMode", mode));
    }
    void UpdateTransport(int rewind, int fastForward, int play, int stop, int record) override
    {
        Set([&] { transport = TransportLights{rewind, fastForward, play, stop, record}; });
        Note(Call("UpdateTransport", rewind, fastForward, play, stop, record));
    }
    void UpdateTrackStatus(LogicalChannelMask recording, LogicalChannelMask armed, LogicalChannelMask soloed,
                           LogicalChannelMask offline, LogicalChannelMask clips, LogicalChannelMask edit,
                           LogicalChannelMask select, int zoom) override
    {
        // The new status is built under the lock because it takes the old updates count and adds
        // one. Outside it, two threads could read the same count and lose an update.
        Set([&] {
            trackStatus =
                TrackStatus{recording, armed, soloed, offline, clips, edit, select, zoom, trackStatus.updates + 1};
        });
        Note(Call("UpdateTrackStatus", zoom));
    }
    void UpdateIOStatus(int format, int wire) override { Note(Call("UpdateIOStatus", format, wire)); }
    void UpdateMarkStatus(SampleNumber in, SampleNumber out, SampleNumber ref, SampleNumber recIn, SampleNumber recOut,
                          bool redraw) override
    {
        // The count is carried over from the old value as in UpdateTrackStatus. The five positions
        // are kept but not logged.
        Set([&] { marks = MarkStatus{in, out, ref, recIn, recOut, redraw, marks.updates + 1}; });
        Note(Call("UpdateMarkStatus", redraw));
    }
    void UpdateLinkStatus(int on, int id, int soloed, int soloID) override
    {
        Note(Call("UpdateLinkStatus", on, id, soloed, soloID));
    }
    void UpdateProjectInfo(int p, const char *name) override
    {
        // A null name is stored as an empty string, since a std::string cannot be made from null.
        // The log line has only the number; the name is read through ShownProjectName.
        Set([&] { project = p, projectName = name ? name : ""; });
        Note(Call("UpdateProjectInfo", p));
    }
    void UpdateMacroStatus(int m, int playing, int recording) override
    {
        Note(Call("UpdateMacroStatus", m, playing, recording));
    }
    void UpdateMenuStatus(int entry) override { Note(Call("UpdateMenuStatus", entry)); }
    void UpdatePeakLevel(int track, long level) override
    {
        // A track outside 0 to 47 leaves the peaks alone, yet the call is still logged. The level
        // replaces the old one even when it is lower, so this is the last level given and not a
        // maximum.
        Set([&] {
            if (track >= 0 && track < 48)
                peaks[track] = level;
        });
        Note(Call("UpdatePeakLevel", track, level));
    }
    void UpdateText(const char *a, const char *b) override
    {
        // Joined by hand because Call takes numbers only. Null texts show as empty, so two nulls
        // give "UpdateText(,)".
        Note(std::string("UpdateText(") + (a ? a : "") + "," + (b ? b : "") + ")");
    }
    void UpdateCursor(int column, int row, bool visible) override { Note(Call("UpdateCursor", column, row, visible)); }
    void PressButton(int key) override { Note(Call("PressButton", key)); }
    // The second argument tells the two overloads apart in the log: "PressButton(5)" against
    // "PressButton(5,1)". A count of "PressButton(5" takes in both, and keys such as 50 too.
    void PressButton(int key, bool latched) override { Note(Call("PressButton", key, latched)); }
    void OutToMainDialog() override { Note("OutToMainDialog()"); }
    void ChangeTransportViewState(int state) override
    {
        Set([&] { transportView = state; });
        Note(Call("ChangeTransportViewState", state));
    }
    void NoiseFloorThreshold(int level) override { Note(Call("NoiseFloorThreshold", level)); }

    // The highest value HorzZoom stores; public, so tests can compare with it.
    static constexpr int kMaxHorzZoom = 12;

    // Changes of the background-task bar made without the facade's draw
    // semaphore held by the caller.
    int BarChangesOutsideDrawSem() const { return barOutsideDrawSem.load(); }

private:
    // Counts the change instead of failing on the spot, so a test can check the total at its end.
    // With no facade there is no semaphore to hold, and nothing is counted.
    void CheckDrawSem()
    {
        if (theGrafix && !theGrafix->HoldsDrawSem())
            barOutsideDrawSem.fetch_add(1);
    }

    // Atomic because CheckDrawSem and its reader work without the mutex.
    std::atomic<int> barOutsideDrawSem{0};
    long peaks[48] = {};
    // A default mask here is the starting point that ChangeTracks adds to.
    LogicalChannelMask changed;
    std::vector<int> solo;
    Flashes flashes;
    TransportLights transport;
    TrackStatus trackStatus;
    MarkStatus marks;
    std::string projectName;
    int project = 0, peakHold = 0, clipHold = 0, clockMode = 0, keyboard = 0, transportView = 0;
    int scrollBack = 0, scrollAcross = 0, vertZoomSolo = 0, firstTrack = -1;
    // These values are what the getters answer before any setter is called: vertical zoom 6 and 24
    // viewable tracks from track 0, so tracks 0 to 23 start on screen.
    int horzZoom = 0, vertZoom = 6, topTrack = 0, viewable = 24, zoomSolo = 0, debug = 0, percent = 0;
    bool systemDialog = false, backgroundBar = false, expandLeft = false, expandRight = false;
};

// Apart from the touchscreen lock value, this window keeps no state: its calls are seen only in
// the log, and sizes and positions are not applied to anything.
class RecordingMainWindow : public MORVAMainWindow, public CallLog {
public:
    void Initialize() override { Note("Initialize()"); }
    void SaveScreen() override { Note("SaveScreen()"); }
    // Read from an atomic rather than under the log's mutex, so it never waits for a thread that
    // is using the log.
    int TouchscreenLock() const override { return lock.load(); }
    void TouchscreenLock(int on) override
    {
        lock.store(on);
        Note(Call("TouchscreenLock", on));
    }
    // Always succeeds and holds nothing: it is only logged, so it neither blocks another thread
    // nor needs an Unlock to follow. Tests can compare the counts of the two lines.
    bool Lock() override
    {
        Note("Lock()");
        return true;
    }
    void Unlock() override { Note("Unlock()"); }
    void MoveTo(int x, int y) override { Note(Call("MoveTo", x, y)); }
    void SetSizeLimits(int a, int b, int c, int d) override { Note(Call("SetSizeLimits", a, b, c, d)); }
    void ResizeTo(int w, int h) override { Note(Call("ResizeTo", w, h)); }
    void Show() override { Note("Show()"); }

private:
    std::atomic<int> lock{0};
};

// Keeps one flag, whether the saver is on, next to the log. SetSaver and DisableSaver change the
// flag before they log, so a thread that sees the line also finds the new state.
class RecordingSplashWindow : public SplashWindow, public CallLog {
public:
    void Animate() override { Note("Animate()"); }
    bool IsSaver() const override { return saver.load(); }
    void SetSaver() override
    {
        saver.store(true);
        Note("SetSaver()");
    }
    // Leaves the saver flag alone; after SetSaver and ResetSaver, IsSaver still answers true until
    // DisableSaver.
    void ResetSaver() override { Note("ResetSaver()"); }
    void DisableSaver() override
    {
        saver.store(false);
        Note("DisableSaver()");
    }
    void ResizeTo(int w, int h) override { Note(Call("ResizeTo", w, h)); }
    void Show() override { Note("Show()"); }
    void Hide() override { Note("Hide()"); }
    // Counted from the log, so Clear also sets this and SaverResets back to zero. Repeated starts
    // count each time, even if the saver was already on.
    int SaverStarts() const { return Count("SetSaver()"); }
    int SaverResets() const { return Count("ResetSaver()"); }

private:
    std::atomic<bool> saver{false};
};

// Installs a recording page view and recording windows for its lifetime;
// puts back what was installed before.
class RecordingScreen {
public:
    // The installed pointers are saved before the body replaces them. By then all three recorders
    // are fully built, so the facade never gets a pointer to an unfinished one.
    RecordingScreen() : oldPage(gMainPageView), oldMain(Grafix::MainWindow()), oldSplash(Grafix::Splash())
    {
        Grafix::InstallPageView(&page);
        Grafix::InstallWindows(&main, &splash);
    }
    // The destructor body runs before the members are destroyed, so the facade stops pointing at
    // the recorders while they still exist. Nested screens must end in reverse order, or an outer
    // one that ends first leaves the inner one to put back a pointer to a dead object.
    ~RecordingScreen()
    {
        Grafix::InstallPageView(oldPage);
        Grafix::InstallWindows(oldMain, oldSplash);
    }
    // A copy would save the same old pointers and put them back at its own end, removing this
    // screen's recorders while it is still in use.
    RecordingScreen(const RecordingScreen &) = delete;
    RecordingScreen &operator=(const RecordingScreen &) = delete;

    RecordingPageView page;
    RecordingMainWindow main;
    RecordingSplashWindow splash;

private:
    // Borrowed pointers: they are put back but never deleted, so what they point to must outlive
    // this object.
    MainPageView *oldPage;
    MORVAMainWindow *oldMain;
    SplashWindow *oldSplash;
};

}  // namespace morva::test
