// The main screen's animator task "GAN:GrafixAnimator" (priority 25): a
// queue timer of 9 ticks (about 32 a second) posts into "GAN::GrafixTick",
// only while that queue is empty, and the task calls Grafix::Animate on the
// facade for each message. Grafix::Initialize makes and schedules it;
// Grafix::Shutdown deletes it, which stops the task, then its timer.
#pragma once

#include <atomic>
#include <memory>

#include "rtx/RTXQueue.h"
#include "rtx/RTXTask.h"

class GrafixAnimator : public RTXTask {
public:
    static constexpr int kPeriodTicks = 9;

    GrafixAnimator();
    ~GrafixAnimator() override;
    void Main() override;
    // The task's timer; null until Main has made it.
    RTXQueueTimer *TickTimer() const { return timer.load(); }
    // Animate calls made so far.
    long Ticks() const { return ticks.load(); }

private:
    std::unique_ptr<RTXQueue> queue;
    std::atomic<RTXQueueTimer *> timer{nullptr};
    std::atomic<long> ticks{0};
};

// The running animator; null while none runs.
extern std::atomic<GrafixAnimator *> theGrafixAnimator;
