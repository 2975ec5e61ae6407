/*
 * Sends the link's frames and decides, between queued packets, what the line is used for next.
 * Callers hand packets to QueueEvent; the task's loop takes them off through RunOne and Step, and
 * Step returns the wait for the next round. Queued packets go before polls, since Step polls only
 * when the wait ran out with none. The polling state lives across steps, and the waiting flag has
 * to be cleared by a reply before the next slave is polled. OpenQueue must run before packets are
 * accepted.
 */
#include "remote/link/RovazUrizTransmitter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"
#include "settings/Options.h"

RovazUrizTransmitter *theRovazUrizTransmitter = nullptr;

namespace {
constexpr uint8_t kPollSlave = 9;
// One poll sequence for the whole program.
std::atomic<unsigned> pollSequence{0};
}  // namespace

RovazUrizTransmitter::RovazUrizTransmitter(RTXCommPort *port)
    : RTXTask("MLX:RovazUrizTransmitter", 115, 20, 1024), port(port)
{
    theRovazUrizTransmitter = this;
}

RovazUrizTransmitter::~RovazUrizTransmitter()
{
    if (theRovazUrizTransmitter == this)
        theRovazUrizTransmitter = nullptr;
    if (commandQueue) {
        RTXMessage msg;
        while (RTXQueue::ReceiveMessage(commandQueue, msg, -1) == 0)
            delete reinterpret_cast<RovazUrizPacket *>(msg.word[2]);
        delete commandQueue;
    }
}

void RovazUrizTransmitter::OpenQueue()
{
    if (!commandQueue)
        commandQueue = new RTXQueue("Event::Command", kQueueSize);
}

int RovazUrizTransmitter::QueuedCount() { return commandQueue ? RTXQueue::MessageCount(commandQueue) : 0; }

// Takes over the packet on every path: it is queued for Step to send and delete, or deleted here.
// Before OpenQueue has run it is discarded, and a limit of 0 skips the count check.
int RovazUrizTransmitter::QueueEvent(RovazUrizPacket *packet, int limit)
{
    if (!packet)
        return 0;
    if (!commandQueue || (limit && RTXQueue::MessageCount(commandQueue) >= limit)) {
        delete packet;
        return 0;
    }
    RTXMessage msg;
    msg.word[2] = reinterpret_cast<uintptr_t>(packet);
    if (RTXQueue::SendMessage(commandQueue, msg, -1) != 0) {
        packet->Dump("MLTX: Transmit Queue Full");
        delete packet;
        return 0;
    }
    return 1;
}

int RovazUrizTransmitter::SendData(const void *bytes, unsigned int n)
{
    char label[24];
    std::snprintf(label, sizeof label, "Send Len=%02x", n);
    RovazUrizPacket::Dump(static_cast<const unsigned char *>(bytes), label);
    int result = -1;
    if (sink_)
        result = sink_(static_cast<const uint8_t *>(bytes), int(n));
    else if (port)
        result = port->SendData(bytes, int(n), 0);
    const long long now = RTXSystem::Time();
    const long long last = lastSend.load(std::memory_order_relaxed);
    RovazUriz *link = theRovazUriz;
    // A last time of 0 means there is no send to measure from, either at the start or after RunOne
    // waited without limit, so no idle spell is reported.
    if (last && now - last > kIdleReportUs && link && (link->IsPolling() || link->IsSoloMode()))
        RTXDebug::Printf("Transmitter idle for %ld ms!\n", long((now - last) / 1000));
    lastSend.store(now, std::memory_order_relaxed);
    // A positive result from the sink or port becomes 0, so callers can take anything but 0 as
    // failure; with neither of them the result stays -1.
    return result < 0 ? result : 0;
}

int RovazUrizTransmitter::SendByte(unsigned char byte) { return SendData(&byte, 1); }

int RovazUrizTransmitter::PollSlave(unsigned char id)
{
    RovazUrizPacket poll(id, kPollSlave);
    poll.SetData8(uint8_t(pollSequence.fetch_add(1) & 0xFF));
    RovazUriz *link = theRovazUriz;
    poll.SetData8(link && link->WantsMeters(id) ? 1 : 0);
    poll.ComputeChecksum();
    const int result = SendData(poll.Data(), poll.PacketSize());
    if (result)
        PrintError(result, "MLTX: Send Poll command");
    return result;
}

