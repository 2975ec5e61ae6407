#include "remote/sony/SonyTransport.h"

#include "platform/Thread.h"
#include "remote/sony/NinePinSlavePacket.h"
#include "remote/sony/SonyPacket.h"
#include "remote/sony/SonyTransceiver.h"
#include "remote/sony/SonyTransportPacket.h"
#include "rtx/RTXQueue.h"

SonyTransport *theSonyTransport = nullptr;
std::atomic<int> SONY_CalledFromMachCtrl{0};
std::atomic<int> SONY_LastState{0};

SonyTransport::SonyTransport()
    : RTXTask("STP:SonyTransport", 89, 20, 1024), queue(std::make_unique<RTXQueue>("Sony::Transport", kQueueSize)),
      executor(std::make_unique<SonyTransportPacket>())
{
    theSonyTransport = this;
}

SonyTransport::~SonyTransport()
{
    // The task first: its loop uses the queue and the executor, which go
    // with the members.
    StopFlag(1);
    if (ID() != -1) {
        platform::Interrupt(ID());
        platform::Join(ID(), platform::kWaitForever);
    }
    if (theSonyTransport == this)
        theSonyTransport = nullptr;
    // Records still waiting in the queue belong to this task.
    RTXMessage msg;
    while (RTXQueue::MessageCount(queue.get()) > 0 && RTXQueue::ReceiveMessage(queue.get(), msg, -1) == 0)
        if (msg.half[1] == 0)
            delete reinterpret_cast<SonyPacket *>(msg.word[2]);
}

void SonyTransport::Main()
{
    while (!StopFlag()) {
        SonyTransceiver *rx = theSonyTransceiver;
        NinePinSlavePacket *slave = rx ? rx->SonySlave() : nullptr;
        if ((!slave || slave->IsTransportListEmpty()) && RTXQueue::MessageCount(queue.get()) <= 0 &&
            executor->IsProcessListEmpty()) {
            // Nothing to do: wait without limit. Every packet reaches the
            // queue (the slave's list keeps packets only while the queue is
            // full, and then this wait ends at once), and a stop request
            // interrupts the wait.
            RTXMessage msg;
            if (RTXQueue::ReceiveMessage(queue.get(), msg, 0) == 0)
                executor->CopyMsgToProcessList(msg);
        }
        RunOnce();
    }
}

bool SonyTransport::RunOnce()
{
    SonyTransceiver *rx = theSonyTransceiver;
    NinePinSlavePacket *slave = rx ? rx->SonySlave() : nullptr;
    if (slave && !slave->IsTransportListEmpty() &&
        RTXQueue::MessageCount(queue.get()) < int(queue->QueueSize() ? queue->QueueSize() : kQueueSize))
        slave->SendTransportList();
    if (RTXQueue::MessageCount(queue.get()) > 0) {
        executor->CopyQueueToProcessList(queue.get());
        executor->FilterProcessList();
    }
    if (executor->IsProcessListEmpty())
        return false;
    if (!rx || !rx->IsEnabled()) {
        executor->FlushProcessList();
        return true;
    }
    if (executor->GetNextProcessCommand() == 0)
        executor->Process();
    return true;
}

int SonyTransport::TickShuttleSpeed() { return executor->TickShuttleSpeed(); }

void SonyTransport::ResetShuttleSpeed() { executor->ResetShuttleSpeed(); }

int SonyTransport::SlipSpeed() { return executor->SlipSpeed(); }

void SonyTransport::SlipSpeed(int speed) { executor->SlipSpeedValue(speed); }

void SonyTransport::ShuttleSpeed(int speed)
{
    if (speed == kNoShuttleSpeed)
        executor->ResetShuttleSpeed();
    else
        executor->SetShuttleSpeed(speed);
}
