// The song's part of a project file in its text and binary forms: the
// "Song" record of settings, names and slips, the counters, the locate
// points, the 48 region lists, the undo section and the notes. Binary files
// of versions 280 to 292 are read; older generations (291 and before) hold
// 24 tracks, and those before 289 32-bit positions.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/RI8.h"
#include "file/FileStream.h"
#include "file/RecordFields.h"
#include "model/LocatePoint.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

// Moves a song between memory and a project file, with one set of visitor functions serving both
// directions and both forms. VisitRecord runs first and handles the settings and the point count;
// then come points, region lists, undo levels and notes, in the same order for Export, Write,
// Import and Read. A status is handed from step to step, so a failure keeps later sections from
// being read or written, while the undo result is held apart in undoStatus. Entry i of the names,
// slips and lists belongs to song track first + i. Read accepts the versions between these two
// bounds.
constexpr int kFirstVersion = 280;
constexpr int kVersion = 292;

// Reads `count` locate points after a header read with status `st`; each
// point is kept whatever its read returned, unless the full list refuses
// it. err::NoMemory when a point cannot be made.
template <class ReadPoint>
err::Code ReadPoints(Song &song, err::Code st, unsigned long count, ReadPoint read)
{
    // An impossible count is refused before the first point is read, so a damaged file cannot
    // drive the loop below.
    if (st == 0 && count > (unsigned long)Song::kMaxPoints) {
        RTXDebug::Printf("Song: %lu locate points, at most %d\n", count, Song::kMaxPoints);
        st = err::DataCorrupted;
    }
    for (unsigned long i = 0; st == 0 && i < count; ++i) {
        LocatePoint *point = new (std::nothrow) LocatePoint(SampleNumber(0), 0, "", 0);
        if (!point)
            return err::NoMemory;
        st = read(point);
        // AddPoint takes ownership when it returns 1; a refused point is still ours to free. A
        // point whose read failed is offered to the list as well, and the loop then ends on st.
        if (!song.AddPoint(point))
            delete point;
    }
    if (song.NumPoints())
        song.SortPoints();
    return st;
}

// Turns TrackName and 3 into TrackName03. Callers use c_str() of the result within the same call
// expression, as the temporary string is gone afterwards.
std::string Key(const char *base, int index)
{
    char text[40];
    snprintf(text, sizeof text, "%s%02d", base, index);
    return text;
}

void BoundTracks(int *count, int *first)
{
    // first is settled before count, whose limit depends on it: first at kTracks leaves a count of
    // 0, so first + i stays a valid track index for each i below count.
    if (*first < 0)
        *first = 0;
    if (*first > Song::kTracks)
        *first = Song::kTracks;
    if (*count < 0)
        *count = 0;
    if (*count > Song::kTracks - *first)
        *count = Song::kTracks - *first;
}

}  // namespace

