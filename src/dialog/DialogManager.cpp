#include "dialog/DialogManager.h"

#include <cstring>

#include "dialog/MorvaEvent.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"

DialogManager *theDialogManager = nullptr;

DialogManager::DialogManager()
    : RTXTask("DLG:DialogManager", 20, 100, 1024), queue(new RTXQueue("DialogQueue", kQueueSize))
{
    theDialogManager = this;
}

DialogManager::~DialogManager()
{
    if (theDialogManager == this)
        theDialogManager = nullptr;
    delete queue;
}

int DialogManager::QueueEvent(const MorvaEvent &event, int)
{
    RTXMessage message;
    message.word[0] = event.Type();
    message.word[1] = event.Button();
    return queue->SendMessage(message, -1);  // -1: poll, never wait
}

// Takes events off the queue a second at a time until asked to stop; the
// stop request wakes the wait at once.
void DialogManager::Main()
{
    while (!StopFlag()) {
        RTXMessage message;
        queue->ReceiveMessage(message, 1'000'000);
    }
}

namespace {
void CopyLine(char *to, const char *from)
{
    std::strncpy(to, from, DialogManager::kLineSize);
    to[DialogManager::kLineSize - 1] = 0;
}
}  // namespace

void DialogManager::Message(const char *line0, const char *line1, int ticks)
{
    if (!line1)
        line1 = "PRESS ANY BUTTON";
    std::lock_guard<std::mutex> g(messageLock);
    if (messageCount >= kMaxMessages) {
        RTXDebug::Printf("DialogManager: Message stack FULL!\n");
        return;
    }
    Entry &e = messages[(messageHead + messageCount) % kMaxMessages];
    CopyLine(e.line0, line0 ? line0 : "");
    CopyLine(e.line1, line1);
    e.duration = (signed char)ticks;
    ++messageCount;
}

bool DialogManager::TakeMessage(char *line0, char *line1, int *ticks)
{
    std::lock_guard<std::mutex> g(messageLock);
    if (messageCount == 0)
        return false;
    const Entry &e = messages[messageHead];
    if (line0)
        std::memcpy(line0, e.line0, kLineSize);
    if (line1)
        std::memcpy(line1, e.line1, kLineSize);
    if (ticks)
        *ticks = e.duration;
    messageHead = (messageHead + 1) % kMaxMessages;
    --messageCount;
    return true;
}

int DialogManager::PendingMessages() const
{
    std::lock_guard<std::mutex> g(messageLock);
    return messageCount;
}
