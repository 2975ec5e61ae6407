#include "netlink/NetworkLinkReceiver.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "control/Controller.h"
#include "model/Prefs.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "platform/Thread.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXException.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSocket.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"
#include "util/LittleEndian.h"

NetworkLinkReceiver *theNetworkLinkReceiver = nullptr;

NetworkLinkReceiver::NetworkLinkReceiver()
    : RTXTask("NLR:NetworkLinkReceiver", 60, 100, 5120), errors(std::make_unique<ErrorTimer>(1, "Nlink"))
{
    std::memset(buffer, 0, sizeof buffer);
    errors->Schedule();
    theNetworkLinkReceiver = this;
}

NetworkLinkReceiver::~NetworkLinkReceiver()
{
    // Main reads the buffer and the packet: it ends before they go.
    const int tid = ID();
    if (tid != -1 && tid != RTXTask::SystemID()) {
        StopFlag(1);
        platform::Interrupt(tid);
        platform::Join(tid, platform::kWaitForever);
    }
    if (theNetworkLinkReceiver == this)
        theNetworkLinkReceiver = nullptr;
}

void NetworkLinkReceiver::Park()
{
    while (!StopFlag())
        Sleep(RTXSystem::kTicksPerSecond);
}

void NetworkLinkReceiver::SyncNetworkSwitch(bool atStart)
{
    Controller *c = theController;
    NetworkLink *link = theNetworkLink;
    if (!c || !link)
        return;
    const ::Prefs *p = c->Prefs();
    const int wanted = p && p->NetworkControlFlag() ? 1 : 0;
    // The call waits for the controller task: made only when it changes
    // something, so a long controller command never holds up a poll.
    if (atStart || wanted != c->NetworkLinkFlag() || link->Mode() != NetworkLink::kSlave)
        (void)c->NetworkLinkFlag(wanted, 0);
}

void NetworkLinkReceiver::Main()
{
    NetworkLink *link = theNetworkLink;
    RTXSocket *socket = theNetReceiveSocket;
    // No network, or only the UDP receive routine exists: the task stays
    // down for good.
    if (!link || !link->GetNetFlag() || link->GetReceivePort() == 0 || !socket || defaultSlaveSocketProtocolType != 1) {
        Park();
        return;
    }
    SyncNetworkSwitch(true);
    {
        RTXSemaphoreBlock hold(link->GetRecvSocketSem());
        try {
            // The link asks the receiver out of a wait through this event
            // when it sets the socket up again.
            socket->AddWaitObjects(link->ResetEvent(), nullptr);
            // For datagrams, listening is the bind; the first wait is the
            // first receive.
            socket->Bind();
            RTXDebug::Printf("We startup as a slave so listen on the receive socket.\n");
        } catch (const RTXException &e) {
            RTXDebug::Printf("NetworkLinkReceiver::Main() socket listen failed. ERRORSTR=%s\n", e.what());
            RTXDebug::Printf("NetworkLinkReceiver::Main() DQT will be disabled.\n");
            socket = nullptr;
        }
    }
    if (!socket) {
        Park();
        return;
    }
    packet = std::make_unique<NetworkLinkPacket>(0, 0, 0);
    while (!StopFlag()) {
        link->TimeoutFlag(0);
        int result = 0;
        try {
            result = ReceiveUDPPacket(0);
        } catch (const RTXEventException &) {
            // The link sets the socket up again: stay out until it is done.
            while (link->ResetPending() && !StopFlag())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        } catch (const RTXException &e) {
            if (StopFlag())
                break;
            RTXDebug::Printf("ERROR: Network(UDP) receive packet failed. ERRORSTR=%s\n", e.what());
            // A socket that fails at once (closed by a failed set-up) must
            // not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (result == 0) {
            if (MORVA_DQTDebug3Flag)
                RTXDebug::Printf("Network received a NET_EVENT_IDLE.\n");
            continue;
        }
        if (MORVA_DQTDebug3Flag)
            RTXDebug::Printf("Network received a NET_EVENT_DATA message.\n");
        Assemble();
    }
}

