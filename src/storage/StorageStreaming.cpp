// Storage: the streaming side for host-driven disks: cluster read and write
// requests, recording hand-over, the storage thread and the audio thread's
// per-period calls.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/Audio.h"
#include "audio/Tovel.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXTask.h"
#include "storage/Storage.h"

namespace {
enum TransferKind : uintptr_t { kRead = 0, kWrite = 1, kQuit = 2, kWriteSilence = 3 };
// A transfer item's first word: the kind in the low byte, the bytes a
// write keeps of what the cluster held above it.
constexpr uintptr_t kKindMask = 0xFF;
constexpr int kKeepShift = 8;
constexpr int kTransferTimeout = 45;
constexpr int kStoragePriority = 40;
constexpr long kQuitPostMicros = 10000000;
constexpr int kEventKindMask = 0x7F;
constexpr int kLiveRecordBit = 0x80;
// The sense data a transfer asks for; each transfer keeps its own, so two
// threads serving the queue never share one.
constexpr int kSenseBytes = 32;
}  // namespace

// ---- requests --------------------------------------------------------------

err::Code Storage::QueueTransfer(int write, int track, int index, ClusterID cluster, int keep)
{
    IncrementOutstandingAccessCount();
    RTXMessage item;
    item.word[0] = write == kWrite ? kWrite | uintptr_t(keep > 0 ? keep : 0) << kKeepShift : uintptr_t(write);
    item.word[1] = uintptr_t(uint32_t(track) | uint32_t(index) << 16);
    item.word[2] = uintptr_t(uint32_t(cluster.ID()));
    err::Code rc = clusterQueue ? err::ToCode(clusterQueue->SendMessage(item, -1)) : err::NoSCSIDevice;
    if (rc != 0)
        DecrementOutstandingAccessCount(rc);
    return rc;
}

err::Code Storage::ReadRequest(int track, int index, int dir)
{
    if (!ValidTrack(track) || index < 0 || index >= kTrackBuffers)
        return err::SCSIError;
    TurnHold turn(streamingTurn);
    // A write the full queue held back goes first: it still reads the
    // memory this load is about to fill.
    if (heldWrites[track] & (1u << index))
        QueueHeldWrites(track);
    AudioBuffer &b = *trackBuffers[track];
    PlaylistDBuf &list = *trackPlaylists[track];
    int crossed = list.IncrementPointer(dir);
    Playlist entry = list.CurrentElement();
    b.AudioPlaylist(index, entry);
    err::Code result = err::NoError;
    bool live = liveRecordMode.load(std::memory_order_relaxed) && b.IsRecording();
    if (entry.ClusterWord() != 0 && playTracks.Track(track) && !live && !(heldWrites[track] & (1u << index))) {
        b.LoadCluster(index, dir);
        result = QueueTransfer(kRead, track, index, entry.Cluster());
        if (result != 0)
            b.ClusterLoaded(index, 0);
    } else {
        b.LoadSilence(index);
        b.ClusterLoaded(index, 1);
    }
    if (crossed)
        (void)SendMoreLists(track, dir);  // fails only without a card driver, when no engine waits for it
    return result;
}

ClusterID Storage::TakeFreeCluster(int track, bool *crossed)
{
    PlaylistDBuf &list = *freeClusterLists[trackGroup[track]];
    *crossed = list.IncrementPointer(1) != 0;
    ClusterID cluster = list.CurrentElement().Cluster();
    // The entry is blanked as it is taken, so that a free list the engine
    // has not refilled in time can never hand the same cluster out twice.
    list.CurrentElement(Playlist());
    return cluster;
}

void Storage::ClaimRecordCluster(int track, int index, bool *crossed)
{
    AudioBuffer &b = *trackBuffers[track];
    if (b.RecCluster(index).ID() != 0)
        return;
    b.RecCluster(index, TakeFreeCluster(track, crossed));
}

void Storage::ReportRecorded(int track, int index, ClusterID cluster)
{
    AudioBuffer &b = *trackBuffers[track];
    unsigned long in = 0, out = 0;
    b.ReportCluster(index, &in, &out);
    (void)SendRecordedCluster(track, cluster, in, out);  // fails only without a card driver
    // A cluster the recording left before its end can be recorded on into
    // from there.
    const long long end = (out & Playlist::kFadeBit) ? (long long)(out & Playlist::kSampleMask)
                                                     : b.BufferBytes() / std::max(byteRatio, 1);
    lastRecorded[track] = {uint32_t(cluster.ID()), b.StartSample(index), end};
}

