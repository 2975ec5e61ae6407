/*
 * Answers the counters' questions by looking up the live objects at the moment of each call.
 * Nothing is cached, so a changed song or preference shows in the next answer. The small lookup
 * helpers turn a null controller into a null song or null preferences, and the methods then fall
 * back to the base class. The cue boundary takes another path: it asks the global audio object
 * directly and needs no controller.
 */
#include "control/ControllerCounterContext.h"

#include "audio/Audio.h"
#include "control/Controller.h"
#include "model/Prefs.h"
#include "model/Song.h"

namespace {
// Null has two causes that callers need not tell apart: there is no controller, or the controller
// has no song.
Song *LiveSong() { return theController ? theController->Song() : nullptr; }
// Callers must test the result, since it is null whenever the controller is.
Prefs *LivePrefs() { return theController ? theController->Prefs() : nullptr; }
}  // namespace

// The order of the tests is the rule: an open song's own rate wins over the default in the
// preferences, and the base class answers last.
int ControllerCounterContext::SyncTimecodeRate() const
{
    // The test is on the pointer and not on the rate, so whatever rate the song reports is
    // returned, even zero.
    if (Song *song = LiveSong())
        return song->SmpteRate();
    if (Prefs *prefs = LivePrefs())
        return prefs->DefaultSmpteRate();
    // The class name in front makes this a direct call to the base version. Without it the virtual
    // call would come back here and recurse without end.
    return CounterContext::SyncTimecodeRate();
}

int ControllerCounterContext::ShowSubframes() const
{
    Prefs *prefs = LivePrefs();
    // The pointer is fetched once and then both tested and used, so the two steps see the same
    // object.
    return prefs ? prefs->ShowSubframes() : CounterContext::ShowSubframes();
}

int ControllerCounterContext::FrameCalcMode() const
{
    Prefs *prefs = LivePrefs();
    return prefs ? prefs->FrameCalcMode() : CounterContext::FrameCalcMode();
}

int ControllerCounterContext::StartCount() const
{
    Prefs *prefs = LivePrefs();
    return prefs ? prefs->StartCount() : CounterContext::StartCount();
}

// Unlike the timecode rate, the start time has no default in the preferences: without a song the
// base class answers at once.
long long ControllerCounterContext::StartTime() const
{
    Song *song = LiveSong();
    return song ? (long long)song->StartTime().Unbias() : CounterContext::StartTime();
}

long long ControllerCounterContext::CueBoundary(long long samples, int kind) const
{
    // Without an audio object the position comes back unchanged, so 1000 stays 1000 whatever the
    // kind. This is the one fallback here that does not go through the base class.
    return theAudio ? (long long)theAudio->CueBoundary(samples, kind) : samples;
}
