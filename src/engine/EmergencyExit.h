// The engine's emergency exit: the controller's shut-down calls it when an
// emergency stop is asked, before anything else.
#pragma once

// Shuts the audio hardware and the streaming engine down (each only when it
// exists) and quits the runtime through the quit the composition root
// installed (nothing before one is installed).
void RI8_EmergencyExit();

// Installs the runtime's quit for the emergency exit; the system's start-up
// installs RTXSystem::Quit, so the engine does not link the composition
// root that defines it.
void RI8_EmergencyQuit(void (*quit)());
