// MainPageView, the page slice: construction and destruction, the panels,
// and the operations the facade forwards.
#include "views/MainPageView.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Song.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "views/MainPageChildren.h"
#include "views/MainWindow.h"
#include "views/NamedColors.h"

namespace views {

// The constructor walks this table from top to bottom, so the row order is the order in which
// panels are made and added. A panel that needs another one must come after it. The names are also
// the keys that Panel and PanelLogOf search by, so they have to stay unique.
const PanelRow kPanels[kPanelCount] = {
    {kTrackNames, "TrackNamesView", false},
    {kDigitalText, "DigitalTextView", false},
    {kDigitalStatus, "DigitalStatusView", false},
    {kInOutText, "InOutTextView", false},
    {kInOutArmMiniMe, "InOutArmMiniMeView", false},
    {kMetersBevel, "MetersBevelView", true},
    {kMeterNumbers, "MeterNumbersView", false},
    {kCurLocateBevel, "CurLocateBevelView", true},
    {kCounterBevel, "CounterBevelView", true},
    {kTimelineBevel, "TimelineBevelView", true},
    {kTracksBevel, "TracksBevelView", true},
    {kSyncStatus, "SyncStatusView", false},
    {kTransportStatus, "TransportStatusView", false},
    {kEditStatus, "EditStatusView", false},
    {kProjectInfo, "ProjectInfoView", false},
    {kLocateListBevel, "LocateListBevelView", true},
    {kAudioDiskStatus, "AudioDiskStatusView", false},
    {kSystemStatus, "SystemStatusView", false},
    {kDigitalClock, "DigitalClockView", false},
    {kSystemDialog, "SystemDialogView", false},
    {kTransport, "TransportView", false},
    {kBackgroundTask, "BackgroundTaskView", false},
    {kButtonMessage, "ButtonMessageView", false},
};

// Picks the text by type first: -1 and -2 are the multi-mark points and are handled before the
// reserved names are asked about. A mark number of 3 gives "IN 03" or "OUT 03". A null name gives
// an empty string, as does a name made of blanks alone, since the trailing blanks are cut below.
std::string LocatePointText(int id, int type, const char *name)
{
    // Room for the 30 characters the name format allows plus the terminator; snprintf cuts a
    // longer reserved name at 31 characters instead of running over.
    char text[32];
    if (type == -1)
        std::snprintf(text, sizeof text, "IN %02d", ::Song::MultiMarkInID(id));
    else if (type == -2)
        std::snprintf(text, sizeof text, "OUT %02d", ::Song::MultiMarkOutID(id));
    else if (::Song::IsReservedName(id, type))
        std::snprintf(text, sizeof text, "%s", ::Song::ReservedName(id));
    else
        std::snprintf(text, sizeof text, "%.30s", name ? name : "");
    std::string out = text;
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Without a display each key reads as unlit (0), so the status methods can ask for lights before
// the display exists.
int KeyLight(unsigned key)
{
    Display *display = theDisplay;
    return display ? display->Led()->ButtonLight(key) : 0;
}

namespace {
constexpr int kSafeKey = 82;
constexpr int kCancelKey = 102;
constexpr int kEnterKey = 99;
constexpr int kMenuKey = 97;
constexpr int kLockKey = 598;
constexpr int kShuttleHintState = 4;
constexpr int kJogHintState = 5;
constexpr int kHintTicks = 90;
constexpr Rect kPlaceholderFrame{0, 0, 99, 99};

// Prints the low 24 bits of both mask words as six hex digits each, for the panel logs. Words of
// 0xF and 0 give "00000f:000000". An invalid mask becomes "invalid", so the log can tell it from a
// valid mask with no tracks.
std::string MaskText(const BaseChannelMask &mask)
{
    char text[24];
    std::snprintf(text, sizeof text, "%06lx:%06lx", mask.Mask(0) & 0xFFFFFFu, mask.Mask(1) & 0xFFFFFFu);
    return mask.IsValid() ? text : "invalid";
}
}  // namespace

// Builds the page in a fixed order: the panels from kPanels, then the widening, then the zoom
// objects measured from the tracks view, and last the installation in the facade. Later steps use
// what earlier ones made: the widening calls children->transport, and the zooms read
// children->tracks.
MainPageView::MainPageView(Rect frame, platform::Bitmap *skin)
    : BitmapView(skin, frame, "MainPageView", platform::view::ResizingMode::FollowLeftTop,
                 platform::view::kWillDraw | platform::view::kPulseNeeded | platform::view::kFrameEvents |
                     platform::view::kFullUpdateOnResize),
      titleFont("MORVA", "Regular", 21), textFont("Bitstream Vera Sans", "Roman", 10), markIn(SampleNumber::Invalid()),
      markOut(SampleNumber::Invalid()), markRef(SampleNumber::Invalid()), recordIn(SampleNumber::Invalid()),
      recordOut(SampleNumber::Invalid()), children(std::make_unique<Children>())
{
    SetLowColor(platform::view::kTransparentColor);
    SetSizeClass(frame);
    const int bevel = Layout[layoutRow].bevel;
    for (const PanelRow &row : kPanels) {
        // The transport gets no log here: the continue skips EchoTo, and the methods of this slice
        // call it without a Note. Code that notes a call for kTransport would first have to set
        // its log entry.
        if (row.id == kTransport) {
            children->transport = new TransportView(nullptr, kPlaceholderFrame, row.name);
            children->panel[row.id] = children->transport;
            AddChild(children->panel[row.id]);
            continue;
        }
        // Panels from MakeBuiltPanel log into the page's own handed array, whereas the classes
        // made in the branches below bring a log member with them. Either way log[row.id] must be
        // set before EchoTo uses it.
        if (BitmapView *built = MakeBuiltPanel(row, bevel)) {
            children->panel[row.id] = built;
            children->log[row.id] = &children->handed[row.id];
        } else if (row.id == kTracksBevel) {
            auto *panel = new TracksBevelView(row.name, bevel);
            children->panel[row.id] = panel;
            children->log[row.id] = &panel->log;
            children->tracks = panel;
        } else if (row.bevelled) {
            auto *panel = new LeastBevelPanel(row.name, bevel);
            children->panel[row.id] = panel;
            children->log[row.id] = &panel->log;
        } else {
            auto *panel = new LeastPanel(row.name);
            children->panel[row.id] = panel;
            children->log[row.id] = &panel->log;
        }
        // Ties the panel's log to the shared one under the row's name; AllPanelCalls returns that
        // shared log.
        children->log[row.id]->EchoTo(&children->all, row.name);
        AddChild(children->panel[row.id]);
    }
    // The start-up widening, as the user last chose it.
    const int mode = MORVA_tracksViewExpandMode;
    // Mode 1 widens on the left, 2 on the right and 3 on both sides, so 3 passes both tests; other
    // values leave the page as built. The flags are set before the column is hidden, and the
    // transport's button is then changed to match.
    if (mode == 1 || mode == 3) {
        expandedLeft = expandedLeftSelected = true;
        ShowLeftColumn(false);
        children->transport->ChangeTrackSizeButton(552);
    }
    if (mode == 2 || mode == 3) {
        expandedRight = expandedRightSelected = true;
        ShowRightColumn(false);
        children->transport->ChangeTrackSizeButton(549);
    }
    // Measured after the widening, so whatever that did to the tracks view is included. The edges
    // are inclusive, hence the + 1: a view from 0 to 99 is 100 pixels wide.
    const Rect tracks = children->tracks->Tracks()->Bounds();
    // The zoom objects are globals that may be left from an earlier page. Deleting a null pointer
    // does nothing, so the first page needs no test.
    delete gHorizontalZoom;
    gHorizontalZoom = new HorizontalZoom(int(tracks.right - tracks.left) + 1);
    delete gVerticalZoom;
    gVerticalZoom = new VerticalZoom(int(tracks.bottom - tracks.top) + 1);
    // Kept last so that the facade cannot forward a call to a page whose panels or zooms are still
    // being made.
    Grafix::InstallPageView(this);
}

// Makes the panels that have a class of their own and stores most of them in a typed member of
// Children as well, so later methods can call them without a cast. The bevel classes are given the
// address of such a member for their inner view instead. A null result tells the constructor to
// make the panel itself, as it does for the tracks bevel.
BitmapView *MainPageView::MakeBuiltPanel(const PanelRow &row, int bevel)
{
    Children &c = *children;
    switch (row.id) {
    case kDigitalText: return c.digitalText = new DigitalTextView(nullptr, kPlaceholderFrame, row.name);
    case kDigitalStatus: return c.digitalStatus = new DigitalStatusView(nullptr, kPlaceholderFrame, row.name);
    case kSyncStatus: return c.syncStatus = new SyncStatusView(nullptr, kPlaceholderFrame, row.name, false);
    case kTransportStatus:
        return c.transportStatus = new TransportStatusView(nullptr, kPlaceholderFrame, row.name, true);
    case kEditStatus: return c.editStatus = new EditStatusView(nullptr, kPlaceholderFrame, row.name, true);
    case kSystemDialog: return c.lcd = new SystemDialogView(nullptr, kPlaceholderFrame, bevel, LCDGreen);
    case kBackgroundTask: return c.backgroundTask = new BackGroundTaskView(nullptr, kPlaceholderFrame, row.name);
    case kButtonMessage: return c.buttonMessage = new TouchButtonMessageView(nullptr, kPlaceholderFrame, row.name);
    case kCounterBevel: return new CounterBevelView(nullptr, kPlaceholderFrame, bevel, NBlack, &c.counter, row.name);
    case kCurLocateBevel:
        return new CurLocateBevelView(nullptr, kPlaceholderFrame, bevel, NBlack, &c.curLocate, row.name);
    case kLocateListBevel:
        return new LocateListBevelView(nullptr, kPlaceholderFrame, bevel, NBlack, &c.locateList, row.name);
    case kTimelineBevel: return new TimelineBevelView(nullptr, kPlaceholderFrame, bevel, NBlack, &c.timeline, row.name);
    case kProjectInfo: return c.projectInfo = new ProjectInfoView(nullptr, kPlaceholderFrame, row.name, true);
    case kAudioDiskStatus: return c.audioDisk = new AudioDiskStatusView(nullptr, kPlaceholderFrame, row.name);
    case kSystemStatus: return c.systemStatus = new SystemStatusView(nullptr, kPlaceholderFrame, row.name);
    case kDigitalClock: return c.clock = new DigitalClockView(nullptr, kPlaceholderFrame, row.name);
    case kMetersBevel: return new MetersBevelView(nullptr, kPlaceholderFrame, bevel, NBlack, &c.meters, row.name);
    // The meters come first in the table, so the numbers find them.
    case kMeterNumbers: return c.meterNumbers = new MeterNumbersView(nullptr, kPlaceholderFrame, row.name, c.meters);
    case kInOutArmMiniMe: return c.strips = new InOutArmMiniMeView(nullptr, kPlaceholderFrame, row.name);
    case kTrackNames: return c.trackNames = new TrackNamesView(nullptr, kPlaceholderFrame, row.name);
    case kInOutText: return c.inOutText = new InOutTextView(nullptr, kPlaceholderFrame, row.name);
    default: return nullptr;
    }
}

MainPageView::~MainPageView()
{
    // The facade stops forwarding before anything of the page goes.
    if (gMainPageView == this)
        Grafix::InstallPageView(nullptr);
    // The pointers are cleared as well as deleted because the zoom accessors test them: after this
    // HorzZoom and VertZoom answer 0 and NumViewableTracks answers 24, rather than reading a dead
    // object.
    delete gHorizontalZoom;
    gHorizontalZoom = nullptr;
    delete gVerticalZoom;
    gVerticalZoom = nullptr;
    FreeLogos();
    MORVAPictureButton::QuitButtons();
}

// Compares the whole name, case included, against the table; an unknown name gives null, so
// callers have to test the result.
BitmapView *MainPageView::Panel(const std::string &name) const
{
    for (const PanelRow &row : kPanels)
        if (name == row.name)
            return children->panel[row.id];
    return nullptr;
}

PanelLog &MainPageView::AllPanelCalls() const { return children->all; }

PanelLog *MainPageView::PanelLogOf(const std::string &name) const
{
    for (const PanelRow &row : kPanels)
        if (name == row.name)
            return children->log[row.id];
    return nullptr;
}

void MainPageView::Redraw()
{
    Hide();
    Invalidate();
    Show();
}

void MainPageView::MouseDown(Point where)
{
    // The panel's edges count as inside on all four sides.
    const bool inLogo = where.x >= logoPanel.left && where.x <= logoPanel.right && where.y >= logoPanel.top &&
                        where.y <= logoPanel.bottom;
    if (!inLogo)
        return;
    // The switch is posted to the window instead of being made here, and tracksAreaView decides
    // the direction: a click shows the about view, and a click while it is showing hides it.
    // Without a window the click is dropped.
    if (platform::view::Window *window = OwnerWindow())
        window->PostMessage(tracksAreaView == kAboutView ? kHideAboutCommand : kShowAboutCommand);
}

// ---- resolution and the tracks area's width ----

void MainPageView::NumMeters(int count)
{
    WindowLock lock(this);
    children->log[kMetersBevel]->Note("NumMeters", count, false);
    children->meters->NumMeters(count, false);
    // The numbers panel was constructed with the meters, so it is redrawn when their count
    // changes; it gets no count of its own.
    children->panel[kMeterNumbers]->Invalidate();
}

// ---- zoom, scroll and solo ----

TracksView *MainPageView::Tracks() const { return children->tracks->Tracks(); }

int MainPageView::HorzZoom() { return gHorizontalZoom ? gHorizontalZoom->Level() : 0; }

// Returns the level actually in force, which can differ from the one asked for. The redraw depends
// on the level read back: if the level was 14 and a request for 20 leaves it at 14, nothing is
// invalidated.
int MainPageView::HorzZoom(int zoom)
{
    WindowLock lock(this);
    if (!gHorizontalZoom)
        return 0;
    const int old = gHorizontalZoom->Level();
    gHorizontalZoom->Level(zoom);
    if (gHorizontalZoom->Level() != old)
        Tracks()->Invalidate();
    return gHorizontalZoom->Level();
}

int MainPageView::VertZoom() { return gVerticalZoom ? gVerticalZoom->Level() : 0; }

// Names, strips and tracks are moved together so that their rows stay in line; leaving one out
// would put names or arm strips beside the wrong track. Takes no lock itself: VertZoom and
// NewTopTrack already hold it.
void MainPageView::RepositionTracks()
{
    children->log[kTrackNames]->Note("PositionTracks");
    children->trackNames->PositionTracks();
    children->log[kInOutArmMiniMe]->Note("PositionTracks");
    children->strips->PositionTracks();
    Tracks()->PositionTracks();
}

// A non-zero redraw repositions the rows even when the level stays the same; otherwise just a real
// change does.
int MainPageView::VertZoom(int zoom, int redraw)
{
    WindowLock lock(this);
    if (!gVerticalZoom)
        return 0;
    const int old = gVerticalZoom->Level();
    gVerticalZoom->Level(zoom);
    if (gVerticalZoom->Level() != old || redraw)
        RepositionTracks();
    return gVerticalZoom->Level();
}

// The solo level is set by ZoomSolo; this one only takes the lock (a count
// of tracks is never a level the model accepts, so nothing would change).
void MainPageView::VertZoomSolo(int) { WindowLock lock(this); }

// Repositions the rows even when track is already the top one. The solo methods depend on this:
// they pass the current top track back in simply to have the rows laid out again, so an early
// return for an unchanged value would leave their changes off the screen.
void MainPageView::NewTopTrack(int track)
{
    WindowLock lock(this);
    if (!gVerticalZoom)
        return;
    gVerticalZoom->TopTrack(track);
    RepositionTracks();
}

void MainPageView::VertScrollTracksView(int top) { NewTopTrack(top); }
void MainPageView::CurTopTrack(int track) { NewTopTrack(track); }
int MainPageView::CurTopTrack() const { return gVerticalZoom ? gVerticalZoom->TopTrack() : 0; }

void MainPageView::SetFirstTrack(int first, int count)
{
    WindowLock lock(this);
    children->log[kMeterNumbers]->Note("TrackRange", first, count);
    children->meterNumbers->TrackRange(first, count);
    children->log[kInOutArmMiniMe]->Note("TrackRange", first, count);
    children->strips->TrackRange(first, count);
}

// Falls back to 24 without a zoom object, the same number of tracks ChangeNames fills.
int MainPageView::NumViewableTracks() const { return gVerticalZoom ? gVerticalZoom->MaxTracks() : 24; }

// A new count also scrolls back to track 0, so the old top track is not carried over into a
// differently sized page. NewTopTrack does the layout and takes the lock again, so WindowLock has
// to nest.
void MainPageView::NumViewableTracks(int count)
{
    WindowLock lock(this);
    if (gVerticalZoom)
        gVerticalZoom->MaxTracks(count);
    NewTopTrack(0);
}

int MainPageView::NumVisibleTracks() const { return gVerticalZoom ? gVerticalZoom->MaxVisibleTracks() : 24; }

bool MainPageView::IsTrackOnScreen(int track) { return gVerticalZoom && gVerticalZoom->IsVisibleTrack(track, nullptr); }

void MainPageView::ChangeTracks(LogicalChannelMask tracks)
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("ChangeTracks", MaskText(tracks));
    Tracks()->ChangeTracks(tracks);
}

// Rebuilds the locate list from the song instead of patching it, then refreshes the current locate
// panel and the timeline, which depend on the same data. Without a song Init still runs and no
// rows are added.
void MainPageView::ChangePoints()
{
    WindowLock lock(this);
    PanelLog &list = *children->log[kLocateListBevel];
    list.Note("Init");
    LocateListView *rows = children->locateList;
    rows->Init();
    Controller *controller = theController;
    ::Song *song = controller ? controller->Song() : nullptr;
    // The song test sits in the loop condition, so a missing song skips the loop while the panel
    // updates after it still run.
    for (int i = 0; song && i < song->NumPoints(); ++i) {
        // Rows follow the song's sorted order, not the order of the IDs. A null entry is skipped,
        // so the list can have fewer rows than NumPoints says.
        const LocatePoint *point = song->SortedPoint(i);
        if (!point)
            continue;
        const std::string text = LocatePointText(point->ID(), point->Type(), point->Name());
        const int nameable = ::Song::IsNameablePoint(point->ID(), point->Type());
        list.Note("AddPoint", (long long)point->SongOffset().Unbias(), point->ID(), text, point->Type(), nameable);
        rows->AddItem(
            new NLocatePoint(point->SongOffset().Unbias(), point->ID(), text.c_str(), point->Type(), nameable, 0));
    }
    children->log[kCurLocateBevel]->Note("UpdateLocates");
    children->curLocate->UpdateLocates();
    // Without a controller the timeline is told mode 0 and no EBU, so it still gets a defined
    // state.
    const int mode = controller ? controller->DisplayMode() : 0;
    const bool ebu = controller && controller->SyncTimecodeRate() == 1;
    children->log[kTimelineBevel]->Note("UpdateStatus", mode, 1, ebu);
    children->timeline->UpdateStatus(mode, 1, ebu ? 1 : 0);
}

// Goes through the 24 tracks whether or not a song is loaded. With no song the panel receives a
// null name for each one, while the log shows an empty string.
void MainPageView::ChangeNames()
{
    WindowLock lock(this);
    Controller *controller = theController;
    const ::Song *song = controller ? controller->Song() : nullptr;
    for (int track = 0; track < 24; ++track) {
        const char *name = song ? song->TrackName(track) : nullptr;
        children->log[kTrackNames]->Note("TrackName", track, name ? name : "");
        children->trackNames->TrackName(track, name);
    }
}

// Refreshes what depends on the display mode or the marks: the zoom limit, the locate list, the
// marks on the tracks, the sync and edit panels and the project's start time. UpdateMarkStatus
// calls it with the lock already held, after storing the new marks that are read here.
void MainPageView::ChangeScale()
{
    const SyncStatusArgs sync = ReadSyncStatus();
    WindowLock lock(this);
    // Indexed by display mode: mode 0 allows levels up to 14, mode 1 up to 8 and mode 2 up to 10.
    // The range test below guards the index, and other modes keep the present limit.
    static constexpr int kMaxZoom[3] = {14, 8, 10};
    Controller *controller = theController;
    const int mode = controller ? controller->DisplayMode() : 0;
    if (gHorizontalZoom && mode >= 0 && mode <= 2)
        gHorizontalZoom->MaxLevel(kMaxZoom[mode]);
    ChangePoints();
    children->log[kTracksBevel]->Note("UpdateMarkStatus", (long long)markIn, (long long)markOut, (long long)markRef,
                                      (long long)recordIn, (long long)recordOut);
    Tracks()->UpdateMarkStatus(markIn, markOut, markRef, recordIn, recordOut);
    // Uses the values read at the top, before this method's own lock; if that read was not valid,
    // the call does nothing.
    SyncStatusToPanel(sync);
    const int waiting = controller ? controller->SyncMarkTriggerWaitingFlag() : 0;
    children->log[kEditStatus]->Note("UpdateMarkStatus", mode, (long long)markIn, (long long)markOut,
                                     (long long)markRef, waiting);
    children->editStatus->UpdateMarkStatus(mode, markIn, markOut, markRef, waiting);
    ::Song *song = controller ? controller->Song() : nullptr;
    // The log gets a line with start time 0 when there is no song, but the panel is left alone in
    // that case.
    children->log[kProjectInfo]->Note("ProjectStartTime", mode, song ? (long long)song->StartTime() : 0LL);
    if (song)
        children->projectInfo->ProjectStartTime(mode, song->StartTime());
}

void MainPageView::ChangeStatus() { WindowLock lock(this); }

void MainPageView::ZoomSolo(int on)
{
    {
        // The inner block drops this lock before NewTopTrack takes its own. CurTopTrack is read
        // after the change, so the rows are laid out from the top track that holds in the new solo
        // state.
        WindowLock lock(this);
        if (gVerticalZoom)
            gVerticalZoom->ZoomSolo(on);
    }
    NewTopTrack(CurTopTrack());
}

int MainPageView::ZoomSolo() { return gVerticalZoom ? gVerticalZoom->ZoomSolo() : 0; }
bool MainPageView::IsTrackZoomSolo(int track) { return gVerticalZoom && gVerticalZoom->IsTrackZoomSolo(track); }
int MainPageView::NumSoloTracks() { return gVerticalZoom ? gVerticalZoom->NumSoloTracks() : 0; }

// The solo list's operations change the model, then the rows follow. They
// take the window's lock for the model too: the drawing reads it under that
// lock.
void MainPageView::AddSoloTrack(int track)
{
    WindowLock lock(this);
    if (gVerticalZoom)
        gVerticalZoom->AddSoloTrack(track);
    // Passing the current top track does not scroll; it makes the names, strips and tracks follow
    // the changed solo list. The window lock is held across both steps, so a draw cannot come
    // between the model change and the layout.
    NewTopTrack(CurTopTrack());
}

void MainPageView::DeleteSoloTrack(int track)
{
    WindowLock lock(this);
    if (gVerticalZoom)
        gVerticalZoom->DeleteSoloTrack(track);
    NewTopTrack(CurTopTrack());
}

void MainPageView::InsertSoloTrack(int track)
{
    WindowLock lock(this);
    if (gVerticalZoom)
        gVerticalZoom->InsertSoloTrack(track);
    NewTopTrack(CurTopTrack());
}

void MainPageView::RemoveSoloTrack(int track)
{
    WindowLock lock(this);
    if (gVerticalZoom)
        gVerticalZoom->RemoveSoloTrack(track);
    NewTopTrack(CurTopTrack());
}

void MainPageView::ResetSoloTrackOrder()
{
    WindowLock lock(this);
    if (gVerticalZoom)
        gVerticalZoom->ResetSoloTrackOrder();
    NewTopTrack(CurTopTrack());
}

// ---- pushes ----

void MainPageView::FlashFlag(int slow, int fast, int wink)
{
    slowFlash = slow;
    fastFlash = fast;
    winkFlash = wink;
}

void MainPageView::HandleMouseMovedMessage(platform::Message *) { WindowLock lock(this); }

void MainPageView::ShowSystemDialog(bool on)
{
    // Shows on true, hides on false: the heartbeat calls this with its busy
    // state every beat, so a toggle would flicker.
    WindowLock lock(this);
    View *panel = children->panel[kSystemDialog];
    // IsHidden is checked on both branches so that a beat repeating the last state makes no Show
    // or Hide call and writes no debug line.
    if (on && panel->IsHidden()) {
        panel->Show();
        RTXDebug::Printf("SCREEN: the on-screen LCD shows\n");
    } else if (!on && !panel->IsHidden()) {
        panel->Hide();
        RTXDebug::Printf("SCREEN: the on-screen LCD is hidden\n");
    }
}

// Makes room for a bar beside the transport, and undoes it. With a transport 600 wide and expand
// buttons of 80, the transport shrinks to 520 while the bar shows. The two branches run in
// opposite order: narrow first, then show; hide first, then widen. The bar is therefore not
// visible while the transport has its full width. Callers hold the window lock.
void MainPageView::ShowOverTransport(View *bar, bool on)
{
    TransportView *transport = children->transport;
    const float fullWidth = transportFrame.right - transportFrame.left;
    const float height = transportFrame.bottom - transportFrame.top;
    if (on) {
        transport->SetBackgroundTaskVisible(true);
        transport->ResizeTo(fullWidth - float(transport->ExpandButtonsWidth()), height);
        bar->Show();
    } else {
        bar->Hide();
        transport->ResizeTo(fullWidth, height);
        transport->SetBackgroundTaskVisible(false);
    }
}

// The early return on an unchanged state keeps the Show and Hide calls on the bar paired and the
// transport from being resized again.
void MainPageView::BackgroundTaskLCDOnFlag(bool on)
{
    WindowLock lock(this);
    if (on == backgroundTaskShown)
        return;
    // Percentage and both text lines are emptied before the bar goes, so the next task does not
    // start with the old one's text. Going through the setters also resets backgroundTaskPercent
    // and leaves the calls in the log.
    if (!on) {
        BackgroundTaskPercent(0);
        BackgroundTaskMsg(0, "");
        BackgroundTaskMsg(1, "");
    }
    ShowOverTransport(children->panel[kBackgroundTask], on);
    backgroundTaskShown = on;
}

// A null text is logged as an empty string but handed to the panel as null.
void MainPageView::BackgroundTaskMsg(int line, const char *text)
{
    WindowLock lock(this);
    children->log[kBackgroundTask]->Note("BackgroundTaskMsg", line, text ? text : "");
    children->backgroundTask->BackgroundTaskMsg(line, text);
}

void MainPageView::BackgroundTaskPercent(int percent)
{
    WindowLock lock(this);
    // The page keeps its own copy of the percentage next to what the panel shows.
    backgroundTaskPercent = percent;
    children->log[kBackgroundTask]->Note("BackgroundTaskPercent", percent);
    children->backgroundTask->BackgroundTaskPercent(percent);
}

// Same pattern as the background task bar: an unchanged state returns early, otherwise
// ShowOverTransport does the work. The text must be set beforehand with ButtonMessageViewMsg,
// because the debug line below prints what the panel holds at this moment.
void MainPageView::ButtonMessageView(bool on)
{
    WindowLock lock(this);
    if (on == buttonMessageShown)
        return;
    ShowOverTransport(children->panel[kButtonMessage], on);
    buttonMessageShown = on;
    // The debug log says when a hint comes and goes, in page ticks.
    if (on)
        RTXDebug::Printf("SCREEN: tick %d, the hint shows |%s|%s|%s|\n", tickCount.load(),
                         children->buttonMessage->Message(0), children->buttonMessage->Message(1),
                         children->buttonMessage->Message(2));
    else
        RTXDebug::Printf("SCREEN: tick %d, the hint is gone\n", tickCount.load());
}

void MainPageView::ButtonMessageViewMsg(int line, const char *text)
{
    WindowLock lock(this);
    children->log[kButtonMessage]->Note("ButtonMessage", line, text ? text : "");
    children->buttonMessage->ButtonMessage(line, text);
}

void MainPageView::ResetPeaks(int track)
{
    WindowLock lock(this);
    children->log[kMetersBevel]->Note("ClearPeakCounts", track);
    children->meters->ClearPeakCounts(track);
}

// The hold times are class-wide values the tick reads; the noise floor
// changes the level table the tick reads, so it takes the window's lock.
void MainPageView::PeakHoldTime(int time)
{
    children->log[kMetersBevel]->Note("PeakHoldTime", time);
    SMetersView::PeakHoldTime(time);
}
void MainPageView::ClipHoldTime(int time)
{
    children->log[kMetersBevel]->Note("ClipHoldTime", time);
    SMetersView::ClipHoldTime(time);
}
void MainPageView::NoiseFloorThreshold(int level)
{
    WindowLock lock(this);
    children->log[kMetersBevel]->Note("NoiseFloorThreshold", level);
    SMetersView::NoiseFloorThreshold(level);
}
void MainPageView::SetClockMode(int mode)
{
    WindowLock lock(this);
    children->log[kDigitalClock]->Note("ClockMode", mode);
    children->clock->ClockMode(mode);
}
// The engine's thread: only the meters' own semaphore, never the window's
// lock, and nothing logged.
void MainPageView::UpdatePeakLevel(int track, long level) { SMetersView::PeakLevel(track, level); }

void MainPageView::UpdateTransport(int rewind, int fastForward, int play, int stop, int record)
{
    WindowLock lock(this);
    children->transport->UpdateTransport(rewind, fastForward, play, stop, record);
}

// Chooses one pair of masks, a and b, for the meters, strips and track panels. The first valid
// mask in the order m7, m6, m3 becomes b and a keeps its default; if none is valid, m1 and m2 are
// used as they are. trackStatusMode records the choice: 1 for the plain pair, 2 for a single mask,
// 3 for m3 with flag set. The m3 case also sets overlay to 2.
void MainPageView::UpdateTrackStatus(LogicalChannelMask m1, LogicalChannelMask m2, LogicalChannelMask m3,
                                     LogicalChannelMask m4, LogicalChannelMask m5, LogicalChannelMask m6,
                                     LogicalChannelMask m7, int flag)
{
    // What the meters and track panels show: the track-select mask over the
    // edit mask over the selection mask over the two plain state masks.
    const int safe = KeyLight(kSafeKey);
    LogicalChannelMask a, b;
    int overlay = 0;
    if (m7.IsValid()) {
        b = m7;
        trackStatusMode = 2;
    } else if (m6.IsValid()) {
        b = m6;
        trackStatusMode = 2;
    } else if (m3.IsValid()) {
        b = m3;
        trackStatusMode = flag ? 3 : 2;
        overlay = 2;
    } else {
        a = m1;
        b = m2;
        trackStatusMode = 1;
    }
    // Must come after the choice above, which depends on whether m3 is valid. From here the tracks
    // view gets an empty mask instead of an invalid one. m3 is passed by value, so the caller's
    // mask does not change.
    if (!m3.IsValid())
        m3.ClearAllTracks();
    WindowLock lock(this);
    const std::string at = MaskText(a), bt = MaskText(b);
    children->log[kMetersBevel]->Note("UpdateTrackStatus", at, bt);
    children->meters->UpdateTrackStatus(a, b);
    children->log[kInOutArmMiniMe]->Note("UpdateTrackStatus", at, bt);
    children->strips->UpdateTrackStatus(a, b);
    children->log[kTracksBevel]->Note("UpdateTrackStatus", at, bt, overlay, safe);
    children->tracks->Controls()->UpdateTrackStatus(a, b, overlay, safe, ZoomSolo());
    children->tracks->UpdateTrackStatus(a, b, overlay, safe);
    children->log[kTracksBevel]->Note("TracksUpdateTrackStatus", MaskText(m3), MaskText(m4), MaskText(m5));
    Tracks()->UpdateTrackStatus(m3, m4, m5);
}

void MainPageView::UpdateIOStatus(int format, int wireFactor)
{
    WindowLock lock(this);
    children->log[kDigitalStatus]->Note("UpdateStatus", format, wireFactor);
    children->digitalStatus->UpdateStatus(format, wireFactor);
    children->log[kInOutArmMiniMe]->Note("UpdateRoutingStatus", format);
    children->strips->UpdateRoutingStatus(format);
}

// Called with the full set of marks each time; the work is done just when one of the five differs
// or force is set.
void MainPageView::UpdateMarkStatus(SampleNumber in, SampleNumber out, SampleNumber ref, SampleNumber recIn,
                                    SampleNumber recOut, bool force)
{
    WindowLock lock(this);
    // Compared before the members are overwritten, and ChangeScale is called after, since it takes
    // the marks from the members and not from these arguments.
    const bool changed = in != markIn || out != markOut || ref != markRef || recIn != recordIn || recOut != recordOut;
    markIn = in;
    markOut = out;
    markRef = ref;
    recordIn = recIn;
    recordOut = recOut;
    if (changed || force)
        ChangeScale();
}

// The two panels use different tests for solo. With soloed 0 and soloID 3 the sync panel is told
// 1, because an ID of 0 or more is enough, while the track controls get 0; they get 2 just when
// soloed itself is set.
void MainPageView::UpdateLinkStatus(int linkOn, int linkID, int soloed, int soloID)
{
    WindowLock lock(this);
    const int solo = soloed != 0 || soloID >= 0;
    children->log[kSyncStatus]->Note("UpdateLinkStatus", linkOn, linkID, solo, soloID);
    children->syncStatus->UpdateLinkStatus(linkOn, linkID, solo, soloID);
    children->log[kTracksBevel]->Note("ControlsUpdateLinkStatus", linkOn, soloed ? 2 : 0);
    children->tracks->Controls()->UpdateLinkStatus(linkOn, soloed ? 2 : 0);
}

void MainPageView::UpdateProjectInfo(int project, const char *name)
{
    // Nothing at the facade bounds a name: at most 19 characters are kept,
    // always terminated, and trailing blanks go.
    char copy[20] = {};
    // Copies at most 19 characters into a zeroed array of 20, so the last byte stays zero even for
    // a longer name. A null name leaves the copy empty.
    if (name)
        std::strncpy(copy, name, sizeof copy - 1);
    for (size_t n = std::strlen(copy); n > 0 && copy[n - 1] == ' '; --n)
        copy[n - 1] = '\0';
    WindowLock lock(this);
    children->log[kProjectInfo]->Note("ProjectName", project, copy);
    children->projectInfo->ProjectName(project, copy);
}

void MainPageView::UpdateMacroStatus(int macro, int playing, int recording)
{
    WindowLock lock(this);
    // Recording wins over playing: with both set the state is 2, with playing alone 1, with
    // neither 0.
    children->log[kTracksBevel]->Note("UpdateMacroStatus", macro, recording ? 2 : (playing ? 1 : 0));
    children->tracks->Controls()->UpdateMacroStatus(macro, recording ? 2 : (playing ? 1 : 0));
}

void MainPageView::UpdateMenuStatus(int entry)
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("UpdateMenuStatus", entry);
    children->tracks->Controls()->UpdateMenuStatus(entry);
}

