// Controller: the switches between the unit's own clock, a reference and a
// timecode (slave sync, chase, rechase), the multi-unit link and the network
// remote, and the three transport-mode switches the root dialog, the link
// receiver and the preference recall call (auto play, auto punch, snap).
// The Do methods run on the controller task; slave sync and chase call each
// other and the stop, arm and digital-assign operations on the same task.
// The three mode switches run on their caller's task.
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/MorvaGlobals.h"
#include "sync/Synchronize.h"

namespace {

// Engine synchroniser settings (and sync source codes).
constexpr int kInternal = 0;
constexpr int kLinkSync = 7;
// Timecode sources: syncing to them implies chasing them.
bool IsTimecodeSource(int code) { return code == 1 || code == 2 || code == 8; }
constexpr int kBiphase = 8;
// TDIF digital formats.
bool IsTdifFormat(int format) { return format == 8 || format == 9; }
// Parameters of the linked units and key lights.
constexpr int kParamAutoPlay = 13, kParamAutoPunch = 14, kParamSnapMode = 36;
constexpr unsigned kLightAutoPlay = 72, kLightAutoPunch = 69, kLightSnap = 380;
constexpr unsigned kLightLink = 432, kLightLinkSolo = 433;

std::mutex networkPeerMutex;
std::function<void(Controller::NetworkMode)> networkModePeer;  // guarded by networkPeerMutex

void SelectNetworkMode(Controller::NetworkMode mode)
{
    std::function<void(Controller::NetworkMode)> select;
    {
        std::lock_guard<std::mutex> g(networkPeerMutex);
        select = networkModePeer;
    }
    if (select)
        select(mode);
}

bool SyncProcessorInstalled() { return theSynchronizer && theSynchronizer->CanChase(); }

void ClearSyncDrift()
{
    if (theGrafix)
        theGrafix->SyncDrift(0);
}

void ShowLinkStatus(int linkOn)
{
    RovazUriz *link = theRovazUriz;
    if (!theGrafix)
        return;
    theGrafix->UpdateLinkStatus(linkOn, link ? link->ActiveLinkID() : 0, link && link->IsSoloed() ? 1 : 0,
                                link ? link->ActiveSoloID() : -1);
}

}  // namespace

// ---- slave sync ------------------------------------------------------------------------------

err::Code Controller::DoSlaveSyncFlag(int on)
{
    LogCall("SlaveSyncFlag", {uintptr_t(on), 0, 0, 0, 0});
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("DoSlaveSyncFlag");
    if (on && CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T SYNC at this sample rate\n");
        return err::ToCode(1);
    }
    RovazUriz *link = theRovazUriz;
    // A unit of the link that follows the master rather than a solo.
    const bool unsoloedLinkUnit = RovazUrizFlag() && link && link->IsUnsoloed();
    if (!restoreSlaveArmMaskFlag.load(std::memory_order_relaxed) && (on || unsoloedLinkUnit)) {
        armMaskCopy.store(ArmMask(), std::memory_order_relaxed);
        restoreSlaveArmMaskFlag.store(1, std::memory_order_relaxed);
        RTXDebug::Printf("Controller::DoSlaveSyncFlag(): Slave arm mask copied.\n");
        RTXDebug::Printf("Controller::DoSlaveSyncFlag(): restoreSlaveArmMaskFlag=%d\n", 1);
    }
    slaveSyncFlag.store(on ? 1 : 0, std::memory_order_relaxed);
    int source = SyncSource();
    if (source == kBiphase && !SlaveSyncFlag() && song) {
        SampleNumber offset = song->SyncOffset();
        // The offset is a setting the engine keeps; its answer changes nothing here.
        (void)DoSyncOffset(&offset, song->SyncSignFlag());
    }
    if (unsoloedLinkUnit && link->IsSlave()) {
        source = kLinkSync;
        LogicalChannelMask none;
        (void)DoMultiTrackArm(&none, 48);  // always 0
        RTXDebug::Printf("Controller::DoSlaveSyncFlag(): Slave tracks have been reset!\n");
    }
    const int engineSetting = engine->GetSynchronizer();
    if (IsTimecodeSource(source)) {
        if (engineSetting == kLinkSync && !RovazUrizFlag()) {
            source = kInternal;
        } else if (engineSetting != kInternal || SlaveSyncFlag()) {
            if (engineSetting == source || engineSetting == kLinkSync) {
                // The clock is already right: only the chase follows (its refusal is logged by itself).
                (void)DoSlaveChaseFlag(SlaveSyncFlag());
                return err::NoError;
            }
        } else {
            source = kInternal;
        }
    } else if (source == kInternal && ((Prefs() ? Prefs()->DigitalFormat() : 0) & ~1) == 0) {
        // Internal clock and no digital input: nothing to sync to.
        slaveSyncFlag.store(0, std::memory_order_relaxed);
    } else if (!SlaveSyncFlag()) {
        source = kInternal;
    }
    if (SlaveSyncFlag())
        RTXDebug::Printf("%s syncing to %d\n", "Start", source);
    else
        RTXDebug::Printf("%s syncing to %d\n", "Stop", engineSetting);
    if (engineSetting != source) {
        // The stop comes first whatever it answers: the clock changes from wherever the transport stopped.
        (void)DoStop(0);
        AsyncLockFlag(1);
        PrintError(engine->MonitorMute(0), "Engine MonitorMute");
        PrintError(engine->SetSynchronizer(source), "Engine SetSynchronizer");
        PrintError(engine->MonitorRestore(), "Engine MonitorRestore");
        // The chase switch's refusal is logged by itself; the clock change stands.
        if (SlaveSyncFlag() && IsTimecodeSource(source))
            (void)DoSlaveChaseFlag(1);
        else if (!SlaveSyncFlag())
            (void)DoSlaveChaseFlag(0);
        RTXDebug::Printf("DEBUGGING CLICKS: call DigitalAssign from Controller::DoSyncSlave syncFlag=%02x\n",
                         unsigned(SyncLockFlag()));
        PrintError(DoDigitalAssign(), "DoDigitalAssign");
    }
    if (!on && unsoloedLinkUnit && restoreSlaveArmMaskFlag.load(std::memory_order_relaxed)) {
        LogicalChannelMask saved = Physical2LogicalMask(armMaskCopy.load(std::memory_order_relaxed));
        (void)DoMultiTrackArm(&saved, 48);  // always 0
        restoreSlaveArmMaskFlag.store(0, std::memory_order_relaxed);
        RTXDebug::Printf("RovazUriz::ProcessPacket(): Restored slave track arm mask\n");
        RTXDebug::Printf("RovazUriz::ProcessPacket(): restoreSlaveArmMaskFlag=%d\n", 0);
    }
    return err::NoError;
}