long long RovazUrizTransmitter::Step(RovazUrizPacket *packet)
{
    RovazUriz *link = theRovazUriz;
    if (packet) {
        // One talker at a time on the shared line: while the polled slave
        // is due to answer, the command waits for the reply (at most the
        // first repoll's time), so that neither garbles the other.
        for (int step = 0; link && link->IsPolling() && WaitingForAckFlag() && step < kHoldSteps; ++step)
            std::this_thread::sleep_for(std::chrono::microseconds(kHoldStepUs));
        packet->ComputeChecksum();
        const int result = SendData(packet->Data(), packet->PacketSize());
        if (result)
            PrintError(result, "MLTX: Send ROVAZUriz Command");
        delete packet;
        return kCommandGapUs;
    }
    if (link && link->IsPolling()) {
        const long long now = RTXSystem::Time();
        if (WaitingForAckFlag()) {
            const long long unit = PollSysTimeout() > 0 ? PollSysTimeout() : kDefaultPollUnitUs;
            // With the default unit of 1,000,000 us, 250,000 us of silence gives 2, a repoll if
            // repollStep is below 2; from 1,000,000 us on it gives 10 or more and the slave is
            // given up.
            const long long tenths = (now - ackTime.load()) * 10 / unit;
            if (tenths > 9) {
                PollTimeoutID(PollID());
                // The link task's tick drops the slave.
                link->WakeTick();
                WaitingForAckFlag(0);
                RTXDebug::Printf("Lost comm with slave=%02d, ackTime=%lld curTime=%lld\n", PollID(), ackTime.load(),
                                 now);
            } else if (tenths > repollStep) {
                // ackTime is left alone, so repolls do not extend the slave's time; storing the
                // tenth allows at most one repoll in each.
                repollStep = int(tenths);
                if (link->SlaveActive(PollID())) {
                    RTXDebug::Printf("Repolling slave %02d, attempt #%d\n", PollID(), repollStep);
                    PollSlave(uint8_t(PollID()));
                } else {
                    WaitingForAckFlag(0);
                }
            }
        } else {
            int id = PollID();
            // The search starts after the last polled unit and wraps from kNumSlaves to 1. The
            // check after it is needed because eight tries can end on an inactive unit.
            for (int tries = 0; tries < 8; ++tries) {
                id = id >= RovazUriz::kNumSlaves ? 1 : id + 1;
                if (link->SlaveActive(id))
                    break;
            }
            if (link->SlaveActive(id)) {
                // The flag and time are set before the poll goes out, so a fast reply clears a
                // flag that is already up. A failed send takes the flag down, and the next step
                // moves on to the next slave.
                pollID.store(id);
                repollStep = 0;
                ackTime.store(now);
                WaitingForAckFlag(1);
                if (PollSlave(uint8_t(id)))
                    WaitingForAckFlag(0);
            }
        }
        // An option of 0 or less falls back to 30 polls a second, a wait of 33,333 us, which also
        // keeps the division from zero.
        const int freq = MORVA_mvlinkPollFreq > 0 ? int(MORVA_mvlinkPollFreq) : 30;
        return 1'000'000 / freq;
    }
    if (link && link->IsMaster() && link->IsSoloMode()) {
        if (link->IsUnsoloed())
            link->SendButtons();
        else
            link->SendHeartbeat();
        return kCommandGapUs;
    }
    return link && link->LinkFlag() ? 500'000 : 0;
}

long long RovazUrizTransmitter::RunOne(long long waitUs)
{
    // A wait without limit is cut into seconds so that a stop is seen; a
    // long idle spell with the link off is not reported afterwards.
    if (waitUs == 0) {
        lastSend.store(0, std::memory_order_relaxed);
        waitUs = 1'000'000;
    }
    RTXMessage msg;
    RovazUrizPacket *packet = nullptr;
    if (commandQueue && RTXQueue::ReceiveMessage(commandQueue, msg, long(waitUs)) == 0)
        packet = reinterpret_cast<RovazUrizPacket *>(msg.word[2]);
    return Step(packet);
}

// Sends and polls until asked to stop. Without a port there is nothing to
// drive: the task idles.
void RovazUrizTransmitter::Main()
{
    OpenQueue();
    if (!port && !sink_) {
        while (!StopFlag())
            Sleep(291);
        return;
    }
    long long wait = -1;
    while (!StopFlag())
        wait = RunOne(wait);
}
