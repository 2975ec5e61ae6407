// Which disk group each of the 48 tracks belonged to when an archive data
// set was made, and how those groups map onto the disk groups of the
// machine that restores the set. The binary record is the fixed 312-byte
// image (little-endian 32-bit fields).
#pragma once

#include <cstdint>

#include "model/ChannelMask.h"
#include "rtx/ErrorCodes.h"

class FileStream;

class TrackConfig {
public:
    static constexpr int kTracks = 48;
    static constexpr int kGroups = 8;
    static constexpr int kImageSize = 312;

    TrackConfig();

    // Takes the groups of `count` tracks from `first` on from the engine,
    // then builds the map.
    void Reset(int count, int first);
    // Builds the old-group masks, their current groups and the linear-map
    // flag from the stored groups of `count` tracks from `first` on.
    void InitMap(int count, int first);

    // The stored group of a track 0 to 47 (-1 for any other track).
    int Group(int track) const { return track >= 0 && track < kTracks ? group_[track] : -1; }
    // The first track (0 to 47) of a group, or -1.
    int Group2Track(int group) const;
    PhysicalChannelMask GroupMask(int group) const;
    int NewGroup(int group) const { return group >= 0 && group < kGroups ? newGroup_[group] : -1; }
    int LinearMapFlag() const { return linearMapFlag_; }
    unsigned long ClusterSize() const { return clusterSize_; }
    void ClusterSize(unsigned long size) { clusterSize_ = uint32_t(size); }

    err::Code Import(FileStream *stream);
    err::Code Export(FileStream *stream) const;
    err::Code Read(FileStream *stream);
    err::Code Write(FileStream *stream) const;

    // The 312-byte image, and taking one (then the map is rebuilt here).
    void WriteImage(unsigned char *out) const;
    void ReadImage(const unsigned char *image);

private:
    int32_t group_[kTracks];
    uint32_t unused_[4];
    int32_t linearMapFlag_;
    PhysicalChannelMask groupMask_[kGroups];
    int32_t newGroup_[kGroups];
    uint32_t clusterSize_;
};

// Turns presses and releases of the track keys into a selection of tracks:
// mode 0 interlock, 1 additive, 2 momentary.
class TrackSelector {
public:
    TrackSelector() = default;

    int Mode() const { return mode_; }
    // Sets the mode and clears the selection, the release marks and the
    // held keys.
    void Mode(int mode);
    // One key event for a track 0 to 47: pressed 1, released 0.
    void Select(int track, int pressed);
    LogicalChannelMask SelectedTracks() const { return selected_; }

private:
    int mode_ = 0;
    int held_ = 0;
    LogicalChannelMask selected_;
    LogicalChannelMask release_;
    LogicalChannelMask keys_;
};
