/*
 * Keeps one project's tracks, names, notes, locate points and undo history, and passes work on
 * audio files down to the region lists that refer to them. The file methods walk the track lists,
 * then the undo levels that hold an operation, then the clipboards; a new holder of regions must
 * join each walk or its files would be missed. A list pointer may be null, after a failed
 * allocation or once Consolidate has taken the list, so the walks test each one. Timeline
 * positions are biased in memory, while lengths and offsets are not.
 */
#include "model/Song.h"

#include <cstring>
#include <new>

#include "audio/Audio.h"
#include "audio/SMPTE.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/Clipboard.h"
#include "model/FileMap.h"
#include "model/LocatePoint.h"
#include "model/RegionList.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"

// The defaults are copied when a song is constructed; changing one later does not alter songs that
// exist already, apart from defStartMask, which InitStartTime reads whenever it runs.
long Song::defSampleRate = 48000;
int Song::defSmpteRate = 5;
int Song::defVideoRate = 0;
int Song::defAudioFormat = 0;
// Packs the start timecode one byte each, hours highest, then minutes, seconds and frames:
// 0x01000000 is one hour.
unsigned long Song::defStartMask = 0;
int Song::defTimecodeFormat = 1;
int Song::defBiphaseRate = 0;
int Song::defFFOAOffset = 786432;
int Song::defUndoDimension = 10;
unsigned char Song::defWaveNoiseFloor = 2;
int Song::defClusterFillRatio = 85;

namespace {

// Fills a fixed name field with blanks and copies at most size - 1
// characters followed by the terminator.
void SetFixedName(char *field, size_t size, const char *text)
{
    // The blanks behind the terminator stay in the field: "AB" in 8 bytes is the two letters, a
    // zero and five blanks. The text must not lie inside the field itself, since it would be wiped
    // here before it is copied. Null text gives an empty name.
    std::memset(field, ' ', size);
    size_t len = text ? strnlen(text, size - 1) : 0;
    if (len)
        std::memcpy(field, text, len);
    field[len] = 0;
}

// Copies at most 255 characters into a 256-byte note and removes the
// trailing blanks.
void SetNote(char *note, const char *text)
{
    size_t len = text ? strnlen(text, Song::kNoteSize - 1) : 0;
    if (len)
        std::memcpy(note, text, len);
    // The length test stops the loop on a note of blanks only, which becomes empty. Bytes behind
    // the new terminator keep their old contents.
    while (len > 0 && note[len - 1] == ' ')
        --len;
    note[len] = 0;
}

void DestroyList(RegionList *&list)
{
    // Clearing the caller's pointer lets the same slot be destroyed again or refilled without a
    // second delete.
    if (list) {
        list->DestroyAll();
        delete list;
        list = nullptr;
    }
}

RegionList *NewList()
{
    // A failed allocation returns null instead of throwing, and the track is then left without a
    // list.
    RegionList *list = new (std::nothrow) RegionList(10);
    if (!list)
        RTXDebug::Printf("NO REGIONLIST!\n");
    else
        list->DebugFlag(1);
    return list;
}

}  // namespace

// Settings come from the static defaults; a sample rate, noise floor or fill ratio of 0 is
// replaced by 48000, 2 or 85. The start time is only a placeholder until InitStartTime runs at the
// end, when the sample rate and timecode rate it reads are set.
Song::Song(SampleNumber sync, int, const char *songName)
    : startTime(SampleNumber::ZeroBias()), sampleRate(defSampleRate ? int(defSampleRate) : 48000), syncOffset(sync),
      posSource(defTimecodeFormat), smpteRate(defSmpteRate), videoRef(defVideoRate), audioFormat(defAudioFormat),
      waveNoiseFloor(defWaveNoiseFloor ? defWaveNoiseFloor : 2),
      fileFlattenMungeRatio(uint32_t(defClusterFillRatio ? defClusterFillRatio : 85)), startMarkOffset(defFFOAOffset),
      undoDimension(ClampUndoDimension(defUndoDimension))
{
    digitalInTracksPref.MakeInvalid();
    Name(songName);
    Reel("");
    Version("");
    MakeRegionLists();
    for (int t = 0; t < kTracks; ++t) {
        SetFixedName(trackName[t], kTrackNameSize, "");
        // Inputs repeat after 24 tracks, but outputs do not: track index 25 gets input 1 and
        // output -1.
        inputRouting[t] = t % 24;
        outputRouting[t] = t < 24 ? t : -1;
    }
    for (auto &n : slaveTrackName)
        SetFixedName(n, kTrackNameSize, "");
    // Zero on the timeline is held in its biased form, as other positions in memory are.
    for (auto &s : undoCurSample)
        s = SampleNumber::ZeroBias();
    for (auto &n : projNotes)
        std::memset(n, 0, kNoteSize);
    for (auto &n : trackNotes)
        std::memset(n, 0, kNoteSize);
    if (theGrafix)
        vertZoomLevel = theGrafix->DefaultVertZoom();
    if (MORVA_grafixWaveFlag) {
        RTXDebug::Printf("Song recorded with waveform flag on\n");
        waveFormFlag = 1;
    }
    InitStartTime();
}