void MainPageView::UpdateText(const char *line1, const char *line2)
{
    WindowLock lock(this);
    // The LCD hands two rows of 16 characters that need not be terminated.
    const std::string first = line1 ? std::string(line1, strnlen(line1, SystemDialogView::kColumns)) : "";
    const std::string second = line2 ? std::string(line2, strnlen(line2, SystemDialogView::kColumns)) : "";
    // The bounded strings are for the log; the panel gets the caller's own pointers, null
    // included.
    children->log[kSystemDialog]->Note("UpdateText", first, second);
    children->lcd->UpdateText(line1, line2);
}

void MainPageView::UpdateCursor(int column, int row, bool visible)
{
    WindowLock lock(this);
    children->log[kSystemDialog]->Note("UpdateCursor", column, row, visible);
    children->lcd->UpdateCursor(column, row, visible);
}

// Spreads a key press to the transport, the tracks panel and its controls, and keeps the edit
// state in step. While the touchscreen is locked the lock key goes to the main window alone and
// reaches no panel; unlocked, it takes the ordinary path like other keys.
void MainPageView::PressButton(int key)
{
    WindowLock lock(this);
    MORVAMainWindow *window = g_MORVAMainWindow;
    if (key == kLockKey && window && window->TouchscreenLock()) {
        window->TouchscreenIsLocked();
        return;
    }
    children->transport->PressButton(key);
    children->log[kTracksBevel]->Note("PressButton", key);
    children->tracks->PressButton(key);
    // Cancel closes edit mode completely. The enter and menu keys just clear editSelected: the
    // edit keys stay up, the next edit key no longer sends a cancel first, and OutToMainDialog
    // will then close edit mode.
    if (key == kCancelKey)
        CancelEditMode();
    if (key == kEnterKey || key == kMenuKey)
        editSelected = false;
    children->log[kTracksBevel]->Note("CancelButton", key);
    children->tracks->Controls()->CancelButton(key);
}

