// The unit's status as the remote controller reads it: the answer to a poll
// (SLAVE_STATUS), the command status it reports, the serial link role, the
// copy of the song the poll reads, and the link's own commands
// (WAIT_FOR_SLAVES, ROVAZURIZ and the two bandwidth tests).
//
// A poll is answered on the receiver task while the link task runs
// commands and the controller task runs the transport: the answer reads the
// controller's masks, state and position through its atomic accessors, the
// names, project and record time from the copy the link task keeps
// (PollSnapshot), and takes the command status with one compare-and-
// exchange.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "control/CompactLayout.h"
#include "control/Controller.h"
#include "dialog/RovazUrizDialogs.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "netlink/NetworkLinkTransmitter.h"
#include "panel/BlinkOpBlock.h"
#include "panel/UserInterface.h"
#include "remote/Display.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"
#include "settings/Options.h"

namespace {

constexpr int kNameSize = 16;
constexpr uint32_t kMissingField = 4;

// A name as the poll sends it: copied into a 17-byte area cleared to zero,
// the rest after the name blank, the first 16 bytes kept.
void CopyName(char *to, const char *name)
{
    char area[kNameSize + 1] = {};
    if (name)
        std::strncpy(area, name, kNameSize);
    const size_t length = strnlen(area, kNameSize);
    std::memset(area + length, ' ', kNameSize - length);
    std::memcpy(to, area, kNameSize);
}

// A physical mask as logical tracks with `perTrack` channels a track: a
// logical track is set when all its channels are (the controller's rule,
// worked here with the factor of the poll's copy, so the poll reads no
// song).
LogicalChannelMask ToLogical(const PhysicalChannelMask &m, int perTrack)
{
    if (perTrack != 2 && perTrack != 4)
        return LogicalChannelMask(m.Mask(0) & 0xFFFFFF, m.Mask(1) & 0xFFFFFF);
    LogicalChannelMask out;
    for (int i = 0; i < 48 / perTrack; ++i) {
        bool all = true;
        for (int j = 0; j < perTrack; ++j)
            all = all && m.Track(i * perTrack + j);
        if (all)
            out.SetTrack(i);
    }
    return out;
}

// A line of 16 characters, blank padded.
void PutLine(NetworkLinkPacket &packet, const std::string &line)
{
    char text[kNameSize];
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, line.data(), std::min(line.size(), sizeof text));
    packet.SetData(text, kNameSize);
}

unsigned char MeterByte(short value) { return (unsigned char)std::clamp<int>(value, 0, 255); }

// Hands a packet to the transmitter; one it refuses (or with no
// transmitter) is deleted here.
bool Transmit(NetworkLinkPacket *packet)
{
    NetworkLinkTransmitter *tx = theNetworkLinkTransmitter;
    if (tx && tx->QueueEvent(packet, 0))
        return true;
    delete packet;
    return false;
}

}  // namespace

// ---- the command status and the role ----------------------------------------------------------

unsigned char NetworkLink::TakeStatus()
{
    unsigned char s = status.load();
    while (s >= kCommandCompleted && s <= kWaitingForSlaves && !status.compare_exchange_weak(s, kNothingToReport)) {
    }
    return s;
}

unsigned char NetworkLink::GetFlags() const
{
    const Controller *c = theController;
    if (!c || !c->RovazUrizFlag())
        return 0;
    const RovazUriz *serial = theRovazUriz;
    return serial && serial->IsMaster() ? 3 : 1;
}

// ---- the poll's copy --------------------------------------------------------------------------

NetworkLink::PollSnapshot::PollSnapshot()
{
    std::memset(projectName, ' ', sizeof projectName);
    std::memset(trackNames, ' ', sizeof trackNames);
}

