#include "model/TrackMap.h"

#include "rtx/RTXDebug.h"

void TrackMap::Add(unsigned long file, PhysicalChannelMask tracks) { records.push_back({FileID(file), tracks}); }

void TrackMap::Merge(unsigned long file, PhysicalChannelMask tracks)
{
    for (Record &r : records)
        if (r.file.ID() == FileID(file).ID()) {
            r.tracks = r.tracks | tracks;
            return;
        }
    Add(file, tracks);
}

int TrackMap::Lookup(unsigned long file, PhysicalChannelMask *tracks) const
{
    for (const Record &r : records)
        if (r.file.ID() == FileID(file).ID()) {
            if (tracks)
                *tracks = r.tracks;
            return 1;
        }
    return 0;
}

const TrackMap::Record *TrackMap::Entry(int index) const
{
    return index >= 0 && index < Count() ? &records[size_t(index)] : nullptr;
}

void TrackMap::Dump(const char *label) const
{
    for (int i = 0; i < Count(); ++i) {
        const Record &r = records[size_t(i)];
        RTXDebug::Printf("%s: %04x: MAP=%08x FILE=%08lx TRACKS=%06lx %06lx", label, unsigned(i), unsigned(i),
                         r.file.ID(), r.tracks.Mask(0), r.tracks.Mask(1));
    }
}
