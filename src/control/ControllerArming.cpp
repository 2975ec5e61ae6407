// Controller: track arming and input monitoring. These keep four things in
// step: the controller's arm mask, the engine's record and monitor masks,
// the arm mask the song remembers, and the key lights (here and on the
// linked units). All Do methods run on the controller task; refusals are
// silent (no LCD text), the lights are the visible result.
//
// Track numbers arrive from the panel, the link, the network and dialogs;
// each is checked against 0..47 before any mask is indexed.
#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/Display.h"
#include "remote/TrackMeters.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr unsigned kAutoInputKey = 65;     // "AUTO INPUT"
constexpr unsigned kSafeKey = 82;          // "SAFE"
constexpr unsigned kTracks49_96Key = 431;  // "TK ARM 49-96"

// Link parameter numbers.
constexpr int kLinkAutoInput = 12;
constexpr int kLinkRecSafe = 16;
constexpr int kLinkRecClear = 17;

// The lead a scheduled punch point needs over the hardware position.
constexpr unsigned kPunchMarginMs = 200;

void LinkParameter(int parameter, unsigned long value)
{
    if (theRovazUriz)
        theRovazUriz->SetParameter(parameter, value, 0, nullptr);
}

bool LinkBroadcastMaster() { return theRovazUriz && theRovazUriz->IsMaster() && theRovazUriz->IsBroadcastMode(); }
bool LinkMaster() { return theRovazUriz && theRovazUriz->IsMaster(); }

// Only a broadcasting link master has slaves that can hold a blinking
// record back; on any other unit the record blink is its own alone.
bool SlavesBlink() { return !LinkBroadcastMaster() || theRovazUriz->CombinedSlaveBlinkRecordFlag(); }
bool SlavesArmed() { return theRovazUriz && theRovazUriz->CombinedSlaveTracksArmedFlag(); }
bool SlavesRecording() { return theRovazUriz && theRovazUriz->CombinedSlaveRecordingFlag(); }

const RI8 *Engine() { return theRI8; }
PhysicalChannelMask EngineRecord() { return Engine() ? Engine()->ArmMask() : PhysicalChannelMask(); }
PhysicalChannelMask EngineMonitor() { return Engine() ? Engine()->MonitorMask() : PhysicalChannelMask(); }
PhysicalChannelMask InstalledAudio()
{
    return Engine() ? Engine()->InstalledAudioTracksMask() : PhysicalChannelMask::AllTracks();
}
PhysicalChannelMask InstalledStorage()
{
    return Engine() ? Engine()->InstalledStorageTracksMask() : PhysicalChannelMask::AllTracks();
}

// The engine's record and monitor masks, effective now.
void EngineArm(PhysicalChannelMask record, PhysicalChannelMask monitor)
{
    if (theRI8)
        PrintError(theRI8->Arm(record, monitor, SampleNumber::Immediate()), "Engine Arm");
}

// Tracks 1 to 24 of a mask (its first word): the arming tests look at no
// more.
bool LowerTracks(PhysicalChannelMask m) { return m.Mask(0) != 0; }

bool Before(SampleNumber a, SampleNumber b) { return a.Sample() < b.Sample(); }

// What the arming of one track works out before it changes anything.
struct ArmConditions {
    bool instantRecord;     // rolling forward in play or record, arm mode 1
    bool insidePunchRange;  // mark-in <= position <= mark-out, all valid
    bool outsideAutoPunch;  // auto punch on and not inside the range
    bool autoPunchPending;  // record blinks before mark-in, waiting to punch
};

}  // namespace

// ---- shared steps ---------------------------------------------------------------

void Controller::StoreArmMask(PhysicalChannelMask mask)
{
    armMask.store(mask & PhysicalChannelMask::AllTracks(), std::memory_order_relaxed);
    if (Prefs()->TrackArmRecallFlag() && song) {
        song->ArmedTrackMask(Physical2LogicalMask(ArmMask()));
        MarkDirty(1);
    }
}

void Controller::ResendEngineMasks() { EngineArm(EngineRecord(), EngineMonitor()); }

void Controller::EndRecordingByDisarm()
{
    if (theRI8)
        PrintError(theRI8->CancelAutoPunch(), "Engine CancelAutoPunch");
    blinkRecordFlag = 0;
    State(Playing, 1);
    AutoMarkOut(CurSample());
}

void Controller::DropIntoRecord(int track, LogicalChannelMask record, LogicalChannelMask monitor, bool insidePunchRange)
{
    State(Recording, 0);
    AutoMarkIn(CurSample());
    record.SetTrack(track);
    monitor.SetTrack(track);
    EngineArm(Logical2PhysicalMask(record), Logical2PhysicalMask(monitor));
    if (Prefs()->AutoPunchFlag() && insidePunchRange && IsPunchingAllowed(kMarkOut, kPunchMarginMs) && theRI8)
        PrintError(theRI8->PunchOut(Prefs()->AutoInputFlag() ? PhysicalChannelMask() : ArmMask(), MarkOut()),
                   "Engine PunchOut");
    if (LinkMaster() && theRovazUriz->UnconsumedBroadcastRecord())
        theRovazUriz->ConsumeBroadcastRecord();
}

