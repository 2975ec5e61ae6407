// The engine's short waits (about a tenth of a second while converters,
// monitoring or the TDIF input settle), counted in ticks of the runtime's
// timer so that they follow the tick device: a test stepping the tick by
// hand decides when each wait ends. Without a running timer table the wait
// is a plain runtime sleep of the same length.
#pragma once

// Waits `ticks` timer ticks on the calling thread (the controller task).
// Returns early when the thread is asked to end.
void EngineSleep(int ticks);

// Waits pending in EngineSleep right now (for tests that step the tick).
int EngineSleepsPending();
