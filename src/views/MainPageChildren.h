// The main page's panels as the page's own code reaches them: their ids in
// creation order, the table they are made from, and the window lock the
// page's operations hold. Only the page's source files include this.
#pragma once

#include "platform/view/Window.h"
#include "views/ButtonsViews.h"
#include "views/CounterViews.h"
#include "views/InfoPanels.h"
#include "views/MainPageView.h"
#include "views/MessageViews.h"
#include "views/SMetersView.h"
#include "views/StatusPanels.h"
#include "views/TimelineView.h"
#include "views/TrackInfoViews.h"
#include "views/TracksBevelView.h"

namespace views {

enum PanelId : int {
    kTrackNames,
    kDigitalText,
    kDigitalStatus,
    kInOutText,
    kInOutArmMiniMe,
    kMetersBevel,
    kMeterNumbers,
    kCurLocateBevel,
    kCounterBevel,
    kTimelineBevel,
    kTracksBevel,
    kSyncStatus,
    kTransportStatus,
    kEditStatus,
    kProjectInfo,
    kLocateListBevel,
    kAudioDiskStatus,
    kSystemStatus,
    kDigitalClock,
    kSystemDialog,
    kTransport,
    kBackgroundTask,
    kButtonMessage,
    kPanelCount
};

struct PanelRow {
    PanelId id;
    const char *name;
    bool bevelled;
};
extern const PanelRow kPanels[kPanelCount];

struct MainPageView::Children {
    BitmapView *panel[kPanelCount] = {};
    // What the page hands each panel, one line per call: a least panel's
    // own log, or for the built status panels, the on-screen LCD and the
    // two bars a log the page keeps beside them; null for the transport
    // bar.
    PanelLog *log[kPanelCount] = {};
    PanelLog handed[kPanelCount];
    TransportView *transport = nullptr;
    DigitalTextView *digitalText = nullptr;
    DigitalStatusView *digitalStatus = nullptr;
    SyncStatusView *syncStatus = nullptr;
    TransportStatusView *transportStatus = nullptr;
    EditStatusView *editStatus = nullptr;
    SystemDialogView *lcd = nullptr;
    BackGroundTaskView *backgroundTask = nullptr;
    TouchButtonMessageView *buttonMessage = nullptr;
    // The position panels and the project, disk, monitor and clock panels.
    SMPTECounterView *counter = nullptr;
    CurLocateView *curLocate = nullptr;
    LocateListView *locateList = nullptr;
    TimelineView *timeline = nullptr;
    ProjectInfoView *projectInfo = nullptr;
    AudioDiskStatusView *audioDisk = nullptr;
    SystemStatusView *systemStatus = nullptr;
    DigitalClockView *clock = nullptr;
    // The meter bridge, its numbers, and the strips, names and captions
    // beside the tracks.
    SMetersView *meters = nullptr;
    MeterNumbersView *meterNumbers = nullptr;
    InOutArmMiniMeView *strips = nullptr;
    TrackNamesView *trackNames = nullptr;
    InOutTextView *inOutText = nullptr;
    // Every panel's calls in order, each as "PanelName:Op(args)".
    PanelLog all;
    // The tracks area (the panel kTracksBevel).
    TracksBevelView *tracks = nullptr;
};

class MainPageView::WindowLock {
public:
    explicit WindowLock(const View *view) : window(view->OwnerWindow())
    {
        if (window && !window->Lock())
            window = nullptr;
    }
    ~WindowLock()
    {
        if (window)
            window->Unlock();
    }
    WindowLock(const WindowLock &) = delete;
    WindowLock &operator=(const WindowLock &) = delete;

private:
    platform::view::Window *window;
};

// The light of a front-panel key as the display shows it (0 without one).
int KeyLight(unsigned key);

// Frees the three logo pictures (the page's destructor; the next GetSkin
// loads them again).
void FreeLogos();

}  // namespace views
