// EngineContext: what the engine reads of the controller's state — the
// project's rates and formats, the preferences, the song and the system
// records, the track arrangement, the current sample and a few transport
// flags. The controller installs its implementation when it is made and
// takes it away when it goes; the engine reads through Current() and uses
// its own defaults while none is installed, as an engine test without a
// controller does. A test may install a plain stub instead.
//
// What the engine reports to the controller (the asynchronous transport
// callbacks: ready, punch in and out, end of material, out of space, new
// regions, sync lock; and the state it hands up: position, direction,
// transport state, offline tracks, slow disk, completed slips) goes to the
// controller task object itself, not through this view.
//
// Threads. The engine reads the context from the controller task, the
// timer thread and the card callbacks; every answer is a plain read of
// state the controller publishes. The installed pointer is atomic;
// installing and removing happen while no engine thread runs (the
// controller's construction and destruction).
#pragma once

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"

class Prefs;
class SampleCounter;
class Song;
class System;

class EngineContext {
public:
    virtual ~EngineContext();

    // ---- the project ------------------------------------------------------
    // The sample rate of one track (Hz).
    virtual unsigned long SampleRate() const = 0;
    // The timecode rate code, the freewheel frames and the timecode
    // reference kind of the synchronisation settings.
    virtual int SyncTimecodeRate() const = 0;
    virtual int SyncFreewheelFrames() const = 0;
    virtual int TimecodeReference() const = 0;
    // Digital I/O wires per track at the current rate: 1, 2 or 4.
    virtual int SDQFactor() const = 0;
    // Bytes of one sample in the project's audio format (2 or 3; 0 for
    // another format).
    virtual int AudioBytesPerSample() const = 0;
    // The live records; null when there is none.
    virtual const ::Prefs *Prefs() const = 0;
    virtual const ::Song *Song() const = 0;
    virtual const ::System *System() const = 0;
    // The counter of the current display mode; null when there is none.
    virtual const SampleCounter *Counter() const = 0;
    // The description written into a new file's broadcast-wave header
    // (`size` bytes, zero-filled past the text).
    virtual void BWAVDescription(char *buffer, int size, int project, int track, SampleNumber start) const = 0;

    // ---- tracks -----------------------------------------------------------
    // At a sample rate (0: the project's): channels one track takes, and
    // logical tracks there are.
    virtual int PhysicalTracksPerLogicalTrack(int sampleRate) const = 0;
    virtual int NumLogicalTracks(int sampleRate) const = 0;
    virtual PhysicalChannelMask Logical2PhysicalMask(LogicalChannelMask mask) const = 0;
    virtual LogicalChannelMask Physical2LogicalMask(PhysicalChannelMask mask) const = 0;
    virtual LogicalChannelMask ValidAudioTracks() const = 0;
    // The tracks the user has armed.
    virtual PhysicalChannelMask ArmMask() const = 0;

    // ---- transport --------------------------------------------------------
    virtual SampleNumber CurSample() const = 0;
    // Whether the controller's transport is stopped or winding (where the
    // I/O may be muted).
    virtual bool StoppedOrWinding() const = 0;
    virtual int IsPunchingOut() const = 0;
    // The largest slip of a track, in samples.
    virtual int MaxSlipSamples() const = 0;
    virtual int StartupComplete() const = 0;
    virtual int SlaveChaseFlag() const = 0;
    // Whether this unit takes part in a multi-unit link.
    virtual int RovazUrizFlag() const = 0;
    virtual int TrackSoloFlag() const = 0;
    virtual int BlinkRecordFlag() const = 0;

    // The installed context; null while none is.
    static const EngineContext *Current();
    // Installs a context (null removes it); the caller keeps it alive
    // while installed.
    static void Install(const EngineContext *context);
};
