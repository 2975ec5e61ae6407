// The system object's start-up and shut-down. They reach every subsystem,
// so they are built with the application shell rather than the runtime.
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>

#include "audio/RTXUart.h"
#include "engine/EmergencyExit.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/CFTManager.h"
#include "grafix/Grafix.h"
#include "panel/Buttons.h"
#include "platform/Folders.h"
#include "platform/Screen.h"
#include "platform/Thread.h"
#include "platform/UnitConfig.h"
#include "platform/view/Compositor.h"
#include "platform/view/SdlPresenter.h"
#include "remote/LED.h"
#include "remote/TrackMeters.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXException.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSimpleCommPort.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"
#include "rtx/RTXUtilHooks.h"
#include "rtx/VersionStamp.h"
#include "settings/MorvaGlobals.h"
#include "shell/DriveBays.h"
#include "shell/FactoryDisks.h"
#include "shell/LinkPeers.h"
#include "shell/SimRemoteBus.h"
#include "shell/StorageLink.h"
#include "shell/SystemInfo.h"
#include "sim/DeviceTable.h"
#include "sim/SyncCard.h"
#include "sim/SyncCardUart.h"
#include "sim/TouchScreenDriver.h"
#include "sim/Unit.h"
#include "views/MainWindow.h"
#include "views/NamedColors.h"
#include "views/SplashWindow.h"
#include "views/StandInPictures.h"

