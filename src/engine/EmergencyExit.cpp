#include "engine/EmergencyExit.h"

#include "rtx/RTXSystem.h"

// The audio hardware and the streaming engine join here once they have a
// shut-down of their own; until then only the runtime is quit.
void RI8_EmergencyExit() { RTXSystem::Quit(); }
