// One project in memory: its settings (sample rate, timecode, sync,
// transport rolls, routing, display and tempo settings), the 48 region lists
// that are the tracks' audio, the track names, the locate points, the
// project and track notes, and up to 99 undo levels.
//
// A song is one fixed-size object: every array is inside it and nothing
// grows. It has no lock of its own and is changed on the controller task;
// the operations that add, remove, sort or renumber locate points hold the
// graphics facade's song semaphore because the main screen reads the points
// while it draws.
//
// Tracks, note lines, undo levels and list indexes count from 0 in every
// interface. Indexes outside their range read as empty (0, none, "") and
// are not stored.
#pragma once

#include <atomic>
#include <cstdint>

#include "model/ChannelMask.h"
#include "model/SampleNumber.h"
#include "rtx/ErrorCodes.h"

class Clipboard;
class ClusterMap;
class FileID;
class FileStream;
class FileMap;
class LocatePoint;
class NPEData;
class OffsetMap;
class RegionList;
class TrackMap;

// User locate points are renumbered 1, 2, 3, ... in time order after every
// addition and removal (built in: off).
extern int MORVA_autoRenumberLocatesFlag;

class Song {
public:
    static constexpr int kTracks = 48;
    static constexpr int kSlaveTracks = 192;
    static constexpr int kMaxPoints = 1296;
    static constexpr int kMaxUserPoint = 1296;
    static constexpr int kMultiMarkRanges = 99;
    static constexpr int kUndoLevels = 99;
    static constexpr int kNoteLines = 99;
    static constexpr int kTrackNotes = 96;
    static constexpr int kNoteSize = 256;
    static constexpr int kNameSize = 17;
    static constexpr int kReelSize = 9;
    static constexpr int kVersionSize = 9;
    static constexpr int kTrackNameSize = 17;
    static constexpr int kReservedBytes = 104;

    // Defaults that new songs take, read at construction.
    static long defSampleRate;
    static int defSmpteRate;
    static int defVideoRate;
    static int defAudioFormat;
    static unsigned long defStartMask;  // hours, minutes, seconds, frames from the top byte down
    static int defTimecodeFormat;
    static int defBiphaseRate;
    static int defFFOAOffset;
    static int defUndoDimension;
    static unsigned char defWaveNoiseFloor;
    static int defClusterFillRatio;

    static void DefaultSampleRate(long v) { defSampleRate = v; }
    static void DefaultSmpteRate(int v) { defSmpteRate = v; }
    static void DefaultVideoRate(int v) { defVideoRate = v; }
    static void DefaultAudioFormat(int v) { defAudioFormat = v; }
    static void DefaultStartMask(unsigned long v) { defStartMask = v; }
    static void DefaultTimecodeFormat(int v) { defTimecodeFormat = v; }
    static void DefaultBiphaseRate(int v) { defBiphaseRate = v; }
    static void DefaultFFOAOffset(int v) { defFFOAOffset = v; }
    // Kept within 1 to 99 like the song's own dimension.
    static void DefaultUndoDimension(int v) { defUndoDimension = ClampUndoDimension(v); }
    static void DefaultWaveNoiseFloor(unsigned char v) { defWaveNoiseFloor = v; }
    static void DefaultClusterFillRatio(int v) { defClusterFillRatio = v; }

    // Sync offset, an unused integer (callers pass 0) and the name.
    Song(SampleNumber syncOffset, int unused, const char *name);
    ~Song();
    Song(const Song &) = delete;
    Song &operator=(const Song &) = delete;

    // Empties the points, the audio and the undo levels; keeps the
    // settings, slave track names and notes. Non-zero also empties the
    // name, reel, version and track names.
    void Reset(int clearNames);

