#include "shell/MorvaApp.h"

#include <type_traits>
#include <utility>
#include <vector>

#include "archiver/Archiver.h"
#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/DiscProgram.h"
#include "control/Controller.h"
#include "control/ControllerMachineControl.h"
#include "control/ControllerNinePin.h"
#include "control/KeylogManager.h"
#include "control/MacroManager.h"
#include "control/MountGate.h"
#include "dialog/DialogManager.h"
#include "engine/RealRI8B.h"
#include "filelib/CFTManager.h"
#include "grafix/Grafix.h"
#include "menu/MainDial.h"
#include "menu/MainDialog.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Song.h"
#include "model/System.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkReceiver.h"
#include "netlink/NetworkLinkTransmitter.h"
#include "panel/MorvaEvent.h"
#include "panel/OptionParser.h"
#include "platform/UnitConfig.h"
#include "remote/Display.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizReceiver.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "remote/midi/MIDIMachineControl.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/midi/MIDITransmitter.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/rembus/RemoteBusReceiver.h"
#include "remote/rembus/RemoteBusTransmitter.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransport.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "settings/MorvaGlobals.h"
#include "shell/AppKeyPeers.h"
#include "shell/ArchiverPeers.h"
#include "shell/CDPlayer.h"
#include "shell/Help.h"
#include "shell/HostAlert.h"
#include "shell/KeyboardEmulation.h"
#include "shell/LinkPeers.h"
#include "shell/PanelHooks.h"
#include "shell/RemoteBusHooks.h"
#include "shell/ScreenPeers.h"
#include "shell/SimPanel.h"
#include "shell/SoundPlayer.h"
#include "shell/StartupSettings.h"
#include "shell/TerminalKeys.h"
#include "zu2424/ZU2424.h"

namespace {

using platform::FourCC;

// The progress codes of the device daemon and the disc-burning programs and
// the background event each becomes, with the field that carries its value.
struct ProgressCode {
    uint32_t what;
    unsigned event;
    const char *field;
};
constexpr ProgressCode kProgress[] = {
    {FourCC("dSTA"), 7, "status"},  {FourCC("iSTR"), 8, "wParam"},  {FourCC("iSTA"), 9, "wParam"},
    {FourCC("cSTA"), 10, "wParam"}, {FourCC("cCOM"), 11, "wParam"}, {FourCC("iCOM"), 12, "wParam"},
    {FourCC("cSTR"), 13, "wParam"}, {FourCC("cFIX"), 14, "wParam"}, {FourCC("cTMB"), 15, "wParam"},
    {FourCC("iTSZ"), 16, "wParam"}, {FourCC("cCEN"), 17, "wParam"}, {FourCC("iCEN"), 18, "wParam"},
    {FourCC("cEND"), 19, "wParam"}, {FourCC("iEND"), 20, "wParam"},
};

// The tasks and objects made at start-up. They live until the process ends
// (the tasks are stopped and joined at quit, never deleted); this list keeps
// those that no global names. A plain array: it is never destroyed, so the
// objects stay reachable to the very end of the process.
void *gMade[32];
int gMadeCount = 0;

template <class T>
T *Made(T *object)
{
    if (gMadeCount < int(sizeof gMade / sizeof gMade[0]))
        gMade[gMadeCount++] = object;
    if constexpr (std::is_base_of_v<RTXTask, T>)
        RTXDebug::Printf("Made %s\n", object->FullName());
    return object;
}

void Schedule(RTXTask *task)
{
    RTXTask::Schedule(task);
    RTXDebug::Printf("Scheduled %s TID=%02xH\n", task->FullName(), unsigned(task->ID()));
}

}  // namespace

MorvaApp::MorvaApp() {}

MorvaApp::~MorvaApp() { discprogram::InstallPost(nullptr); }

int MorvaApp::Run()
{
    ReadyToRun();
    for (;;) {
        platform::Message message;
        {
            std::unique_lock<std::mutex> lock(mutex);
            cond.wait(lock, [this] { return !queue.empty(); });
            message = std::move(queue.front());
            queue.pop_front();
        }
        if (message.what == kQuitRequested) {
            if (QuitRequested())
                break;
        } else if (message.what == kAboutRequested) {
            AboutRequested();
        } else {
            MessageReceived(&message);
        }
    }
    return 0;
}

void MorvaApp::PostMessage(const platform::Message &message)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(message);
    }
    cond.notify_one();
}