// The latched form reaches the transport alone; the track panels and the edit state are not
// touched.
void MainPageView::PressButton(int key, bool latched)
{
    WindowLock lock(this);
    children->transport->PressButton(key, latched);
}

void MainPageView::OutToMainDialog()
{
    WindowLock lock(this);
    // Edit mode ends here when no edit is open. CancelEditMode clears transportEditMode through
    // HideEditKeys, which is why the flag is tested a second time: the listen light is switched
    // off just when edit mode stays on.
    if (transportEditMode && !editSelected)
        CancelEditMode();
    if (transportEditMode) {
        children->log[kTracksBevel]->Note("ListenButtonLight", false);
        children->tracks->ListenButtonLight(false);
    }
    children->log[kTracksBevel]->Note("OutToMainDialog");
    children->tracks->Controls()->OutToMainDialog();
}

// ---- edit mode ----

namespace {
// The on-screen edit keys and the front-panel keys they tap, without and
// with SHIFT.
struct EditKeyRow {
    int code;
    int plain;
    int shifted;
};
// Looked up by code in EditKeyPressed(int). Code 581 taps 80, or 95 with SHIFT held; the last two
// rows repeat one key, so SHIFT makes no difference to them.
constexpr EditKeyRow kEditKeys[] = {
    {580, 79, 78},    // CUT_COPY: COPY, CUT
    {581, 80, 95},    // LISTEN_PASTE: PASTE, LISTEN
    {582, 75, 390},   // SILENCE_ERASE: ERASE, INSERT SPACE
    {583, 81, 76},    // SLIDE_MOVE: MOVE, SLIDE
    {584, 77, 445},   // REVERSE_LOOP: LOOP, REVERSE
    {585, 517, 517},  // GAIN_FADE: GAIN/FADE
    {586, 74, 74},    // MOD_EDIT: MODIFY EDIT
};
constexpr int kListenKey = 95;

// A tap needs both events, press before release, and they are queued for the dialog manager
// instead of being handled here. Without a manager nothing is sent.
void TapKey(int key)
{
    if (DialogManager *manager = theDialogManager) {
        manager->QueueEvent(MorvaEvent(DialogManager::kPress, unsigned(key), 0, 0, nullptr), DialogManager::kKeyLimit);
        manager->QueueEvent(MorvaEvent(DialogManager::kRelease, unsigned(key), 0, 0, nullptr),
                            DialogManager::kKeyLimit);
    }
}
}  // namespace

