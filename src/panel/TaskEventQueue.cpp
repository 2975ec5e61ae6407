/*
 * Carries events between tasks as fixed-size runtime messages: type and key code in the two half
 * words, and the address of a heap copy of the text in the first word. Send packs a message and
 * Receive rebuilds an event from it.
 */
#include "panel/TaskEventQueue.h"

#include <cstdlib>
#include <cstring>

#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"

namespace {

// The text copy a message carries in its first word, or null.
char *CopyOf(const MorvaEvent &event)
{
    const char *text = event.String();
    return text ? strdup(text) : nullptr;
}

}  // namespace

TaskEventQueue::TaskEventQueue(const char *name, const char *tooFull)
    : queue(new RTXQueue(name, kSize)), tooFull(tooFull)
{}

TaskEventQueue::~TaskEventQueue()
{
    // Free the texts of the messages nobody took.
    RTXMessage message;
    // Must not wait, since the loop ends when the queue is empty. Messages without text hold null,
    // which free accepts.
    while (queue->ReceiveMessage(message, -1) == 0)
        std::free(reinterpret_cast<char *>(message.word[0]));
    delete queue;
}

int TaskEventQueue::Send(const MorvaEvent &event, int limit)
{
    // With limit 10, an event is queued while nine wait and dropped at ten.
    if (limit != 0 && queue->MessageCount() >= limit) {
        RTXDebug::Printf("%s", tooFull);
        return 0;
    }
    RTXMessage message;
    message.half[0] = uint16_t(event.Type());
    message.half[1] = uint16_t(event.Button());
    char *text = CopyOf(event);
    message.word[0] = reinterpret_cast<uintptr_t>(text);
    if (queue->SendMessage(message, 0) != 0) {
        // The message never left, so the copy is still owned here.
        std::free(text);
        return 0;
    }
    return 1;
}

std::unique_ptr<MorvaEvent> TaskEventQueue::Receive(long timeout)
{
    RTXMessage message;
    if (queue->ReceiveMessage(message, timeout) != 0)
        return nullptr;
    char *text = reinterpret_cast<char *>(message.word[0]);
    auto event = std::make_unique<MorvaEvent>(message.half[0], message.half[1], 0, 0, text);
    std::free(text);
    return event;
}

int TaskEventQueue::Waiting() const { return RTXQueue::MessageCount(queue); }
