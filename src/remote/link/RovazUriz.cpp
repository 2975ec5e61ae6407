#include "remote/link/RovazUriz.h"

#include <cstdint>
#include <utility>

#include "remote/link/LinkCodec.h"
#include "remote/link/RovazUrizPacket.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTimer.h"
#include "settings/Options.h"

RovazUriz *theRovazUriz = nullptr;

std::atomic<int> RovazUrizBlock::inCommandFlag{0};
std::atomic<int> RovazUrizBlock::saveFlag{0};

RovazUriz::RovazUriz() : RTXTask("MLN:RovazUriz", 60, 100, 1024) { theRovazUriz = this; }

RovazUriz::~RovazUriz()
{
    if (theRovazUriz == this)
        theRovazUriz = nullptr;
    delete idRequestTimer;
    delete idConfirmTimer;
    delete tickTimer;
    for (RTXQueue *q : {commandQueue, timerQueue}) {
        if (!q)
            continue;
        RTXMessage msg;
        while (RTXQueue::ReceiveMessage(q, msg, -1) == 0)
            if (msg.half[0] == 1)
                delete reinterpret_cast<RovazUrizPacket *>(msg.word[2]);
        delete q;
    }
}

void RovazUriz::OpenQueues()
{
    if (!commandQueue)
        commandQueue = new RTXQueue("Event::Command", kQueueSize);
    if (!timerQueue)
        timerQueue = new RTXQueue("Event::Timer", kQueueSize);
}

int RovazUriz::RunOne(long timeoutUs)
{
    RTXMessage msg;
    if (RTXQueue::ReceiveCTMessage(commandQueue, timerQueue, msg, timeoutUs) != 0)
        return 0;
    if (msg.half[0] == 1) {
        auto *packet = reinterpret_cast<RovazUrizPacket *>(msg.word[2]);
        const unsigned char cmd = packet->GetCommand();
        const int result = ProcessPacket(*packet);
        Status(linkcodec::CompletionStatus(cmd, result));
        delete packet;
    } else if (msg.half[0] == 2) {
        Tick();
    }
    return 1;
}

// Runs received commands and the 20 Hz tick until asked to stop. With the
// link switched off on the option line ("/MLINKBB") the task stops at once.
void RovazUriz::Main()
{
    if (MORVA_machineLinkFlag) {
        while (!StopFlag())
            Sleep(291);
        return;
    }
    OpenQueues();
    if (!tickTimer) {
        RTXMessage tick;
        tick.half[0] = 2;
        const int period = RTXSystem::FreqToTicks(20, 1);
        tickTimer = new RTXQueueTimer(timerQueue, tick, period, period, 1);
        tickTimer->Schedule();
        // In step with the other 20 Hz ticks: one timer wake-up for all.
        tickTimer->StartInStep();
    }
    // The wait outlasts the tick's period (15 ticks, 51.5 ms), so a task
    // whose tick runs wakes for its tick only, not also for a time-out
    // just before it. With the tick parked the wait has no limit: a stop
    // request interrupts it.
    long wait = ParkOrRun();
    while (!StopFlag()) {
        RunOne(wait);
        wait = ParkOrRun();
    }
}

bool RovazUriz::TickHasWork() const
{
    if (LinkFlag() || realignCountdown.load() != 0)
        return true;
    RovazUrizTransmitter *tx = theRovazUrizTransmitter;
    return tx && tx->PollTimeoutID() != -1;
}

void RovazUriz::WakeTick()
{
    // Only the side that takes the mark restarts the timer; the mark is set
    // only once the timer exists.
    if (tickParked.load() && tickParked.exchange(false))
        tickTimer->StartInStep();
}

long RovazUriz::ParkOrRun()
{
    if (!tickTimer)
        return kIdleWaitUs;
    if (TickHasWork()) {
        WakeTick();
        return kIdleWaitUs;
    }
    if (!tickParked.load()) {
        // Stopped first, then marked parked: a WakeTick that finds the mark
        // restarts a timer that is already stopped, and one that ran before
        // the mark is seen by the check after it.
        tickTimer->Stop();
        tickParked.store(true);
        if (TickHasWork()) {
            WakeTick();
            return kIdleWaitUs;
        }
    }
    return 0;
}

RovazUriz::MountRequest RovazUriz::LastMount() const
{
    CheckedLock hold(mountMutex);
    return lastMount;
}

void RovazUriz::Keep(Parameter parameter)
{
    CheckedLock g(parameterMutex);
    if (parameters.size() >= kParameterLogSize)
        parameters.pop_front();
    parameters.push_back(std::move(parameter));
}

std::vector<RovazUriz::Parameter> RovazUriz::Parameters() const
{
    CheckedLock g(parameterMutex);
    return std::vector<Parameter>(parameters.begin(), parameters.end());
}

void RovazUriz::ClearParameters()
{
    CheckedLock g(parameterMutex);
    parameters.clear();
}

void RovazUriz::AutoMarkInOutReset()
{
    AutoMarkInOutBlockFlag(0);
    AutoMarkInOutPrevState(0);
    AutoMarkInOutPreOrPostAutoPunchFlag(0);
    AutoMarkInOutPendingFlag(0);
    AutoMarkInOutSampleCount(SampleNumber::Invalid());
    AutoMarkInOutLocatePointID(0);
    AutoMarkInOutLocatePointType(0);
}

// ---- edits on the linked units ---------------------------------------------

void RovazUriz::KeepEdit(std::string line)
{
    CheckedLock g(parameterMutex);
    if (editMessages.size() >= kParameterLogSize)
        editMessages.pop_front();
    editMessages.push_back(std::move(line));
}

std::vector<std::string> RovazUriz::EditMessages() const
{
    CheckedLock g(parameterMutex);
    return std::vector<std::string>(editMessages.begin(), editMessages.end());
}