err::Code Storage::EnterRecordCluster(int track, ClusterID cluster)
{
    if (cluster.ID() == 0) {
        Printf("Storage: Invalid cluster ID (0) in free cluster list\n");
        return err::InvalidCluster;
    }
    trackPlaylists[track]->UpdateForRecord(Playlist(cluster, 0, 0));
    return err::NoError;
}

err::Code Storage::WriteRequest(int track, int index, int queueWrite, int report)
{
    if (!ValidTrack(track) || index < 0 || index >= kTrackBuffers)
        return err::SCSIError;
    TurnHold turn(streamingTurn);
    AudioBuffer &b = *trackBuffers[track];
    bool crossed = false;
    ClaimRecordCluster(track, index, &crossed);
    ClusterID cluster = b.RecCluster(index);
    err::Code result = EnterRecordCluster(track, cluster);
    if (result == err::NoError) {
        if (queueWrite) {
            b.FlushCluster(index);
            result = QueueTransfer(kWrite, track, index, cluster, keepBytes[track][index]);
            if (result == 0) {
                b.RecCluster(index, 0);
                keepBytes[track][index] = 0;
                heldWrites[track] &= ~(1u << index);
            } else {
                // The queue is full: the samples and the cluster stay with
                // the buffer and the write is queued again next period.
                b.HoldWrite(index);
                heldWrites[track] |= 1u << index;
            }
            NoteHeld(track);
        }
        if (report)
            ReportRecorded(track, index, cluster);
    }
    if (crossed)
        (void)SendMoreClusters(trackGroup[track]);  // as SendMoreLists above
    return result;
}

err::Code Storage::HandOver(int track, int index, int queueWrite, int report)
{
    AudioBuffer &b = *trackBuffers[track];
    // Marked again since its held write was reported: the record position
    // came round to the buffer in a later pass, and the memory still
    // belongs to the held write.
    if (heldWrites[track] & (1u << index))
        return report ? GapCluster(track, index) : err::NoError;
    if (b.State(index).Take() != BufferTake::WritingRecorded)
        return WriteRequest(track, index, queueWrite, report);
    // The pass ran while the buffer's last write was in flight from start
    // to end: it brought nothing, and the memory is the write's. The pass
    // is accounted for by its gap cluster; no second write from the memory.
    const err::Code result = report ? GapCluster(track, index) : err::NoError;
    b.FlushCluster(index);
    return result;
}

err::Code Storage::GapCluster(int track, int index)
{
    bool crossed = false;
    const ClusterID cluster = TakeFreeCluster(track, &crossed);
    const err::Code result = EnterRecordCluster(track, cluster);
    if (result == err::NoError) {
        QueueSilence(track, cluster);
        ReportRecorded(track, index, cluster);
    }
    if (crossed)
        (void)SendMoreClusters(trackGroup[track]);  // as SendMoreLists above
    return result;
}

void Storage::QueueSilence(int track, ClusterID cluster)
{
    if (heldSilence[track].count == 0 && QueueTransfer(kWriteSilence, track, 0, cluster) == 0)
        return;
    if (PushHeldSilence(track, cluster)) {
        NoteHeld(track);
        return;
    }
    Printf("Storage: Silence for cluster %08lx of track %d not written\n", cluster.ID(), track);
}

bool Storage::PushHeldSilence(int track, ClusterID cluster)
{
    HeldSilence &held = heldSilence[track];
    if (!held.tail || held.end == kSilenceBlock) {
        SilenceBlock *block = TakeSilenceBlock();
        if (!block)
            return false;
        block->next = nullptr;
        if (held.tail) {
            held.tail->next = block;
        } else {
            held.head = block;
            held.first = 0;
        }
        held.tail = block;
        held.end = 0;
    }
    held.tail->clusters[held.end++] = cluster;
    ++held.count;
    return true;
}

void Storage::DropOldestHeldSilence(int track)
{
    HeldSilence &held = heldSilence[track];
    --held.count;
    ++held.first;
    if (held.count > 0 && held.first < kSilenceBlock)
        return;
    // The head block is used up (with nothing left, it is the tail too).
    SilenceBlock *done = held.head;
    held.head = done->next;
    held.first = 0;
    if (held.count == 0) {
        held.head = held.tail = nullptr;
        held.end = 0;
    }
    done->next = emptiedSilence;
    emptiedSilence = done;
}