void NetworkLinkReceiver::Assemble()
{
    packet->Reset();
    packet->SetData(buffer, int(length), 1);
    packet->ReplyTo(sender);
    // The packet's own size, from its Length field; a Length out of range is
    // refused by assembly at its first byte.
    long long size = (long long)length;
    if (length >= (unsigned long)NetworkLinkPacket::kHeaderSize) {
        const unsigned long field = le::Get32(buffer + NetworkLinkPacket::kLengthAt);
        if (field >= 1 && field <= (unsigned long)NetworkLinkPacket::kMaxLength)
            size = (long long)field + NetworkLinkPacket::kHeaderSize;
    }
    if ((long long)length < size || length < (unsigned long)NetworkLinkPacket::kHeaderSize + 1) {
        errors->Error(ErrorTimer::Protocol);
        RTXDebug::Printf("NLNK: datagram of %lu bytes is shorter than its packet\n", length);
        return;
    }
    assembled.fetch_add(1);
    for (long long i = 0; i < size && !packet->ErrorFlag(); ++i)
        packet->AddByte(buffer[i], errors.get());
}

int NetworkLinkReceiver::ReceiveUDPPacket(int)
{
    NetworkLink *link = theNetworkLink;
    RTXSocket *socket = theNetReceiveSocket;
    if (!link || !socket)
        return 0;
    std::memset(buffer, 0, sizeof buffer);
    unsigned long address = 0;
    char text[16] = "";
    {
        RTXSemaphoreBlock hold(link->GetRecvSocketSem());
        length = kBufferSize;
        try {
            socket->ReceiveData(buffer, &length);
            socket->GetClientSocketAddress(nullptr, nullptr, &address, text);
        } catch (const RTXNetworkException &e) {
            // The socket's time out: nothing came, an idle event.
            if (e.Code() == exc::TimedOut)
                return 0;
            RTXDebug::Printf("NetworkLinkReceiver::ReceiveUDPPacket() ERRORSTR=%s\n", e.what());
            throw;
        }
    }
    datagrams.fetch_add(1);
    sender = uint32_t(address);
    // Only the senders the unit takes: nothing of another's datagram is used.
    if (!link->TakeSender(sender, RTXSystem::Time()))
        return 0;
    const unsigned long sendPort = theNetSendSocket ? theNetSendSocket->GetUsePort() : link->GetSendPort();
    link->SetClientAddr(address);
    link->SetClientPort(sendPort);
    if (MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NetworkLinkReceiver::ReceiveUDPPacket(): clientAddr=(%lu:%lu)=(%s:%lu)\n", address, sendPort,
                         text, sendPort);
    const unsigned command = buffer[NetworkLinkPacket::kCommandAt];
    const unsigned major = buffer[NetworkLinkPacket::kMajorAt];
    const unsigned minor = buffer[NetworkLinkPacket::kMinorAt];
    const unsigned build = buffer[NetworkLinkPacket::kBuildAt];
    const unsigned flags = buffer[NetworkLinkPacket::kFlagsAt];
    SyncNetworkSwitch(false);
    if (command != nlcmd::POLL_SLAVES && MORVA_DQTDebug3Flag)
        RTXDebug::Printf("NetworkLinkFlag = %d\n", theController ? theController->NetworkLinkFlag() : 0);
    const int accept = link->AcceptIncomingPacket(major, minor, build, command);
    if (accept == NetworkLink::kAccepted) {
        if (command != nlcmd::POLL_SLAVES && MORVA_DQTDebug3Flag)
            RTXDebug::Printf("Incoming UDP packet accepted!\n");
        return 2;
    }
    if (command != nlcmd::POLL_SLAVES && MORVA_DQTDebugFlag) {
        RTXDebug::Printf("Incoming UDP packet rejected!\n");
        if (flags & NetworkLinkPacket::kWantsReturnData) {
            auto *reply = new NetworkLinkPacket(0, nlcmd::SLAVE_RETURN_DATA, link->UniqueTag());
            reply->SetData8((unsigned char)NetworkLink::PrefsUnitID());
            reply->SetData32(command);
            reply->SetData32(1);  // return-data type 1
            reply->SetData32(4);  // body size
            reply->SetData32((unsigned long)accept);
            reply->ReplyTo(sender);
            link->SendReturnData(reply);
        }
    }
    return 0;
}