    // ---- settings ----------------------------------------------------------
    SampleNumber StartTime() const { return startTime; }
    void StartTime(SampleNumber s) { startTime = s; }
    long SampleRate() const { return sampleRate; }
    void SampleRate(long v) { sampleRate = int(v); }
    SampleNumber SyncOffset() const { return syncOffset; }
    void SyncOffset(SampleNumber s) { syncOffset = s; }
    int SyncSignFlag() const { return syncSignFlag; }
    void SyncSignFlag(int v) { syncSignFlag = v; }
    int SlaveSync() const { return slaveSync; }
    int PosSource() const { return posSource; }
    void PosSource(int v) { posSource = v; }
    // The counters on the animation task read the rate while the controller
    // recalls a project's settings, so it is read and written whole.
    int SmpteRate() const { return std::atomic_ref<int>(const_cast<int &>(smpteRate)).load(std::memory_order_relaxed); }
    void SmpteRate(int v) { std::atomic_ref<int>(smpteRate).store(v, std::memory_order_relaxed); }
    int VideoRef() const { return videoRef; }
    int FreewheelFrames() const { return freewheelFrames; }
    int VariSpeedFlag() const { return variSpeedFlag; }
    void VariSpeedFlag(int v) { variSpeedFlag = v; }
    int VariSpeedFactor() const { return variSpeedFactor; }
    void VariSpeedFactor(int v) { variSpeedFactor = v; }
    int PreRollFlag() const { return preRollFlag; }
    void PreRollFlag(int v) { preRollFlag = v; }
    int PreRoll() const { return preRoll; }
    void PreRoll(int v) { preRoll = v; }
    int PostRoll() const { return postRoll; }
    void PostRoll(int v) { postRoll = v; }
    int BiphaseRate() const { return biphaseRate; }
    int BiphaseBus() const { return biphaseBus; }
    int AudioFormat() const { return audioFormat; }
    void AudioFormat(int v) { audioFormat = v; }
    int DisplayMode() const { return displayMode; }
    void DisplayMode(int v) { displayMode = v; }
    unsigned char WaveFormFlag() const { return waveFormFlag; }
    void WaveFormFlag(unsigned char v) { waveFormFlag = v; }
    unsigned char WaveNoiseFloor() const { return waveNoiseFloor; }
    void WaveNoiseFloor(unsigned char v) { waveNoiseFloor = v; }
    unsigned char VertZoomLevel() const { return vertZoomLevel; }
    void VertZoomLevel(unsigned char v) { vertZoomLevel = v; }
    unsigned char VertZoomTopTrack() const { return vertZoomTopTrack; }
    void VertZoomTopTrack(unsigned char v) { vertZoomTopTrack = v; }
    unsigned long DamselModeUsed() const { return damselModeUsed; }
    void DamselModeUsed(unsigned long v) { damselModeUsed = uint32_t(v); }
    unsigned char FileFlattenMungeRatio() const { return (unsigned char)(fileFlattenMungeRatio & 0xFF); }
    void FileFlattenMungeRatio(unsigned char v) { fileFlattenMungeRatio = v; }
    unsigned long TheatreModeAction() const { return theatreModeAction; }
    void TheatreModeAction(unsigned long v) { theatreModeAction = uint32_t(v); }
    LogicalChannelMask ArmedTrackMask() const { return armedTrackMask; }
    void ArmedTrackMask(LogicalChannelMask m) { armedTrackMask = m; }
    int HorzZoomLevel() const { return horzZoomLevel; }
    void HorzZoomLevel(int v) { horzZoomLevel = v; }
    int AsynchronousPlayback() const { return asynchronousPlayback; }
    void AsynchronousPlayback(int v) { asynchronousPlayback = v; }
    int InputRouting(int track) const { return ValidTrack(track) ? inputRouting[track] : 0; }
    void InputRouting(int track, int v)
    {
        if (ValidTrack(track))
            inputRouting[track] = v;
    }
    int OutputRouting(int track) const { return ValidTrack(track) ? outputRouting[track] : -1; }
    void OutputRouting(int track, int v)
    {
        if (ValidTrack(track))
            outputRouting[track] = v;
    }
    int DigitalInLeft() const { return digitalInLeft; }
    void DigitalInLeft(int v) { digitalInLeft = v; }
    int DigitalInRight() const { return digitalInRight; }
    void DigitalInRight(int v) { digitalInRight = v; }
    int DigitalOutLeft() const { return digitalOutLeft; }
    void DigitalOutLeft(int v) { digitalOutLeft = v; }
    int DigitalOutRight() const { return digitalOutRight; }
    void DigitalOutRight(int v) { digitalOutRight = v; }
    int DigitalInAllTracksFlag() const { return digitalInAllTracksFlag; }
    void DigitalInAllTracksFlag(int v) { digitalInAllTracksFlag = v; }
    LogicalChannelMask DigitalInTracksPref() const { return digitalInTracksPref; }
    void DigitalInTracksPref(LogicalChannelMask m) { digitalInTracksPref = m; }
    int EightBusMode() const { return eightBusMode; }
    void EightBusMode(int v) { eightBusMode = v; }
    int StartMarkOffset() const { return startMarkOffset; }
    void StartMarkOffset(int v) { startMarkOffset = v; }
    int SlipSample(int track) const { return ValidTrack(track) ? slipSample[track] : 0; }
    void SlipSample(int track, int v)
    {
        if (ValidTrack(track))
            slipSample[track] = v;
    }
    int EndCount() const { return endCount; }
    void EndCount(int v) { endCount = v; }
    int BeatsPerTenMinutes() const { return beatsPerTenMinutes; }
    void BeatsPerTenMinutes(int v) { beatsPerTenMinutes = v; }
    int BeatsPerBar() const { return beatsPerBar; }
    void BeatsPerBar(int v) { beatsPerBar = v; }
    int BeatsPerWholeNote() const { return beatsPerWholeNote; }
    void BeatsPerWholeNote(int v) { beatsPerWholeNote = v; }
    // The tracks' audio; the setter only stores the pointer (the caller
    // decides what becomes of the list it replaces).
    ::RegionList *RegionList(int track) const { return ValidTrack(track) ? regionLists[track] : nullptr; }
    void RegionList(int track, ::RegionList *list)
    {
        if (ValidTrack(track))
            regionLists[track] = list;
    }

