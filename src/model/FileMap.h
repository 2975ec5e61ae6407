// The old-to-new file map, as far as bouncing regions into another disk
// group needs it: CopyRegion copies a region's clusters into a new file of
// the destination group and points the region at it.
//
// Making the new file and copying clusters are the engine's and the native
// volumes' work. Until the engine can make a file in the destination group,
// CopyRegion takes the path of a file that cannot be made: the region stays
// on its old file and the failure is logged.
#pragma once

#include <utility>
#include <vector>

class Region;
class RegionList;

class FileMap {
public:
    FileMap() = default;
    virtual ~FileMap() = default;
    FileMap(const FileMap &) = delete;
    FileMap &operator=(const FileMap &) = delete;

    // Copies the region at `pos` of `list` into the destination group.
    virtual void CopyRegion(int destGroup, RegionList *list, void *pos, Region *region);

    // Pairs of old and new file identifiers in order of addition (no check
    // for duplicates).
    void Add(unsigned long oldID, unsigned long newID) { pairs.emplace_back(oldID, newID); }
    // The new identifier of the first pair with that old one; 1 when found.
    int Lookup(unsigned long oldID, unsigned long *newID) const;
    int Count() const { return int(pairs.size()); }

private:
    std::vector<std::pair<unsigned long, unsigned long>> pairs;
};