Song::~Song()
{
    RemoveAllPoints();
    DestroyRegionLists();
    // Goes through all kUndoLevels and not just undoDimension, because a level out of use can
    // still hold a clipboard.
    for (int level = 0; level < kUndoLevels; ++level)
        UndoReset(level);
}

void Song::MakeRegionLists()
{
    // Overwrites the pointers without freeing them, so the slots must hold no lists when this is
    // called.
    for (auto &list : regionLists)
        list = NewList();
}

void Song::DestroyRegionLists()
{
    for (auto &list : regionLists)
        DestroyList(list);
}

// Drops the audio, locate points and undo history but leaves notes, routing and rates alone; names
// go only when clearNames is set. Each track gets a new empty list, so the song can be used again
// at once.
void Song::Reset(int clearNames)
{
    if (clearNames) {
        Name("");
        Reel("");
        Version("");
    }
    RemoveAllPoints();
    for (int t = 0; t < kTracks; ++t) {
        DestroyList(regionLists[t]);
        regionLists[t] = NewList();
        if (clearNames)
            SetFixedName(trackName[t], kTrackNameSize, "");
    }
    for (int level = 0; level < kUndoLevels; ++level)
        UndoReset(level);
    undoLevel = 0;
    for (int &s : slipSample)
        s = 0;
}

// ---- names and notes ---------------------------------------------------------

void Song::Name(const char *text) { SetFixedName(name, kNameSize, text); }
void Song::Reel(const char *text) { SetFixedName(reel, kReelSize, text); }
void Song::Version(const char *text) { SetFixedName(version, kVersionSize, text); }

// A track out of range reads as an empty string, so callers need no null test.
const char *Song::TrackName(int track) const { return ValidTrack(track) ? trackName[track] : ""; }

const char *Song::SlaveTrackName(int track) const
{
    return track >= 0 && track < kSlaveTracks ? slaveTrackName[track] : "";
}

void Song::TrackName(int track, const char *text)
{
    if (!ValidTrack(track)) {
        // Messages count tracks from 1, while the index counts from 0.
        RTXDebug::Printf("TrackName %d out of range\n", track + 1);
        return;
    }
    SetFixedName(trackName[track], kTrackNameSize, text);
}

void Song::SlaveTrackName(int track, const char *text)
{
    if (track < 0 || track >= kSlaveTracks) {
        RTXDebug::Printf("SlaveTrackName %d out of range\n", track + 1);
        return;
    }
    SetFixedName(slaveTrackName[track], kTrackNameSize, text);
}

const char *Song::ProjNotes(int line) const { return line >= 0 && line < kNoteLines ? projNotes[line] : ""; }

// Track notes have their own limit, kTrackNotes, separate from the number of tracks.
const char *Song::TrackNotes(int track) const { return track >= 0 && track < kTrackNotes ? trackNotes[track] : ""; }

void Song::ProjNotes(int line, const char *text)
{
    if (line < 0 || line >= kNoteLines) {
        RTXDebug::Printf("ProjNotes %d out of range\n", line + 1);
        return;
    }
    SetNote(projNotes[line], text);
}