template <class V>
void Song::VisitSettings(V &v)
{
    // Reader and writer run through this same sequence, and a binary file is read entry by entry
    // without keys, so the order of these calls is its layout. A field moved or inserted here
    // would shift those after it.
    v.Text(name, kNameSize, "SongName");
    v.Text(reel, kReelSize, "ReelName");
    v.Text(version, kVersionSize, "VersionName");
    v.Pos(startTime, "StartTime", SampleNumber(0), true);
    v.Pos(syncOffset, "SyncOffset", SampleNumber(0));
    v.Num(syncSignFlag, "SyncSignFlag", 0);
    v.Num(sampleRate, "SampleRate", defSampleRate);
    v.Num(slaveSync, "SlaveSync", 1);
    v.Num(posSource, "PosSource", 0);
    v.Num(smpteRate, "SMPTERate", defSmpteRate);
    v.Num(videoRef, "VideoRef", defVideoRate);
    v.Num(smpteLockSpeed, "SMPTELockSpeed", 1);
    v.Num(freewheelFrames, "FreewheelFrames", 0);
    v.Num(variSpeedFlag, "VariSpeedFlag", 0);
    v.Num(variSpeedFactor, "VariSpeedFactor", 0);
    v.Num(preRollFlag, "PreRollFlag", 0);
    v.Num(preRoll, "PreRoll", 2);
    v.Num(postRoll, "PostRoll", 2);
    v.Num(biphaseRate, "BiphaseRate", 2);
    v.Num(biphaseBus, "BiphaseBus", 0);
    v.Num(audioFormat, "AudioFormat", 0);
    v.Num(displayMode, "DisplayMode", 0);
    v.Num(startMarkOffset, "StartMarkOffset", defFFOAOffset);
    v.Num(endCount, "EndCount", 0);
    v.Num(undoFormat, "UndoFormat", 0);
    v.Byte(waveFormFlag, "WaveFormFlag", 0);
    v.Byte(waveNoiseFloor, "WaveNoiseFloor", 0);
    v.Byte(vertZoomLevel, "VertZoomLevel", 0);
    v.Byte(vertZoomTopTrack, "VertZoomTopTrack", 0);
    v.Num(damselModeUsed, "DamselModeUsed", 0);
    // Binary files of the 24-track generation route 24 tracks; text files
    // name every entry by key.
    const int entries = v.Binary() && v.Version() <= 291 ? 24 : 48;
    // The default for entry i is i itself, so a missing InputRouting05 becomes 5. Reading a binary
    // file of 24 tracks leaves entries 24 to 47 as they were.
    for (int i = 0; i < entries; ++i)
        v.Num(inputRouting[i], Key("InputRouting", i).c_str(), i, 290);
    for (int i = 0; i < entries; ++i)
        v.Num(outputRouting[i], Key("OutputRouting", i).c_str(), i, 290);
    v.Num(digitalInLeft, "DigitalInLeft", 0, 290);
    v.Num(digitalInRight, "DigitalInRight", 1, 290);
    v.Num(digitalOutLeft, "DigitalOutLeft", 0, 290);
    v.Num(digitalOutRight, "DigitalOutRight", 1, 290);
    v.Num(digitalInAllTracksFlag, "DigitalInAllTracksFlag", 0, 290);
    // The default for this preference is a mask marked invalid, unlike armedTrackMask below, whose
    // default is a newly constructed one.
    LogicalChannelMask invalid;
    invalid.MakeInvalid();
    v.Mask(digitalInTracksPref, "DigitalInTracksPref", invalid, 290);
    v.Num(eightBusMode, "EightBusMode", 0, 290);
    v.Num(fileFlattenMungeRatio, "FileFlattenMungeRatio", 85, 289);
    v.Num(theatreModeAction, "TheatreModeAction", 0, 289);
    v.Mask(armedTrackMask, "ArmedTrackMask", LogicalChannelMask(), 289);
    v.Num(horzZoomLevel, "HorzZoomLevel", 0, 289);
    v.Num(asynchronousPlayback, "AsynchronousPlayback", 0, 289);
    v.Block(reserved, kReservedBytes, "Unused", 289);
}

template <class V>
void Song::VisitCounter(V &v)
{
    // The default of 1200 beats in ten minutes is 120 beats a minute.
    v.Num(beatsPerTenMinutes, "BeatsPerTenMinutes", 1200);
    v.Num(beatsPerBar, "BeatsPerBar", 4);
    v.Num(beatsPerWholeNote, "BeatsPerWholeNote", 4);
    v.Num(unused[0], "Unused1", 0);
    v.Num(unused[1], "Unused2", 0);
    v.Num(unused[2], "Unused3", 0);
    v.Num(unused[3], "Unused4", 0);
    v.Skip("TempoMapSize");
}

