/*
 * Ties the multi-unit link to this recorder through a table of small callbacks, and connects the
 * link's serial port to whatever unit.conf names. The callbacks that read the controller, engine,
 * display or archiver look up the global on each call and fall back to a default or do nothing
 * when it is null, so they can be installed before those objects exist. The link object itself
 * must exist first to receive its ID and slave-mode flag. The port setup tries to join a hub
 * before serving one, and simulated DSP cards join the hardware lines only if unit.conf asks for
 * it.
 */
#include "shell/LinkPeers.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "archiver/Archiver.h"
#include "audio/Audio.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/MorvaEvent.h"
#include "platform/UnitConfig.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/LED.h"
#include "remote/TrackMeters.h"
#include "remote/link/LinkBroadcastSettings.h"
#include "remote/link/RovazUriz.h"
#include "remote/rembus/RemoteBus.h"
#include "rtx/RTXDebug.h"
#include "shell/ControllerLinkTarget.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/LinkHub.h"
#include "sim/LinkLinesClient.h"
#include "sim/SyncCardUart.h"
#include "sim/Unit.h"
#include "sync/Synchronize.h"

namespace {

// Runtime port 4 is the sync card's first UART.
constexpr int kLinkUart = 0;

// Keeps bits 0 to 23 of the first mask word and drops the rest: 0x01000001 becomes 0x000001.
uint32_t Low24(const PhysicalChannelMask &m) { return uint32_t(m.Mask(0)) & 0xFFFFFF; }

// What broadcast mode copies to the slaves, read from this unit.
void ReadBroadcastSettings(LinkBroadcastSettings *out)
{
    // Without a controller nothing is written, not even the zoom that comes from the screen.
    // Below, each source is tested on its own, and the fields of a missing one keep the values the
    // caller put in.
    Controller *c = theController;
    if (!c)
        return;
    LinkBroadcastSettings &s = *out;
    s.timecodeRate = c->SyncTimecodeRate();
    s.cycle = c->CycleFlag();
    s.recSafe = c->RecSafeFlag();
    s.syncDisplay = c->SyncDisplay();
    s.markIn = c->MarkIn().Sample();
    s.markOut = c->MarkOut().Sample();
    s.markRef = c->MarkRef().Sample();
    if (const ::Song *song = c->Song()) {
        s.startTime = song->StartTime().Sample();
        s.sampleRate = (unsigned long)song->SampleRate();
        s.variSpeedFlag = song->VariSpeedFlag();
        s.variSpeedFactor = song->VariSpeedFactor();
        s.preRoll = song->PreRoll();
        s.postRoll = song->PostRoll();
        s.preRollFlag = song->PreRollFlag();
        s.displayMode = song->DisplayMode();
        s.syncOffset = song->SyncOffset().Sample();
        s.syncSign = song->SyncSignFlag();
        s.beatsPerTenMinutes = song->BeatsPerTenMinutes();
        s.beatsPerBar = song->BeatsPerBar();
        s.beatsPerWholeNote = song->BeatsPerWholeNote();
        s.undoLevels = song->UndoDimension();
        s.audioFormat = song->AudioFormat();
        s.songNoiseFloor = song->WaveNoiseFloor();
    }
    // Both the system and its NPE data are needed; if either is missing, the five crossfade fields
    // stay untouched.
    if (const ::System *system = c->System(); system && system->NPE()) {
        const NPEData *npe = system->NPE();
        s.editXfade = npe->EditXfadeTime();
        s.playXfade = npe->PlayXfadeTime();
        s.punchXfade = npe->PunchXfadeTime();
        s.donePunchXfade = npe->DonePunchXfadeTime();
        s.crossfadeType = npe->XfadeType();
    }
    if (const ::Prefs *p = c->Prefs()) {
        s.project = p->CurProject();
        s.autoInput = p->AutoInputFlag();
        s.autoPlay = p->AutoPlayFlag();
        s.autoPunch = p->AutoPunchFlag();
        s.scrollProjectLight = p->ScrollProjectLedFlag();
        s.digitalFormat = p->DigitalFormat();
        s.slideUnits = p->SlideUnits();
        s.recordMode = p->RecordMode();
        s.armMode = p->ArmMode();
        s.soloMode = p->SoloMode();
        s.snapMode = p->SnapMode();
        s.peakHold = p->PeakHoldTime();
        s.clipHold = p->ClipHoldTime();
        s.windRate = p->WindRate();
        s.saveStateDelay = p->SaveStateDelay();
        s.defaultField = p->DefaultField();
        s.showSubframes = p->ShowSubframes();
        s.diskLowMinutes = p->DiskLowMinutes();
        s.backupMode = p->BackupMode();
        s.defaultSampleRate = p->DefaultSampleRate();
        s.screenSaverDelay = p->ScreenSaverDelay();
        s.adatRouting = p->AdatRouting();
        s.defaultNoiseFloor = p->DefaultWaveNoiseFloor();
        s.sdq96 = p->SDQFactor96k();
        s.sdq192 = p->SDQFactor192k();
        s.soloZoomAudio = p->SoloZoomAudio();
        s.muteInputsOnStop = p->MuteIOOnStopFlag();
    }
    if (const Grafix *g = theGrafix) {
        s.horzZoom = g->HorzZoom();
        s.vertZoom = g->VertZoom();
    }
}

// Whether unit.conf puts the link's hardware lines (the reset line and the
// counter latch) on the hub too: `link_lines = hub`.
bool LinesOnHub()
{
    // Only the exact word "hub" turns the lines on. A missing entry reads as "off" and stays
    // quiet, while any other word is logged and then treated as "off".
    const std::string wanted = platform::UnitConfigValue("link_lines", "off");
    if (wanted == "hub")
        return true;
    if (wanted != "off")
        RTXDebug::Printf("MLNK: unit.conf link_lines = '%s' is not 'off' or 'hub'; the link lines stay off\n",
                         platform::UnitConfigPrintable(wanted).c_str());
    return false;
}

// Every simulated DSP card of this unit onto the lines.
void JoinCards(sim::LinkLines &lines)
{
    int joined = 0;
    // The cast gives null for a path with no device and for a device that is not a DSP card, so
    // both are passed over and not counted.
    for (const std::string &path : sim::Unit::Devices())
        if (auto card = std::dynamic_pointer_cast<sim::DspCard>(sim::DeviceTable::Instance().Find(path))) {
            card->JoinLinkLines(lines);
            ++joined;
        }
    RTXDebug::Printf("MLNK: %d card(s) on the link lines\n", joined);
}

// The line goes through "%s" so that a percent sign in it is not taken as a format.
void HubLog(const std::string &line) { RTXDebug::Printf("MLNK: %s\n", line.c_str()); }

}  // namespace

