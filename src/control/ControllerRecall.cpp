// Controller: recalling settings into the engine. A loaded record only
// fills memory; the recalls push its values through the controller's own
// setters (which tell the engine, the displays and the link), so a recall
// has the same effects as the user changing each value:
//   RecallPrefs            after the preferences are loaded or reset,
//   RecallSystemSettings   after every system load,
//   RecallProjectSettings  after a project becomes the current song.
// Each setter's answer is its own business (it logs a refusal); a recall
// goes on through all its steps.
#include <functional>
#include <mutex>

#include "control/Controller.h"
#include "control/DigitalIOPrefs.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "file/NetServer.h"
#include "file/NetVolume.h"
#include "grafix/Grafix.h"
#include "model/MTMCounter.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/midi/MIDIReceiver.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/sony/SonyTransceiver.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "settings/Options.h"

namespace {

// The video reference that goes with a timecode rate code.
//   code   0    1    2, 3     4, 5   6, 7     other
//   fps    24   25   29.97    30     23.976
//   ref    4    2    0        1      5        0
constexpr int kVideoRefOfRate[8] = {4, 2, 0, 0, 1, 1, 5, 5};

// Sync sources: 8 and anything above 12 are not sources of this unit.
constexpr int kSyncSourceNone = 0;
constexpr int kSyncSourceTimecode = 1;
constexpr int kSyncSourceVideo = 2;
constexpr int kSyncSourceVideoTimecode = 3;
constexpr int kSyncSourceRefused = 8;
constexpr int kSyncSourceLast = 12;
// Timecode sources: 2 is the video position; bit 0x80 is a flag of the
// record, not of the source.
constexpr int kTimecodeSourceVideo = 2;
constexpr int kTimecodeSourceLtc = 1;
constexpr int kTimecodeSourceFlag = 0x80;
// The synchroniser kind that follows without re-slaving.
constexpr int kSynchronizerInternal = 7;
constexpr int kMirrorFlag = 0x80;
constexpr int kMirrorIDBits = 0x7F;

int NormalTimecodeSource(int source)
{
    return (source & ~kTimecodeSourceFlag) == kTimecodeSourceVideo ? kTimecodeSourceVideo : kTimecodeSourceLtc;
}

}  // namespace

int Controller::VideoRefOfTimecodeRate(int code) { return code >= 0 && code < 8 ? kVideoRefOfRate[code] : 0; }

// ---- the sync settings: in the song when there is one, else the preferences --

int Controller::SyncTimecodeRate() const
{
    ::Song *current = Song();
    return current ? current->SmpteRate() : Prefs()->SmpteRate();
}

void Controller::SyncTimecodeRate(int code)
{
    Prefs()->SmpteRate(code);
    if (::Song *current = Song())
        current->SmpteRate(code);
}

int Controller::SyncTimecodeSource() const
{
    ::Song *current = Song();
    return current ? current->PosSource() : Prefs()->PosSource();
}

void Controller::SyncTimecodeSource(int source)
{
    Prefs()->PosSource(source);
    if (::Song *current = Song())
        current->PosSource(source);
}

void Controller::SyncSource(int source) { Prefs()->SlaveSync(source); }
int Controller::SyncSmpteLockSpeed() const { return Prefs()->SmpteLockSpeed(); }
void Controller::SyncSmpteLockSpeed(int speed) { Prefs()->SmpteLockSpeed(speed); }

err::Code Controller::SetAdatParameters(AdatParameters *first, AdatParameters *second)
{
    return theRI8 ? theRI8->SetAdatParameters(first, second) : err::NoError;
}

// ---- preferences -------------------------------------------------------------