// The track names and slips. Every entry is written (blank past the written
// tracks, slip 0 without audio); binary files of the 24-track generation
// hold 24. A text file is read by key for the tracks taken, a binary file
// entry by entry, keeping those of the tracks taken.
template <class V>
void Song::VisitTracks(V &v, int count, int first, bool withAudio)
{
    const int stored = v.Binary() && v.Version() <= 291 ? 24 : kTracks;
    // In text form a reader asks just for the entries it wants. In binary form it must pass over
    // each stored entry, wanted or not, to arrive at the field after them.
    const int entries = v.Reading() && !v.Binary() ? count : stored;
    for (int i = 0; i < entries; ++i) {
        char text[kTrackNameSize] = "";
        if (!v.Reading() && i < count) {
            std::memcpy(text, trackName[first + i], kTrackNameSize);
            // The copy takes the whole array, so the last byte is forced to zero in case the name
            // fills it.
            text[kTrackNameSize - 1] = 0;
        }
        v.Text(text, kTrackNameSize, Key("TrackName", i).c_str());
        // Entries past count are read and dropped, and a failed read leaves the track's name as it
        // was. With first 8, entry 0 names track 8.
        if (v.Reading() && v.Status() == 0 && i < count)
            TrackName(first + i, text);
    }
    // Slips form a second run after the whole run of names, so merging the two loops would change
    // the binary layout.
    for (int i = 0; i < entries; ++i) {
        // The slip goes with the audio: a track written without its regions gets 0, just as
        // WriteLists gives it an empty list.
        int32_t slip = !v.Reading() && withAudio && i < count ? slipSample[first + i] : 0;
        v.Num(slip, Key("SlipBuffer", i).c_str(), 0);
        if (v.Reading() && v.Status() == 0 && i < count)
            slipSample[first + i] = slip;
    }
}

// The "Song" record and the counter records after it, in file order (the
// headers belong to the text form, the skipped "InfoRec" to the binary
// one). `points` is the locate-point count: the song's when writing, the
// file's when reading.
template <class V>
void Song::VisitRecord(V &v, int count, int first, bool withAudio, uint32_t &points)
{
    v.Header("Song");
    VisitSettings(v);
    VisitTracks(v, count, first, withAudio);
    // When reading, this fills the caller's variable, which ReadPoints uses once the counter
    // records after it have been passed.
    v.Num(points, "PointCount", 0);
    v.Header("SMPTECounter");
    v.Header("MTMCounter");
    v.Skip("InfoRecSize");
    VisitCounter(v);
    v.Header("FilmCounter");
}

// ---------------------------------------------------------------- writing

namespace {

// Writes the list of every written track, then empty lists up to 48 (or
// 24 in old files).
err::Code WriteLists(FileStream *s, const Song &song, int count, int first, bool binary, bool withAudio)
{
    int lists = s->FileVersion() <= 291 ? 24 : 48;
    err::Code st = err::NoError;
    for (int i = 0; st == 0 && i < lists; ++i) {
        // A null from RegionList, a track past count and a save without audio all end in an empty
        // list, since ReadLists expects a fixed number of lists.
        const RegionList *list = withAudio && i < count ? song.RegionList(first + i) : nullptr;
        std::unique_ptr<RegionList> empty;
        if (!list) {
            // The unique_ptr frees this placeholder at the end of the pass; a list that comes from
            // the song is just borrowed.
            empty.reset(new (std::nothrow) RegionList(10));
            if (!empty)
                return err::NoMemory;
            list = empty.get();
        }
        st = binary ? list->Write(s) : list->Export(s);
    }
    return st;
}

}  // namespace

err::Code Song::WriteNotes(FileStream *s) const
{
    err::Code st = s->WriteHeader("ProjAndTrackNotes");
    struct Group {
        const char (*notes)[kNoteSize];
        int n;
        const char *total, *lines, *number, *len, *text;
    };
    const Group groups[2] = {
        {projNotes, kNoteLines, "ProjNotesTotalLen", "ProjNotesLines", "ProjNotesLineNumber", "ProjNotesLineLen",
         "ProjNotesLine"},
        {trackNotes, kTrackNotes, "TrackNotesTotalLen", "TrackNotesTracks", "TrackNotesTrackNumber",
         "TrackNotesTrackLen", "TrackNotes"},
    };
    for (const Group &g : groups) {
        // Each non-empty line's length plus 1 and 8, and 4 once for all.
        unsigned long total = 0, lines = 0;
        // One note of 8 characters gives 8 + 1 + 8 + 4 = 21; a second of 3 characters adds 12, for
        // 33.
        for (int i = 0; i < g.n; ++i) {
            // The limit keeps the scan inside the array even if a note has no terminator.
            size_t len = strnlen(g.notes[i], kNoteSize - 1);
            if (len) {
                total += (unsigned long)len + 1 + 8;
                ++lines;
            }
        }
        if (lines)
            total += 4;
        if (st == 0)
            st = s->Write(total, g.total);
        // A total of 0 ends the group here, and ReadNotes likewise asks for no line count after
        // one.
        if (total == 0)
            continue;
        if (st == 0)
            st = s->Write(lines, g.lines);
        for (int i = 0; st == 0 && i < g.n; ++i) {
            size_t len = strnlen(g.notes[i], kNoteSize - 1);
            if (!len)
                continue;
            // Copied to gain a terminator, which c_str() supplies even when the note fills its
            // array.
            std::string text(g.notes[i], len);
            // Numbers count from 1 and may have gaps, as empty lines are left out: notes in the
            // first and third line go out as 1 and 3, with keys ending in 01 and 03.
            st = s->Write((unsigned long)(i + 1), g.number);
            if (st == 0)
                st = s->Write((unsigned long)len, Key(g.len, i + 1).c_str());
            if (st == 0)
                st = s->Write(text.c_str(), Key(g.text, i + 1).c_str());
        }
    }
    return st;
}