// Run this after the link object is made, as start-up does: the table is installed either way, but
// the ID and the slave-mode flag at the end are set only on an existing link.
void MORVA_InstallLinkPeers()
{
    // What a slave runs for the commands its master sends.
    static ControllerLinkTarget target;
    // The link is given the target's address, so the target is static and outlives this call.
    RovazUriz::InstallTarget(&target);
    RovazUriz::Peers p;
    p.transportState = [] { return theController ? int(theController->State()) : 0; };
    p.blinkRecordFlag = [] { return theController ? theController->BlinkRecordFlag() : 0; };
    p.requestMoreTracks = [] { return theController && theController->RequestedTrackCount() != 0 ? 1 : 0; };
    p.compactGrouping = [] { return theController && theController->IsCompactGroupingOnAndAllowed() ? 1 : 0; };
    p.tracks49to96 = [] { return theController ? theController->Tracks49_96Flag() : 0; };
    // With no controller the three track counts answer 24.
    p.numLogicalTracks = [] { return theController ? theController->NumLogicalTracks(0) : 24; };
    p.numPhysicalTracks = [] { return theController ? theController->NumPhysicalTracks() : 24; };
    p.numViewableTracks = [] { return theController ? theController->NumViewableTracks() : 24; };
    p.autoPunch = [] {
        // The global is copied once, so the null tests and the use see the same pointer.
        Controller *c = theController;
        return c && c->Prefs() ? int(c->Prefs()->AutoPunchFlag()) : 0;
    };
    p.flashPhase = [] { return theController ? theController->FlashFlag() : 0; };
    // Needs room for ten masks, indices 0 to 9. Solo appears twice, as the controller holds it in
    // m[3] and as the engine holds it in m[5]. Entries whose source is missing are left as the
    // caller set them.
    p.localMasks = [](uint32_t *m) {
        Controller *c = theController;
        RI8 *e = theRI8;
        if (c) {
            m[0] = Low24(c->ArmMask());
            m[3] = Low24(c->SoloMask());
            m[4] = Low24(c->ZoomSoloMask());
            m[9] = Low24(c->PhysEditMask());
        }
        if (e) {
            m[1] = Low24(e->ArmMask());
            m[2] = Low24(e->MonitorMask());
            m[5] = Low24(e->SoloMask());
            m[6] = Low24(e->MuteTracksMask());
            m[7] = Low24(e->InstalledStorageTracksMask());
        }
        if (c && c->System() && c->System()->Clip())
            m[8] = Low24(c->System()->Clip()->TrackMask());
    };
    p.localMeters = [](uint8_t *m) {
        if (!theDisplay)
            return;
        TrackMeters *meters = theDisplay->Meters();
        // The buffer holds 48 bytes, the 24 powers first and then the 24 peaks: index 5 has its
        // power in m[5] and its peak in m[29].
        for (int t = 0; t < 24; ++t) {
            m[t] = uint8_t(meters->Power(t));
            m[24 + t] = uint8_t(meters->Peak(t));
        }
    };
    p.setMeter = [](int meter, uint8_t power, uint8_t peak) {
        if (!theDisplay)
            return;
        // With a second argument Power and Peak store a level; with the index alone, as in
        // localMeters, they read it.
        theDisplay->Meters()->Power(meter, power);
        theDisplay->Meters()->Peak(meter, peak);
    };
    p.lcdText = []() -> std::string { return theDisplay ? theDisplay->Lcd()->Text() : std::string(); };
    // The soloed unit's key lights in the packed form, for the master's
    // panel to show.
    p.lights = [](uint8_t *lights, int n) {
        // CopyTo is given no length, so the size is checked here; a buffer that is too small is
        // left untouched.
        if (theDisplay && n >= LED::DataSize())
            theDisplay->Led()->CopyTo(lights);
    };
    p.userEvent = [](unsigned type, unsigned key, unsigned counter, int movement) {
        // Wheel events are queued with their own limit, all others with 0. The signed movement is
        // carried as unsigned with its bits kept, so -1 travels as 0xFFFFFFFF.
        if (DialogManager *manager = theDialogManager)
            manager->QueueEvent(MorvaEvent(type, key, counter, unsigned(movement), nullptr),
                                type == DialogManager::kWheel ? DialogManager::kWheelLimit : 0);
    };
    p.wheel = [](int velocity, unsigned long counter) {
        // Wheel state is written straight to these variables and not queued, so a later call
        // overwrites an earlier one.
        REMBUS_curWheelVelocity = velocity;
        REMBUS_curWheel = int(counter);
    };
    p.linkOff = [] {
        if (theController)
            theController->RovazUrizFlag(0);
    };
    p.linkOn = [] {
        if (theController)
            (void)theController->RovazUrizFlag(1, 0);
    };
    p.fixedCueMicroSecs = [] { return theRI8 ? long(theRI8->FixedCueMicroSecs()) : 0L; };
    p.maxProjectSampleRate = [] { return theController ? theController->MaxProjectSampleRate() : 48000UL; };
    p.uninterleaved192k = [] { return theAudio && theAudio->InterleaveFactor(192000) == 1 ? 1 : 0; };
    p.archiverBusy = [] { return theArchiver && theArchiver->State() != 0 ? 1 : 0; };
    p.limitDefaultSampleRate = [](unsigned long rate) {
        Controller *c = theController;
        // The default is only ever lowered: with a default of 96000, a limit of 48000 sets 48000,
        // while a limit of 96000 or more changes nothing.
        if (!c || !c->Prefs() || long(rate) >= long(c->Prefs()->DefaultSampleRate()))
            return;
        // The preference and the Song class each hold a default rate; both are set so that they
        // agree.
        c->Prefs()->DefaultSampleRate(int(rate));
        Song::DefaultSampleRate(long(rate));
        // Marked directly: the scan holds the controller task while it runs.
        c->MarkDirty(4);
    };
    p.sampleRate = [] { return theController ? theController->SampleRate() : 48000UL; };
    p.isMultiProcessor = [] { return theRI8 && theRI8->IsMultiProcessor() ? 1 : 0; };
    // A result of 0 without an engine also means the counter was not written, so the caller must
    // look at the result first. The same holds for readSyncTime.
    p.readCounter = [](unsigned long *counter) { return theRI8 ? int(theRI8->ReadCounter(counter)) : 0; };
    p.curSample = [] { return theController ? theController->CurSample().Sample() : 0LL; };
    p.direction = [] { return theController ? theController->Direction() : 1; };
    // Without an engine a claim answers 1, unlike the counter and sync reads, which answer 0; the
    // matching release then does nothing.
    p.claimTrigger = [](int owner) { return theRI8 ? theRI8->ClaimTrigger(owner) : 1; };
    p.releaseTrigger = [](int owner) {
        if (theRI8)
            theRI8->ReleaseTrigger(owner);
    };
    p.readSyncTime = [](unsigned long *counter, SampleNumber *sample) {
        return theRI8 ? int(theRI8->ReadSyncTime(counter, sample)) : 0;
    };
    // Turns the link's line codes into calls on the synchronizer. With no synchronizer, or for an
    // unknown code, the request is dropped silently.
    p.linkLine = [](int line) {
        Synchronize *sync = theSynchronizer;
        if (!sync)
            return;
        switch (line) {
        case RovazUriz::kLineResetNMI: sync->EnableRovazUrizResetNMI(); break;
        case RovazUriz::kLineResetHold: sync->RovazUrizResetAndHold(); break;
        case RovazUriz::kLineResetSlaves: sync->ResetRovazUrizSlaves(); break;
        case RovazUriz::kLinePulse: sync->PulseRovazUrizReset(); break;
        case RovazUriz::kLineMeasure: sync->EnableRovazUrizMeasure(); break;
        case RovazUriz::kLineProcessors: sync->MV48SyncReset(); break;
        default: break;
        }
    };
    p.broadcastSettings = ReadBroadcastSettings;
    RovazUriz::InstallPeers(p);
    if (RovazUriz *link = theRovazUriz) {
        Controller *c = theController;
        // The ID is 0 when there is no controller or it has no preferences.
        link->ConfiguredID(c && c->Prefs() ? int(c->Prefs()->RovazUrizID()) : 0);
        // A unit starts idle, with the slave-mode flag set, so that a
        // master's scan can make it a slave.
        link->SlaveModeFlag(true);
    }
}