Storage::SilenceBlock *Storage::TakeSilenceBlock()
{
    if (SilenceBlock *block = emptiedSilence) {
        emptiedSilence = block->next;
        return block;
    }
    SilenceBlock *block = spareSilence.load(std::memory_order_acquire);
    while (block && !spareSilence.compare_exchange_weak(block, block->next, std::memory_order_acq_rel,
                                                        std::memory_order_acquire)) {
    }
    if (block)
        spareSilenceCount.fetch_sub(1, std::memory_order_relaxed);
    return block;
}

void Storage::TopUpSilenceBlocks()
{
    CheckedLock<> lock(silenceBlocksMutex);
    while (spareSilenceCount.load(std::memory_order_relaxed) < kSpareSilenceBlocks) {
        silenceBlocks.push_back(std::make_unique<SilenceBlock>());
        SilenceBlock *block = silenceBlocks.back().get();
        block->next = spareSilence.load(std::memory_order_relaxed);
        while (!spareSilence.compare_exchange_weak(block->next, block, std::memory_order_release,
                                                   std::memory_order_relaxed)) {
        }
        spareSilenceCount.fetch_add(1, std::memory_order_relaxed);
    }
}

void Storage::NoteHeld(int track)
{
    const uint64_t bit = uint64_t(1) << track;
    if (heldWrites[track] || heldSilence[track].count)
        heldTracks.fetch_or(bit, std::memory_order_acq_rel);
    else
        heldTracks.fetch_and(~bit, std::memory_order_acq_rel);
}

void Storage::QueueHeldWrites(int track)
{
    AudioBuffer &b = *trackBuffers[track];
    for (int i = 0; i < kTrackBuffers; ++i) {
        unsigned bit = 1u << i;
        if (!(heldWrites[track] & bit))
            continue;
        if (!b.HasData(i)) {
            heldWrites[track] &= ~bit;
            continue;
        }
        // Reported when it was first handed over; a write the queue refuses
        // again stays held for the next period.
        (void)WriteRequest(track, i, 1, 0);
    }
    HeldSilence &held = heldSilence[track];
    while (held.count > 0 && QueueTransfer(kWriteSilence, track, 0, held.head->clusters[held.first]) == 0)
        DropOldestHeldSilence(track);
    NoteHeld(track);
}

PhysicalChannelMask Storage::WriteHeldClusters(long long waitMicros)
{
    PhysicalChannelMask left;
    if (!HoldsWrites())
        return left;
    // Real time, as in WaitForLoads: the disks answer in real time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::microseconds(std::max(waitMicros, 0LL));
    auto waitFor = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        return done();
    };
    // The stopped period is the audio thread's last turn.
    if (!waitFor([] { return !theAudio || !theAudio->CardsRolling(); })) {
        Printf("Storage: Held writes not queued: the cards still roll\n");
        for (int t = 0; t < kNumTracks; ++t)
            if (heldTracks.load(std::memory_order_acquire) >> t & 1)
                left.SetTrack(t);
        return left;
    }
    // Queued as the disk makes room: without the storage thread nobody
    // makes any, and one try is all.
    auto queueAll = [&] {
        const uint64_t held = heldTracks.load(std::memory_order_acquire);
        for (int t = 0; t < kNumTracks; ++t)
            if (held >> t & 1) {
                TurnHold turn(streamingTurn);
                QueueHeldWrites(t);
            }
        return !HoldsWrites() || !storageThread;
    };
    (void)waitFor(queueAll);
    if (storageThread)
        (void)waitFor([&] { return HoldsWrites() || OutstandingAccessCount() == 0; });
    const uint64_t held = heldTracks.load(std::memory_order_acquire);
    for (int t = 0; t < kNumTracks; ++t) {
        TurnHold turn(streamingTurn);
        int writes = 0, writing = 0;
        for (int i = 0; i < kTrackBuffers; ++i) {
            writes += (heldWrites[t] >> i & 1) ? 1 : 0;
            writing += trackBuffers[t]->IsWriting(i) ? 1 : 0;
        }
        if (!(held >> t & 1) && writing == 0)
            continue;
        left.SetTrack(t);
        Printf("Storage: Track %d: %d recorded clusters and %d of silence held back, %d being written\n", t + 1, writes,
               heldSilence[t].count, writing);
    }
    return left;
}