err::Code Song::Export(FileStream *s, int count, int first, int withAudio, int largestUndo) const
{
    // A file of the 24-track generation is written as its readers read it.
    if (s->FileVersion() <= 291 && count > 24)
        count = 24;
    // Comes after the cut to 24, because even a cut count can run past the last track when first
    // is high.
    BoundTracks(&count, &first);
    Song &self = const_cast<Song &>(*this);  // the visitor only reads when writing
    FieldWriter w(s, false);
    uint32_t pointCount = uint32_t(numPoints);
    self.VisitRecord(w, count, first, withAudio != 0, pointCount);
    err::Code st = w.Status();
    for (int i = 0; st == 0 && i < numPoints; ++i)
        st = points[i]->Export(s);
    if (st == 0)
        st = WriteLists(s, *this, count, first, false, withAudio != 0);
    // Cleared first, so that a save without an undo section does not report the failure of an
    // earlier one.
    undoStatus = err::NoError;
    if (st == 0 && undoFormat != 0)
        undoStatus = ExportUndo(s, count, first, largestUndo);
    if (st == 0)
        st = WriteNotes(s);
    // A failed undo section fails the save, after the rest was written.
    if (st == 0)
        st = undoStatus;
    return st;
}

// The binary save includes the audio and sets no limit on undo levels, where Export lets its
// caller leave out the one and restrict the other. The order of the sections must stay in step
// with Read.
err::Code Song::Write(FileStream *s, int count, int first) const
{
    BoundTracks(&count, &first);
    Song &self = const_cast<Song &>(*this);
    FieldWriter w(s, true);
    uint32_t pointCount = uint32_t(numPoints);
    self.VisitRecord(w, count, first, true, pointCount);
    err::Code st = w.Status();
    for (int i = 0; st == 0 && i < numPoints; ++i)
        st = points[i]->Write(s);
    if (st == 0)
        st = WriteLists(s, *this, count, first, true, true);
    undoStatus = err::NoError;
    if (st == 0 && undoFormat != 0)
        undoStatus = WriteUndo(s, count, first);
    if (st == 0)
        st = WriteNotes(s);
    // A failed undo section fails the save, after the rest was written.
    if (st == 0)
        st = undoStatus;
    return st;
}

// ---------------------------------------------------------------- reading

