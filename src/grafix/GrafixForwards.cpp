// Grafix: the forwards to the main page view, the main window and the
// splash window. Each page forward is one call of Forward with its row of
// the table in Grafix.cpp.
#include <mutex>
#include <string>
#include <type_traits>

#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"

using F = GrafixForward;
using Page = MainPageView;
using Row = GrafixForwardRow;

// Runs one page call by its row. Without a page the answer stays row.absent; with one, a call that
// returns a value replaces it, while a void call leaves row.absent in place. The call runs before
// Forward returns, which the lambdas below rely on when they capture pointers or references.
// Template arguments are deduced per lambda, so each forward gets its own instance.
template <class Call>
int Grafix::Forward(GrafixForward op, int argument, Call &&call)
{
    const Row &row = ForwardRow(op);
    int answer = row.absent;
    // The pointer is read once into page, so the pointer tested is also the one called and asked
    // for its return type.
    if (MainPageView *page = gMainPageView) {
        // The test has to be made at compile time: a void result can't be converted to int, so the
        // other branch would not compile for the setters.
        if constexpr (std::is_void_v<decltype(call(*page))>)
            call(*page);
        else
            answer = int(call(*page));
        // The saver is stopped only after a page has taken the call. With no page installed, a row
        // with stopsSaver set has no effect on it.
        if (row.stopsSaver)
            StopSaver();
    }
    // This stands outside the page test, so the link is told even when no page is installed. It
    // comes after the call because a row with LinkValue::Answer sends the result; without a page
    // that is row.absent.
    if (row.linkSub != Row::kNoLink)
        TellLink(row.linkSub, row.linkValue == Row::LinkValue::Answer ? answer : argument);
    return answer;
}

// ---- queries --------------------------------------------------------------

bool Grafix::IsActive() const { return gMainPageView != nullptr; }
// The getters name rows of their own, here HorzZoomQuery beside HorzZoom for the setter, so a read
// and a write can differ in absent answer, saver and link. They have no argument to report and
// pass 0.
int Grafix::HorzZoom() const
{
    return Forward(F::HorzZoomQuery, 0, [](Page &p) { return p.HorzZoom(); });
}
int Grafix::VertZoom() const
{
    return Forward(F::VertZoomQuery, 0, [](Page &p) { return p.VertZoom(); });
}
int Grafix::NumViewableTracks() const
{
    return Forward(F::NumViewableTracksQuery, 0, [](Page &p) { return p.NumViewableTracks(); });
}
int Grafix::NumVisibleTracks() const
{
    return Forward(F::NumVisibleTracks, 0, [](Page &p) { return p.NumVisibleTracks(); });
}
int Grafix::CurTopTrack() const
{
    return Forward(F::CurTopTrackQuery, 0, [](Page &p) { return p.CurTopTrack(); });
}
// The page's bool travels through Forward as an int, 1 or 0, and the comparison turns it back.
// Without a page the result is true exactly when the row's absent value is not 0.
bool Grafix::IsTrackOnScreen(int t)
{
    return Forward(F::IsTrackOnScreen, t, [t](Page &p) { return p.IsTrackOnScreen(t); }) != 0;
}
int Grafix::ZoomSolo() const
{
    return Forward(F::ZoomSoloQuery, 0, [](Page &p) { return p.ZoomSolo(); });
}
bool Grafix::IsTrackZoomSolo(int t)
{
    return Forward(F::IsTrackZoomSolo, t, [t](Page &p) { return p.IsTrackZoomSolo(t); }) != 0;
}
int Grafix::NumSoloTracks() const
{
    return Forward(F::NumSoloTracks, 0, [](Page &p) { return p.NumSoloTracks(); });
}
int Grafix::DebugFlag() const
{
    // Reduces whatever non-zero value the page holds to 1, so a page flag of 4 is answered as 1.
    // The row's absent value does not pass through this step.
    return Forward(F::DebugFlagQuery, 0, [](Page &p) { return p.DebugFlag() != 0 ? 1 : 0; });
}

// ---- settings of the page -------------------------------------------------

