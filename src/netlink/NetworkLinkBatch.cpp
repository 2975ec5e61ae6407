// The network link's slice for command batches and the reports the unit
// sends on its own. A remote collects commands into a batch (NEW_BATCH,
// the commands, BATCH_COMPLETE) and has it run later (RUN_BATCH) on the
// thread "NetLinkBatchThread", which feeds them to the link task's command
// queue one every half second, each announced by BATCH_PROGRESS; ABORT_BATCH
// ends a batch in any state.
//
// The batch states, from the building and running flags and the list:
//   Idle      NEW_BATCH 0 → Building; BATCH_COMPLETE 88; RUN_BATCH 0 (runs
//             nothing); ABORT_BATCH 88; other commands queued at once
//   Building  NEW_BATCH 88; BATCH_COMPLETE 0 → Ready (Idle when empty);
//             RUN_BATCH 88; ABORT_BATCH 88, list emptied → Idle; other
//             commands appended (and acked when their flags ask for a reply)
//   Ready     NEW_BATCH 88; BATCH_COMPLETE 88; RUN_BATCH 0 → Running;
//             ABORT_BATCH 88, list emptied → Idle; other commands queued
//   Running   NEW_BATCH, BATCH_COMPLETE, RUN_BATCH 88; ABORT_BATCH 0, thread
//             stopped, list emptied → Idle; other commands queued
// The thread's end empties the list and clears the running flag: Idle.
//
// A batch holds at most kBatchLimit commands: one more is answered 88 and
// dropped, the batch staying as it was, so a remote cannot fill the memory.
#include <cstdio>
#include <vector>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "netlink/NetworkLink.h"
#include "netlink/NetworkLinkCommands.h"
#include "netlink/NetworkLinkTransmitter.h"
#include "platform/Thread.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTask.h"

std::atomic<int> batch_thread{0};

int batch_thread_func(NetworkLink *link) { return link ? link->ProcessBatchedCommands() : 0; }

namespace {

constexpr const char *kBatchThreadName = "NetLinkBatchThread";
constexpr int kBatchThreadPriority = 10;

bool IsBatchCommand(unsigned long command)
{
    return command == nlcmd::NEW_BATCH || command == nlcmd::BATCH_COMPLETE || command == nlcmd::RUN_BATCH ||
           command == nlcmd::ABORT_BATCH;
}

}  // namespace

// ---- the receiver's side ----------------------------------------------------------------------

int NetworkLink::PreQueueEvent(NetworkLinkPacket *packet, int limit)
{
    if (!packet)
        return 0;
    const unsigned long command = packet->Command();
    if (IsBatchCommand(command)) {
        RunBatchCommand(packet);
        delete packet;
        return 1;
    }
    std::unique_lock<std::mutex> hold(batchMutex);
    if (!batchBuilding) {
        hold.unlock();
        return QueueEvent(packet, limit);
    }
    const uint32_t replyTo = packet->ReplyTo();
    if (batchList.numberOfItems() >= kBatchLimit) {
        hold.unlock();
        RTXDebug::Printf("NLNK: Batch full (%d commands): %s refused\n", kBatchLimit, CommandName(command));
        delete packet;
        (void)AckBatchCommand(command, kBatchRefused, replyTo);
        return 1;
    }
    const bool wantsReply = (packet->Flags() & (NetworkLinkPacket::kWantsAck | NetworkLinkPacket::kWantsReturnData));
    batchList.addToTail(packet);
    hold.unlock();
    RTXDebug::Printf("Adding a command %s\n", CommandName(command));
    if (wantsReply)
        (void)SendAck(unsigned(command), replyTo);
    return 1;
}

void NetworkLink::RunBatchCommand(NetworkLinkPacket *packet)
{
    const unsigned long command = packet->Command();
    const uint32_t replyTo = packet->ReplyTo();
    uint32_t answer = kBatchRefused;
    bool start = false;
    switch (command) {
    case nlcmd::NEW_BATCH: {
        std::lock_guard<std::mutex> hold(batchMutex);
        if (!batchBuilding && !batchRunning.load() && batchList.numberOfItems() == 0) {
            batchBuilding = true;
            answer = kBatchAccepted;
        }
        break;
    }
    case nlcmd::BATCH_COMPLETE: {
        std::lock_guard<std::mutex> hold(batchMutex);
        if (batchBuilding && !batchRunning.load()) {
            batchBuilding = false;
            answer = kBatchAccepted;
        }
        break;
    }
    case nlcmd::RUN_BATCH: {
        std::lock_guard<std::mutex> hold(batchMutex);
        if (!batchBuilding && !batchRunning.load()) {
            answer = kBatchAccepted;
            start = batchList.numberOfItems() > 0;
            // Running from here on, so no batch command finds the batch
            // Ready between this answer and the thread's start.
            if (start)
                batchRunning.store(true);
        }
        break;
    }
    default: {  // ABORT_BATCH ends the batch in every state
        {
            std::lock_guard<std::mutex> hold(batchMutex);
            answer = batchRunning.load() ? kBatchAccepted : kBatchRefused;
            batchBuilding = false;
        }
        StopBatchThread();
        std::lock_guard<std::mutex> hold(batchMutex);
        DeleteBatchPacketList();
        batchRunning.store(false);
        break;
    }
    }
    (void)AckBatchCommand(command, answer, replyTo);
    if (!start)
        return;

    // The thread of the batch before, ended by now, is reaped first.
    StopBatchThread();
    const int id = platform::Spawn(kBatchThreadName, kBatchThreadPriority, [this] { (void)batch_thread_func(this); });
    bool started = id >= 1;
    if (started) {
        batch_thread.store(id);
        {
            std::lock_guard<std::mutex> hold(batchMutex);
            batchThreadID = id;
        }
        started = platform::Resume(id) == B_OK;
        if (!started) {
            // Never resumed, it is not waited for; should it run after all,
            // it finds the list empty.
            (void)platform::Interrupt(id);
            std::lock_guard<std::mutex> hold(batchMutex);
            batchThreadID = 0;
        }
    }
    if (!started) {
        RTXDebug::Printf("NLNK: The batch thread could not be started: batch dropped\n");
        std::lock_guard<std::mutex> hold(batchMutex);
        DeleteBatchPacketList();
        batchRunning.store(false);
    }
}