err::Code Storage::FlushRecording(int track, SampleNumber time, int final)
{
    if (!ValidTrack(track))
        return err::SCSIError;
    TurnHold turn(streamingTurn);
    if (heldWrites[track] || heldSilence[track].count)
        QueueHeldWrites(track);
    AudioBuffer &b = *trackBuffers[track];
    int report = 0;
    err::Code result = err::NoError;
    int it = b.ClusterToWrite(&report);
    if (it != AudioBuffer::kNoBuffer)
        result = HandOver(track, it, final == 0, report);
    if (time != 0 || final) {
        if (track == 0 && time != 0)
            Printf("***StorageFlush( track %d ): time = %09llx", track, (long long)time);
        report = 0;
        it = b.ClusterToFlush(&report);
        if (it != AudioBuffer::kNoBuffer)
            result = HandOver(track, it, final == 0, report);
    }
    return result;
}

// ---- the audio thread's calls ----------------------------------------------

// Each buffer a playback step or a turn frees is loaded at once, with the
// next play-list entry: a period crossing several entries then walks the
// right ones. The first failed request is kept.
struct Storage::TrackLoads final : RefillTarget {
    Storage *storage;
    int track, dir;
    err::Code result = err::NoError;
    TrackLoads(Storage *s, int t, int d) : storage(s), track(t), dir(d) {}
    void RefillBuffer(int index) override
    {
        err::Code rc = storage->ReadRequest(track, index, dir);
        if (result == 0)
            result = rc;
    }
};

err::Code Storage::GetPlaybackPointer(int track, AudioBufferMap *map)
{
    if (!ValidTrack(track) || !map)
        return err::SCSIError;
    TrackLoads loads(this, track, direction);
    AudioBuffer &b = *trackBuffers[track];
    // A slip posted while the cards roll moves the play position before
    // the period is handed out, so it lands on a period boundary.
    if (const int slip = b.TakePendingSlip())
        (void)SlipRing(track, slip, loads.dir);
    b.GetPlaybackPointer(map, loads.dir, &loads);
    if (b.ReadErrors())
        (void)SendError(err::DiskReadsTooSlow);  // fails only without a card driver, which would show it
    return loads.result;
}

err::Code Storage::TakeDirectionChange()
{
    err::Code result = err::NoError;
    for (int t = 0; t < kNumTracks; ++t) {
        TrackLoads loads(this, t, direction);
        AudioBuffer &b = *trackBuffers[t];
        b.InitCue();
        b.TakeSkip(Audio::BufferSamples(), loads.dir, &loads);
        b.WaitForRefills();
        if (result == 0)
            result = loads.result;
    }
    return result;
}

err::Code Storage::GetRecordPointer(int track, AudioBufferMap *map, AudioEventList *events)
{
    if (!ValidTrack(track) || !map)
        return err::SCSIError;
    AudioBuffer &b = *trackBuffers[track];
    int n = events ? std::min(int(events->count), int(AudioEventList::kMaxEvents)) : 0;
    int mark = n > 0 ? 1 : 0;
    bool punching = false;
    for (int i = 0; i < n; ++i)
        punching = punching || ((events->events[i].kind & kEventKindMask) == AudioEventList::PunchIn &&
                                events->events[i].tracks.Track(track));
    b.GetRecordPointer(&mark, map, direction, punching);
    err::Code result = err::NoError;
    for (int i = 0; i < n; ++i)
        if (events->events[i].tracks.Track(track))
            result = ActOnEvent(track, map, events->events[i], &mark);
    if (!mark)
        map->Reset();
    if (b.WriteErrors())
        (void)SendError(err::DiskWritesTooSlow);  // as above
    return result;
}

err::Code Storage::ActOnEvent(int track, AudioBufferMap *map, const AudioEventList::Event &event, int *mark)
{
    int kind = event.kind & kEventKindMask;
    int flag = (event.kind & kLiveRecordBit) ? 0 : 1;
    if (kind == AudioEventList::PunchIn) {
        *mark = 1;
        return StartRecording(track, map, event.time, flag);
    }
    if (kind == AudioEventList::PunchOut)
        return StopRecording(track, map, event.time, flag);
    return err::NoError;
}

err::Code Storage::StartRecording(int track, AudioBufferMap *map, SampleNumber sample, int flag)
{
    SampleNumber at = sample;
    if (trackBuffers[track]->StartRecording(map, &at, flag))
        Printf("***   ALERT!!!  WE'RE TOO LATE!!!\n");
    TurnHold turn(streamingTurn);
    ContinueLastCluster(track, at);
    (void)SendPunchIn(track, at, sample, flag);  // fails only without a card driver
    return err::NoError;
}

