// Storage: the engine's transport-wide requests with their host bookkeeping,
// command completion and the card messages the streaming engine posts.
#include <algorithm>
#include <cstdio>

#include "audio/MessageKinds.h"
#include "audio/Tovel.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "storage/Storage.h"

namespace {
using msgkind::Queue;
using msgkind::QueueWord;
// The completion code of a command whose transfers have all ended.
constexpr int kCommandCompleteValue = 64;
enum CommandState { Idle = 0, Pending = 1, WaitingForTransfers = 2 };

// A cue or slip load the cluster queue refused: its buffer is marked as a
// failed load (ReadRequest) and the log says which.
void LogRefused(err::Code rc, int track, int index)
{
    if (rc != err::NoError)
        Printf("Storage: Load of track %d buffer %d not queued (error %d)\n", track, index, int(rc));
}
}  // namespace

int Storage::NumTracks() const { return devices[0]->NumTracks(); }
int Storage::IsTrackValid(int track) const { return devices[0]->IsTrackValid(track); }

err::Code Storage::SetSampleCount(SampleNumber cue, SampleNumber in, SampleNumber out)
{
    if (dnaCon) {
        cueSample = cue;
        punchInSample = in;
        punchOutSample = out;
        for (int t = 0; t < kNumTracks; ++t) {
            AudioBuffer &b = *trackBuffers[t];
            b.SetCueSample(cue);
            if (t == 0)
                Printf("***Cue track %d: Cluster starts at %09llx", t, (long long)b.ClusterStartSample(0));
            b.AdjustCueForReverseCache();
        }
    }
    return devices[0]->SetSampleCount(cue, in, out);
}

err::Code Storage::Direction(unsigned char dir)
{
    if (dnaCon)
        direction = dir == 1 ? 1 : 0;
    return devices[0]->Direction(dir);
}

err::Code Storage::WriteVerify(int on)
{
    writeVerify = on;
    return devices[0]->WriteVerify(on);
}

err::Code Storage::EnableCompression(int on) { return devices[0]->EnableCompression(on); }
err::Code Storage::AssignChannels(PhysicalChannelMask play, PhysicalChannelMask record, int unused)
{
    return devices[0]->AssignChannels(play, record, unused);
}

err::Code Storage::MorePlaylists(unsigned char track, const Playlist *lists, int flags)
{
    if (dnaCon && ValidTrack(track) && lists) {
        PlaylistDBuf &list = *trackPlaylists[track];
        if (flags & 1)
            list.InitPointer(2);
        list.Fill(lists);
    }
    return devices[0]->MorePlaylists(track, lists, flags);
}

err::Code Storage::MoreClusters(unsigned char group, const ClusterID *clusters, int first)
{
    if (dnaCon && group < kNumGroups && clusters) {
        // Each cluster handed out may become a gap cluster whose silence a
        // stalled disk holds back: room for them is made here, off the
        // audio thread.
        TopUpSilenceBlocks();
        PlaylistDBuf &list = *freeClusterLists[group];
        if (first)
            list.InitPointer(1);
        Playlist batch[64];
        int n = std::min(list.Size(), 64);
        for (int i = 0; i < n; ++i)
            batch[i] = Playlist(clusters[i], 0, 0);
        list.Fill(batch);
    }
    return devices[0]->MoreClusters(group, clusters, first);
}

err::Code Storage::GroupTracks(unsigned char group, PhysicalChannelMask tracks, int reset)
{
    int counted = 0;
    if (reset) {
        for (int &g : trackGroup)
            g = 0;
        for (auto &list : freeClusterLists)
            list->Reset();
    } else if (group < kNumGroups) {
        for (int t = 0; t < kNumTracks; ++t)
            if (tracks.Track(t)) {
                trackGroup[t] = group;
                ++counted;
            }
    }
    if (counted > 0) {
        tracksPerGroup = counted;
        Printf("Storage: %d tracks per group\n", tracksPerGroup);
    }
    if (channelsPerDisk < tracksPerGroup) {
        channelsPerDisk = 2 * tracksPerGroup;
        Printf("Storage: %d channels per disk\n", channelsPerDisk);
    }
    return devices[0]->GroupTracks(group, tracks, reset);
}

err::Code Storage::Cue(unsigned char track, unsigned char index, unsigned long offset)
{
    if (dnaCon && ValidTrack(track) && index < kTrackBuffers) {
        AudioBuffer &b = *trackBuffers[track];
        b.InitCue();
        for (int i = 1; i <= 3; ++i)
            LogRefused(ReadRequest(track, i, 1), track, i);
        b.Cue(index, int(offset));
    }
    return devices[0]->Cue(track, index, offset);
}

err::Code Storage::ScrubbingUpdate(PhysicalChannelMask tracks)
{
    if (dnaCon)
        for (int t = 0; t < kNumTracks; ++t)
            if (tracks.IsZero() || tracks.Track(t)) {
                trackPlaylists[t]->ChangeDirection(direction);
                trackBuffers[t]->ChangeDirection(direction);
            }
    return devices[0]->ScrubbingUpdate(tracks);
}