namespace {

ArmConditions Conditions(const Controller &c)
{
    const Prefs *prefs = c.Prefs();
    SampleNumber here = c.CurSample(), in = c.MarkIn(), out = c.MarkOut();
    bool valid = !here.IsInvalid() && !in.IsInvalid() && !out.IsInvalid();
    ArmConditions k{};
    k.instantRecord = c.IsInstantRecordMode() != 0;
    k.insidePunchRange = valid && !Before(here, in) && !Before(out, here);
    k.outsideAutoPunch = prefs->AutoPunchFlag() && !k.insidePunchRange;
    k.autoPunchPending = prefs->AutoPunchFlag() && !in.IsInvalid() && !out.IsInvalid() && Before(in, out) &&
                         !here.IsInvalid() && Before(here, in) && c.BlinkRecordFlag() && SlavesBlink();
    return k;
}

}  // namespace

// ---- one track ------------------------------------------------------------------

void Controller::ArmOneTrack(int track)
{
    if (!IsTrackNumber(track))
        return;
    const ArmConditions c = Conditions(*this);
    LogicalChannelMask record = Physical2LogicalMask(EngineRecord());
    LogicalChannelMask monitor = Physical2LogicalMask(EngineMonitor());
    LogicalChannelMask armed = Physical2LogicalMask(ArmMask());
    bool autoInput = Prefs()->AutoInputFlag() != 0;

    if (armed.Track(track)) {
        // Rolling forward with the record arm mode, the key of an armed
        // track that does not record yet punches it in.
        if (c.instantRecord && !record.Track(track) && !c.outsideAutoPunch) {
            DropIntoRecord(track, record, monitor, c.insidePunchRange);
            return;
        }
        armed.ClearTrack(track);
        StoreArmMask(Logical2PhysicalMask(armed));
        if (State() != Recording) {
            PrintError(SendArmCommand(0), "SendArmCommand");
            return;
        }
        record.ClearTrack(track);
        monitor.ClearTrack(track);
        PhysicalChannelMask physRecord = Logical2PhysicalMask(record);
        EngineArm(physRecord, Logical2PhysicalMask(monitor));
        int anyArmed = LowerTracks(ArmMask()) || SlavesArmed();
        int anyRecording = LowerTracks(physRecord) || SlavesRecording();
        int blinking = BlinkRecordFlag() && SlavesBlink();
        Printf("ArmOneTrack(): CombinedSlaveTracksArmedFlag() = %d\n", anyArmed);
        Printf("ArmOneTrack(): CombinedSlaveRecordingFlag() = %d\n", anyRecording);
        Printf("ArmOneTrack(): CombinedSlaveBlinkRecordFlag() = %d\n", int(SlavesBlink()));
        Printf("ArmOneTrack(): Combined MVLink BlinkRecordFlag() = %d\n", blinking);
        if ((!anyRecording && !blinking) || (!anyArmed && blinking)) {
            Printf("ArmOneTrack(): CANCELLING AUTOPUNCH!!!\n");
            EndRecordingByDisarm();
        }
        return;
    }

    armed.SetTrack(track);
    StoreArmMask(Logical2PhysicalMask(armed));
    bool recording = State() == Recording;
    int armMode = Prefs()->ArmMode();
    if (c.autoPunchPending && recording && IsPunchingAllowed(kMarkIn, kPunchMarginMs)) {
        // Record blinks before mark-in: schedule the punch of the armed
        // tracks.
        ResendEngineMasks();
        LogicalChannelMask status, monitored;
        GetArmStatus(&status, &monitored);
        if (status.Mask(0) != 0 && theRI8) {
            PrintError(theRI8->PunchIn(ArmMask(), MarkIn()), "Engine PunchIn");
            PrintError(theRI8->PunchOut(autoInput ? PhysicalChannelMask() : ArmMask(), MarkOut()), "Engine PunchOut");
            if (LinkMaster() && theRovazUriz->UnconsumedBroadcastRecord() && Before(CurSample(), MarkIn()) &&
                SlavesArmed())
                theRovazUriz->ConsumeBroadcastRecord();
        }
        FollowAutoPunch(MarkIn(), MarkOut());
    } else if (!recording || armMode == 1) {
        if (recording && BlinkRecordFlag() && SlavesBlink())
            ResendEngineMasks();
        else if (!c.instantRecord || c.outsideAutoPunch)
            PrintError(SendArmCommand(0), "SendArmCommand");
        else
            DropIntoRecord(track, record, monitor, c.insidePunchRange);
    } else if (!autoInput) {
        // Ready mode in record: the new track monitors its input while the
        // others record.
        monitor.SetTrack(track);
        EngineArm(Logical2PhysicalMask(record), Logical2PhysicalMask(monitor));
    } else if (BlinkRecordFlag() && SlavesBlink()) {
        ResendEngineMasks();
    }
}

