// The transport, arming, mute and solo commands of the network remote: each
// handler turns the command's data into calls of the controller's senders,
// which pass transport and arming on to the units of the serial link
// themselves. Tracks on the wire count from 1; a track mask is one or two
// 24-bit words (tracks 1 to 24, then 25 to 48; a missing second word
// leaves 25 to 48 clear).
#include <cstdio>

#include "control/Controller.h"
#include "model/ChannelMask.h"
#include "netlink/NetworkLink.h"
#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizSlaveStatus.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

namespace {

constexpr uint32_t kMissingField = 4;
constexpr uint32_t kBadTrack = 6;
constexpr uint32_t kRecording = 16;
// The controller's start counter "now" (the 32-bit -1).
constexpr unsigned long kNow = 0xFFFFFFFFul;

// Either debug flag turns on the mask dumps, which cost a lot of log lines per command.
bool Debug23() { return MORVA_DQTDebug2Flag || MORVA_DQTDebug3Flag; }

// Reads a track mask of one or two 24-bit words; false when not even the
// first word is there.
bool ReadMask(NetworkLinkPacket &packet, LogicalChannelMask &mask)
{
    if (!packet.MoreBytes())
        return false;
    // Cut to 24 bits, since each word of the mask stands for 24 tracks only.
    mask.Mask(0, packet.GetData24() & 0xFFFFFF);
    if (packet.MoreBytes())
        mask.Mask(1, packet.GetData24() & 0xFFFFFF);
    return true;
}

// The controller refused: a negative result. A sender hands back a
// result's low 15 bits, so -1 arrives as 0x7fff.
bool Refused(err::Code result) { return int(result) < 0 || (int(result) & 0x7FFF) == 0x7FFF; }

void LogMasks(const char *what, const BaseChannelMask &mask)
{
    // Each text needs 31 characters: 24 digits, 6 blanks and the closing zero.
    char low[32], high[32];
    NetworkLink::Display24BitMaskBinaryFormat(mask, 0, low);
    NetworkLink::Display24BitMaskBinaryFormat(mask, 1, high);
    RTXDebug::Printf("NLINK: %s 1-24=%s\n", what, low);
    RTXDebug::Printf("NLINK: %s 25-48=%s\n", what, high);
}

}  // namespace

// Writes the lowest bit first, so the text reads from the lowest track up, with a blank after
// every fourth digit, the last one included. A word of 0x000005 starts "1010 0000". The caller's
// buffer must hold 31 characters; any half but 0 picks the second word.
void NetworkLink::Display24BitMaskBinaryFormat(const BaseChannelMask &mask, int half, char *text)
{
    if (!text)
        return;
    const unsigned long word = mask.Mask(half == 0 ? 0 : 1);
    int at = 0;
    for (int bit = 0; bit < 24; ++bit) {
        text[at++] = (word >> bit) & 1 ? '1' : '0';
        if (bit % 4 == 3)
            text[at++] = ' ';
    }
    text[at] = 0;
}

// ---- transport --------------------------------------------------------------------------------

void NetworkLink::DoRecord(NetworkLinkPacket &, CommandRun &run)
{
    // A refused record (no armed track, a full disk) makes the command fail.
    if (Controller *c = theController)
        run.failure = c->Record(kNow);
}

void NetworkLink::DoPlay(NetworkLinkPacket &packet, CommandRun &)
{
    // A command without a data byte plays forward. A byte of 0 becomes Play(0), and any other
    // value is taken as forward.
    int direction = 1;
    if (packet.MoreBytes()) {
        direction = packet.GetData8();
        RTXDebug::Printf("NLINK: aDirection=%d, packetSize=%d, streamCount=%d\n", direction, int(packet.PacketSize()),
                         packet.StreamCount());
    }
    Controller *c = theController;
    if (!c)
        return;
    // Direction 0 goes to the controller even while the unit chases; only forward play is subject
    // to the check below. Both results are discarded, so unlike in DoRecord a refusal does not
    // fail the command.
    if (direction == 0) {
        (void)c->Play(0, kNow);
        return;
    }
    // Forward play is left to the timecode while the unit chases, unless it
    // records.
    if (!c->SlaveChaseFlag() || c->State() == Controller::Recording)
        (void)c->Play(1, kNow);
}