err::Code Controller::DoQuickSlaveSyncFlag(int on)
{
    LogCall("QuickSlaveSyncFlag", {uintptr_t(on), 0, 0, 0, 0});
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("DoQuickSlaveSyncFlag");
    slaveSyncFlag.store(on ? 1 : 0, std::memory_order_relaxed);
    int source = SyncSource();
    const int engineSetting = engine->GetSynchronizer();
    RTXDebug::Printf("Bulloo!!  new:%d  old:%d\n", source, engineSetting);
    if (source == kInternal) {
        slaveSyncFlag.store(0, std::memory_order_relaxed);
    } else if (IsTimecodeSource(source) && source == engineSetting) {
        // The chase switch's refusal is logged by itself.
        (void)DoSlaveChaseFlag(SlaveSyncFlag());
        return err::NoError;
    } else if (!SlaveSyncFlag()) {
        source = kInternal;
    }
    if (source != engineSetting) {
        AsyncLockFlag(1);
        PrintError(engine->MonitorMute(0), "Engine MonitorMute");
        PrintError(engine->SetSynchronizer(source), "Engine SetSynchronizer");
        PrintError(engine->MonitorRestore(), "Engine MonitorRestore");
        if (SlaveSyncFlag())
            (void)DoSlaveChaseFlag(1);
        RTXDebug::Printf("DEBUGGING CLICKS: call DigitalAssign from Controller::DoQuickSyncSlave syncFlag=%02x\n",
                         unsigned(SyncLockFlag()));
        PrintError(DoDigitalAssign(), "DoDigitalAssign");
    }
    return err::NoError;
}

// ---- chase ----------------------------------------------------------------------------------