err::Code Controller::DoTrackArm(int track)
{
    if (!IsTrackNumber(track) || RecSafeRefuses())
        return err::NoError;
    int handled = 0;
    if (theRovazUriz)
        theRovazUriz->TrackArm(track, &handled);
    if (handled)
        return err::NoError;
    if (!ValidAudioTracks().Track(track) || Offline(track))
        return err::NoError;
    ArmOneTrack(track);
    if (theDisplay)
        theDisplay->Meters()->ResetPeak(track);
    if (theGrafix)
        theGrafix->ResetPeaks(track);
    UpdateArmLight(track, Arm(track));
    return err::NoError;
}

err::Code Controller::DoTrackInput(int track) { return DoTrackArm(track); }

// ---- many tracks ------------------------------------------------------------------

namespace {

// Clears the held peaks of the logical tracks of a mask, on the panel's
// meters and on the screen.
void ResetTrackPeaks(LogicalChannelMask tracks)
{
    for (int t = 0; t < 48; ++t) {
        if (!tracks.Track(t))
            continue;
        if (theDisplay)
            theDisplay->Meters()->ResetPeak(t);
        if (theGrafix)
            theGrafix->ResetPeaks(t);
    }
}

// The link's view of the arm and record masks (slave 1's tracks in 25 to
// 48 in its more-tracks mode).
void LinkTrackMasks(PhysicalChannelMask *arm, PhysicalChannelMask *record)
{
    if (!theRovazUriz)
        return;
    PhysicalChannelMask other[7];
    theRovazUriz->UpdateTrackMasks(arm, record, &other[0], &other[1], &other[2], &other[3], &other[4], &other[5],
                                   &other[6]);
}

}  // namespace

// Tracks outside the available ones (no disk channel, or offline) are
// dropped; only the tracks this request newly arms have their peaks reset.
err::Code Controller::DoMultiTrackArm(LogicalChannelMask *mask, int trackCount)
{
    if (!mask || RecSafeRefuses())
        return err::NoError;
    PhysicalChannelMask wanted = Logical2PhysicalMask(*mask & LogicalChannelMask::AllTracks());
    PhysicalChannelMask before = ArmMask();
    PhysicalChannelMask engineRecord = EngineRecord();
    if (theRovazUriz)
        theRovazUriz->MultiTrackArm(wanted, trackCount);
    LinkTrackMasks(&before, &engineRecord);
    PhysicalChannelMask available = InstalledStorage() & ~OfflineMask();
    StoreArmMask(wanted & available);
    PhysicalChannelMask fresh = ArmMask() & ~before;
    if (State() != Recording) {
        PrintError(SendArmCommand(0), "SendArmCommand");
    } else {
        PhysicalChannelMask record = engineRecord & wanted;
        PhysicalChannelMask monitor = record;
        if (!(BlinkRecordFlag() && SlavesBlink()))
            record = monitor = wanted;
        if (!Prefs()->AutoInputFlag())
            monitor = wanted;
        EngineArm(record & available, monitor & available);
    }
    ResetTrackPeaks(Physical2LogicalMask(fresh));
    UpdateArmLights();
    return err::NoError;
}

// The given tracks and the recording ones become the arm mask; the engine
// is not commanded (record safe does not block this).
err::Code Controller::DoMultiTrackMonitor(LogicalChannelMask *mask, int)
{
    if (!mask)
        return err::NoError;
    PhysicalChannelMask wanted = Logical2PhysicalMask(*mask & LogicalChannelMask::AllTracks());
    PhysicalChannelMask before = ArmMask();
    PhysicalChannelMask available = InstalledStorage() & ~OfflineMask();
    StoreArmMask((wanted | EngineRecord()) & available);
    ResetTrackPeaks(Physical2LogicalMask(ArmMask() & ~before));
    UpdateTrackAndMeterBridgeLights();
    return err::NoError;
}

