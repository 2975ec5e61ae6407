/*
 * Runs each scheduled task on its own platform thread and keeps a pool from thread id to task
 * object, through which running code finds its own task. Init has to come before Schedule: it
 * makes the calling thread the system task and creates the pool and the semaphore that Schedule
 * takes. Stopping is cooperative: a suspended task parks at a runtime wait, and one that is to end
 * gets its stop flag set, is interrupted and is then joined. RTXSimpleThread is the lighter form,
 * one function on one thread that is not entered in the pool.
 */
#include "rtx/RTXTask.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXEvent.h"
#include "rtx/RTXPool.h"
#include "rtx/RTXSemaphore.h"

int RTXTask::systemID = -1;
RTXTask *RTXTask::systemTask = nullptr;
// Atomic because threads look tasks up while Init publishes the pool and Quit takes it away; the
// functions here load it once and check for null.
std::atomic<RTXBeResPool *> RTXTask::taskPool{nullptr};
RTXSemaphore *RTXTask::taskSemaphore = nullptr;

namespace {
// The limit for each single join in StopAll, not for the whole call: three tasks that never end
// can hold it up for 30 seconds.
constexpr long long kStopWaitLimitUs = 10'000'000;
}  // namespace

RTXTask::RTXTask(const char *n, unsigned char prio, int slice, unsigned long stack)
    : priority(prio), timeSlice(slice), name(n ? n : "?UnknownTask?"), stackSize(stack)
{
    // The tag is at most three characters of the text before the colon: "SYS:System" gives "SYS".
    // A name without a colon allocates no tag.
    if (const char *colon = std::strchr(name, ':')) {
        size_t len = std::min<size_t>(size_t(colon - name), 3);
        tag = new char[len + 1];
        std::memcpy(tag, name, len);
        tag[len] = 0;
    }
}

// Takes the task out of the pool, then asks its thread to end and waits without limit, so a task
// that ignores its stop flag blocks the delete. The system task skips the wait, since its thread
// was adopted by Init and not spawned.
RTXTask::~RTXTask()
{
    int tid = ID();
    // The entry is freed only while it still points to this object; the id may have been released
    // already, as Quit does for the system task.
    RTXBeResPool *pool = taskPool.load();
    if (pool && tid != -1 && pool->Lookup(tid) == this)
        pool->FreeID(tid);
    if (tid != -1 && tid != systemID) {
        stopFlag = 1;
        platform::Interrupt(tid);
        Join(this, platform::kWaitForever);
    }
    delete[] tag;
}

// Before the task has a thread the value is only stored, and Schedule hands it to Spawn later.
int RTXTask::Priority(unsigned char p)
{
    priority = p;
    if (ID() == -1)
        return 0;
    int s = platform::SetPriority(ID(), p);
    if (s != B_OK) {
        RTXDebug::Report(s, "RTXTask::Priority", FullName());
        return -1;
    }
    return 0;
}

void RTXTask::Init()
{
    if (systemTask)
        return;
    systemID = platform::CurrentThreadId();
    platform::NameCurrentThread("SYS:System");
    systemTask = new RTXSystemTask;
    systemTask->ID(systemID);
    // The pool is filled before it is published, so a thread that sees it also finds the system
    // task in it.
    auto *pool = new RTXBeResPool("Task");
    pool->ClaimID(systemID, systemTask);
    taskPool = pool;
    taskSemaphore = new RTXSemaphore("RTXTask");
}

void RTXTask::Quit()
{
    delete taskSemaphore;
    taskSemaphore = nullptr;
    RTXTask *sys = systemTask;
    systemTask = nullptr;
    if (RTXBeResPool *held = taskPool.load())
        held->FreeID(systemID);
    delete sys;
    RTXBeResPool *pool = taskPool.exchange(nullptr);
    if (pool) {
        pool->RemoveAll();
        delete pool;
    }
    // Reset last: the destructor run by the delete above compares against systemID, and without a
    // match it would try to join the system thread.
    systemID = -1;
}

// Returns the result of Resume, or the negative code when no thread could be made. A null task is
// logged and gives 0.
int RTXTask::Schedule(RTXTask *task)
{
    RTXSemaphoreBlock block(taskSemaphore);
    if (!task) {
        RTXDebug::Printf("INVALID TASK!\n");
        return 0;
    }
    int tid = platform::Spawn(task->FullName(), task->Priority(), [task] { task->Main(); });
    if (tid < 0) {
        RTXDebug::Report(tid, "RTXTask::Schedule", task->FullName());
        return tid;
    }
    // The pool entry and the task's id are set before Resume, so Main can rely on ActiveTask and
    // ID from its first step.
    if (RTXBeResPool *pool = taskPool.load())
        pool->ClaimID(tid, task);
    task->ID(tid);
    return platform::Resume(tid);
}