err::Code Controller::DoSlaveChaseFlag(int on)
{
    LogCall("SlaveChaseFlag", {uintptr_t(on), 0, 0, 0, 0});
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("DoSlaveChaseFlag");
    if (!SyncProcessorInstalled()) {
        cantChaseFlag = 1;
        RTXDebug::Printf("CAN'T CHASE: No sync processor installed\n");
        return err::ToCode(1);
    }
    ClearSyncDrift();
    if (on && CheckCapabilities(1)) {
        RTXDebug::Printf("CAN'T CHASE at this sample rate\n");
        return err::ToCode(1);
    }
    const int before = slaveChaseFlag;
    const int engineSetting = engine->GetSynchronizer();
    const int source = SyncSource();
    const int reference = TimecodeReference();
    const int flag = on ? 1 : 0;
    if (IsTimecodeSource(engineSetting)) {
        if (State() != Stopped)
            (void)DoStop(0);  // the chase starts from wherever the stop left the transport
        slaveChaseFlag = flag;
        slaveSyncFlag.store(flag, std::memory_order_relaxed);
        RTXDebug::Printf("%s chasing (and syncing)\n", on ? "Start" : "Stop");
    } else if (on && IsTimecodeSource(source)) {
        RTXDebug::Printf("Start syncing and chasing (special case)\n");
        // Syncing to a timecode source starts the chase itself.
        (void)DoSlaveSyncFlag(1);
        return err::NoError;
    } else if (reference != 0) {
        if (State() != Stopped)
            (void)DoStop(0);
        slaveChaseFlag = flag;
        RTXDebug::Printf("%s chasing\n", on ? "Start" : "Stop");
    } else {
        slaveChaseFlag = 0;
        RTXDebug::Printf("Not chasing (internal sync)\n");
    }
    if (engine->GetTimecodeSource() != reference)
        PrintError(engine->SetSynchronizerChase(), "Engine SetSynchronizerChase");
    if (slaveChaseFlag != before)
        PrintError(engine->Chase(slaveChaseFlag), "Engine Chase");
    return err::NoError;
}

err::Code Controller::DoQuickSlaveChaseFlag(int on)
{
    LogCall("QuickSlaveChaseFlag", {uintptr_t(on), 0, 0, 0, 0});
    RI8 *engine = theRI8;
    if (!engine)
        return NoEngine("DoQuickSlaveChaseFlag");
    if (!SyncProcessorInstalled()) {
        cantChaseFlag = 1;
        RTXDebug::Printf("CAN'T CHASE: No sync processor installed\n");
        return err::ToCode(1);
    }
    slaveChaseFlag = on ? 1 : 0;
    if (IsTimecodeSource(engine->GetSynchronizer()))
        slaveSyncFlag.store(on ? 1 : 0, std::memory_order_relaxed);
    PrintError(engine->Chase(slaveChaseFlag), "Engine Chase");
    return err::NoError;
}

err::Code Controller::DoRechaseMode(int mode)
{
    LogCall("RechaseMode", {uintptr_t(mode), 0, 0, 0, 0});
    if (theRI8)
        PrintError(theRI8->RechaseMode(mode), "Engine RechaseMode");
    return err::NoError;
}

// ---- the multi-unit link --------------------------------------------------------------------

int Controller::RovazUrizSolo() const { return theRovazUriz ? theRovazUriz->SoloID() : -1; }

err::Code Controller::DoRovazUrizFlag(int on, int master)
{
    LogCall("RovazUrizFlag", {uintptr_t(on), uintptr_t(master), 0, 0, 0});
    // The stop comes first whatever it answers: the link changes with the transport at rest.
    (void)DoStop(0);
    ::Prefs *p = Prefs();
    if (on && p && (p->TdifRephaseFlag() || p->TdifRephaseFlag48())) {
        if (IsTdifFormat(p->DigitalFormat()) && SlaveSyncFlag())
            (void)DoSlaveSyncFlag(0);  // off: never refused
        p->TdifRephaseFlag(0);
        p->TdifRephaseFlag48(0);
    }
    RovazUriz *link = theRovazUriz;
    if (master && link)
        link->SelectMasterMode();
    RovazUrizFlag(on ? 1 : 0);
    numViewableTracks = NumLogicalTracks(0);
    if (!MORVA_debugWinOnlyFlag && theGrafix) {
        theGrafix->NumViewableTracks(numViewableTracks);
        theGrafix->CurTopTrack(0);
    }
    if (!link || link->UnitID() == 0) {
        if (on) {
            const int status = link ? link->ConfigureSlaves() : 0;
            if (status != 0) {
                RovazUrizFlag(0);
                link->DisableRovazUriz();
                link->SelectIdleMode();
                KeyLight(kLightLink, 0);
                ShowLinkStatus(0);
                return err::ToCode(status);
            }
            if (link) {
                // The link's own flag follows the switch: the master now sends.
                link->LinkFlag(true);
                link->ConfigureBroadcastMode();
            }
            (void)DoResetUndo(0);  // always 0
        } else {
            if (link) {
                link->DisableRovazUriz();
                link->SelectIdleMode();
                link->LinkFlag(false);
            }
            Tracks49_96Light(0);
        }
    } else if (on) {
        (void)DoSlaveSyncFlag(1);  // a refusal for the rate is shown by the capability check
        (void)DoResetUndo(0);
    } else if (link->IsSoloed()) {
        // The soloed unit stays in link mode.
        RovazUrizFlag(1);
        link->DisableRovazUriz();
    } else {
        BlinkOpBlock blink;
        (void)DoSlaveSyncFlag(0);  // off: never refused
        link->SelectIdleMode();
        link->LinkFlag(false);
    }
    KeyLight(kLightLink, RovazUrizFlag());
    ShowLinkStatus(RovazUrizFlag());
    return err::NoError;
}

