#include "grafix/Grafix.h"

#include "grafix/BackgroundBar.h"

#include <atomic>
#include <memory>

#include "grafix/GrafixAnimator.h"
#include "grafix/HeadlessWindows.h"
#include "grafix/WaveFormCache.h"
#include "platform/Thread.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "settings/MorvaGlobals.h"

Grafix *theGrafix = nullptr;
MainPageView *gMainPageView = nullptr;

namespace {

using Row = GrafixForwardRow;
using F = GrafixForward;
constexpr bool kStop = true;
constexpr bool kKeep = false;
constexpr int kNone = Row::kNoLink;
constexpr auto kArg = Row::LinkValue::Argument;
constexpr auto kAnswer = Row::LinkValue::Answer;

// What each forward does beside calling the page view: its answer without
// a page view, whether it stops the screen saver, and what it tells the
// linked units (sub-code of the display parameter, and whether the value
// is the argument or the page's answer).
constexpr Row kForwards[] = {
    {F::HorzZoomQuery, "HorzZoom()", 0, kKeep, kNone, kArg},
    {F::VertZoomQuery, "VertZoom()", 6, kKeep, kNone, kArg},
    {F::NumViewableTracksQuery, "NumViewableTracks()", 0, kKeep, kNone, kArg},
    {F::NumVisibleTracks, "NumVisibleTracks()", 0, kKeep, kNone, kArg},
    {F::CurTopTrackQuery, "CurTopTrack()", 0, kKeep, kNone, kArg},
    {F::IsTrackOnScreen, "IsTrackOnScreen", 0, kKeep, kNone, kArg},
    {F::ZoomSoloQuery, "ZoomSolo()", 0, kKeep, kNone, kArg},
    {F::IsTrackZoomSolo, "IsTrackZoomSolo", 0, kKeep, kNone, kArg},
    {F::NumSoloTracks, "NumSoloTracks", 0, kKeep, kNone, kArg},
    {F::DebugFlagQuery, "DebugFlag()", 0, kKeep, kNone, kArg},
    {F::LabelColour, "LabelColour", 0, kKeep, kNone, kArg},
    {F::WaveFormColour, "WaveFormColour", 0, kKeep, kNone, kArg},
    {F::NumMeters, "NumMeters", 0, kKeep, kNone, kArg},
    {F::CursorPosition, "CursorPosition", 0, kKeep, kNone, kArg},
    {F::ZoomSolo, "ZoomSolo", 0, kKeep, kNone, kArg},
    {F::AddSoloTrack, "AddSoloTrack", 0, kKeep, kNone, kArg},
    {F::DeleteSoloTrack, "DeleteSoloTrack", 0, kKeep, kNone, kArg},
    {F::ResetSoloTrackOrder, "ResetSoloTrackOrder", 0, kKeep, kNone, kArg},
    {F::InsertSoloTrack, "InsertSoloTrack", 0, kKeep, kNone, kArg},
    {F::RemoveSoloTrack, "RemoveSoloTrack", 0, kKeep, kNone, kArg},
    {F::ScrollBack, "ScrollBack", 0, kKeep, kNone, kArg},
    {F::ScrollAcross, "ScrollAcross", 0, kKeep, kNone, kArg},
    {F::SetSkin, "SetSkin", 0, kKeep, kNone, kArg},
    {F::ExpandTrackViewLeft, "ExpandTrackViewLeft", 0, kKeep, kNone, kArg},
    {F::ExpandTrackViewRight, "ExpandTrackViewRight", 0, kKeep, kNone, kArg},
    {F::ChangeTracks, "ChangeTracks", 0, kStop, kNone, kArg},
    {F::ChangePoints, "ChangePoints", 0, kStop, kNone, kArg},
    {F::ChangeNames, "ChangeNames", 0, kStop, kNone, kArg},
    {F::ChangeScale, "ChangeScale", 0, kStop, kNone, kArg},
    {F::ChangeStatus, "ChangeStatus", 0, kStop, kNone, kArg},
    {F::CurTopTrack, "CurTopTrack", 0, kStop, kNone, kArg},
    {F::SetFirstTrack, "SetFirstTrack", 0, kStop, kNone, kArg},
    {F::HorzZoom, "HorzZoom", 0, kStop, 0, kAnswer},
    {F::VertZoom, "VertZoom", 0, kStop, 6, kArg},
    // The new top track goes to the slaves, which make it their top track.
    {F::VertScroll, "VertScroll", 0, kStop, 7, kArg},
    {F::VertZoomSolo, "VertZoomSolo", 0, kStop, 8, kArg},
    {F::DebugFlag, "DebugFlag", 0, kStop, 1, kArg},
    {F::NumViewableTracks, "NumViewableTracks", 0, kKeep, kNone, kArg},
    {F::FlashFlag, "FlashFlag", 0, kKeep, kNone, kArg},
    {F::HandleMouseMessage, "HandleMouseMessage", 0, kKeep, kNone, kArg},
    {F::ShowSystemDialog, "ShowSystemDialog", 0, kKeep, kNone, kArg},
    {F::ShowKeyboardView, "ShowKeyboardView", 0, kKeep, kNone, kArg},
    {F::BackgroundTaskLCDOnFlag, "BackgroundTaskLCDOnFlag", 0, kKeep, kNone, kArg},
    {F::BackgroundTaskLCDOnFlagQuery, "BackgroundTaskLCDOnFlag()", 0, kKeep, kNone, kArg},
    {F::BackgroundTaskMsg, "BackgroundTaskMsg", 0, kKeep, kNone, kArg},
    {F::BackgroundTaskPercent, "BackgroundTaskPercent", 0, kKeep, kNone, kArg},
    {F::BackgroundTaskPercentQuery, "BackgroundTaskPercent()", 0, kKeep, kNone, kArg},
    {F::ResetPeaks, "ResetPeaks", 0, kKeep, kNone, kArg},
    {F::PeakHoldTime, "PeakHoldTime", 0, kKeep, kNone, kArg},
    {F::ClipHoldTime, "ClipHoldTime", 0, kKeep, kNone, kArg},
    {F::ClockDisplayOnFlag, "ClockDisplayOnFlag", 0, kKeep, kNone, kArg},
    {F::UpdateTransport, "UpdateTransport", 0, kKeep, kNone, kArg},
    {F::UpdateTrackStatus, "UpdateTrackStatus", 0, kKeep, kNone, kArg},
    {F::UpdateIOStatus, "UpdateIOStatus", 0, kKeep, kNone, kArg},
    {F::UpdateMarkStatus, "UpdateMarkStatus", 0, kKeep, kNone, kArg},
    {F::UpdateLinkStatus, "UpdateLinkStatus", 0, kKeep, kNone, kArg},
    {F::UpdateProjectInfo, "UpdateProjectInfo", 0, kKeep, kNone, kArg},
    {F::UpdateMacroStatus, "UpdateMacroStatus", 0, kKeep, kNone, kArg},
    {F::UpdateMenuStatus, "UpdateMenuStatus", 0, kKeep, kNone, kArg},
    {F::UpdatePeakLevel, "UpdatePeakLevel", 0, kKeep, kNone, kArg},
    {F::UpdateText, "UpdateText", 0, kKeep, kNone, kArg},
    {F::UpdateCursor, "UpdateCursor", 0, kKeep, kNone, kArg},
    {F::PressButton, "PressButton", 0, kKeep, kNone, kArg},
    {F::PressButtonLatched, "PressButton(latched)", 0, kKeep, kNone, kArg},
    {F::OutToMainDialog, "OutToMainDialog", 0, kKeep, kNone, kArg},
    {F::ChangeTransportViewState, "ChangeTransportViewState", 0, kKeep, kNone, kArg},
    {F::NoiseFloorThreshold, "NoiseFloorThreshold", 0, kKeep, kNone, kArg},
};
static_assert(std::size(kForwards) == size_t(F::Count), "one row per forward");

constexpr bool RowsInOrder()
{
    for (size_t i = 0; i < std::size(kForwards); ++i)
        if (size_t(kForwards[i].op) != i)
            return false;
    return true;
}
static_assert(RowsInOrder(), "the rows stand in the order of GrafixForward");

// The screen and the two windows (file-level: they outlive a facade). Any
// thread reads them; start-up, the settings and tests install them.
std::atomic<platform::Screen *> gScreen{nullptr};
std::atomic<MORVAMainWindow *> gMainWindow{nullptr};
std::atomic<SplashWindow *> gSplash{nullptr};
// The windows Init made (replaced by a later Init). Neither is deleted at
// exit: a screen's window holds the main page, whose window lock needs the
// thread state the process has already ended by then, and the splash
// window's screen window goes with the screen.
MORVAMainWindow *gMadeMain = nullptr;
SplashWindow *gMadeSplash = nullptr;

// The overview cache for 24 tracks, made once and kept for the whole run
// (the engine's mount gives it memory); a cache a caller installed first
// stays.
void MakeWaveFormCache()
{
    static WaveFormCache *const cache = new WaveFormCache(24, 1);
    if (!waveFormCache)
        waveFormCache = cache;
}

constexpr const char *kMainTitle = "MORVA 6";
constexpr const char *kSplashTitle = "SplashScreen";
constexpr int kMonitorTestRow = 4;

}  // namespace

