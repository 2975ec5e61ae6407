// Controller: track arming and input monitoring.
#include "control/Controller.h"

namespace {
constexpr unsigned kTracks49_96Key = 431;  // "TK ARM 49-96"
}  // namespace

void Controller::Tracks49_96Light(int on)
{
    tracks49_96Flag = on;
    KeyLight(kTracks49_96Key, on);
}