void Storage::RepunchCluster(int track, ClusterID cluster)
{
    if (ValidTrack(track))
        repunchClusters[track].store(uint32_t(cluster.ID()), std::memory_order_release);
}

void Storage::ContinueLastCluster(int track, SampleNumber at)
{
    const LastRecorded &last = lastRecorded[track];
    if (last.cluster == 0 || repunchClusters[track].load(std::memory_order_acquire) != last.cluster)
        return;
    AudioBuffer &b = *trackBuffers[track];
    const SampleNumber start = b.ClusterStartSample(at);
    // Only after where the last recording ended: the earlier take keeps
    // every sample it has.
    if (start != last.start || (long long)at - (long long)start < std::max(last.end, 1LL))
        return;
    const int index = b.EntryStarting(start);
    if (index < 0 || (b.RecCluster(index).ID() != 0 && b.RecCluster(index).ID() != last.cluster))
        return;
    b.RecCluster(index, ClusterID((unsigned long)last.cluster));
    keepBytes[track][index] = int((long long)at - (long long)start) * byteRatio;
}

err::Code Storage::StopRecording(int track, AudioBufferMap *map, SampleNumber sample, int flag)
{
    SampleNumber at = sample;
    trackBuffers[track]->StopRecording(map, &at, flag);
    err::Code result = FlushRecording(track, 0, 1);
    (void)SendPunchOut(track, at, sample, flag);  // fails only without a card driver
    return result;
}

// A cluster the queue refuses stays held and is queued again next period; a
// failed disk write is posted to the engine by the storage thread.
void Storage::RecordAudioTransferred(int track, SampleNumber time) { (void)FlushRecording(track, time, 0); }

