// The archive task: backup, restore, export and import run on it. It idles
// until those are built on it. The engine reads its state and the offset map
// of the current backup, and resets it around mounts. The controller reads
// the settings of the current backup or restore (through the hooks the shell
// installs) and has it check the sound files of an import.
//
// The settings are set by the archive dialogs before they send the
// controller a command and read by the controller while the dialog waits
// for its answer: one writer, then one reader, so they are plain atomics.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "model/ChannelMask.h"
#include "model/FileMap.h"
#include "model/OffsetMap.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXTask.h"

class CImportFileData;
class FileBuffer;
class FileNameTemplate;
class FileVolume;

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
    void ResetDevice()
    {
        device.store(-1, std::memory_order_relaxed);
        deviceResets.fetch_add(1, std::memory_order_relaxed);
    }
    int DeviceResets() const { return deviceResets.load(std::memory_order_relaxed); }
    // The byte ranges of the files of the current backup.
    const OffsetMap *BackupMap() const { return &backupMap; }
    OffsetMap *BackupMap() { return &backupMap; }
    // The file identifiers of a restore: old (on the medium) to new (on
    // the volume restored to).
    FileMap *RestoreMap() { return &restoreMap; }

    // The settings of the current backup or restore.
    // Time range: 0 the project without audio, 1 from mark-in to mark-out,
    // 2 the multi-mark ranges, 3 (and any other) the whole song.
    enum TimeRangeKind { kNoAudio = 0, kMarkInOut = 1, kMultiMarks = 2, kWholeSong = 3 };
    int TimeRange() const { return timeRange.load(std::memory_order_relaxed); }
    void TimeRange(int range) { timeRange.store(range, std::memory_order_relaxed); }
    // Undo levels written into a project's backup copy.
    int IncludeUndoLevels() const { return undoLevels.load(std::memory_order_relaxed); }
    void IncludeUndoLevels(int levels) { undoLevels.store(levels, std::memory_order_relaxed); }
    // The logical tracks chosen for export.
    LogicalChannelMask ArchiveTracks() const { return archiveTracks.load(std::memory_order_relaxed); }
    void ArchiveTracks(LogicalChannelMask tracks) { archiveTracks.store(tracks, std::memory_order_relaxed); }
    // Silence fill of exported files: 0 none, 6 front only, 1 front, gaps
    // and back, 5 gaps and back, 4 front and gaps, 3 gaps only.
    int LinearMode() const { return linearMode.load(std::memory_order_relaxed); }
    void LinearMode(int mode) { linearMode.store(mode, std::memory_order_relaxed); }
    // The set carries the volumes' waveform files.
    int WaveformFlag() const { return waveformFlag.load(std::memory_order_relaxed); }
    void WaveformFlag(int on) { waveformFlag.store(on, std::memory_order_relaxed); }
    // The volume a restore writes to (null: none chosen).
    FileVolume *SaveVolume() const { return saveVolume.load(std::memory_order_relaxed); }
    void SaveVolume(FileVolume *volume) { saveVolume.store(volume, std::memory_order_relaxed); }
    // The sound-file format of an export (0 the broadcast wave, else the
    // chosen one).
    int WaveFormat() const { return waveFormat.load(std::memory_order_relaxed); }
    void WaveFormat(int format) { waveFormat.store(format, std::memory_order_relaxed); }
    // Raised when the tape drive asks to be cleaned; the root page takes it
    // in one exchange and shows it once.
    void NeedsCleaningFlag(int flag) { needsCleaning.store(flag); }
    int NeedsCleaningFlag() const { return needsCleaning.load(); }
    int TakeNeedsCleaningFlag() { return needsCleaning.exchange(0); }
    // The volume the archiver works on: -1 after ResetDevice.
    void Device(int volume) { device.store(volume, std::memory_order_relaxed); }
    int Device() const { return device.load(std::memory_order_relaxed); }

    // Checks the sound file at `path` (a drive letter, a colon and the path
    // on that volume) for import and fills `data`: a mono PCM wave or
    // broadcast-wave file of 16 or 24 bits at 44.1, 48, 88.2, 96, 176.4 or
    // 192 kHz, its start sample the "bext" time reference (0 without one).
    // The file is read in place through the volume, never copied. The other
    // four arguments are those of the import dialogs' checks; every file is
    // read the same way here. err::NoError; err::NoVolume for a path on no
    // volume; the volume's open failure; err::NotAWaveFile for what is no
    // wave file, err::NotPCMAudio, err::BadBitDepth, err::ExcessChannels,
    // err::BadSampleRate, err::NoAudioData for a file without samples and
    // err::BadTimeStamp for a time reference at or beyond 24 hours.
    static err::Code CheckFile(const char *path, CImportFileData *data, int, int, int, bool);
    // The same over a file already open (the fuzz harness reads bytes).
    static err::Code CheckOpenFile(FileBuffer *file, CImportFileData *data);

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

    // Mode 7, the folder a flatten publishes into (ArchiverNames.cpp):
    // "%s%s%02d-%02d%s%s" of the base name (the archive file name when
    // set, else the project name; 16 characters, trailing blanks cut,
    // characters a file name may not hold and blanks made "_", "UNTITLED"
    // when empty), "_" unless the first track is 100 or more, the first
    // track, the last track, "_" unless the last track is 100 or more, and
    // "FLAT". First track: 1, or the unit's first link track + 1; last: the
    // first + ((last audio track + 24) / 24) * 24 - 1. A name in use (the
    // plain name is version 1) moves on to the version after the highest
    // one in use, 2 to 99 appended as "%02d", wrapping; with 99 versions in
    // use the name is left at the plain one and err::TooManyFiles returned.
    static constexpr int kFlattenFolder = 7;
    struct DirNameRequest {
        int project = 0;
        const char *projectName = "";
        const char *archiveFileName = "";
        int linked = 0;          // the unit is on the multi-unit link
        int linkFirstTrack = 0;  // its first track there, from 0
        int lastAudioTrack = 0;  // the project's highest track with audio, from 0
        // True when a folder of that name already exists.
        std::function<bool(const char *name)> inUse;
    };
    static err::Code DeviseDirName(char *name, const DirNameRequest &request, int mode);

    // The name of a mono track file (ArchiverNames.cpp): from the template
    // (option 1) or by the file-name format 0 to 5 (any other value reads
    // as 1). `name` has room for kFileNameSize bytes. err::NoError.
    static constexpr int kFileNameSize = 256;
    struct FileNameRequest {
        const FileNameTemplate *custom = nullptr;  // option 1 without a template falls back to the format
        int option = 0;
        int format = 1;
        int trackNumber = 1;  // as shown: track + 1 (+ the link's first track)
        const char *trackName = "";
        const char *trackNotes = "";
        const char *projectName = "";
        const char *projectNotes = "";
        int displayMode = 0;  // 0 timecode, 1 bars and beats, 2 film
        int stamp[5] = {};    // the display counter's fields, [0] the finest
        int chunk = 0;        // the file's piece number, shown + 1
    };
    static err::Code DeviseFileName(char *name, const FileNameRequest &request);

private:
    std::atomic<int> state{Idle};  // read by the engine
    std::atomic<int> deviceResets{0};
    std::atomic<int> device{-1};
    std::atomic<int> timeRange{kWholeSong};
    std::atomic<int> undoLevels{0};
    std::atomic<LogicalChannelMask> archiveTracks{LogicalChannelMask::AllTracks()};
    std::atomic<int> linearMode{0};
    std::atomic<int> waveFormat{0};
    std::atomic<int> needsCleaning{0};
    std::atomic<int> waveformFlag{0};
    std::atomic<FileVolume *> saveVolume{nullptr};
    OffsetMap backupMap;
    FileMap restoreMap;
    std::unique_ptr<FileNameTemplate> customTemplate;
};

// Null until the task is made.
extern Archiver *theArchiver;
