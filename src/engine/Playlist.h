// One play-list entry for an audio card: a disk cluster and the part of it
// to play, as three 32-bit words. The in and out samples are offsets within
// the cluster (below 2^23); bit 23 of the in word marks a fade-in, bit 23 of
// the out word a fade-out and bit 24 of the out word a punch-out. An entry of
// cluster 0 is silence of SampleCount() samples. The engine hands them to the
// streaming engine four at a time.
#pragma once

#include <cstdint>

#include "model/FileID.h"

class Playlist {
public:
    static constexpr uint32_t kSampleMask = 0x7FFFFF;
    static constexpr uint32_t kFadeBit = 1u << 23;
    static constexpr uint32_t kPunchOutBit = 1u << 24;

    Playlist() = default;
    Playlist(const ClusterID &cluster, unsigned long in, unsigned long out)
        : cluster(uint32_t(cluster.ID())), in(uint32_t(in)), out(uint32_t(out))
    {
    }

    // Entries per request of the streaming engine.
    static int NumPlaylists() { return 4; }

    void Cluster(const ClusterID &c) { cluster = uint32_t(c.ID()); }
    // The samples replace the offset and keep the entry's flag bits.
    void InSample(unsigned long s) { in = (in & ~kSampleMask) | (uint32_t(s) & kSampleMask); }
    void OutSample(unsigned long s) { out = (out & ~kSampleMask) | (uint32_t(s) & kSampleMask); }
    void InFade(int on) { in = on ? in | kFadeBit : in & ~kFadeBit; }
    void OutFade(int on) { out = on ? out | kFadeBit : out & ~kFadeBit; }
    void PunchOut(int on) { out = on ? out | kPunchOutBit : out & ~kPunchOutBit; }
    // Silence of a number of samples.
    void MakeSilent(unsigned long samples)
    {
        cluster = 0;
        in = 0;
        out = uint32_t(samples) & kSampleMask;
    }

    ClusterID Cluster() const { return ClusterID(cluster); }
    unsigned long InSample() const { return in & kSampleMask; }
    unsigned long OutSample() const { return out & kSampleMask; }
    int InFade() const { return (in & kFadeBit) ? 1 : 0; }
    int OutFade() const { return (out & kFadeBit) ? 1 : 0; }
    int PunchOut() const { return (out & kPunchOutBit) ? 1 : 0; }
    bool IsSilent() const { return cluster == 0; }
    long SampleCount() const { return long(OutSample()) - long(InSample()); }

    // The three words as the card takes them.
    uint32_t ClusterWord() const { return cluster; }
    uint32_t InWord() const { return in; }
    uint32_t OutWord() const { return out; }

private:
    uint32_t cluster = 0;
    uint32_t in = 0;
    uint32_t out = 0;
};

static_assert(sizeof(Playlist) == 12, "a play-list entry is three 32-bit words");
