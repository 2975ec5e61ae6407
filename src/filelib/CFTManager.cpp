#include "filelib/CFTManager.h"

#include "filelib/BwavHeaderInfo.h"
#include "filelib/DirEntry.h"
#include "platform/Thread.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"

CFTManager *theRecoveryManager = nullptr;

namespace {
// How long one wait for a message lasts (microseconds); a stop request
// wakes the wait at once.
constexpr long kWaitMicros = 1'000'000;
}  // namespace

CFTManager::CFTManager()
    : RTXTask("CFT:CFTManager", 20, 100, 1024), queue(std::make_unique<RTXQueue>("Queue::CFT", kQueueSize))
{
    theRecoveryManager = this;
}

CFTManager::~CFTManager()
{
    if (theRecoveryManager == this)
        theRecoveryManager = nullptr;
    // The base destructor would join the thread only after the queue is
    // gone; Main must not read a deleted queue, so it ends here.
    int tid = ID();
    if (tid != -1 && tid != RTXTask::SystemID()) {
        StopFlag(1);
        platform::Interrupt(tid);
        platform::Join(tid, platform::kWaitForever);
    }
    ReleaseQueued();
}

void CFTManager::Main()
{
    while (!StopFlag()) {
        RTXMessage message;
        if (queue->ReceiveMessage(message, kWaitMicros) == 0)
            Release(message);
    }
    ReleaseQueued();
}

void CFTManager::Release(const RTXMessage &message)
{
    void *object = reinterpret_cast<void *>(message.word[0]);
    switch (message.half[1]) {
    case CFT_DirtyEntry: delete static_cast<DirEntry *>(object); break;
    case CFT_AddBwavHeader: delete static_cast<BwavHeaderInfo *>(object); break;
    case CFT_AddPartialRegion:
        if (!object)
            break;
        if (ReleaseFunction release = RegionRelease())
            release(object);
        else
            RTXDebug::Printf("CFTManager: no release function for a region copy\n");
        break;
    default: break;  // the other codes carry no owned object
    }
}

int CFTManager::ReleaseQueued()
{
    int released = 0;
    RTXMessage message;
    while (queue->MessageCount() > 0 && queue->ReceiveMessage(message, -1) == 0) {
        Release(message);
        ++released;
    }
    return released;
}

bool CFTManager::Post(int code, uintptr_t word0, uintptr_t word1, uintptr_t word2)
{
    RTXQueue *target = theRecoveryManager ? theRecoveryManager->MessageQueue() : nullptr;
    if (!target)
        return false;
    RTXMessage message;
    message.half[1] = uint16_t(code);
    message.word[0] = word0;
    message.word[1] = word1;
    message.word[2] = word2;
    return target->SendMessage(message, -1) == 0;
}