// As in fast forward and stop below, the controller's result is discarded: a refusal does not make
// the command fail.
void NetworkLink::DoRewind(NetworkLinkPacket &, CommandRun &)
{
    if (Controller *c = theController)
        (void)c->Rewind();
}

void NetworkLink::DoFastForward(NetworkLinkPacket &, CommandRun &)
{
    if (Controller *c = theController)
        (void)c->FastForward();
}

void NetworkLink::DoStop(NetworkLinkPacket &, CommandRun &)
{
    if (Controller *c = theController)
        (void)c->Stop(0);
}

void NetworkLink::ResetTransport()
{
    // Without the busy mark there is nothing to reset, and a running transport is left alone.
    if (!transportBusy.load())
        return;
    if (Controller *c = theController)
        (void)c->Stop(0);
    // Cleared after the stop, and also when there is no controller to stop.
    transportBusy.store(0);
}

// ---- arming -----------------------------------------------------------------------------------

void NetworkLink::DoTrackArm(NetworkLinkPacket &packet, CommandRun &run)
{
    // A missing track is answered with a reply code, while a number outside 1 to 48 is only logged
    // and ignored.
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No logical track given\n");
        return;
    }
    const int track = packet.GetData8();
    RTXDebug::Printf("NLNK: Received a Slave track arm for actual track #%d\n", track);
    if (track < 1 || track > 48)
        return;
    // Wire track 1 is the controller's track 0, and 48 is 47. The call changes the arm state
    // either way: DoArmTracks uses the same one to arm and to disarm.
    if (Controller *c = theController)
        (void)c->TrackArm(track - 1);
}

