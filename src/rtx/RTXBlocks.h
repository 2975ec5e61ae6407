// Scope blocks: each takes something when made and gives it back when it
// goes out of scope.
#pragma once

#include <atomic>

class RTXTask;

// Open no-preemption blocks. Preemption cannot be switched off on this
// platform, so the blocks only count.
extern std::atomic<int> RTXBLOCK_Count;

class RTXNoPreemptionBlock {
public:
    RTXNoPreemptionBlock();
    ~RTXNoPreemptionBlock();
    RTXNoPreemptionBlock(const RTXNoPreemptionBlock &) = delete;
    RTXNoPreemptionBlock &operator=(const RTXNoPreemptionBlock &) = delete;

private:
    bool disabled;
};

// Logs "+ text" when made and "- text" when destroyed.
class RTXDebugBlock {
public:
    explicit RTXDebugBlock(const char *text);
    ~RTXDebugBlock();
    RTXDebugBlock(const RTXDebugBlock &) = delete;
    RTXDebugBlock &operator=(const RTXDebugBlock &) = delete;

private:
    const char *text;
};

// Sets the debug trace level for the scope.
class RTXTraceBlock {
public:
    explicit RTXTraceBlock(int level);
    ~RTXTraceBlock();
    RTXTraceBlock(const RTXTraceBlock &) = delete;
    RTXTraceBlock &operator=(const RTXTraceBlock &) = delete;

private:
    int saved;
};

// Starts the profiler for the scope when it is off, and stops it again if
// it started it.
class RTXProfileBlock {
public:
    RTXProfileBlock();
    ~RTXProfileBlock();
    RTXProfileBlock(const RTXProfileBlock &) = delete;
    RTXProfileBlock &operator=(const RTXProfileBlock &) = delete;

private:
    int wasOn;
};

// Kept for its callers; does nothing on this platform.
class RTXCharBlock {
public:
    RTXCharBlock(int a, int b, char c, char d) : a(a), b(b), c(c), d(d) {}

private:
    [[maybe_unused]] int a, b;
    [[maybe_unused]] char c, d;
};

// Sets a task's priority for the scope (null: the calling task).
class RTXTaskPriorityBlock {
public:
    RTXTaskPriorityBlock(unsigned char priority, RTXTask *task);
    ~RTXTaskPriorityBlock();
    RTXTaskPriorityBlock(const RTXTaskPriorityBlock &) = delete;
    RTXTaskPriorityBlock &operator=(const RTXTaskPriorityBlock &) = delete;

private:
    unsigned char saved = 0;
    RTXTask *task;
};

// Kept for its callers; does nothing on this platform (real locks guard the
// data that the original protected with interrupt-off sections).
class RTXCriticalBlock {
public:
    explicit RTXCriticalBlock(int) {}
    int Enable() { return 0; }
    int Disable() { return 0; }
};