void Song::TrackNotes(int track, const char *text)
{
    if (track < 0 || track >= kTrackNotes) {
        RTXDebug::Printf("TrackNotes %d out of range\n", track + 1);
        return;
    }
    SetNote(trackNotes[track], text);
}

// ---- whole-song queries --------------------------------------------------------

int Song::HasAudio() const
{
    for (const ::RegionList *list : regionLists)
        if (list && !list->IsEmpty())
            return 1;
    return 0;
}

SampleNumber Song::SongStart() const
{
    // Starts at the far end so that the first list found lowers it. A song without audio returns
    // BeyondEndOfTime, so HasAudio should be asked before the result is used as a position.
    SampleNumber start = SampleNumber::BeyondEndOfTime();
    for (const ::RegionList *list : regionLists)
        if (list && !list->IsEmpty())
            start.Min(list->StartSample());
    return start;
}

SampleNumber Song::SongEnd() const
{
    // Without audio this stays 0, which lies below the biased zero of the timeline.
    SampleNumber end = 0;
    for (const ::RegionList *list : regionLists)
        if (list && !list->IsEmpty())
            end.Max(list->EndSample());
    return end;
}

SampleNumber Song::SongLength() const
{
    // Tested first because the start and end of an empty song would subtract to a large negative
    // number.
    if (!HasAudio())
        return 0;
    // The end sample belongs to the song: a start of 100 and an end of 199 make 100 samples.
    return SampleNumber((long long)SongEnd() - (long long)SongStart() + 1);
}

int Song::ContainsEdits() const
{
    for (const ::RegionList *list : regionLists)
        if (list && list->ContainsEdits())
            return 1;
    return 0;
}

int Song::ContainsSharedFiles() const
{
    for (const ::RegionList *list : regionLists)
        if (list && list->ContainsSharedFiles())
            return 1;
    return 0;
}

int Song::CanMoveAudio(SampleNumber delta) const
{
    // With no audio there is nothing that could pass a limit.
    if (!HasAudio())
        return 1;
    SampleNumber start = SongStart(), end = SongEnd();
    int ok;
    // Only the edge that leads the move can cross a limit, so one test is enough for each
    // direction.
    if ((long long)delta < 0) {
        // The first sample must stay above the timeline's zero; with audio starting 100 samples
        // after it, a move of -99 passes and one of -100 is refused.
        ok = (long long)start + (long long)delta > SampleNumber::ZeroBias();
    } else {
        // Without an engine the provisional limit of a new engine holds.
        long long last = theRI8 ? (long long)theRI8->LastValidSample() : RI8::kProvisionalLastValidSample;
        ok = (long long)end + (long long)delta < last;
    }
    if (!ok)
        RTXDebug::Printf("Can'tMoveAudio: deltaSamples=%09llxH start=%09llxH end=%09llxH\n",
                         (unsigned long long)(long long)delta, (unsigned long long)(long long)start,
                         (unsigned long long)(long long)end);
    return ok;
}

// Moves the locate points by the same amount as the regions, so marks stay on the audio they
// belong to. No limit is tested here, so ask CanMoveAudio first. Undo lists are not moved.
void Song::MoveAudio(SampleNumber delta)
{
    for (int i = 0; i < numPoints; ++i) {
        SampleNumber s = points[i]->SongOffset();
        s += (long long)delta;
        points[i]->SongOffset(s);
    }
    for (::RegionList *list : regionLists)
        if (list)
            list->MoveRegions(delta);
}

void Song::InitStartTime()
{
    SMPTE start((unsigned char)(defStartMask >> 24), (unsigned char)(defStartMask >> 16),
                (unsigned char)(defStartMask >> 8), (unsigned char)defStartMask, 0, smpteRate);
    // The start time is counted in samples of one track, so the song's rate is divided by the
    // interleave factor. At 96000 with a factor of 2, one hour at 30 frames a second is 3600 times
    // 48000, or 172,800,000 samples, before the bias is added. Without an audio interface, or with
    // a factor of 0, the rate is used whole.
    unsigned long factor = theAudio ? theAudio->InterleaveFactor((unsigned long)sampleRate) : 1;
    if (factor == 0)
        factor = 1;
    long rate = sampleRate > 0 ? long(sampleRate / long(factor)) : 0;
    startTime = SampleNumber(start.GetSample((unsigned long)rate)).Bias();
}

