// The archive task: backup, restore, export and import run on it. It idles
// until those are built on it. The engine reads its state and the offset map
// of the current backup, and resets it around mounts.
#pragma once

#include <atomic>

#include "model/OffsetMap.h"
#include "rtx/RTXTask.h"

class Archiver : public RTXTask {
public:
    // The archiver's states, 0 to 18; the engine tests for restoring files.
    enum { Idle = 0, RestoringFiles = 4, NumStates = 19 };

    Archiver();
    ~Archiver() override;
    void Main() override;

    int State() const { return state.load(std::memory_order_relaxed); }
    // Back to idle; the current backup's map is emptied.
    void Reset();
    // Forgets the archive device (counted until devices are built here).
    void ResetDevice() { deviceResets.fetch_add(1, std::memory_order_relaxed); }
    int DeviceResets() const { return deviceResets.load(std::memory_order_relaxed); }
    // The byte ranges of the files of the current backup.
    const OffsetMap *BackupMap() const { return &backupMap; }
    OffsetMap *BackupMap() { return &backupMap; }

private:
    std::atomic<int> state{Idle};  // read by the engine
    std::atomic<int> deviceResets{0};
    OffsetMap backupMap;
};

// Null until the task is made.
extern Archiver *theArchiver;