int RTXTask::Sleep(int ticks)
{
    // Zero is turned into -1, and only positive counts reach the clock, so zero and negative ticks
    // return B_OK without waiting.
    if (ticks == 0)
        ticks = -1;
    // The return address of Sleep's caller is kept in the task for the length of the sleep and is
    // 0 otherwise.
    RTXTask *self = ActiveTask();
    if (self)
        self->sleepingCaller = uintptr_t(__builtin_return_address(0));
    int status = B_OK;
    if (ticks > 0)
        status = RTXClock::Sleep((long long)ticks * kTickMicros);
    if (self)
        self->sleepingCaller = 0;
    // An interrupted sleep is the task being asked to end, not a failure.
    if (status != B_OK && status != B_INTERRUPTED)
        RTXDebug::Report(status, "RTXTask::Sleep", self ? self->FullName() : nullptr);
    return status;
}

int RTXTask::Sleepus(long long us) { return RTXClock::Sleep(us); }

int RTXTask::Start(int tid)
{
    int s = platform::Resume(tid);
    if (s != B_OK)
        RTXDebug::Report(s, "RTXTask::Start", nullptr);
    return s;
}

int RTXTask::Stop(int tid)
{
    int s = platform::Suspend(tid);
    if (s != B_OK)
        RTXDebug::Report(s, "RTXTask::Stop", nullptr);
    return s;
}

// The exchange lets one caller do the join; a later caller returns at once, even if the first is
// still waiting. A timeout clears the flag again, so the destructor can still wait for the thread.
void RTXTask::Join(RTXTask *task, long long limitUs)
{
    int tid = task->ID();
    if (task->joined.exchange(true))
        return;
    int s = platform::Join(tid, limitUs);
    if (s == B_TIMED_OUT) {
        RTXDebug::Printf("%s TID=%02xH did not end in time\n", task->FullName(), unsigned(tid));
        task->joined = false;
    }
}

// With wait 0 the tasks are only held and can be resumed; otherwise they are also ended and
// joined. Call it from the system thread: only that one is left out, so another task would suspend
// itself here. The task objects are not deleted.
void RTXTask::StopAll(int wait)
{
    RTXBeResPool *pool = taskPool.load();
    if (!pool)
        return;
    std::vector<RTXTask *> tasks;
    pool->ForEach([&](int tid, void *object) {
        if (tid != systemID && object)
            tasks.push_back(static_cast<RTXTask *>(object));
    });
    // Every task is held first: its gate closes and a task blocked in a
    // runtime wait parks there; one that is running parks at its next wait.
    for (RTXTask *t : tasks) {
        RTXDebug::Printf("Stopping %s TID=%02xH\n", t->FullName(), unsigned(t->ID()));
        platform::Suspend(t->ID());
    }
    if (!wait)
        return;
    // Then asked to end and woken (the gate lets an ended task through),
    // and all joined, so one slow task does not hold up the others.
    for (RTXTask *t : tasks) {
        t->stopFlag = 1;
        platform::Interrupt(t->ID());
    }
    for (RTXTask *t : tasks)
        Join(t, kStopWaitLimitUs);
}

// Returns how many tasks had not parked by the deadline, leaving out the system task and the
// caller. It suspends nothing itself, so the tasks must have been held before.
int RTXTask::AwaitHeld(long long limitUs)
{
    RTXBeResPool *pool = taskPool.load();
    if (!pool)
        return 0;
    std::vector<RTXTask *> tasks;
    const int self = ActiveID();
    pool->ForEach([&](int tid, void *object) {
        if (tid != systemID && tid != self && object)
            tasks.push_back(static_cast<RTXTask *>(object));
    });
    // One deadline for all: a task that is slow to park does not add its
    // wait to every other one's.
    const long long deadline = platform::MonotonicMicros() + limitUs;
    int running = 0;
    for (RTXTask *t : tasks) {
        // With a limit of 500000, a first task that takes 300000 to park leaves 200000 for the
        // next. Once the time is used up, the rest get a wait of 0, which still counts those
        // already parked as stopped.
        long long left = deadline - platform::MonotonicMicros();
        if (platform::WaitParked(t->ID(), left > 0 ? left : 0) == B_TIMED_OUT) {
            RTXDebug::Printf("%s TID=%02xH did not stop in time\n", t->FullName(), unsigned(t->ID()));
            ++running;
        }
    }
    return running;
}

// Suspend only closes the caller's own gate; PassGate is what parks the thread there until it is
// resumed.
int RTXTask::Idle() { return platform::Suspend(platform::CurrentThreadId()) == B_OK ? platform::PassGate() : B_ERROR; }

int RTXTask::ActiveID() { return platform::CurrentThreadId(); }

RTXTask *RTXTask::ActiveTask() { return Task(ActiveID()); }

RTXTask *RTXTask::Task(int tid)
{
    RTXBeResPool *pool = taskPool.load();
    return pool ? static_cast<RTXTask *>(pool->Lookup(tid)) : nullptr;
}

int RTXTask::SystemID() { return systemID; }

int RTXTask::MaxTasks()
{
    RTXBeResPool *pool = taskPool.load();
    return pool ? pool->Size() : 0;
}

// The first three characters of the thread's name, zero-filled when shorter. The next call on the
// same thread overwrites the text.
const char *RTXTask::ActiveTaskName()
{
    // One buffer per thread: callers on different threads never share it.
    thread_local char buffer[4];
    const std::string &n = platform::CurrentThreadName();
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, n.data(), std::min<size_t>(3, n.size()));
    return buffer;
}

