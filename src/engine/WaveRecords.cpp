/*
 * Builds waveform level records. The constructors copy a descriptor into the fields and, on
 * request, have Allocate make the buffer; a span's buffer is then filled from waveFormCache.
 */
#include "engine/WaveRecords.h"

#include <algorithm>
#include <cstring>

#include "grafix/WaveFormCache.h"

WaveEntry::WaveEntry(int samples) { Allocate(samples, 0xFF); }

WaveEntry::WaveEntry(const Span &span, int samples, bool allocate, Source source)
    : track(span.track), index(span.index), offset(span.offset), count(span.count), id(span.id)
{
    // Without allocation the buffer stays null and the size 0.
    if (!allocate)
        return;
    Allocate(samples, 0xFF);
    // The levels land at the offset and stop at the buffer's end.
    const int room = size - std::clamp(offset, 0, size);
    // With size 64, offset 60 and count 10, room is 4 and four levels are copied.
    const int n = std::min(count, room);
    if (n > 0 && waveFormCache)
        waveFormCache->GetWaveData(buffer.get() + std::clamp(offset, 0, size), track, index, n,
                                   source == Source::Clipboard ? 1 : 0);
}

WaveEntry::WaveEntry(const WholeFile &whole, int samples, bool allocate, bool zero)
    : file(whole.file), volume(whole.volume), id(whole.id), fileClusters(whole.clusters), position(whole.position)
{
    if (allocate)
        Allocate(samples, zero ? 0 : 0xFF);
}

void WaveEntry::Allocate(int samples, unsigned char fill)
{
    // Even a sample count of 0 gets a one-byte buffer.
    size = samples > 0 ? WaveFormCache::WaveSamplesPerCluster(samples) : 1;
    buffer = std::make_unique<unsigned char[]>(size_t(size));
    std::memset(buffer.get(), fill, size_t(size));
}
