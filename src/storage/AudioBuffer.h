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
// thread is not stepping; the storage thread finishes loads and writes. A
// slip while the cards roll is only posted (PostSlip): the audio thread
// takes it (TakePendingSlip) and makes it before its next step. What
// these threads share about an entry is its state (TrackBufferState.h): one
// atomic word, changed only through Apply, which checks every change against
// the transition table and refuses (and logs) one the table does not allow.
// A state stored with release after the buffer memory was filled or read is
// loaded with acquire before the memory is touched again. Buffer memory is
// never handed to the audio thread while a load is in flight (a record
// pass reaching it then is dropped as a late write, and the write blanks
// what it dropped), and never
// handed out for recording while its write is in flight or held (not yet
// queued: the record position came round to it first). An entry that
// plays silence holds silence by the time it is handed out for recording:
// it is cleared when it goes silent with nothing recorded waiting in it,
// or else when its last write finishes.
//
// Positions within a cluster are cluster sample numbers, the scale of a
// play-list entry's in and out samples; a sample takes Storage::ByteRatio()
// bytes. No memory is allocated after construction.
//
// A playback step walks the entries: it may cross any number of them (an
// entry shorter than a period, or the jump of a direction change over
// several entries). Each crossing frees one buffer, in order, and a period
// is handed out as at most two spans of ring memory; one that touches more
// entries is gathered into the ring's own period buffer, so every entry
// gives exactly its in-to-out samples and never what lies past its out
// sample.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioStreams.h"
#include "audio/Playlist.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"
#include "storage/TrackBufferState.h"

class RTXSimpleSem;

// Zeroed bytes straight from the system (calloc): a block this large is
// mapped fresh, already zero, and its pages cost nothing until first
// touched, so the 48 tracks' rings neither clear nor fault in tens of
// megabytes at start-up. Throws std::bad_alloc as `new` does.
class ZeroedBytes {
public:
    ZeroedBytes() = default;
    explicit ZeroedBytes(size_t n);
    unsigned char *data() const { return bytes.get(); }
    unsigned char *get() const { return bytes.get(); }
    size_t size() const { return count; }

private:
    struct Free {
        void operator()(unsigned char *p) const;
    };
    std::unique_ptr<unsigned char[], Free> bytes;
    size_t count = 0;
};

struct AudioBufferEntry {
    ZeroedBytes data;
    Playlist playlist;
    ClusterID recCluster;  // audio thread only
    int punchInOffset = -1;
    int punchOutOffset = -1;
    // The cluster positions [blankFrom, blankTo) a record pass dropped
    // while the entry's load was in flight: the memory there holds what
    // the load brought, which the write blanks (audio thread while the
    // load is in flight, storage thread at the write).
    int blankFrom = 0;
    int blankTo = 0;
    // TrackBufferState's word; only AudioBuffer::Apply changes it.
    std::atomic<uint8_t> state{0};
    SampleNumber startSample;
    std::unique_ptr<RTXSimpleSem> cueSem;
};

// Told, during a playback step, of each buffer the step frees, at the
// moment it frees it: the buffer then takes its next entry before the step
// walks on, so a step crossing several entries finds each of them in the
// ring (a buffer still loading plays silence and counts as late).
class RefillTarget {
public:
    virtual void RefillBuffer(int index) = 0;

protected:
    ~RefillTarget() = default;
};

class AudioBuffer {
public:
    // A buffer index meaning "none".
    static constexpr int kNoBuffer = -1;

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
    // in `refills`. RefillIndex() names only a buffer this move freed, never
    // one the last playback step freed (that one is loading already); a
    // crossing out of a buffer entered against the play direction frees
    // none, as in a playback step.
    void Slip(SampleNumber count, int *refills, int dir);
    // A slip of `count` samples for the audio thread to make before its
    // next step; slips posted before it gets there add up. A cue drops what
    // is pending: it sets the play position from the slipped play lists.
    void PostSlip(int count) { pendingSlip.fetch_add(count, std::memory_order_acq_rel); }
    // What was posted since the last take (0: nothing), now cleared.
    int TakePendingSlip() { return pendingSlip.exchange(0, std::memory_order_acq_rel); }

    // Loading.
    void AudioPlaylist(int index, const Playlist &entry);
    const Playlist &AudioPlaylist(int index) const;
    void LoadCluster(int index, int dir);
    void LoadSilence(int index);
    void ZeroAudio(int index);
    void ClusterLoaded(int index, int ok);
    unsigned char *AudioData(int index);

    // Recording (audio thread).
    // 1 when the punch-in time had already passed (recording starts late).
    int StartRecording(AudioBufferMap *map, SampleNumber *t, int align);
    void StopRecording(AudioBufferMap *map, SampleNumber *t, int align);
    void RecordedAudio(SampleNumber t);
    void RecCluster(int index, ClusterID cluster);
    ClusterID RecCluster(int index) const;
    int ClusterToWrite(int *report) const;
    int ClusterToFlush(int *report) const;
    void FlushCluster(int index);
    // A write finished; an entry that plays silence is left with silence in
    // its memory.
    void ClusterFlushed(int index);
    // A write that could not be queued: the samples wait in the buffer again,
    // held (IsHeld) until the write is queued (FlushCluster).
    void HoldWrite(int index);
    // Storage thread, at the write: clears the samples a record pass
    // dropped while the entry's load was in flight (they hold what the load
    // brought), so the take has silence there.
    void BlankDropped(int index);
    void ReportCluster(int index, unsigned long *in, unsigned long *out);
    bool IsRecording() const { return recording.load(std::memory_order_acquire); }
    // Still to be written: recorded samples wait in the buffer.
    bool HasData(int index) const { return State(index).HasData(); }
    bool IsWriting(int index) const { return State(index).IsWriting(); }
    bool IsHeld(int index) const { return State(index).IsHeld(); }