err::Code Controller::DoRovazUrizSolo(int unit)
{
    LogCall("RovazUrizSolo", {uintptr_t(unit), 0, 0, 0, 0});
    (void)DoStop(0);  // the solo changes with the transport at rest
    RovazUriz *link = theRovazUriz;
    const int status = link ? link->ConfigureSoloMode(unit) : 0;
    KeyLight(kLightLinkSolo, link && link->IsSoloed() ? 1 : 0);
    ShowLinkStatus(RovazUrizFlag());
    return err::ToCode(status);
}

err::Code Controller::DoRovazUrizID(int id)
{
    LogCall("RovazUrizID", {uintptr_t(id), 0, 0, 0, 0});
    if (::Prefs *p = Prefs())
        p->RovazUrizID(id);
    ShowLinkStatus(RovazUrizFlag());
    return err::NoError;
}

// ---- the network remote ---------------------------------------------------------------------

void Controller::InstallNetworkModePeer(std::function<void(NetworkMode)> select)
{
    std::lock_guard<std::mutex> g(networkPeerMutex);
    networkModePeer = std::move(select);
}

err::Code Controller::DoNetworkLinkFlag(int on, int master)
{
    LogCall("NetworkLinkFlag", {uintptr_t(on), uintptr_t(master), 0, 0, 0});
    RovazUriz *link = theRovazUriz;
    const ::Prefs *p = Prefs();
    if (RovazUrizFlag() && link && link->UnitID() != 0 && on && !(p && p->NetworkControlFlag())) {
        // A link slave takes network control only where the user allowed it.
        networkLinkFlag = 0;
        SelectNetworkMode(kNetworkIdle);
        return err::LinkCommandFailed;
    }
    networkLinkFlag = on ? 1 : 0;
    if (master) {
        RTXDebug::Printf("Configuring as an DQT Master\n");
        SelectNetworkMode(kNetworkMaster);
    } else {
        RTXDebug::Printf("Configuring as an DQT Slave\n");
        SelectNetworkMode(kNetworkSlave);
    }
    return err::NoError;
}

err::Code Controller::DoTCPNetworkLinkFlag(int on)
{
    LogCall("TCPNetworkLinkFlag", {uintptr_t(on), 0, 0, 0, 0});
    tcpNetworkLinkFlag.store(on ? 1 : 0, std::memory_order_relaxed);
    return err::NoError;
}

// ---- transport modes ------------------------------------------------------------------------

void Controller::AutoPlayFlag(int on)
{
    if (RovazUriz *link = theRovazUriz)
        link->SetParameter(kParamAutoPlay, static_cast<unsigned long>(on), 0, "AutoPlayFlag");
    RovazUrizBlock block;
    ::Prefs *p = Prefs();
    if (!p)
        return;
    p->AutoPlayFlag(on);
    KeyLight(kLightAutoPlay, p->AutoPlayFlag() ? 1 : 0);
}

void Controller::AutoPunchFlag(int on)
{
    if (RovazUriz *link = theRovazUriz)
        link->SetParameter(kParamAutoPunch, static_cast<unsigned long>(on), 0, "AutoPunchFlag");
    RovazUrizBlock block;
    ::Prefs *p = Prefs();
    if (!p)
        return;
    if (!on && State() == Recording && theRI8) {
        const SampleNumber cur = CurSample();
        const SampleNumber in = MarkIn(), out = MarkOut();
        if (!cur.IsInvalid() && !in.IsInvalid() && !out.IsInvalid() && in.Sample() <= cur.Sample() &&
            cur.Sample() <= out.Sample())
            PrintError(theRI8->CancelAutoPunch(), "Engine CancelAutoPunch");
    }
    p->AutoPunchFlag(on);
    KeyLight(kLightAutoPunch, p->AutoPunchFlag() ? 1 : 0);
}

void Controller::SnapMode(int mode)
{
    if (RovazUriz *link = theRovazUriz)
        link->SetParameter(kParamSnapMode, static_cast<unsigned long>(mode), 0, "SnapMode");
    RovazUrizBlock block;
    ::Prefs *p = Prefs();
    if (!p)
        return;
    p->SnapMode(mode);
    KeyLight(kLightSnap, p->SnapMode() ? 1 : 0);
}