err::Code Storage::Slip(PhysicalChannelMask tracks, int count, unsigned short *result)
{
    Printf("***STORAGE SLIP: MASK %06lx  COUNT %d", tracks.Mask(0), count);
    // While the cards roll the audio thread may be mid-period on a ring:
    // the slip is posted and made at the start of the ring's next step.
    const bool rolling = theAudio && theAudio->CardsRolling();
    int refills = 0;
    if (dnaCon)
        for (int t = 0; t < 24; ++t) {
            if (!tracks.Track(t))
                continue;
            AudioBuffer &b = *trackBuffers[t];
            if (rolling)
                b.PostSlip(count);
            else
                refills += SlipRing(t, b.TakePendingSlip() + count, direction);
        }
    if (result)
        *result = (unsigned short)refills;
    return devices[0]->Slip(tracks, count, result);
}

int Storage::SlipRing(int track, int count, int dir)
{
    if (count == 0)
        return 0;
    AudioBuffer &b = *trackBuffers[track];
    int refills = 0;
    b.Slip(count, &refills, dir);
    // A slip into the next cluster frees a buffer like a period does: it
    // is reloaded at once, or it would play an old cluster.
    if (b.RefillIndex() != AudioBuffer::kNoBuffer) {
        int index = b.RefillIndex();
        b.ClearRefill();
        LogRefused(ReadRequest(track, index, dir), track, index);
    }
    return refills;
}

err::Code Storage::InitCopyBufferClusters(ClusterID *clusters, int count)
{
    return devices[0]->InitCopyBufferClusters(clusters, count);
}

// ---- command completion ----------------------------------------------------

err::Code Storage::GetStatus(int commandPending, int *busy)
{
    if (!dnaCon)
        return err::NoError;
    if (commandPending) {
        commandState.store(Pending, std::memory_order_release);
    } else {
        int expected = Pending;
        // Waiting first, then looking at the count: whichever of this poll
        // and the last transfer sees the count at 0 completes, exactly once.
        // A plain look first: most polls find no command pending.
        if (commandState.load(std::memory_order_acquire) == Pending &&
            commandState.compare_exchange_strong(expected, WaitingForTransfers) &&
            outstandingAccessCount.load(std::memory_order_acquire) == 0)
            CompleteCommand();
    }
    int sum = 0;
    for (auto &d : devices)
        sum += d->DiskActivity();
    diskActivity = sum;
    if (busy)
        *busy = sum > 0 ? 1 : 0;
    return err::NoError;
}

void Storage::CompleteCommand()
{
    int expected = WaitingForTransfers;
    if (commandState.compare_exchange_strong(expected, Idle))
        (void)SendCommandComplete(kCommandCompleteValue);  // fails only without a card driver
}

void Storage::IncrementOutstandingAccessCount() { outstandingAccessCount.fetch_add(1, std::memory_order_acq_rel); }

// The last transfer of a command completes it, failed or not: a transfer
// that could not even be queued must not leave the engine waiting for ever.
void Storage::DecrementOutstandingAccessCount(int)
{
    // A queue reset may have forgotten the transfer already: never below 0.
    int before = outstandingAccessCount.load(std::memory_order_acquire);
    do {
        if (before <= 0)
            return;
    } while (!outstandingAccessCount.compare_exchange_weak(before, before - 1, std::memory_order_acq_rel));
    if (dnaCon && before == 1)
        CompleteCommand();
}

// ---- card messages ---------------------------------------------------------

err::Code Storage::PostMessage(uint16_t kind, uint32_t w0, uint32_t w1, uint32_t w2)
{
    if (!theTovel)
        return err::NoSCSIDevice;
    RTXMessage m;
    m.half[1] = kind;
    m.word[0] = w0;
    m.word[1] = w1;
    m.word[2] = w2;
    return theTovel->SendMessage(m, -1);
}

err::Code Storage::SendCommandComplete(int value)
{
    return theTovel ? theTovel->SendCommandComplete(value) : err::NoSCSIDevice;
}

err::Code Storage::SendMoreLists(int track, int dir)
{
    return PostMessage(QueueWord(Queue::MorePlaylists), (uint32_t(track) & 0xFFFF) | (uint32_t(dir) & 0xFFFF) << 16);
}

err::Code Storage::SendMoreClusters(int group) { return PostMessage(QueueWord(Queue::MoreClusters), uint32_t(group)); }

err::Code Storage::SendRecordedCluster(int track, ClusterID cluster, unsigned long in, unsigned long out)
{
    return PostMessage(QueueWord(Queue::RecordedCluster, track), uint32_t(cluster.ID()), uint32_t(in), uint32_t(out));
}

err::Code Storage::SendPunchIn(int track, SampleNumber at, SampleNumber asked, int flag)
{
    long long a = at;
    return PostMessage(QueueWord(Queue::PunchIn, track, flag != 0), uint32_t(a & 0xFFFFFF),
                       uint32_t((a >> 24) & 0xFFFFFF), uint32_t((long long)asked - a));
}

err::Code Storage::SendPunchOut(int track, SampleNumber at, SampleNumber asked, int flag)
{
    long long a = at;
    return PostMessage(QueueWord(Queue::PunchOut, track, flag != 0), uint32_t(a & 0xFFFFFF),
                       uint32_t((a >> 24) & 0xFFFFFF), uint32_t(a - (long long)asked));
}

err::Code Storage::SendError(int code) { return PostMessage(QueueWord(Queue::Error), uint32_t(code)); }
