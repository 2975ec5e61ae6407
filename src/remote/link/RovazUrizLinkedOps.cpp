// The broadcasting master's senders of arming, masks, edits, undo,
// settings, projects, names and flattening: each carries the operation the
// master ran over to its slaves, in the slaves' own track numbers. Every
// sender works only under the broadcasting condition (master, broadcast
// mode, no RovazUrizBlock alive) and builds its packet with the link codec
// under the send lock. The last kParameterLogSize calls are also kept as
// lines (EditMessages, Parameters) for the controller's tests.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>

#include "remote/link/LinkCodec.h"
#include "remote/link/LinkCommandTarget.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

// These bytes become the command of each outgoing packet, and Encode gets the same number with the
// message. Changing one changes what is put on the link, so both ends must agree on it.
constexpr uint8_t kTrackArm = 21, kMultiTrackArm = 22, kTrackSolo = 23, kEditSlaves = 25, kSetParameter = 26,
                  kSaveState = 27, kClearLocates = 28, kMount = 35, kDigitalRouting = 37, kNothing = 5, kUndoSlave = 44,
                  kResetUndo = 45, kZoomTrackSolo = 47, kEditMask = 48, kNextLinkedProject = 49, kNameProject = 50,
                  kCopyProject = 51, kDeleteProject = 52, kSwapProjects = 53, kMoveAudio = 54, kDigitalInTracks = 55,
                  kNameTrack = 56, kGetTrackName = 57, kTrackEditLights = 58, kTrackEditLightOn = 59,
                  kGetLogicalTrackCount = 60, kScreenSaverLock = 61, kCanSlavesFlatten = 62, kFlattenProjectFiles = 63,
                  kTrackNotes = 64, kResetPeaks = 65;
// The one edit operation whose frame also carries a list of points, and the one that can be
// refused for its size.
constexpr int kPaste = 4;
// Like operation 0, this operation leaves the stored from and to masks in place after Edit has
// sent them.
constexpr int kSlideStart = 136;
constexpr int kAllUnits = 0xFF;
// These tell the receiver of an arm frame which mark the position belongs to. They travel in
// value[2], next to the split sample position.
constexpr int kMarkInKind = 0xFF, kMarkOutKind = 0xFE;
constexpr int kNameWaitSeconds = 2;
constexpr int kSlaveTracks = 24;

// Both ends are included: 1 and 1000 pass, 0 and 1001 do not.
bool ValidProject(int project) { return project >= 1 && project <= 1000; }

// A master's physical tracks 25 to 48 are the slave's 1 to 24.
int64_t SlaveMask(PhysicalChannelMask mask) { return int64_t(mask.Mask(1) & 0xFFFFFF); }

}  // namespace

// Turns a message into a packet and hands it to the transmitter. Nothing is returned: an encoding
// failure shows up just in the debug output, so a sender's 0 does not prove that a frame was
// queued.
void RovazUriz::Send(const linkcodec::Message &m)
{
    auto *p = new RovazUrizPacket(m.dest, m.command);
    if (linkcodec::Encode(m, *p) != err::NoError) {
        RTXDebug::Printf("MLNK: %s not sent: cannot encode\n", CommandName(m.command));
        delete p;
        return;
    }
    // Once queued, the packet belongs to the transmitter and must not be touched here. With no
    // transmitter installed nobody takes it over, so it is deleted on the spot.
    if (RovazUrizTransmitter *tx = theRovazUrizTransmitter)
        tx->QueueEvent(p, 0);
    else
        delete p;
}

namespace {

// Dest stays 0 unless the caller names a unit. Arming, mask and solo frames name one; edits,
// projects and settings leave it at 0.
linkcodec::Message Msg(uint8_t command, uint8_t dest = 0)
{
    linkcodec::Message m;
    m.command = command;
    m.dest = dest;
    return m;
}

}  // namespace

// ---- arming and track masks ---------------------------------------------------------