    // ---- names and notes ---------------------------------------------------
    const char *Name() const { return name; }
    const char *Reel() const { return reel; }
    const char *Version() const { return version; }
    // Fill with blanks, copy at most 16, 8 and 8 characters, terminate.
    void Name(const char *text);
    void Reel(const char *text);
    void Version(const char *text);
    const char *TrackName(int track) const;
    const char *SlaveTrackName(int track) const;
    // Tracks 0 to 47 (slave tracks 0 to 191); at most 16 characters; any
    // other index stores nothing and is logged.
    void TrackName(int track, const char *text);
    void SlaveTrackName(int track, const char *text);
    // Project note lines 0 to 98 and track notes 0 to 95: at most 255
    // characters, trailing blanks removed; other indexes store nothing and
    // are logged.
    const char *ProjNotes(int line) const;
    const char *TrackNotes(int track) const;
    void ProjNotes(int line, const char *text);
    void TrackNotes(int track, const char *text);

    // ---- whole-song queries ------------------------------------------------
    int HasAudio() const;
    bool IsEmpty() const { return numPoints == 0 && !HasAudio(); }
    SampleNumber SongStart() const;
    SampleNumber SongEnd() const;
    SampleNumber SongLength() const;
    int ContainsEdits() const;
    int ContainsSharedFiles() const;

    // 1 when every track's audio and every point can move by the signed
    // distance and stay on the engine's timeline.
    int CanMoveAudio(SampleNumber delta) const;
    // Moves every locate point and every track's regions; checks nothing.
    void MoveAudio(SampleNumber delta);
    void InitStartTime();

    // Takes `count` tracks from `first` and the locate points of `other`.
    // err::NoError when merged; err::AudioFormatMismatch or
    // err::SampleRateMismatch when refused, and then neither song has
    // changed.
    err::Code Consolidate(Song *other, int count, int first);

