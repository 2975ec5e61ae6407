#include <atomic>
#include <mutex>

#include "rtx/RTXCommPort.h"
#include "rtx/RTXFunctionTimer.h"

// The port timer is a one-shot timer on the runtime's timer task, armed for
// the first port tick at which a port needs serving. Its plan is kept under
// one lock so that a demand made while the ports are being served is never
// lost: the run that is serving takes it into the next arming.
namespace {

std::mutex gPlanLock;
bool gServing = false;     // guarded by gPlanLock: a run is serving the ports
bool gArmed = false;       // guarded by gPlanLock: the timer is set to run
uint32_t gArmedDue = 0;    // guarded by gPlanLock: the tick it is set for
bool gPending = false;     // guarded by gPlanLock: a demand during the run
uint32_t gPendingDue = 0;  // guarded by gPlanLock
std::atomic<uint32_t> gHandTicks{0};

bool Before(uint32_t a, uint32_t b) { return int32_t(a - b) < 0; }

}  // namespace

void RTXCommPort::StartPortTimer()
{
    RTXTimer *timer = new RTXFunctionTimer(&RTXCommPort::ServeAll, 1, 0);
    {
        std::lock_guard<std::mutex> g(gPlanLock);
        if (portTimer) {
            delete timer;
            return;
        }
        portTimer = timer;
        gArmed = true;
        gArmedDue = Now() + 1;
        gPending = gServing = false;
    }
    // The first run looks at every port once.
    RTXTimer::Schedule(timer);
}

void RTXCommPort::StopPortTimer()
{
    RTXTimer *timer;
    {
        std::lock_guard<std::mutex> g(gPlanLock);
        timer = portTimer;
        portTimer = nullptr;
        gArmed = false;
    }
    // The destructor waits for a run in progress.
    delete timer;
}

uint32_t RTXCommPort::Now()
{
    uint32_t device = 0;
    (void)RTXTimer::TicksNow(&device);
    return device + gHandTicks.load();
}

void RTXCommPort::Tick()
{
    ++gHandTicks;
    ServeAll();
}

void RTXCommPort::ServeAll()
{
    {
        std::lock_guard<std::mutex> g(gPlanLock);
        gServing = true;
        gPending = false;
    }
    const uint32_t now = Now();
    int next = 0;
    for (int i = 0; i < kPorts; ++i) {
        RTXCommPort *p;
        {
            std::lock_guard<std::mutex> g(layerLock);
            p = portTable[i];
        }
        if (!p)
            continue;
        int n = p->ServeTick(now);
        if (n > 0 && (next == 0 || n < next))
            next = n;
    }
    std::lock_guard<std::mutex> g(gPlanLock);
    gServing = false;
    bool any = next > 0;
    uint32_t due = now + uint32_t(next);
    if (gPending && (!any || Before(gPendingDue, due))) {
        due = gPendingDue;
        any = true;
    }
    gPending = false;
    gArmed = any;
    if (!portTimer)
        return;
    if (!any) {
        portTimer->Stop();
        return;
    }
    gArmedDue = due;
    const int32_t ticks = int32_t(due - Now());
    portTimer->Start(ticks > 0 ? ticks : 1);
}

void RTXCommPort::Demand(uint32_t ticks) { DemandBy(Now() + (ticks > 0 ? ticks : 1)); }

void RTXCommPort::DemandBy(uint32_t due)
{
    // A due tick already reached is served on the next one.
    const uint32_t now = Now();
    if (!Before(now, due))
        due = now + 1;
    std::lock_guard<std::mutex> g(gPlanLock);
    if (gServing) {
        // The run in progress arms the timer when it ends.
        if (!gPending || Before(due, gPendingDue)) {
            gPending = true;
            gPendingDue = due;
        }
        return;
    }
    if (!portTimer || (gArmed && !Before(due, gArmedDue)))
        return;
    gArmed = true;
    gArmedDue = due;
    portTimer->Start(int(due - now));
}
