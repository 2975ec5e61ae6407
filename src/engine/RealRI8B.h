// The engine on the real hardware: RI8 with the recorder's audio volumes.
//
// This slice holds the mounted audio volume of each volume id and its held
// "\AUDIO" folder, disk group 0 built from the volume the preferences name
// (Prefs::SingleDiskConfigID), and the audio files on it: picking the volume
// for a new file, making the file and its identifier, opening and deleting
// files by identifier, rewriting their broadcast-wave header and sharing a
// region's file between projects.
//
// Ownership: the volumes belong to the file system manager and the folders
// to their volume's folder cache; the engine only holds them (a raised lock
// count keeps a folder in the cache). Files handed out (AudioFile) belong
// to the caller.
//
// Audio file names: the file number of an identifier is the index of the
// file's entry in "\AUDIO"; the entry is named "%08lx.SND" after the
// identifier. Indexes 0 and 1 ("." and ".."), indexes at or beyond the
// folder's entry count, empty entries and long-name parts name no file.
//
// Threads: every operation runs on the controller task, which serialises
// them with all other engine operations; nothing here locks beyond what the
// folders and volumes take themselves.
#pragma once

#include "engine/RI8.h"

class DirEntry;

class RealRI8B : public RI8 {
public:
    RealRI8B();
    ~RealRI8B() override;

    // ---- volumes (group 0 only) -------------------------------------------
    // Mounts the volume of the preferred disk slot into group 0, makes it
    // the save volume and the streaming engine's current audio device, and
    // holds its audio folder. 0, or 1 for any failure (16 "No volume"
    // included) except 2, 10, 11 and 72, which pass through.
    int Mount() override;
    // Lets go of the folders, unmounts every audio volume, clears the
    // groups; the op-sys volume stays mounted.
    int Unmount(int eject) override;
    // The mounted audio volume of an id; null outside 0 to 35.
    FileVolume *Volume(int volume) const override;
    // The held "\AUDIO" folder of an id; null outside 0 to 35.
    Directory *AudioDir(int volume) const override;
    int IsMountedAudioVolume(int volume) const override;

    // ---- audio files ------------------------------------------------------
    int GetBestVolume(int group) override;
    // The group's current volume when it has room for `bytes` more beside
    // the reserve (no test for 0 bytes or without a volume), else -1.
    int GetBestVolume(int group, unsigned long bytes) override;
    AudioFile *GetNewFile(FileID *fid, int track, unsigned long bytes, int rate, int bytesPerSample) override;
    AudioFile *GetNewVolumeFile(int volume, FileID *fid, int track, unsigned long bytes, int rate, int bytesPerSample,
                                SampleNumber start) override;
    AudioFile *GetFile(FileID fid) override;
    // Rewrites the broadcast-wave header of a file on a native
    // broadcast-wave volume: data length `length`, `offset` as the header's
    // spare word; nothing on other volumes.
    int UpdateFileInfo(AudioFile *file, unsigned long length, unsigned long offset, SampleNumber start, int track,
                       int project, int originatorKind, int flattened) override;
    // Deletes the file and frees its clusters. 16 without a volume or
    // audio folder; 0 for an identifier that names no file.
    int DeleteFile(FileID fid, int quiet) override;
    void ShareRegion(Region *region, FileMap *map) override;
    ClusterID Logical(ClusterID cluster) const override;
    // Renders queued crossfade operations through the streaming engine;
    // a failure is logged as "Storage Munge" and returned.
    int MungeClusters(const MungeOp *ops, int count, int samplesPerCluster) override;
    void SetFileParameters(int useArgument, int audioFormat) override;

    // The entry at `index` of a folder when it names a file, else null.
    DirEntry *GetEntry(Directory *dir, int index) const;

    // Whether the archiver is restoring files (a new file may then use the
    // reserve). Installed at start-up by whoever makes the archiver; null
    // answers no.
    static void RestoringFilesSource(bool (*query)());

protected:
    static bool ValidVolumeID(int id) { return id >= 0 && id < kVolumeIDs; }
    // Group 0's current volume and audio folder; false when either is
    // missing.
    bool CurrentAudioDir(FileVolume **volume, Directory **dir) const;
    void ClearGroup(int group);
    void JoinGroup0(int id, FileVolume *volume);
    // Takes "\AUDIO" of every mounted audio volume; the first failure.
    int HoldAudioFolders();
    void ReleaseAudioFolder(int id);
    // The project's broadcast-wave description (256 bytes, zero-filled).
    static void Description(char *buffer, int project, int track, SampleNumber start);

