// The unit on the network: its modes, its ID and tag, the ID exchange with
// the controller (SCAN_ALL_SLAVES, REQUEST_SLAVE_ID, GRANT_SLAVE_ID,
// DUPLICATE_SLAVE_ID), the receive routing of every complete packet and the
// two reply senders the routing and the ID exchange use.
#include <cstdio>
#include <cstdlib>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/Prefs.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "netlink/NetworkLinkTransmitter.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXFunctionTimer.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"

namespace {

// Without a controller the link counts as switched off, and then both IsMaster and IsSlave answer
// 0.
int NetworkSwitch()
{
    Controller *c = theController;
    return c ? c->NetworkLinkFlag() : 0;
}

// No archiver means not busy; with one, any state other than 0 counts as busy.
int ArchiverBusy()
{
    Archiver *a = theArchiver;
    return a && a->State() != 0;
}

// Hands a packet to the transmitter; a packet it refuses (or with no
// transmitter) is deleted here.
void Transmit(NetworkLinkPacket *packet)
{
    NetworkLinkTransmitter *tx = theNetworkLinkTransmitter;
    // Once QueueEvent accepts the packet it belongs to the transmitter. Either way the caller has
    // given it up and must not touch it after this call.
    if (!tx || !tx->QueueEvent(packet, 0))
        delete packet;
}

}  // namespace

// ---- modes ------------------------------------------------------------------------------------

void NetworkLink::Select(ModeKind kind)
{
    // Idle mode stores 1 just as slave mode does, so IsSlave answers 1 in both while the network
    // switch is on. Code that has to tell them apart must look at mode.
    slaveFlag.store(kind == kMaster ? 0 : 1);
    // The relaxed stores give other tasks no order to rely on, so a reader must not conclude from
    // a new selections count that it also sees the new mode.
    mode.store(kind, std::memory_order_relaxed);
    // Counts each call, including one that selects the mode already in force.
    selections.fetch_add(1, std::memory_order_relaxed);
}

int NetworkLink::SelectMasterMode()
{
    Select(kMaster);
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NLNK: Select Master Mode\n");
    return 0;
}

int NetworkLink::SelectSlaveMode()
{
    Select(kSlave);
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NLNK: Select Slave Mode\n");
    return 0;
}

int NetworkLink::SelectIdleMode()
{
    Select(kIdle);
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NLNK: Select Idle Mode\n");
    return 0;
}

// Not the plain opposite of IsSlave: with the network switch off, the unit is neither.
int NetworkLink::IsMaster() const { return slaveFlag.load() == 0 && NetworkSwitch() ? 1 : 0; }

int NetworkLink::IsSlave() const { return slaveFlag.load() == 1 && NetworkSwitch() ? 1 : 0; }

int NetworkLink::PrefsUnitID()
{
    Controller *c = theController;
    const ::Prefs *p = c ? c->Prefs() : nullptr;
    // Falls back to 1 while there is no controller or no preferences, so a reply built that early
    // still carries an ID.
    return p ? p->RovazUrizID() : 1;
}

// The text needs room for 9 characters: eight digits and the terminating zero.
void NetworkLink::DisplayDestIDBinaryFormat(unsigned char dest, char *text)
{
    if (!text)
        return;
    // Needs its own case because the code below fixes the first digit at '0'.
    if (dest == NetworkLinkPacket::kBroadcast) {
        std::snprintf(text, 9, "11111111");
        return;
    }
    text[0] = '0';
    // Unit n has bit n - 1, and unit 1 stands rightmost. A dest of 5 has bits 0 and 2 set, which
    // puts a '1' at text[7] for unit 1 and at text[5] for unit 3: "00000101".
    for (int id = 7; id >= 1; --id)
        text[8 - id] = (dest >> (id - 1)) & 1 ? '1' : '0';
    text[8] = 0;
}

void NetworkLink::RealignSlaves()
{
    // Both flags are cleared before realigned is raised, so a task that sees the 1 does not still
    // find the old requests behind it.
    realignFlag.store(0);
    masterRealignFlag.store(0);
    realigned.store(1);
}

// ---- the ID exchange --------------------------------------------------------------------------