namespace {

// The tasks start-up makes, in the order they are scheduled.
struct StartupTasks {
    RTXTask *controller = nullptr, *dialogs = nullptr, *archiver = nullptr;
    RemoteBusTransmitter *busTx = nullptr, *busTx2 = nullptr;
    RTXTask *busRx = nullptr, *busRx2 = nullptr;
    RTXTask *link = nullptr, *linkRx = nullptr, *linkTx = nullptr;
    RTXTask *midiRx = nullptr, *midiTx = nullptr, *mmc = nullptr;
    RTXTask *sonyRx = nullptr, *sony = nullptr, *macros = nullptr, *keylog = nullptr;
    RTXTask *recovery = nullptr, *background = nullptr, *net = nullptr, *netRx = nullptr, *netTx = nullptr;
};

// The custom code, the panel hooks and the runtime; what start-up found
// wrong with the settings file, now that the debug log is open.
void StartRuntime()
{
    MORVA_CustomInstalled();
    MORVA_InstallPanelHooks();
    RTXSystem::Init();
    if (!MORVA_SettingsNote().empty())
        RTXDebug::Printf("%s", MORVA_SettingsNote().c_str());
}

// The display, the controller, the dialogs and the archiver.
void MakeCoreTasks(StartupTasks &t)
{
    Made(new Display(molcdPort));
    t.controller = Made(new Controller);
    DialogManager::RootDialogMaker(MainDialog::Make);
    t.dialogs = Made(new DialogManager);
    MORVA_InstallKeyEmulationPeers();
    MORVA_InstallScreenPeers();
    t.archiver = Made(new Archiver);
}

// What the controller and the engine ask of the archiver, the network
// remote and the main dialog.
void InstallControllerPeers()
{
    // The heartbeat saves only while the archiver is idle and the network
    // remote allows it.
    Controller::IdlePeers idle;
    idle.archiverState = [] { return theArchiver ? theArchiver->State() : 0; };
    idle.networkCanSaveState = [] { return theNetworkLink ? theNetworkLink->CanSaveState() : 1; };
    Controller::Peers(idle);
    // The controller's network switch selects the remote's mode.
    Controller::InstallNetworkModePeer([](Controller::NetworkMode mode) {
        if (!theNetworkLink)
            return;
        if (mode == Controller::kNetworkMaster)
            theNetworkLink->SelectMasterMode();
        else if (mode == Controller::kNetworkSlave)
            theNetworkLink->SelectSlaveMode();
        else
            theNetworkLink->SelectIdleMode();
    });
    // The controller saves and loads the archiver's file-name template,
    // asks it for the names of flattened projects and their files, reads the
    // settings of the current backup or restore and has it check import files.
    MORVA_InstallArchiverPeers();
    // The archiver's progress of a job the network remote started goes to
    // the remote.
    Archiver::ProgressHook([](unsigned long percent) {
        if (theNetworkLink)
            theNetworkLink->SendArchiverProgress(percent);
    });
    Controller::InstallProtocolPeer(MAINDIAL_CifsFlag);
    Controller::InstallEnableEditsPeer(MAINDIAL_EnableEdits);
}

// The engine resets the archiver around every mount and unmount, opens the
// edit menu again when the disks go, and reads the archiver's backup map.
void InstallEnginePeers()
{
    RealRI8B::MountPeers peers;
    peers.archiverResetDevice = [] {
        if (theArchiver)
            theArchiver->ResetDevice();
    };
    peers.archiverReset = [] {
        if (theArchiver)
            theArchiver->Reset();
    };
    peers.enableEdits = MAINDIAL_EnableEdits;
    RealRI8B::Peers(peers);
    // The engine lists the waveform clusters of a backup from the
    // archiver's map of it.
    RealRI8B::BackupMapSource([]() -> const OffsetMap * { return theArchiver ? theArchiver->BackupMap() : nullptr; });
    // A backed-up project's file offsets are shifted through the same map,
    // over the backup's time range.
    Controller::BackupMapSource([]() -> Controller::BackupMapView {
        return {theArchiver ? theArchiver->BackupMap() : nullptr, theArchiver ? theArchiver->TimeRange() : 3};
    });
}

// The remote bus (a second one on its own port when configured), the link,
// MIDI and machine control, and the 9-pin slave.
void MakeRemoteTasks(StartupTasks &t)
{
    // The bus's keys and wheel reach the dialogs, its model detection the
    // key filters.
    MORVA_InstallRemoteBusPeers();
    t.busTx = Made(new RemoteBusTransmitter(remotePort));
    t.busRx = Made(new RemoteBusReceiver(remotePort, t.busTx, 0));
    if (MORVA_remoteCommPort == 2) {
        t.busTx2 = Made(new RemoteBusTransmitter(remotePort2));
        t.busRx2 = Made(new RemoteBusReceiver(remotePort2, t.busTx2, 1));
    }
    t.link = Made(new RovazUriz);
    // The link reads the controller, the engine and the display.
    MORVA_InstallLinkPeers();
    t.linkRx = Made(new RovazUrizReceiver(rovazUrizPort));
    t.linkTx = Made(new RovazUrizTransmitter(rovazUrizPort));
    t.midiRx = Made(new MIDIReceiver(midiPort));
    t.midiTx = Made(new MIDITransmitter(midiPort));
    t.mmc = Made(new MIDIMachineControl);
    // Machine control and show control drive the controller.
    static ControllerMachineControl machineControl;
    MIDIMachineControl::Target(&machineControl);
    // The 9-pin slave drives the controller too.
    static ControllerNinePin ninePin;
    ninepin::Target(&ninePin);
    t.sonyRx = Made(new SonyTransceiver(sonyPort));
    t.sony = Made(new SonyTransport);
}

// Macros, the key log, record recovery, background tasks and the network
// remote.
void MakeServiceTasks(StartupTasks &t)
{
    t.macros = Made(new MacroManager);
    t.keylog = Made(new KeylogManager);
    // "/KEYLOG" on the option line switches key logging on and off.
    MORVA_keylogToggle = [] {
        if (KeylogManager *keys = theKeylogManager)
            keys->Toggle();
    };
    t.recovery = Made(new CFTManager);
    // The recovery task mirrors only while the controller has the volume
    // open for recording or playback.
    CFTManager::PlayOpen([] { return theController && theController->DoPlayOpenVol(); });
    t.background = Made(new BackgroundTaskManager);
    // Who may reach the network remote: this machine alone unless unit.conf
    // lets others in.
    const NetworkAccess access = NetworkAccess::Parse(platform::UnitConfigValue("net_remote_bind", "local"),
                                                      platform::UnitConfigValue("net_remote_peers", "local"));
    t.net = Made(new NetworkLink(8934, 8932, access));
    t.netRx = Made(new NetworkLinkReceiver);
    t.netTx = Made(new NetworkLinkTransmitter);
}

void ScheduleTasks(const StartupTasks &t)
{
    Schedule(t.busTx);
    Schedule(t.busRx);
    if (t.busTx2) {
        Schedule(t.busTx2);
        Schedule(t.busRx2);
    }
    for (RTXTask *task : {t.controller, t.dialogs, t.archiver, t.link, t.linkRx, t.linkTx, t.midiRx, t.midiTx, t.mmc,
                          t.sonyRx, t.sony, t.macros, t.keylog, t.background, t.net, t.netRx, t.netTx})
        Schedule(task);
}

}  // namespace