// Merges another song into this one. Locate points are copied, but region lists and undo lists are
// handed over, so other gives up its audio on those tracks and should not be used as a complete
// song afterwards. A null song or this song itself is accepted and changes nothing.
err::Code Song::Consolidate(Song *other, int count, int first)
{
    if (!other || other == this)
        return err::NoError;
    // Both mismatches are refused before anything changes: audio of another
    // rate would play at the wrong speed in this project.
    if (other->audioFormat != audioFormat)
        return err::AudioFormatMismatch;
    if (other->sampleRate != sampleRate)
        return err::SampleRateMismatch;

    for (int i = 0; i < other->numPoints; ++i) {
        const LocatePoint *p = other->points[i];
        if (numPoints >= kMaxPoints)
            break;
        const LocatePoint *near = NearestPoint(p->SongOffset());
        // A position that already has a point here keeps it, and the incoming one is dropped.
        if (near && (long long)near->SongOffset() == (long long)p->SongOffset())
            continue;
        int id = p->ID();
        // When the number is taken, a point with a negative ID is dropped because this song's own
        // takes precedence, while an ordinary one is given a free number.
        if (HasOrdinaryPoint(id)) {
            if (id < 0)
                continue;
            id = NextFreePoint();
        }
        AddPoint(new LocatePoint(p->SongOffset(), id, p->Name(), 0));
    }

    if (first < 0)
        first = 0;
    // Compares with the tracks left instead of adding first, so a huge count cannot overflow. A
    // negative first has been raised to 0 without shortening count: -2 and 5 cover tracks 0 to 4.
    int end = count > kTracks - first ? kTracks : first + count;
    int levels = other->undoDimension;
    for (int t = first; t < end; ++t) {
        TrackName(t, other->trackName[t]);
        slipSample[t] = other->slipSample[t];
        // This track's old list is destroyed before its slot is overwritten, or it would leak.
        DestroyList(regionLists[t]);
        regionLists[t] = other->regionLists[t];
        // Clearing the source hands over ownership; otherwise both songs would delete the same
        // list.
        other->regionLists[t] = nullptr;
        // The undo lists move with their track, one for each level within the other song's undo
        // dimension.
        for (int level = 0; level < levels; ++level) {
            DestroyList(undoLists[level][t]);
            undoLists[level][t] = other->undoLists[level][t];
            other->undoLists[level][t] = nullptr;
        }
    }
    return err::NoError;
}

// ---- file bookkeeping ----------------------------------------------------------

void Song::AdjustFileOffset(OffsetMap *map, SampleNumber a, SampleNumber b)
{
    for (::RegionList *list : regionLists)
        if (list)
            list->AdjustFileOffset(map, a, b);
    for (int level = 0; level < undoDimension; ++level) {
        // Undo lists count only while their level holds an operation.
        if (undoOperation[level])
            for (::RegionList *list : undoLists[level])
                if (list)
                    list->AdjustFileOffset(map, a, b);
    }
    // Every level's clipboard, in use or not: a level can be brought back
    // into use with its clipboard as it stands.
    for (Clipboard *clip : undoClip)
        if (clip)
            clip->AdjustFileOffset(map, a, b);
}

void Song::ShareAllFiles(FileMap *map)
{
    for (::RegionList *list : regionLists)
        if (list)
            list->ShareAllFiles(map);
    for (int level = 0; level < undoDimension; ++level) {
        if (!undoOperation[level])
            continue;
        for (::RegionList *list : undoLists[level])
            if (list)
                list->ShareAllFiles(map);
        // Unlike AdjustFileOffset, this reaches only the clipboards of levels that hold an
        // operation.
        if (undoClip[level])
            undoClip[level]->ShareAllFiles(map);
    }
}

