// The master's settings that broadcast mode copies to every slave, read
// in one go from the controller, the song, the preferences, the edit
// parameters and the display when the link enters broadcast mode.
#pragma once

#include <cstdint>

struct LinkBroadcastSettings {
    // The project and its song.
    int project = 1;
    int64_t startTime = 0;
    unsigned long sampleRate = 48000;
    int variSpeedFlag = 0;
    int variSpeedFactor = 0;
    int timecodeRate = 0;
    int editXfade = 0, playXfade = 0, punchXfade = 0, donePunchXfade = 0;
    int preRoll = 0, postRoll = 0, preRollFlag = 0;
    int autoInput = 0, autoPlay = 0, autoPunch = 0;
    int cycle = 0, recSafe = 0;
    int displayMode = 0, syncDisplay = 0;
    int64_t syncOffset = 0;
    int syncSign = 0;
    int beatsPerTenMinutes = 0, beatsPerBar = 0, beatsPerWholeNote = 0;
    int undoLevels = 0;
    // The display's zoom.
    int horzZoom = 0, vertZoom = 0;
    // Preferences.
    int scrollProjectLight = 0;
    int digitalFormat = 0, slideUnits = 0, recordMode = 0, armMode = 0, soloMode = 0;
    int snapMode = 0, peakHold = 0, clipHold = 0, windRate = 0, saveStateDelay = 0;
    int defaultField = 0, showSubframes = 0, diskLowMinutes = 0, backupMode = 0, defaultSampleRate = 48000;
    int screenSaverDelay = 0, adatRouting = 0;
    int defaultNoiseFloor = 0;
    int sdq96 = 1, sdq192 = 1;
    int soloZoomAudio = 0, muteInputsOnStop = 0;
    // The marks (invalid: -1 in the sample number's own invalid form).
    int64_t markIn = -1, markOut = -1, markRef = -1;
    // The song's audio format, crossfade type and waveform noise floor.
    int audioFormat = 0, crossfadeType = 0, songNoiseFloor = 0;
};
