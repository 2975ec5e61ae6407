// The archive task: backup, restore, export and import run on it. It idles
// until those are built on it. The engine reads its state and the offset map
// of the current backup, and resets it around mounts.
#pragma once

#include <atomic>
#include <memory>

#include "model/OffsetMap.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXTask.h"

class FileNameTemplate;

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

    // The file-name template of exported track files the user chose, null
    // when none; the controller saves and loads it by name.
    FileNameTemplate *CustomFileName() const { return customTemplate.get(); }
    void CustomFileName(std::unique_ptr<FileNameTemplate> chosen);

    // Folder names devised for a project. Mode 8, the folder of a
    // flattened project: "P%03d_%s" of the project number and its name, the
    // name cut to 22 characters, trailing blanks stripped, every character
    // but letters, digits, "-" and "_" made "_", "UNTITLED" when empty.
    // `name` has room for kDirNameSize bytes. err::NoError, or
    // err::NotSupported for another mode (the name left empty).
    static constexpr int kFlattenDir = 8;
    static constexpr int kDirNameSize = 32;
    static err::Code DeviseDirName(char *name, int project, const char *projectName, int mode);

private:
    std::atomic<int> state{Idle};  // read by the engine
    std::atomic<int> deviceResets{0};
    OffsetMap backupMap;
    std::unique_ptr<FileNameTemplate> customTemplate;
};

// Null until the task is made.
extern Archiver *theArchiver;
