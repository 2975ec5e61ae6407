/*
 * Holds both halves in one array of twice the size, so a single index gives the half by division
 * and the place within it by remainder.
 */
#include "storage/PlaylistDBuf.h"

PlaylistDBuf::PlaylistDBuf(int size) : size(size > 0 ? size : 1), entries(size_t(2 * this->size)) { Reset(); }

void PlaylistDBuf::Reset()
{
    index = 0;
    step = 1;
    for (auto &e : entries)
        e = Playlist();
}

void PlaylistDBuf::Fill(const Playlist *source)
{
    if (!source)
        return;
    int first = index < size ? size : 0;
    for (int i = 0; i < size; ++i)
        entries[size_t(first + i)] = source[i];
}

void PlaylistDBuf::InitPointer(int s)
{
    index = 2 * size - 1;
    step = s;
}

int PlaylistDBuf::IncrementPointer(int forward)
{
    int total = 2 * size;
    int half = index / size;
    // In C++ the remainder keeps a negative sign, hence the second wrap: size 4, index 0, step -1
    // gives 7.
    index = ((index + step) % total + total) % total;
    step = forward ? 1 : -1;
    return index / size != half ? 1 : 0;
}

void PlaylistDBuf::ChangeDirection(int dir)
{
    // Size 4, index 6, step 1: the step becomes -3 and the next move lands on 3.
    if (dir)
        step -= size;
    else
        step += size;
}

void PlaylistDBuf::UpdateForRecord(const Playlist &entry)
{
    if (index % size != 2)
        return;
    int total = 2 * size;
    Playlist &back = entries[size_t((index - 2 + total) % total)];
    back.Cluster(entry.Cluster());
}
