// The record-recovery task. The application schedules it only when record
// recovery is on. Other subsystems post numbered messages to its queue; it
// idles until record recovery is built on it.
#pragma once

#include <memory>

#include "rtx/RTXTask.h"

class RTXQueue;

class CFTManager : public RTXTask {
public:
    // Message codes of the queue (word at byte 2 of a message).
    enum MessageCode { CFT_AddPartialRegion = 9 };
    static constexpr unsigned long kQueueSize = 512;

    CFTManager();
    ~CFTManager() override;
    void Main() override;

    RTXQueue *MessageQueue() const { return queue.get(); }

private:
    std::unique_ptr<RTXQueue> queue;
};

// Null until the task is made.
extern CFTManager *theRecoveryManager;