    // ---- file bookkeeping over every region list ---------------------------
    void AdjustFileOffset(OffsetMap *map, SampleNumber a, SampleNumber b);
    void ShareAllFiles(FileMap *map);
    // 1 when any live list, or any in-use undo level other than skipLevel
    // (its lists and clipboard), uses the file.
    int IsFileUsed(const FileID &file, int skipLevel) const;
    void MapMerge(OffsetMap *map, SampleNumber from, SampleNumber to) const;
    // Rewrites the files of `count` tracks from `first` (tracks outside
    // 0 to 47 are skipped): the live lists, the same tracks of every level
    // in use, then every level's clipboard with the same range, in use or
    // not. The map's local track is the list's track while it works on it
    // and -1 at the end. Rewriting cannot fail: always err::NoError.
    err::Code Map(FileMap *map, int count, int first);
    // Marks the clusters of every live list, then of the lists and
    // clipboard of every level in use; stops at the first non-zero status.
    err::Code MarkRegions(ClusterMap *map) const;
    // Adds every file of the live lists, the lists of every level in use
    // and their clipboards to the track map under the list's track.
    void ListFiles(TrackMap *map) const;

    // ---- locate points -----------------------------------------------------
    // Takes over the point; refused (logged "NULL POINT!", the point stays
    // the caller's) when null or when the list is full. 1 when taken.
    int AddPoint(LocatePoint *point);
    void RemovePoint(int id, int type);
    void RemoveAllPoints();
    void SortPoints();
    void RenumberAll();
    // RenumberAll without the semaphore and without sorting, for callers
    // that hold the semaphore and have sorted.
    void AutoRenumberAll();
    int NumPoints() const { return numPoints; }
    LocatePoint *SortedPoint(int index) { return Index2Point(index); }
    LocatePoint *Index2Point(int index) const { return index >= 0 && index < numPoints ? points[index] : nullptr; }
    LocatePoint *Point(int id, int type) const;
    int PointIndex(int id, int type) const;
    LocatePoint *MultiInPoint(int range) const { return Point(MultiMarkInPointID(range), -1); }
    LocatePoint *MultiOutPoint(int range) const { return Point(MultiMarkOutPointID(range), -2); }
    int MultiInIndex(int range) const { return PointIndex(MultiMarkInPointID(range), -1); }
    int MultiOutIndex(int range) const { return PointIndex(MultiMarkOutPointID(range), -2); }
    int NextMultiMarkRange(int range) const;
    int NumUserPoints() const;
    int NextFreePoint() const;
    int NextFreeMultiIn() const;
    int NextFreeMultiOut() const;
    int NearestIndex(SampleNumber position) const;
    LocatePoint *NearestPoint(SampleNumber position) const { return Index2Point(NearestIndex(position)); }

    // Sort order of two list entries (pointers to LocatePoint pointers): by
    // position, then by number; -1, 0 or 1.
    static int ComparePoint(const void *a, const void *b);
    static bool IsNameablePoint(int id, int type) { return id > 0 && type == 0; }
    static bool IsReservedName(int id, int type) { return id >= -9 && id <= -1 && type == 0; }
    static bool IsEditablePoint(int id, int type) { return !(id <= -5 && type == 0); }
    static const char *ReservedName(int id);
    static int ReservedNameWidth(int id);
    static int MultiMarkInPointID(int range) { return range > 0 ? 2 * range + 99 : 0; }
    static int MultiMarkOutPointID(int range) { return range > 0 ? 2 * range + 100 : 0; }
    static int MultiMarkInID(int id) { return id > 1 ? (id - 99) / 2 : 0; }
    static int MultiMarkOutID(int id) { return id > 1 ? (id - 100) / 2 : 0; }

