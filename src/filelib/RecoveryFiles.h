// What the record-recovery mirror of a volume shares between the task, the
// table and the audio folder: the folder tree on the system volume, one
// host file opened for a single write and closed with fsync, the registry
// of the tables and folders that keep recovery copies, and the comparison
// of a folder with its last copy.
//
// The tree: "<System Files>/<cft folder>/AudioDiskSerNum_<serial>/" with
// "fats", "directories", "projects" and "wavhdrs" in it. Paths here are
// recorder paths (platform::MapPath gives the host path).
//
// The registry lets the recovery task reach a table or folder only while
// it exists: the objects enter it when they set up their copies and leave
// it in their destructors, and the task uses one only while it holds the
// registry's lock. The task never waits for the file system semaphore
// while it holds that lock, so a destructor running under the semaphore
// cannot deadlock with it.
#pragma once

#include "rtx/ErrorCodes.h"
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Directory;
class FAT;
class FileVolume;

namespace recovery {

// The sub-folders of a disk's folder, in the order they are made.
inline constexpr const char *kFats = "fats";
inline constexpr const char *kDirectories = "directories";
inline constexpr const char *kProjects = "projects";
inline constexpr const char *kWavHeaders = "wavhdrs";
// The header record of a pending broadcast-wave header (304 bytes,
// little-endian 32-bit fields; bytes 0 to 11 and the last byte zero).
inline constexpr int kHeaderRecordSize = 304;
inline constexpr int kHeaderTrack = 12;
inline constexpr int kHeaderFileNumber = 16;
inline constexpr int kHeaderTimeReference = 20;
inline constexpr int kHeaderSpare = 24;
inline constexpr int kHeaderDataLength = 28;
inline constexpr int kHeaderSampleRate = 32;
inline constexpr int kHeaderBytesPerSample = 36;
inline constexpr int kHeaderOriginatorKind = 40;
inline constexpr int kHeaderCluster = 44;
inline constexpr int kHeaderDescription = 48;  // 256 characters
static_assert(kHeaderDescription + 256 == kHeaderRecordSize, "the description ends the header record");
// The record of a region copy in the partial region lists (64 bytes,
// little-endian, zero-filled): 64-bit timeline start, 32-bit file id, then
// 64-bit file offset, length, punch start and punch end.
inline constexpr int kRegionRecordSize = 64;
inline constexpr int kRegionStart = 0;
inline constexpr int kRegionFileID = 8;
inline constexpr int kRegionFileOffset = 12;
inline constexpr int kRegionLength = 20;
inline constexpr int kRegionPunchStart = 28;
inline constexpr int kRegionPunchEnd = 36;
static_assert(kRegionPunchEnd + 8 <= kRegionRecordSize, "a region record holds its fields");

// True when the file system manager has a system volume.
bool HaveSystemVolume();
// The root of the tree, made when missing; "" without a system volume or
// when it cannot be made.
std::string RootFolder();
// The disk's folder name: "AudioDiskSerNum_" and the serial text of the
// volume's device ("00" without a device). Characters a file name may not
// hold become '_': the serial comes from the device.
std::string DiskFolderName(const FileVolume *volume);
// The disk's folder with its four sub-folders, made when missing (stopping
// at the first failure) and pruned to 10 entries; "" when a folder cannot
// be made.
std::string DiskFolder(const FileVolume *volume);
// The local time stamp of a new set of files.
std::string Stamp();
// folder + "/" + name + ext, or, when that file exists already (a second
// set within one second), the first free "name-N" + ext.
std::string NewFilePath(const std::string &folder, const std::string &name, const char *ext);

// One host file of the tree, opened for one job. Modes: 0 read, 1 write
// (created, emptied), 2 update (read and write; with `create` made when
// missing, else it must exist). Close flushes what was written with fsync
// of the file, and of its folder when the file was new.
class File {
public:
    File() = default;
    // A failed flush here has nobody to tell: owners that care call Close.
    ~File() { (void)Close(); }  // see above
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // 0 or FileOpenError (no path, or the host refused).
    err::Code Open(const std::string &path, unsigned mode, bool create = false);
    bool IsOpen() const { return fd >= 0; }
    // 0 or FileWriteError.
    err::Code WriteAt(uint64_t offset, const void *data, size_t bytes);
    // Bytes read (fewer at the end), or kReadFailed.
    static constexpr long kReadFailed = -1;
    long ReadAt(uint64_t offset, void *data, size_t bytes);
    // Cuts the file at `bytes`; 0 or FileWriteError.
    err::Code Truncate(uint64_t bytes);
    // Flushes and closes; 0 or FileWriteError when the flush failed.
    err::Code Close();

private:
    int fd = -1;
    bool written = false;
    bool created = false;
    std::string hostPath;
};

// The registry of tables and folders that keep recovery copies.
class Registry {
public:
    static std::recursive_mutex &Lock();
    static void Add(FAT *table);
    static void Remove(FAT *table);
    static void Add(Directory *folder);
    static void Remove(Directory *folder);
    // The callers hold Lock().
    static bool Holds(const FAT *table);
    static bool Holds(const Directory *folder);
    // The table of the volume on that device, or of that volume; null.
    static FAT *TableOfDevice(int deviceID);
    static FAT *TableOf(const FileVolume *volume);
    // The folders of a volume, in the order they entered.
    static std::vector<Directory *> FoldersOf(const FileVolume *volume);
};

// Compares a folder's last copy (`file`, `size` bytes) with the entries
// of its recovery copy: entry(i) gives the 32 bytes of entry i (null past
// the copy's end). 1 when every whole entry of the file equals the entry
// of the same index; 0 at the first difference, for a file holding more
// entries than the copy, and for a file that ends inside an entry.
template <class EntryAt>
int EntriesMatch(const uint8_t *file, size_t size, EntryAt entry)
{
    if (size % 32 != 0)
        return 0;
    for (size_t i = 0; i < size / 32; ++i) {
        const uint8_t *e = entry(i);
        if (!e)
            return 0;
        for (int k = 0; k < 32; ++k)
            if (e[k] != file[i * 32 + size_t(k)])
                return 0;
    }
    return 1;
}

}  // namespace recovery
