// The record-recovery task. The application schedules it only when record
// recovery is on. Other subsystems post numbered messages to its queue; it
// idles until record recovery is built on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "rtx/RTXTask.h"

class RTXQueue;

class CFTManager : public RTXTask {
public:
    // Message codes of the queue (word at byte 2 of a message).
    enum MessageCode { CFT_DirtyEntry = 2, CFT_AddPartialRegion = 9, CFT_AddBwavHeader = 13 };
    static constexpr unsigned long kQueueSize = 512;

    CFTManager();
    ~CFTManager() override;
    void Main() override;

    RTXQueue *MessageQueue() const { return queue.get(); }

    // Whether record recovery is on; the start-up settings install it.
    static bool RecordRecovery() { return recordRecovery.load(std::memory_order_relaxed); }
    static void RecordRecovery(bool on) { recordRecovery.store(on, std::memory_order_relaxed); }
    // Posts a message to the task's queue without waiting; false when there
    // is no task or the queue refuses it (the caller keeps what it posted).
    static bool Post(int code, uintptr_t word0, uintptr_t word1, uintptr_t word2 = 0);

private:
    std::unique_ptr<RTXQueue> queue;
    static inline std::atomic<bool> recordRecovery{false};
};

// Null until the task is made.
extern CFTManager *theRecoveryManager;
