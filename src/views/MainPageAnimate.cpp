// MainPageView, the animation slice: one tick of the page, about 32 a
// second from the animator task. The moving values are read once from the
// controller and the model and handed to every panel in a fixed order, all
// under the window lock, so one tick is one consistent picture.
#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Song.h"
#include "panel/LongOpBlock.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"
#include "views/MainPageChildren.h"

namespace views {

namespace {
constexpr unsigned kShiftKey = 103;
// The counter shows internal or external timecode: less the sync offset.
constexpr int kSyncDisplayTimecode = 128;
// Track status modes (UpdateTrackStatus) and their selection phases.
constexpr int kModeWink = 3, kModeFast = 2;
}  // namespace

bool MainPageView::ReadSongForTick(int &nearest, EditStatusArgs &edit)
{
    // The controller holds the song's semaphore while it renumbers points
    // or changes the undo history: a busy semaphore means a half-changed
    // song, so nothing is read and the caller keeps the last tick's values.
    RTXSemaphore *songSem = Grafix::SongSem();
    if (songSem->Wait(-1) != 0)
        return false;
    Controller *controller = theController;
    const ::Song *song = controller ? controller->Song() : nullptr;
    nearest = song ? song->NearestIndex(controller->CurSample()) : -1;
    edit = ReadEditStatus();
    songSem->Signal();
    return true;
}

void MainPageView::Animate(int *)
{
    // Ticks before the panels are laid out change nothing and take no lock.
    if (!attached)
        return;
    WindowLock lock(this);
    const int tick = ++tickCount;
    Controller *controller = theController;
    const long long play = controller ? (long long)controller->CurSample().Unbias() : 0;
    long long counter = play;
    if (controller && controller->SyncDisplay() == kSyncDisplayTimecode)
        if (RI8 *ri8 = theRI8)
            counter = (long long)ri8->SubtractSyncOffset(SampleNumber(play));
    ReadSongForTick(lastNearest, lastEdit);
    const int nearest = lastNearest;
    const int slow = slowFlash, fast = fastFlash;
    const int mode = trackStatusMode;
    const int selection = mode == kModeWink ? int(winkFlash) : mode == kModeFast ? fast : slow;
    const int meterPhase = controller && controller->EditFlag() ? fast : selection;

    children->log[kDigitalClock]->Note("Animate");
    children->clock->Animate();
    children->log[kCounterBevel]->Note("Animate", counter, slow);
    children->counter->Animate(SampleNumber(counter), slow);
    children->log[kCurLocateBevel]->Note("Animate", nearest);
    children->curLocate->Animate(nearest);
    children->log[kLocateListBevel]->Note("Animate", nearest);
    children->locateList->Animate(nearest);
    children->log[kMetersBevel]->Note("Animate", meterPhase);
    children->meters->Animate(meterPhase);
    children->log[kInOutArmMiniMe]->Note("Animate", meterPhase);
    children->strips->Animate(meterPhase);
    children->log[kTimelineBevel]->Note("Animate", play);
    children->timeline->Animate(SampleNumber(play));
    children->log[kTracksBevel]->Note("Animate", play, slow, fast, selection);
    children->tracks->Animate(SampleNumber(play), slow, fast, selection);
    children->log[kSyncStatus]->Note("Animate", slow);
    children->syncStatus->Animate(slow);
    children->log[kTransportStatus]->Note("Animate", slow);
    children->transportStatus->Animate(slow);
    children->log[kEditStatus]->Note("Animate", slow);
    children->editStatus->Animate(slow);

    // The three status panels follow the model whether or not anybody
    // pushed a change; the edit status comes from the song read above.
    UpdateSyncStatus(0);
    UpdateTransportStatus(0);
    EditStatusToPanel(lastEdit);

    // The controls page, the tracks area and the keyboard page each read
    // the SHIFT light afresh.
    const int shift = KeyLight(kShiftKey);
    children->log[kTracksBevel]->Note("ControlsUpdateShiftStatus", shift);
    children->tracks->Controls()->UpdateShiftStatus(shift);
    children->log[kTracksBevel]->Note("UpdateShiftStatus", shift);
    children->tracks->UpdateShiftStatus(shift);
    children->log[kTracksBevel]->Note("KeyboardUpdateShiftStatus", shift);
    children->tracks->Keyboard()->UpdateShiftStatus(shift);
    children->log[kAudioDiskStatus]->Note("Animate", slow);
    children->audioDisk->Animate(slow);
    children->transport->Animate(slow);

    // A long operation's indication pops the on-screen LCD up; the tick
    // never hides it again.
    View *lcd = children->panel[kSystemDialog];
    if (lcd->IsHidden() && LongOpBlock::TimerShowing()) {
        lcd->Show();
        RTXDebug::Printf("SCREEN: the on-screen LCD shows\n");
    }
    children->log[kSystemDialog]->Note("Animate", slow);
    children->lcd->Animate(slow);
    children->log[kBackgroundTask]->Note("Animate");
    children->backgroundTask->Animate();

    // The performance monitor is refreshed on three ticks of four.
    if (tick % 4 != 0) {
        children->log[kSystemStatus]->Note("ShowPerformanceMonitor", MORVA_grafixPerfFlag != 0);
        ShowPerformanceMonitor(MORVA_grafixPerfFlag != 0);
        children->log[kSystemStatus]->Note("Animate");
        children->systemStatus->Animate();
    }

    if (buttonMessageShown && buttonMessageCountdown > 0 && --buttonMessageCountdown == 0)
        ButtonMessageView(false);

    // Keys reach the page only while it is the focus view.
    platform::view::Window *window = OwnerWindow();
    if (window && window->CurrentFocus() != this) {
        RTXDebug::Printf("***MAIN VIEW IS NOT FOCUS! CORRECTING THIS SITUATION***\n");
        MakeFocus(true);
    }
}

// The performance monitor and the clock share one place: on shows the
// monitor, off the clock.
void MainPageView::ShowPerformanceMonitor(bool on)
{
    WindowLock lock(this);
    View *monitor = children->panel[kSystemStatus];
    View *clock = children->panel[kDigitalClock];
    View *shown = on ? monitor : clock;
    View *hidden = on ? clock : monitor;
    if (shown->HideCount() > 0)
        shown->Show();
    if (hidden->HideCount() == 0)
        hidden->Hide();
}

}  // namespace views