// Toggles edit mode and returns the state before the call: true means it was on and is now off.
// The cursor offset, the edit keys, the transport and transportEditMode have to change together,
// since the other edit methods go by that flag.
bool MainPageView::EditKeyPressed()
{
    WindowLock lock(this);
    // Cleared in both directions, so a fresh edit session starts with no key chosen and its first
    // edit key sends no cancel.
    editSelected = false;
    const bool wasOn = transportEditMode;
    // The edit keys belong to the tracks view, so any other view in that area is replaced first.
    if (children->tracks->View() != 0)
        ShowTracksView();
    children->log[kTracksBevel]->Note("EditKeyPressed", 0);
    children->tracks->EditKeyPressed(0);
    if (wasOn) {
        children->log[kTracksBevel]->Note("AdjustCursorEditKeys", 0);
        Tracks()->AdjustCursorEditKeys(0);
        if (trackSelectionKeysShown)
            ShowTrackSelectionKeys(false);
    } else {
        // Shifts by the width of the edit keys, to the negative side: keys 120 wide give -120.
        // Switching off sets the offset back to 0.
        children->log[kTracksBevel]->Note("AdjustCursorEditKeys", -EditKeysView::ViewWidth());
        Tracks()->AdjustCursorEditKeys(-EditKeysView::ViewWidth());
    }
    children->log[kTracksBevel]->Note("ShowEditKeys", !wasOn);
    children->tracks->ShowEditKeys(!wasOn);
    transportEditMode = !wasOn;
    children->transport->EditMode(!wasOn);
    return wasOn;
}