long RTXTask::StackUsed(int) { return 0; }

// Writes one line of at most size bytes, cut if longer. A null task gives "ID=ffffffff BAD!".
void RTXTask::Status(RTXTask *task, char *line, unsigned long size)
{
    if (!line || size == 0)
        return;
    int tid = task ? task->ID() : -1;
    platform::ThreadInfo info;
    int s = task ? platform::GetThreadInfo(tid, &info) : B_BAD_THREAD_ID;
    if (s != B_OK) {
        if (task)
            RTXDebug::Report(s, "RTXTask::Status", task->FullName());
        snprintf(line, size, "ID=%02x BAD!", unsigned(tid));
        return;
    }
    static const char *const kStates[] = {"??", "Running", "Ready", "Receiving", "Asleep", "Suspended", "Waiting"};
    int st = int(info.state);
    const char *stateText = st >= 1 && st <= 6 ? kStates[st] : "??";
    int n = snprintf(line, size, "Task %02x:%-s Pri%02x Stack[%04lx] %s", unsigned(tid),
                     task->TaskName() ? task->TaskName() : "", unsigned(task->Priority()),
                     (unsigned long)StackUsed(tid), stateText);
    // snprintf returns the length the full text would have had, so a cut line must skip this part:
    // size - n would wrap around to a huge room.
    if (info.state == platform::ThreadState::Waiting && n > 0 && (unsigned long)n < size) {
        if (RTXSemaphore *sem = RTXSemaphore::FindSuspendedTask(tid))
            snprintf(line + n, size - size_t(n), " S[%02x:%s:TID%02x]", unsigned(sem->ID()),
                     sem->Name() ? sem->Name() : "", unsigned(sem->Owner()));
    }
}

void RTXTask::Status()
{
    RTXNoPreemptionBlock block;
    RTXBeResPool *pool = taskPool.load();
    if (!pool)
        return;
    pool->ForEach([](int tid, void *object) {
        if (tid == 0 || !object)
            return;
        char line[160];
        Status(static_cast<RTXTask *>(object), line, sizeof line);
        RTXDebug::Printf("%s\n", line);
    });
}

// The lambda copies the function and argument, so the thread does not read this object. The
// function runs once Start resumes the thread; a null function or failed spawn leaves no thread,
// and Start and Stop then return 0.
RTXSimpleThread::RTXSimpleThread(long (*fn)(void *), const char *n, int prio, void *arg)
    : name(n), priority(prio), function(fn), argument(arg)
{
    if (!fn)
        return;
    int tid = platform::Spawn(n ? n : "?UnknownThread?", prio, [fn, arg] { fn(arg); });
    id = tid < 0 ? -1 : tid;
}

// No request to end is made, so the function must return by itself or the delete never finishes.
RTXSimpleThread::~RTXSimpleThread()
{
    if (id == -1)
        return;
    // Waiting for a thread that is held or stopped lets it run to its end.
    platform::Resume(id);
    platform::Join(id, platform::kWaitForever);
}

namespace {
std::atomic<bool> realTimeAllowed{false};
std::atomic<bool> realTimeRefusalLogged{false};
constexpr int kTopPriority = 120;
constexpr int kTopRealTimeLevel = 99;
}  // namespace

void RTXSimpleThread::AllowRealTime(bool allow) { realTimeAllowed.store(allow, std::memory_order_relaxed); }
bool RTXSimpleThread::RealTimeAllowed() { return realTimeAllowed.load(std::memory_order_relaxed); }

int RTXSimpleThread::RealTimeLevel(int p)
{
    // Levels 1 to 98 spread over the runtime's range, ordered as it is.
    const int clamped = std::clamp(p, 0, kTopPriority);
    // Integer arithmetic, rounded down: priority 0 gives 1, 10 gives 9, 60 gives 50 and 120 gives
    // 99.
    return 1 + clamped * (kTopRealTimeLevel - 1) / kTopPriority;
}

// B_OK also comes back when real time is not allowed or there is no thread, so it does not prove
// that the level was set.
int RTXSimpleThread::AskRealTime()
{
    if (!RealTimeAllowed() || id == -1)
        return B_OK;
    const int s = platform::SetRealTime(id, RealTimeLevel(priority));
    // The exchange logs a refusal once for the whole process; later refusals are silent but still
    // returned. Other errors are reported each time.
    if (s == B_NOT_ALLOWED && !realTimeRefusalLogged.exchange(true))
        RTXDebug::Printf("Runtime: no right to real-time scheduling: %s and the threads after it run at normal "
                         "priority\n",
                         name ? name : "?UnknownThread?");
    else if (s != B_OK && s != B_NOT_ALLOWED)
        RTXDebug::Report(s, "RTXSimpleThread::AskRealTime", name ? name : "?UnknownThread?");
    return s;
}

int RTXSimpleThread::Start() { return id == -1 ? 0 : platform::Resume(id); }
int RTXSimpleThread::Stop() { return id == -1 ? 0 : platform::Suspend(id); }
