// RTXEvent: one thread wakes another and hands it a 32-bit value. Each Signal
// lets exactly one Wait through, now or later; a later Signal's value
// replaces an earlier one not yet taken.
#pragma once

#include <atomic>

class RTXBeResPool;

class RTXEvent {
public:
    RTXEvent(const char *name = nullptr, bool flag = false, bool signalled = false);
    ~RTXEvent();
    RTXEvent(const RTXEvent &) = delete;
    RTXEvent &operator=(const RTXEvent &) = delete;

    int Signal(int = 0, unsigned value = 0);
    // timeout in microseconds: 0 forever, -1 poll. 0, B_TIMED_OUT or -1.
    int Wait(int, unsigned, unsigned *value, int timeout);
    int Wait(int timeout = 0) { return Wait(0, 0, nullptr, timeout); }

    bool State() const { return initialState; }
    int ID() const { return sem; }
    const char *Name() const { return name; }

    static void Init();
    static void Quit();
    static RTXEvent *GetEvent(int id);
    static RTXEvent *FindSuspendedTask(int thread);

private:
    int sem;
    const char *name;
    std::atomic<unsigned> value{0};
    bool initialState;
    bool secondFlag;
    bool registered = false;

    static RTXBeResPool *pool;
};
