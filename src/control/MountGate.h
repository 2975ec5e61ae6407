// The unit's mount against its quit. A mount runs on the dialogs' task as
// a chain of steps (bring the volumes up, convert, load the project, check
// it, resume record recovery) with the user's questions between them. The
// quit must not shut the unit down under a step, nor let a step run once
// the shut-down has begun: each step holds the gate while it runs, and the
// quit closes the gate, which waits for the step in progress and refuses
// every later one. The questions hold nothing, so a quit never waits for
// an answer.
#pragma once

#include <condition_variable>
#include <mutex>

class MountGate {
public:
    // The unit's gate.
    static MountGate &Unit();

    // One step of a mount, held from its construction to its end; when the
    // gate is closed it holds nothing and the step must not run.
    class Step {
    public:
        explicit Step(MountGate &gate) : gate(gate), open(gate.Enter()) {}
        ~Step()
        {
            if (open)
                gate.Leave();
        }
        Step(const Step &) = delete;
        Step &operator=(const Step &) = delete;
        bool Open() const { return open; }

    private:
        MountGate &gate;
        const bool open;
    };

    // From now on no step starts; returns once the step in progress, if
    // any, has ended. True when it had to wait for one.
    bool Close();
    bool Closed() const;
    // A new controller starts with the gate open.
    void Reopen();

private:
    bool Enter();
    void Leave();

    mutable std::mutex lock;
    std::condition_variable idle;
    bool closed = false;
    int running = 0;
};
