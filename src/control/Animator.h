// The controller's animator task "ANI:Animator": a queue timer of 15 ticks
// (about 19.4 a second) steps the controller's blink counters on the timer
// thread (Controller::AnimationTimer) and posts a message, only while the
// animator's queue is empty, so at most one tick waits and ticks that fall
// during a long step are lost rather than queued; the task refreshes the
// LCD, the key lights and the meters for each message
// (Controller::AnimationTick), and no further step runs once the task is
// asked to stop.
#pragma once

#include <atomic>
#include <memory>

#include "rtx/RTXQueue.h"
#include "rtx/RTXTask.h"

class Animator : public RTXTask {
public:
    static constexpr int kPeriodTicks = 15;
    static constexpr int kQueueSize = 512;
    static constexpr int kTimeSlice = 100;

    Animator();
    // Stops the timer, then the task, before the queue goes.
    ~Animator() override;
    void Main() override;
    // The task's queue timer; null until Main has made it.
    RTXQueueTimer *TickTimer() const { return timer.load(); }
    RTXQueue *Queue() const { return queue.get(); }

private:
    std::unique_ptr<RTXQueue> queue;
    std::atomic<RTXQueueTimer *> timer{nullptr};
};

// The one animator, null while none exists.
extern std::atomic<Animator *> theAnimator;
