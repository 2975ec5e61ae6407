// The network remote's receiver task "NLR:NetworkLinkReceiver": waits for
// UDP datagrams on the receive socket, drops those of senders the unit does
// not take, asks the network link whether the unit takes the packet, and
// assembles accepted datagrams into packets, which the receive routing
// hands on (NetworkLink::Route).
//
// Rules of the room:
// - The sender check comes first: a datagram of a sender outside the
//   configured peers is dropped before the controller call, the acceptance
//   check or the assembly, and changes nothing.
// - The sender's address travels with the packet, so every reply to it goes
//   back to that sender (at the send port); nothing of a datagram moves
//   where the replies of other requests go.
// - The controller's network switch is set from the preference at the start
//   and again only when it differs from the preference or the link left
//   slave mode: a long controller command never holds up the polls.
// - A receive that waits its socket's time out is an idle event, not an
//   error. Bytes after a datagram's packet are not fed to assembly; a
//   datagram shorter than its packet is dropped as one protocol error.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "netlink/NetworkLinkPacket.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXTask.h"

class NetworkLinkReceiver : public RTXTask {
public:
    static constexpr int kBufferSize = NetworkLinkPacket::kMaxSize;

    NetworkLinkReceiver();
    ~NetworkLinkReceiver() override;
    void Main() override;
    // Waits for one datagram and checks it: 2 data accepted, 0 nothing to
    // process (a time out, a refused sender, a rejected datagram). Throws
    // the socket's exceptions on.
    int ReceiveUDPPacket(int);

    ErrorTimer *Errors() const { return errors.get(); }
    // Datagrams received (any sender) and packets fed to assembly.
    long Datagrams() const { return datagrams.load(); }
    long Assembled() const { return assembled.load(); }

private:
    // Sets the controller's network switch from the preference (at the
    // start: always; afterwards only when needed).
    void SyncNetworkSwitch(bool atStart);
    // Feeds the datagram's packet to assembly.
    void Assemble();
    // Parks the task until it is asked to end.
    void Park();

    std::unique_ptr<ErrorTimer> errors;
    std::unique_ptr<NetworkLinkPacket> packet;
    unsigned char buffer[kBufferSize];
    unsigned long length = 0;
    uint32_t sender = 0;  // of the last datagram, network order
    std::atomic<long> datagrams{0};
    std::atomic<long> assembled{0};
};

// Null until the task is made.
extern NetworkLinkReceiver *theNetworkLinkReceiver;
