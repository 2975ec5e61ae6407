/*
 * Works out how the disk groups stored with a set of tracks fit the groups of the machine now
 * running, and turns track key events into a selection. Groups come from the engine through Reset
 * or from a stored image through ReadImage, and both end in InitMap, which derives the masks, new
 * groups and flag from them. Those derived values must be rebuilt whenever the stored groups
 * change. TrackSelector is independent of this and keeps its own masks.
 */
#include "model/TrackConfig.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/RI8.h"
#include "rtx/RTXDebug.h"
#include "util/LittleEndian.h"

namespace {

// The engine's disk group of a track; without an engine, 24 tracks a disk.
int EngineTrack2Group(int track) { return theRI8 ? theRI8->Track2Group(track) : track / 24; }

// The engine's physical track mask of a disk group.
PhysicalChannelMask EngineGroupMask(int group)
{
    if (theRI8)
        return theRI8->GroupMask(group);
    // Without an engine, group 0 is tracks 0 to 23, group 1 is tracks 24 to 47, and higher groups
    // come out empty.
    PhysicalChannelMask mask;
    for (int t = 0; t < TrackConfig::kTracks; ++t)
        if (EngineTrack2Group(t) == group)
            mask.SetTrack(t);
    return mask;
}

using le::Get32;
using le::Put32;

// The stored track configuration (kImageSize bytes, integers little-endian).
namespace tracklayout {
constexpr size_t kGroupOfTrack = 0;  // kTracks x 32-bit: each track's disk group
constexpr size_t kUnused = 192;      // 4 x 32-bit, kept as read
constexpr size_t kUnusedCount = 4;
constexpr size_t kLinearMap = 208;    // 32-bit flag
constexpr size_t kGroupMasks = 212;   // kGroups x (2 x 32-bit): physical track mask, low word first
constexpr size_t kMaskHigh = 4;       // the high word within a mask
constexpr size_t kNewGroups = 276;    // kGroups x 32-bit
constexpr size_t kClusterSize = 308;  // 32-bit
// Each check ties a field's start to the end of the one before: 48 groups of 4 bytes end at 192,
// four words at 208, the flag at 212, eight masks of 8 bytes at 276, eight new groups at 308.
static_assert(kGroupOfTrack + 4 * TrackConfig::kTracks == kUnused, "the groups end where the unused words begin");
static_assert(kUnused + 4 * kUnusedCount == kLinearMap, "the unused words end at the flag");
static_assert(kLinearMap + 4 == kGroupMasks, "the masks follow the flag");
static_assert(kGroupMasks + 8 * TrackConfig::kGroups == kNewGroups, "the masks end where the new groups begin");
static_assert(kNewGroups + 4 * TrackConfig::kGroups == kClusterSize, "the new groups end at the cluster size");
static_assert(kClusterSize + 4 == size_t(TrackConfig::kImageSize), "the cluster size ends the image");
}  // namespace tracklayout

// Clamps a track range to the 48 tracks.
void TrackRange(int count, int first, int &begin, int &end)
{
    begin = std::clamp(first, 0, TrackConfig::kTracks);
    // The count applies after the start is clamped: first 40 with count 20 gives 40 to 48, and
    // first -5 with count 10 gives 0 to 10. A negative count gives an empty range.
    end = std::clamp(begin + std::max(count, 0), begin, TrackConfig::kTracks);
}

}  // namespace

TrackConfig::TrackConfig() : group_{}, unused_{}, linearMapFlag_(0), newGroup_{}, clusterSize_(0) { Reset(kTracks, 0); }

// Tracks outside the range keep their stored group but are left out of the masks, since InitMap
// gets the same range.
void TrackConfig::Reset(int count, int first)
{
    // All 48 tracks take part, so that tracks 25 to 48 are restored into the
    // groups they were recorded in.
    int begin, end;
    TrackRange(count, first, begin, end);
    for (int t = begin; t < end; ++t)
        group_[t] = EngineTrack2Group(t);
    InitMap(count, first);
}

// First collects the tracks of each old group, then compares each collection with every current
// group. Several old groups may land in one new group: without an engine, old groups of eight
// tracks map 0 to 2 onto 0 and 3 to 5 onto 1, and the flag stays 1.
void TrackConfig::InitMap(int count, int first)
{
    int begin, end;
    TrackRange(count, first, begin, end);
    for (int g = 0; g < kGroups; ++g) {
        newGroup_[g] = -1;
        groupMask_[g].ClearAllTracks();
        for (int t = begin; t < end; ++t)
            if (group_[t] == g)
                groupMask_[g].SetTrack(t);
    }
    linearMapFlag_ = 1;
    for (int j = 0; j < kGroups; ++j) {
        const PhysicalChannelMask old = groupMask_[j];
        // An old group without tracks keeps -1 as its new group and does not clear the flag.
        if (old.IsZero())
            continue;
        bool matched = false;
        for (int k = 0; k < kGroups; ++k) {
            const PhysicalChannelMask current = EngineGroupMask(k);
            if ((old & current).IsZero())
                continue;
            matched = true;
            // The old group must lie wholly inside the current one. Without an engine, an old
            // group of tracks 20 to 27 overlaps groups 0 and 1 but fits neither, so its new group
            // stays -1 and the flag drops to 0.
            if ((old & ~current).IsZero()) {
                newGroup_[j] = k;
            } else {
                RTXDebug::Printf("TrackConfig: INCOMPLETE: old[%x:%06lx %06lx] new[%x:%06lx %06lx]\n", unsigned(j),
                                 old.Mask(0), old.Mask(1), unsigned(k), current.Mask(0), current.Mask(1));
                linearMapFlag_ = 0;
            }
        }
        if (!matched) {
            RTXDebug::Printf("TrackConfig: NO TRACKS: old[%x:%06lx %06lx]\n", unsigned(j), old.Mask(0), old.Mask(1));
            linearMapFlag_ = 0;
        }
    }
}

