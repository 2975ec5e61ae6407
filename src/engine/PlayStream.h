// The play stream of one physical track: it turns the track's region list
// into play-list entries (four at a time) that the audio card plays, from a
// cue on, forward or in reverse.
//
// What it reads. The stream never walks the live region list, which the
// controller edits. It reads the list's published RegionListSnapshot: the
// list position, the current region and the next region are indexes into
// that snapshot. InitCue, ChangeDir and Reload take the newest snapshot and
// fill the stream's file table: one audio file object per distinct file of
// the snapshot, kept across cues while the file is still used, and one
// table slot per region. Filling entries afterwards allocates nothing:
// entries are filled in place, a cluster chain is followed one step per
// entry, silence is counted.
//
// The timeline. Regions become entries for the clusters of their audio
// files. Silence between regions lies on a grid of whole clusters that
// starts at the previous region's end + 1 (before the first region: the
// grid through its start), so the piece just before a region is the
// remainder and the region starts exactly at its first sample. A reverse
// silence that starts at a region edge begins with that remainder.
//
// Cueing. A cue starts filling 3 clusters before its target and places the
// target in entry 2 of the first batch (BiasCue); the hardware is told the
// index and offset by Cue(). A ring of 8 states remembers where the last
// batches began; ChangeDir and Reload rebuild the position from it, at
// exactly the recorded position.
//
// Seamless cycling. With cycling on, the fill stops at the cycle-out point
// and goes on at the cycle-in point in the same batch; batches that carry
// a wrap are sent with flag 2 until the engine reports the wrap played
// (Cycled). A cue at or after the cycle-out point plays on without
// wrapping, and says so in the log.
//
// Slips. Slip(samples) moves what the stream plays by minus `samples`,
// relative to the region list, without touching the list: the list is the
// song's and is saved with it, and the song keeps its slips itself.
//
// Threads. The engine calls a stream from the controller task (cues,
// direction changes, reloads, slips, cycle changes), from the threads that
// run the card's requests for more entries and from its timer work
// (Cycled). The stream holds no lock: the engine serialises the calls for
// one track.
#pragma once

#include <memory>
#include <vector>

#include "audio/Playlist.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class AudioFile;
class RegionList;
class RegionListSnapshot;
struct RegionSpan;

// Seamless-cycle wraps filled into entries and sent to the hardware.
class CycleState {
public:
    CycleState() = default;
    void Reset()
    {
        cyclesProcessed = 0;
        cyclesSent = 0;
    }
    // One more wrap filled into entries not yet sent.
    void Process(int dump);
    // Moves the processed wraps to the sent ones; the number moved.
    int Send(int dump);
    int IsSent() const { return cyclesSent > 0 ? 1 : 0; }
    // The hardware has played one wrap.
    void Cycled(int dump);
    void Dump() const;
    int CyclesProcessed() const { return cyclesProcessed; }
    int CyclesSent() const { return cyclesSent; }

private:
    int cyclesProcessed = 0;
    int cyclesSent = 0;
};

class PlayStream {
public:
    static constexpr int kStates = 8;
    // ChangeDir and Reload rebuild from the state this far back.
    static constexpr int kFindIndex = 2;
    // A cue starts filling this many clusters before its target.
    static constexpr int kCueLeadClusters = 3;

    PlayStream();
    ~PlayStream();
    PlayStream(const PlayStream &) = delete;
    PlayStream &operator=(const PlayStream &) = delete;

    void Track(int track) { this->track = track; }
    int Track() const { return track; }
    // Reset(), then takes the list (not owned); the list starts publishing
    // snapshots if it did not yet. Called on the controller task.
    void RegionList(::RegionList *list);
    ::RegionList *GetRegionList() const { return list; }
    void Reset();

    // Cues to a target in a direction (1 forward, else reverse) and sends
    // the first batch; the status of the send.
    err::Code InitCue(SampleNumber target, int direction);
    // Tells the hardware where in the first batch to start.
    err::Code Cue();
    // Sends the current batch and fills the next; the status of the send.
    err::Code MoreLists(int clear);
    // Reverses the stream at the batch being played; the send status.
    err::Code ChangeDir(SampleNumber cue, int direction);
    // Refills the newest (unsent) batch from the newest snapshot of the
    // list; nothing is sent.
    void Reload();
    // Moves what the stream plays by minus `samples` (the list stays).
    void Slip(int samples);
    // Sets or clears seamless cycling; 1 when cycling was switched off
    // while a wrap was still in the hardware, else 0.
    int Cycle(int enable, SampleNumber cycleIn, SampleNumber cycleOut);
    // The hardware has played through one wrap.
    void Cycled();

