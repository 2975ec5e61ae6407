// Broadcast mode and leaving the link: the mode change every unit follows,
// then the master's settings, track counts, first tracks and names copied
// to the slaves in batches, each batch waited for before the next.
#include <ctime>
#include <mutex>

#include "remote/link/LinkBroadcastSettings.h"
#include "remote/link/LinkCodec.h"
#include "remote/link/LinkCommandTarget.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTime.h"

namespace {

// A master in broadcast mode sends kConfigureMode and kDisableLink; the other cases below send
// kModePacket and kDisablePacket, whose mode form also carries a position and the undo flag.
constexpr uint8_t kConfigureMode = 4, kDisableLink = 8, kSetParameter = 26, kModePacket = 42, kDisablePacket = 43;
constexpr int kBroadcast = 0xFF;
constexpr int kSettleTicks = 145;
constexpr unsigned long kAnyRate = 192000;
constexpr int kMostViewableTracks = 96;
// The waits after the batches: the project batch loads a song on every
// slave and takes longest.
constexpr int kProjectWait = 6, kBatchWait = 2;

// A clock field as the receiver range-checks it: a daylight flag of -1
// (unknown) goes as 0.
unsigned long Daylight(const tm &t) { return t.tm_isdst > 0 ? 1 : 0; }

}  // namespace

// Keeps sendMutex through the sends, the settle sleep and the batch waits. The mutex must be
// recursive, because SetSlavesFirstTrack locks it again. A slave leaves after the mode packet; a
// master goes on to copy its settings.
void RovazUriz::ConfigureBroadcastMode()
{
    KeepEdit("ConfigureBroadcastMode");
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    RTXDebug::Printf("MLNK: Broadcast Mode\n");
    // Read once at the start: LinkedUndoState(2) below overwrites the state, and the master still
    // needs the old answer later for its own ResetUndo.
    const bool resetUndo = LinkedUndoState() == 0;
    {
        // The inner scope releases soloMutex before the sends and the sleep.
        CheckedLock g(soloMutex);
        soloKeyCount = 0;
    }
    const uint32_t mask = activeMask.load();
    linkcodec::Message mode;
    mode.value[0] = kBroadcast;
    // A master already in broadcast mode only repeats the mask and restarts polling: no undo
    // change and no settle sleep. It still copies all the settings afterwards.
    if (IsMaster() && IsBroadcastMode()) {
        mode.command = kConfigureMode;
        mode.value[1] = mask;
        Send(mode);
        IsPolling(true);
    } else {
        const Peers &peers = InstalledPeers();
        // A slave reports its current sample so that the others can use it; a master, or a unit
        // without the callback, sends 0.
        const long long position = !IsMaster() && peers.curSample ? peers.curSample() : 0;
        if (!IsMaster() && resetUndo)
            if (LinkCommandTarget *t = InstalledTarget())
                (void)t->ResetUndo(0);
        mode.command = kModePacket;
        mode.value[1] = position;
        mode.value[2] = resetUndo ? 1 : 0;
        mode.value[3] = mask;
        Send(mode);
        LinkedUndoState(2);
        if (IsMaster()) {
            if (resetUndo) {
                editState.store(0);
                BroadcastRecordState(0);
            }
            // The wait falls between the mode packet and the change out of solo mode, so polling
            // starts only after both.
            RTXTask::Sleep(kSettleTicks);
            SoloMode(false, 1);
            IsPolling(true);
        }
    }
    if (!IsMaster())
        return;

    // These resets run before the copying and again just before Cue, so the cue starts from
    // cleared sync state whatever the batches left behind.
    SyncReset();
    RealignFlag(0);
    RealignBias(0);
    LocalLockedFlag(1);
    realignCountdown.store(0);
    if (resetUndo)
        (void)ResetUndo(0);
    LinkBroadcastSettings settings;
    if (InstalledPeers().broadcastSettings)
        InstalledPeers().broadcastSettings(&settings);
    SendBroadcastSettings(settings);

    (void)GetLogicalTrackCount();
    (void)WaitForSlaves(kBatchWait, 0);
    (void)SetSlavesFirstTrack();
    (void)WaitForSlaves(kBatchWait, 0);
    (void)GetSlaveTrackNames();
    (void)WaitForSlaves(kBatchWait, 0);
    (void)DigitalRouting(1);
    SyncReset();
    RealignFlag(0);
    RealignBias(0);
    LocalLockedFlag(1);
    realignCountdown.store(0);
    (void)Cue(SampleNumber(InstalledPeers().curSample ? InstalledPeers().curSample() : 0));
    (void)WaitForSlaves(kProjectWait, 0);
}

