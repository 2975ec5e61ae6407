// The main screen's animator task "GAN:GrafixAnimator" (priority 25, time
// slice 100, stack 1024, recorded arguments): a queue timer of 9 ticks
// (about 32 a second) posts into "GAN::GrafixTick" (512 messages) only
// while that queue is empty, and the task calls Grafix::Animate on the
// facade for each message. A tick that finds nothing animating (no page
// view) stops the timer, so an animator with nothing to draw costs no
// wake-up; Wake (called when a page view is installed) starts it again.
// Grafix::Initialize makes and schedules it; Grafix::Shutdown deletes it,
// which stops the task, then its timer.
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
    // Tick messages waiting in the queue (at most one: the timer posts
    // only into an empty queue).
    int WaitingTicks() const { return queue ? queue->MessageCount() : 0; }
    // Starts the timer again if a tick with nothing to animate stopped it;
    // any thread.
    void Wake();
    // Whether the timer runs (false once it stopped for lack of anything
    // to animate).
    bool Running() const;

private:
    std::unique_ptr<RTXQueue> queue;
    std::atomic<RTXQueueTimer *> timer{nullptr};
    std::atomic<long> ticks{0};
    // Set by Wake before it starts the timer, so a wake-up that races the
    // task's stop is never lost.
    std::atomic<bool> wakeAsked{false};
};

// The running animator; null while none runs.
extern std::atomic<GrafixAnimator *> theGrafixAnimator;
