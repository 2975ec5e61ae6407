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

    // ---- reversed and gain-changed regions, routing and I/O settings ------
    // Every region of `source` rewritten into a new audio file of the
    // track: reversed (the new regions mirrored within the clipboard's span
    // and added at the head of `destination`), or times a gain that runs
    // linearly from `beginGain` to `endGain` dB over the edit selection
    // (added at the tail). A region that cannot be done whole is not added
    // and ends the operation: 0, or the failure.
    int ReverseAudio(int track, ::RegionList *source, ::RegionList *destination) override;
    int GainChange(int track, ::RegionList *source, ::RegionList *destination, double beginGain,
                   double endGain) override;
    // 0 16-bit, 2 24-bit; AC3 (1) is taken as 16-bit. Sets the file
    // system's and the cards' sample size. 0.
    int SetAudioFormat(int format) override;
    // The song's input and output routing with the two-channel digital
    // slots of lastRouting laid over it, sent to the cards.
    int SetIORouting() override;
    // Recomputes the two-channel digital slots and resends the routing;
    // the monitoring is muted around a change. 0.
    int SetDigitalRouting(int enableMask) override;
    // The play, punch-in and punch-out crossfades (ms) as sample counts on
    // the cards' edit grid, at least its 80-sample boundary.
    int SetXfadeTime(unsigned long t1, unsigned long t2, unsigned long t3) override;
    int SetVerifyFlag(int flag) override;
    // Digital slot `slot` (0 to 3) of the input (group 0) or output (1)
    // routing: a physical track, or -1.
    int LastRouting(int group, int slot) const;
    unsigned long XfadeSamples(int i) const { return i >= 0 && i < 3 ? xfadeSamples[i] : 0; }
    // The least time between two arms of the cards (microseconds): twice
    // the play crossfade.
    static long long M_MinArmSysTime;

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

    // Routing and I/O settings (controller task only).
    static constexpr int kRoutingSlots = 4;
    int lastRouting[2][kRoutingSlots] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
    unsigned long xfadeSamples[3] = {};
    // What the last SetDigitalRouting was given, to notice a change; the
    // first call always counts as one.
    struct DigitalRouting {
        int enableMask = -1;
        LogicalChannelMask tracks;
        int inLeft = -1, inRight = -1, outLeft = -1, outRight = -1;
    } lastDigital;
};
