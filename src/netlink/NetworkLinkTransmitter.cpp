/*
 * Drains the transmit queue in a task of its own: callers hand packet pointers to QueueEvent, Main
 * takes them out one by one, and Send completes, addresses, sends and deletes each. SendData does
 * the socket work under the link's send semaphore. The link, its send port and the send socket
 * must be there before Main starts, or the task only parks until it is told to stop.
 */
#include "netlink/NetworkLinkTransmitter.h"

#include <cstdio>

#include "control/Controller.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "netlink/NetworkLinkPacket.h"
#include "platform/Thread.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXException.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSocket.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"

NetworkLinkTransmitter *theNetworkLinkTransmitter = nullptr;

NetworkLinkTransmitter::NetworkLinkTransmitter()
    : RTXTask("NLX:NetworkLinkTransmitter", 60, 100, 5120), queue(new RTXQueue("Event::Command", kQueueSize))
{
    theNetworkLinkTransmitter = this;
}

NetworkLinkTransmitter::~NetworkLinkTransmitter()
{
    // Main reads the queue: it ends before the queue goes.
    const int tid = ID();
    // An ID of -1 gives no thread to wait for, and a task running its own destructor would wait
    // for itself forever.
    if (tid != -1 && tid != RTXTask::SystemID()) {
        // The flag goes up before the interrupt, so a task woken from its wait finds it set and
        // leaves its loop instead of waiting again.
        StopFlag(1);
        platform::Interrupt(tid);
        platform::Join(tid, platform::kWaitForever);
    }
    if (theNetworkLinkTransmitter == this)
        theNetworkLinkTransmitter = nullptr;
    // Packets still queued are the transmitter's: they go with it.
    RTXMessage message;
    while (RTXQueue::ReceiveMessage(queue, message, -1) == 0)
        delete reinterpret_cast<NetworkLinkPacket *>(message.word[2]);
    delete queue;
}

// Keeps the task alive without touching the queue, looking at the stop flag about once a second.
// Packets queued meanwhile stay there until the destructor deletes them.
void NetworkLinkTransmitter::Park()
{
    while (!StopFlag())
        Sleep(RTXSystem::kTicksPerSecond);
}

int NetworkLinkTransmitter::QueueEvent(NetworkLinkPacket *packet, int limit)
{
    if (!packet || !queue)
        return 0;
    // With limit 10, nine waiting packets let this one in and ten refuse it; limit 0 leaves only
    // the queue's own size as the bound.
    if (limit != 0 && queue->MessageCount() >= limit)
        return 0;
    RTXMessage message;
    message.word[2] = reinterpret_cast<uintptr_t>(packet);
    if (RTXQueue::SendMessage(queue, message, -1) != 0) {
        packet->Dump("NLTX: Transmit Queue Full");
        return 0;
    }
    return 1;
}

bool NetworkLinkTransmitter::RoomInQueue() const { return queue && queue->MessageCount() < queue->QueueSize(); }

int NetworkLinkTransmitter::SendData(const void *data, unsigned long size, uint32_t to)
{
    NetworkLink *link = theNetworkLink;
    RTXSocket *socket = theNetSendSocket;
    if (!link || !socket)
        return 0;
    // Held until the return, so that no other holder can change the peer address between setting
    // it and sending.
    RTXSemaphoreBlock hold(link->GetSendSocketSem());
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NetworkLinkTransmitter(): Sending %d bytes\n", int(size));
    try {
        // The send socket holds its own address and the send port, so a
        // controller sees every packet come from there.
        socket->Bind();
        if (to != 0) {
            unsigned long family = 2;  // AF_INET
            unsigned long port = socket->GetUsePort();
            unsigned long address = to;
            socket->SetClientSocketAddress(&family, &port, &address);
        }
        socket->SendData(data, size);
    } catch (const RTXException &e) {
        RTXDebug::Printf("NetworkLinkTransmitter::SendData(): ERRSTR=%s\n", e.what());
    }
    const long long now = RTXSystem::Time();
    // Times are in microseconds: a gap of 2500000 is over the two-second mark and logs 2500 ms. A
    // lastSendTime of 0 means there is no earlier send to measure from.
    if (lastSendTime != 0 && now - lastSendTime > 2000000 && (link->IsPolling() || link->IsSoloMode()))
        RTXDebug::Printf("Transmitter idle for %ld ms!\n", long((now - lastSendTime) / 1000));
    lastSendTime = now;
    return 0;
}

void NetworkLinkTransmitter::Send(NetworkLinkPacket *packet)
{
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NetworkLinkTransmitter::Main(): Cool! There is something in the command Q.\n");
    packet->ComputeChecksum();
    if (packet->Command() != nlcmd::BANDWIDTH_TEST2) {
        char title[64];
        std::snprintf(title, sizeof title, "DQT sending a UDP packet, length=%04u", unsigned(packet->PacketSize()));
        packet->Dump(title);
    }
    NetworkLink *link = theNetworkLink;
    const uint32_t to = packet->ReplyTo() != 0 ? packet->ReplyTo() : link ? link->LastSender() : 0;
    const long long size = packet->PacketSize();
    if (to == 0) {
        // Nobody has sent the unit anything yet: there is nobody to tell.
        RTXDebug::Printf("NLTX: no controller to send %s to\n", NetworkLink::CommandName(packet->Command()));
    } else if (size >= NetworkLinkPacket::kHeaderSize + 1 && size <= NetworkLinkPacket::kMaxSize) {
        SendData(packet->Data(), (unsigned long)size, to);
        // Counts packets handed to SendData, also those whose socket exception was caught and
        // logged there.
        sent.fetch_add(1);
    }
    delete packet;
}

void NetworkLinkTransmitter::Main()
{
    NetworkLink *link = theNetworkLink;
    if (!link || !link->GetNetFlag() || link->GetSendPort() == 0 || !theNetSendSocket) {
        Park();
        return;
    }
    startTime = RTXSystem::Time();
    link->SetSocketsInitializedFlag(1);
    long wait = -1;  // the first wait only polls
    while (!StopFlag()) {
        // The coming wait has no limit, so the last send is forgotten; otherwise the next packet
        // would report the whole pause as idle time.
        if (wait == 0)
            lastSendTime = 0;
        RTXMessage message;
        unbounded.store(wait == 0);
        const int s = RTXQueue::ReceiveMessage(queue, message, wait);
        unbounded.store(false);
        wakes.fetch_add(1);
        if (s == 0) {
            if (auto *packet = reinterpret_cast<NetworkLinkPacket *>(message.word[2]))
                Send(packet);
            // After a packet the next wait is short, about 28 ms. Only when a wait brings nothing
            // is the controller's switch read again and the longer or unlimited wait chosen.
            wait = kFlowWaitUs;
            continue;
        }
        // The queue itself is unusable here, and trying again would fail at once and spin.
        if (s == B_BAD_PORT_ID || s == B_BAD_VALUE) {
            RTXDebug::Report(s, "NetworkLinkTransmitter::Main", "queue");
            Park();
            return;
        }
        if (StopFlag())
            break;
        const Controller *c = theController;
        if (!c || !c->NetworkLinkFlag()) {
            if (MORVA_DQTDebug3Flag)
                RTXDebug::Printf("NetworkLinkTransmitter::Main(): NetworkLinkFlag disabled so wait forever\n");
            wait = 0;
        } else {
            wait = kIdleWaitUs;
        }
    }
}