err::Code Song::ReadNotes(FileStream *s)
{
    err::Code st = s->ReadHeader("ProjAndTrackNotes");
    struct Group {
        char (*notes)[kNoteSize];
        int n;
        const char *total, *lines, *number, *len, *text;
        bool project;
    };
    const Group groups[2] = {
        {projNotes, kNoteLines, "ProjNotesTotalLen", "ProjNotesLines", "ProjNotesLineNumber", "ProjNotesLineLen",
         "ProjNotesLine", true},
        {trackNotes, kTrackNotes, "TrackNotesTotalLen", "TrackNotesTracks", "TrackNotesTrackNumber",
         "TrackNotesTrackLen", "TrackNotes", false},
    };
    for (const Group &g : groups) {
        unsigned long total = 0, lines = 0;
        if (st == 0)
            st = s->Read(&total, g.total, 0ul);
        if (st != 0 || total == 0)
            continue;
        st = s->Read(&lines, g.lines, 0ul);
        if (st != 0)
            break;
        // Refused here, so the loop over the lines runs at most g.n times.
        if (lines > (unsigned long)g.n) {
            RTXDebug::Printf("Song: %lu %s, at most %d\n", lines, g.lines, g.n);
            return err::DataCorrupted;
        }
        if (lines == 0) {
            if (!g.project)
                continue;
            // The older form: one text over the lines from the first on.
            unsigned long size = total > 4 ? total - 4 : 0;
            // The most that the lines can take up: kNoteLines pieces of kNoteSize - 1 characters,
            // and a terminator.
            const unsigned long most = (unsigned long)kNoteLines * (kNoteSize - 1) + 1;
            if (size > most)
                size = most;
            // One byte more than is read, and zero from the start, so the strlen below has an end
            // to find.
            std::string text(size + 1, '\0');
            st = s->Read(text.data(), int(size), "ProjNotes", "");
            if (st != 0)
                break;
            text.resize(strlen(text.c_str()));
            for (int i = 0; i < kNoteLines; ++i) {
                // Piece i starts at i * (kNoteSize - 1), which leaves room for a terminator in
                // each note. Lines beyond the end of the text become empty.
                size_t at = size_t(i) * (kNoteSize - 1);
                ProjNotes(i, at < text.size() ? text.substr(at, kNoteSize - 1).c_str() : "");
            }
            continue;
        }
        // The file lists just the non-empty lines, so the old texts have to go first or they would
        // remain in the gaps.
        for (int i = 0; i < g.n; ++i)
            std::memset(g.notes[i], 0, kNoteSize);
        for (unsigned long k = 0; st == 0 && k < lines; ++k) {
            unsigned long number = 0, len = 0;
            st = s->Read(&number, g.number, 0ul, int(k));
            // Number 0 names no line, so neither a length nor a text is read for it.
            if (st != 0 || number == 0)
                continue;
            // Numbers start at 1 and are reduced by 1 to index the array, so g.n itself is the
            // last valid one.
            if (number > (unsigned long)g.n) {
                RTXDebug::Printf("Song: %s %lu, at most %d\n", g.number, number, g.n);
                return err::DataCorrupted;
            }
            st = s->Read(&len, Key(g.len, int(number)).c_str(), 0ul);
            if (st != 0 || len == 0)
                continue;
            // Texts longer than a note holds are cut.
            int size = len >= (unsigned long)kNoteSize ? kNoteSize : int(len) + 1;
            char text[kNoteSize];
            // The size counts the terminator: a stored length of 5 gives 6.
            st = s->Read(text, size, Key(g.text, int(number)).c_str(), "");
            if (st == 0) {
                if (g.project)
                    ProjNotes(int(number) - 1, text);
                else
                    TrackNotes(int(number) - 1, text);
            }
        }
    }
    return st;
}

namespace {

// Reads the file's region lists: the count lists go to first and the tracks
// after it, the rest of the file's into a scratch list.
template <class ReadList>
err::Code ReadLists(Song &song, int lists, int count, int first, ReadList readList)
{
    err::Code st = err::NoError;
    RegionList scratch(10);
    for (int i = 0; st == 0 && i < lists; ++i) {
        // Lists past count still have to be read to bring the stream to the next section.
        RegionList *list = i < count ? song.RegionList(first + i) : &scratch;
        if (!list) {
            list = new (std::nothrow) RegionList(10);
            if (!list)
                return err::NoMemory;
            // Given to the song before the read, so a list that fails halfway still has a holder.
            song.RegionList(first + i, list);
        }
        st = readList(list);
        // Emptied after each use, or the regions of skipped tracks could pile up in it.
        if (list == &scratch)
            scratch.DestroyAll();
    }
    scratch.DestroyAll();
    return st;
}

}  // namespace

