#include "engine/RecordStream.h"

#include "filelib/AudioFile.h"

RecordStream::RecordStream() = default;
RecordStream::~RecordStream() = default;

int RecordStream::RecClust(const Playlist *entry)
{
    if (entry) {
        lastEntry = *entry;
        ++entryCount;
    }
    return 0;
}