// Turns an on-screen edit key into a front-panel tap. If an edit is still open, a cancel is queued
// ahead of the new key, so the dialogs see the two in that order. Track selection keys left from
// the previous edit are hidden first and come back at the end if the new key needs them.
void MainPageView::EditKeyPressed(int code)
{
    WindowLock lock(this);
    children->log[kTracksBevel]->Note("EditKeyPressed", code);
    children->tracks->EditKeyPressed(code);
    // A second edit key ends the edit still open first.
    if (editSelected)
        TapKey(kCancelKey);
    editSelected = true;
    if (trackSelectionKeysShown)
        ShowTrackSelectionKeys(false);
    const EditKeyRow *row = nullptr;
    for (const EditKeyRow &r : kEditKeys)
        if (r.code == code)
            row = &r;
    if (!row)
        return;
    DialogManager *manager = theDialogManager;
    // SHIFT is looked at when the key is pressed; with no dialog manager the plain key is taken,
    // and TapKey then sends nothing.
    const int key = manager && manager->IsShifted() ? row->shifted : row->plain;
    TapKey(key);
    // The edit dialog that follows asks for tracks, except after LISTEN.
    if (key != kListenKey)
        ShowTrackSelectionKeys(true);
}

// Does nothing outside edit mode, so callers need not test first. It takes no lock: PressButton
// and OutToMainDialog hold it. HideEditKeys does the final part and clears transportEditMode.
void MainPageView::CancelEditMode()
{
    if (!transportEditMode)
        return;
    children->log[kTracksBevel]->Note("AdjustCursorEditKeys", 0);
    Tracks()->AdjustCursorEditKeys(0);
    if (trackSelectionKeysShown)
        ShowTrackSelectionKeys(false);
    HideEditKeys();
}