void NetworkLink::RequestSlaveID()
{
    // Held from the test of the tag to the hand-over, so two requests at the same time cannot each
    // draw a tag.
    RTXSemaphoreBlock hold(syncSem);
    // A tag of 0 means none has been drawn. One already drawn is kept, so a repeated scan asks
    // again under the same tag and a grant for the earlier request still matches.
    if (uniqueTag.load() == 0)
        uniqueTag.store(DrawTag());
    const int id = PrefsUnitID();
    auto *packet = new NetworkLinkPacket(0, nlcmd::REQUEST_SLAVE_ID, UniqueTag());
    // The short form of the request: the ID is its only data byte. TransmitIDTimeout sends the
    // long form under the same command number.
    packet->SetData8((unsigned char)id);
    RTXDebug::Printf("Requesting Slave ID=%02d Tag=%04xH\n", id, unsigned(UniqueTag()));
    Transmit(packet);
}

void NetworkLink::ScanAllSlaves(const NetworkLinkPacket &packet, bool fromRouting)
{
    RTXDebug::Printf("NLNK: Received a Scan All Slaves\n");
    // The refusals from here on are only logged; nothing goes back to the sender. They come before
    // any change of state, so a refused scan leaves mode, retry count and tag alone.
    if (IsMaster()) {
        RTXDebug::Printf("Master ignores the SCAN_ALL_SLAVES packet\n");
        return;
    }
    if (ArchiverBusy()) {
        RTXDebug::Printf("Can't DQT link while the archiver is running!\n");
        return;
    }
    // Length counts the checksum byte as well, so 1 means no data, the only form accepted.
    if (packet.Length() > 1) {
        RTXDebug::Printf("Unknown SCAN_ALL_SLAVES format\n");
        return;
    }
    // A scan that comes from Route while a duplicate ID is unresolved only repeats the request;
    // mode and retry count stay as they are.
    if (!fromRouting) {
        SelectSlaveMode();
        idRetryCount.store(0);
    }
    RequestSlaveID();
}

void NetworkLink::TransmitIDTimeout()
{
    RTXSemaphoreBlock hold(syncSem);
    const int id = PrefsUnitID();
    // Without an engine or a controller the values go out as 0, so the request always has the same
    // 12 data bytes: 1 + 2 + 4 + 4 + 1.
    const long long cueUs = theRI8 ? theRI8->FixedCueMicroSecs() : 0;
    Controller *c = theController;
    const unsigned long rate = c ? c->MaxProjectSampleRate() : 0;
    const int tracks = c ? c->NumPhysicalTracks() : 0;
    auto *packet = new NetworkLinkPacket(NetworkLinkPacket::kBroadcast, nlcmd::REQUEST_SLAVE_ID, UniqueTag());
    packet->SetData8((unsigned char)id);
    // The tag is in the header too; here it is repeated as part of the data.
    packet->SetData16(UniqueTag());
    // Sent in microseconds and cut to the low 32 bits, while the log line below shows
    // milliseconds: 2500 is logged as 2.
    packet->SetData32((unsigned long)cueUs);
    packet->SetData32(rate);
    packet->SetData8((unsigned char)tracks);
    RTXDebug::Printf("Requesting Slave ID=%02d Tag=%04xH CueTime=%ld ms NumPhysicalTracks=%02d "
                     "MaxProjectSampleRate()=%ld\n",
                     id, unsigned(UniqueTag()), long(cueUs / 1000), tracks, long(rate));
    Transmit(packet);
    if (confirmIDTimer)
        confirmIDTimer->Start(97);
}

void NetworkLink::ConfirmIDTimeout()
{
    // fetch_add returns the old count, hence the + 1. Starting from 0, the first and second call
    // try again and the third gives up; ScanAllSlaves sets the count back to 0 when a scan comes
    // through the dispatch.
    const int count = idRetryCount.fetch_add(1) + 1;
    if (count < 3) {
        RTXDebug::Printf("NLNK: No ID confirmation!\n");
        // With the tag at 0 no packet matches in Route, so a late grant for the abandoned request
        // is not taken.
        uniqueTag.store(0);
        // The remainder is 0 to 96, so the wait is 1 to 97 and the timer is not started with 0.
        // The cast keeps the remainder from being negative.
        if (transmitIDTimer)
            transmitIDTimer->Start(1 + int(unsigned(std::rand()) % 97));
    } else {
        RTXDebug::Printf("Too many Transmit ID retries! I GIVE UP!\n");
    }
}