void MorvaApp::ReadyToRun()
{
    StartRuntime();
    StartupTasks tasks;
    MakeCoreTasks(tasks);
    InstallControllerPeers();
    InstallEnginePeers();
    MakeRemoteTasks(tasks);
    MakeServiceTasks(tasks);

    // The display facade is made before any task runs, and start-up holds
    // its draw semaphore until the end: the controller's start-up waits for
    // it there, so it always runs under it and the screen draws only once
    // the system is up. The display's start-up took it already on this
    // thread; it is taken here only when that did not run.
    Grafix *grafix = Grafix::Create(1);
    const bool drawHeld = grafix && (grafix->HoldsDrawSem() || grafix->GetDrawSem());

    ScheduleTasks(tasks);
    MORVA_LinkTestHook();

    (new CD_Player)->Init();
    (new SoundPlayer)->Init();

    if (MORVA_useCFTFlag)
        Schedule(tasks.recovery);

    // The display is initialised last and its draw semaphore given back.
    if (grafix) {
        grafix->Initialize();
        if (drawHeld)
            grafix->PutDrawSem();
    }

    // The recording disks are mounted and the current project loaded by
    // the start-up system check on the dialog task, which then reports the
    // drive-bay disks.

    // The keys reach the transport from here on, from the terminal and
    // from the simulated front panel when the unit has one.
    MORVA_StartTerminalKeys();
    MORVA_StartSimPanel([this](const platform::Message &message) { PostMessage(message); });
    // The disc programs' progress comes back as messages, which become the
    // background task's events.
    discprogram::InstallPost([this](uint32_t what, int32_t wParam) {
        platform::Message message(what);
        message.AddInt32("wParam", wParam);
        PostMessage(message);
    });
}