int RovazUriz::TrackArm(int track, int *handled)
{
    *handled = 0;
    // Tracks below the target's own count are the master's. They return with *handled still 0,
    // which tells the caller to arm them itself. The return value is 0 on every path, so *handled
    // is the real answer.
    LinkCommandTarget *t = InstalledTarget();
    if (!t || !Broadcasting() || !t->RequestMoreTracks() || track < t->NumLogicalTracks())
        return 0;
    // Starts at -1 so that a track WhichSlave cannot place is recognised below. Such a track still
    // counts as handled, since it is not one of the master's own.
    int local = -1;
    const int unit = WhichSlave(track, local);
    *handled = 1;
    if (unit == 0 || local < 0)
        return 0;  // no unit carries it: nothing to arm anywhere
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kTrackArm, uint8_t(unit));
    m.value[0] = local;
    // A set bit n in absent means that value[n] is left out. All four fields count as present
    // until the branches below find that there is no mark to send.
    m.absent = 0;
    const SampleNumber now = t->CurSample(), in = t->MarkIn(), out = t->MarkOut();
    // The punch range includes both ends, and an invalid position or mark makes this false. With
    // auto punch on, missing marks therefore count as being outside the range, and override
    // becomes true.
    const bool inside = !now.IsInvalid() && !in.IsInvalid() && !out.IsInvalid() && in <= now && now <= out;
    const bool override = t->AutoPunchFlag() && !inside;
    // The lower limit of 1 keeps the division below from dividing by zero.
    const int perLogical = std::max(1, t->PhysicalTracksPerLogicalTrack());
    // One bit for each logical track that fits in 24 physical ones: with 1 physical track per
    // logical track the mask is 0xFFFFFF, with 2 it is (1 << 12) - 1 = 0xFFF.
    const unsigned long masterTracks = (1ul << (kSlaveTracks / perLogical)) - 1;
    const bool masterArmed = (t->ArmMask().Mask(0) & masterTracks) != 0;
    const bool slavesArmed = CombinedSlaveTracksArmedFlag();
    const bool slavesRecording = CombinedSlaveRecordingFlag();
    // The record state goes out ahead of the arm frame when instant record is on and either
    // nothing is armed anywhere or nothing is recording anywhere. Waiting for a punch suppresses
    // it: with auto punch on, marks at 1000 and 2000 and the position at 500, override is true and
    // no record state is sent.
    if ((!(masterArmed || slavesArmed) || !(t->EngineArmed() || slavesRecording)) && t->IsInstantRecordMode() &&
        !override)
        BroadcastRecordState(1);
    // Both the arm and the record mask are read from this one copy, so the two decisions below
    // rest on the same moment of the slave's status.
    const RovazUrizSlaveStatus::Data record = SlaveStatus(unit).Snapshot();
    // Masking with 31 keeps the shift within the width of the word whatever local track number
    // came back.
    const uint32_t bit = 1u << (local & 31);
    const uint32_t slaveArm =
        t->Physical2LogicalMask(PhysicalChannelMask(record.masks[RovazUrizSlaveStatus::kArm], 0)).Mask(0) & 0xFFFFFF;
    // This applies when the touched track is the only one armed on its unit, the master has none
    // armed, and the mark in still lies ahead of the current position.
    if (!masterArmed && slaveArm == bit && override && !in.IsInvalid() && in > now)
        ConsumeBroadcastRecord();
    // An automatic mark out needs this track to be the only one its unit is recording. If bits 0
    // and 3 are both set in the record mask, arming track 3 sets no mark.
    const bool markOut = !t->AutoPunchFlag() && t->State() == 2 && t->AutoMarkInOutFlag() && t->ArmMode() == 1 &&
                         (record.masks[RovazUrizSlaveStatus::kRec] & 0xFFFFFF) == bit;
    if (markOut) {
        // The master's own mark is set to the same position that the frame carries, so both sides
        // hold one value. The else branch does the same for the mark in.
        t->MarkOut(now);
        // The position is split: the low 32 bits go here and bits 32 to 39 into value[3]. Sample
        // 5000000000 travels as 705032704 with a high byte of 1, since 4294967296 + 705032704
        // gives it back.
        m.value[1] = int64_t(uint32_t(now.Sample()));
        m.value[2] = kMarkOutKind;
        m.value[3] = (now.Sample() >> 32) & 0xFF;
    } else if (t->State() == 1 && t->AutoMarkInOutFlag() && t->ArmMode() == 1 && !t->TrackSoloFlag() &&
               !t->AutoPunchFlag()) {
        t->MarkIn(now);
        m.value[1] = int64_t(uint32_t(now.Sample()));
        m.value[2] = kMarkInKind;
        m.value[3] = (now.Sample() >> 32) & 0xFF;
    } else {
        // No automatic mark: the frame ends after the track.
        m.absent = (1u << 1) | (1u << 2) | (1u << 3);
    }
    SendArm(m);
    return 0;
}

