// Tasks: every long-lived service is an object derived from RTXTask whose
// Main runs on a thread of its own, named "TAG:Full Name". The runtime keeps
// a registry of tasks by thread id, sleeps in ticks of the 291 Hz clock and
// stops every task at shut-down.
//
// Stopping is cooperative here: Stop closes a gate the thread passes at
// every runtime wait (a thread blocked in one parks there at once), so no
// task is frozen half-way through a write. StopAll(0) holds every task that
// way; StopAll with a non-zero argument also sets each stop flag, wakes each
// task (an ended task passes its gate) and joins it within a time limit.
#pragma once

#include <atomic>
#include <cstdint>

class RTXBeResPool;
class RTXSemaphore;

class RTXTask {
public:
    RTXTask(const char *name, unsigned char priority, int timeSlice, unsigned long stackSize);
    virtual ~RTXTask();
    RTXTask(const RTXTask &) = delete;
    RTXTask &operator=(const RTXTask &) = delete;

    virtual void Main() = 0;

    int Schedule() { return Schedule(this); }
    int Start() { return Start(ID()); }
    int Stop() { return Stop(ID()); }

    int ID() const { return id.load(); }
    void ID(int newId) { id = newId; }
    unsigned char Priority() const { return (unsigned char)priority.load(); }
    int Priority(unsigned char newPriority);
    const char *FullName() const { return name; }
    const char *TaskName() const { return tag; }
    long StackUsed() const { return StackUsed(ID()); }
    int TimeSlice(int) { return 0; }
    unsigned long StackSize() const { return stackSize; }

    // 1 once the task is asked to end; service loops run while it is 0.
    int StopFlag() const { return stopFlag.load(); }
    void StopFlag(int flag) { stopFlag = flag; }

    static void Init();
    static void Quit();
    static int Schedule(RTXTask *task);
    // Sleeps follow the runtime clock (rtx/RTXClock.h): real time, or the
    // virtual clock a test drives.
    static int Sleep(int ticks);
    static int Sleepus(long long microseconds);
    static int Start(int id);
    static int Stop(int id);
    // Stops every task but the system task: logs "Stopping %s TID=%02xH"
    // and closes its gate, so it parks at its current or next runtime wait.
    // When `wait` is non-zero each task is also asked to end (stop flag 1),
    // woken and joined; one that has not ended within 10 s is left running
    // detached and logged.
    static void StopAll(int wait);
    // After StopAll(0): waits until every held task but the caller has
    // stopped running (parked at its gate, or ended), so that what they use
    // can be torn down. One still running after `limitUs` in all is logged
    // "%s TID=%02xH did not stop in time"; returns how many were.
    static int AwaitHeld(long long limitUs);
    static int Idle();
    static int ActiveID();
    static RTXTask *ActiveTask();
    static RTXTask *Task(int id);
    static int SystemID();
    static int MaxTasks();
    static const char *ActiveTaskName();
    static void Status(RTXTask *task, char *line, unsigned long size);
    static void Status();
    static long StackUsed(int id);
    static int Reschedule() { return 0; }
    static int NoPreemptionFlag() { return 0; }
    static int EnablePreemption() { return 0; }
    static int DisablePreemption() { return 0; }
    static int StackSize(int) { return 5120; }
    static int StackIndex(unsigned long size) { return size < 2048 ? 0 : size < 5120 ? 1 : 2; }
    // Microseconds of one tick of the 291 Hz clock, rounded up.
    static constexpr long kTickMicros = 3437;

private:
    static void Join(RTXTask *task, long long limitUs);

    std::atomic<int> id{-1};
    std::atomic<int> priority;
    int timeSlice;
    char *tag = nullptr;
    const char *name;
    unsigned long stackSize;
    std::atomic<uintptr_t> sleepingCaller{0};
    std::atomic<int> stopFlag{0};
    std::atomic<bool> joined{false};

    static int systemID;
    static RTXTask *systemTask;
    // Read by every task's sleeps and waits while start-up or shut-down may
    // set it: one atomic word.
    static std::atomic<RTXBeResPool *> taskPool;
    static RTXSemaphore *taskSemaphore;
};

// The task of the thread that initialised the runtime; its Main does nothing.
class RTXSystemTask : public RTXTask {
public:
    RTXSystemTask() : RTXTask("SYS:System", 0, 0, 1024) {}
    void Main() override {}
};

// A plain function run as a named thread (not a task). The thread is made
// at once, held until Start.
class RTXSimpleThread {
public:
    RTXSimpleThread(long (*function)(void *), const char *name, int priority, void *argument);
    virtual ~RTXSimpleThread();
    RTXSimpleThread(const RTXSimpleThread &) = delete;
    RTXSimpleThread &operator=(const RTXSimpleThread &) = delete;
    int Start();
    int Stop();
    int ID() const { return id; }

    // Real-time scheduling. The program allows it; tests and tools leave it
    // off, and then every thread runs at normal priority. A thread that asks
    // runs first-in-first-out at the level of its runtime priority, so the
    // threads that ask keep their runtime order among themselves and all run
    // before the normal ones.
    static void AllowRealTime(bool allow);
    static bool RealTimeAllowed();
    // The first-in-first-out level (1 to 99) of a runtime priority (0 to
    // 120): 117 gives 96, 40 gives 33.
    static int RealTimeLevel(int priority);
    // Asks for real-time scheduling at this thread's priority when it is
    // allowed. B_OK when the thread now runs real-time or when real time is
    // not allowed; B_NOT_ALLOWED when the process lacks the right: the
    // first refusal in the process is logged in one line, and the thread
    // runs on at normal priority.
    int AskRealTime();

private:
    int id = -1;
    const char *name;
    int priority;
    long (*function)(void *);
    void *argument;
};