void MorvaApp::MessageReceived(platform::Message *message)
{
    if (!message)
        return;
    const uint32_t what = message->what;
    // Input on the main window postpones the automatic save.
    if ((what == FourCC("Fdnw") || what == FourCC("Frmv")) && theController)
        theController->ResetIdle();
    if (what == FourCC("Fdnw")) {
        if (!MORVA_useMouseJogFlag)
            return;
        int32_t buttons = 0;
        message->FindInt32("buttons", &buttons);
        // The right button stands for raw key 54, the left for raw key 33.
        for (auto [bit, key] : {std::pair<int32_t, int32_t>{2, 54}, {1, 33}}) {
            if (!(buttons & bit))
                continue;
            platform::Message key_message(kKeyDown);
            key_message.AddInt32("key", key);
            EmulateKey(key_message);
            key_message.what = kKeyUp;
            EmulateKey(key_message);
        }
        return;
    }
    if (what == FourCC("Frmv")) {
        if (MORVA_useMouseJogFlag)
            Grafix::HandleMouseMessage(message);
        return;
    }
    if (what == FourCC("Togv"))
        return;  // workspaces belong to the host's desktop
    if (what == kNetworkRemoteCommand) {
        NetworkRemoteCommand(*message);
        return;
    }
    for (const ProgressCode &p : kProgress) {
        if (p.what != what)
            continue;
        if (BackgroundTaskManager *manager = theBackgroundTaskManager) {
            int32_t value = 0;
            message->FindInt32(p.field, &value);
            manager->QueueEvent(MorvaEvent(p.event, unsigned(value), 0, 0, nullptr), 0);
        }
        return;
    }
}

// The disk commands run on the dialog manager's task, which asks the
// mount's questions on the panel; the loop only hands them over.
void MorvaApp::NetworkRemoteCommand(const platform::Message &message)
{
    int32_t command = -1;
    message.FindInt32("command", &command);
    if (command != kMountDiskCommand && command != kUnmountDiskCommand) {
        RTXDebug::Printf("Network remote: command %d is not one the dialogs carry out; dropped\n", int(command));
        return;
    }
    DialogManager *manager = theDialogManager;
    if (!manager) {
        RTXDebug::Printf("Network remote: command %d dropped, the dialogs are not running\n", int(command));
        return;
    }
    const unsigned sub =
        command == kMountDiskCommand ? DialogManager::kRemoteMountDisk : DialogManager::kRemoteUnmountDisk;
    (void)manager->QueueEvent(MorvaEvent(DialogManager::kRemote, sub, 0, 0), DialogManager::kKeyLimit);
}

bool MorvaApp::QuitRequested()
{
    if (quitOnce)
        return false;
    quitOnce = true;
    quitting = true;
    MORVA_StopTerminalKeys();
    MORVA_StopSimPanel();
    // A mount in progress on the dialogs' task ends its step first, and
    // takes no further one: the shut-down below never runs under it, and
    // the mount never goes on over a unit that has shut down.
    if (MountGate::Unit().Close())
        RTXDebug::Printf("Quit:\twaited for the step of the mount in progress\n");
    RTXDebug::Printf("Quit:\tprepare track manager to unmount everything\n");
    // The interchange engine ends first: none of its threads or volumes
    // outlives the recording disks it works through.
    ZU2424_ShutdownForQuit();
    // The recording disks go out of use while the controller still runs,
    // with what is marked for saving saved first. At quit nothing can act
    // on a failed unmount: shutdown goes on.
    if (Controller *c = theController)
        (void)c->Shutdown(nullptr, 0, 0, 1);
    RTXDebug::Printf("Shutdown the system\n");
    RTXSystem::Quit();
    delete theSND_Player;
    delete theCD_Player;
    return true;
}

void MorvaApp::AboutRequested()
{
    M_ShowHostAlert(
        {"About MORVA 6", "MORVA 6 Digital Audio Recorder\n\nMulti-track hard-disk recorder control software.", "OK"});
}

void MorvaApp::EmulateKey(platform::Message &message)
{
    KeyMessage key{message.what, 0};
    message.FindInt32("key", &key.key);
    M_EmulateQuelKey(&key);
}