// TRACK_ARM's mark fields are optional: without a mark the frame ends
// after the track byte.
void RovazUriz::SendArm(const linkcodec::Message &m)
{
    // Testing the bit of the mark kind is enough, because TrackArm sets the three mark bits
    // together or not at all.
    if (!(m.absent & (1u << 2))) {
        Send(m);
        return;
    }
    // The short frame is built by hand instead of by Encode, so the checksum has to be computed
    // here, after the last data byte is in.
    auto *p = new RovazUrizPacket(m.dest, m.command);
    p->SetData8(uint8_t(m.value[0]));
    p->ComputeChecksum();
    if (RovazUrizTransmitter *tx = theRovazUrizTransmitter)
        tx->QueueEvent(p, 0);
    else
        delete p;
}

// The frame goes to the first active slave, with a mask and a count that leave out the master's 24
// tracks: a trackCount of 32 is sent as 8. A count of 24 or less leaves nothing for a slave, so
// nothing is sent.
int RovazUriz::MultiTrackArm(PhysicalChannelMask tracks, int trackCount)
{
    LinkCommandTarget *t = InstalledTarget();
    const int lowest = ActiveSlave(1);
    if (!t || !Broadcasting() || lowest <= 0 || !t->RequestMoreTracks() || trackCount <= kSlaveTracks)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kMultiTrackArm, uint8_t(lowest));
    m.value[0] = SlaveMask(tracks);
    m.value[1] = trackCount - kSlaveTracks;
    Send(m);
    return 0;
}

// Slave 0 stands for the first active one. Other numbers are used as unit numbers and must lie
// between 1 and kNumUnits - 1, otherwise nothing is sent.
int RovazUriz::EditMask(PhysicalChannelMask tracks, int slave)
{
    LinkCommandTarget *t = InstalledTarget();
    const int unit = slave == 0 ? ActiveSlave(1) : slave;
    if (!t || !Broadcasting() || unit <= 0 || unit >= kNumUnits || !t->RequestMoreTracks())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kEditMask, uint8_t(unit));
    m.value[0] = SlaveMask(tracks);
    Send(m);
    return 0;
}

// The common body of TrackSolo and ZoomTrackSolo, which differ just in the command byte. Only the
// low byte of value is sent.
int RovazUriz::SoloTo(uint8_t command, PhysicalChannelMask tracks, int value)
{
    LinkCommandTarget *t = InstalledTarget();
    const int lowest = ActiveSlave(1);
    if (!t || !Broadcasting() || lowest <= 0 || !t->RequestMoreTracks())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(command, uint8_t(lowest));
    m.value[0] = SlaveMask(tracks);
    m.value[1] = value & 0xFF;
    Send(m);
    return 0;
}

int RovazUriz::TrackSolo(PhysicalChannelMask tracks, int value) { return SoloTo(kTrackSolo, tracks, value); }

int RovazUriz::ZoomTrackSolo(PhysicalChannelMask tracks, int value) { return SoloTo(kZoomTrackSolo, tracks, value); }

