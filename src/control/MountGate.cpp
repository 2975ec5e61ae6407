/*
 * Counts running steps under one mutex; Close sets the flag first, then sleeps until Leave brings
 * the count to zero.
 */
#include "control/MountGate.h"

MountGate &MountGate::Unit()
{
    static MountGate gate;
    return gate;
}

bool MountGate::Enter()
{
    std::lock_guard<std::mutex> g(lock);
    if (closed)
        return false;
    ++running;
    return true;
}

void MountGate::Leave()
{
    {
        std::lock_guard<std::mutex> g(lock);
        --running;
    }
    idle.notify_all();
}

bool MountGate::Close()
{
    std::unique_lock<std::mutex> g(lock);
    closed = true;
    const bool waited = running > 0;
    // The wait releases the lock so that Leave can get in; an idle gate passes at once.
    idle.wait(g, [this] { return running == 0; });
    return waited;
}

bool MountGate::Closed() const
{
    std::lock_guard<std::mutex> g(lock);
    return closed;
}

void MountGate::Reopen()
{
    std::lock_guard<std::mutex> g(lock);
    closed = false;
}
