// The host's side of each audio period: the streams the audio thread takes
// playback from and hands recorded audio to. The streaming engine
// implements it (it lives above this layer and installs itself); a test may
// install its own.
//
// Per period and track the audio thread fills an AudioBufferMap with the
// period's first sample and its length in samples (part 0's offset set for
// a record period that continues a paused one) and the streams answer with
// up to two spans of memory, each a pointer, a length in bytes and an
// offset in samples within the period. None of the four calls may wait:
// they run on the audio thread at its priority.
//
// Installed once by its owner before the audio thread transfers and
// removed before it is destroyed; the pointer is an atomic, read once per
// period.
#pragma once

#include "audio/Audio.h"
#include "model/SampleNumber.h"

// One period's hand-over: the audio thread sets time, samples and part 0's
// offset; the streams answer with up to two spans of memory.
struct AudioBufferMap {
    SampleNumber time;
    int samples = 0;
    int offset[2] = {0, 0};
    unsigned char *data[2] = {nullptr, nullptr};
    int bytes[2] = {0, 0};

    void Reset()
    {
        offset[0] = offset[1] = 0;
        data[0] = data[1] = nullptr;
        bytes[0] = bytes[1] = 0;
    }
};

class AudioStreams {
public:
    virtual ~AudioStreams() = default;
    // The memory of one track's period; the map is filled either way.
    // Playback: err::NoError or the first failed cluster load (the ring
    // counts it and it is posted as too slow). Record: the status of the
    // last event acted on.
    virtual err::Code GetPlaybackPointer(int track, AudioBufferMap *map) = 0;
    virtual void PlaybackAudioTransferred(int track) = 0;
    virtual err::Code GetRecordPointer(int track, AudioBufferMap *map, AudioEventList *events) = 0;
    virtual void RecordAudioTransferred(int track, SampleNumber time) = 0;
    // Waits, for a bounded time, until the cluster loads the transfers so
    // far asked for have finished. A cue primes several periods at once:
    // a period that enters a new play-list entry asks for the entry after
    // it, which the next primed period may already need. Never called on
    // the audio thread.
    virtual void WaitForLoads() {}

    // The installed streams (null: none, the transfer moves nothing).
    static AudioStreams *Installed();
    static void Install(AudioStreams *streams);
    // Removes `streams` when it is the installed one.
    static void Remove(AudioStreams *streams);
};