    // The entry's state, read as one word.
    TrackBufferState State(int index) const;
    // Changes the entry's state by `event` as the transition table says;
    // false when the table refuses it (logged and counted, the entry left as
    // it was; a failed assertion in debug builds). *before gets the state
    // the event found.
    bool Apply(int index, BufferEvent event, TrackBufferState *before = nullptr);
    // Transitions refused since construction.
    int RefusedTransitions() const { return refused.load(std::memory_order_relaxed); }

    // Per period (audio thread): the first buffer freed for refilling, or
    // kNoBuffer (each freed buffer also goes to `target` as it is freed);
    // the buffer the record position finished, or kNoBuffer.
    int GetPlaybackPointer(AudioBufferMap *map, int dir, RefillTarget *target = nullptr);
    // Makes the jump a change of direction leaves for the next step now, at
    // periods of `n` samples, without playing: each buffer it frees goes to
    // `target` as in a step (see RefillCount()). Called while the audio
    // thread is not stepping; the number of buffers freed.
    int TakeSkip(int n, int dir, RefillTarget *target);
    // Waits (up to 10 s each) for the loads of the buffers the last step or
    // skip freed; the loads must have been asked for after InitCue().
    void WaitForRefills();
    // Every buffer the last playback step freed, in the order their loads
    // are to be asked for (each load takes the next play-list entry). A
    // step walks at most 16 entries; a period over more plays silence for
    // the rest and counts as a late read. An entry of no samples (a list
    // not fed) ends the step's walk: silence, one entry a period.
    int RefillCount() const { return refillCount; }
    int Refill(int k) const { return k >= 0 && k < refillCount ? refills[k] : kNoBuffer; }
    // `punching`: a punch-in of the track lies in the period (the pass
    // records from it on, though recording is not on yet).
    int GetRecordPointer(int *recordingMark, AudioBufferMap *map, int dir, bool punching = false);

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
    void ClearRefill() { refillIndex = kNoBuffer; }
    SampleNumber StartSample(int index) const { return entries[Wrap(index)].startSample; }
    // The buffer whose cluster starts at `start`, or kNoBuffer.
    int EntryStarting(SampleNumber start) const;
    int IsCueing() const { return cueing.load(std::memory_order_acquire); }

private:
    // Apply, calling prepare(state) once the table allows the change and
    // before each attempt to make it from that state.
    template <class Prepare>
    bool ApplyWith(int index, BufferEvent event, TrackBufferState *before, Prepare &&prepare);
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
    // The playback walk: one crossing of an entry's edge (forward: out of
    // `i` into i + 1; reverse: into i - 1), with its start sample, its freed
    // buffer and, when `counted`, a late load of the buffer entered.
    int CrossForward(int i, bool counted);
    int CrossReverse(int i, bool counted);
    bool JumpForward(int *index, long *pos, int *crossings, bool counted);
    bool JumpReverse(int *index, long *pos, int *crossings, bool counted);
    void NoteRefill(int index);
    // The spans one period is made of: buffer (-1: silence), cluster
    // positions [from, to), and where in the period (samples) they go.
    struct Span {
        int index;
        long from, to;
        long at;
        bool copied;
    };
    void TakeSpan(int index, long from, long to, long at);
    void FillSilence(int i, long samples, long at);
    // An entry of no samples stops the walk for the period.
    bool Empty(int i) const { return Samples(i) <= 0; }
    // Copies a span into the period buffer now: its buffer is about to be
    // refilled within the step.
    void CopySpan(Span &span);
    void HandOut(AudioBufferMap *map);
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
    int refillIndex = kNoBuffer;
    int recIndex = 0;
    int recOffset = 0;
    int writeIndex = kNoBuffer;
    std::atomic<int> cueing{0};
    std::atomic<int> pendingSlip{0};
    std::atomic<bool> recording{false};
    // The period being handed out records (recording, or a punch-in in
    // it): only then does a part a load still fills count as dropped
    // (audio thread only).
    bool passRecords = false;
    int playSkip = 0;
    // The buffers the last playback step freed (audio thread only).
    static constexpr int kMaxRefills = 16;
    int refills[kMaxRefills] = {};
    int refillCount = 0;
    RefillTarget *refillTarget = nullptr;  // during a playback step only
    // The step's spans (audio thread only); `gathering` once the period has
    // to go out of the period buffer.
    static constexpr int kMaxSpans = kMaxRefills + 2;
    Span spans[kMaxSpans] = {};
    int spanCount = 0;
    bool gathering = false;
    std::atomic<int> readErrors{0};
    std::atomic<int> writeErrors{0};
    std::atomic<int> refused{0};
    std::vector<AudioBufferEntry> entries;
    ZeroedBytes silence;
    // A period gathered from more than two entries, or from a buffer the
    // step itself refilled (audio thread only).
    ZeroedBytes gathered;
};
