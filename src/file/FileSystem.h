// The file system manager: the one object through which the rest of the
// recorder reaches storage (`theFileSystem`, null until Init).
//
// It owns a table of 36 volume slots, each holding a volume object of the
// volume interface, the directory browser of each volume id, the network
// volume and the network settings, the table of storage devices, and the
// selection lists of the file dialogs. Every file name of the recorder is a
// drive path: a drive character, a colon and a path within the volume;
// GetVolume resolves the character to a slot and the path operations hand
// the rest to that volume.
//
// Volume ids and drive characters: ids 0-9 are the recorder's own disks
// ('0'-'9'); from 10 on 'A'-'Z': 10 the floppy, 11 the host-connected DVD
// drive, 12 the host's boot volume (read-only), 13 the Archive partition,
// 14 the network volume, 15-35 further host volumes. Ids 10-14 are reserved.
//
// The class-wide part: the owner-recursive semaphore held around every
// operation that reads or changes a FAT, a folder or allocation state, or
// opens, closes, creates, renames or removes files ("fileSyncSem"), the
// tokenizer semaphore ("strtokSem"), the debug switch, and the audio sizes
// (bytes per sample, bytes per audio cluster) with the conversions between
// sample and byte positions in an audio file.
//
// Threads: the path operations take no lock of their own and run on the
// caller's thread; each volume kind serialises its work under SyncSem().
// The tables change only during Init, Initialize and Quit and through slot
// replacement under SyncSem().
#pragma once

#include "model/SampleNumber.h"
#include "util/CDList.h"
#include "util/RelaxedInt.h"

class RTXSemaphore;
class StreamingLayer;
class FileVolume;
class FileBuffer;
class Directory;
class DirEntry;
class DirMatch;
class FileImage;
class ProgressReporter;
class MorvaDirExplorer;
class NetVolume;
class NetInterface;
struct FTPConnectionInfo;
class SDevice;
class CFileManagementData;
class VolumeWaveClusterData;
class CStorageDeviceData;
class COrphanFileData;
class CZU2424ProjectData;
class CWaveClusterData;

class FileSystem {
public:
    static constexpr int kNumVolumes = 36;
    static constexpr int kNumDevices = 36;
    static constexpr int kFloppyID = 10;
    static constexpr int kDVDID = 11;
    static constexpr int kOpSysID = 12;
    static constexpr int kArchiveID = 13;
    static constexpr int kNetworkID = 14;
    static constexpr int kFirstHostID = 15;
    // The pseudo device id of the web service in device lists.
    static constexpr int kWebID = 36;
    // FileList(36..38) are the delete, copy and burn lists.
    static constexpr int kNumFileLists = kNumVolumes + 3;
    static constexpr int kNameSize = 256;

    // ------------------------------------------------------------ lifecycle
    // Starts the device layer, creates the two semaphores and the manager.
    // 0, or 3 (no memory) when the manager cannot be made. A second call
    // while the manager exists does nothing and gives 0.
    static int Init();
    // The engine's initialisation, after the audio hardware is up (flag 0):
    // audio sizes, the fast transfer switches when recording can be
    // mirrored, and the labels of the reserved slots. 0.
    int Initialize(int flag);
    // Deletes the manager (writing back what is unwritten, see the
    // destructor) and the semaphores, and stops the device layer.
    static void Quit();

    FileSystem();
    // Writes back every mounted volume with unwritten changes (a read-only
    // volume is not written: its dropped changes are logged, as is a failed
    // write-back), unmounts every volume by force and deletes every object
    // the manager owns.
    ~FileSystem();
    FileSystem(const FileSystem &) = delete;
    FileSystem &operator=(const FileSystem &) = delete;

    // Null before Init: a semaphore block on null takes nothing.
    static RTXSemaphore *SyncSem();
    static RTXSemaphore *StrtokSem();

    // ------------------------------------------------------------- registry
    // The volume object of an id 0-35 (every slot holds one after
    // construction); null outside that range.
    FileVolume *Volume(int id) const;
    ::NetVolume *NetVolume(int i) const;
    SDevice *Device(unsigned id) const;
    NetInterface *NetSettings() const { return netSettings; }
    int NumDevices() const { return numDevices; }
    int DeviceVolumeCount(int deviceID) const;
    // The selection list of a volume id (0-35) or the delete, copy and burn
    // lists (36, 37, 38); null outside 0-38.
    CDList<CFileManagementData> *FileList(int i);
    CDList<CFileManagementData> &FileDeleteList() { return fileList[kNumVolumes]; }
    CDList<CFileManagementData> &FileCopyList() { return fileList[kNumVolumes + 1]; }
    CDList<CFileManagementData> &FileBurnList() { return fileList[kNumVolumes + 2]; }
    CDList<VolumeWaveClusterData> &VolumeWaveData() { return volumeWaveData; }
    void AddToVolumeWaveData(VolumeWaveClusterData *node);
    void EmptyVolumeWaveData();
    CDList<CStorageDeviceData> &DeviceList() { return deviceList; }
    CDList<COrphanFileData> &OrphanFileList() { return orphanFileList; }
    CDList<CZU2424ProjectData> &ZU2424ProjectList() { return zu2424ProjectList; }
    int GetSystemVolumeID() const { return systemVolumeID; }
    const char *GetSystemVolumeVolName() const { return systemVolumeName; }
    int BootDevice() const { return bootDevice; }
    const char *BootVolumeName() const { return bootVolumeName; }
    int OpticalDevice() const { return opticalDevice; }

