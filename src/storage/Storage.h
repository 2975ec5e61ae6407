// The disk streaming engine: one instance, theStorage, the single door
// through which the engine, the SCSI layer and the device objects reach a
// disk. It owns the 36 storage devices (one per device id) and forwards each
// request to the device it concerns: transport-wide requests to device 0,
// rendering to the current audio device, per-device requests to their id.
//
// With the disks on the host bus every id is a host device (StorageSCSI)
// and the streaming engine streams: each of the 48 tracks has a ring of
// cluster buffers (AudioBuffer) and a double buffer of play-list entries,
// each of the 8 track groups a double buffer of free clusters; the storage
// thread "Sto:StorageThread" serves the cluster queue "SCSIClusterQueue"
// (reads ahead of the play position, writes behind the record position);
// the audio thread takes each period's memory through GetPlaybackPointer
// and GetRecordPointer; and the disk events reach the engine as queue
// messages posted into the card driver's queue (msgkind::Queue in
// audio/MessageKinds.h: Done, MorePlaylists, MoreClusters, RecordedCluster,
// PunchIn, PunchOut, Error), so the engine runs one code path whoever
// drives the disks. When the card drives the disks, ids 0 to 9 are the
// card's.
//
// Threads: the engine's threads give commands, play lists, free clusters,
// cues, slips and status polls; the audio thread makes the per-period calls
// and never waits (queue sends poll); the storage thread makes the cluster
// transfers. The outstanding-transfer count and the command state are
// atomics; a track ring's own state word carries the rest (AudioBuffer.h).
// The recording bookkeeping (writes held back, the last recorded cluster,
// the bytes to read back) is the streaming turn's: the engine's threads take
// it while the cards are paused (cue, change of direction), the audio thread
// while they run; the turn checks that the two never overlap
// (rtx/ThreadRole.h). The storage thread never touches it.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/Audio.h"
#include "model/ChannelMask.h"
#include "rtx/ThreadRole.h"
#include "rtx/ThreadSafety.h"
#include "storage/AudioBuffer.h"
#include "storage/PlaylistDBuf.h"
#include "storage/StorageDevice.h"

class RTXQueue;
class RTXSimpleThread;
class Tovel;
struct RTXMessage;

class Storage : public AudioStreams {
public:
    static constexpr int kNumDevices = 36;
    static constexpr int kNumTracks = 48;
    static constexpr int kNumGroups = 8;
    static constexpr int kTrackBuffers = 4;
    static constexpr int kTrackBufferBytes = 131072;
    static constexpr int kClusterQueueSize = 512;
    // The host drives the disks and the card carries audio only: switches
    // on every host-streaming step.
    static constexpr int dnaCon = 1;
    enum Mode { Automatic = 0, CardDrivesDisks = 1, HostDrivesDisks = 2 };

    // Makes theStorage (once); mode 0 decides by what is found.
    static Storage *Create(int mode);
    explicit Storage(int mode);
    ~Storage() override;
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    // Every device's Initialize with no path (host devices stay closed);
    // the start-up status.
    err::Code Initialize();
    // Keeps the engine's six card callbacks; the events reach the engine as
    // card messages, not through them.
    void InstallCallbackFunctions(AudioDoneCallback done, AudioMorePlaylistsCallback moreLists,
                                  AudioMoreClustersCallback moreClusters, AudioRecordedClusterCallback recorded,
                                  AudioPunchCallback punch, AudioErrorCallback error);
    // Initialize(path) of one device: the device objects open and close
    // raw devices through it.
    err::Code InitializeID(int id, const char *path);
    void Shutdown();
    void Dump(unsigned long flags);

