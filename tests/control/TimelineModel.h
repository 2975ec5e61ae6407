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
    // The clipboard's window: clipboard time of its first cell, where the
    // clip proper starts (time zero + the handle), its length and reference
    // delta.
    long long clipOrigin = 0, clipStart = 0, clipLength = 0, clipRefDelta = 0;
    bool operator==(const TimelineState &o) const
    {
        return tracks == o.tracks && clipboard == o.clipboard && clipOrigin == o.clipOrigin &&
               clipStart == o.clipStart && clipLength == o.clipLength && clipRefDelta == o.clipRefDelta;
    }
};

// How a paste or a move lands (the paste types): the material starts at
// the point, ends at it, or puts its reference point on it.
enum class Landing { In = 0, Out = 1, Sync = 2 };

class Timeline {
public:
    // A window of `span` samples from the biased position `origin`.
    Timeline(long long origin, long long span, int trackCount) : origin(origin), span(span)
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
    const TimelineState &State() const { return state; }

    // The samples of a list over the window; `outside` counts the samples
    // of regions that lie outside it (they cannot be compared).
    Samples Expand(const RegionList *list, long long *outside = nullptr) const
    {
        return ExpandAt(list, origin, outside);
    }
    // The same over a window of the same span from `from` (the clipboard's
    // window, in clipboard time).
    Samples ExpandAt(const RegionList *list, long long from, long long *outside = nullptr) const
    {
        const long long origin = from;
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

    // Backward insert: a gap of `length` ending at `position`; everything
    // before it moves earlier by the length, and what would pass time zero
    // is dropped (the timeline's head down to half of time zero is cleared).
    void InsertBackward(int track, long long position, long long length)
    {
        Samples &m = Track(track);
        Samples next = m;
        const long long zero = SampleNumber::ZeroBias(), floor = std::max(zero / 2, origin);
        if (position > zero + length) {
            for (long long t = floor; t < zero + length; ++t)
                Set(next, t, Cell());
            for (long long t = zero + length; t < position; ++t)
                Set(next, t, Cell());
            for (long long t = zero; t < position - length; ++t)
                Set(next, t, Get(m, t + length));
        } else {
            for (long long t = floor; t < position; ++t)
                Set(next, t, Cell());
        }
        m.swap(next);
    }

    // ---- the clipboard ------------------------------------------------------
    // Copy: each of `tracks` [from - handle, to + handle) goes to the
    // clipboard, from - handle at time zero; the other tracks have no list.
    void Copy(const std::vector<int> &tracks, long long from, long long to, long long refDelta, long long handle)
    {
        const long long zero = SampleNumber::ZeroBias();
        state.clipboard.assign(state.tracks.size(), Samples());
        state.clipOrigin = origin - from + handle + zero;
        state.clipStart = zero + handle;
        state.clipLength = to - from;
        state.clipRefDelta = refDelta;
        for (int t : tracks) {
            Samples clip(static_cast<size_t>(span));
            for (long long s = std::max(origin, from - handle); s < std::min(origin + span, to + handle); ++s)
                clip[size_t(s - origin)] = Get(Track(t), s);
            state.clipboard[size_t(t)] = clip;
        }
    }
    // Cut: copied, then everything from `to` on moves to `from`.
    void Cut(const std::vector<int> &tracks, long long from, long long to, long long refDelta, long long handle)
    {
        Copy(tracks, from, to, refDelta, handle);
        for (int t : tracks) {
            Samples &m = Track(t);
            Samples next = m;
            for (long long s = from; s < origin + span; ++s)
                Set(next, s, Get(m, s + (to - from)));
            m.swap(next);
        }
    }
    // The clip proper of clipboard track `source`, sample i.
    Cell Clip(int source, long long i) const
    {
        const Samples &clip = state.clipboard[size_t(source)];
        const long long at = state.clipStart + i - state.clipOrigin;
        return clip.empty() || at < 0 || at >= span ? Cell() : clip[size_t(at)];
    }
    // Lays `length` samples of `material(i)` at `at` by the landing and the
    // mode: in insert mode a gap opens first (later material moves later,
    // or for Out earlier material earlier); `refDelta` places Sync.
    template <class Material>
    void Place(int track, long long at, Landing landing, bool insert, long long length, long long refDelta,
               long long last, Material material)
    {
        if (landing == Landing::Sync)
            at -= refDelta;
        if (insert) {
            if (landing == Landing::Out)
                InsertBackward(track, at, length);
            else
                Insert(track, at, length, last);
        }
        if (landing == Landing::Out)
            at -= length;
        for (long long i = 0; i < length; ++i)
            Set(Track(track), at + i, material(i));
    }
    // Where the paste points land in insert mode: every paste pushes the
    // points at or after it later by the clip (an Out paste: the points at
    // or before it earlier).
    static std::vector<long long> Skew(std::vector<long long> points, const std::vector<Landing> &landings,
                                       long long length, bool insert)
    {
        for (size_t j = 0; insert && j < points.size(); ++j)
            for (size_t k = j + 1; k < points.size(); ++k) {
                if (landings[j] == Landing::Out && points[k] <= points[j])
                    points[k] -= length;
                else if (landings[j] != Landing::Out && points[k] >= points[j])
                    points[k] += length;
            }
        return points;
    }
    // Paste of the clipboard at each point onto the destinations, the i-th
    // destination taking the clipboard's tracks in turn.
    void Paste(const std::vector<int> &destinations, const std::vector<long long> &points,
               const std::vector<Landing> &landings, bool insert, long long last)
    {
        std::vector<int> sources;
        for (int t = 0; t < Tracks(); ++t)
            if (!state.clipboard[size_t(t)].empty())
                sources.push_back(t);
        if (sources.empty())
            return;
        const std::vector<long long> at = Skew(points, landings, state.clipLength, insert);
        for (size_t j = 0; j < at.size(); ++j)
            for (size_t i = 0; i < destinations.size(); ++i) {
                const int source = sources[i % sources.size()];
                Place(destinations[i], at[j], landings[j], insert, state.clipLength, state.clipRefDelta, last,
                      [&](long long k) { return Clip(source, k); });
            }
    }
    // Move: every source's [from, to) becomes silence, then the n-th
    // source's material from before the move lands on the n-th destination.
    void Move(const std::vector<int> &sources, const std::vector<int> &destinations, long long from, long long to,
              long long toStart, Landing landing, bool insert, long long refDelta, long long last)
    {
        const std::vector<Samples> before = state.tracks;
        for (int s : sources)
            for (long long t = from; t < to; ++t)
                Set(Track(s), t, Cell());
        for (size_t n = 0; n < sources.size() && n < destinations.size(); ++n) {
            const Samples &copy = before[size_t(sources[n])];
            Place(destinations[n], toStart, landing, insert, to - from, refDelta, last,
                  [&](long long i) { return Get(copy, from + i); });
        }
    }

    // Loop: the range [from, to) plays |count| more times right after it
    // (count > 0) or right before it (count < 0). Insert mode first pushes
    // the material beyond the range away by |count|·len (later, or earlier
    // before the range); overwrite mode lays the copies over what is there.
    void Loop(int track, long long from, long long to, int count, bool insert, long long last)
    {
        const long long len = to - from, copies = count < 0 ? -(long long)count : count;
        if (copies == 0)
            return;
        const Samples range = Range(Track(track), from, to);
        if (insert) {
            if (count > 0)
                Insert(track, to, copies * len, last);
            else
                InsertBackward(track, from, copies * len);
        }
        for (long long k = 1; k <= copies; ++k) {
            const long long at = count > 0 ? from + k * len : from - k * len;
            for (long long i = 0; i < len; ++i)
                Set(Track(track), at + i, range[size_t(i)]);
        }
    }
    // Slide: from `start` (the track as it was before the first slide), the
    // range [from, to) becomes silence and lands at `toStart`.
    void Slide(int track, const Samples &start, long long from, long long to, long long toStart)
    {
        Samples next = start;
        const Samples range = Range(start, from, to);
        for (long long t = from; t < to; ++t)
            Set(next, t, Cell());
        for (long long i = 0; i < to - from; ++i)
            Set(next, toStart + i, range[size_t(i)]);
        Track(track) = next;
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
    // Reads outside the window are silence; writes outside it are dropped.
    Cell Get(const Samples &m, long long t) const
    {
        return t < origin || t >= origin + span ? Cell() : m[size_t(t - origin)];
    }
    void Set(Samples &m, long long t, Cell c) const
    {
        if (t >= origin && t < origin + span)
            m[size_t(t - origin)] = c;
    }
    Samples Range(const Samples &m, long long from, long long to) const
    {
        Samples out;
        for (long long t = from; t < to; ++t)
            out.push_back(Get(m, t));
        return out;
    }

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