void NetworkLink::StopBatchThread()
{
    int id = 0;
    {
        std::lock_guard<std::mutex> hold(batchMutex);
        id = batchThreadID;
        batchThreadID = 0;
    }
    if (id < 1)
        return;
    // The thread checks the request between its steps; the interrupt ends
    // its pause at once. It holds no lock while it waits, so the join
    // holds none either.
    batchStop.store(true);
    (void)platform::Interrupt(id);
    (void)platform::Join(id, platform::kWaitForever);
    batchStop.store(false);
}

int NetworkLink::AckBatchCommand(unsigned long command, uint32_t code, uint32_t replyTo)
{
    auto *reply = new NetworkLinkPacket(0, nlcmd::SLAVE_RETURN_DATA, UniqueTag());
    reply->SetData8((unsigned char)PrefsUnitID());
    reply->SetData32(command);
    reply->SetData32(1);  // type 1: the reply code alone
    reply->SetData32(4);
    reply->SetData32(code);
    reply->ReplyTo(replyTo);
    return SendReturnData(reply);
}

bool NetworkLink::BatchBuilding() const
{
    std::lock_guard<std::mutex> hold(batchMutex);
    return batchBuilding;
}

int NetworkLink::BatchCount() const
{
    std::lock_guard<std::mutex> hold(batchMutex);
    return batchList.numberOfItems();
}

void NetworkLink::DeleteBatchPacketList()
{
    while (CDListNode *node = batchList.removeFromHead())
        delete node;
}

// ---- the batch thread -------------------------------------------------------------------------

int NetworkLink::ProcessBatchedCommands()
{
    batchRunning.store(true);
    // The list does not change while the thread runs: ABORT_BATCH empties
    // it only after the thread has ended. Copies are made under the lock
    // all the same, one at a time.
    int count = 0;
    {
        std::lock_guard<std::mutex> hold(batchMutex);
        count = batchList.numberOfItems();
    }
    NetworkLinkPacket *next = nullptr;
    for (int number = 1; number <= count && !batchStop.load(); ++number) {
        NetworkLinkPacket *copy = nullptr;
        {
            std::lock_guard<std::mutex> hold(batchMutex);
            next = number == 1 ? batchList.peekHead() : batchList.next(next);
            if (next)
                copy = new NetworkLinkPacket(*next);
        }
        if (!copy)
            break;
        SendBatchCommmandProgress(copy->Command(), number, count);
        if (batchStop.load()) {
            delete copy;
            break;
        }
        // A copy the full queue refuses stays here ("NLNK: Command Queue
        // Full" is logged); the batch goes on.
        if (!QueueEvent(copy, 0))
            delete copy;
        if (RTXTask::Sleepus(kBatchPauseUs) != B_OK)
            break;
    }
    std::lock_guard<std::mutex> hold(batchMutex);
    DeleteBatchPacketList();
    batchRunning.store(false);
    return 0;
}

// ---- reports ----------------------------------------------------------------------------------

void NetworkLink::QueueReport(NetworkLinkPacket *packet)
{
    RTXSemaphoreBlock hold(syncSem);
    packet->ComputeChecksum();
    // An interrupted wait (a batch being stopped) sends nothing.
    NetworkLinkTransmitter *tx = theNetworkLinkTransmitter;
    if (hold.NotLockedFlag() || !tx || !tx->QueueEvent(packet, 0))
        delete packet;
}

namespace {

// A report to destination 0 with tag 0: the unit's ID and the link's tag
// lead its data.
NetworkLinkPacket *Report(const NetworkLink &link, unsigned long command)
{
    auto *packet = new NetworkLinkPacket(0, command, 0);
    packet->SetData8(link.UnitID());
    packet->SetData16(link.UniqueTag());
    return packet;
}

}  // namespace

void NetworkLink::SendBatchCommmandProgress(unsigned long command, int number, int count)
{
    RTXDebug::Printf("Command sent -> %s cur %d num %d\n", CommandName(command), number, count);
    NetworkLinkPacket *packet = Report(*this, nlcmd::BATCH_PROGRESS);
    packet->SetData32(command);
    packet->SetData32(uint32_t(number));
    packet->SetData32(uint32_t(count));
    QueueReport(packet);
}

void NetworkLink::SendArchiverProgress(unsigned long percent)
{
    RTXDebug::Printf("Percent completed -> %d\n", int(percent));
    NetworkLinkPacket *packet = Report(*this, nlcmd::ARCHIVER_PROGRESS);
    packet->SetData32(percent);
    QueueReport(packet);
}

void NetworkLink::SendClipProgress(unsigned long percent)
{
    NetworkLinkPacket *packet = Report(*this, nlcmd::CLIP_PROGRESS);
    packet->SetData32(percent);
    QueueReport(packet);
}

// ---- the controller's question ----------------------------------------------------------------

int NetworkLink::CanSaveState() const
{
    Controller *controller = theController;
    Archiver *archiver = theArchiver;
    const bool networkOn = controller && controller->NetworkLinkFlag() != 0;
    const bool remoteImport = archiver && archiver->WasStartedByDQT() != 0;
    return networkOn && remoteImport ? 0 : 1;
}