    // ---- record forms --------------------------------------------------------
    // The song's part of a project file. `count` tracks from `first` are
    // written as the file's tracks 1, 2, ... and read back into `first` and
    // the tracks after it; `group` is handed to the region-list readers.
    // Each returns 0 or the first non-zero status. The writers go on past
    // a failed undo section and return its status when the rest succeeded;
    // the readers keep the levels read so far and leave the undo section's
    // status to UndoStatus(), so that the project still loads. Counts
    // and indexes that a file holds beyond what the song can take give
    // err::DataCorrupted.
    err::Code Export(FileStream *stream, int count, int first, int withAudio, int largestUndo) const;
    err::Code Write(FileStream *stream, int count, int first) const;
    err::Code Import(FileStream *stream, int count, int first, int group, int largestUndo);
    err::Code Read(FileStream *stream, int count, int first, int group);
    // The undo section alone.
    err::Code ExportUndo(FileStream *stream, int count, int first, int largest) const;
    err::Code WriteUndo(FileStream *stream, int count, int first) const;
    err::Code ImportUndo(FileStream *stream, int count, int first, int group, int largest);
    err::Code ReadUndo(FileStream *stream, int listVersion, int count, int first, int group, int largest);
    // The status of the undo section of the last record written or read
    // (err::NoError when it succeeded or was not there).
    err::Code UndoStatus() const { return undoStatus; }

    // ---- undo levels -------------------------------------------------------
    int UndoFormat() const { return undoFormat; }
    int UndoDimension() const { return undoDimension; }
    // Kept within 0 to 99; 0 turns undo off (the controller then uses level
    // 0 during each edit and empties it again). Records keep 1 to 99.
    void UndoDimension(int n) { undoDimension = n < 0 ? 0 : n > kUndoLevels ? kUndoLevels : n; }
    int UndoLevel() const { return undoLevel; }
    void UndoLevel(int level)
    {
        if (ValidLevel(level))
            undoLevel = level;
    }
    int UndoOperation(int level) const { return ValidLevel(level) ? undoOperation[level] : 0; }
    void UndoOperation(int level, int op)
    {
        if (ValidLevel(level))
            undoOperation[level] = op;
    }
    int UndoFlag(int level) const { return ValidLevel(level) ? undoFlag[level] : 0; }
    void UndoFlag(int level, int flag)
    {
        if (ValidLevel(level))
            undoFlag[level] = flag;
    }
    SampleNumber UndoCurSample(int level) const
    {
        return ValidLevel(level) ? undoCurSample[level] : SampleNumber(SampleNumber::ZeroBias());
    }
    void UndoCurSample(int level, SampleNumber s)
    {
        if (ValidLevel(level))
            undoCurSample[level] = s;
    }
    ::RegionList *UndoList(int level, int track) const
    {
        return ValidLevel(level) && ValidTrack(track) ? undoLists[level][track] : nullptr;
    }
    void UndoList(int level, int track, ::RegionList *list)
    {
        if (ValidLevel(level) && ValidTrack(track))
            undoLists[level][track] = list;
    }
    // Physical mask of the tracks that have a list at the level.
    PhysicalChannelMask UndoMask(int level) const;
    // Empties one level: its lists, clipboard and edit parameters.
    void UndoReset(int level);
    // The level's clipboard or edit parameters, made on first use; none
    // when they cannot be made.
    Clipboard *UndoClip(int level);
    NPEData *UndoNPE(int level);
    // Name of an operation code 1 to 13 ("RECORD" ... "PITCH"); none for 0
    // and unknown codes, or "?UNKNOWN?" when `unknown` is non-zero.
    static const char *GetUndoName(int operation, int unknown);
    const char *UndoName(int level, int unknown) const { return GetUndoName(UndoOperation(level), unknown); }
    static int ClampUndoDimension(int n) { return n < 1 ? 1 : n > kUndoLevels ? kUndoLevels : n; }

    // The levels the undo writers put in a file, in file order: the saved
    // levels (operation set, not undone) from the oldest to the newest
    // around the ring, without the surplus of oldest levels beyond
    // `largest` (a negative `largest` writes all). Fills `order` and
    // returns the count.
    int UndoWriteOrder(int largest, int order[kUndoLevels]) const;