    // Per-device requests.
    int DriverID(int id) const;
    err::Code DoSCSI(unsigned char id, unsigned char *cdb, unsigned long length, unsigned char *data,
                     unsigned char *sense, int timeout, int option);
    err::Code ReadSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                          unsigned char *sense, unsigned short sectorSize, int timeout);
    err::Code WriteSectors(unsigned char id, unsigned long lba, unsigned short count, unsigned char *data,
                           unsigned char *sense, unsigned short sectorSize, int timeout);
    err::Code BackupClusters(unsigned char id, ClusterID *clusters, unsigned short count, unsigned short *done,
                             unsigned char *sense, int timeout);
    err::Code RestoreClusters(unsigned char id, ClusterID *clusters, unsigned short count, unsigned short *done,
                              unsigned char *sense, int timeout);
    err::Code SetSectorSize(int id, unsigned long size, int allowTags);
    err::Code SetClusterSize(int id, int sectorsPerCluster, int firstClusterSector, int audioMegaCount);
    void SetByteRatio(int ratio);
    err::Code SetRecordMirror(int source, int dest);

    // Copies and zeroes clusters, each entry on the device of its own disk;
    // a device that cannot do it itself (err::NotSupported) is served
    // through a cluster buffer. err::NoError or the first failure (the
    // entries after it are left).
    err::Code CopyClusters(ClusterID *from, ClusterID *to, unsigned short count, unsigned char *sense, int timeout);
    err::Code ZeroClusters(ClusterID *clusters, unsigned short count, unsigned char *sense, int timeout);
    // The most clusters one copy, zero, reverse or gain request carries.
    static constexpr int kMaxClusters = 32;
    static int MaxClusters() { return kMaxClusters; }

    // Renders crossfade operations through the current audio device (the
    // save volume's): each destination cluster is the sum of its source
    // blocks. err::NoError or the first failure.
    err::Code ComputeMungeBlock(const MungeOp *ops, unsigned short count, int samplesPerCluster);
    // Reverses and gain-changes clusters through the current audio device,
    // at most MaxClusters() a request (StorageDevice.h, StorageSCSI.h).
    err::Code ReverseAudio(Playlist *source, ClusterID *destination, int count, int samplesPerCluster);
    err::Code GainChange(Playlist *source, ClusterID *destination, unsigned long gain, unsigned long spare,
                         unsigned long slopeWhole, unsigned long slopeFraction, unsigned long count,
                         int samplesPerCluster);

    // Transport-wide requests: the host bookkeeping first, then device 0.
    int NumTracks() const;
    int IsTrackValid(int track) const;
    err::Code SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut);
    err::Code Direction(unsigned char direction);
    err::Code WriteVerify(int on);
    err::Code EnableCompression(int on);
    err::Code AssignChannels(PhysicalChannelMask play, PhysicalChannelMask record, int unused);
    err::Code MorePlaylists(unsigned char track, const Playlist *lists, int flags);
    err::Code MoreClusters(unsigned char group, const ClusterID *clusters, int first);
    err::Code GroupTracks(unsigned char group, PhysicalChannelMask tracks, int reset);
    // Reads buffers 1 to 3 of the track and waits for them (up to 10 s
    // each) before setting its play position.
    err::Code Cue(unsigned char track, unsigned char index, unsigned long offset);
    err::Code ScrubbingUpdate(PhysicalChannelMask tracks);
    // After a change of direction and the play lists for the new one: every
    // track's ring takes the jump the change left for its next period now,
    // loads the entries it then stands on and waits for them (up to 10 s
    // each), so the first period in the new direction plays loaded audio.
    // Called while the audio thread is not stepping (the cards paused).
    err::Code TakeDirectionChange();
    err::Code Slip(PhysicalChannelMask tracks, int count, unsigned short *result);
    err::Code InitCopyBufferClusters(ClusterID *clusters, int count);
    int CanDoSeamlessPunch(int) const { return 1; }
    err::Code FillMemory(unsigned long value);
    err::Code ResetSCSITransfers(int id);
    // Also forgets the outstanding transfers.
    err::Code ResetSCSIQueue();
    err::Code ResetSCSIBus();
    err::Code GetSense(unsigned char *sense);
    int CanMirrorDisks() const;

    // Command completion, polled by the engine's status routine: a command
    // pending on one poll and gone on a later one posts command complete
    // (64) once no cluster transfer is outstanding. Sums and clears the
    // devices' activity into `busy`. Always err::NoError.
    err::Code GetStatus(int commandPending, int *busy);
    void IncrementOutstandingAccessCount();
    void DecrementOutstandingAccessCount(int error);
    int OutstandingAccessCount() const { return outstandingAccessCount.load(std::memory_order_acquire); }
    int CommandState() const { return commandState.load(std::memory_order_acquire); }
    int DiskActivity() const { return diskActivity; }

    // Audio thread, per track and period. A read or write error the ring
    // counted is posted as err::DiskReadsTooSlow or err::DiskWritesTooSlow.
    // err::SCSIError for a track out of range or no map.
    err::Code GetPlaybackPointer(int track, AudioBufferMap *map) override;
    err::Code GetRecordPointer(int track, AudioBufferMap *map, AudioEventList *events) override;
    void PlaybackAudioTransferred(int) override {}
    void RecordAudioTransferred(int track, SampleNumber time) override;
    // Up to 2 s for the outstanding cluster transfers; logs when they do
    // not finish.
    void WaitForLoads() override;

    // Storage side.
    // Makes the cluster queue and starts the storage thread.
    err::Code InitializeThread();
    // Makes only the cluster queue; the caller serves it (ServeTransfer).
    err::Code InitializeQueue();
    // Writes every held write (WriteHeldClusters, up to 10 s), lets the
    // storage thread finish what is queued, then ends it.
    void ShutdownThread();
    // Engine threads, the cards stopped (a stop, a cue, an unmount, the
    // quit): the writes a full queue held back, recorded clusters and
    // silence of every track, are queued, waiting while the disk works
    // through the queue, and then waited for until they are on the disk;
    // up to `waitMicros` in all. Nothing is touched while the cards still
    // roll (the audio thread's turn). The tracks whose clusters are not
    // all written then (logged with what each still holds); such writes
    // stay held and are queued again by the next period, stop or quit.
    PhysicalChannelMask WriteHeldClusters(long long waitMicros);
    // Whether any track holds writes back.
    bool HoldsWrites() const { return heldTracks.load(std::memory_order_acquire) != 0; }
    // Serves one cluster queue item: a read or a write.
    err::Code ServeTransfer(const RTXMessage &item);
    RTXQueue *ClusterQueue() const { return clusterQueue.get(); }
    err::Code ReadRequest(int track, int index, int dir);
    // Loads the buffers a playback step or a turn frees (StorageStreaming.cpp).
    struct TrackLoads;
    err::Code WriteRequest(int track, int index, int queueWrite, int report);
    err::Code ReadCluster(int track, int index, ClusterID *cluster);
    // Writes the buffer to the cluster; with `keepBytes` the cluster's
    // leading bytes are first read back from the disk into the buffer.
    err::Code WriteCluster(int track, int index, ClusterID *cluster, int keepBytes = 0);
    err::Code StartRecording(int track, AudioBufferMap *map, SampleNumber sample, int flag);
    err::Code StopRecording(int track, AudioBufferMap *map, SampleNumber sample, int flag);
    // Re-punch (engine threads): the cluster a punch-in of the track may
    // record on into, or 0. A punch-in that lands in the time of the
    // track's last recorded cluster records into that same cluster when
    // it is this one; what the cluster held before the punch-in is read
    // back from the disk before the cluster is written again, so the
    // earlier take keeps its samples.
    void RepunchCluster(int track, ClusterID cluster);
    err::Code FlushRecording(int track, SampleNumber time, int final);

    AudioBuffer *TrackBuffer(int track) const { return ValidTrack(track) ? trackBuffers[track].get() : nullptr; }
    PlaylistDBuf *TrackPlaylist(int track) const { return ValidTrack(track) ? trackPlaylists[track].get() : nullptr; }
    PlaylistDBuf *FreeClusterList(int group) const
    {
        return group >= 0 && group < kNumGroups ? freeClusterLists[group].get() : nullptr;
    }
    int TrackGroup(int track) const { return ValidTrack(track) ? trackGroup[track] : 0; }
    static int TracksPerGroup() { return tracksPerGroup; }
    static void TracksPerGroup(int n) { tracksPerGroup = n; }
    static int ChannelsPerDisk() { return channelsPerDisk; }
    static void ChannelsPerDisk(int n) { channelsPerDisk = n; }
    void PlayTracks(PhysicalChannelMask tracks) { playTracks = tracks; }
    int TransportDirection() const { return direction.load(std::memory_order_relaxed); }
    // A sample count brought down onto a cluster boundary the card accepts:
    // its 16-sample cluster grid.
    unsigned long ValidClusterBoundary(unsigned long samples) const { return samples & ~15ul; }

    StorageDevice *Device(int id) const;
    // Puts another device object at an id (the card's disk interface, or a
    // test's scripted device); the old one is deleted.
    void SetDevice(int id, std::unique_ptr<StorageDevice> device);
    static int FirstHostDevice() { return firstHostDevice; }
    int SilentDiskMode() const { return silentDiskMode.load(std::memory_order_relaxed); }
    void SilentDiskMode(int on) { silentDiskMode.store(on, std::memory_order_relaxed); }
    // Live recording above 96 kHz: recording streams while fewer tracks play.
    int LiveRecordMode() const { return liveRecordMode.load(std::memory_order_relaxed); }
    void LiveRecordMode(int on) { liveRecordMode.store(on, std::memory_order_relaxed); }
    int ByteRatio() const { return byteRatio; }
    // The device of the save volume: rendering requests go to it.
    void CurrentAudioDeviceID(int id) { currentAudioDeviceID = id; }
    int CurrentAudioDeviceID() const { return currentAudioDeviceID; }
    int ResolvedMode() const { return mode; }
    // Times the streaming turn was entered by two threads at once.
    long StreamingOverlaps() const { return streamingTurn.Overlaps(); }

    // Queue messages (audio/MessageKinds.h) into the card driver's queue,
    // without waiting, as the storage thread posts them; err::NoSCSIDevice
    // when no card driver exists.
    err::Code SendCommandComplete(int value);
    err::Code SendMoreLists(int track, int dir);
    err::Code SendMoreClusters(int group);
    err::Code SendRecordedCluster(int track, ClusterID cluster, unsigned long in, unsigned long out);
    err::Code SendPunchIn(int track, SampleNumber at, SampleNumber asked, int flag);
    err::Code SendPunchOut(int track, SampleNumber at, SampleNumber asked, int flag);
    err::Code SendError(int code);

