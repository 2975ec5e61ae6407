// The classic and Plus cards' play-list and free-cluster batches, the
// grouping of tracks onto disk groups, and the assignment of card channels
// to play and record tracks with the seamless punch voice budget.
#include <vector>

#include "audio/Pellucor.h"
#include "audio/Playlist.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

// Turns play lists, cluster lists and track groupings into command blocks: arrays of 32-bit words
// that open with their own length in words, then the command code. GroupTracks keeps each track's
// group in trackChannels, and AssignChannels skips a track without one, so grouping has to come
// first. AssignChannels works through the differences between the wanted play and record sets and
// the kept ones. CanDoSeamlessPunch answers from channelGroupCounts, which AssignChannels raises
// and lowers as it goes.
constexpr uint32_t kWord = 0xFFFFFF;

}  // namespace

err::Code Pellucor::MorePlaylists(unsigned char track, const Playlist *entries, int flags)
{
    if (!entries)
        return err::BadValue;
    constexpr int kEntries = 4;
    static_assert(kEntries * 4 + 3 == 19);
    // The block stays 19 words long whatever NumPlaylists() says; with fewer than four entries the
    // unused words remain zero.
    uint32_t block[3 + 4 * kEntries] = {3 + 4 * kEntries, CmdMorePlaylists};
    // Track number within the card plus two flag bits: 5 with flags 3 gives 0x05 | 0x80 | 0x40 =
    // 0xC5.
    block[2] = uint32_t(track % kTracksPerCard) | ((flags & 1) ? 0x80u : 0u) | ((flags & 2) ? 0x40u : 0u);
    for (int i = 0; i < Playlist::NumPlaylists() && i < kEntries; ++i) {
        const Playlist &e = entries[i];
        block[3 + 4 * i] = uint32_t(ClusterIDLo(e.Cluster()));
        block[4 + 4 * i] = uint32_t(ClusterIDHi(e.Cluster()));
        block[5 + 4 * i] = uint32_t(e.InSample());
        block[6 + 4 * i] = uint32_t(e.OutSample());
    }
    uint32_t reply = 0;
    return SendCommand(block, &reply, track / kTracksPerCard, kDefaultCommandSeconds);
}

err::Code Pellucor::MoreClusters(unsigned char group, const ClusterID *clusters, int flag)
{
    if (!clusters)
        return err::BadValue;
    // The count comes from ClusterID, not from the caller, whose array must hold at least this
    // many IDs. Ten make a block of 23 words.
    const int n = ClusterID::NumFreeClusters();
    std::vector<uint32_t> block(size_t(2 * n + 3));
    block[0] = uint32_t(block.size());
    block[1] = CmdMoreClusters;
    block[2] = uint32_t(group) | (flag ? 0x80u : 0u);
    for (int i = 0; i < n; ++i) {
        block[3 + 2 * i] = uint32_t(ClusterIDLo(clusters[i]));
        block[4 + 2 * i] = uint32_t(ClusterIDHi(clusters[i]));
    }
    uint32_t reply = 0;
    return SendCommand(block.data(), &reply, -1, kDefaultCommandSeconds);
}

err::Code Pellucor::GroupTracks(unsigned char group, PhysicalChannelMask tracks, int reset)
{
    // A group the channel counts cannot hold would index past them later.
    if (!reset && group >= kGroups)
        return err::BadValue;
    // A reset ungroups every track whatever the mask holds, and 0xFF goes out as the group.
    if (reset) {
        group = 0xFF;
        for (int32_t &c : trackChannels)
            c = -1;
    } else {
        for (int t = 0; t < kTracks; ++t)
            if (tracks.Track(t))
                trackChannels[t] = group;
    }
    uint32_t block[4] = {4, CmdGroupTracks, group};
    uint32_t reply = 0;
    return EachCard(block, &reply, [&](int n) { block[3] = uint32_t(tracks.Mask(n)) & kWord; });
}

bool Pellucor::CanDoSeamlessPunch(int group, int limit) const
{
    if (group < 0 || group >= kGroups)
        return false;
    // Strict tests, so that one more voice still fits: with limit 4 a count of 3 passes and 4 does
    // not. The element at kGroups holds the total over the groups.
    return channelGroupCounts[group] < limit && channelGroupCounts[kGroups] < tovelCount * kTracks;
}