void NetworkLink::RefreshPollSnapshot()
{
    PollSnapshot next;
    if (Controller *c = theController) {
        {
            // The song and the project number change together under this
            // lock (a project switch holds it throughout).
            RTXSemaphoreBlock hold(Grafix::SongSem());
            if (const ::Prefs *p = c->Prefs())
                next.project = uint32_t(p->CurProject());
            if (const ::Song *song = c->Song()) {
                CopyName(next.projectName, song->Name());
                for (int track = 0; track < 24; ++track)
                    CopyName(next.trackNames[track], song->TrackName(track));
            }
            next.numLogicalTracks = c->NumLogicalTracks(0);
            next.physicalPerLogical = c->PhysicalTracksPerLogicalTrack(0);
            next.compactGrouping = c->IsCompactGroupingOnAndAllowed();
        }
        next.recordTime = uint32_t(c->RecordTimeValue());
    }
    std::lock_guard<std::mutex> hold(snapshotMutex);
    snapshot = next;
}

NetworkLink::PollSnapshot NetworkLink::Snapshot() const
{
    std::lock_guard<std::mutex> hold(snapshotMutex);
    return snapshot;
}

// ---- the track masks --------------------------------------------------------------------------

void NetworkLink::GetDQTTrackMasks(LogicalChannelMask &arm, LogicalChannelMask &rec, LogicalChannelMask &solo,
                                   LogicalChannelMask &edit) const
{
    const Controller *c = theController;
    const RI8 *engine = theRI8;
    // This unit's physical masks: arm, the engine's arm (recording), solo,
    // edit.
    PhysicalChannelMask own[4];
    if (c) {
        own[0] = c->ArmMask();
        own[2] = c->SoloMask();
        own[3] = c->PhysEditMask();
    }
    if (engine)
        own[1] = engine->ArmMask();
    // The serial link's slaves' masks of the same kinds (empty without an
    // active slave).
    PhysicalChannelMask in[RovazUriz::kSlaveMasks], out[RovazUriz::kSlaveMasks];
    in[RovazUriz::kArmed] = own[0];
    in[RovazUriz::kRecording] = own[1];
    in[RovazUriz::kSolo] = own[2];
    in[RovazUriz::kEdit] = own[3];
    RovazUriz *serial = theRovazUriz;
    if (serial)
        serial->GetSlaveTrackMasks(in, out, false);
    const PhysicalChannelMask slaves[4] = {out[RovazUriz::kArmed], out[RovazUriz::kRecording], out[RovazUriz::kSolo],
                                           out[RovazUriz::kEdit]};
    LogicalChannelMask *outputs[4] = {&arm, &rec, &solo, &edit};
    const PollSnapshot snap = Snapshot();
    if (c && snap.compactGrouping) {
        const int perTrack = snap.physicalPerLogical;
        const int count0 = serial ? serial->PhysicalToLogicalTrackCount(0) : 0;
        const int count1 = serial ? serial->PhysicalToLogicalTrackCount(1) : 0;
        const int count2 = serial ? serial->PhysicalToLogicalTrackCount(2) : 0;
        // The layout of Physical2LogicalMask with this unit's logical track
        // count from the poll's copy: the receiver task never reads the
        // song, which commands change under it.
        for (int k = 0; k < 4; ++k)
            *outputs[k] =
                CompactLogicalMask(own[k], slaves[k], perTrack, snap.numLogicalTracks, count0, count1, count2);
        return;
    }
    const bool broadcastMaster = c && c->RovazUrizFlag() && serial && serial->IsMaster() && serial->IsBroadcastMode();
    for (int k = 0; k < 4; ++k) {
        *outputs[k] = ToLogical(own[k], snap.physicalPerLogical);
        if (broadcastMaster)
            outputs[k]->Mask(1, ToLogical(slaves[k], snap.physicalPerLogical).Mask(0));
    }
}

// ---- the poll answer --------------------------------------------------------------------------

