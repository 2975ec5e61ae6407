#include "engine/EmergencyExit.h"

#include <atomic>

#include "audio/Audio.h"
#include "storage/Storage.h"

namespace {

std::atomic<void (*)()> gQuit{nullptr};

}  // namespace

void RI8_EmergencyQuit(void (*quit)()) { gQuit.store(quit); }

void RI8_EmergencyExit()
{
    // The exit goes on whatever the cards answer: the storage and the
    // rest must still be stopped.
    if (theAudio)
        (void)theAudio->Shutdown();  // see above: the exit goes on
    if (theStorage)
        theStorage->Shutdown();
    if (void (*quit)() = gQuit.load())
        quit();
}