err::Code Controller::DoArmAll()
{
    if (RecSafeRefuses())
        return err::NoError;
    PhysicalChannelMask all = InstalledAudio() & ~OfflineMask() & PhysicalChannelMask::AllTracks();
    bool recording = State() == Recording;
    int armMode = Prefs()->ArmMode();
    if (ArmMask() == all) {
        StoreArmMask(PhysicalChannelMask());
        if (recording)
            EndRecordingByDisarm();
        else
            PrintError(SendArmCommand(0), "SendArmCommand");
    } else {
        StoreArmMask(all);
        if (!recording || armMode == 1) {
            if (recording && BlinkRecordFlag() && SlavesBlink()) {
                ResendEngineMasks();
            } else if (State() == Playing && theRI8 && theRI8->GetDirection() == 1 && armMode == 1) {
                // Every armed track drops into record at once.
                State(Recording, 1);
                AutoMarkIn(CurSample());
            } else {
                PrintError(SendArmCommand(0), "SendArmCommand");
            }
        } else if (!Prefs()->AutoInputFlag()) {
            EngineArm(EngineRecord(), ArmMask());
        } else if (BlinkRecordFlag() && SlavesBlink()) {
            ResendEngineMasks();
        }
    }
    UpdateArmLights();
    ResetPeaks();
    return err::NoError;
}

// ---- record safe and clear ----------------------------------------------------------

bool Controller::RecSafeRefuses()
{
    if (!RecSafeFlag())
        return false;
    if (!recSafeRefusalLogged)
        RTXDebug::Printf("Record safe is on: tracks are not armed or disarmed\n");
    recSafeRefusalLogged = true;
    return true;
}

// Switched on while not recording, record safe keeps a copy of the arm
// mask and disarms everything; switched off, the copy comes back. While
// recording only the flag and its light change.
err::Code Controller::DoRecSafeFlag(int on)
{
    on = on ? 1 : 0;
    LinkParameter(kLinkRecSafe, (unsigned long)on);
    RovazUrizBlock block;
    if (on == RecSafeFlag())
        return err::NoError;
    if (State() != Recording) {
        if (on) {
            recSafeArmMask = ArmMask();
            // Clearing the arms cannot fail here: the record-safe switch goes on either way.
            (void)DoRecClear();
        } else {
            StoreArmMask(recSafeArmMask);
            PrintError(SendArmCommand(0), "SendArmCommand");
            UpdateArmLights();
            ResetPeaks();
        }
    }
    recSafeFlag.store(on, std::memory_order_relaxed);
    recSafeRefusalLogged = false;
    KeyLight(kSafeKey, on);
    return err::NoError;
}

err::Code Controller::DoRecClear()
{
    LinkParameter(kLinkRecClear, 0);
    RovazUrizBlock block;
    armMask.store(PhysicalChannelMask(), std::memory_order_relaxed);
    if (song)
        song->ArmedTrackMask(LogicalChannelMask());
    MarkDirty(1);
    if (State() == Recording)
        EndRecordingByDisarm();
    else
        PrintError(SendArmCommand(0), "SendArmCommand");
    UpdateArmLights();
    ResetPeaks();
    return err::NoError;
}

// ---- monitoring -----------------------------------------------------------------

// 1 when asked to monitor the armed tracks and none is armed (nothing is
// commanded then).
err::Code Controller::DoMonitorInputsFlag(int on, int all)
{
    if (!on) {
        PrintError(SendArmCommand(0), "SendArmCommand");
        return err::NoError;
    }
    if (all) {
        EngineArm(EngineRecord(), InstalledAudio() & ~OfflineMask());
        return err::NoError;
    }
    if (ArmMask().IsZero())
        return err::CommandRefused;
    EngineArm(EngineRecord(), ArmMask());
    return err::NoError;
}

err::Code Controller::DoAutoInputFlag(int on)
{
    LinkParameter(kLinkAutoInput, (unsigned long)on);
    RovazUrizBlock block;
    Prefs()->AutoInputFlag(on);
    KeyLight(kAutoInputKey, Prefs()->AutoInputFlag());
    if (State() == Recording)
        EngineArm(EngineRecord(), Prefs()->AutoInputFlag() ? EngineRecord() : ArmMask());
    else
        PrintError(SendArmCommand(0), "SendArmCommand");
    return err::NoError;
}

err::Code Controller::DoSuperReclaimFlag(int on)
{
    Prefs()->SuperReclaimFlag(on);
    return err::NoError;
}

void Controller::Tracks49_96Light(int on)
{
    tracks49_96Flag = on;
    KeyLight(kTracks49_96Key, on);
}

void Controller::GetArmStatus(LogicalChannelMask *armed, LogicalChannelMask *monitored) const
{
    PhysicalChannelMask arm = ArmMask();
    PhysicalChannelMask monitor = EngineMonitor();
    LinkTrackMasks(&arm, &monitor);
    // Without auto input the upper tracks monitor as they are armed.
    if (!Prefs()->AutoInputFlag())
        monitor.Mask(1, arm.Mask(1));
    *armed = Physical2LogicalMask(arm);
    *monitored = Physical2LogicalMask(monitor);
}
