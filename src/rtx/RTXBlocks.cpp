/*
 * Scope guards that change a piece of system state in the constructor and put it back in the
 * destructor. Each remembers what it found, so nested guards must end in reverse order.
 */
#include "rtx/RTXBlocks.h"

#include "rtx/RTXDebug.h"
#include "rtx/RTXProfile.h"
#include "rtx/RTXTask.h"

std::atomic<int> RTXBLOCK_Count{0};

// Only a block that finds preemption enabled turns it off and later on again; an inner block
// leaves it alone.
RTXNoPreemptionBlock::RTXNoPreemptionBlock() : disabled(RTXTask::NoPreemptionFlag() == 0)
{
    if (disabled)
        RTXTask::DisablePreemption();
    ++RTXBLOCK_Count;
}

RTXNoPreemptionBlock::~RTXNoPreemptionBlock()
{
    --RTXBLOCK_Count;
    if (disabled)
        RTXTask::EnablePreemption();
}

RTXDebugBlock::RTXDebugBlock(const char *t) : text(t ? t : "") { RTXDebug::Printf("+ %s\n", text); }
RTXDebugBlock::~RTXDebugBlock() { RTXDebug::Printf("- %s\n", text); }

RTXTraceBlock::RTXTraceBlock(int level) : saved(RTXDebug::TraceLevel()) { RTXDebug::TraceLevel(level); }
RTXTraceBlock::~RTXTraceBlock() { RTXDebug::TraceLevel(saved); }

// Profiling already running is left running.
RTXProfileBlock::RTXProfileBlock() : wasOn(RTXProfile::OnFlag())
{
    if (!wasOn)
        RTXProfile::Start();
}

RTXProfileBlock::~RTXProfileBlock()
{
    if (!wasOn)
        RTXProfile::Stop();
}

RTXTaskPriorityBlock::RTXTaskPriorityBlock(unsigned char priority, RTXTask *t) : task(t ? t : RTXTask::ActiveTask())
{
    // Without a given or active task, nothing is changed.
    if (task) {
        saved = task->Priority();
        task->Priority(priority);
    }
}

RTXTaskPriorityBlock::~RTXTaskPriorityBlock()
{
    if (task)
        task->Priority(saved);
}