// Brings 48 tracks to the wanted state by comparing each with its present state and calling
// TrackArm only where they differ. The comparison is essential: the call flips the state, so
// making it for a track that is already right would undo it. Local tracks are compared with the
// controller's own status, the others with what their slave last reported.
void NetworkLink::DoArmTracks(NetworkLinkPacket &packet, CommandRun &run)
{
    LogicalChannelMask desired;
    if (!ReadMask(packet, desired)) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No logical track arm mask given\n");
        return;
    }
    RTXDebug::Printf("NLNK: Received a Slave multi-track arm\n");
    Controller *c = theController;
    if (!c)
        return;
    LogicalChannelMask armed, monitored;
    c->GetArmStatus(&armed, &monitored);
    if (Debug23()) {
        LogMasks("CURRENT TRACK ARM STATUS", armed);
        LogMasks("DESIRED TRACK ARM STATUS", desired);
    }
    RovazUriz *serial = theRovazUriz;
    for (int t = 0; t < 48; ++t) {
        // Stays -1 for a track of this unit, and for every track when there is no serial link, so
        // those take the local branch below.
        int slaveTrack = -1;
        const int slave = serial ? serial->WhichSlave(t, slaveTrack) : 0;
        const int want = desired.Track(t);
        // Local track: wanted and armed, or neither, needs no call.
        if (slaveTrack < 0) {
            const int is = armed.Track(t);
            if (!is && want) {
                (void)c->TrackArm(t);
                RTXDebug::Printf("Arm local track %d\n", t + 1);
            } else if (is && !want) {
                (void)c->TrackArm(t);
                RTXDebug::Printf("Disarm local track %d\n", t + 1);
            } else {
                RTXDebug::Printf("No need to arm or disarm local track %d\n", t + 1);
            }
            continue;
        }
        if (Debug23())
            RTXDebug::Printf("Attempting to arm track on slave %d, system track %d, slave logical track %d\n", slave,
                             t + 1, slaveTrack);
        // The track belongs to a slave, but no slave number came with it, so there is no status to
        // compare with; the loop goes on with the next track.
        if (slave == 0) {
            RTXDebug::Printf("DQT COMMAND ERROR: Multi track arm could not determine slaveID\n");
            continue;
        }
        // The slave reports its arm state by physical track in 24 bits, while slaveTrack is a
        // logical number, so the mask is converted before the two are compared.
        const uint32_t reported = serial->SlaveStatus(slave).MaskOf(RovazUrizSlaveStatus::kArm);
        const LogicalChannelMask slaveArmed = c->Physical2LogicalMask(PhysicalChannelMask(reported & 0xFFFFFF, 0));
        if (Debug23()) {
            char low[32], high[32];
            Display24BitMaskBinaryFormat(slaveArmed, 0, low);
            Display24BitMaskBinaryFormat(slaveArmed, 1, high);
            RTXDebug::Printf("Arm Info:  logSlaveArmMask0=%s  logSlaveArmMask1=%s\n", low, high);
        }
        // A slave track beyond the 48 of the mask has no bit to read and counts as not armed.
        const int is = slaveTrack < 48 ? slaveArmed.Track(slaveTrack) : 0;
        // The state is looked up by slaveTrack, but the call takes the system track t, since the
        // controller finds the slave itself. If system track 25 were track 1 of a slave, bit 0 of
        // slaveArmed would decide and TrackArm(24) would be called.
        if (!is && want) {
            (void)c->TrackArm(t);
            RTXDebug::Printf("Arm slave %d, system track %d, slave logical track %d\n", slave, t + 1, slaveTrack);
        } else if (is && !want) {
            (void)c->TrackArm(t);
            RTXDebug::Printf("Disarm slave %d, system track %d, slave logical track %d\n", slave, t + 1, slaveTrack);
        } else {
            RTXDebug::Printf("No need to arm or disarm slave %d, system track %d, slave logical track %d\n", slave,
                             t + 1, slaveTrack);
        }
    }
}

// ---- mute and solo ----------------------------------------------------------------------------

void NetworkLink::DoMute(NetworkLinkPacket &packet, CommandRun &run, bool mute)
{
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        return;
    }
    const int byte = packet.GetData8();
    const char *what = mute ? "MUTE_AUDIO" : "UNMUTE_AUDIO";
    Controller *c = theController;
    // Starts from the mutes now in force, so that a command for one track leaves the others as
    // they are.
    LogicalChannelMask mask;
    if (c)
        c->GetMuteStatus(&mask);
    // 255 stands for all tracks and skips the range check below.
    if (byte == 255) {
        if (mute)
            mask.SetAllTracks();
        else
            mask.ClearAllTracks();
        RTXDebug::Printf("NLNK: Received a Slave %s all tracks.\n", what);
    } else {
        // Wire numbers start at 1, so byte 1 is track 0 and byte 0 becomes -1, which is refused.
        // With 24 logical tracks, byte 24 passes as track 23 and byte 25 is refused. Without a
        // controller the count is 0 and no single track passes.
        const int track = byte - 1;
        const int count = c ? c->NumLogicalTracks(0) : 0;
        if (track < 0 || track >= count || track >= 48) {
            // A refused track stops nothing: the mute is handed on only when
            // it changes something the command asked for.
            RTXDebug::Printf("NLNK: Received a Slave %s but given track #%d is invalid.\n", what, track + 1);
            run.replyCode = kBadTrack;
            return;
        }
        if (mute)
            mask.SetTrack(track);
        else
            mask.ClearTrack(track);
        RTXDebug::Printf("NLNK: Received a Slave %s for actual track #%d\n", what, track + 1);
    }
    // The controller stops the transport, applies the mute and recues; its
    // refusal makes the command fail.
    if (c)
        run.failure = c->MuteTracks(&mask);
}