int RovazUriz::DigitalInTracks(PhysicalChannelMask tracks, int allTracks, int inLeft, int inRight, int outLeft,
                               int outRight)
{
    // The line is kept before the broadcasting test, so the call is on record even when no frame
    // leaves. The other senders that call KeepEdit or Keep follow the same order.
    KeepEdit("DigitalInTracks " + std::to_string(tracks.Tracks(0, 24)) + " " + std::to_string(tracks.Tracks(24, 24)) +
             " " + std::to_string(allTracks) + " " + std::to_string(inLeft) + " " + std::to_string(inRight) + " " +
             std::to_string(outLeft) + " " + std::to_string(outRight));
    LinkCommandTarget *t = InstalledTarget();
    const int lowest = ActiveSlave(1);
    if (!t || !Broadcasting() || lowest <= 0 || !t->RequestMoreTracks())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kDigitalInTracks, uint8_t(lowest));
    m.value[0] = SlaveMask(tracks);
    m.value[1] = allTracks & 0xFF;
    const int own = t->NumLogicalTracks();
    int slot = 2;
    // Fills value[2] to value[5] in the order of this list. A track that is -1, the master's own
    // or carried by another unit becomes 0xFF. If WhichSlave puts inLeft on the lowest unit as
    // local track 6 and inRight is -1, the slots hold 6 and 0xFF.
    for (int track : {inLeft, inRight, outLeft, outRight}) {
        int local = -1;
        // The order of the tests matters: WhichSlave fills local, which is looked at only
        // afterwards.
        const bool onLowest = track != -1 && track >= own && WhichSlave(track, local) == lowest && local >= 0;
        m.value[size_t(slot++)] = onLowest ? local : 0xFF;
    }
    Send(m);
    return 0;
}

int RovazUriz::DigitalRouting(int enabled)
{
    KeepEdit("DigitalRouting " + std::to_string(enabled));
    if (!Broadcasting())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kDigitalRouting);
    m.value[0] = enabled & 0xFF;
    Send(m);
    return 0;
}

// ---- edits and undo -------------------------------------------------------------------

void RovazUriz::FromTracksMask(PhysicalChannelMask mask)
{
    KeepEdit("FromTracks " + std::to_string(mask.Tracks(0, 24)) + " " + std::to_string(mask.Tracks(24, 24)));
    // The mask is only stored here. The next broadcast Edit puts it in its frame, so both masks
    // must be set before Edit is called.
    CheckedLock g(parameterMutex);
    fromTracks = mask;
}

void RovazUriz::ToTracksMask(PhysicalChannelMask mask)
{
    KeepEdit("ToTracks " + std::to_string(mask.Tracks(0, 24)) + " " + std::to_string(mask.Tracks(24, 24)));
    CheckedLock g(parameterMutex);
    toTracks = mask;
}

// Sends one edit with the masks stored earlier by FromTracksMask and ToTracksMask. It returns
// CommandRefused for a paste with too many points and 0 otherwise, also when nothing was
// broadcast.
int RovazUriz::Edit(int operation, const NPEData *record)
{
    KeepEdit("Edit " + std::to_string(operation));
    // The state returns to 0 on each call and becomes 2 only once a frame is about to be built, so
    // a refused or unbroadcast edit leaves 0 behind.
    editState.store(0, std::memory_order_relaxed);
    // This runs before the broadcasting test, for every operation except 0.
    if (operation != 0)
        BroadcastRecordState(0);
    LinkCommandTarget *t = InstalledTarget();
    if (!Broadcasting() || !t) {
        // An edit made alone while the link flag is set clears linkedUndo. Undo does the same on
        // its own unbroadcast path.
        if (IsSoloMode() && LinkFlag())
            linkedUndo.store(0, std::memory_order_relaxed);
        return 0;
    }
    int unit = ActiveSlave(1);
    // The unit travels as a field of the frame. 0xFF takes the place of the first active slave's
    // number when the target edits all tracks.
    if (t->EditAllTracks()) {
        RTXDebug::Printf("MLNK: Edit all tracks\n");
        unit = kAllUnits;
    }
    LinkEditRecord fields;
    t->EditRecordOf(record, &fields);
    // A paste of more points than one frame carries would leave the slaves
    // with fewer points than the master: the edit is refused everywhere.
    if (operation == kPaste && fields.pointCount > linkcodec::kMaxPastePoints) {
        // The refusal comes before the masks are taken, so they stay stored and a following edit
        // will use them.
        RTXDebug::Printf("MLNK: Broadcast Paste--only %d points will be pasted\n", linkcodec::kMaxPastePoints);
        RTXDebug::Printf("MLNK: Paste of %d points refused on the linked units\n", fields.pointCount);
        return int(err::CommandRefused);
    }
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    editState.store(2, std::memory_order_relaxed);
    linkcodec::Message m = Msg(kEditSlaves);
    m.value[0] = operation & 0xFF;
    {
        // Reading and clearing happen under one hold of the mutex, so a mask set by another thread
        // is either sent now or kept whole for the next edit.
        CheckedLock g(parameterMutex);
        m.value[1] = SlaveMask(fromTracks);
        m.value[2] = SlaveMask(toTracks);
        // Most operations use the masks up. Operations 0 and 136 keep them: after 136 the next
        // edit sends the same masks unless new ones were set, while after a paste it starts from
        // default ones.
        if (operation != 0 && operation != kSlideStart) {
            fromTracks = PhysicalChannelMask();
            toTracks = PhysicalChannelMask();
        }
    }
    m.value[3] = unit & 0xFF;
    m.value[4] = fields.fromStart.Sample();
    m.value[5] = fields.fromEnd.Sample();
    m.value[6] = fields.fromRef.Sample();
    m.value[7] = fields.toStart.Sample();
    m.value[8] = fields.loopCount;
    m.value[9] = fields.slideTime;
    m.value[10] = fields.xfadeTime;
    m.value[11] = fields.xfadeCount;
    m.value[12] = fields.editMode;
    m.value[13] = fields.gainStart;
    m.value[14] = fields.gainEnd;
    // The loop is also held to kMaxPoints, the limit of the record, so that a larger pointCount
    // cannot run past it.
    if (operation == kPaste)
        for (int i = 0; i < std::min(fields.pointCount, LinkEditRecord::kMaxPoints); ++i)
            m.paste.push_back({fields.points[i].Sample(), uint8_t(fields.pointTypes[i])});
    Send(m);
    return 0;
}

