#include "engine/EmergencyExit.h"

#include <atomic>

namespace {

std::atomic<void (*)()> gQuit{nullptr};

}  // namespace

void RI8_EmergencyQuit(void (*quit)()) { gQuit.store(quit); }

// The audio hardware and the streaming engine join here once they have a
// shut-down of their own; until then only the runtime is quit.
void RI8_EmergencyExit()
{
    if (void (*quit)() = gQuit.load())
        quit();
}