const GrafixForwardRow &Grafix::ForwardRow(GrafixForward op) { return kForwards[size_t(op)]; }

void Grafix::TellLink(int subCode, int value)
{
    // A unit applying what another unit sent does not pass it on again.
    if (RovazUrizBlock::InCommandFlag() > 0)
        return;
    if (RovazUriz *link = theRovazUriz)
        link->SetParameter(kLinkDisplayParameter, (unsigned long)subCode, (unsigned long)(long)value, nullptr);
}

void Grafix::StopSaver()
{
    if (SplashWindow *splash = gSplash)
        splash->DisableSaver();
}

// ---- making and ending ----------------------------------------------------

Grafix::Grafix()
    : drawSem(new RTXSemaphore(0, "GFX::Draw")), updateTracksSem((SongSem(), new RTXSemaphore(0, "GFX::UpdateTracks")))
{
    if (!theGrafix)
        theGrafix = this;
    grafix::ResetBackgroundBar();
}

Grafix::~Grafix()
{
    if (theGrafix == this)
        theGrafix = nullptr;
    delete updateTracksSem;
    delete drawSem;
}

RTXSemaphore *Grafix::SongSem()
{
    // Made on first use (thread-safe) and never deleted, so a holder can
    // never see it go away during shut-down.
    static RTXSemaphore *const songSem = new RTXSemaphore(0, "GFX::Song");
    return songSem;
}