    // The undo readers' placement of `count` levels read from a file, of
    // which at most `largest` are kept. For each level `readLevel` reads one
    // level's record into level UndoLevel() and returns a status; the
    // oldest surplus levels are reset as they are read, so the kept ones
    // run from level 0 upwards and UndoLevel ends at the newest. Stops at
    // the first non-zero status, logs it and returns it. A count beyond the
    // ring is cut to the ring; a ring larger than `largest` shrinks to it.
    using UndoLevelReader = err::Code (*)(Song *song, int level, void *context);
    err::Code ReadUndoLevels(int count, int largest, UndoLevelReader readLevel, void *context);

private:
    static bool ValidTrack(int t) { return t >= 0 && t < kTracks; }
    // Visits the fields of the "Song" and "MTMCounter" records in file
    // order (SongRecord.cpp).
    template <class V>
    void VisitSettings(V &v);
    template <class V>
    void VisitCounter(V &v);
    template <class V>
    void VisitTracks(V &v, int count, int first, bool withAudio);
    template <class V>
    void VisitRecord(V &v, int count, int first, bool withAudio, uint32_t &points);
    err::Code ReadNotes(FileStream *stream);
    err::Code WriteNotes(FileStream *stream) const;
    err::Code ReadUndoLevel(FileStream *stream, int level, int count, int first, int group, int listVersion,
                            int npeVersion);
    err::Code PutUndo(FileStream *stream, int count, int first, int largest) const;
    static bool ValidLevel(int l) { return l >= 0 && l < kUndoLevels; }
    void MakeRegionLists();
    void DestroyRegionLists();
    void SortPointsLocked();
    void RenumberUserPoints();
    bool HasOrdinaryPoint(int id) const;
    int NextFreeMulti(int type) const;

    SampleNumber startTime;
    int sampleRate;
    SampleNumber syncOffset;
    int syncSignFlag = 0;
    int slaveSync = 0;
    int posSource;
    int smpteRate;
    int videoRef;
    int smpteLockSpeed = 1;
    int freewheelFrames = 0;
    int variSpeedFlag = 0;
    int variSpeedFactor = 0;
    int preRollFlag = 0;
    int preRoll = 2;
    int postRoll = 2;
    int biphaseRate = 2;
    int biphaseBus = 0;
    int audioFormat;
    int displayMode = 0;
    char name[kNameSize];
    char reel[kReelSize];
    char version[kVersionSize];
    LocatePoint *points[kMaxPoints] = {};
    int numPoints = 0;
    ::RegionList *regionLists[kTracks] = {};
    char trackName[kTracks][kTrackNameSize];
    char slaveTrackName[kSlaveTracks][kTrackNameSize];
    uint8_t waveFormFlag = 0;
    uint8_t waveNoiseFloor;
    uint8_t vertZoomLevel = 5;
    uint8_t vertZoomTopTrack = 0;
    uint32_t damselModeUsed = 0;
    uint32_t fileFlattenMungeRatio;
    uint32_t theatreModeAction = 0;
    LogicalChannelMask armedTrackMask;
    int horzZoomLevel = 5;
    int asynchronousPlayback = 0;
    unsigned char reserved[kReservedBytes] = {};
    int inputRouting[kTracks];
    int outputRouting[kTracks];
    int digitalInLeft = 0;
    int digitalInRight = 1;
    int digitalOutLeft = 0;
    int digitalOutRight = 1;
    int digitalInAllTracksFlag = 1;
    LogicalChannelMask digitalInTracksPref;
    int eightBusMode = 0;
    int startMarkOffset;
    int slipSample[kTracks] = {};
    int endCount = 0;
    int beatsPerTenMinutes = 1200;
    int beatsPerBar = 4;
    int beatsPerWholeNote = 4;
    uint32_t unused[4] = {};
    int undoFormat = 256;
    int undoDimension;
    int undoLevel = 0;
    int undoOperation[kUndoLevels] = {};
    int undoFlag[kUndoLevels] = {};
    SampleNumber undoCurSample[kUndoLevels];
    ::RegionList *undoLists[kUndoLevels][kTracks] = {};
    NPEData *undoNPE[kUndoLevels] = {};
    Clipboard *undoClip[kUndoLevels] = {};
    char projNotes[kNoteLines][kNoteSize];
    char trackNotes[kTrackNotes][kNoteSize];
    mutable err::Code undoStatus = err::NoError;
};