// Removes the edit keys without testing the mode, and brings the cursor offset, transportEditMode
// and the transport's own edit state back in line with that.
void MainPageView::HideEditKeys()
{
    children->log[kTracksBevel]->Note("AdjustCursorEditKeys", 0);
    Tracks()->AdjustCursorEditKeys(0);
    children->log[kTracksBevel]->Note("ShowEditKeys", false);
    children->tracks->ShowEditKeys(false);
    transportEditMode = false;
    children->transport->EditMode(false);
}

// States 0 to 3 remove the hint and stop its countdown, 4 and 5 show one, and other values leave
// the hint as it is.
void MainPageView::ChangeTransportViewState(int state)
{
    WindowLock lock(this);
    children->transport->ChangeState(state);
    if (state >= 0 && state <= 3) {
        ButtonMessageView(false);
        buttonMessageCountdown = 0;
    } else if (state == kShuttleHintState || state == kJogHintState) {
        // Written before the bar is shown, so the bar does not appear with old text and the debug
        // line in ButtonMessageView prints the new one.
        ButtonMessageViewMsg(1,
                             state == kShuttleHintState ? "Swipe track view to shuttle!" : "Swipe track view to jog!");
        ButtonMessageView(true);
        // Set even when the hint was already up: ButtonMessageView returns early then, but the
        // countdown starts again from 90.
        buttonMessageCountdown = kHintTicks;
    }
}

}  // namespace views