namespace {

// The screen the display starts on: the kit's composed screen of the
// configured size, whose windows the facade makes, answering with the monitors unit.conf's
// screen_monitor names ("external", the default; "internal"; "dual"). Its
// log lines go to the debug log. unit.conf's `screen` says where the
// frame is shown: "auto" (the default) in a window when SDL opens one on a
// real video driver (its dummy and offscreen drivers count as none),
// "window" in a window on whatever driver SDL has, "headless" nowhere. A
// headless frame stays in memory; Ctrl-G and SIGUSR1 write it as
// screen.png either way. Made once per process.
platform::view::SdlPresenter *gPresenter = nullptr;

static_assert(sim::TouchScreenDriver::kMouseDown == platform::view::kMouseDownMessage &&
                  sim::TouchScreenDriver::kMouseUp == platform::view::kMouseUpMessage &&
                  sim::TouchScreenDriver::kMouseMoved == platform::view::kMouseMovedMessage,
              "the touchscreen driver makes the kit's pointer messages");

// unit.conf's `touch_driver`: "sim" (the default) starts the simulated
// touchscreen driver, whose pointer messages go to the main window; the
// screen window's finger events reach it. "none": no driver, and touches
// on the screen window are dropped.
sim::TouchScreenDriver *gTouchDriver = nullptr;

void StartTouchDriver(platform::ScreenFrame frame)
{
    const std::string kind = platform::UnitConfigValue("touch_driver", "sim");
    if (kind == "none")
        return;
    if (kind != "sim")
        RTXDebug::Printf("unit.conf: touch_driver '%s' unknown, sim assumed\n",
                         platform::UnitConfigPrintable(kind).c_str());
    auto *driver = new sim::TouchScreenDriver(frame.width, frame.height, [](const platform::Message &message) {
        if (views::MORVAMainWindow *main = views::g_MORVAMainWindow)
            if (platform::view::Window *window = main->KitWindow())
                window->PostMessage(message);
    });
    if (driver->Start() != B_OK) {
        RTXDebug::Printf("SCREEN: the touchscreen driver did not start\n");
        delete driver;
        return;
    }
    gTouchDriver = driver;
    if (platform::view::SdlPresenter *presenter = gPresenter)
        presenter->SetTouchHook([driver](const platform::Message &finger) {
            sim::TouchScreenDriver::Touch touch;
            platform::Point where;
            if (finger.FindPoint("where", &where) != B_OK)
                return;
            touch.phase = finger.what == platform::view::kFingerDownMessage ? sim::TouchScreenDriver::kDown
                          : finger.what == platform::view::kFingerUpMessage ? sim::TouchScreenDriver::kUp
                                                                            : sim::TouchScreenDriver::kMoved;
            touch.x = where.x;
            touch.y = where.y;
            (void)finger.FindInt64("finger", &touch.finger);
            (void)driver->SendTouch(touch);
        });
}

void StopTouchDriver()
{
    sim::TouchScreenDriver *driver = gTouchDriver;
    gTouchDriver = nullptr;
    delete driver;
}

void UseConfiguredScreen()
{
    static platform::view::Compositor *screen = nullptr;
    if (screen)
        return;
    const std::string text = platform::UnitConfigValue("screen_monitor", "external");
    uint32_t bits = platform::kExternalMonitorBit;
    if (!platform::ParseScreenMonitor(text, &bits))
        RTXDebug::Printf("unit.conf: screen_monitor '%s' unknown, external assumed\n",
                         platform::UnitConfigPrintable(text).c_str());
    const std::string shown = platform::UnitConfigValue("screen", "auto");
    if (shown != "auto" && shown != "window" && shown != "headless")
        RTXDebug::Printf("unit.conf: screen '%s' unknown, auto assumed\n",
                         platform::UnitConfigPrintable(shown).c_str());
    // The screen is as large as the configured main window, so the window
    // fills it (a size the settings cannot hold falls back to the default).
    platform::ScreenFrame frame{MORVA_grafixWidth, MORVA_grafixHeight};
    if (frame.width < 1 || frame.width > 8192 || frame.height < 1 || frame.height > 8192)
        frame = {1440, 900};
    screen = new platform::view::Compositor(bits, frame);
    screen->Echo([](const std::string &line) { RTXDebug::Printf("SCREEN: %s\n", line.c_str()); });
    platform::view::Compositor::SetCurrent(screen);
    if (shown != "headless") {
        auto *presenter = new platform::view::SdlPresenter(screen, shown != "window");
        if (presenter->Open("MORVA 6") == B_OK) {
            gPresenter = presenter;
            screen->SetPresenter(presenter);
            RTXDebug::Printf("SCREEN: a window on SDL's '%s' video driver\n", presenter->DriverName().c_str());
        } else {
            RTXDebug::Printf("SCREEN: no window (%s)\n", presenter->Failure().c_str());
            delete presenter;
        }
    }
    if (!gPresenter)
        RTXDebug::Printf("SCREEN: the screen is headless (Ctrl-G or SIGUSR1 writes screen.png)\n");
    StartTouchDriver(frame);
    Grafix::UseScreen(screen);
}

// The window goes before the rest of the system: its thread stops showing
// frames and closes SDL's video.
void CloseScreenWindow()
{
    platform::view::SdlPresenter *presenter = gPresenter;
    if (presenter)
        presenter->SetTouchHook(nullptr);
    StopTouchDriver();
    if (!presenter)
        return;
    if (platform::view::Compositor *screen = platform::view::Compositor::Current())
        screen->SetPresenter(nullptr);
    gPresenter = nullptr;
    delete presenter;
}

// Init and Quit each run once; Quit without Init does nothing.
std::atomic<int> gState{0};  // 0 down, 1 up, 2 quit

// How long shut-down waits in all for the held tasks to park.
constexpr long long kParkLimitUs = 5'000'000;

// The program's version record, as the runtime's version stamp reads it:
// major, middle and minor numbers become major, minor and build.
int ShellProgramVersion(long *modified, unsigned *major, unsigned *minor, unsigned *build, unsigned *type)
{
    unsigned ma = 0;
    long mi = 0, bu = 0, ty = 0;
    int found = MORVA_GetVersion(nullptr, modified, &ma, &mi, &bu, &ty);
    if (found != 1)
        return 0;
    *major = ma;
    *minor = unsigned(mi);
    *build = unsigned(bu);
    *type = unsigned(ty);
    return 1;
}

char BuildTypeChar(unsigned kind)
{
    static const char kChars[] = {'d', 'a', 'b', 'g', 'm', ' '};
    return kind < sizeof kChars ? kChars[kind] : ' ';
}

// Runtime port 6 is the sync card's third UART.
constexpr int kMidiUart = 2;

// unit.conf "midi_port": "none" (the default) leaves the MIDI line
// unconnected; "pty" bridges it to a pseudo-terminal that an outside MIDI
// program (a sequencer, a time code source) opens at the logged path.
void BridgeMidiPort()
{
    const std::string wanted = platform::UnitConfigValue("midi_port", "none");
    if (wanted == "none")
        return;
    if (wanted != "pty") {
        RTXDebug::Printf("MIDI: unit.conf midi_port = '%s' is not 'pty' or 'none'; the MIDI port stays unconnected\n",
                         platform::UnitConfigPrintable(wanted).c_str());
        return;
    }
    const std::string path = sim::SyncCardUart::Uart(kMidiUart).BridgeToPty();
    if (path.empty()) {
        RTXDebug::Notice("MIDI: no pseudo-terminal for the MIDI port\n");
        return;
    }
    RTXDebug::Notice("MIDI: MIDI port on %s\n", path.c_str());
    // The MIDI time code output goes out one quarter frame per interrupt of
    // the sync card: the simulated card raises them on the cards' clock (a
    // stepped clock raises none; a test posts them).
    const std::string clock = platform::UnitConfigValue("card_clock", "realtime");
    double multiple = 1.0;
    if (clock == "stepped")
        multiple = 0;
    else if (clock != "realtime") {
        char *end = nullptr;
        multiple = std::strtod(clock.c_str(), &end);
        if (end == clock.c_str() || *end != '\0' || !(multiple > 0 && multiple <= 1000))
            multiple = 1.0;
    }
    for (const char *device : {"/dev/misc/morva/spc/1", "/dev/misc/morva/tb7/1"})
        if (auto card = std::dynamic_pointer_cast<sim::SyncCard>(sim::DeviceTable::Instance().Find(device)))
            card->PaceQuarterFrames(multiple);
}

// Runtime port 7 is the sync card's fourth UART.
constexpr int kNinePinUart = 3;

// unit.conf "ninepin_port": "none" (the default) leaves the 9-pin line
// unconnected; "pty" bridges it to a pseudo-terminal that an outside edit
// controller opens at the logged path. A pseudo-terminal carries no
// parity: the line's framing and checksums still hold.
void BridgeNinePinPort()
{
    const std::string wanted = platform::UnitConfigValue("ninepin_port", "none");
    if (wanted == "none")
        return;
    if (wanted != "pty") {
        RTXDebug::Printf(
            "SONY: unit.conf ninepin_port = '%s' is not 'pty' or 'none'; the 9-pin port stays unconnected\n",
            platform::UnitConfigPrintable(wanted).c_str());
        return;
    }
    const std::string path = sim::SyncCardUart::Uart(kNinePinUart).BridgeToPty();
    if (path.empty())
        RTXDebug::Notice("SONY: no pseudo-terminal for the 9-pin port\n");
    else
        RTXDebug::Notice("SONY: 9-pin port on %s\n", path.c_str());
}

}  // namespace

