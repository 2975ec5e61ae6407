// The old-to-new file map: when audio files are copied, restored, merged,
// split or trimmed their identifiers change, and the map rewrites every
// region that refers to an old file.
//
// Pairs map an old identifier to a new one; a new identifier of 0 marks an
// old file that was split, and its partial records say which run of the
// old file's clusters now lives in which new file. Both are kept in entry
// order: records come in blocks of 1,024, the newest block first and each
// block in order of addition (lookups take the first match in that order).
// An index by old identifier finds a file's records without walking the
// others.
//
// `kind` 0 makes a plain map; any other kind makes Map tolerant: it tries
// the identifier with the library bit flipped and removes a region that
// still finds no mapping (counted, the first nine logged). The local track
// decides, through its disk group, which of several new files applies.
//
// One map serves one operation on the controller or archiver task; it has
// no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "model/FileID.h"
#include "model/RecordIndex.h"
#include "model/SampleNumber.h"

class Region;
class RegionList;

class FileMap {
public:
    struct Pair {
        FileID oldID;
        FileID newID;
    };
    struct Partial {
        FileID oldID;
        FileID newID;
        uint32_t clusterOffset;
        uint32_t clusterCount;
    };
    static constexpr int kBlockRecords = 1024;
    static constexpr int kMaxLoggedErrors = 9;

    explicit FileMap(int kind = 0) : kind(kind) {}
    virtual ~FileMap() = default;
    FileMap(const FileMap &) = delete;
    FileMap &operator=(const FileMap &) = delete;

    void Reset();
    // Appends a pair (no check for duplicates).
    void Add(unsigned long oldID, unsigned long newID);
    // Keeps the first `count` pairs added and drops the later ones (an
    // operation that failed takes back what it entered).
    void Truncate(int count);
    // Records that clusters [offset, offset + count) of the old file now
    // live in the new one; refused (logged) when the old file is already
    // mapped whole.
    void AddPartial(unsigned long oldID, unsigned long newID, unsigned long clusterOffset, unsigned long clusterCount);
    // The new identifier of the first pair with that old one; 1 when found.
    int Lookup(unsigned long oldID, unsigned long *newID) const;
    // ORs bits into the first pair's new identifier, or appends a pair.
    void Merge(unsigned long oldID, unsigned long bits);
    unsigned long OldFileID(unsigned long newID) const;
    // The first new identifier in entry order above `id`; 0 when none.
    unsigned long NextFileID(unsigned long id) const;
    // The pair at a position in entry order; null past the end.
    const Pair *Entry(int index) const;
    int Count() const { return int(pairs.size()); }
    const Partial *PartialEntry(int index) const;
    int PartialCount() const { return int(partials.size()); }
    int Kind() const { return kind; }
    void LocalTrack(int track) { localTrack = track; }
    int LocalTrack() const { return localTrack; }

    void ResetErrorCounts();
    int ErrorCount() const { return errorCount; }
    int LoggedErrorCount() const { return loggedErrorCount; }
    // The caller keeps index below LoggedErrorCount().
    void GetLoggedError(int index, int *track, SampleNumber *start) const;

    // Rewrites the file of the region at `pos` of `list` in place: a new
    // identifier, the region split over the new files of a split file, or
    // (tolerant kinds) the region removed and deleted.
    void Map(RegionList *list, void *pos, Region *region);
    // Puts the parts of the region that lie in split runs into repList.
    void SplitRegion(RegionList *repList, Region *region) const;
    // Replaces the region at `pos` by its parts; kept when no run holds it.
    void SplitRegion(RegionList *list, void *pos, Region *region) const;
    // Copies the region at `pos` of `list` into the destination group.
    virtual void CopyRegion(int destGroup, RegionList *list, void *pos, Region *region);

    void Dump(const char *label) const;

private:
    // Position in addition order of the record at `index` in entry order.
    static size_t Slot(size_t count, size_t index);
    template <class Visit>
    void ForEachPair(Visit visit) const;
    // One scan of step 1 of Map for `key`; true when the region was split
    // (and may be gone).
    struct ScanResult {
        bool matched = false;
        bool multiple = false;
        bool otherGroup = false;
        bool split = false;
    };
    ScanResult Scan(RegionList *list, void *pos, Region *region, unsigned long key, bool flipped);
    // SplitRegion with the partial records of `key` rather than of the
    // region's own identifier.
    void SplitRegionAs(RegionList *repList, Region *region, unsigned long key) const;
    void SplitRegionAs(RegionList *list, void *pos, Region *region, unsigned long key) const;
    void LogUnmapped(Region *region);

    int kind;
    int localTrack = 0;
    int errorCount = 0;
    int loggedErrorCount = 0;
    struct LoggedError {
        int track;
        SampleNumber start;
    } loggedErrors[kMaxLoggedErrors] = {};
    std::vector<Pair> pairs;                  // in order of addition
    std::vector<Partial> partials;            // in order of addition
    RecordIndex<kBlockRecords> pairIndex;     // by old identifier
    RecordIndex<kBlockRecords> partialIndex;  // by old identifier
};
