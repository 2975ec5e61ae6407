// The engine's short waits (about a tenth of a second while converters,
// monitoring or the TDIF input settle): runtime sleeps in timer ticks, so
// they follow the runtime clock. A test with a virtual clock either drives
// it from the sleeping task (the wait passes at once and is recorded) or
// moves it with the tick device (the wait ends when the clock reaches it).
#pragma once

// Waits `ticks` timer ticks on the calling thread (the controller task).
// Returns early when the thread is asked to end.
void EngineSleep(int ticks);