void Storage::WaitForLoads()
{
    // Real time, not the runtime clock: the disks answer in real time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (OutstandingAccessCount() > 0) {
        if (std::chrono::steady_clock::now() > limit) {
            Printf("Storage: %d cluster transfers still outstanding after a cue\n", OutstandingAccessCount());
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// ---- the storage thread ----------------------------------------------------

err::Code Storage::InitializeQueue()
{
    if (!clusterQueue)
        clusterQueue = std::make_unique<RTXQueue>("SCSIClusterQueue", kClusterQueueSize);
    return err::NoError;
}

err::Code Storage::InitializeThread()
{
    (void)InitializeQueue();  // cannot fail
    if (storageThread)
        return err::NoError;
    storageQuitRequested.store(0);
    storageThread =
        std::make_unique<RTXSimpleThread>(&Storage::StorageThread, "Sto:StorageThread", kStoragePriority, this);
    // Each track's next cluster must arrive within a few periods: where the
    // program may, the thread runs real-time (below the audio thread); a
    // refusal is logged and it runs on.
    (void)storageThread->AskRealTime();
    return err::ToCode(storageThread->Start());
}

void Storage::ShutdownThread()
{
    if (storageThread) {
        // Recorded clusters and silence a full queue held back are on a
        // take's list already: they go to the disk before the thread ends.
        (void)WriteHeldClusters(kQuitPostMicros);
        // The quit item queues behind what is waiting, so recorded clusters
        // already handed over still reach the disk.
        RTXMessage quit;
        quit.word[0] = kQuit;
        if (clusterQueue->SendMessage(quit, kQuitPostMicros) != 0)
            storageQuitRequested.store(1);
        storageThread.reset();
        storageQuitRequested.store(1);
    }
    clusterQueue.reset();
}

long Storage::StorageThread(void *storage)
{
    static_cast<Storage *>(storage)->RunStorageThread();
    return 0;
}

void Storage::RunStorageThread()
{
    Printf("Storage: Starting StorageThread\n");
    while (!storageQuitRequested.load()) {
        RTXMessage item;
        if (clusterQueue->ReceiveMessage(item, 0) != 0)
            continue;
        if (item.word[0] == kQuit)
            break;
        (void)ServeTransfer(item);  // a failed transfer is posted to the engine by the transfer itself
    }
    Printf("Storage: Exiting StorageThread\n");
}

err::Code Storage::ServeTransfer(const RTXMessage &item)
{
    int track = int(item.word[1] & 0xFFFF);
    int index = int((item.word[1] >> 16) & 0xFFFF);
    ClusterID cluster(uint32_t(item.word[2]));
    const uintptr_t kind = item.word[0] & kKindMask;
    if (!ValidTrack(track) || index >= kTrackBuffers || (kind != kRead && kind != kWrite && kind != kWriteSilence)) {
        DecrementOutstandingAccessCount(err::SCSIError);
        return err::SCSIError;
    }
    if (kind == kWriteSilence)
        return WriteSilence(track, &cluster);
    return kind == kWrite ? WriteCluster(track, index, &cluster, int(item.word[0] >> kKeepShift))
                          : ReadCluster(track, index, &cluster);
}

err::Code Storage::KeepClusterHead(StorageDevice *d, ClusterID cluster, unsigned char *data, int keep)
{
    const int bytes = d->ClusterSize();
    std::vector<unsigned char> held(size_t(bytes > 0 ? bytes : 0));
    unsigned char sense[kSenseBytes] = {};
    err::Code rc =
        d->ReadCluster((unsigned char)cluster.DiskID(), cluster.RawCluster(), held.data(), sense, kTransferTimeout);
    if (rc == 0)
        std::copy(held.begin(), held.begin() + std::min(keep, bytes), data);
    return rc;
}

err::Code Storage::ReadCluster(int track, int index, ClusterID *cluster)
{
    AudioBuffer &b = *trackBuffers[track];
    StorageDevice *d = devices[cluster->DiskID()].get();
    err::Code rc = err::SCSIError;
    unsigned char sense[kSenseBytes] = {};
    // A cluster larger than a track buffer would overrun it.
    if (d->ClusterSize() > b.BufferBytes())
        Printf("Storage: Cluster of %d bytes does not fit a track buffer\n", d->ClusterSize());
    else
        rc = d->ReadCluster((unsigned char)cluster->DiskID(), cluster->RawCluster(), b.AudioData(index), sense,
                            kTransferTimeout);
    if (rc == err::SCSICheckCondition)
        (void)SendError(rc);  // fails only without a card driver
    // The buffer first, then the count: whoever sees the transfers done
    // (command completion among them) sees the load finished.
    b.ClusterLoaded(index, rc == 0);
    DecrementOutstandingAccessCount(0);
    return rc;
}

err::Code Storage::WriteCluster(int track, int index, ClusterID *cluster, int keep)
{
    AudioBuffer &b = *trackBuffers[track];
    StorageDevice *d = devices[cluster->DiskID()].get();
    err::Code rc = err::InvalidCluster;
    unsigned char sense[kSenseBytes] = {};
    // First, so that a re-punch's head read back from the disk stays.
    b.BlankDropped(index);
    if (cluster->RawCluster() == 0)
        Printf("Storage: Write to cluster 0 refused (track %d)\n", track);
    else if (d->ClusterSize() > b.BufferBytes())
        rc = err::SCSIError;
    else if (keep > 0 && (rc = KeepClusterHead(d, *cluster, b.AudioData(index), keep)) != 0)
        Printf("Storage: Re-punch could not read back cluster %08lx (track %d)\n", cluster->ID(), track);
    else
        rc = d->WriteCluster((unsigned char)cluster->DiskID(), cluster->RawCluster(), b.AudioData(index), sense,
                             kTransferTimeout);
    // A recorded cluster that did not reach the disk is reported, not
    // forgotten.
    if (rc != 0)
        (void)SendError(rc);  // fails only without a card driver
    b.ClusterFlushed(index);
    DecrementOutstandingAccessCount(0);
    return rc;
}

err::Code Storage::WriteSilence(int track, ClusterID *cluster)
{
    StorageDevice *d = devices[cluster->DiskID()].get();
    err::Code rc = err::InvalidCluster;
    unsigned char sense[kSenseBytes] = {};
    if (cluster->RawCluster() == 0)
        Printf("Storage: Write to cluster 0 refused (track %d)\n", track);
    else if (d->ClusterSize() > int(silentCluster.size()))
        rc = err::SCSIError;
    else
        // The device only reads the memory it is given.
        rc = d->WriteCluster((unsigned char)cluster->DiskID(), cluster->RawCluster(),
                             const_cast<unsigned char *>(silentCluster.data()), sense, kTransferTimeout);
    if (rc != 0)
        (void)SendError(rc);  // as in WriteCluster
    DecrementOutstandingAccessCount(0);
    return rc;
}
