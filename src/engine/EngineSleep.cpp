#include "engine/EngineSleep.h"

#include <atomic>

#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "rtx/RTXTimer.h"

namespace {

std::atomic<int> pending{0};

// A one-shot timer that wakes its sleeper when it runs out.
class WakeTimer : public RTXTimer {
public:
    explicit WakeTimer(int ticks) : RTXTimer(ticks, 0), wake(0, "EngineSleep") {}
    ~WakeTimer() override { Unschedule(); }
    void Tick() override { wake.Signal(); }
    RTXSimpleSem wake;
};

// Past its ticks, a wait gives the timer task this much longer before it
// ends anyway, so a stalled timer cannot hold the controller for ever.
constexpr long long kGraceMicros = 5000000;

}  // namespace

void EngineSleep(int ticks)
{
    if (ticks <= 0)
        return;
    WakeTimer timer(ticks);
    if (timer.ID() < 0) {
        RTXTask::Sleep(ticks);
        return;
    }
    RTXTimer::Schedule(&timer);
    pending.fetch_add(1);
    timer.wake.Wait((long long)ticks * RTXSystem::kTickMicros + kGraceMicros);
    pending.fetch_sub(1);
}

int EngineSleepsPending() { return pending.load(); }
