// Cluster usage maps: which clusters of each audio file some region still
// plays, so that reclaiming space can give the rest back to the disk.
//
// The controller marks every region of every project, undo level and
// clipboard (MarkRegion), then trims every marked file (TrimFiles): unused
// clusters are freed, the first run of used clusters stays in the file and
// every further run moves, without copying, into a new file of its own.
// Every used run is recorded as a partial mapping in a FileMap, through
// which the region lists are then rewritten.
//
// A ChainMap is one file's chain with a use mark per cluster; ChainBlocks
// hold 1,024 maps each, the newest block first, and an index by file finds
// a file's map without walking the blocks. One map serves one reclaim pass
// on the controller task; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "model/FileID.h"
#include "rtx/ErrorCodes.h"

class AudioFile;
class FileMap;
class Region;

class ChainMap {
public:
    static constexpr uint32_t kUsedMask = 0x80000000u;

    ChainMap() = default;
    ChainMap(const ChainMap &) = delete;
    ChainMap &operator=(const ChainMap &) = delete;

    const FileID &File() const { return file; }
    int ClusterCount() const { return clusterCount; }
    // The table cluster at a chain index, and whether a region uses it.
    uint32_t Cluster(int index) const { return Word(index) & ~kUsedMask; }
    bool IsUsed(int index) const { return (Word(index) & kUsedMask) != 0; }

    // Reads the file's chain. err::NoError (a file that cannot be opened
    // gets a map without clusters, never trimmed), err::InvalidCluster for
    // an invalid cluster in the chain, err::NoMemory without memory; the
    // map is then empty again.
    err::Code CreateMap(const FileID &fid);
    // Marks the clusters the region plays; err::FileNotFound (the part that
    // exists marked) when the region reaches beyond the chain.
    err::Code MarkUsedClusters(Region *region);
    // Frees the unused clusters and moves every used run after the first
    // into a new file; err::NoError, err::FileNotFound (file gone) or
    // err::DiskFull (the runs moved so far stay moved and recorded).
    err::Code TrimUsedClusters(FileMap *map, int libFlag);
    // Records a run's move; a file also named by its other form gets the
    // same record under that form.
    void AddTrim(FileMap *map, const FileID &newFile, int count, int offset) const;
    void Reset();
    // A region names the file by its other form, the library bit flipped:
    // the same file and chain, which both forms mark and which is trimmed
    // once, as a library file when either form says so.
    void AlsoNamedAs(const FileID &fid);
    // The file's identifier without the library bit: both forms' key.
    static uint32_t Key(const FileID &fid) { return uint32_t(fid.ID() & ~kLibraryBit); }
    static constexpr unsigned long kLibraryBit = 0x800000ul;

private:
    uint32_t Word(int index) const;
    // A chain that runs on beyond the entry's size is cut there and the
    // rest freed: no region plays it and the map does not hold it, so a
    // trim would otherwise leave it without an owner.
    void FreeBeyondSize(AudioFile *f) const;
    // The last of the `mega` table clusters of the audio cluster at a
    // chain index, and freeing all of them; `mapped` (sorted) holds the
    // first table clusters of the map, where either walk stops.
    unsigned long LastTableCluster(AudioFile *f, int index, unsigned long mega,
                                   const std::vector<uint32_t> &mapped) const;
    void FreeAudioCluster(AudioFile *f, int index, unsigned long mega, const std::vector<uint32_t> &mapped) const;
    // TrimUsedClusters's steps. What every run of one file's trim needs:
    // the table clusters per audio cluster, the mapped table clusters
    // (when that is more than one), and what a run's entry is given.
    struct TrimPlan {
        unsigned long mega = 1;
        std::vector<uint32_t> mapped;
        unsigned long long headerStart = 0;
        unsigned long bytesPerCluster = 0;
        unsigned long long samplesPerCluster = 0;
        int bitsPerSample = 16;
    };
    // Whether some clusters are used and some are not (a library file only
    // with libFlag); logs what is found.
    bool NeedsTrim(int libFlag) const;
    TrimPlan PlanTrim(AudioFile *original) const;
    // Frees the unused run from `index`; the index after it. The last run
    // of a file made by the trim takes its empty entry with it.
    int FreeUnusedRun(AudioFile *current, int index, const TrimPlan &plan, bool madeByTrim);
    // Clears the use marks of the used run from `index`; the index after it.
    int TakeUsedRun(int index);
    // Gives `current` the run of `count` clusters from `first`; with
    // `endChain` its chain ends after the run.
    void WriteRun(AudioFile *current, int first, int count, bool endChain, const TrimPlan &plan);
    // A library file's new run takes the library form of its identifier.
    FileID NameLibraryRun(AudioFile *next, const FileID &nextID) const;
    uint32_t &Word(int index);

    bool IsLibrary() const { return file.IsLib() || (hasAlias && alias.IsLib()); }

    FileID file;
    FileID alias;  // the other form, when a region used it
    bool hasAlias = false;
    int clusterCount = 0;
    uint32_t single = 0;
    std::unique_ptr<uint32_t[]> clusters;
};

class ChainBlock {
public:
    static constexpr int kMaps = 1024;

    explicit ChainBlock(ChainBlock *next) : next(next) {}
    ChainBlock *Next() const { return next; }
    bool IsFull() const { return count >= kMaps; }
    int Count() const { return count; }
    // The map of the file under either form of its identifier.
    ChainMap *FindFile(const FileID &fid);
    // A new map in this block; null with *status set when it cannot be
    // made (the slot is used again).
    ChainMap *AddFile(const FileID &fid, err::Code *status);
    err::Code TrimFiles(FileMap *map, int libFlag);
    // Gives back the map added last.
    void DropLast();
    // Deletes this block and every block after it.
    void FreeDataChain();

private:
    ChainBlock *next;
    int count = 0;
    ChainMap maps[kMaps];
};

class ClusterMap {
public:
    ClusterMap() = default;
    ~ClusterMap();
    ClusterMap(const ClusterMap &) = delete;
    ClusterMap &operator=(const ClusterMap &) = delete;

    // Finds or makes the file's map and marks the region's clusters:
    // err::NoError, err::NoMemory (no map), err::InvalidCluster (invalid
    // cluster in the file's chain) or err::FileNotFound (the region lies
    // beyond its file).
    err::Code MarkRegion(Region *region);
    // Trims every mapped file, newest block first; the first failure.
    err::Code TrimFiles(FileMap *map, int libFlag);
    ChainMap *FindFile(const FileID &fid);
    ChainMap *AddFile(const FileID &fid, err::Code *status = nullptr);
    int FileCount() const { return fileCount; }

private:
    ChainBlock *first = nullptr;
    int fileCount = 0;
    std::unordered_map<uint32_t, ChainMap *> byFile;
};
