/*
 * Records which stretch of each file is covered, as a sample offset, an offset and a length. The
 * records vector holds the data, while byFile and byNumber hold slots into it under the file's ID
 * and its number, so the three must change together. Merge widens a file's stretch,
 * AdjustFileOffset fits regions to it, and the counting methods work out the space the stretches
 * take.
 */
#include "model/OffsetMap.h"

#include <algorithm>
#include <new>

#include "engine/RI8.h"
#include "model/Region.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "volume/FileVolume.h"

void OffsetMap::Reset()
{
    records.clear();
    byFile.Clear();
    byNumber.Clear();
}

void OffsetMap::Add(unsigned long file, SampleNumber sampleOffset, long long offset, long long length)
{
    Record r;
    r.file = FileID(file);
    r.sampleOffset = sampleOffset;
    r.offset = offset;
    r.length = length;
    // The slot the record will occupy; both indexes get it before the record is pushed.
    const size_t slot = records.size();
    const uint32_t id = uint32_t(r.file.ID()), number = uint32_t(r.file.FileNum());
    int indexed = 0;
    try {
        byFile.Add(id, slot);
        ++indexed;
        byNumber.Add(number, slot);
        ++indexed;
        records.push_back(r);
    } catch (const std::bad_alloc &) {
        // Takes back only what succeeded. If push_back throws, indexed is 2 and both entries go;
        // if byNumber.Add throws, it is 1 and only byFile is undone. Otherwise an index would name
        // a slot without a record.
        if (indexed > 1)
            byNumber.Undo(number);
        if (indexed > 0)
            byFile.Undo(id);
        RTXDebug::Printf("NULL FILEMAP!");
    }
}

OffsetMap::Record *OffsetMap::Find(unsigned long file)
{
    // The cast to const selects the other overload; without it the method would call itself.
    return const_cast<Record *>(static_cast<const OffsetMap *>(this)->Find(file));
}

const OffsetMap::Record *OffsetMap::Find(unsigned long file) const
{
    const size_t slot = byFile.First(uint32_t(FileID(file).ID()), records.size());
    return slot < records.size() ? &records[slot] : nullptr;
}

void OffsetMap::Merge(unsigned long file, SampleNumber sampleOffset, long long offset, long long length)
{
    Record *r = Find(file);
    if (!r) {
        Add(file, sampleOffset, offset, length);
        return;
    }
    // Moves the start down and keeps the end: 100 with length 50, merged with offset 80, becomes
    // 80 with length 70.
    if (offset < r->offset) {
        r->length += r->offset - offset;
        r->offset = offset;
        r->sampleOffset = sampleOffset;
    }
    // Uses the start just updated. A gap between the two stretches becomes covered as well.
    if (r->offset + r->length < offset + length)
        r->length = offset + length - r->offset;
}

const OffsetMap::Record *OffsetMap::Entry(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return &records[RecordIndex<kBlockRecords>::SlotOf(records.size(), size_t(index))];
}

err::Code OffsetMap::AdjustFileOffset(Region *region, SampleNumber start, SampleNumber end) const
{
    if (!region)
        return err::NoError;
    const Record *r = Find(region->File().ID());
    if (!r)
        return err::NoError;
    long long oldStart = region->StartSample();
    long long newStart = std::max(oldStart, (long long)start);
    long long newEnd = std::min(oldStart + (long long)region->Length(), (long long)end);
    long long length = newEnd - newStart;
    region->StartSample(SampleNumber(newStart));
    if (length <= 0)
        return err::ZeroLengthRegion;
    region->Length(SampleNumber(length));
    // Advances by the samples cut from the front, then makes the offset relative to the mapped
    // stretch.
    region->FileOffset(
        SampleNumber((long long)region->FileOffset() + (newStart - oldStart) - (long long)r->sampleOffset));
    return err::NoError;
}

int OffsetMap::Lookup(unsigned long file, long long *offset, long long *length) const
{
    int found = 0;
    // Searches by file number, not by the ID that Find uses. Without a match the outputs stay
    // untouched.
    byNumber.ForEach(uint32_t(FileID(file).FileNum()), records.size(), [&](size_t slot, size_t) {
        if (offset)
            *offset = records[slot].offset;
        if (length)
            *length = records[slot].length;
        found = 1;
        return false;
    });
    return found;
}

unsigned long OffsetMap::ClusterCount(int clusterSize) const
{
    if (clusterSize <= 0)
        return 0;
    unsigned long count = 0;
    // Rounds up per record: lengths 1 and 4097 with clusters of 4096 give 1 + 2 = 3.
    for (const Record &r : records)
        if (r.length > 0)
            count += (unsigned long)((r.length + clusterSize - 1) / clusterSize);
    return count;
}

unsigned long OffsetMap::GroupCount(int group) const
{
    FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    const long long header = save && save->IsNativeBWAV() ? (long long)save->BytesPerCluster() : 0;
    unsigned long blocks = 0;
    for (const Record &r : records) {
        if (int(r.file.GroupID()) != group)
            continue;
        // 1000 bytes without a header give 2 blocks plus 1; an empty record still counts 1.
        long long bytes = (r.length > 0 ? r.length : 0) + header;
        blocks += (unsigned long)((bytes + 511) / 512) + 1;
    }
    return blocks;
}

void OffsetMap::Dump(const char *label) const
{
    for (int i = 0; i < Count(); ++i) {
        const Record &r = *Entry(i);
        RTXDebug::Printf("%s: %04x: MAP=%08x FILE=%08lx OFFSET=%09llx LENGTH=%09llx", label, unsigned(i), unsigned(i),
                         r.file.ID(), (unsigned long long)r.offset, (unsigned long long)r.length);
    }
}