void Controller::RecallSongDefaults()
{
    const ::Prefs &p = *Prefs();
    ::Song::DefaultSampleRate(p.DefaultSampleRate());
    ::Song::DefaultSmpteRate(p.DefaultSmpteRate());
    ::Song::DefaultVideoRate(VideoRefOfTimecodeRate(p.DefaultSmpteRate()));
    ::Song::DefaultAudioFormat(p.DefaultAudioFormat());
    ::Song::DefaultTimecodeFormat(p.DefaultTimecodeFormat());
    ::Song::DefaultBiphaseRate(p.DefaultBiphaseRate());
    ::Song::DefaultStartMask(p.DefaultStartMask());
    ::Song::DefaultFFOAOffset(p.DefaultFFOAOffset());
    ::Song::DefaultUndoDimension(p.UndoDimension());
    ::Song::DefaultWaveNoiseFloor((unsigned char)(p.DefaultWaveNoiseFloor() & 0xFF));
    ::Song::DefaultClusterFillRatio(p.DefaultClusterFillRatio());
}

void Controller::RecallPrefSetters()
{
    const ::Prefs &p = *Prefs();
    (void)DoSyncOutput(p.SyncOutput());
    (void)DoSyncFrames(p.SyncFrames());
    (void)DoAudioLevel(p.AudioLevel());
    (void)DoRovazUrizID(p.RovazUrizID());
    (void)DoRechaseMode(p.RechaseFlag());
    (void)DoXfadeTime(5, 5, 5, 5);
    (void)DoSoloMode(p.SoloMode());
    (void)DoAutoInputFlag(p.AutoInputFlag());
    (void)DoWriteVerifyFlag(p.WriteVerifyFlag());
    (void)DoSuperReclaimFlag(p.SuperReclaimFlag());
    // Auto-play, auto-punch and snap are read from the preferences where
    // they are used: they have no setter of their own to push.
    RecallMachineControl();
    (void)SendArmCommand(0);
    if (theRI8) {
        PhysicalChannelMask all;
        for (int track = 0; track < 48; ++track)
            all.SetTrack(track);
        (void)theRI8->SetTrackSolo(all);
    }
    (void)SetSyncMarkTriggerMode(p.SyncMarkTriggerMode());
    FILESCSI_writeVerifyFlag = p.WriteVerifyDVDFlag();
    SYNC_thresholdAdjust = p.SyncThresholdAdjust();
}

// The 9-pin port and MIDI Machine Control reception, each where its task runs.
void Controller::RecallMachineControl()
{
    const ::Prefs &p = *Prefs();
    if (theSonyTransceiver)
        theSonyTransceiver->Enable(p.SonyEnableFlag() != 0);
    if (theMIDIReceiver)
        theMIDIReceiver->EnableMMC(p.MMCEnableFlag());
}

namespace {
std::mutex protocolPeerMutex;
std::function<void(int)> protocolPeer;  // guarded by protocolPeerMutex

void TellMenuProtocol(long protocol)
{
    std::function<void(int)> peer;
    {
        std::lock_guard<std::mutex> g(protocolPeerMutex);
        peer = protocolPeer;
    }
    if (peer)
        peer(protocol == 0 ? 1 : 0);
}
}  // namespace

void Controller::InstallProtocolPeer(std::function<void(int cifs)> peer)
{
    std::lock_guard<std::mutex> g(protocolPeerMutex);
    protocolPeer = std::move(peer);
}

// The server of network volume 0 from the network preferences. An address
// the server refuses keeps its old one (the server logs why).
void Controller::RecallNetServer()
{
    const ::Prefs &p = *Prefs();
    TellMenuProtocol(p.NetworkTransferProtocolFlag());
    ::NetVolume *net = theFileSystem ? theFileSystem->NetVolume(0) : nullptr;
    NetServer *server = net ? net->Server() : nullptr;
    if (!server)
        return;
    server->Protocol(p.NetworkTransferProtocolFlag());
    (void)server->ServerIP(p.NetworkServerIP());
    server->ServerName(p.NetworkServerName());
    server->ShareName(p.NetworkServerShare());
    server->ClientWorkgroup(p.NetworkClientWorkgroup());
    server->ValidDataFlag(1);
}