void Grafix::LabelColour(int c)
{
    // As in the other setters, the value goes in twice: the lambda hands it to the page, and the
    // argument is there for the link if the row asks for it.
    Forward(F::LabelColour, c, [c](Page &p) { p.LabelColour(c); });
}
void Grafix::WaveFormColour(int c)
{
    Forward(F::WaveFormColour, c, [c](Page &p) { p.WaveFormColour(c); });
}
void Grafix::NumMeters(int n)
{
    Forward(F::NumMeters, n, [n](Page &p) { p.NumMeters(n); });
}
void Grafix::CursorPosition(int n)
{
    Forward(F::CursorPosition, n, [n](Page &p) { p.CursorPosition(n); });
}
void Grafix::ZoomSolo(int on)
{
    Forward(F::ZoomSolo, on, [on](Page &p) { p.ZoomSolo(on); });
}
void Grafix::AddSoloTrack(int t)
{
    Forward(F::AddSoloTrack, t, [t](Page &p) { p.AddSoloTrack(t); });
}
void Grafix::DeleteSoloTrack(int t)
{
    Forward(F::DeleteSoloTrack, t, [t](Page &p) { p.DeleteSoloTrack(t); });
}
void Grafix::ResetSoloTrackOrder()
{
    Forward(F::ResetSoloTrackOrder, 0, [](Page &p) { p.ResetSoloTrackOrder(); });
}
void Grafix::InsertSoloTrack(int t)
{
    Forward(F::InsertSoloTrack, t, [t](Page &p) { p.InsertSoloTrack(t); });
}
void Grafix::RemoveSoloTrack(int t)
{
    Forward(F::RemoveSoloTrack, t, [t](Page &p) { p.RemoveSoloTrack(t); });
}
void Grafix::ScrollBack(int n)
{
    Forward(F::ScrollBack, n, [n](Page &p) { p.ScrollBack(n); });
}
void Grafix::ScrollAcross(int n)
{
    Forward(F::ScrollAcross, n, [n](Page &p) { p.ScrollAcross(n); });
}
void Grafix::SetSkin(int skin)
{
    // An invalid rectangle: the page keeps its frame.
    Forward(F::SetSkin, skin, [skin](Page &p) { p.SetSkin(skin, grafix::PageRect{}); });
}
void Grafix::ExpandTrackViewLeft(int on)
{
    // The page sets both sides in one call, so the side that isn't changing is read back from the
    // page first. With the right side expanded, on = 1 gives (true, true, false); the last false
    // leaves moveCursor off.
    Forward(F::ExpandTrackViewLeft, on, [on](Page &p) { p.SetTracksViewWidth(on != 0, p.ExpandedRightView(), false); });
}
void Grafix::ExpandTrackViewRight(int on)
{
    // The mirror case: the left side is read back and kept, and only the right one follows on.
    Forward(F::ExpandTrackViewRight, on, [on](Page &p) { p.SetTracksViewWidth(p.ExpandedLeftView(), on != 0, false); });
}

// ---- changes of the picture (these stop the saver) -------------------------

