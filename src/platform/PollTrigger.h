// An eventfd that a thread blocked in poll() keeps in its descriptor set, so
// another thread (or the runtime's stop request, through SetCurrentWaker) can
// wake it. Fire() may be called any number of times from any thread; the
// waiter drains the count after poll reports the descriptor readable.
#pragma once

#include "platform/Thread.h"

namespace platform {

class PollTrigger : public Wakeable {
public:
    PollTrigger();
    ~PollTrigger() override;
    PollTrigger(const PollTrigger &) = delete;
    PollTrigger &operator=(const PollTrigger &) = delete;

    // The descriptor to poll for POLLIN; -1 when it could not be made.
    int Fd() const { return fd; }
    bool Valid() const { return fd >= 0; }
    void Fire();
    void Drain();
    void WakeAll() override { Fire(); }

private:
    int fd;
};

}  // namespace platform