// Leaves just the kept line; no frame is sent and no state changes here.
int RovazUriz::EditFailed(int flag)
{
    KeepEdit("EditFailed " + std::to_string(flag));
    return 0;
}

int RovazUriz::Undo(int undone, int operation)
{
    KeepEdit("Undo " + std::to_string(undone) + " " + std::to_string(operation));
    if (!Broadcasting()) {
        if (IsSoloMode() && LinkFlag())
            linkedUndo.store(0, std::memory_order_relaxed);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kUndoSlave);
    m.value[0] = undone & 0xFF;
    m.value[1] = operation & 0xFF;
    Send(m);
    return 0;
}

// Sixteen bits are sent: 0x12345 goes out as 0x2345.
int RovazUriz::ResetUndo(int value)
{
    KeepEdit("ResetUndo " + std::to_string(value));
    if (!Broadcasting())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kResetUndo);
    m.value[0] = value & 0xFFFF;
    Send(m);
    return 0;
}

// The applied distance is the one the slaves can reproduce, and the caller has to use it to stay
// level with them. Without broadcasting there is no such limit, and delta comes back unchanged.
int RovazUriz::MoveAudio(SampleNumber delta, SampleNumber *applied)
{
    KeepEdit("MoveAudio " + std::to_string((long long)delta));
    if (!Broadcasting()) {
        if (applied)
            *applied = delta;
        return 0;
    }
    // Sixteenths toward zero, as the slaves will apply them.
    const int64_t steps = delta.Sample() / 16;
    // A delta of 100 gives 6 steps and 96 applied samples; -100 gives -6 and -96. The remainder of
    // up to 15 samples is dropped.
    if (applied)
        *applied = SampleNumber(steps * 16);
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kMoveAudio);
    // The frame carries the steps and not the samples, cut to a signed 32-bit number.
    m.value[0] = int64_t(int32_t(steps));
    Send(m);
    return 0;
}

// ---- settings and state ------------------------------------------------------------------