platform::Screen *Grafix::MainScreen()
{
    if (platform::Screen *screen = gScreen.load())
        return screen;
    static platform::HeadlessScreen fallback;
    platform::Screen *expected = nullptr;
    gScreen.compare_exchange_strong(expected, &fallback);
    return gScreen.load();
}

void Grafix::UseScreen(platform::Screen *screen) { gScreen = screen; }

void Grafix::InstallWindows(MORVAMainWindow *main, SplashWindow *splash)
{
    gMainWindow = main;
    gSplash = splash;
}

void Grafix::InstallPageView(MainPageView *page)
{
    gMainPageView = page;
    if (GrafixAnimator *animator = theGrafixAnimator.load())
        animator->Wake();
}

bool Grafix::Animating() { return gMainPageView != nullptr; }

MORVAMainWindow *Grafix::MainWindow() { return gMainWindow; }

SplashWindow *Grafix::Splash() { return gSplash; }

namespace {

Grafix::WindowMaker &TheWindowMaker()
{
    static Grafix::WindowMaker maker;
    return maker;
}

Grafix::SplashMaker &TheSplashMaker()
{
    static Grafix::SplashMaker maker;
    return maker;
}

}  // namespace

void Grafix::InstallWindowMaker(WindowMaker maker) { TheWindowMaker() = std::move(maker); }

void Grafix::InstallSplashMaker(SplashMaker maker) { TheSplashMaker() = std::move(maker); }

