// The edit clipboard: the material of each physical track that cut, copy and
// import put there and paste takes, plus the crossfade material kept in two
// sets of group lists. The clipboard owns its lists. Songs keep one copy per
// undo level.
#pragma once

#include "model/SampleNumber.h"

class RegionList;

class Clipboard {
public:
    static constexpr int kTracks = 48;

    Clipboard() = default;
    ~Clipboard();
    Clipboard(const Clipboard &) = delete;
    Clipboard &operator=(const Clipboard &) = delete;

    // Destroys every list (regions first, then the list) and both sets of
    // group lists; the length becomes `length`.
    void Reset(SampleNumber length);
    void ResetGroups();

    // Stored pointers, unchecked beyond the index; a replaced list is not
    // freed.
    RegionList *List(int track) const { return track >= 0 && track < kTracks ? lists[track] : nullptr; }
    void List(int track, RegionList *list)
    {
        if (track >= 0 && track < kTracks)
            lists[track] = list;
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

private:
    RegionList *lists[kTracks] = {};
    RegionList *groupLists[2][kTracks] = {};
    SampleNumber clipLength = 0;
};
