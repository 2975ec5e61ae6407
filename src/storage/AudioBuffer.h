// A track's ring of cluster buffers between the disks and the audio thread,
// and the record through which the audio thread learns, once per period,
// where the period's samples lie.
//
// When the host drives the disks every track has one ring of four cluster
// buffers. The streaming engine loads clusters ahead of the play position
// and writes full clusters behind the record position; the record position
// follows the play position at a fixed distance (three transfer buffers and
// the card's record lag), so a recorded cluster lands in the buffer whose
// play-list entry describes it, and the part of the cluster before a punch-in
// keeps the audio that was read.
//
// Threads: the audio thread runs the per-period steps and the recording
// calls; the engine's threads cue, slip and change direction while the audio
// thread is not stepping; the storage thread finishes loads and writes. What
// these threads share about an entry is its state (TrackBufferState.h): one
// atomic word, changed only through Apply, which checks every change against
// the transition table and refuses (and logs) one the table does not allow.
// A state stored with release after the buffer memory was filled or read is
// loaded with acquire before the memory is touched again. Buffer memory is
// never handed to the audio thread while a load is in flight, and never
// handed out for recording while its write is in flight.
//
// Positions within a cluster are cluster sample numbers, the scale of a
// play-list entry's in and out samples; a sample takes Storage::ByteRatio()
// bytes. No memory is allocated after construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioStreams.h"
#include "engine/Playlist.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"
#include "storage/TrackBufferState.h"

class RTXSimpleSem;

struct AudioBufferEntry {
    std::unique_ptr<unsigned char[]> data;
    Playlist playlist;
    ClusterID recCluster;  // audio thread only
    int punchInOffset = -1;
    int punchOutOffset = -1;
    // TrackBufferState's word; only AudioBuffer::Apply changes it.
    std::atomic<uint8_t> state{0};
    SampleNumber startSample;
    std::unique_ptr<RTXSimpleSem> cueSem;
};

class AudioBuffer {
public:
    AudioBuffer(int count, int bufferBytes);
    ~AudioBuffer();
    AudioBuffer(const AudioBuffer &) = delete;
    AudioBuffer &operator=(const AudioBuffer &) = delete;

    // Cueing (engine threads).
    void InitCue();
    // Sets the play and record positions and waits (up to 10 s each) for
    // the loads of buffers 1, 2 and 3.
    void Cue(int index, int offset);
    void SetCueSample(SampleNumber cue);
    void AdjustCueForReverseCache();
    SampleNumber ClusterStartSample(SampleNumber t) const;
    void ChangeDirection(int dir);
    // Moves the play position by `count` samples, at most one buffer; a move
    // that needs a buffer reloaded leaves it in RefillIndex() and counts it
    // in `refills`. Always 0.
    int Slip(SampleNumber count, int *refills, int dir);

    // Loading.
    void AudioPlaylist(int index, const Playlist &entry);
    const Playlist &AudioPlaylist(int index) const;
    int LoadCluster(int index, int dir);
    int LoadSilence(int index);
    void ZeroAudio(int index);
    void ClusterLoaded(int index, int ok);
    unsigned char *AudioData(int index);

    // Recording (audio thread).
    int StartRecording(AudioBufferMap *map, SampleNumber *t, int align);
    void StopRecording(AudioBufferMap *map, SampleNumber *t, int align);
    void RecordedAudio(SampleNumber t);
    void RecCluster(int index, ClusterID cluster);
    ClusterID RecCluster(int index) const;
    int ClusterToWrite(int *report) const;
    int ClusterToFlush(int *report) const;
    void FlushCluster(int index);
    void ClusterFlushed(int index);
    // A write that could not be queued: the samples wait in the buffer again.
    void HoldWrite(int index);
    void ReportCluster(int index, unsigned long *in, unsigned long *out);
    bool IsRecording() const { return recording.load(std::memory_order_acquire); }
    // Still to be written: recorded samples wait in the buffer.
    bool HasData(int index) const { return State(index).HasData(); }
    bool IsWriting(int index) const { return State(index).IsWriting(); }

    // The entry's state, read as one word.
    TrackBufferState State(int index) const;
    // Changes the entry's state by `event` as the transition table says;
    // false when the table refuses it (logged and counted, the entry left as
    // it was; a failed assertion in debug builds). *before gets the state
    // the event found.
    bool Apply(int index, BufferEvent event, TrackBufferState *before = nullptr);
    // Transitions refused since construction.
    int RefusedTransitions() const { return refused.load(std::memory_order_relaxed); }

    // Per period (audio thread): the buffer freed for refilling, or -1; the
    // buffer the record position finished, or -1.
    int GetPlaybackPointer(AudioBufferMap *map, int dir);
    int GetRecordPointer(int *recordingMark, AudioBufferMap *map, int dir);

    // Each returns its count and clears it.
    int ReadErrors();
    int WriteErrors();

    int Count() const { return count; }
    int BufferBytes() const { return bufferBytes; }
    int PlayIndex() const { return playIndex; }
    int PlayOffset() const { return playOffset; }
    int RecIndex() const { return recIndex; }
    int RecOffset() const { return recOffset; }
    int RefillIndex() const { return refillIndex; }
    void ClearRefill() { refillIndex = -1; }
    SampleNumber StartSample(int index) const { return entries[Wrap(index)].startSample; }
    // The buffer whose cluster starts at `start`, or -1.
    int EntryStarting(SampleNumber start) const;
    int IsCueing() const { return cueing.load(std::memory_order_acquire); }

private:
    int Wrap(int i) const { return ((i % count) + count) % count; }
    long In(int i) const { return long(entries[Wrap(i)].playlist.InSample()); }
    long Out(int i) const { return long(entries[Wrap(i)].playlist.OutSample()); }
    long Samples(int i) const { return Out(i) - In(i); }
    long Capacity() const;
    // Hands out cluster positions [from, to) of buffer i as a map part:
    // silence while its load is in flight, failed or silent. For recording
    // the part is left empty while the buffer's write is in flight; true
    // then.
    void PlayPart(AudioBufferMap *map, int part, int i, long from, long to);
    bool RecordPart(AudioBufferMap *map, int part, int i, long from, long to);
    bool Unplayable(int i) const;
    int PlayForward(AudioBufferMap *map, int n);
    int PlayReverse(AudioBufferMap *map, int n);
    bool RecordForward(AudioBufferMap *map, int n);
    bool RecordReverse(AudioBufferMap *map, int n);
    // The punch's sample offset within the period, kept inside it.
    int PunchOffset(const AudioBufferMap *map, SampleNumber t) const;
    // Cut the map to the samples from offset d on (start) or before it
    // (stop); the buffer the punch lies in.
    int CutFront(AudioBufferMap *map, int d);
    int CutBack(AudioBufferMap *map, int d);

    int count;
    int bufferBytes;
    int playIndex = 0;
    int playOffset = 0;
    int refillIndex = -1;
    int recIndex = 0;
    int recOffset = 0;
    int writeIndex = -1;
    std::atomic<int> cueing{0};
    std::atomic<bool> recording{false};
    int playSkip = 0;
    std::atomic<int> readErrors{0};
    std::atomic<int> writeErrors{0};
    std::atomic<int> refused{0};
    std::vector<AudioBufferEntry> entries;
    std::vector<unsigned char> silence;
};
