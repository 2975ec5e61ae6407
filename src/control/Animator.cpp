#include "control/Animator.h"

#include "control/Controller.h"
#include "platform/Thread.h"

namespace {

// Steps the blink counters on the timer thread, then posts the tick.
class AnimatorTimer : public RTXQueueTimer {
public:
    AnimatorTimer(RTXQueue *queue, const RTXMessage &message)
        : RTXQueueTimer(queue, message, Animator::kPeriodTicks, 1, 1)
    {}
    ~AnimatorTimer() override { Unschedule(); }
    void Tick() override
    {
        if (theController)
            theController->AnimationTimer();
        RTXQueueTimer::Tick();
    }
};

}  // namespace

std::atomic<Animator *> theAnimator{nullptr};

Animator::Animator()
    : RTXTask("ANI:Animator", 25, kTimeSlice, 2048), queue(std::make_unique<RTXQueue>("ANI::Tick", kQueueSize))
{
    theAnimator.store(this);
}

Animator::~Animator()
{
    // The task first (its Main makes the timer), then the timer, then
    // (with the members) the queue the timer posts into.
    StopFlag(1);
    if (ID() != -1) {
        platform::Interrupt(ID());
        platform::Join(ID(), platform::kWaitForever);
    }
    delete timer.exchange(nullptr);
    Animator *self = this;
    theAnimator.compare_exchange_strong(self, nullptr);
}

void Animator::Main()
{
    RTXMessage message;
    auto *made = new AnimatorTimer(queue.get(), message);
    // Published once scheduled: whoever sees the timer may count on it to
    // run from the next tick on.
    RTXTimer::Schedule(made);
    // In step with the other timers of its period (the dialog manager's
    // and the link's 20 Hz ticks): one timer wake-up serves them all.
    made->StartInStep();
    timer.store(made);
    while (!StopFlag()) {
        RTXMessage received;
        if (queue->ReceiveMessage(received, 0) == 0 && !StopFlag() && theController)
            theController->AnimationTick();
    }
}
