#pragma once

#include <signal.h>

class MorvaApp;

// SIGINT, SIGTERM and SIGHUP (the terminal closed) become a quit request to
// the application, so a signal shuts the unit down in the same order as the
// user interface does. SIGUSR1 writes the composed screen as screen.png.

// Blocks the quit signals in the calling thread and every thread made from it
// afterwards; call it first, before any thread starts.
sigset_t BlockQuitSignals();

// Runs the application's message loop until it quits, with one thread taking
// the quit signals by sigwait and posting each as a quit request.
void RunUntilQuit(MorvaApp *app, const sigset_t &quitSignals);
