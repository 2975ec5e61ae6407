/*
 * Keeps one growing list of file and track-mask records, with an index that turns a file
 * identifier into a slot of that list. Merge looks a file up first and adds a record only when
 * none exists, while Add appends without looking. List and index must change together, since the
 * slots refer to the list.
 */
#include "model/TrackMap.h"

#include <cstdint>

#include "rtx/RTXDebug.h"

void TrackMap::Reset()
{
    records.clear();
    byFile.Clear();
}

void TrackMap::Add(unsigned long file, PhysicalChannelMask tracks)
{
    if (!byFile.Append(uint32_t(FileID(file).ID()), records, Record{FileID(file), tracks}))
        RTXDebug::Printf("NULL FILEMAP!");
}

TrackMap::Record *TrackMap::Find(unsigned long file)
{
    return const_cast<Record *>(static_cast<const TrackMap *>(this)->Find(file));
}

const TrackMap::Record *TrackMap::Find(unsigned long file) const
{
    const size_t slot = byFile.First(uint32_t(FileID(file).ID()), records.size());
    return slot < records.size() ? &records[slot] : nullptr;
}

void TrackMap::Merge(unsigned long file, PhysicalChannelMask tracks)
{
    // The pointer is used at once; a later Add may move the records and leave it dangling.
    if (Record *r = Find(file))
        r->tracks = r->tracks | tracks;
    else
        Add(file, tracks);
}

int TrackMap::Lookup(unsigned long file, PhysicalChannelMask *tracks) const
{
    const Record *r = Find(file);
    if (!r)
        return 0;
    if (tracks)
        *tracks = r->tracks;
    return 1;
}

const TrackMap::Record *TrackMap::Entry(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    // With 1,025 records, entry 0 is slot 1024, the newest block, and entry 1 is slot 0.
    return &records[RecordIndex<kBlockRecords>::SlotOf(records.size(), size_t(index))];
}

void TrackMap::Dump(const char *label) const
{
    for (int i = 0; i < Count(); ++i) {
        const Record &r = *Entry(i);
        RTXDebug::Printf("%s: %04x: MAP=%08x FILE=%08lx TRACKS=%06lx %06lx", label, unsigned(i), unsigned(i),
                         r.file.ID(), r.tracks.Mask(0), r.tracks.Mask(1));
    }
}
