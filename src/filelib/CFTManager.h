// The record-recovery task. The application schedules it only when record
// recovery is on; its first step stops it until the dialog layer resumes it
// after a mount. Other subsystems post numbered messages to its message
// queue; its own timer posts a tick to the timer queue once a second, and
// the timer queue is read first. On a tick the task mirrors what changed
// into the disk's recovery folder on the system volume (the table, the
// audio folder and the partial regions, see RecoveryFiles.h).
//
// Ownership: what a message carries belongs to the task from then on. It
// frees every entry and header copy after use, and every region copy it
// does not keep; kept regions are freed once written. Whatever is still
// queued or kept when the task stops, is suspended with `clear`, or is
// destroyed is freed too.
//
// Region copies are objects of a layer above this one; the layer that posts
// them installs the functions that free them and give their stored record
// (RegionRelease, RegionRecord) before its first post, so this library
// never links upward. Likewise the controller installs PlayOpen, the test
// whether a volume is open for recording or playback; without it every
// message that needs an open volume is dropped.
//
// Threads: Handle, Tick and SaveRecoveryRegions run on the task (tests call
// them directly); the region lists are the task's alone. Post, Suspend,
// Resume and the timer calls may come from any task.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rtx/RTXTask.h"
#include "rtx/ThreadSafety.h"

class Directory;
class FileVolume;
class RTXQueue;
class RTXQueueTimer;
struct RTXMessage;

class CFTManager : public RTXTask {
public:
    // Message codes (the 16-bit half at byte 2 of a message).
    enum MessageCode {
        CFT_SetNextCluster = 1,
        CFT_DirtyEntry = 2,
        CFT_DirtyUnit = 3,
        CFT_GrowDirectory = 4,
        CFT_UnitCount = 5,
        CFT_AddPartialRegion = 9,
        CFT_NewProject = 10,
        CFT_Ignored = 11,
        CFT_Tick = 12,
        CFT_AddBwavHeader = 13,
        CFT_HeadersSaved = 14,
        CFT_SuspendTimer = 15,
        CFT_ResumeTimer = 16,
    };
    static constexpr unsigned long kQueueSize = 16384;
    static constexpr unsigned long kTimerQueueSize = 512;
    static constexpr int kVolumes = 36;
    static constexpr int kTracks = 48;
    static constexpr int kRegionRecordSize = 64;
    // The value of a cluster reserved for recording: not logged.
    static constexpr uint32_t kReservedForRecording = 0x0FFFFFF3;

    // Frees one object a message carries.
    using ReleaseFunction = void (*)(void *object);
    // The 64-byte stored record of a region copy.
    using RecordFunction = void (*)(const void *region, unsigned char *record);
    // Whether the controller has a volume open for recording or playback.
    using OpenFunction = bool (*)();
    // The mounted volume and the audio folder of a volume id, or null.
    using VolumeFunction = FileVolume *(*)(int id);
    using AudioDirFunction = Directory *(*)(int id);

    CFTManager();
    // Ends the task's thread first (Main reads the queues), then frees what
    // is still queued or kept.
    ~CFTManager() override;
    void Main() override;

    RTXQueue *MessageQueue() const { return queue.get(); }
    RTXQueue *TimerQueue() const { return timerQueue.get(); }

    // Makes and schedules the one-second tick timer.
    void Initialize();
    // Handles one message by its code (the loop's body).
    void Handle(const RTXMessage &message);
    // The tick: every mounted volume's table and recovering folders write
    // what changed, and, when the table had changes, the waiting regions.
    void Tick();
    // Appends the waiting regions of a volume id to the track files of its
    // audio folder and frees them; 0.
    int SaveRecoveryRegions(int volumeID);
    void Suspend(bool clear);
    void Resume(bool clear);
    void SuspendTimer(bool clear);
    void ResumeTimer(bool clear);

    // Regions waiting for a volume id and track; header records posted
    // since the last reset.
    int PendingRegions(int volumeID, int track) const;
    int HeaderCount() const { return headerCount; }

    // Whether record recovery is on; the start-up settings install it.
    static bool RecordRecovery() { return recordRecovery.load(std::memory_order_relaxed); }
    static void RecordRecovery(bool on) { recordRecovery.store(on, std::memory_order_relaxed); }
    // Switches record recovery off for the rest of the run (the task ends).
    static void SwitchOff();
    // Posts a message to the task's queue without waiting; false when there
    // is no task or the queue refuses it (the caller keeps what it posted).
    static bool Post(int code, uintptr_t word0, uintptr_t word1, uintptr_t word2 = 0);

    static void RegionRelease(ReleaseFunction release) { regionRelease.store(release); }
    static ReleaseFunction RegionRelease() { return regionRelease.load(); }
    static void RegionRecord(RecordFunction record) { regionRecord.store(record); }
    static RecordFunction RegionRecord() { return regionRecord.load(); }
    static void PlayOpen(OpenFunction open) { playOpen.store(open); }
    static void VolumeLookup(VolumeFunction lookup) { volumeLookup.store(lookup); }
    static void AudioDirLookup(AudioDirFunction lookup) { audioDirLookup.store(lookup); }

    // Frees what one message carries: the object its first word owns for
    // the codes that carry one, nothing for the others.
    static void Release(const RTXMessage &message);
    // Takes every waiting message off both queues without waiting and
    // frees each; the number taken.
    int ReleaseQueued();

private:
    bool IsOpen() const;
    FileVolume *VolumeOf(int id) const;
    Directory *AudioDirOf(int id) const;
    void DirtyEntry(const RTXMessage &message);
    void AddPartialRegion(const RTXMessage &message);
    void FolderMessage(const RTXMessage &message);
    void ReleaseRegion(void *region) const;
    void DropRegions();

    std::unique_ptr<RTXQueue> queue;
    std::unique_ptr<RTXQueue> timerQueue;
    std::unique_ptr<RTXQueueTimer> timer GUARDED_BY(resumeLock);
    // The region copies per volume id and track; the task's alone.
    std::vector<void *> regions[kVolumes][kTracks];
    int headerCount = 0;
    int timerRunning = 0;
    // Guards `resumed` against the first step's own stop, and the timer
    // against the task making it while another task stops it.
    CheckedMutex resumeLock;
    bool resumed GUARDED_BY(resumeLock) = false;

    static inline std::atomic<bool> recordRecovery{false};
    static inline std::atomic<ReleaseFunction> regionRelease{nullptr};
    static inline std::atomic<RecordFunction> regionRecord{nullptr};
    static inline std::atomic<OpenFunction> playOpen{nullptr};
    static inline std::atomic<VolumeFunction> volumeLookup{nullptr};
    static inline std::atomic<AudioDirFunction> audioDirLookup{nullptr};
};

// Null until the task is made.
extern CFTManager *theRecoveryManager;
