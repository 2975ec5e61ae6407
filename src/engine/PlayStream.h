// The play stream of one physical track: it turns the track's region list
// into play-list entries from a cue position on, in either direction, and
// hands them to the engine as the card asks for more. The stream itself
// comes with the streaming engine's play path; until then it keeps its
// track, its list and its cue and produces no entries.
#pragma once

#include "model/SampleNumber.h"

class RegionList;

class PlayStream {
public:
    PlayStream() = default;
    ~PlayStream() = default;
    PlayStream(const PlayStream &) = delete;
    PlayStream &operator=(const PlayStream &) = delete;

    void Track(int track) { this->track = track; }
    int Track() const { return track; }
    // What the stream plays (not owned).
    void RegionList(::RegionList *list) { this->list = list; }
    ::RegionList *GetRegionList() const { return list; }

    // Each returns 0 or an error code.
    int InitCue(SampleNumber sample, int direction);
    int Cue();
    int MoreLists(int count);
    int ChangeDir(SampleNumber sample, int direction);
    int Cycle(int enable, SampleNumber start, SampleNumber end);
    int Cycled();
    int Reload();
    int Slip(int samples);

    SampleNumber CueSample() const { return cueSample; }
    int Direction() const { return direction; }

private:
    int track = 0;
    ::RegionList *list = nullptr;
    SampleNumber cueSample = SampleNumber::Invalid();
    int direction = 1;
    int cycling = 0;
    SampleNumber cycleStart = SampleNumber::Invalid();
    SampleNumber cycleEnd = SampleNumber::Invalid();
};