private:
    struct SilenceBlock;
    bool ValidID(int id) const { return id >= 0 && id < kNumDevices; }
    static bool ValidTrack(int track) { return track >= 0 && track < kNumTracks; }
    void MakeStreamingState();
    int ResolveMode(bool cardFound, bool hostBus) const;
    // Queues one cluster transfer without waiting; a failed send is counted
    // back and returned.
    // `keepBytes` (writes): the cluster's leading bytes to read back from
    // the disk into the buffer before it is written.
    err::Code QueueTransfer(int write, int track, int index, ClusterID cluster, int keepBytes = 0);
    // At a punch-in: records into the track's last recorded cluster when
    // the punch lands in its time and the engine named it.
    // Moves a track's play position by `count` samples and asks for the
    // load of the buffer that frees; the buffers freed (0 or 1).
    int SlipRing(int track, int count, int dir);
    void ContinueLastCluster(int track, SampleNumber at) REQUIRES(streamingTurn);
    // Reads the cluster and puts its first `keep` bytes over the buffer's
    // (storage thread).
    err::Code KeepClusterHead(StorageDevice *d, ClusterID cluster, unsigned char *data, int keep);
    // Queues the writes a full queue held back (the buffer keeps its
    // cluster until its write is queued), then the held writes of silence.
    void QueueHeldWrites(int track) REQUIRES(streamingTurn);
    // Keeps heldTracks' bit of the track in step with what it holds.
    void NoteHeld(int track) REQUIRES(streamingTurn);
    // The held silence list: a cluster added at the end (false when no
    // block could be had), the oldest dropped.
    bool PushHeldSilence(int track, ClusterID cluster) REQUIRES(streamingTurn);
    void DropOldestHeldSilence(int track) REQUIRES(streamingTurn);
    SilenceBlock *TakeSilenceBlock() REQUIRES(streamingTurn);
    // Engine threads: the spares back up to kSpareSilenceBlocks.
    void TopUpSilenceBlocks();
    // The next free cluster of the track's group, blanked in the list as it
    // is taken; *crossed when the list crossed a half.
    ClusterID TakeFreeCluster(int track, bool *crossed);
    void ClaimRecordCluster(int track, int index, bool *crossed);
    // A cluster the free list gave a recording enters the track's playlist;
    // an empty entry (the engine did not refill the list in time) is
    // logged and refused with InvalidCluster.
    err::Code EnterRecordCluster(int track, ClusterID cluster) REQUIRES(streamingTurn);
    // A buffer the recording left hands its samples over: its write is
    // queued, or when the buffer's last write is still held, the pass is
    // a gap (GapCluster).
    err::Code HandOver(int track, int index, int queueWrite, int report) REQUIRES(streamingTurn);
    // The record position passed over a buffer whose earlier samples still
    // wait for the queue, and what it brought was dropped (counted as a
    // late write): a cluster of silence is reported in the pass's place, so
    // the take keeps its time.
    err::Code GapCluster(int track, int index) REQUIRES(streamingTurn);
    // Reports the buffer's recorded cluster to the engine.
    void ReportRecorded(int track, int index, ClusterID cluster) REQUIRES(streamingTurn);
    // Queues a write of silence to the cluster, or holds it while the queue
    // is full (or earlier ones still wait).
    void QueueSilence(int track, ClusterID cluster) REQUIRES(streamingTurn);
    // Writes silence to the cluster (storage thread).
    err::Code WriteSilence(int track, ClusterID *cluster);
    void CompleteCommand();
    static long StorageThread(void *storage);
    err::Code PostMessage(uint16_t kind, uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0);
    void RunStorageThread();
    err::Code ActOnEvent(int track, AudioBufferMap *map, const AudioEventList::Event &event, int *mark);

    static int firstHostDevice;
    static int tracksPerGroup;
    static int channelsPerDisk;
    err::Code initStatus = err::NoError;
    // The card driver this object made (none when the audio side had made
    // it first); it goes with this object unless a shut-down took it.
    Tovel *madeTovel = nullptr;
    int mode;
    std::unique_ptr<StorageDevice> devices[kNumDevices];
    int currentAudioDeviceID = 0;
    int writeVerify = 0;
    PhysicalChannelMask playTracks = PhysicalChannelMask::AllTracks();
    SampleNumber cueSample, punchInSample, punchOutSample;
    std::atomic<int> direction{1};  // the engine sets it, the audio thread reads it
    int byteRatio = 3;
    int trackGroup[kNumTracks] = {};
    std::unique_ptr<PlaylistDBuf> freeClusterLists[kNumGroups];
    std::unique_ptr<PlaylistDBuf> trackPlaylists[kNumTracks];
    std::unique_ptr<AudioBuffer> trackBuffers[kNumTracks];
    // Whose turn the recording bookkeeping below is.
    ThreadTurn streamingTurn{"Storage streaming turn"};
    // Writes a full queue held back, one bit per buffer.
    unsigned heldWrites[kNumTracks] GUARDED_BY(streamingTurn) = {};
    // The last cluster each track reported, the sample its buffer started
    // at and the offset where its recording ended; the bytes of each buffer
    // to read back before its write.
    struct LastRecorded {
        uint32_t cluster = 0;
        SampleNumber start;
        long long end = 0;
    };
    LastRecorded lastRecorded[kNumTracks] GUARDED_BY(streamingTurn);
    // Writes of silence a full queue held back, oldest first, in blocks
    // chained per track: a stall of any length keeps every gap cluster it
    // made, so none is left with what the disk held before. The streaming
    // turn takes a block from the ones it emptied earlier, else from the
    // spares; the engine's threads put spares in beforehand (construction,
    // every batch of free clusters), so the audio thread never allocates.
    // kSpareSilenceBlocks covers every cluster the eight groups' free lists
    // can hand out between two batches (8 x 128 / 64) and a fresh block
    // for each of the 48 tracks.
    static constexpr int kSilenceBlock = 64;
    static constexpr int kSpareSilenceBlocks = 64;
    struct SilenceBlock {
        ClusterID clusters[kSilenceBlock];
        SilenceBlock *next = nullptr;
    };
    struct HeldSilence {
        SilenceBlock *head = nullptr;
        SilenceBlock *tail = nullptr;
        int first = 0;  // the oldest entry, in head
        int end = 0;    // one past the newest, in tail
        int count = 0;
    };
    HeldSilence heldSilence[kNumTracks] GUARDED_BY(streamingTurn);
    // Emptied blocks, kept for the next stall.
    SilenceBlock *emptiedSilence GUARDED_BY(streamingTurn) = nullptr;
    // The spares: pushed by the engine's threads, taken only by the
    // streaming turn's holder (one taker, so a pop never meets a block
    // that was taken and put back meanwhile).
    std::atomic<SilenceBlock *> spareSilence{nullptr};
    std::atomic<int> spareSilenceCount{0};
    CheckedMutex silenceBlocksMutex;
    // Every block made; they live as long as this object.
    std::vector<std::unique_ptr<SilenceBlock>> silenceBlocks GUARDED_BY(silenceBlocksMutex);
    // One bit per track holding writes back (recorded clusters or
    // silence), kept with heldWrites and heldSilence: lets an engine
    // thread see, without the turn, whether anything waits.
    std::atomic<uint64_t> heldTracks{0};
    // What a write of silence writes (never changed).
    const std::vector<unsigned char> silentCluster = std::vector<unsigned char>(size_t(kTrackBufferBytes));
    int keepBytes[kNumTracks][kTrackBuffers] GUARDED_BY(streamingTurn) = {};
    // The cluster the engine lets each track's punch-in continue.
    std::atomic<uint32_t> repunchClusters[kNumTracks] = {};
    std::atomic<int> outstandingAccessCount{0};
    std::atomic<int> commandState{0};
    int diskActivity = 0;
    std::atomic<int> silentDiskMode{0};
    std::atomic<int> liveRecordMode{0};
    AudioDoneCallback doneCallback = nullptr;
    AudioMorePlaylistsCallback moreListsCallback = nullptr;
    AudioMoreClustersCallback moreClustersCallback = nullptr;
    AudioRecordedClusterCallback recordedClusterCallback = nullptr;
    AudioPunchCallback punchCallback = nullptr;
    AudioErrorCallback errorCallback = nullptr;
    std::unique_ptr<RTXQueue> clusterQueue;
    std::unique_ptr<RTXSimpleThread> storageThread;
    std::atomic<int> storageQuitRequested{0};
};

// Null until Storage::Create.
extern Storage *theStorage;