int RTXSystem::Init()
{
    int expected = 0;
    if (!gState.compare_exchange_strong(expected, 1))
        return 0;
    // The system thread's name from the first line on, so every line of a
    // start carries the same stamp.
    platform::NameCurrentThread("SYS:System");
    RTXUTIL_InstallHooks();
    VersionStamp::ProgramVersion(&ShellProgramVersion);
    RI8_EmergencyQuit(&RTXSystem::Quit);
    RTXDebug::Init();
    RTXDebug::Reset();
    // The unit's simulated hardware: every device file opened from here on
    // reaches a device of the unit configuration. Disks the builder makes
    // for a new unit come formatted, as from the factory.
    factory::InstallDiskFormatter();
    sim::Unit::Build([](const std::string &line) { RTXDebug::Printf("SIM: %s\n", line.c_str()); });
    // The simulated remote buses take the place of their serial ports
    // before the ports are looked up.
    MORVA_StartSimRemoteBus();
    RTXSemaphore::Init();
    RTXEvent::Init();
    RTXQueue::Init();
    RTXTask::Init();
    RTXTimer::Init();
    RTXUART_InstallHooks();
    RTXCommPort::Init();
    RTXException::Init();
    return Startup(0, nullptr);
}

int RTXSystem::Startup(int, const char **)
{
    std::time_t now = std::time(nullptr);
    unsigned major = 0, minor = 0, build = 0, kind = 0;
    if (VersionStamp::GetVersion(nullptr, &major, &minor, &build, &kind) == 1)
        MORVA_buildTypeChar = BuildTypeChar(kind);
    MORVA_majorVer = major;
    MORVA_minorVer = minor;
    MORVA_buildVer = build;
    MORVA_buildType = kind;

    // The screen's palette, then the pictures the unit draws for itself
    // where the home has none yet (a user's own files stay).
    views::InitNamedColors();
    views::WriteStandInPictures(platform::MapPath("/boot/home/morva/resources"));
    UseConfiguredScreen();
    Grafix::InstallWindowMaker([](platform::Screen *screen, int width, int height, const std::string &title,
                                  int skin) -> std::unique_ptr<MORVAMainWindow> {
        return std::make_unique<views::MORVAMainWindow>(screen, width, height, title, skin);
    });
    Grafix::InstallSplashMaker([](platform::Screen *screen, int width, int height, const std::string &title,
                                  MORVAMainWindow *main) -> std::unique_ptr<SplashWindow> {
        return std::make_unique<views::SplashWindow>(screen, width, height, title, main);
    });
    Grafix::Init();

    char when[32] = "";
    ctime_r(&now, when);
    RTXDebug::Notice("MORVA v%d.%d.%d%c Startup %s", int(MORVA_majorVer), int(MORVA_minorVer), int(MORVA_buildVer),
                     MORVA_buildTypeChar, when);
    if (MORVA_options[0])
        RTXDebug::Printf("Morva6 '%s'\n", MORVA_options);

    int memoryMB = 0, mhz = 0;
    char cpu[kCpuNameSize] = "";
    char os[kOsTextSize] = "";
    if (MORVA_GetSystemInfo(&memoryMB, cpu, &mhz, os) == 0) {
        Printf(1, "CPU:  %s (%d MHz)\n", cpu, mhz);
        Printf(1, "RAM:  %d Mbytes\n", memoryMB);
        Printf(1, "Linux: %s\n", os);
        MORVA_rbusWatchdogFlag = mhz >= 1450;
        if (MORVA_rbusWatchdogFlag)
            Printf(1, "Remote Bus: TX Watchdog enabled\n");
    }

    Buttons::Init();
    TrackMeters::Init();
    LED::Init();
    // The file system manager, after the light tables and before the engine
    // (disk streaming, audio cards, synchroniser).
    FileSystem::Streaming(&StorageLink::Instance());
    int status = FileSystem::Init();
    if (status != 0)
        RTXDebug::Printf("FileSystem::Init failed rc %d", status);
    // The engine's hardware: streaming engine, audio cards, synchroniser;
    // it finishes the file system's start-up once the audio hardware is up.
    RI8::Init();
    // The disks the engine found in the drive bays, in their volume slots.
    drivebays::Attach();

    // The remote-bus ports: the host's own serial ports.
    const auto busRate = RTXCommPort::Baud57600;
    const auto bits = RTXCommPort::Bits8;
    const auto one = RTXCommPort::OneStopBit;
    // A simulated bus on a pseudo-terminal gets the line's timing.
    auto busPort = [&](RTXCommPort::PortNumType index) {
        RTXSimpleCommPort *port = RTXCommPort::GetSimplePort(index, busRate, bits, RTXCommPort::NoParity, one);
        if (port && MORVA_SimRemoteBusPaced(int(index)))
            port->LineTiming(true);
        return port;
    };
    if (MORVA_remoteCommPort == 1) {
        RTXDebug::Printf("Get simple port: %d\n", 1);
        remotePort = busPort(RTXCommPort::Port1);
    } else if (MORVA_remoteCommPort == 2) {
        RTXDebug::Printf("Get both port: %d + %d\n", 0, 1);
        remotePort = busPort(RTXCommPort::Port0);
        remotePort2 = busPort(RTXCommPort::Port1);
    } else {
        RTXDebug::Printf("Get simple port: %d\n", 0);
        remotePort = busPort(RTXCommPort::Port0);
    }

    // The runtime's ports: the multi-unit link, MIDI and 9-pin control,
    // taken after the engine's bring-up so the sync card's ports serve them.
    rovazUrizPort = RTXCommPort::GetPort(RTXCommPort::Port4, RTXCommPort::Baud38400, bits, RTXCommPort::NoParity, one);
    if (rovazUrizPort) {
        rovazUrizPort->Reset();
        MORVA_BridgeLinkPort();
    }
    midiPort = RTXCommPort::GetPort(RTXCommPort::Port6, RTXCommPort::Baud31250, bits, RTXCommPort::NoParity, one);
    if (midiPort) {
        midiPort->Reset();
        BridgeMidiPort();
    }
    sonyPort = RTXCommPort::GetPort(RTXCommPort::Port7, RTXCommPort::Baud38400, bits, RTXCommPort::OddParity, one);
    if (sonyPort) {
        sonyPort->Reset();
        BridgeNinePinPort();
    }
    return status;
}

