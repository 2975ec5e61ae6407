#include "remote/LED.h"

#include <atomic>

namespace {
std::atomic<bool> gReady{false};
}

// The light tables are filled in with the panel's light protocol; until
// then start-up only marks them built.
void LED::Init() { gReady = true; }
void LED::Quit() { gReady = false; }
bool LED::Ready() { return gReady; }