void NetworkLink::DoSetSoloTracks(NetworkLinkPacket &packet, CommandRun &run)
{
    RTXDebug::Printf("NLNK: Received a Slave multi-track solo\n");
    LogicalChannelMask desired;
    if (!ReadMask(packet, desired)) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No logical track solo mask given\n");
        return;
    }
    if (Debug23())
        LogMasks("DESIRED TRACK SOLO STATUS", desired);
    Controller *c = theController;
    if (!c)
        return;
    LogicalChannelMask current;
    c->GetSoloStatus(&current);
    // Nothing would change, so the controller is not called and run.failure stays as it was.
    if (desired == current)
        return;
    // The wire mask counts logical tracks, but SetSoloMask takes physical ones. Emptiness is still
    // judged on the logical mask.
    PhysicalChannelMask physical = c->Logical2PhysicalMask(desired);
    // An empty mask makes every track audible.
    run.failure = c->SetSoloMask(&physical, desired.IsZero() ? 1 : 0);
}

void NetworkLink::DoTrackSolo(NetworkLinkPacket &packet, CommandRun &run)
{
    RTXDebug::Printf("NLNK: Received a Slave track solo\n");
    if (!packet.MoreBytes()) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No track solo flag given\n");
        return;
    }
    // Any byte but 0 switches the function on.
    const int on = packet.GetData8() != 0 ? 1 : 0;
    Controller *c = theController;
    // Both sides are brought to 0 or 1 before the comparison, so only a real change reaches the
    // controller.
    if (c && on != (c->TrackSoloFlag() != 0 ? 1 : 0)) {
        const err::Code result = c->TrackSolo(on, -1);
        run.failure = result;
        // A refusal sets the reply code in addition to the failure stored above.
        if (Refused(result)) {
            run.replyCode = kRecording;
            RTXDebug::Printf("DQT COMMAND ERROR: Multi track solo cannot operate while recording\n");
        }
    }
    if (Debug23())
        RTXDebug::Printf(on ? "Track Solo is enabled by DQT\n" : "Track Solo is disabled by DQT\n");
}

// ---- the lock and the slaves' track counts ----------------------------------------------------

int NetworkLink::LocalLockedFlag(int locked)
{
    // The earlier state is kept so that the log tells of a lost lock once, on the change from
    // locked to unlocked.
    const int before = localLocked.load();
    // While not soloed, every call with locked 0 asks for a realign, not just the first. A master
    // does so only when its realign flag is set; a slave needs no such flag.
    if (!IsSoloed() && !locked) {
        if (IsMaster() && MasterRealignFlag()) {
            if (before)
                RTXDebug::Printf("Master is not locked!\n");
            RealignFlag(1);
        } else if (IsSlave()) {
            if (before)
                RTXDebug::Printf("Slave is not locked!\n");
            RealignFlag(1);
        }
    }
    localLocked.store(locked);
    return locked;
}

int NetworkLink::PhysicalToLogicalTrackCount(int slave) const
{
    // The arrays hold seven slaves, indexed 0 to 6; another index gives 0 here and is ignored by
    // SlaveTrackCounts.
    if (slave < 0 || slave >= 7)
        return 0;
    const int tracks = slavePhysicalTracks[slave];
    const int perLogical = slavePhysicalPerLogical[slave];
    // Whole tracks only: 24 physical tracks at 2 per logical give 12, and 25 also give 12. A count
    // not known yet is 0 and gives 0, which also avoids dividing by zero.
    return tracks == 0 || perLogical == 0 ? 0 : tracks / perLogical;
}

// Stores the pair that PhysicalToLogicalTrackCount divides; both values must describe the same
// slave setup.
void NetworkLink::SlaveTrackCounts(int slave, int physicalTracks, int physicalPerLogical)
{
    if (slave < 0 || slave >= 7)
        return;
    slavePhysicalTracks[slave] = physicalTracks;
    slavePhysicalPerLogical[slave] = physicalPerLogical;
}