void RTXSystem::Shutdown()
{
    CloseScreenWindow();
    Grafix::Quit();
    // The engine's hardware, then the file system manager; both after the
    // tasks have stopped, before the lights, meters and buttons.
    RI8::Quit();
    FileSystem::Quit();
    FileSystem::Streaming(nullptr);
    LED::Quit();
    TrackMeters::Quit();
    Buttons::Quit();
}

void RTXSystem::Quit()
{
    int expected = 1;
    if (!gState.compare_exchange_strong(expected, 2))
        return;
    ShutdownFlag(1);
    // The display's animator first, while every task still runs: a held
    // animator could not be joined. The facade itself goes with the other
    // systems once every task has parked.
    if (Grafix *g = theGrafix)
        g->Shutdown();
    RTXTimer::StopAll();
    // Every task is held at its gate (a runtime wait), never between two
    // steps of its work; held tasks stay parked until the process ends.
    RTXTask::StopAll(0);
    // The held recovery task never takes another message: the copies still
    // queued to it are freed here.
    if (theRecoveryManager)
        theRecoveryManager->ReleaseQueued();
    // Then device requests blocked on the hardware (card and sync-card
    // interrupt waits) return, so the drivers' own threads can end; a held
    // task in such a wait stays parked.
    sim::Unit::Shutdown();
    // A held task that was running parks only at its next wait: the engine,
    // the screen and the storage it may be using are torn down once every
    // task has parked.
    RTXTask::AwaitHeld(kParkLimitUs);
    RTXDebug::Notice("Stopped everything.\n");
    Shutdown();
    RTXCommPort::Quit();
    // The runtime ports are gone with the port layer.
    rovazUrizPort = midiPort = sonyPort = nullptr;
    sim::SyncCardUart::Uart(kMidiUart).CloseBridge();
    RTXTimer::Quit();
    RTXTask::Quit();
    RTXQueue::Quit();
    RTXEvent::Quit();
    RTXSemaphore::Quit();
    RTXException::Quit();
    sim::Unit::Remove();
    MORVA_StopSimRemoteBus();
    RTXDebug::Quit();
}
