// Replays one stored macro event into the dialog manager: a key press or
// release as it was, a menu path by climbing the shown list with "UP" and
// then "DOWN" until the path shows (SearchMenu), and a value page by a small
// keystroke script that types the recorded value into the page the keys
// before it opened. Typing a character c sends the key whose name in the
// key table is c (digits, capital letters, "+", "-"); a character with no
// such key sends key 0.
//
// Each send waits, at most ten rounds, while the dialog manager's queues are
// full, asking the controller for a no-operation between rounds; a jammed
// queue fails the step, and a failed step ends the playback. Every path read
// is the dialog task's published snapshot (control/MacroPort.h).
#pragma once

#include <string>

#include "control/MacroEvent.h"
#include "rtx/ErrorCodes.h"

class MacroPort;

class MacroReplay {
public:
    explicit MacroReplay(MacroPort *port) : port(port) {}
    err::Code Process(const MacroEvent &event);

    err::Code SearchMenu(const char *text);
    err::Code EnterTime(const char *text);
    err::Code EnterMIDITempoMap(const char *text);
    err::Code EnterFrames(const char *text);
    err::Code EnterCopyDisk(const char *text);
    err::Code EnterAudioLevel(const char *text);
    err::Code EnterConfigureDebug(const char *text);
    err::Code EnterRecordMode(const char *text);
    err::Code ArmTracks(const char *text);

    err::Code SendButtonPress(unsigned key);
    err::Code SendButtonRelease(unsigned key);

private:
    err::Code Send(unsigned type, unsigned key, const char *jammed);
    // A press and a release.
    err::Code Tap(unsigned key);
    // The key named by the single character c (0 when none), tapped.
    err::Code Type(char c);
    std::string Shown();
    // Sends `key` until the shown path equals `target`, stops changing, or
    // comes back to where it started; false when a send failed.
    bool Climb(unsigned key, const std::string &target, int sleepTicks);
    // "UP" until the shown line stops changing, then "DOWN" until it reads
    // the text's first line or stops changing.
    bool ChooseLine(const std::string &line);
    // The shared script of the audio-level and record-mode pages.
    err::Code EnterChoicePage(const char *text, const char *mark, const char *badText, const char *badMenu);

    MacroPort *port;
};