namespace {

// Steps 3 and 4 of start-up: the configured size, 1024 x 600 on a machine
// with only the internal panel, row 0 for a size not in the table. Only
// the proposal's monitor bits are read.
grafix::Resolution StartSize(platform::Screen *screen)
{
    platform::DisplayMode test = grafix::DisplayModeOf(kMonitorTestRow);
    const uint32_t flags = screen->ProposeMode(&test) == B_OK ? test.flags : 0;
    const grafix::Resolution size = grafix::StartResolution({MORVA_grafixWidth, MORVA_grafixHeight}, flags);
    MORVA_grafixWidth = size.width;
    MORVA_grafixHeight = size.height;
    return size;
}

// Steps 5 to 8: the main window placed on the screen, the splash window
// over it, both shown (the splash first).
void MakeWindows(platform::Screen *screen, grafix::Resolution size)
{
    // The windows of the old Init go first: one page at a time.
    if (gSplash.load() == gMadeSplash)
        gSplash = nullptr;
    delete gMadeSplash;
    gMadeSplash = nullptr;
    if (gMainWindow.load() == gMadeMain)
        gMainWindow = nullptr;
    delete gMadeMain;
    gMadeMain = nullptr;
    if (const Grafix::WindowMaker &maker = TheWindowMaker())
        gMadeMain = maker(screen, size.width, size.height, kMainTitle, MORVA_grafixSkin).release();
    if (!gMadeMain)
        gMadeMain = new grafix::HeadlessMainWindow(screen, size.width, size.height, kMainTitle, MORVA_grafixSkin);
    const platform::ScreenFrame frame = screen->Frame();
    const bool fits = frame.width == size.width && frame.height == size.height;
    if (gMadeMain->Lock()) {
        gMadeMain->MoveTo(fits ? 0 : 25, fits ? 0 : 25);
        gMadeMain->SetSizeLimits(size.width, size.width, size.height, size.height);
        gMadeMain->Unlock();
    }
    if (const Grafix::SplashMaker &maker = TheSplashMaker())
        gMadeSplash = maker(screen, size.width, size.height, kSplashTitle, gMadeMain).release();
    if (!gMadeSplash)
        gMadeSplash = new grafix::HeadlessSplashWindow(screen, size.width, size.height, kSplashTitle);
    Grafix::InstallWindows(gMadeMain, gMadeSplash);
    gMadeSplash->Show();
    gMadeMain->Show();
}

}  // namespace

int Grafix::Init()
{
    Grafix *g = Create(0);
    MakeWaveFormCache();
    platform::Screen *screen = MainScreen();
    MakeWindows(screen, StartSize(screen));
    RTXSystem::RestartDesktopCommand();
    g->GetDrawSem();
    return 0;
}

Grafix *Grafix::Create(int)
{
    if (!theGrafix)
        new Grafix();
    MakeWaveFormCache();
    return theGrafix;
}

void Grafix::Initialize()
{
    MORVAMainWindow *main = gMainWindow.load();
    if (!main)
        return;
    auto *animator = new GrafixAnimator;
    RTXTask::Schedule(animator);
    delete theGrafixAnimator.exchange(animator);
    main->Initialize();
    if (SplashWindow *splash = gSplash) {
        splash->Hide();
        splash->ResetSaver();
    }
}

void Grafix::Animate()
{
    MainPageView *page = gMainPageView;
    if (!page)
        return;
    int position = 0;
    page->Animate(&position);
    if (SplashWindow *splash = gSplash)
        splash->Animate();
}

void Grafix::Shutdown()
{
    GrafixAnimator *animator = theGrafixAnimator.exchange(nullptr);
    if (!animator)
        return;
    RTXDebug::Printf("Stopping %s TID=%02xH\n", animator->FullName(), unsigned(animator->ID()));
    delete animator;
}

void Grafix::Quit()
{
    Grafix *g = theGrafix;
    if (!g)
        return;
    g->Shutdown();
    delete g;
}

// ---- semaphores -----------------------------------------------------------

bool Grafix::GetDrawSem() NO_THREAD_SAFETY_ANALYSIS { return drawSem->Wait(-1) == 0; }

void Grafix::PutDrawSem() NO_THREAD_SAFETY_ANALYSIS { drawSem->Signal(); }

bool Grafix::HoldsDrawSem() const { return drawSem->Owner() == platform::CurrentThreadId(); }