// The numbers are parameter codes that go out with each value, so they must match what the
// receiving units expect. Results are dropped: a failed parameter or wait does not stop the later
// batches.
void RovazUriz::SendBroadcastSettings(const LinkBroadcastSettings &s)
{
    auto set = [this](int parameter, long long value, long extra = 0) {
        (void)SetParameter(parameter, (unsigned long)value, (unsigned long)extra, nullptr);
    };
    // Passes the position as a SampleNumber instead of through unsigned long, which is only 32
    // bits wide on some platforms. The extra argument qualifies the position, as with the sync
    // sign or the mark number.
    auto setPosition = [this](int parameter, long long position, long extra) {
        (void)SetParameterSampleNumber(parameter, SampleNumber(position), (unsigned long)extra, 0, nullptr);
    };
    set(20, s.project);
    setPosition(21, s.startTime, 0);
    set(0, (long long)s.sampleRate);
    set(1, s.variSpeedFlag);
    set(2, s.variSpeedFactor);
    (void)WaitForSlaves(kProjectWait, 0);

    set(3, s.timecodeRate);
    set(4, s.editXfade);
    set(5, s.playXfade);
    set(6, s.punchXfade);
    set(7, s.donePunchXfade);
    set(9, s.preRoll);
    set(10, s.postRoll);
    set(11, s.preRollFlag);
    (void)WaitForSlaves(kBatchWait, 0);

    set(12, s.autoInput);
    set(13, s.autoPlay);
    set(14, s.autoPunch);
    set(15, s.cycle);
    set(16, s.recSafe);
    (void)WaitForSlaves(kBatchWait, 0);

    set(24, s.displayMode);
    set(25, s.syncDisplay);
    setPosition(26, s.syncOffset, s.syncSign);
    set(27, (long long)(s.beatsPerTenMinutes & 0xFFFF) + ((long long)(s.beatsPerBar & 0xFF) << 16) +
                ((long long)(s.beatsPerWholeNote & 0xFF) << 24));
    set(29, s.undoLevels);
    (void)WaitForSlaves(kBatchWait, 0);

    set(28, 0, s.horzZoom);
    set(28, 6, s.vertZoom);
    set(58, s.scrollProjectLight);
    (void)WaitForSlaves(kBatchWait, 0);

    set(31, s.digitalFormat);
    set(32, s.slideUnits);
    set(33, s.recordMode);
    set(34, s.armMode);
    set(35, s.soloMode);
    (void)WaitForSlaves(kBatchWait, 0);

    set(36, s.snapMode);
    set(37, s.peakHold);
    set(38, s.clipHold);
    set(39, s.windRate);
    set(40, s.saveStateDelay);
    (void)WaitForSlaves(kBatchWait, 0);

    set(41, s.defaultField);
    set(42, s.showSubframes);
    set(43, s.diskLowMinutes);
    set(44, s.backupMode);
    set(45, s.defaultSampleRate);
    (void)WaitForSlaves(kBatchWait, 0);

    // The clock is read here, not at the top, because the waits of the earlier batches would make
    // it stale. The zeroed struct gives any field left unfilled a defined value.
    tm now{};
    RTXTime::GetCurrentTime(&now);
    RTXDebug::Printf("***Send Time: %d:%d:%d (dst %d)\n", now.tm_hour, now.tm_min, now.tm_sec, now.tm_isdst);
    RTXDebug::Printf("***Send Date: %d-%d-%d (w%d y%d)\n", now.tm_year, now.tm_mon, now.tm_mday, now.tm_wday,
                     now.tm_yday);
    // One byte per field, seconds lowest: 14:05:09 with daylight time on packs to 0x010E0509.
    const unsigned long timeValue = (unsigned long)now.tm_sec + ((unsigned long)now.tm_min << 8) +
                                    ((unsigned long)now.tm_hour << 16) + (Daylight(now) << 24);
    // The day of the year reaches 365 and needs more than a byte, so it sits on top: tm_wday 5,
    // tm_mday 1 and tm_yday 60 give 0x003C0105.
    const unsigned long dayValue =
        (unsigned long)now.tm_wday + ((unsigned long)now.tm_mday << 8) + ((unsigned long)now.tm_yday << 16);
    // The raw tm fields are sent with no offset added: tm_mon 2 and tm_year 124 give 0x7C02.
    const unsigned long yearValue = (unsigned long)now.tm_mon + ((unsigned long)now.tm_year << 8);
    RTXDebug::Printf("***timeValue = %08lx, dayValue = %08lx, yearValue = %08lx\n", timeValue, dayValue, yearValue);
    set(46, s.screenSaverDelay);
    set(47, s.adatRouting);
    set(48, (long long)timeValue);
    set(49, (long long)dayValue);
    set(50, (long long)yearValue);
    (void)WaitForSlaves(kBatchWait, 0);

    // The three marks share parameter 22, and the negative extra value tells them apart. It is
    // cast to unsigned long on the way, so -1 travels as the largest value.
    setPosition(22, s.markIn, -1);
    setPosition(22, s.markOut, -2);
    setPosition(22, s.markRef, -3);
    set(51, s.defaultNoiseFloor & 0xFFFF);
    set(30, 0);
    (void)WaitForSlaves(kBatchWait, 0);

    set(52, s.audioFormat);
    set(53, s.crossfadeType);
    set(54, (long long)(s.sdq96 & 0xFFFF) + ((long long)(s.sdq192 & 0xFFFF) << 16));
    set(56, s.songNoiseFloor & 0xFF);
    set(57, s.soloZoomAudio);
    set(59, s.muteInputsOnStop);
    (void)WaitForSlaves(kBatchWait, 0);
}

