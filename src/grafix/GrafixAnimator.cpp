#include "grafix/GrafixAnimator.h"

#include "grafix/Grafix.h"
#include "platform/Thread.h"

namespace {

// Leaves the timer table before its own part is gone, so the timer task
// never ticks a half-destroyed timer.
class GrafixTickTimer : public RTXQueueTimer {
public:
    GrafixTickTimer(RTXQueue *queue, const RTXMessage &message)
        : RTXQueueTimer(queue, message, GrafixAnimator::kPeriodTicks, 1, 1)
    {}
    ~GrafixTickTimer() override { Unschedule(); }
};

}  // namespace

std::atomic<GrafixAnimator *> theGrafixAnimator{nullptr};

GrafixAnimator::GrafixAnimator()
    : RTXTask("GAN:GrafixAnimator", 25, 100, 1024), queue(std::make_unique<RTXQueue>("GAN::GrafixTick", 512))
{}

GrafixAnimator::~GrafixAnimator()
{
    // The task first (its Main makes the timer), then the timer, then
    // (with the members) the queue the timer posts into.
    StopFlag(1);
    if (ID() != -1) {
        platform::Interrupt(ID());
        platform::Join(ID(), platform::kWaitForever);
    }
    delete timer.exchange(nullptr);
}

void GrafixAnimator::Main()
{
    RTXMessage message;
    // Posts only while the queue is empty: a slow animation skips ticks
    // instead of piling them up.
    auto *made = new GrafixTickTimer(queue.get(), message);
    RTXTimer::Schedule(made);
    timer.store(made);
    while (!StopFlag()) {
        RTXMessage received;
        if (queue->ReceiveMessage(received, 0) != 0)
            continue;
        wakeAsked.store(false);
        if (Grafix *g = theGrafix)
            g->Animate();
        ticks.fetch_add(1);
        if (!Grafix::Animating()) {
            // Nothing left to animate: sleep until something starts again.
            // A Wake that came meanwhile restarts the timer after the stop.
            made->Stop();
            if (wakeAsked.exchange(false))
                made->Start(kPeriodTicks);
        }
    }
}

void GrafixAnimator::Wake()
{
    wakeAsked.store(true);
    if (RTXQueueTimer *t = timer.load(); t && t->CountDown() == 0)
        t->Start(kPeriodTicks);
}

bool GrafixAnimator::Running() const
{
    RTXQueueTimer *t = timer.load();
    return t && t->CountDown() != 0;
}
