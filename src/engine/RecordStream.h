// The record stream of one physical track: it turns the clusters the cards
// record on the track into audio files and regions. The engine owns 48 and
// hands each recorded cluster and each punch event of the track to its
// stream as a play-list entry.
//
// A stream appends the clusters to the file it is writing and starts a new
// file when the recording cannot continue it (the file reached the
// volume's size limit, the cluster does not start at its sample 0, or the
// last cluster was not filled). A punch-in whose first cluster is the one
// where the last recording ended continues the last file (a re-punch).
// Closing a file builds the region that covers what was recorded and
// queues it with the engine, from where the controller puts it into the
// song. In stress-test mode the file is deleted instead.
//
// Every file a stream makes is added to the class-wide new-files map (the
// id paired with itself) until ResetNewFiles empties it.
//
// Threads: RecClust, Cue and Close run on the controller task, which runs
// the card callbacks; the region is built under the display's song
// semaphore. The new-files map is shared by all streams of that task.
#pragma once

#include <memory>

#include "audio/Playlist.h"
#include "model/FileID.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class AudioFile;
class FileMap;

class RecordStream {
public:
    // Bits of the region's fade flags.
    static constexpr unsigned kPunchInFlag = 1;
    static constexpr unsigned kPunchOutFlag = 2;
    static constexpr unsigned kFadeInFlag = 4;
    static constexpr unsigned kFadeOutFlag = 8;
    // A stream further than this from the engine's sample counts an error.
    static constexpr long long kDriftLimit = 500000;

    RecordStream();
    // Deletes an open file object without making a region.
    ~RecordStream();
    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;

    // The clock that stamps when a recording began (seconds since 1970);
    // null: the unit's clock. Tests put a clock of their own here.
    static void Clock(long (*clock)());

    // Makes the new-files map on first use and empties it.
    static void ResetNewFiles();
    // The files the streams made since the last reset (made on first use).
    static FileMap *NewFilesMap();

    void Track(int track) { this->track = track; }
    int Track() const { return track; }
    // The disk the next file goes to; forgets the last recording, so the
    // next punch-in cannot continue its file.
    void PrevDisk(unsigned char disk);
    unsigned char PrevDisk() const { return prevDisk; }
    // Closes the file being recorded, then moves to `sample`.
    void Cue(SampleNumber sample);
    // Whether a file is being recorded.
    bool IsOpen() const { return recFile != nullptr; }
    // Punch samples reported by the cards for the current region (0: none).
    void PunchInSample(SampleNumber sample) { punchInSample = sample; }
    void PunchOutSample(SampleNumber sample) { punchOutSample = sample; }
    SampleNumber PunchInSample() const { return punchInSample; }
    SampleNumber PunchOutSample() const { return punchOutSample; }
    // Where the cards stopped recording the current region (0: not known):
    // the punch-out sample before the edit grid rounds it.
    void RecordedEnd(SampleNumber sample) { recordedEnd = sample; }
    SampleNumber RecordedEnd() const { return recordedEnd; }
    // Takes one recorded cluster or one punch event (a silent entry); the
    // fade flags of a recorded cluster are cleared in the entry.
    void RecClust(Playlist *entry);
    // Finishes the file and its region, if one is open.
    void Close();

    FileID Fid() const { return fid; }
    SampleNumber Position() const { return position; }
    SampleNumber RegionStart() const { return regionStart; }
    SampleNumber StartOffset() const { return startOffset; }
    unsigned FadeFlags() const { return fadeFlags; }
    unsigned long LastCluster() const { return lastCluster; }
    FileID LastFid() const { return lastFid; }
    // The cluster a punch-in may record on into: the last cluster, while it
    // is still the last cluster of the last file (the file may have been
    // deleted or grown since); 0 when there is none.
    unsigned long ContinuableCluster() const;

private:
    // The steps of RecClust: a punch-out or punch-in event (a silent
    // entry), or a recorded cluster.
    void PunchOutEvent(const Playlist &entry);
    void PunchInEvent(const Playlist &entry);
    void StoreCluster(Playlist &entry);
    // Closes the open file when it has reached the volume's largest file,
    // or when the cluster does not continue it (`in` not 0, or the last
    // cluster not filled).
    void CloseAtFileEnd(unsigned long in);
    // Makes the file a new region records into on the stream's disk; logs
    // and counts a cluster of another disk or a file that cannot be made.
    void OpenTakeFile(ClusterID cluster, unsigned long in);
    // Appends the cluster to the open file; a refused cluster is logged and
    // counted, and closes the file (or discards it when nothing was
    // recorded into the region yet).
    void AddToTakeFile(ClusterID cluster, unsigned long out);
    bool Debug() const;
    // Counts one host-record error for the track's disk group.
    void CountError() const;
    void LogEntry(const Playlist &entry) const;
    // Re-opens the last file for a punch into its last cluster.
    void Repunch(const Playlist &entry);
    // Whether the file may take a cluster of `disk`; logs, counts and
    // closes the file when not.
    bool SameDisk(unsigned long disk);
    void DriftCheck();
    // The part of the open file's clusters that was recorded: a punch the
    // cards align to whole clusters records before the punch-in and
    // reports the clusters whole, so the region runs from the punch-in
    // to where the cards stopped recording. Its start, file offset and
    // length.
    struct Span {
        SampleNumber start, offset;
        long long length;
    };
    Span RecordedSpan() const;
    // Lets go of a file nothing was recorded into in this region, deleting
    // it when it was made for the region.
    void Discard(bool deleteFile);

    int track = 0;
    FileID fid;
    unsigned char prevDisk = 0;
    std::unique_ptr<AudioFile> recFile;
    SampleNumber position = SampleNumber(0);
    SampleNumber regionStart = SampleNumber(0);
    SampleNumber startOffset = SampleNumber(0);
    unsigned fadeFlags = 0;
    unsigned long lastOutSample = 0;
    unsigned long lastCluster = 0;
    FileID lastFid;
    SampleNumber lastRegionStart = SampleNumber(0);
    SampleNumber lastStartOffset = SampleNumber(0);
    SampleNumber punchInSample = SampleNumber(0);
    SampleNumber punchOutSample = SampleNumber(0);
    SampleNumber recordedEnd = SampleNumber(0);
    // The clock's second at the current region's punch-in (0: none came):
    // the origination time of the files the region records into.
    long punchClock = 0;
    // Whether the open file continues the last one (a re-punch).
    bool repunch = false;

    static FileMap *newFilesMap;
};
