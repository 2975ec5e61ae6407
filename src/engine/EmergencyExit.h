// The engine's emergency exit: the controller's shut-down calls it when an
// emergency stop is asked, before anything else.
#pragma once

// Shuts the audio hardware and the streaming engine down (each only when it
// exists) and quits the runtime.
void RI8_EmergencyExit();