err::Code Song::Import(FileStream *s, int count, int first, int group, int largestUndo)
{
    const int version = int(s->FileVersion());
    if (version <= 291 && count > 24)
        count = 24;
    BoundTracks(&count, &first);
    FieldReader r(s, false, version);
    uint32_t pointCount = 0;
    // After this call startMarkOffset, audioFormat and undoFormat reflect the file, and the steps
    // below depend on them. For the start mark, the codes 12 and 15 become 12 * 65536 = 786432 and
    // 15 * 65536 = 983040.
    VisitRecord(r, count, first, true, pointCount);
    // Older files name the start-mark offset by a code.
    if (startMarkOffset == 12)
        startMarkOffset = 786432;
    else if (startMarkOffset == 15)
        startMarkOffset = 983040;
    err::Code st = ReadPoints(*this, r.Status(), pointCount, [&](LocatePoint *point) { return point->Import(s); });
    // Running out of memory leaves at once, before region lists or undo levels are touched.
    if (st == err::NoMemory)
        return err::NoMemory;
    if (theRI8)
        theRI8->SetFileParameters(1, audioFormat);
    if (st == 0)
        st = ReadLists(*this, version <= 291 ? 24 : 48, count, first,
                       [&](::RegionList *list) { return list->Import(s, group); });
    // The former undo levels go whether or not the file brings new ones, as they belong to the
    // song before the import.
    for (int level = 0; level < kUndoLevels; ++level)
        UndoReset(level);
    undoStatus = err::NoError;
    // With a format below 256 no undo section is read, and the song starts with an empty ring of
    // the default size.
    if (st != 0 || undoFormat < 256) {
        undoLevel = 0;
        undoDimension = ClampUndoDimension(defUndoDimension);
        RTXDebug::Printf("%d undo levels allocated\n", undoDimension);
    } else {
        // An undo error goes into undoStatus and not into st, so the notes are still read and the
        // import can succeed without its undo levels.
        undoStatus = ImportUndo(s, count, first, group, largestUndo);
    }
    // Set after ImportUndo, which passes the file's own format on to ReadUndoSection. Being
    // nonzero, the new value makes later saves include an undo section.
    undoFormat = 256;
    if (st == 0)
        st = ReadNotes(s);
    return st;
}

err::Code Song::Read(FileStream *s, int count, int first, int group)
{
    const int version = int(s->FileVersion());
    if (version < kFirstVersion || version > kVersion)
        return err::WrongOpSystem;
    // Has to be settled before the first position is read, and VisitRecord below already reads the
    // start time.
    if (version > 288) {
        s->Sample64Flag(1);
    } else {
        s->Sample64Flag(0);
        RTXDebug::Printf("Song: Reading 32-bit SampleNumbers\n");
    }
    const int entries = version <= 291 ? 24 : 48;
    if (version <= 291 && count > 24)
        count = 24;
    BoundTracks(&count, &first);
    FieldReader r(s, true, version);
    uint32_t pointCount = 0;
    VisitRecord(r, count, first, true, pointCount);
    // From version 289 on, ratios other than 85 and 100 are replaced: 90 becomes 85.
    if (version >= 289 && fileFlattenMungeRatio != 85 && fileFlattenMungeRatio != 100)
        fileFlattenMungeRatio = 85;
    err::Code st = ReadPoints(*this, r.Status(), pointCount, [&](LocatePoint *point) { return point->Read(s); });
    if (st == err::NoMemory)
        return err::NoMemory;
    if (theRI8)
        theRI8->SetFileParameters(1, audioFormat);
    // Versions 280 to 290 give 256, 291 gives 257 and 292 gives 258. The same number goes to
    // ReadUndo, so the lists inside undo levels are read like those of the song.
    const int listVersion = version <= 290 ? 256 : version == 291 ? 257 : 258;
    if (st == 0)
        st = ReadLists(*this, entries, count, first,
                       [&](::RegionList *list) { return list->Read(s, listVersion, group); });
    for (int level = 0; level < kUndoLevels; ++level)
        UndoReset(level);
    undoStatus = err::NoError;
    if (st != 0 || undoFormat < 256) {
        undoLevel = 0;
        undoDimension = ClampUndoDimension(defUndoDimension);
        RTXDebug::Printf("%d undo levels allocated\n", undoDimension);
    } else {
        undoStatus = ReadUndo(s, listVersion, count, first, group, kUndoLevels);
    }
    // As in Import, the file's own format is needed until the undo levels have been read.
    undoFormat = 256;
    if (st == 0)
        st = ReadNotes(s);
    // Up to version 291 running out of file is no error, so a file that ends before its notes
    // still loads; version 292 reports it.
    if (st == err::EndOfFile && version <= 291)
        st = err::NoError;
    return st;
}
