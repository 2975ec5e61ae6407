/*
 * Serves deletion requests on a low-priority thread, which is stopped before the object goes.
 */
#include "zu2424/SoundDataDestructor.h"

#include "zu2424/EngineCalls.h"

SoundDataDestructor::SoundDataDestructor() : EventServer<DestructorEvent>(kSimpleThreadLow) {}

SoundDataDestructor::~SoundDataDestructor()
{
    if (IsRunning())
        Terminate();
    EngineCalls::Note("delete SoundDataDestructor");
}
