// The record-recovery task. The application schedules it only when record
// recovery is on. Other subsystems post numbered messages to its queue, and
// what a message carries belongs to the task from then on: the task takes
// every message off its queue and releases the copies it owns (the entry,
// header and region copies). Writing recovery files is not built yet, so a
// message is released as soon as it is taken.
//
// Region copies are objects of a layer above this one; the layer that posts
// them installs the function that frees them (RegionRelease) before its
// first post, so this library never links upward.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "rtx/RTXTask.h"

class RTXQueue;
struct RTXMessage;

class CFTManager : public RTXTask {
public:
    // Message codes of the queue (word at byte 2 of a message).
    enum MessageCode { CFT_DirtyEntry = 2, CFT_AddPartialRegion = 9, CFT_AddBwavHeader = 13 };
    static constexpr unsigned long kQueueSize = 512;
    // Frees one object a message carries.
    using ReleaseFunction = void (*)(void *object);

    CFTManager();
    // Ends the task's thread first (Main reads the queue), then releases
    // what is still queued.
    ~CFTManager() override;
    // Takes messages off the queue until asked to stop, releasing each;
    // on the way out releases what is still queued.
    void Main() override;

    RTXQueue *MessageQueue() const { return queue.get(); }

    // Whether record recovery is on; the start-up settings install it.
    static bool RecordRecovery() { return recordRecovery.load(std::memory_order_relaxed); }
    static void RecordRecovery(bool on) { recordRecovery.store(on, std::memory_order_relaxed); }
    // Posts a message to the task's queue without waiting; false when there
    // is no task or the queue refuses it (the caller keeps what it posted).
    static bool Post(int code, uintptr_t word0, uintptr_t word1, uintptr_t word2 = 0);

    // The function that frees the region copy of a CFT_AddPartialRegion
    // message; installed by the layer that posts them.
    static void RegionRelease(ReleaseFunction release) { regionRelease.store(release); }
    static ReleaseFunction RegionRelease() { return regionRelease.load(); }

    // Releases what one message carries: the object its first word owns
    // for the codes that carry one, nothing for the others.
    static void Release(const RTXMessage &message);
    // Takes every waiting message off the queue without waiting and
    // releases each; the number released.
    int ReleaseQueued();

private:
    std::unique_ptr<RTXQueue> queue;
    static inline std::atomic<bool> recordRecovery{false};
    static inline std::atomic<ReleaseFunction> regionRelease{nullptr};
};

// Null until the task is made.
extern CFTManager *theRecoveryManager;