NetworkLinkPacket *NetworkLink::BuildPollAnswer(unsigned char pollFlags, unsigned char commandStatus)
{
    const Controller *c = theController;
    const RI8 *engine = theRI8;
    const PollSnapshot snap = Snapshot();
    auto *answer = new NetworkLinkPacket(0, nlcmd::SLAVE_STATUS, 0);
    answer->SetData8(UnitID());
    answer->SetData16(UniqueTag());
    answer->SetData8(commandStatus);
    answer->SetData8(GetFlags());
    answer->SetData8(c ? (unsigned char)c->State() : 0);
    answer->SetData32(c ? (unsigned long)(uint32_t)c->CurSample().Unbias().Sample() : 0);
    answer->SetData32(snap.project);
    answer->SetData(snap.projectName, kNameSize);
    answer->SetData8((unsigned char)snap.numLogicalTracks);
    answer->SetData32(snap.recordTime);
    LogicalChannelMask masks[4];
    GetDQTTrackMasks(masks[0], masks[1], masks[2], masks[3]);
    for (const LogicalChannelMask &mask : masks) {
        answer->SetData24(mask.Mask(0));
        answer->SetData24(mask.Mask(1));
    }
    const LogicalChannelMask muted =
        engine ? ToLogical(engine->MuteTracksMask(), snap.physicalPerLogical) : LogicalChannelMask();
    answer->SetData24(muted.Mask(0));

    unsigned char flags = 0;
    if (pollFlags & 0x20) {
        for (const auto &name : snap.trackNames)
            answer->SetData(name, kNameSize);
        flags |= 0x20;
    }
    Display *display = theDisplay;
    if (pollFlags & 0x10) {
        PutLine(*answer, display ? display->Lcd()->Text1() : std::string());
        PutLine(*answer, display ? display->Lcd()->Text2() : std::string());
        flags |= 0x10;
    }
    if (pollFlags & 0x08) {
        if (display) {
            const std::vector<uint8_t> lights = display->Led()->QuelData();
            // The meters may follow: the lights never take their room.
            const int room = NetworkLinkPacket::kMaxData - answer->StreamCount() - 48;
            const int size = std::clamp(std::min(display->Led()->QuelSize(), int(lights.size())), 0, std::max(room, 0));
            answer->SetData(lights.data(), size);
        }
        flags |= 0x08;
    }
    if (pollFlags & 0x04) {
        TrackMeters *meters = display ? display->Meters() : nullptr;
        unsigned char bytes[48] = {};
        for (int track = 0; meters && track < 24; ++track) {
            bytes[track] = MeterByte(meters->Power(track));
            bytes[24 + track] = MeterByte(meters->Peak(track));
        }
        answer->SetData(bytes, sizeof bytes);
        flags |= 0x04;
    }
    answer->Flags(flags);
    answer->ComputeChecksum();
    if (MORVA_DQTDebug4Flag)
        RTXDebug::Printf("NetworkLink::Process(): SlaveID=%u slave status=%u ctrl state=%u numLT=%u\n",
                         unsigned(UnitID()), unsigned(commandStatus), c ? unsigned(c->State()) : 0u,
                         unsigned(snap.numLogicalTracks));
    return answer;
}

void NetworkLink::RespondToPoll(const NetworkLinkPacket &poll)
{
    pollsRouted.fetch_add(1);
    const unsigned char reported = TakeStatus();
    NetworkLinkPacket *answer = nullptr;
    {
        RTXSemaphoreBlock hold(syncSem);
        answer = BuildPollAnswer(poll.Flags(), reported);
        answer->ReplyTo(poll.ReplyTo());
        if (Transmit(answer))
            pollsAnswered.fetch_add(1);
    }
    if (MORVA_DQTDebug4Flag) {
        LogicalChannelMask masks[4];
        GetDQTTrackMasks(masks[0], masks[1], masks[2], masks[3]);
        const char *kinds[4] = {"ARM", "REC", "SOLO", "EDIT"};
        for (int k = 0; k < 4; ++k) {
            char low[32], high[32];
            Display24BitMaskBinaryFormat(masks[k], 0, low);
            Display24BitMaskBinaryFormat(masks[k], 1, high);
            RTXDebug::Printf("NLINK: TRACK %s STATUS 1-24=%s\n", kinds[k], low);
            RTXDebug::Printf("NLINK: TRACK %s STATUS 25-48=%s\n", kinds[k], high);
        }
    }
}

int NetworkLinkPacket::RespondToPoll() const
{
    if (NetworkLink *link = theNetworkLink)
        link->RespondToPoll(*this);
    return 0;
}

// ---- the link's own commands ------------------------------------------------------------------

void NetworkLink::DoWaitForSlaves(NetworkLinkPacket &, CommandRun &)
{
    // The link task reports the end as status 5.
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NLNK: Received a Wait For Slaves\n");
}