void Grafix::ChangeTracks(LogicalChannelMask m)
{
    // The mask goes to the page only. Forward's argument is an int and is given as 0, so a row
    // sending its argument would send 0 here.
    Forward(F::ChangeTracks, 0, [m](Page &p) { p.ChangeTracks(m); });
}
void Grafix::ChangePoints()
{
    Forward(F::ChangePoints, 0, [](Page &p) { p.ChangePoints(); });
}
void Grafix::ChangeNames()
{
    Forward(F::ChangeNames, 0, [](Page &p) { p.ChangeNames(); });
}
void Grafix::ChangeScale()
{
    Forward(F::ChangeScale, 0, [](Page &p) { p.ChangeScale(); });
}
void Grafix::ChangeStatus()
{
    Forward(F::ChangeStatus, 0, [](Page &p) { p.ChangeStatus(); });
}
void Grafix::CurTopTrack(int t)
{
    Forward(F::CurTopTrack, t, [t](Page &p) { p.CurTopTrack(t); });
}
void Grafix::SetFirstTrack(int first, int count)
{
    // Only first can reach the link through the row; count is seen by the page alone.
    Forward(F::SetFirstTrack, first, [=](Page &p) { p.SetFirstTrack(first, count); });
}
int Grafix::HorzZoom(int z)
{
    // Returns what the page answers, which need not equal z. The row's linkValue decides whether
    // the link would get z or that answer.
    return Forward(F::HorzZoom, z, [z](Page &p) { return p.HorzZoom(z); });
}
int Grafix::VertZoom(int z, int redraw)
{
    return Forward(F::VertZoom, z, [=](Page &p) { return p.VertZoom(z, redraw); });
}
void Grafix::VertScroll(int top)
{
    Forward(F::VertScroll, top, [top](Page &p) { p.VertScrollTracksView(top); });
}
void Grafix::VertZoomSolo(int z)
{
    Forward(F::VertZoomSolo, z, [z](Page &p) { p.VertZoomSolo(z); });
}
void Grafix::DebugFlag(int on)
{
    Forward(F::DebugFlag, on, [on](Page &p) { p.DebugFlag(on); });
}
void Grafix::NumViewableTracks(int n)
{
    Forward(F::NumViewableTracks, n, [n](Page &p) { p.NumViewableTracks(n); });
    // A slave's meters follow its master's tracks, not its own screen.
    RovazUriz *link = theRovazUriz;
    // No link counts as not being a slave. SetFirstTrack is a complete second forward with its own
    // row, so its saver and link steps run too, after the new count has reached the page.
    if (!(link && link->IsSlave()))
        SetFirstTrack(0, n);
}

// ---- the splash window and the main window --------------------------------

bool Grafix::IsSaver() const { return Splash() && Splash()->IsSaver(); }
void Grafix::SetSaver()
{
    // The splash and main window calls bypass Forward: they have no row, tell the link nothing,
    // and do nothing when the window is null.
    if (SplashWindow *s = Splash())
        s->SetSaver();
}
void Grafix::ResetSaver()
{
    if (SplashWindow *s = Splash())
        s->ResetSaver();
}
void Grafix::SaveScreen()
{
    if (MORVAMainWindow *w = MainWindow())
        w->SaveScreen();
}
// Answers 0, the same as unlocked, while there is no main window.
int Grafix::TouchscreenLock() const { return MainWindow() ? MainWindow()->TouchscreenLock() : 0; }
void Grafix::TouchscreenLock(int on)
{
    if (MORVAMainWindow *w = MainWindow())
        w->TouchscreenLock(on);
}

// ---- pushes ---------------------------------------------------------------

void Grafix::FlashFlag(int slow, int fast, int pulse)
{
    Forward(F::FlashFlag, slow, [=](Page &p) { p.FlashFlag(slow, fast, pulse); });
}
void Grafix::HandleMouseMessage(platform::Message *m)
{
    // Only the pointer is captured, so the message has to stay valid until this call returns.
    Forward(F::HandleMouseMessage, 0, [m](Page &p) { p.HandleMouseMovedMessage(m); });
}
void Grafix::ShowSystemDialog(int on)
{
    // The page gets a bool while the row's argument keeps the raw int: for on = 2 the page sees
    // true and the argument is 2.
    Forward(F::ShowSystemDialog, on, [on](Page &p) { p.ShowSystemDialog(on != 0); });
}
void Grafix::ShowKeyboardView(int on)
{
    Forward(F::ShowKeyboardView, on, [on](Page &p) { p.ShowKeyboardView(on); });
}
// The background-task bar: with a page view it is the view's; without one
// the facade keeps what the task set (grafix/BackgroundBar.h) and logs each
// line. The facade is one object, so its bar is kept once.
namespace {
// State of the bar while no page is installed; lock guards every other field. The setters and the
// int getters use it only when gMainPageView is null, so its values stand still while a page is
// there. ResetBackgroundBar and BackgroundTaskLine use it in both cases.
struct Bar {
    std::mutex lock;
    bool shown = false;
    int percent = 0;
    std::string lines[2];
} bar;
}  // namespace