err::Code Pellucor::AssignChannels(PhysicalChannelMask play, PhysicalChannelMask record, int tracksPerGroup,
                                   int channelsPerGroup, int)
{
    PhysicalChannelMask &P = playTracks;
    PhysicalChannelMask &R = recordTracks;
    // Taken before the loop, because P and R alias the members and change inside it. An ungrouped
    // track leaves both alone, so its change is still pending on a later call with the same sets.
    const PhysicalChannelMask newPlay = play & ~P, newRecord = record & ~R;
    const PhysicalChannelMask gonePlay = ~play & P, goneRecord = ~record & R;
    err::Code rc = err::NoError;
    uint32_t block[kAssignBlockWords] = {0, CmdAssignChannels};
    int w = 2;
    auto entry = [&](uint32_t word) {
        // Two entries a track fit; the guard keeps a bad grouping in bounds.
        if (w < kAssignBlockWords - 1)
            block[w++] = word;
    };
    int32_t *counts = channelGroupCounts;
    for (int t = 0; t < kTracks; ++t) {
        const int g = trackChannels[t];
        if (g >= 0 && g < kGroups) {
            const uint32_t slot = uint32_t(t % kTracksPerCard);
            if (newPlay.Track(t) || newRecord.Track(t)) {
                if (newPlay.Track(t))
                    P.SetTrack(t);
                if (newRecord.Track(t))
                    R.SetTrack(t);
                // With room left the voice is counted and the plain slot goes out. Slot 5 is then
                // 0x05; 0x45 marks a track without a seamless voice, 0xC5 one that no longer
                // plays.
                if (CanDoSeamlessPunch(g, channelsPerGroup)) {
                    ++counts[g];
                    ++counts[kGroups];
                    entry(slot);
                } else {
                    // A partner holding a seamless voice it does not need
                    // (playing and recording) gives it up.
                    int partner = -1;
                    // Searches from the top down: group 1 with 8 tracks a group looks at 15 to 8,
                    // which relies on the group owning that run. t is already in P and R, so the
                    // search can end on t itself, which is no partner.
                    for (int k = (g + 1) * tracksPerGroup - 1; k >= g * tracksPerGroup && partner < 0; --k)
                        if (k >= 0 && k < kTracks && P.Track(k) && R.Track(k) && seamlessFlags[k] == 0)
                            partner = k;
                    bool taken = partner >= 0 && partner != t;
                    if (taken) {
                        // The partner's word precedes t's. The voice only changes hands, so the
                        // counts stay as they are; flag 1 records that the partner now does
                        // without.
                        entry(uint32_t(partner % kTracksPerCard) + 0x40);
                        seamlessFlags[partner] = 1;
                    }
                    const int f = (P.Track(t) && R.Track(t) && !taken) ? 1 : 0;
                    entry(slot + 0x40 * uint32_t(f));
                    seamlessFlags[t] = f;
                }
            }
            if (gonePlay.Track(t) || goneRecord.Track(t)) {
                if (gonePlay.Track(t))
                    P.ClearTrack(t);
                if (goneRecord.Track(t))
                    R.ClearTrack(t);
                // With flag 0, losing both play and record lowers the counts by two. With flag 1,
                // losing both lowers them by one and losing just one leaves them alone.
                if (seamlessFlags[t] == 0) {
                    --counts[g];
                    --counts[kGroups];
                }
                if (gonePlay.Track(t) && goneRecord.Track(t)) {
                    --counts[g];
                    --counts[kGroups];
                }
                entry(slot + (P.Track(t) ? 0u : 0xC0u));
                seamlessFlags[t] = 0;
            }
        }
        const int card = t / kTracksPerCard;
        // Stands outside the group test, so a card's block goes out even when its last track has
        // no group. A card without changes gets three words: length, command and end mark.
        if (t % kTracksPerCard == kTracksPerCard - 1 && card < tovelCount) {
            block[w++] = kWord;
            block[0] = uint32_t(w);
            // After a failed send no further card is sent to, but the loop runs on to update the
            // sets and counts, and the first error is returned.
            if (rc == err::NoError) {
                uint32_t reply = 0;
                rc = SendCommand(block, &reply, card, kDefaultCommandSeconds);
            }
            w = 2;
        }
    }
    return rc;
}

err::Code Pellucor::ReverseAudio(Playlist *entries, ClusterID *clusters, int count, unsigned long samples)
{
    // The upper bound is checked before count sizes the block. Null arrays pass only when count is
    // zero or less, which sends nothing and succeeds.
    if (count > kMaxReverseEntries || (count > 0 && (!entries || !clusters)))
        return err::BadValue;
    if (count <= 0)
        return err::NoError;
    std::vector<uint32_t> block(size_t(4 * count + 4));
    block[0] = uint32_t(block.size());
    block[1] = CmdReverse;
    block[2] = uint32_t(count);
    block[3] = uint32_t(samples) & kWord;
    for (int i = 0; i < count; ++i) {
        block[4 + 4 * i] = uint32_t(ClusterIDLo(entries[i].Cluster()));
        block[5 + 4 * i] = uint32_t(ClusterIDHi(entries[i].Cluster()));
        block[6 + 4 * i] = uint32_t(ClusterIDLo(clusters[i]));
        block[7 + 4 * i] = uint32_t(ClusterIDHi(clusters[i]));
    }
    uint32_t reply = 0;
    return SendCommand(block.data(), &reply, -1, kDefaultCommandSeconds);
}

err::Code Pellucor::GainChange(Playlist *entries, ClusterID *clusters, unsigned long gain, unsigned long spare,
                               unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count,
                               unsigned long samples)
{
    if (count > unsigned(kMaxGainSections) || (count > 0 && (!entries || !clusters)))
        return err::BadValue;
    Printf("Loaded %d sections for gain change.\n", int(count));
    if (count == 0)
        return err::NoError;
    // Eight header words, then four a section, the entry's cluster pair before the one from
    // clusters: three sections make 20 words.
    std::vector<uint32_t> block(size_t(4 * count + 8));
    block[0] = uint32_t(block.size());
    block[1] = CmdGainChange;
    block[2] = uint32_t(gain) & kWord;
    block[3] = uint32_t(spare) & kWord;
    block[4] = uint32_t(slopeWhole) & kWord;
    block[5] = uint32_t(slopeFraction) & kWord;
    block[6] = uint32_t(count);
    block[7] = uint32_t(samples) & kWord;
    for (unsigned long i = 0; i < count; ++i) {
        block[8 + 4 * i] = uint32_t(ClusterIDLo(entries[i].Cluster()));
        block[9 + 4 * i] = uint32_t(ClusterIDHi(entries[i].Cluster()));
        block[10 + 4 * i] = uint32_t(ClusterIDLo(clusters[i]));
        block[11 + 4 * i] = uint32_t(ClusterIDHi(clusters[i]));
    }
    uint32_t reply = 0;
    return SendCommand(block.data(), &reply, -1, kDefaultCommandSeconds);
}