int RovazUriz::SetParameter(int parameter, unsigned long value, unsigned long extra, const char *text)
{
    // These three parameters carry sample positions, which do not fit the 32-bit value sent here.
    // The message is a warning alone: the call goes on and is sent.
    if (parameter == 21 || parameter == 22 || parameter == 26)
        RTXDebug::Printf("MLNK: Use SetParameterSampleNumber() to set parameter %d!\n", parameter);
    Keep(Parameter{parameter, (long long)(uint32_t)value, extra, 0, text ? text : ""});
    if (!Broadcasting())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kSetParameter);
    m.value[0] = parameter & 0xFF;
    m.value[1] = int64_t(uint32_t(value));
    // The low byte is sent as a signed number, so 0xFF becomes -1 and 0x7F stays 127. Parameter 55
    // replaces it below with all 32 bits, unsigned.
    m.value[2] = int64_t(int8_t(extra & 0xFF));
    if (parameter == 55)
        m.value[2] = int64_t(uint32_t(extra));
    // Parameter 22 has a second extra and a text, as in SetParameterSampleNumber. This call has no
    // second extra to give, so the field is 0; a null text becomes an empty one.
    if (parameter == 22) {
        m.value[3] = 0;
        m.text = text ? std::string(text).substr(0, linkcodec::kNameBytes) : std::string();
    }
    Send(m);
    return 0;
}

// The counterpart of SetParameter for positions: the value keeps its full 64 bits, and both extras
// are sent as signed bytes. A parameter other than 21, 22 or 26 is reported but still sent.
int RovazUriz::SetParameterSampleNumber(int parameter, SampleNumber value, unsigned long extra1, unsigned long extra2,
                                        const char *text)
{
    if (parameter != 21 && parameter != 22 && parameter != 26)
        RTXDebug::Printf("MLNK: Use SetParameter() to set parameter %d!\n", parameter);
    Keep(Parameter{parameter, value.Sample(), extra1, extra2, text ? text : ""});
    if (!Broadcasting())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kSetParameter);
    m.value[0] = parameter & 0xFF;
    m.value[1] = value.Sample();
    m.value[2] = int64_t(int8_t(extra1 & 0xFF));
    m.value[3] = int64_t(int8_t(extra2 & 0xFF));
    if (parameter == 22)
        m.text = text ? std::string(text).substr(0, linkcodec::kNameBytes) : std::string();
    Send(m);
    return 0;
}

// Sends a command with at most one small value, which goes into value[0]. It is also the way out
// for the lights, the peaks and the screen saver.
int RovazUriz::SendEmpty(uint8_t command, int byte)
{
    if (!Broadcasting())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(command);
    m.value[0] = byte;
    Send(m);
    return 0;
}

void RovazUriz::SaveState() { SendEmpty(kSaveState); }
int RovazUriz::ClearLocates() { return SendEmpty(kClearLocates); }
int RovazUriz::Nothing() { return SendEmpty(kNothing); }

void RovazUriz::ResetPeaks()
{
    // Counted on every unit, broadcasting or not; just the frame depends on the broadcasting
    // condition.
    peakResets.fetch_add(1, std::memory_order_relaxed);
    SendEmpty(kResetPeaks, 0);
}

void RovazUriz::ScreenSaverLock(bool lock)
{
    screenSaverLock.store(lock, std::memory_order_relaxed);
    SendEmpty(kScreenSaverLock, lock ? 1 : 0);
}

void RovazUriz::Mount(int kind, int unmountMode, int flags)
{
    {
        CheckedLock hold(mountMutex);
        // The request is stored whole under its own mutex, which is released before the send lock
        // is taken. unmountMode is kept here but never goes into the frame.
        lastMount = MountRequest{kind, unmountMode, flags};
    }
    mountCount.fetch_add(1, std::memory_order_relaxed);
    if (!Broadcasting())
        return;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kMount);
    // A shut-down carries its eject and portable choices in the flags.
    m.value[0] = kind == 1 ? 1 : 0;
    // Bit 0 and bit 1 of flags become separate fields: for kind 1, flags of 2 send 0 and 1. For
    // other kinds both are 0, whatever flags holds.
    m.value[1] = kind == 1 ? (flags & 1) : 0;
    m.value[2] = kind == 1 ? ((flags >> 1) & 1) : 0;
    Send(m);
}

// ---- projects -------------------------------------------------------------------------------

