// Controller: moving the whole project's audio by one offset (its regions,
// locate points and waveform overviews), on the card's edit grid.
#include <cstdio>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "grafix/WaveFormCache.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

err::Code Controller::DoMoveAudio(SampleNumber *delta)
{
    if (!delta)
        return err::BadValue;
    // The caller sees the offset actually used.
    if (theAudio)
        *delta = theAudio->EditBoundary(*delta, 0);
    // The slaves move their own audio (nothing to wait for) by whole
    // sixteenths; the master moves by the same amount.
    if (theRovazUriz)
        (void)theRovazUriz->MoveAudio(*delta, delta);
    // The stop and the undo reset below are not broadcast a second time.
    RovazUrizBlock linkGuard;
    (void)DoStop(0);  // the move goes on from wherever the transport stopped
    // Every undo level refers to the audio where it was: they all go.
    (void)DoResetUndo(0);
    if (song)
        song->MoveAudio(*delta);
    if (MORVA_grafixWaveFlag && waveFormCache)
        waveFormCache->MoveAllWaveData(*delta);
    RTXDebug::Printf("MoveAudio: deltaSamples=%09llxH\n", (unsigned long long)(long long)*delta);
    ReCue();
    return err::NoError;
}