    // ---- readings ---------------------------------------------------------
    int Direction() const { return direction; }
    SampleNumber CueSample() const { return cueSample; }
    SampleNumber CueTarget() const { return cueTarget; }
    SampleNumber CueStart() const { return cueStart; }
    int CueIndex() const { return cueIndex; }
    unsigned long CueOffset() const { return cueOffset; }
    const Playlist *Entries() const { return entries; }
    // The state i batches back (0: the newest).
    SampleNumber LastState(unsigned int i) const;
    unsigned int StateCount() const { return stateCount; }
    const CycleState &Cycles() const { return cycleState; }
    long long SlipOffset() const { return slip; }
    // Audio files the file table holds.
    int FileCount() const { return int(files.size()); }

    // Stress mode's per-module tables are cleared with the first track's
    // cue; tests clear them between runs.
    static void ResetStressTables();

private:
    struct FileSlot {
        unsigned long id;
        std::unique_ptr<AudioFile> file;
    };

    // ---- state ring ---------------------------------------------------------
    void ResetState();
    void SetState();
    void BiasLastState(long long n);

    // ---- cueing ---------------------------------------------------------------
    // How a cue is laid: from scratch (rounded to the cluster and silence
    // grid), or kept exactly where it is (a rebuild from a recorded state,
    // a wrap to the cycle-in point).
    enum class CueMode { Grid, Exact };
    void TakeSnapshot();
    void FillFileTable();
    void GrowHash();
    void ClearPosition();
    void CueForward(SampleNumber cue, CueMode mode);
    void CueReverse(SampleNumber cue, CueMode mode);
    void CueRegion(SampleNumber cue);
    void CueSilence(SampleNumber cue);
    bool CycleOutApplies(long long cue, long long segmentEnd);
    void CheckPlayOn(SampleNumber cue);
    void BiasCue();
    void BiasForward();
    void BiasReverse();

    // ---- filling ----------------------------------------------------------------
    void FillCache(int first);
    void FillPlaylist(Playlist *entry);
    // False when the entry ended in a seamless wrap (no cue-sample update).
    bool FillForward(Playlist *entry);
    void FillReverse(Playlist *entry);
    bool EndForwardRegion();
    void EndReverseRegion();
    void SilentPiece(Playlist *entry, const char *assertion);
    void NextClusterOf(Playlist *entry, bool forward);
    void SeamlessCycle();

    // ---- stress mode ------------------------------------------------------------
    void StressInit(SampleNumber cue);
    unsigned long StressCluster();
    void StressPlaylist(Playlist *entry);

    // ---- helpers ------------------------------------------------------------------
    long long Spc() const { return spc; }
    long long Start(int i) const;
    long long End(int i) const;
    long long FileOffsetOf(int i, long long s) const;
    AudioFile *FileOf(int i) const;
    bool PlayDebug() const;
    void Dump(const Playlist &entry, const char *label) const;
    void CountHostPlayError() const;

    int track = 0;
    ::RegionList *list = nullptr;
    Playlist entries[4];
    int direction = 1;
    int atEdgeFlag = 0;
    SampleNumber cueSample;
    SampleNumber cueTarget;
    SampleNumber cueStart;
    int listPos = -1;     // snapshot index; forward the region after the current, reverse the one before
    int nextRegion = -1;  // during a silence, the region that ends it
    int curRegion = -1;   // the region being played
    unsigned long curCluster = 0;
    AudioFile *curFile = nullptr;
    long long clusterOffset = 0;
    long long samplesLeft = 0;
    unsigned char cueIndex = 0;
    unsigned long cueOffset = 0;
    SampleNumber states[kStates];
    unsigned int newestState = 0;
    unsigned int stateCount = 0;
    int cycleEnable = 0;
    SampleNumber cycleIn = SampleNumber::Invalid();
    SampleNumber cycleOut = SampleNumber::Invalid();
    int cycleOutFlag = 0;
    CycleState cycleState;
    bool playOn = false;  // cued at or after the cycle-out point: no wrap until the next cue

    long long spc = 1;
    long long slip = 0;
    std::shared_ptr<const RegionListSnapshot> snapshot;
    const RegionSpan *spans = nullptr;
    int spanCount = 0;
    unsigned long loadedGeneration = 0;
    std::vector<FileSlot> files;  // sorted by file id
    std::vector<int> spanFile;    // per span, its slot in files (-1: none)
    struct HashCell {
        unsigned long id;
        int slot;  // -1: empty
    };
    std::vector<HashCell> hashCells;  // file id to table slot, while the table is built
};