void NetworkLink::DoRovazUriz(NetworkLinkPacket &, CommandRun &)
{
    // The outcome shows on the unit's display and in the poll's serial link
    // role; the command itself always answers 0.
    Controller *c = theController;
    if (!c)
        return;
    ::Prefs *prefs = c->Prefs();
    if (c->RovazUrizFlag()) {
        RTXDebug::Printf("Received a ROVAZURIZ (disable) packet.\n");
        (void)c->RovazUrizFlag(0, 1);  // off: never refused
        if (prefs)
            prefs->StartUpLinkMode(0);
        (void)c->DirtyState(4);
        return;
    }
    RTXDebug::Printf("Received a ROVAZURIZ (enable) packet.\n");
    int result = 0;
    {
        BlinkOpBlock configuring(nullptr, " CONFIGURING ");
        // A sender hands back a result's low 15 bits.
        result = int(c->RovazUrizFlag(1, 1)) & 0x7FFF;
    }
    UserInterface *ui = theUserInterface;
    switch (result) {
    case 0:
        RTXDebug::Printf("%s%s MASTER ID = M\n", DIALOG_linkName, " MASTER");
        if (prefs)
            prefs->StartUpLinkMode(1);
        (void)c->DirtyState(4);
        return;
    case 40:
        if (ui)
            ui->Message("INCOMPATIBLE S/W", "ON SLAVE UNITS", 0);
        return;
    case 39:
        if (ui)
            ui->Message("DUPLICATE IDS", nullptr, 0);
        return;
    case 44:
        if (ui)
            ui->Message("NO SLAVES FOUND", nullptr, 0);
        return;
    default:
        if (ui)
            ui->Message("LINK ERROR", nullptr, 0);
        return;
    }
}

void NetworkLink::DoBandwidthTest(NetworkLinkPacket &packet, CommandRun &run)
{
    if (packet.BytesLeft() < 4) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No packets sent-total given\n");
        return;
    }
    const unsigned long sent = packet.GetData32();
    if (packet.BytesLeft() < 4) {
        run.replyCode = kMissingField;
        RTXDebug::Printf("DQT COMMAND ERROR: No max-packets value given\n");
        return;
    }
    const unsigned long total = packet.GetData32();
    if (sent == 1)
        RTXDebug::Printf("Received the first BANDWIDTH_TEST packet.\n");
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("BANDWIDTH_TEST: packetsSent=%u, maxNumPackets=%u\n", unsigned(sent), unsigned(total));
    // The filler is read and dropped.
    while (packet.MoreBytes())
        (void)packet.GetData8();
    if (uint32_t(sent) >= uint32_t(total))
        SendAck(nlcmd::BANDWIDTH_TEST, packet.ReplyTo());
}

void NetworkLink::DoBandwidthTest2(NetworkLinkPacket &packet, CommandRun &)
{
    RTXDebug::Printf("Received a BANDWIDTH_TEST2 packet.\n");
    static const std::string fill(kBurstFill, 'a');
    bool stopped = false;
    for (int n = 1; n <= kBurstPackets && !stopped; ++n) {
        auto *burst = new NetworkLinkPacket(0, nlcmd::BANDWIDTH_TEST2, 0);
        burst->SetData32((unsigned long)n);
        burst->SetData32((unsigned long)kBurstPackets);
        burst->SetData(fill.data(), kBurstFill);
        burst->ReplyTo(packet.ReplyTo());
        burst->ComputeChecksum();
        // The transmitter empties its queue at the network's pace: the burst
        // waits for room rather than lose packets at the unit, and leaves a
        // few places for the poll answers the receiver queues meanwhile. The
        // transmitter is looked up at every try: it may go while the burst
        // waits (the unit shutting down).
        for (;;) {
            NetworkLinkTransmitter *tx = theNetworkLinkTransmitter;
            if (!tx || StopFlag()) {
                delete burst;
                stopped = true;
                break;
            }
            if (tx->QueueEvent(burst, kBurstQueueLimit))
                break;
            (void)RTXTask::Sleepus(kBurstWaitUs);
        }
    }
    RTXDebug::Printf("All BANDWIDTH_TEST2 data sent.\n");
}