// For a hub, joining is tried first and serving second. Of several units given the same path, the
// first to start therefore serves the hub and the later ones join it. Each failure is logged and
// leaves the program running.
void MORVA_BridgeLinkPort()
{
    const std::string wanted = platform::UnitConfigValue("link_port", "none");
    if (wanted == "none")
        return;
    sim::SyncCardUart &uart = sim::SyncCardUart::Uart(kLinkUart);
    if (wanted == "pty") {
        const std::string path = uart.BridgeToPty();
        if (path.empty())
            RTXDebug::Notice("MLNK: no pseudo-terminal for the link port\n");
        else
            RTXDebug::Notice("MLNK: link port on %s\n", path.c_str());
        return;
    }
    // The prefix must stand at the very start, and the size test refuses a bare "hub:" with no
    // path after it.
    if (wanted.rfind("hub:", 0) != 0 || wanted.size() <= 4) {
        RTXDebug::Printf("MLNK: unit.conf link_port = '%s' is not 'none', 'pty' or 'hub:<path>'; the link port stays "
                         "unconnected\n",
                         platform::UnitConfigPrintable(wanted).c_str());
        return;
    }
    const std::string path = wanted.substr(4);
    // Read before the hub is tried, so the setting counts for both joining and serving, and a bad
    // value is logged in either case.
    const bool lines = LinesOnHub();
    // All of these live as long as the program.
    static auto *client = new sim::LinkHubClient;
    std::string error;
    // On failure the reason stays in `error` and control falls through to serving; it is logged
    // only if serving fails too.
    if (client->BridgeUart(uart, path, &error)) {
        RTXDebug::Printf("MLNK: link port on hub %s\n", path.c_str());
        if (!lines)
            return;
        static auto *ownLines = new sim::LinkLines;
        static auto *linesClient = new sim::LinkLinesClient;
        // A failure here costs only the hardware lines: the link port stays on the hub, and no
        // card is joined.
        if (!linesClient->Connect(path, *ownLines, &error, HubLog)) {
            RTXDebug::Printf("MLNK: no link lines: %s\n", error.c_str());
            return;
        }
        RTXDebug::Printf("MLNK: link lines on hub %s\n", path.c_str());
        JoinCards(*ownLines);
        return;
    }
    // Nobody serves the hub yet: this unit serves it and joins it.
    static auto *hub = new sim::LinkHub;
    // Set before Listen so that whatever the hub logs while it starts is kept.
    hub->SetLog(HubLog);
    std::string serveError;
    // Uses its own string, so the log can give both the reason joining failed and the reason
    // serving failed.
    if (!hub->Listen(path, &serveError)) {
        RTXDebug::Printf("MLNK: %s; %s\n", error.c_str(), serveError.c_str());
        return;
    }
    // The hub is in this process, so the port joins it directly, without a hub client.
    hub->JoinUart(uart);
    RTXDebug::Printf("MLNK: serving link hub %s\n", path.c_str());
    // The serving unit's cards use the hub's own lines; a joining unit needs the separate set made
    // above.
    if (lines)
        JoinCards(hub->Lines());
}

// Does nothing when the variable is unset or empty or there is no link. It must follow
// MORVA_InstallLinkPeers, which sets the slave-mode flag that is cleared here.
void MORVA_LinkTestHook()
{
    const char *slaves = std::getenv("MORVA_LINK_TEST_SLAVES");
    RovazUriz *link = theRovazUriz;
    if (!slaves || !*slaves || !link)
        return;
    std::istringstream in(slaves);
    int id = 0;
    while (in >> id) {
        // An ID out of range is skipped and the rest are still read: "9 2" logs 9 and activates
        // slave 2.
        if (id < 1 || id > RovazUriz::kNumSlaves) {
            RTXDebug::Printf("MLNK: test slave %d refused (1 to 7)\n", id);
            continue;
        }
        link->SlaveActive(id, true);
    }
    // Comes after the loop, since the search depends on which slaves have been marked active.
    link->FindLowestActiveSlave();
    link->LinkFlag(true);
    link->SlaveModeFlag(false);
    link->SoloMode(false, 1);
    link->IsPolling(true);
    if (theController)
        theController->RovazUrizFlag(1);
    RTXDebug::Printf("MLNK: test master polling %d slaves\n", link->SlaveCount());
}