// ---- the receive routing ----------------------------------------------------------------------

void NetworkLink::Route(const NetworkLinkPacket &packet)
{
    // The order of the tests decides: first an unresolved duplicate ID, then the serial link, then
    // the address, then the ID commands and polls answered on the spot. Only what passes all of
    // them is queued for the dispatch. Flag and tag are read once, so the tests of one packet
    // agree with each other.
    const int duplicate = DuplicateIDdisableFlag();
    const unsigned short tag = UniqueTag();
    if (MORVA_DQTDebug3Flag) {
        RTXDebug::Printf("NetworkLinkPacket::Process(1): duplicateIDdisableFlag=%u\n", unsigned(duplicate));
        RTXDebug::Printf("NetworkLinkPacket::Process(1): pkt uniqueTag=%u nlink uniqueTag=%u\n",
                         unsigned(packet.UniqueTag()), unsigned(tag));
    }
    // The packet is taken: unsolicited packets go to its sender from now on.
    if (packet.ReplyTo() != 0)
        LastSender(packet.ReplyTo());
    const unsigned long command = packet.Command();
    const char *name = CommandName(command);
    char dest[9];
    DisplayDestIDBinaryFormat(packet.DestID(), dest);
    // Used for the log lines only; whether the packet is for this unit is decided with UnitID()
    // below.
    const int localID = PrefsUnitID();
    const bool broadcast = packet.IsBroadcast();
    const unsigned char myBit = IDBit(UnitID());
    // The destination is a set of bits, so one packet can address several units at once.
    const bool forUs = (packet.DestID() & myBit) != 0;
    // Without the test for 0, a unit that has no tag would accept an ID command whose tag is 0.
    const bool tagsMatch = tag != 0 && packet.UniqueTag() == tag;
    const uint32_t sender = packet.ReplyTo();

    // Until the duplicate is resolved, only a grant or duplicate notice with this unit's bit and
    // tag, or a broadcast scan, has any effect. Everything else is dropped, polls included.
    if (duplicate) {
        if (!broadcast && forUs && tagsMatch) {
            if (command == nlcmd::GRANT_SLAVE_ID) {
                RTXDebug::Printf("DQT: Ok, duplicate ID resolved (command = %s, dest slaves=%s, local slaveID=%02u)\n",
                                 name, dest, unsigned(localID));
                DuplicateIDdisableFlag(0);
                if (MORVA_DQTDebug3Flag)
                    RTXDebug::Printf("NetworkLinkPacket::Process(2): duplicateIDdisableFlag=%u\n",
                                     unsigned(DuplicateIDdisableFlag()));
                // ID commands do not reach ProcessPacket, so they are acknowledged here, whatever
                // their flags ask.
                SendAck(unsigned(command), sender);
            } else if (command == nlcmd::DUPLICATE_SLAVE_ID) {
                RTXDebug::Printf("DQT: We still have a duplicate ID (command = %s, dest slaves=%s, local "
                                 "slaveID=%02u)\n",
                                 name, dest, unsigned(localID));
                DuplicateIDdisableFlag(1);
                if (MORVA_DQTDebug3Flag)
                    RTXDebug::Printf("NetworkLinkPacket::Process(3): duplicateIDdisableFlag=%u\n",
                                     unsigned(DuplicateIDdisableFlag()));
                SendAck(unsigned(command), sender);
            } else {
                RTXDebug::Printf("DQT: We have a duplicate ID, to resolve this we must be sent a GRANT_SLAVE_ID with "
                                 "matching ID and uniqueTag (command = %s, dest slaves=%s, local slaveID=%02u)\n",
                                 name, dest, unsigned(localID));
            }
        } else if (!broadcast) {
            RTXDebug::Printf("DQT: We have a duplicate ID and incoming UDP packet not for us. (command = %s, dest "
                             "slaves=%s, local slaveID=%02u)\n",
                             name, dest, unsigned(localID));
        } else if (command == nlcmd::SCAN_ALL_SLAVES) {
            ScanAllSlaves(packet, true);
        }
        return;
    }

    if (GetMvlinkSlaveFlag()) {
        // A slave of the serial link answers polls only, whoever they are for.
        if (command == nlcmd::POLL_SLAVES)
            RespondToPoll(packet);
        return;
    }

    if (!broadcast && !forUs) {
        // Polls for other units are dropped without a log line.
        if (command != nlcmd::POLL_SLAVES)
            RTXDebug::Printf("DQT incoming UDP packet not for us. (command = %s, dest slaves=%s, local slaveID=%02u)\n",
                             name, dest, unsigned(localID));
        return;
    }
    if (MORVA_DQTDebug3Flag) {
        char title[64];
        std::snprintf(title, sizeof title, "NetworkLinkPacket::Process(): Len=%04lu", packet.Length());
        packet.Dump(title);
        RTXDebug::Printf("NetworkLinkPacket::Process() command=%s\n", name);
    }
    switch (command) {
    case nlcmd::GRANT_SLAVE_ID:
        // A broadcast gets past the address test above, so the unit's own bit is tested again. On
        // a mismatch the command is dropped without an acknowledgement, which would otherwise
        // speak for another unit.
        if (forUs && tagsMatch) {
            RTXDebug::Printf("DQT: Slave ID granted (command = %s, dest slaves=%s, local slaveID=%02u)\n", name, dest,
                             unsigned(localID));
            DuplicateIDdisableFlag(0);
            if (MORVA_DQTDebug3Flag)
                RTXDebug::Printf("NetworkLinkPacket::Process(5): duplicateIDdisableFlag=%u\n",
                                 unsigned(DuplicateIDdisableFlag()));
            SendAck(unsigned(command), sender);
        }
        return;
    case nlcmd::DUPLICATE_SLAVE_ID:
        if (forUs && tagsMatch) {
            RTXDebug::Printf("DQT: Duplicate ID detected (command = %s, dest slaves=%s, local slaveID=%02u)\n", name,
                             dest, unsigned(localID));
            // From the next packet on, Route takes the duplicate branch at the top, until a
            // matching grant clears the flag.
            DuplicateIDdisableFlag(1);
            if (MORVA_DQTDebug3Flag)
                RTXDebug::Printf("NetworkLinkPacket::Process(4): duplicateIDdisableFlag=%u\n",
                                 unsigned(DuplicateIDdisableFlag()));
            SendAck(unsigned(command), sender);
        }
        return;
    case nlcmd::POLL_SLAVES: RespondToPoll(packet); return;
    default: break;
    }
    // Set before the packet is handed over; done afterwards, it could overwrite a status set while
    // the command is already running.
    Status(kCommandQueued);
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NetworkLinkPacket::Process():  Command status set to COMMAND_IN_PROGRESS\n");
    // The queue needs a packet of its own, because NetworkLinkPacket::Process resets the received
    // one as soon as this method returns. The copy keeps the read position at the first data byte.
    auto *copy = new NetworkLinkPacket(packet);
    if (!PreQueueEvent(copy, 0))
        delete copy;
}