int TrackConfig::Group2Track(int group) const
{
    // Searches the stored groups, not the masks, so it can find a track that a partial InitMap
    // left out of GroupMask.
    for (int t = 0; t < kTracks; ++t)
        if (group_[t] == group)
            return t;
    return -1;
}

PhysicalChannelMask TrackConfig::GroupMask(int group) const
{
    if (group < 0 || group >= kGroups)
        return PhysicalChannelMask();
    return groupMask_[group];
}

// The caller provides kImageSize bytes. The fields leave no gaps, so every byte is written.
void TrackConfig::WriteImage(unsigned char *out) const
{
    using namespace tracklayout;
    for (size_t t = 0; t < size_t(kTracks); ++t)
        Put32(out + kGroupOfTrack + 4 * t, uint32_t(group_[t]));
    for (size_t i = 0; i < kUnusedCount; ++i)
        Put32(out + kUnused + 4 * i, unused_[i]);
    Put32(out + kLinearMap, uint32_t(linearMapFlag_));
    for (size_t g = 0; g < size_t(kGroups); ++g) {
        Put32(out + kGroupMasks + 8 * g, uint32_t(groupMask_[g].Mask(0)));
        Put32(out + kGroupMasks + 8 * g + kMaskHigh, uint32_t(groupMask_[g].Mask(1)));
    }
    for (size_t g = 0; g < size_t(kGroups); ++g)
        Put32(out + kNewGroups + 4 * g, uint32_t(newGroup_[g]));
    Put32(out + kClusterSize, clusterSize_);
}

void TrackConfig::ReadImage(const unsigned char *image)
{
    using namespace tracklayout;
    for (size_t t = 0; t < size_t(kTracks); ++t)
        group_[t] = int32_t(Get32(image + kGroupOfTrack + 4 * t));
    for (size_t i = 0; i < kUnusedCount; ++i)
        unused_[i] = Get32(image + kUnused + 4 * i);
    // The stored masks, new groups and flag describe the machine that wrote
    // the set; they are rebuilt for this one below.
    clusterSize_ = Get32(image + kClusterSize);
    // Must follow the loop that fills the groups. A stored group outside 0 to 7 is kept as read
    // but enters no mask.
    InitMap(kTracks, 0);
}

// ---- TrackSelector ----------------------------------------------------------

void TrackSelector::Mode(int mode)
{
    mode_ = mode;
    held_ = 0;
    selected_.ClearAllTracks();
    release_.ClearAllTracks();
    keys_.ClearAllTracks();
}

// A press on a selected track only marks it in release_; the track is dropped when its key comes
// up, so a later press can still cancel that. In modes other than 0, held_ is not counted.
void TrackSelector::Select(int track, int pressed)
{
    if (track < 0 || track >= TrackConfig::kTracks)
        return;
    if (pressed) {
        keys_.SetTrack(track);
        switch (mode_) {
        case 0:
            if (selected_.Track(track)) {
                release_.SetTrack(track);
            } else {
                // The first key down starts a new selection; keys added while another is held join
                // it.
                if (held_ == 0) {
                    selected_.ClearAllTracks();
                    release_.ClearAllTracks();
                }
                selected_.SetTrack(track);
                release_.ClearTrack(track);
            }
            // Here held_ still counts only the earlier keys. If 3 was marked for release and 4 is
            // pressed while 3 is down, the mark on 3 goes and both stay selected.
            if (held_ > 0) {
                // A chord of keys keeps its tracks.
                for (int t = 0; t < TrackConfig::kTracks; ++t)
                    if (t != track && keys_.Track(t))
                        release_.ClearTrack(t);
            }
            ++held_;
            break;
        case 1:
            if (!selected_.Track(track)) {
                selected_.SetTrack(track);
                release_.ClearTrack(track);
            } else {
                release_.SetTrack(track);
            }
            break;
        case 2: selected_.SetTrack(track); break;
        default: break;
        }
    } else {
        keys_.ClearTrack(track);
        switch (mode_) {
        case 0:
            if (release_.Track(track)) {
                selected_.ClearTrack(track);
                // With 3 and 4 selected, pressing and releasing 3 alone leaves 3 as the only
                // selection. If 3 was the sole track, the selection ends up empty.
                if (held_ == 1 && !selected_.IsZero()) {
                    selected_.ClearAllTracks();
                    selected_.SetTrack(track);
                }
            }
            // Mode() zeroes the count even while a key is down, so that key's later release must
            // not take it below 0.
            if (held_ > 0)
                --held_;
            break;
        case 1:
            if (release_.Track(track))
                selected_.ClearTrack(track);
            break;
        case 2: selected_.ClearTrack(track); break;
        default: break;
        }
    }
}