    FileVolume *volumes[kVolumeIDs] = {};
    Directory *audioDirs[kVolumeIDs] = {};

    // ---- volumes: folder layout, passes over the volumes, disks -----------
    // (RealRI8BVolumes.cpp)
public:
    // The held "\PROJECTS", "\BACKUP", "\RESTORE", "\RECOVERY" and
    // "\WAVEFORM" folders of an id; null outside 0 to 35.
    Directory *ProjectDir(int volume) const override;
    Directory *BackupDir(int volume) const override;
    Directory *RestoreDir(int volume) const override;
    Directory *RecoveryDir(int volume) const override;
    Directory *WaveDir(int volume) const;
    // Deletes every entry of each "\PROJECTS" that is not the system
    // record or a numbered project file; 0.
    int CleanupProjects() override;
    int SwitchVolume(int group, int volume) override;
    int AreVolumesDirty() const override;
    int MakeDirtyVolumes() override;
    // Writes every mounted audio volume, then the op-sys volume, when any
    // is dirty; the first failure.
    int UpdateVolumes() override;
    using RI8::CheckVolumes;
    // The hot-swap check of every mounted audio volume; the first failure.
    int CheckVolumes(int flag);
    // Frees the clusters reserved but never used on every mounted volume.
    int ResetSpaceOnVolumes();
    unsigned long VolumeSeconds(int volume) const override;
    int ResetVolume(int volume) override;
    // 512-byte blocks of the archive-flagged files of every audio folder.
    unsigned long BlockCount() const override;
    // Kinds: 1 and 64 native audio volumes (with the folder layout, for
    // waveforms when `waves` is set), 8 an archive volume, 16 HFS, 32 a
    // plain FAT32 volume; any other kind does nothing. The volume is left
    // unmounted.
    int InitDisk(int volume, int clusterBytes, int metaClusters, int kind, int waves, int unused,
                 char *label) override;
    int InitArchiveDisk(int volume, int unused, int clusterBytes) override;
    // Loads the seven system image parts from the volume of the path's
    // drive letter; a missing boot loader or partition code is rebuilt from
    // the volume's own sectors.
    int LoadSystem(const char *path, FileImage *image, int skipFiles, int flag) override;
    void SetChannelsPerDisk() override;
    // Makes or marks the folder layout; mode 2 also the waveform folder
    // and files. The fourth argument is not used. The first failure.
    int CreateDirectories(FileVolume *volume, int id, int mode, int unused);
    // 10 when an audio file of a mounted volume names another disk slot.
    int CheckAudioFiles();
    // Logs project files one volume has and another lacks; 0.
    int CheckProjectFiles();

    // The peers above the engine a mount and an unmount reset: the
    // archiver (forget its device; reset it) and the edit menu. Installed at
    // start-up; a null hook is skipped.
    struct MountPeers {
        void (*archiverResetDevice)() = nullptr;
        void (*archiverReset)() = nullptr;
        void (*enableEdits)() = nullptr;
    };
    static void Peers(const MountPeers &peers);
    // A volume's size in kilobytes from its boot sector.
    static long DriveKBytes(const class BootSector *bs);

protected:
    // The group's cluster stream and the record streams of its tracks as a
    // mount and a switch drive them: reset the stream, bind it to the
    // volume (-1: none) and give the record streams that volume as their
    // previous disk. The streams belong to the bring-up; until it binds
    // them here these do nothing.
    virtual void BindGroupStream(int group, int volume);
    // The group's first clearing refill of free clusters; 0 or its status.
    virtual int RefillGroupStream(int group);
    // Empties the waveform cluster lists of every volume.
    void ResetWaveClusterLists();
    // The mount's waveform step: holds "\WAVEFORM" of each volume and
    // sizes the overview cache for all of them.
    void SetUpWaveforms();
    int HoldFolders(Directory **table, const char *pattern, bool audio);
    static void Release(Directory **slot);
    // Lets go of every folder held for an id.
    void ReleaseFolders(int id);

    Directory *projectDirs[kVolumeIDs] = {};
    Directory *backupDirs[kVolumeIDs] = {};
    Directory *restoreDirs[kVolumeIDs] = {};
    Directory *recoveryDirs[kVolumeIDs] = {};
    Directory *waveDirs[kVolumeIDs] = {};
    PhysicalChannelMask fullGroupsMask;
};