int RovazUriz::NextRovazUrizedProject(int number)
{
    // The number is stored before the slaves are asked and read back after the wait, so the caller
    // gets whatever value stands by then. If nothing is broadcast or the number is outside 1 to
    // 1000, there is no wait.
    candidateProject_ = number;
    NextLinkedProject(number);
    if (Broadcasting() && ValidProject(number)) {
        {
            // The inner block releases the send lock before the wait, so other senders are not
            // held up while the slaves are given time to answer.
            std::lock_guard<std::recursive_mutex> hold(sendMutex);
            linkcodec::Message m = Msg(kNextLinkedProject);
            m.value[0] = number;
            Send(m);
        }
        WaitForSlaves(kNameWaitSeconds, 0);
    }
    return NextLinkedProject();
}

int RovazUriz::NameProject(int project, const char *name)
{
    KeepEdit("NameProject " + std::to_string(project) + " " + (name ? name : ""));
    if (!Broadcasting() || !ValidProject(project))
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kNameProject);
    m.value[0] = project;
    m.text = name ? name : "";  // the codec cuts it to what the frame holds
    Send(m);
    return 0;
}

// Both numbers must be valid or nothing is sent. The source goes first in the frame and the
// destination second.
int RovazUriz::CopyProject(int from, int to, bool shareAudio)
{
    KeepEdit("CopyProject " + std::to_string(from) + " " + std::to_string(to) + " " + (shareAudio ? "1" : "0"));
    if (!Broadcasting() || !ValidProject(from) || !ValidProject(to))
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kCopyProject);
    m.value[0] = from;
    m.value[1] = to;
    m.value[2] = shareAudio ? 1 : 0;
    Send(m);
    return 0;
}

int RovazUriz::DeleteProject(int project)
{
    KeepEdit("DeleteProject " + std::to_string(project));
    if (!Broadcasting() || !ValidProject(project))
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kDeleteProject);
    m.value[0] = project;
    Send(m);
    return 0;
}

int RovazUriz::SwapProjects(int a, int b)
{
    KeepEdit("SwapProjects " + std::to_string(a) + " " + std::to_string(b));
    if (!Broadcasting() || !ValidProject(a) || !ValidProject(b))
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kSwapProjects);
    m.value[0] = a;
    m.value[1] = b;
    Send(m);
    return 0;
}

// ---- track names, notes and lights ------------------------------------------------------------

int RovazUriz::SendTrackText(uint8_t command, int unit, int track, const char *text)
{
    if (!Broadcasting())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(command);
    // The unit is a field of the frame and not its destination, which stays 0.
    m.value[0] = unit & 0xFF;
    m.value[1] = track & 0xFF;
    m.text = text ? text : "";
    Send(m);
    return 0;
}

int RovazUriz::NameTrack(int slave, int track, const char *name)
{
    KeepEdit("NameTrack " + std::to_string(slave) + " " + std::to_string(track) + " " + (name ? name : ""));
    return SendTrackText(kNameTrack, slave, track, name);
}

int RovazUriz::TrackNotes(int unit, int track, const char *text)
{
    // The kept line names the unit and the track but leaves out the text of the notes.
    KeepEdit("TrackNotes " + std::to_string(unit) + " " + std::to_string(track));
    return SendTrackText(kTrackNotes, unit, track, text);
}

int RovazUriz::GetCurrentTrackName(int unit, int track)
{
    RTXDebug::Printf("Requesting track name for slave %d, track %d\n", unit, track);
    // A reply from an earlier request must not pass for this track's name.
    SlaveTrackName(std::string());
    {
        // The lock covers the sending alone and is gone before the wait below.
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        linkcodec::Message m = Msg(kGetTrackName);
        m.value[0] = unit & 0xFF;
        m.value[1] = track & 0xFF;
        Send(m);
    }
    const int result = WaitForSlaves(kNameWaitSeconds, 0);
    // Only a timeout ends the request early. With any other result the stored name is read and
    // passed on, even if it is empty.
    if (result == int(err::RemoteTimeout)) {
        // The slave did not answer: its track keeps the name it had.
        RTXDebug::Printf("  No name from slave %d, track %d\n", unit, track);
        return result;
    }
    const std::string name = SlaveTrackName();
    // The target knows tracks by the master's numbering, so the slave's local number is translated
    // first.
    if (LinkCommandTarget *t = InstalledTarget())
        t->SlaveTrackName(SlaveToMasterTrack(unit, track), name);
    RTXDebug::Printf("  Name is '%s'\n", name.c_str());
    return 0;
}