void Grafix::BackgroundTaskLCDOnFlag(int on)
{
    if (!gMainPageView) {
        std::lock_guard<std::mutex> hold(bar.lock);
        bar.shown = on != 0;
    }
    // Forward is called without a page too, so that the row's link step still happens. The guard's
    // block has ended by then, so bar.lock is not held during the page or link call.
    Forward(F::BackgroundTaskLCDOnFlag, on, [on](Page &p) { p.BackgroundTaskLCDOnFlag(on != 0); });
}
int Grafix::BackgroundTaskLCDOnFlag()
{
    // Without a page this returns before Forward, so the answer is the last flag set and not the
    // row's absent value, and the row's link step is skipped.
    if (!gMainPageView) {
        std::lock_guard<std::mutex> hold(bar.lock);
        return bar.shown ? 1 : 0;
    }
    return Forward(F::BackgroundTaskLCDOnFlagQuery, 0, [](Page &p) { return p.BackgroundTaskLCDOnFlag() ? 1 : 0; });
}
void Grafix::BackgroundTaskMsg(int line, char *text)
{
    // The line number is checked because it indexes an array of two. Any other line is neither
    // kept nor logged here, but still goes to Forward.
    if (!gMainPageView && (line == 0 || line == 1)) {
        std::lock_guard<std::mutex> hold(bar.lock);
        // A null text is kept as an empty line, since a std::string must not be built from a null
        // pointer. The copy also keeps the stored line independent of the caller's buffer.
        const std::string now = text ? text : "";
        // Only a change is stored and logged: a task that sends the same text ten times in a row
        // gives one log line.
        if (bar.lines[line] != now) {
            bar.lines[line] = now;
            // Logging under the lock keeps the log in the order in which the lines were stored.
            RTXDebug::Printf("Background task line %d: %s\n", line, now.c_str());
        }
    }
    // The page is given the caller's own pointer, null included; the empty text above is used for
    // bar only.
    Forward(F::BackgroundTaskMsg, line, [=](Page &p) { p.BackgroundTaskMsg(line, text); });
}
// Clears the facade's bar in one locked step and leaves any page untouched. Afterwards an empty
// line counts as unchanged and isn't logged, while a text sent before the reset is logged again.
void grafix::ResetBackgroundBar()
{
    std::lock_guard<std::mutex> hold(bar.lock);
    bar.shown = false;
    bar.percent = 0;
    bar.lines[0].clear();
    bar.lines[1].clear();
}
// Returns a copy made under the lock, so the caller can keep it while a task goes on writing.
// Lines other than 0 and 1 give an empty string.
std::string grafix::BackgroundTaskLine(int line)
{
    std::lock_guard<std::mutex> hold(bar.lock);
    return line == 0 || line == 1 ? bar.lines[line] : std::string();
}
void Grafix::BackgroundTaskPercent(int percent)
{
    if (!gMainPageView) {
        std::lock_guard<std::mutex> hold(bar.lock);
        // Kept as given, with no range applied: 150 reads back as 150 while there is no page.
        bar.percent = percent;
    }
    Forward(F::BackgroundTaskPercent, percent, [percent](Page &p) { p.BackgroundTaskPercent(percent); });
}
int Grafix::BackgroundTaskPercent()
{
    if (!gMainPageView) {
        std::lock_guard<std::mutex> hold(bar.lock);
        return bar.percent;
    }
    return Forward(F::BackgroundTaskPercentQuery, 0, [](Page &p) { return p.BackgroundTaskPercent(); });
}
void Grafix::ResetPeaks(int t)
{
    Forward(F::ResetPeaks, t, [t](Page &p) { p.ResetPeaks(t); });
}
void Grafix::PeakHoldTime(int time)
{
    Forward(F::PeakHoldTime, time, [time](Page &p) { p.PeakHoldTime(time); });
}
void Grafix::ClipHoldTime(int time)
{
    Forward(F::ClipHoldTime, time, [time](Page &p) { p.ClipHoldTime(time); });
}
void Grafix::ClockDisplayOnFlag(int mode)
{
    // The page takes this as a clock mode, so the int is passed on whole and not reduced to on or
    // off.
    Forward(F::ClockDisplayOnFlag, mode, [mode](Page &p) { p.SetClockMode(mode); });
}
void Grafix::UpdateTransport(int rewind, int fastForward, int play, int stop, int record)
{
    Forward(F::UpdateTransport, rewind, [=](Page &p) { p.UpdateTransport(rewind, fastForward, play, stop, record); });
}
void Grafix::UpdateTrackStatus(LogicalChannelMask recording, LogicalChannelMask armed, LogicalChannelMask solo,
                               LogicalChannelMask offline, LogicalChannelMask clips, LogicalChannelMask edit,
                               LogicalChannelMask select, int zoomSolo)
{
    // Captures by reference, which holds only because Forward finishes the call before it returns.
    // The masks go to the page alone; zoomSolo is the argument the row may send.
    Forward(F::UpdateTrackStatus, zoomSolo,
            [&](Page &p) { p.UpdateTrackStatus(recording, armed, solo, offline, clips, edit, select, zoomSolo); });
}
void Grafix::UpdateIOStatus(int format, int wireFactor)
{
    Forward(F::UpdateIOStatus, format, [=](Page &p) { p.UpdateIOStatus(format, wireFactor); });
}
void Grafix::UpdateMarkStatus(SampleNumber in, SampleNumber out, SampleNumber ref, SampleNumber recIn,
                              SampleNumber recOut, bool redrawScale)
{
    Forward(F::UpdateMarkStatus, 0, [&](Page &p) { p.UpdateMarkStatus(in, out, ref, recIn, recOut, redrawScale); });
}
void Grafix::UpdateLinkStatus(int linkOn, int linkID, int soloed, int soloID)
{
    Forward(F::UpdateLinkStatus, linkOn, [=](Page &p) { p.UpdateLinkStatus(linkOn, linkID, soloed, soloID); });
}
void Grafix::UpdateProjectInfo(int project, const char *name)
{
    // The name is passed as a pointer and not copied here, so it must stay valid for the duration
    // of the call.
    Forward(F::UpdateProjectInfo, project, [=](Page &p) { p.UpdateProjectInfo(project, name); });
}
void Grafix::UpdateMacroStatus(int macro, int playing, int recording)
{
    Forward(F::UpdateMacroStatus, macro, [=](Page &p) { p.UpdateMacroStatus(macro, playing, recording); });
}
void Grafix::UpdateMenuStatus(int entry)
{
    Forward(F::UpdateMenuStatus, entry, [entry](Page &p) { p.UpdateMenuStatus(entry); });
}
void Grafix::UpdatePeakLevel(int track, long level)
{
    Forward(F::UpdatePeakLevel, track, [=](Page &p) { p.UpdatePeakLevel(track, level); });
}
void Grafix::UpdateText(const char *line1, const char *line2)
{
    Forward(F::UpdateText, 0, [=](Page &p) { p.UpdateText(line1, line2); });
}
void Grafix::UpdateCursor(int column, int row, bool visible)
{
    Forward(F::UpdateCursor, column, [=](Page &p) { p.UpdateCursor(column, row, visible); });
}
void Grafix::PressButton(int key)
{
    Forward(F::PressButton, key, [key](Page &p) { p.PressButton(key); });
}
void Grafix::PressButton(int key, bool latched)
{
    // The two overloads have separate rows, so a latched press can treat the saver and the link
    // differently from a plain one.
    Forward(F::PressButtonLatched, key, [=](Page &p) { p.PressButton(key, latched); });
}
void Grafix::OutToMainDialog()
{
    Forward(F::OutToMainDialog, 0, [](Page &p) { p.OutToMainDialog(); });
}
void Grafix::ChangeTransportViewState(int state)
{
    Forward(F::ChangeTransportViewState, state, [state](Page &p) { p.ChangeTransportViewState(state); });
}
void Grafix::NoiseFloorThreshold(int level)
{
    Forward(F::NoiseFloorThreshold, level, [level](Page &p) { p.NoiseFloorThreshold(level); });
}
