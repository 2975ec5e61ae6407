#include "remote/link/RovazUriz.h"

#include <cstdint>
#include <utility>

#include "remote/link/RovazUrizPacket.h"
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
        Status(result ? kStatusFailed : cmd == 6 ? kStatusWaited : kStatusDone);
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
    }
    while (!StopFlag())
        RunOne(50'000);
}

void RovazUriz::Mount(int kind, int unmountMode, int flags)
{
    {
        CheckedLock hold(mountMutex);
        lastMount = MountRequest{kind, unmountMode, flags};
    }
    mountCount.fetch_add(1, std::memory_order_relaxed);
}

RovazUriz::MountRequest RovazUriz::LastMount() const
{
    CheckedLock hold(mountMutex);
    return lastMount;
}

int RovazUriz::NextRovazUrizedProject(int number)
{
    candidateProject_ = number;
    return number;
}

void RovazUriz::ShowDebugStatus()
{
    RTXDebug::Printf("MLNK: %s%s%s\n",
                     IsMaster()  ? "master"
                     : IsSlave() ? "slave"
                                 : "standalone",
                     IsBroadcastMode() ? ", broadcast" : "", IsSoloed() ? ", soloed" : "");
}

int RovazUriz::SetParameter(int parameter, unsigned long value, unsigned long extra, const char *text)
{
    if (parameter == 21 || parameter == 22 || parameter == 26)
        RTXDebug::Printf("MLNK: Use SetParameterSampleNumber() to set parameter %d!\n", parameter);
    Keep(Parameter{parameter, (long long)(uint32_t)value, extra, 0, text ? text : ""});
    return 0;
}

int RovazUriz::SetParameterSampleNumber(int parameter, SampleNumber value, unsigned long extra1, unsigned long extra2,
                                        const char *text)
{
    Keep(Parameter{parameter, value.Sample(), extra1, extra2, text ? text : ""});
    return 0;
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

int RovazUriz::Edit(int operation, const NPEData *)
{
    KeepEdit("Edit " + std::to_string(operation));
    return 0;
}

int RovazUriz::MoveAudio(SampleNumber delta)
{
    KeepEdit("MoveAudio " + std::to_string((long long)delta));
    return 0;
}

int RovazUriz::EditFailed(int flag)
{
    KeepEdit("EditFailed " + std::to_string(flag));
    return 0;
}

int RovazUriz::Undo(int undone, int operation)
{
    KeepEdit("Undo " + std::to_string(undone) + " " + std::to_string(operation));
    return 0;
}

void RovazUriz::FromTracksMask(PhysicalChannelMask mask)
{
    KeepEdit("FromTracks " + std::to_string(mask.Tracks(0, 24)) + " " + std::to_string(mask.Tracks(24, 24)));
}

void RovazUriz::ToTracksMask(PhysicalChannelMask mask)
{
    KeepEdit("ToTracks " + std::to_string(mask.Tracks(0, 24)) + " " + std::to_string(mask.Tracks(24, 24)));
}

int RovazUriz::DigitalInTracks(PhysicalChannelMask tracks, int allTracks, int inLeft, int inRight, int outLeft,
                               int outRight)
{
    KeepEdit("DigitalInTracks " + std::to_string(tracks.Tracks(0, 24)) + " " + std::to_string(tracks.Tracks(24, 24)) +
             " " + std::to_string(allTracks) + " " + std::to_string(inLeft) + " " + std::to_string(inRight) + " " +
             std::to_string(outLeft) + " " + std::to_string(outRight));
    return 0;
}

int RovazUriz::DigitalRouting(int enabled)
{
    KeepEdit("DigitalRouting " + std::to_string(enabled));
    return 0;
}

int RovazUriz::CopyProject(int from, int to, bool shareAudio)
{
    KeepEdit("CopyProject " + std::to_string(from) + " " + std::to_string(to) + " " + (shareAudio ? "1" : "0"));
    return 0;
}

int RovazUriz::SwapProjects(int a, int b)
{
    KeepEdit("SwapProjects " + std::to_string(a) + " " + std::to_string(b));
    return 0;
}

int RovazUriz::CanSlavesFlatten(int project, int fillFront, int fillGaps)
{
    KeepEdit("CanSlavesFlatten " + std::to_string(project) + " " + std::to_string(fillFront) + " " +
             std::to_string(fillGaps));
    return 0;
}

int RovazUriz::FlattenProjectFiles(int project, int fillFront, int fillGaps, int linkValue)
{
    KeepEdit("FlattenProjectFiles " + std::to_string(project) + " " + std::to_string(fillFront) + " " +
             std::to_string(fillGaps) + " " + std::to_string(linkValue));
    return 0;
}

int RovazUriz::DeleteProject(int project)
{
    KeepEdit("DeleteProject " + std::to_string(project));
    return 0;
}

int RovazUriz::NameProject(int project, const char *name)
{
    KeepEdit("NameProject " + std::to_string(project) + " " + (name ? name : ""));
    return 0;
}

int RovazUriz::NameTrack(int slave, int track, const char *name)
{
    KeepEdit("NameTrack " + std::to_string(slave) + " " + std::to_string(track) + " " + (name ? name : ""));
    return 0;
}

std::vector<std::string> RovazUriz::EditMessages() const
{
    CheckedLock g(parameterMutex);
    return std::vector<std::string>(editMessages.begin(), editMessages.end());
}

// ---- link modes and sync on the linked units ----------------------------------

void RovazUriz::ConfigureBroadcastMode() { KeepEdit("ConfigureBroadcastMode"); }

void RovazUriz::DisableRovazUriz() { KeepEdit("DisableRovazUriz"); }

int RovazUriz::SyncJog(int on, int active, long speed, unsigned long *count)
{
    KeepEdit("SyncJog " + std::to_string(on) + " " + std::to_string(active) + " " + std::to_string(speed) + " " +
             std::to_string(count ? *count : 0));
    return 0;
}

int RovazUriz::AbortSyncJog()
{
    KeepEdit("AbortSyncJog");
    return 0;
}