// Asks for one name at a time, since the replies share a single stored name. A silent unit costs
// 24 waits of kNameWaitSeconds, one after another.
int RovazUriz::GetSlaveTrackNames()
{
    if (!IsMaster() || !IsBroadcastMode())
        return 0;
    for (int place = 1; place <= kNumSlaves; ++place) {
        const int unit = ActiveSlave(place);
        // An empty place is skipped and does not end the search, so units behind a gap are still
        // asked.
        if (unit <= 0)
            continue;
        for (int track = 0; track < kSlaveTracks; ++track)
            GetCurrentTrackName(unit, track);
    }
    return 0;
}

// Adds up the tracks that come before the unit: the master's own, then those of each active slave
// in an earlier place. With 24 on the master and 24 on the first slave, track 3 of the second
// slave is 24 + 24 + 3 = 51. An unknown unit gives 0.
int RovazUriz::SlaveToMasterTrack(int unit, int track) const
{
    const Peers &peers = InstalledPeers();
    int base = peers.numViewableTracks ? peers.numViewableTracks() : 24;
    if (!IsMaster() || !IsBroadcastMode())
        return 0;
    for (int place = 1; place <= kNumSlaves; ++place) {
        const int id = ActiveSlave(place);
        if (id <= 0)
            continue;
        if (id == unit)
            return track + base;
        base += ActiveSlaveNumLogicalTracks(place);
    }
    return 0;
}

void RovazUriz::SlaveTrackEditLights(bool on) { SendEmpty(kTrackEditLights, on ? 1 : 0); }

void RovazUriz::SlaveTrackEditLightON(int track)
{
    if (!Broadcasting())
        return;
    // If the lookup leaves this at -1, the frame carries 0xFF as the track.
    int local = -1;
    const int unit = GetSlaveIDFromTrack(track, &local);
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kTrackEditLightOn);
    m.value[0] = unit & 0xFF;
    m.value[1] = local & 0xFF;
    Send(m);
}

// Asks the slaves for their counts and returns the result of the wait, not a number of tracks. The
// send lock is released before waiting.
int RovazUriz::GetLogicalTrackCount()
{
    if (!IsMaster() || !IsBroadcastMode())
        return 0;
    {
        std::lock_guard<std::recursive_mutex> hold(sendMutex);
        Send(Msg(kGetLogicalTrackCount));
    }
    return WaitForSlaves(kNameWaitSeconds, 1);
}

// ---- flattening ---------------------------------------------------------------------------------

int RovazUriz::CanSlavesFlatten(int project, int fillFront, int fillGaps)
{
    // The 0 returned below says nothing about whether the slaves can flatten: the question is sent
    // without waiting for an answer.
    KeepEdit("CanSlavesFlatten " + std::to_string(project) + " " + std::to_string(fillFront) + " " +
             std::to_string(fillGaps));
    if (!Broadcasting())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kCanSlavesFlatten);
    m.value[0] = project;
    m.value[1] = fillFront & 0xFF;
    m.value[2] = fillGaps & 0xFF;
    Send(m);
    return 0;
}

// Sends the same three fields as CanSlavesFlatten, plus the low byte of linkValue. It returns
// without waiting, so 0 does not mean that the slaves have finished.
int RovazUriz::FlattenProjectFiles(int project, int fillFront, int fillGaps, int linkValue)
{
    KeepEdit("FlattenProjectFiles " + std::to_string(project) + " " + std::to_string(fillFront) + " " +
             std::to_string(fillGaps) + " " + std::to_string(linkValue));
    if (!Broadcasting())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    linkcodec::Message m = Msg(kFlattenProjectFiles);
    m.value[0] = project;
    m.value[1] = fillFront & 0xFF;
    m.value[2] = fillGaps & 0xFF;
    m.value[3] = linkValue & 0xFF;
    Send(m);
    return 0;
}
