// A double buffer of play-list entries: per track the play lists the engine
// hands the streaming engine four at a time, per track group the free
// clusters it hands 64 at a time. The engine fills the half the pointer does
// not stand in; crossing into the other half is the moment to ask for more.
//
// Used by one thread at a time: the engine fills and resets, the audio
// thread moves the pointer between fills (the engine refills only after the
// audio side asked for more).
#pragma once

#include <vector>

#include "audio/Playlist.h"

class PlaylistDBuf {
public:
    explicit PlaylistDBuf(int size);

    // Pointer at element 0, step +1, every entry empty.
    void Reset();
    // Copies `size` entries into the half the pointer does not stand in.
    void Fill(const Playlist *source);
    // Puts the pointer on the last element with the given step: with 2 the
    // next move lands on element 1 (a new play stream), with 1 on element 0
    // (the first batch of free clusters).
    void InitPointer(int step);
    // Moves the pointer by the step (modulo both halves), then makes the
    // step +1 (forward) or -1; 1 when the move crossed into the other half.
    int IncrementPointer(int forward);
    const Playlist &CurrentElement() const { return entries[size_t(index)]; }
    void CurrentElement(const Playlist &entry) { entries[size_t(index)] = entry; }
    // The next move jumps over the buffered entries in the new direction.
    void ChangeDirection(int dir);
    // When the pointer stands at element 2 of a half, the entry two places
    // back takes the recorded cluster.
    void UpdateForRecord(const Playlist &entry);

    int Size() const { return size; }
    int Index() const { return index; }
    int Step() const { return step; }
    const Playlist &Element(int i) const { return entries[size_t(i)]; }

private:
    int size;
    int index = 0;
    int step = 1;
    std::vector<Playlist> entries;
};