void Controller::RecallDisplayPrefs()
{
    const ::Prefs &p = *Prefs();
    if (!theGrafix)
        return;
    theGrafix->ClockDisplayOnFlag(p.ClockMode());
    theGrafix->TouchscreenLock(p.TouchscreenLockMode());
    theGrafix->PeakHoldTime(p.PeakHoldTime());
    theGrafix->ClipHoldTime(p.ClipHoldTime());
}

// Sources this unit cannot follow fall back to none; the timecode source is
// the video position or the timecode input, nothing else.
void Controller::RecallSyncSources()
{
    int source = SyncSource();
    if (source == kSyncSourceRefused || source > kSyncSourceLast)
        SyncSource(kSyncSourceNone);
    int timecode = NormalTimecodeSource(SyncTimecodeSource());
    SyncTimecodeSource(timecode);
    timecodeReference.store(timecode, std::memory_order_relaxed);
}

void Controller::RecallSyncSettings()
{
    (void)DoSmpteRate(SyncTimecodeRate());
    (void)DoVideoRate(SyncVideoRef());
    if (theRI8)
        (void)theRI8->SetSMPTELockSpeed(SyncSmpteLockSpeed() == 0);
    (void)DoFreewheelFrames(SyncFreewheelFrames());
    (void)DoBiphaseBus(SyncBiphaseBus());
    (void)DoBiphaseRate(SyncBiphaseRate());
}

// The saved audio disks against the devices found now: a disk that moved
// (or went) is noted, and true comes back so the new ids are saved.
bool Controller::RecallDiskIDs()
{
    ::Prefs &p = *Prefs();
    if (!theFileSystem)
        return false;
    bool changed = false;
    int saved = p.SingleDiskConfigID();
    int found = theFileSystem->GetDeviceID(p.SingleDiskConfigName());
    if (found != saved) {
        RTXDebug::Printf("RecallPrefs: Saved Audio Disk ID = %d, new ID = %d\n", saved, found);
        p.SingleDiskConfigID(found);
        changed = true;
    }
    int savedMirror = p.DualDiskMirrorID();
    int foundMirror = theFileSystem->GetDeviceID(p.DualDiskMirrorName());
    if (foundMirror != (savedMirror & kMirrorIDBits)) {
        RTXDebug::Printf("RecallPrefs: Saved Audio Mirror Disk ID = %d, new ID = %d\n", savedMirror & kMirrorIDBits,
                         foundMirror);
        p.DualDiskMirrorID((savedMirror & kMirrorFlag) | foundMirror);
        changed = true;
    }
    return changed;
}

err::Code Controller::RecallPrefs()
{
    LogCall("RecallPrefs", {});
    if (!prefs_)
        return err::NoError;
    REMBUS_CustomKeymap(prefs_->CustomKeymap());
    RecallSongDefaults();
    RecallPrefSetters();
    RecallSyncSources();
    RecallSyncSettings();
    // A refusal is logged and the recall goes on.
    if (err::Code rc = SendDigitalIOPrefs(*prefs_, theRI8))
        RTXDebug::Printf("RecallPrefs: digital I/O settings refused (%d)\n", int(rc));
    (void)DoSetDigitalIO();
    RecalcCounters();
    RecallNetServer();
    RecallDisplayPrefs();
    if (RecallDiskIDs()) {
        (void)DoDirtyState(kDirtyPrefs);
        (void)DoSaveState(0);
    }
    return err::NoError;
}

// ---- system --------------------------------------------------------------------

err::Code Controller::RecallSystemSettings()
{
    LogCall("RecallSystemSettings", {});
    (void)DoVariSpeedFlag(0);
    int reload = 0;
    CycleFlag(0, &reload);
    (void)DoPreRollFlag(0);
    (void)DoRecSafeFlag(0);
    (void)DoSetEditFlag(0);
    if (::System *sys = System())
        if (NPEData *npe = sys->NPE())
            (void)DoXfadeTime(npe->EditXfadeTime(), npe->PlayXfadeTime(), npe->PunchXfadeTime(),
                              npe->DonePunchXfadeTime());
    return err::NoError;
}