    // Puts a volume object into a slot in place of the one there (which is
    // deleted) and gives it the slot's drive character; volume 12 is made
    // read-only. The slot takes ownership. Under SyncSem().
    void ReplaceVolume(int id, FileVolume *volume);

    // ---------------------------------------------------------- ids, names
    static bool IsSCSI(int id) { return id >= 0 && id <= 9; }
    static bool IsReserved(int id) { return id >= kFloppyID && id <= kNetworkID; }
    static bool IsFloppy(int id) { return id == kFloppyID; }
    static bool IsHostConnectedDVD(int id) { return id == kDVDID; }
    static bool IsOpSysVolume(int id) { return id == kOpSysID; }
    static bool IsProtected(int id) { return id == kOpSysID || id == kArchiveID; }
    static bool IsNetworkDrive(int id) { return id == kNetworkID; }
    static bool IsWebID(int id) { return id == kWebID; }
    static int FloppyVolume() { return kFloppyID; }
    static int OpSysVolume() { return kOpSysID; }

    // '0'-'9' give 0-9, a letter of either case 10-35; anything else 10.
    static int LetterToVolume(char c);
    // 0-9 give '0'-'9', 10-35 'A'-'Z'; any other id '?'.
    static char VolumeToLetter(int id);
    // The volume of a drive path and, in `rest`, the path behind the colon.
    // Null (rest untouched) when the name is not a letter or digit and a
    // colon, or names no volume (logged); with `mount`, a volume that is
    // not mounted is mounted first.
    FileVolume *GetVolume(const char *name, const char **rest, bool mount);

    // ------------------------------------------------------ whole system
    // Writes back (with `update`) every mounted dirty volume, then unmounts
    // every volume by force; the first non-zero result, else 0.
    int UnmountAll(int update);
    // True as soon as one mounted volume has unwritten changes.
    bool IsDirty() const;

    // ------------------------------------------------------ path operations
    // Each resolves the drive path (mounting the volume), forwards the rest
    // to the volume's same-named operation and returns its result; a path
    // that names no volume gives 16 (null for pointers, -1 for sizes, 0 for
    // IsFile). Capacity alone does not mount.
    int FileOpen(FileBuffer **out, const char *path, int mode);
    // The handle's own Close(); a handle that closed is deleted, a failed
    // one stays alive.
    int FileClose(FileBuffer *file);
    int CreateFile(const char *path, unsigned char attributes);
    int ReserveFile(const char *path, long long bytes);
    int RemoveFile(const char *path);
    int RenameFile(const char *path, const char *newName);
    int AttribFile(const char *path, unsigned char attributes, int mode);
    int CopyFile(const char *to, const Directory *dir, const DirEntry *entry, long long offset,
                 long long length, ProgressReporter *reporter);
    int CopyFile(const char *to, const Directory *dir, const DirEntry *entry,
                 ProgressReporter *reporter);
    int LoadFile(const char *path, unsigned char **data, unsigned long *length);
    int LoadFile(const char *path, FileImage *image);
    // Logs "Create Dir %s rc %d" whatever the outcome.
    int CreateDir(const char *path, int attributes, bool longName);
    int RemoveDir(const char *path, int mode, bool flag);
    Directory *LoadDir(const char *path);
    int CountEntries(const char *path, int *entries, int *second, long long *bytes, int mode);
    // `path` is the caller's writable buffer: on a known volume the path
    // behind the colon is first moved to its start.
    int CountMatches(char *path, int *count);
    int InitFindFirst(DirMatch *match, const char *path, unsigned char mask);
    bool IsFile(const char *path, unsigned char mask);
    DirEntry *FindFile(const char *path, unsigned char mask);
    long long FileSize(const char *path);
    long long FreeBytes(const char *path);
    long long Capacity(const char *path);
    // The browser of a volume id: null without a log line outside 0-35,
    // null with one for an unused browser.
    MorvaDirExplorer *DirExplorer(int id);

