// The edit clipboard: the material of each physical track that cut, copy and
// import put there and paste takes, plus the crossfade material kept in two
// sets of group lists. The clipboard owns every list it points to; a null
// pointer means no list. The system record owns the live clipboard and
// every undo level of a song a copy.
//
// Threads: the controller task owns the lists and every field. The one
// thing other tasks may read is `TrackMask()`, the lights' clip mask: it is
// a single word published after every change of the lists, so a reader sees
// the mask before or after a change, never a list being replaced.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class ClusterMap;
class FileID;
class FileMap;
class FileStream;
class OffsetMap;
class RegionList;
class TrackMap;

class Clipboard {
public:
    static constexpr int kTracks = 48;

    Clipboard() = default;
    ~Clipboard();
    Clipboard(const Clipboard &) = delete;
    Clipboard &operator=(const Clipboard &) = delete;

    // Destroys every list (regions first, then the list) and both sets of
    // group lists; the length becomes `length`, the reference delta 0, and
    // the source fields their empty values (project -1, rate 0, format 2,
    // no crossfade data). The reserved words keep their values.
    void Reset(SampleNumber length);
    void ResetGroups();

    // Stored pointers; a replaced list is not freed. Indexes outside the
    // tracks and sets read as none and store nothing.
    RegionList *List(int track) const { return track >= 0 && track < kTracks ? lists[track] : nullptr; }
    void List(int track, RegionList *list)
    {
        if (track >= 0 && track < kTracks) {
            lists[track] = list;
            PublishMask();
        }
    }
    RegionList *GroupList(int set, int track) const
    {
        return set >= 0 && set < 2 && track >= 0 && track < kTracks ? groupLists[set][track] : nullptr;
    }
    void GroupList(int set, int track, RegionList *list)
    {
        if (set >= 0 && set < 2 && track >= 0 && track < kTracks)
            groupLists[set][track] = list;
    }
    SampleNumber Length() const { return clipLength; }
    void Length(SampleNumber s) { clipLength = s; }
    SampleNumber RefDelta() const { return refDelta; }
    void RefDelta(SampleNumber s) { refDelta = s; }
    int SourceProjNum() const { return sourceProjNum; }
    void SourceProjNum(int v) { sourceProjNum = v; }
    int SourceSampleRate() const { return sourceSampleRate; }
    void SourceSampleRate(int v) { sourceSampleRate = v; }
    int SourceAudioFormat() const { return sourceAudioFormat; }
    void SourceAudioFormat(int v) { sourceAudioFormat = v; }
    int HasExtraXfadeData() const { return hasExtraXfadeData; }
    void HasExtraXfadeData(int v) { hasExtraXfadeData = v; }
    // Where the clipboard's overview byte 0 lies against the source
    // track's 512-sample level grid: the clip's time zero less the start of
    // the track's level the copy took for that byte, -511 to 255 samples.
    // A load of the clipboard's levels from the volume places each cluster
    // on that grid, so it lands where the copy put the cluster's levels.
    // Kept in the record's first reserved word (its text key stays
    // "Unused1"); records written before it hold 0, the phase of a copy on
    // the grid, and load as they always did. Reset leaves it as it is.
    int OverviewPhase() const { return overviewPhase; }
    void OverviewPhase(int phase) { overviewPhase = phase; }
    unsigned long Unused2() const { return unused2; }

    bool IsOwnedBy(int project) const { return sourceProjNum == project; }
    // The physical tracks that have a list (empty lists included), as last
    // published; safe to call from any task.
    PhysicalChannelMask TrackMask() const;

    // File bookkeeping over the lists and then the group lists.
    void AdjustFileOffset(OffsetMap *map, SampleNumber a, SampleNumber b);
    void ShareAllFiles(FileMap *map);
    bool IsFileUsed(const FileID &file) const;
    void MapMerge(OffsetMap *map, SampleNumber from, SampleNumber to) const;
    // Rewrites the files of the lists and group lists of `count` tracks
    // from `first` (tracks outside 0 to 47 are skipped), telling the map
    // each list's track first. A null map or no tracks does nothing.
    void Map(FileMap *map, int count, int first);
    // Marks the clusters of every list (a null map marks nothing):
    // err::NoError, or the first failure of a list's marking (err::NoMemory,
    // err::InvalidCluster, err::FileNotFound), after which no further list
    // is marked.
    err::Code MarkRegions(ClusterMap *map) const;
    // Adds the files of every list to the track map under its track.
    void ListFiles(TrackMap *map) const;

    // ---- undo copies ---------------------------------------------------------
    // Each list has exactly one owner afterwards, and nothing leaks:
    // SaveUndo gives the level duplicates of every list (destroying the
    // lists the level held); SwapUndo exchanges lists and fields; GetUndo
    // moves the level's lists here (destroying this clipboard's own) and
    // leaves the level without lists. A null level is logged.
    void SaveUndo(Clipboard *level) const;
    void SwapUndo(Clipboard *level);
    void GetUndo(Clipboard *level);

    // ---- record forms ----------------------------------------------------------
    // count tracks from first are written as tracks 0 to count - 1 of the
    // record and read back into first and the tracks after it; group is
    // handed to the region-list readers. Each returns err::NoError or the
    // first failure and stops there: the stream's own (err::FileWriteError,
    // err::FileReadError, err::EndOfFile), a field or region that cannot be
    // read (err::DataCorrupted and the region list's codes), or
    // err::NoMemory when a list cannot be made. A failed read leaves the
    // lists read before the failure in place; the rest are empty.
    err::Code Import(FileStream *stream, int count, int first, int group);
    err::Code Read(FileStream *stream, int version, int count, int first, int group);
    err::Code Export(FileStream *stream, int count, int first) const;
    err::Code Write(FileStream *stream, int count, int first) const;

private:
    // Stores the tracks that have a list as one word (track t in bit t) for
    // `TrackMask()`; called after every change of `lists`.
    void PublishMask();
    template <class Visit>
    void ForEachList(Visit visit) const;
    // The same with each list's track; stops at the first visit that
    // returns a failure and returns it.
    template <class Visit>
    err::Code ForEachTrackList(int from, int to, Visit visit) const;
    PhysicalChannelMask ClipMask(int count, int first) const;
    void KeepPhaseInRange();
    // The "ClipState" fields in file order (Clipboard.cpp).
    template <class V>
    void VisitState(V &v);
    err::Code WriteRecord(FileStream *stream, int count, int first, bool binary) const;
    template <class ReadList>
    err::Code ReadLists(FileStream *stream, PhysicalChannelMask mask, int count, int first, ReadList readList,
                        const char *failure);

    int32_t sourceProjNum = -1;
    int32_t sourceSampleRate = 0;
    int32_t sourceAudioFormat = 2;
    int32_t hasExtraXfadeData = 0;
    int32_t overviewPhase = 0;
    uint32_t unused2 = 0;
    RegionList *lists[kTracks] = {};
    SampleNumber clipLength = 0;
    SampleNumber refDelta = 0;
    RegionList *groupLists[2][kTracks] = {};
    std::atomic<uint64_t> publishedMask{0};
};