// ---- project ----------------------------------------------------------------

// The sync source follows the song's timecode source; a slaved unit whose
// video reference changed with the song slaves again on the new one, except
// on the references it cannot slave to (1 and 3). First matching rule only.
void Controller::RecallProjectSyncSource(int videoRefBefore, int videoRefNow)
{
    int source = SyncSource();
    int timecode = SyncTimecodeSource();
    if (source == kSyncSourceTimecode && timecode == kTimecodeSourceVideo) {
        SyncSource(kSyncSourceVideo);
    } else if (source == kSyncSourceVideo && timecode != kTimecodeSourceVideo) {
        SyncSource(kSyncSourceTimecode);
    } else if (SlaveSyncState() && theRI8 && theRI8->GetSynchronizer() != kSynchronizerInternal &&
               source == kSyncSourceVideoTimecode && videoRefNow != videoRefBefore) {
        (void)DoSlaveSyncFlag(0);
        if (videoRefNow != 1 && videoRefNow != 3)
            (void)DoSlaveSyncFlag(1);
    }
}

void Controller::RecallProjectTransport(::Song &s)
{
    if (theRI8)
        (void)theRI8->SetSyncOffset(s.SyncOffset(), s.SyncSignFlag());
    if (auto *bars = static_cast<MTMCounter *>(counters[1].get())) {
        bars->BeatsPerTenMinutes(s.BeatsPerTenMinutes());
        bars->BeatsPerBar(s.BeatsPerBar());
        bars->BeatsPerWholeNote(s.BeatsPerWholeNote());
    }
    (void)DoAudioFormat(s.AudioFormat());
    (void)DoSampleRate(s.SampleRate(), 0);
    (void)DoVariSpeedFlag(s.VariSpeedFlag());
    SampleNumber start = s.StartTime();
    (void)DoStartTime(&start);
    saveAllStartTime = start;
    (void)DoPreRollFlag(s.PreRollFlag());
    DisplayMode(s.DisplayMode());
    RegionList::ClusterFillRatio(s.FileFlattenMungeRatio());
    (void)DoSetDigitalIO();
    RecalcCounters();
    syncDisplayMode = 0;
    for (int track = 0; track < 48; ++track)
        ChangeTrack(track);
}

void Controller::RecallProjectDisplay()
{
    if (!theGrafix)
        return;
    int project = Prefs()->CurProject();
    const char *name = "";
    if (::System *sys = System())
        if (project >= kFirstProject && project <= kLastProject) {
            const Project *entry = sys->Projects()->GetProject(project);
            if (entry && entry->IsDefined() && entry->Name()[0])
                name = entry->Name();
        }
    theGrafix->UpdateProjectInfo(project, name);
    theGrafix->ChangePoints();
    theGrafix->UpdateMarkStatus(MarkIn(), MarkOut(), MarkRef(), MarkRecIn(), MarkRecOut(), true);
}

err::Code Controller::RecallProjectSettings()
{
    LogCall("RecallProjectSettings", {});
    RTXSemaphoreBlock hold(Grafix::SongSem());
    ::Song *current = Song();
    if (!current)
        return err::NoError;
    int timecode = NormalTimecodeSource(SyncTimecodeSource());
    SyncTimecodeSource(timecode);
    timecodeReference.store(timecode, std::memory_order_relaxed);
    (void)DoSmpteRate(SyncTimecodeRate());
    int videoRefBefore = SyncVideoRef();
    int videoRefNow = VideoRefOfTimecodeRate(current->SmpteRate());
    if (videoRefNow != videoRefBefore)
        (void)DoVideoRate(videoRefNow);
    RecallProjectSyncSource(videoRefBefore, videoRefNow);
    RecallProjectTransport(*current);
    RecallProjectDisplay();
    if (Prefs()->TrackArmRecallFlag()) {
        LogicalChannelMask armed = current->ArmedTrackMask();
        (void)DoMultiTrackArm(&armed, 48);
    }
    return err::NoError;
}
