// One play-list entry for an audio card: a disk cluster and the part of it
// to play, as three 32-bit words, in this order (entries passed as arrays
// keep it):
//
//   cluster  a ClusterID; 0 marks a silent entry
//   in       bits 0-22 the first sample used, bit 23 fade-in
//   out      bits 0-22 one past the last sample used, bit 23 fade-out,
//            bit 24 punch-out
//
// Rules of the record:
//  - A silent entry has cluster 0, in 0 and out = its length in samples.
//  - Setting the in or out sample replaces the whole word, so it also
//    clears that word's flags.
//  - The position getters and SampleCount read the whole words, flags
//    included. An entry that may carry flags (a recorded entry coming back
//    from the card, a punch mark) is read flags first; the reader clears
//    them before it takes positions or the count. Entries the play streams
//    make never carry flags.
//  - The flag getters return the bit itself (bit 23 or bit 24), not 0 or 1.
//  - A punch-in mark is an entry of cluster 0 that carries a 48-bit sample:
//    bits 0-23 in the out word, bits 24-47 in the in word; a punch-out mark
//    has the out word 0x7FFFFF with the punch-out flag (and the fade-out
//    flag when it fades).
// The engine hands entries to the card NumPlaylists() at a time.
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
        : cluster(cluster), in(uint32_t(in)), out(uint32_t(out))
    {}

    // Entries per request of the streaming engine.
    static int NumPlaylists() { return 4; }

    void Cluster(const ClusterID &c) { cluster = c; }
    const ClusterID &Cluster() const { return cluster; }
    // Whole words: a set clears that word's flags.
    void InSample(unsigned long s) { in = uint32_t(s); }
    void OutSample(unsigned long s) { out = uint32_t(s); }
    unsigned long InSample() const { return in; }
    unsigned long OutSample() const { return out; }
    void InFade(int on) { in = on ? in | kFadeBit : in & ~kFadeBit; }
    void OutFade(int on) { out = on ? out | kFadeBit : out & ~kFadeBit; }
    void PunchOut(int on) { out = on ? out | kPunchOutBit : out & ~kPunchOutBit; }
    // The bit itself: non-zero means set.
    unsigned long InFade() const { return in & kFadeBit; }
    unsigned long OutFade() const { return out & kFadeBit; }
    unsigned long PunchOut() const { return out & kPunchOutBit; }
    // Silence of a number of samples.
    void MakeSilent(unsigned long samples)
    {
        cluster = 0ul;
        in = 0;
        out = uint32_t(samples);
    }
    int IsSilent() const { return cluster.ID() == 0 ? 1 : 0; }
    unsigned long SampleCount() const { return (unsigned long)(uint32_t)(out - in); }

    // The three words as the card takes them.
    uint32_t ClusterWord() const { return uint32_t(cluster.ID()); }
    uint32_t InWord() const { return in; }
    uint32_t OutWord() const { return out; }

private:
    ClusterID cluster;
    uint32_t in = 0;
    uint32_t out = 0;
};

static_assert(sizeof(Playlist) == 12, "a play-list entry is three 32-bit words");
