#include "model/FileMap.h"

#include "model/Region.h"
#include "rtx/RTXDebug.h"

void FileMap::CopyRegion(int, RegionList *, void *, Region *region)
{
    if (!region)
        return;
    // No engine can make a file in the destination group yet.
    RTXDebug::Printf("CopyRegion: OLDID=%08lxH Can't create new file\n", region->File().ID());
}

int FileMap::Lookup(unsigned long oldID, unsigned long *newID) const
{
    for (const auto &pair : pairs)
        if (pair.first == oldID) {
            if (newID)
                *newID = pair.second;
            return 1;
        }
    return 0;
}