// ---- replies ----------------------------------------------------------------------------------

int NetworkLink::SendAck(unsigned command, uint32_t replyTo)
{
    // SendList holds the same semaphore for a whole list, so an acknowledgement from another task
    // waits until the list's last packet is handed over.
    RTXSemaphoreBlock hold(syncSem);
    auto *packet = new NetworkLinkPacket(0, nlcmd::SLAVE_ACK, UniqueTag());
    packet->SetData8((unsigned char)PrefsUnitID());
    // Five data bytes in all, the ID and the command; Dump reads them at these offsets.
    packet->SetData32(command);
    packet->ReplyTo(replyTo);
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NetworkLinkPacket::Process(): DQTP VERSION = %02u.%02u\n", GetCurrentMajorDQTversion(),
                         GetCurrentMinorDQTversion());
    Transmit(packet);
    return 0;
}

// Takes over the reply in every case. The 1 means a reply was given, not that it was sent:
// Transmit deletes a refused packet without reporting it.
int NetworkLink::SendReturnData(NetworkLinkPacket *reply)
{
    if (!reply)
        return 0;
    RTXSemaphoreBlock hold(syncSem);
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NetworkLinkPacket::Process(): DQTP VERSION = %02u.%02u\n", GetCurrentMajorDQTversion(),
                         GetCurrentMinorDQTversion());
    Transmit(reply);
    return 1;
}
