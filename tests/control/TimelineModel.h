// A reference model of a song's timeline for the edit tests: for each track,
// which file and which file offset plays at every sample of a window; the
// clipboard's tracks the same way in clipboard time; and the stacks of
// states an undo and a redo bring back. The edits of the model say in a few
// lines what each edit does to the samples, so the region lists the
// controller produces can be compared with it sample by sample.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <ostream>
#include <vector>

#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"

namespace controltest {

// What plays at one sample: the file (0 = silence) and its offset.
struct Cell {
    unsigned long file = 0;
    long long offset = 0;
    bool operator==(const Cell &o) const { return file == o.file && offset == o.offset; }
};
using Samples = std::vector<Cell>;

inline void PrintTo(const Cell &c, std::ostream *os) { *os << c.file << ":" << c.offset; }

// One state of the song as the model sees it.
struct TimelineState {
    std::vector<Samples> tracks;
    std::vector<Samples> clipboard;  // per track; empty: no list
    bool operator==(const TimelineState &o) const { return tracks == o.tracks && clipboard == o.clipboard; }
};

class Timeline {
public:
    // A window of `span` samples from the biased position `origin`.
    Timeline(long long origin, long long span, int trackCount)
        : origin(origin), span(span)
    {
        state.tracks.assign(size_t(trackCount), Samples(size_t(span)));
        state.clipboard.assign(size_t(trackCount), Samples());
    }

    long long Origin() const { return origin; }
    long long Span() const { return span; }
    int Tracks() const { return int(state.tracks.size()); }
    Samples &Track(int t) { return state.tracks[size_t(t)]; }
    const Samples &Track(int t) const { return state.tracks[size_t(t)]; }
    TimelineState &State() { return state; }

    // The samples of a list over the window; `outside` counts the samples
    // of regions that lie outside it (they cannot be compared).
    Samples Expand(const RegionList *list, long long *outside = nullptr) const
    {
        Samples m(static_cast<size_t>(span));
        long long lost = 0;
        for (void *pos = list ? list->GetHeadPosition() : nullptr; pos;) {
            const Region *r = list->GetNext(pos);
            for (long long i = 0; i < (long long)r->Length(); ++i) {
                long long t = (long long)r->StartSample() + i - origin;
                if (t < 0 || t >= span) {
                    ++lost;
                    continue;
                }
                m[size_t(t)] = {r->File().ID(), (long long)r->FileOffset() + i};
            }
        }
        if (outside)
            *outside = lost;
        return m;
    }

    // Lays a region of `file` from `offset` over [start, start + length).
    void Lay(int track, long long start, long long length, unsigned long file, long long offset)
    {
        for (long long i = 0; i < length; ++i)
            At(track, start + i) = {file, offset + i};
    }

    // Erase: [start, end) becomes silence, nothing moves (no crossfade).
    void Erase(int track, long long start, long long end)
    {
        for (long long t = std::max(start, origin); t < end && t < origin + span; ++t)
            At(track, t) = Cell();
    }

    // Insert: a silent gap of `length` at `start`, everything from `start`
    // on moves later by it; what would pass `last` (the last playable
    // sample, at most the window's last) is dropped.
    void Insert(int track, long long start, long long length, long long last)
    {
        Samples &m = Track(track);
        Samples next = m;
        for (long long t = std::max(start, origin); t < origin + span; ++t)
            next[size_t(t - origin)] = Cell();
        for (long long t = std::max(start, origin); t < origin + span; ++t) {
            long long to = t + length;
            if (to <= last && to < origin + span)
                next[size_t(to - origin)] = m[size_t(t - origin)];
        }
        m.swap(next);
    }

    // ---- undo and redo ------------------------------------------------------
    // A ring of `dimension` levels: an edit saves the state before it (the
    // oldest falls out of a full ring) and empties the redo stack.
    void Dimension(int d) { dimension = d; }
    void Edited(const TimelineState &before)
    {
        undo.push_back(before);
        while ((int)undo.size() > dimension)
            undo.pop_front();
        redo.clear();
    }
    bool CanUndo() const { return !undo.empty(); }
    bool CanRedo() const { return !redo.empty(); }
    void Undo()
    {
        redo.push_back(state);
        state = undo.back();
        undo.pop_back();
    }
    void Redo()
    {
        undo.push_back(state);
        state = redo.back();
        redo.pop_back();
    }
    // Keeps the `keep` newest undoable states and forgets every redo.
    void ResetUndo(int keep)
    {
        while ((int)undo.size() > std::max(keep, 0))
            undo.pop_front();
        redo.clear();
    }
    int UndoDepth() const { return int(undo.size()); }
    int RedoDepth() const { return int(redo.size()); }

private:
    Cell &At(int track, long long t) { return Track(track)[size_t(t - origin)]; }

    long long origin, span;
    TimelineState state;
    int dimension = 0;
    std::deque<TimelineState> undo;
    std::vector<TimelineState> redo;
};

// Every region a song holds: its lists and the lists of all its levels.
inline long long SongRegionCount(const Song &song)
{
    long long n = 0;
    for (int t = 0; t < 48; ++t) {
        if (song.RegionList(t))
            n += song.RegionList(t)->GetCount();
        for (int level = 0; level < Song::kUndoLevels; ++level)
            if (song.UndoList(level, t))
                n += song.UndoList(level, t)->GetCount();
    }
    return n;
}

}  // namespace controltest
