/*
 * Keeps step names in call order behind a mutex, with an atomic switch so that noting a step while
 * recording is off takes no lock.
 */
#include "zu2424/EngineCalls.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<bool> gOn{false};
std::mutex gLock;
std::vector<std::string> gSteps;  // guarded by gLock
}  // namespace

void EngineCalls::Record(bool on)
{
    std::lock_guard<std::mutex> g(gLock);
    // Turning the record off also drops steps not yet taken.
    gSteps.clear();
    gOn.store(on);
}

void EngineCalls::Note(const char *step)
{
    if (!gOn.load())
        return;
    std::lock_guard<std::mutex> g(gLock);
    gSteps.emplace_back(step);
}

std::vector<std::string> EngineCalls::Take()
{
    std::lock_guard<std::mutex> g(gLock);
    std::vector<std::string> out;
    out.swap(gSteps);
    return out;
}