// Answers whether a region in the tracks, the undo lists or their clipboards still refers to the
// file. One undo level can be left out through skipLevel, to learn whether the file would still be
// needed without it; a number that matches no level, such as -1, leaves none out.
int Song::IsFileUsed(const FileID &file, int skipLevel) const
{
    for (const ::RegionList *list : regionLists)
        if (list && list->IsFileUsed(file))
            return 1;
    for (int level = 0; level < undoDimension; ++level) {
        if (!undoOperation[level] || level == skipLevel)
            continue;
        for (const ::RegionList *list : undoLists[level])
            if (list && list->IsFileUsed(file))
                return 1;
        if (const Clipboard *clip = undoClip[level]) {
            for (int t = 0; t < Clipboard::kTracks; ++t) {
                // A clipboard track has three lists, its own and one for each of two groups, and a
                // file may be used in just one of them.
                const ::RegionList *lists[3] = {clip->List(t), clip->GroupList(0, t), clip->GroupList(1, t)};
                for (const ::RegionList *list : lists)
                    if (list && list->IsFileUsed(file))
                        return 1;
            }
        }
    }
    return 0;
}

err::Code Song::Map(FileMap *map, int count, int first)
{
    if (!map || count <= 0)
        return err::NoError;
    // Computed wide so that a huge count or first cannot overflow.
    const long long end = (long long)first + count;
    // Here a negative first does shorten the range: -2 and 5 give an end of 3, so tracks 0 to 2
    // are mapped. A range wholly outside the tracks becomes empty, with from equal to to.
    const int from = first < 0 ? 0 : first >= kTracks ? kTracks : first;
    const int to = end > kTracks ? kTracks : end < from ? from : int(end);
    // The map picks a split file's new part by the disk group of the track
    // the region plays on.
    for (int t = from; t < to; ++t)
        if (regionLists[t]) {
            // Has to be set before the list is mapped, or its regions would be placed by the
            // previous track's disk group.
            map->LocalTrack(t);
            regionLists[t]->Map(map);
        }
    for (int level = 0; level < undoDimension; ++level) {
        if (!undoOperation[level])
            continue;
        for (int t = from; t < to; ++t)
            if (undoLists[level][t]) {
                map->LocalTrack(t);
                undoLists[level][t]->Map(map);
            }
    }
    // Every level's clipboard, in use or not, as for AdjustFileOffset.
    for (Clipboard *clip : undoClip)
        if (clip)
            clip->Map(map, count, first);
    // Takes the last track back out of the map, so later use does not place files by it.
    map->LocalTrack(-1);
    return err::NoError;
}

// Stops at the first error and returns it. Marks made up to then stay in the map, so after a
// failure the map is incomplete and must not be taken as a full picture of the clusters in use.
err::Code Song::MarkRegions(ClusterMap *map) const
{
    if (!map)
        return err::NoError;
    for (const ::RegionList *list : regionLists)
        if (list)
            if (err::Code rc = list->MarkRegions(map))
                return rc;
    for (int level = 0; level < undoDimension; ++level) {
        if (!undoOperation[level])
            continue;
        for (const ::RegionList *list : undoLists[level])
            if (list)
                if (err::Code rc = list->MarkRegions(map))
                    return rc;
        if (undoClip[level])
            if (err::Code rc = undoClip[level]->MarkRegions(map))
                return rc;
    }
    return err::NoError;
}

void Song::ListFiles(TrackMap *map) const
{
    if (!map)
        return;
    // Lists are walked by index because the track number goes into the map with each file.
    // Clipboards below are listed without one.
    for (int t = 0; t < kTracks; ++t)
        if (regionLists[t])
            regionLists[t]->ListFiles(map, t);
    for (int level = 0; level < undoDimension; ++level) {
        if (!undoOperation[level])
            continue;
        for (int t = 0; t < kTracks; ++t)
            if (undoLists[level][t])
                undoLists[level][t]->ListFiles(map, t);
        if (undoClip[level])
            undoClip[level]->ListFiles(map);
    }
}

// The method is const for the song only: the lists are reached through pointers, so calls that are
// not const can still be made on them.
void Song::MapMerge(OffsetMap *map, SampleNumber from, SampleNumber to) const
{
    for (::RegionList *list : regionLists)
        if (list)
            list->MapMerge(map, from, to);
    for (int level = 0; level < undoDimension; ++level) {
        if (!undoOperation[level])
            continue;
        for (::RegionList *list : undoLists[level])
            if (list)
                list->MapMerge(map, from, to);
        if (undoClip[level])
            undoClip[level]->MapMerge(map, from, to);
    }
}