// Numbers the tracks of the whole link in one run, the master's first and then each slave's in
// place order. With 24 on the master and slaves of 24 and 48, the slaves start at 24 and 48 and
// the total is 96. The counts must be known by then, so the caller runs it after
// GetLogicalTrackCount and a wait.
int RovazUriz::SetSlavesFirstTrack()
{
    const Peers &peers = InstalledPeers();
    const int own = peers.numViewableTracks ? peers.numViewableTracks() : 24;
    // Outside a broadcasting master only the unit's own tracks are viewable, and nothing is sent.
    if (!IsMaster() || !IsBroadcastMode()) {
        linkViewable.store(own);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    int first = own;
    for (int place = 1; place <= kNumSlaves; ++place) {
        const int unit = ActiveSlave(place);
        if (unit <= 0)
            continue;
        const int count = ActiveSlaveNumLogicalTracks(place);
        linkcodec::Message m;
        // Each slave has a different first track, so the message is addressed to one unit.
        m.dest = uint8_t(unit);
        m.command = kSetParameter;
        m.value[0] = 55;
        m.value[1] = first;
        m.value[2] = count;
        Send(m);
        RTXDebug::Printf("MVLINK: Slave %d first track %d viewable %d\n", unit, first, count);
        first += count;
    }
    // Only the stored total is capped at 96; the first tracks sent above are not.
    linkViewable.store(first < kMostViewableTracks ? first : kMostViewableTracks);
    return 0;
}

// Polling stops and the pending acknowledge is cleared before the disable message goes out, so
// neither carries over into the closed link.
void RovazUriz::DisableRovazUriz()
{
    KeepEdit("DisableRovazUriz");
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    polling.store(false);
    if (RovazUrizTransmitter *tx = theRovazUrizTransmitter)
        tx->WaitingForAckFlag(0);
    if (IsMaster() && IsBroadcastMode()) {
        Send(kDisableLink, {});
        RTXDebug::Printf("MVLINK: Master disabled link\n");
    } else if (LinkFlag() && (IsSlave() || IsSoloMode())) {
        Send(kDisablePacket, {});
        SoloMode(false, 1);
    }
    // ID 0 lies outside the range granted to slaves, which starts at 1. Such a unit, if still
    // linked, leaves solo mode and then waits for the link to settle.
    if (LinkFlag() && UnitID() == 0) {
        SoloMode(false, 1);
        RTXTask::Sleep(kSettleTicks);
    }
    // Requests can only lower this rate, so without the reset a slow slave's limit would outlast
    // the link.
    slaveMaxRate.store(kAnyRate);
}