    // --------------------------------------------------------------- network
    // Slot 0 is the one network volume. Mounting and unmounting hold
    // SyncSem().
    // Checks the server settings and mounts its volume: 0, -1 (no volume
    // or browser, not mounted afterwards), or a NetServer status.
    int MountNetVolume(int slot);
    // Unmounts the volume; the number of network volumes still mounted.
    int UnMountNetVolume(int slot);
    int UnMountAllNetVolumes() { return UnMountNetVolume(0); }
    bool IsNetVolumeMounted(int slot);
    // Counts (and logs) the network volumes the host shows; a shared one
    // becomes the host volume behind the 'N' slot.
    int NumNetVolumesMounted();
    // Opens the volume's FTP connection; whether it is connected.
    bool ConnectNetVolume(int slot);
    int DisconnectNetVolume(int slot);
    // The volume's FTP connection record, or null.
    FTPConnectionInfo *NetVolumeConnectionInfo(int slot);
    bool IsDHCPEnabled() const;
    bool IsFTPEnabled() const;
    // The local address as dotted text (16 characters and a terminator).
    int GetLocalIPAddress(char *out) const;
    // The network card differs from the one the settings name (and the
    // settings were updated to it).
    bool NetworkCardHasChanged();

    // ---------------------------------------------------------- audio sizes
    // Bytes per audio sample (3 for 24-bit, 2 for 16-bit).
    static unsigned int byteRatio;

    // The streaming layer's answers (null restores the defaults); the
    // object must outlive its use.
    static void Streaming(const StreamingLayer *layer);
    static const StreamingLayer &Streaming();

    // Sets the sample width here and in the streaming layer.
    static void SampleSize(int bits);
    static unsigned int ByteRatio() { return byteRatio; }
    static unsigned long BytesPerCluster() { return bytesPerCluster; }
    static void BytesPerCluster(unsigned long bytes) { bytesPerCluster = bytes; }
    // Bytes per cluster over the sample width, brought down onto a cluster
    // boundary that the streaming layer accepts.
    static unsigned long SamplesPerCluster(unsigned int bytesPerSample);
    // Byte position of sample position n in an audio file (32-bit).
    static unsigned long Samples2Bytes(SampleNumber n);
    // Sample position of a byte position in an audio file.
    static SampleNumber Bytes2Samples(unsigned long bytes);
    static int MirrorActive() { return mirrorActive; }
    static void MirrorActive(int active) { mirrorActive = active; }

    // ----------------------------------------------------------------- texts
    // A short size text ("  0MB", "  ?MB", "9.8KB", " 10KB", "1.0MB", ...);
    // `out` holds at least 10 bytes.
    static void SizeString(char *out, long long bytes);
    // Fills `len` places of dst with blanks, then copies at most len
    // characters of src in upper case; no terminator.
    static void TextCopy(char *dst, const char *src, int len);
    static void StripTrailingBlanks(char *s, int len);
    // The byte behind the field must be a terminator.
    static void StripLeadingBlanks(char *s, int len);
    // Blanks before the end become c, trailing c's are cut; the length
    // before the cut.
    static int ReplaceBlanks(char *s, int len, char c);
    // The nine characters a file name may not hold become c, trailing c's
    // are cut; the index of the last character kept (0 when none is kept).
    static int ReplaceInvalidChars(char *s, int len, char c);
    static bool IsValidChar(char c);
    // A '.' among the last four places of the text (never the first
    // place) is cut off; a pointer to the extension, or null.
    static char *StripFileExt(char *s, int len);
    // Turns a UTF-8 text into Mac Roman for logs and fixed-width displays
    // (characters it lacks become 'x'); *length is the room in dst on entry
    // and the bytes written on return. B_BAD_VALUE (length 0, dst untouched)
    // for a source over 1,024 bytes or longer than the room; else the
    // converter's result. Safe from any thread.
    static int ConvertFromUTF8(const char *src, char *dst, long *length);

private:
    // Writes back the unwritten changes of every mounted volume before the
    // forced unmounts of shut-down.
    void WriteBackAll();
    // Resolves a drive path with mounting, for the forwarders.
    FileVolume *Resolve(const char *path, const char **rest, bool mount = true);

    FileVolume *volume[kNumVolumes] = {};
    MorvaDirExplorer *explorer[kNumVolumes] = {};
    ::NetVolume *netVolume[1] = {};
    NetInterface *netSettings = nullptr;
    SDevice *device[kNumDevices] = {};
    int deviceVolumeCount[kNumDevices] = {};
    int numDevices = 0;
    int nextDeviceSlot = 0;
    CDList<CFileManagementData> fileList[kNumFileLists];
    CDList<VolumeWaveClusterData> volumeWaveData;
    CDList<CStorageDeviceData> deviceList;
    CDList<COrphanFileData> orphanFileList;
    CDList<CZU2424ProjectData> zu2424ProjectList;
    int bootDevice = -1;
    char bootVolumeName[kNameSize] = "";
    int systemVolumeID = -1;
    char systemVolumeName[kNameSize] = "";
    int opticalDevice = -1;

    static unsigned long bytesPerCluster;
    static int mirrorActive;
};

extern FileSystem *theFileSystem;

// The wave-cluster lists of each volume id, filled and read by the engine's
// waveform backup and restore.
extern CDList<CWaveClusterData> inWaveClusters[FileSystem::kNumVolumes];
extern CDList<CWaveClusterData> outWaveClusters[FileSystem::kNumVolumes];

// The file-system debug switch (0 or 1): conditional log lines are written
// while it is 1.
extern RelaxedInt FILESYS_DebugFlag;
