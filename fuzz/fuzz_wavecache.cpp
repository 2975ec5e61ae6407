// The waveform level cache file of a volume ("\WAVEFORM\WAVE00.RAW"), as the
// engine reads it into the tracks' overviews and into a clipboard's: a
// queue of cluster entries (the cluster, the track, the overview index, the
// level offset in the slot and the level count, as a project's regions and
// a disk's cluster chains give them) read from a file of any length and
// content. The input: one byte of entry count, eleven bytes per entry, two
// bytes of clipboard size, then the file. Every read must stay inside the
// file, the track's overview and the clipboard's buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "engine/RI8.h"
#include "engine/WaveRecords.h"
#include "filelib/HostVolume.h"
#include "grafix/WaveFormCache.h"
#include "rtx/RTXDriver.h"
#include "volume/FileBuffer.h"

namespace {

constexpr int kClusterBytes = 32768;  // 32 level bytes a slot
constexpr int kSamples = kClusterBytes / 3;

// The waveform file: the input's bytes, read only.
class InputFile : public FileBuffer {
public:
    InputFile(const uint8_t *data, size_t size) : FileBuffer(kRead), bytes(data, data + size) {}
    err::Code Open(bool) override { return err::NoError; }
    err::Code Close() override { return err::NoError; }
    err::Code Seek(unsigned long p) override
    {
        pos = p;
        return err::NoError;
    }
    err::Code SeekToBeginning() override { return Seek(0); }
    err::Code SeekToEnd() override { return Seek(bytes.size()); }
    err::Code Read(void *buffer, int length, int *done) override
    {
        const size_t n = pos >= bytes.size() || length <= 0 ? 0 : std::min(size_t(length), bytes.size() - pos);
        if (n)
            std::memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        *done = int(n);
        return err::NoError;
    }
    err::Code Write(const void *, int, int *done) override
    {
        *done = 0;
        return err::FileWriteError;
    }
    err::Code Truncate() override { return err::NoError; }
    void TruncateFlag(int) override {}
    long CurPos() const override { return long(pos); }
    err::Code WriteLine(const void *) const override { return err::FileWriteError; }
    err::Code Read16(void *b, int l, int *d) override { return Read(b, l, d); }
    err::Code Read32(void *b, int l, int *d) override { return Read(b, l, d); }
    err::Code Write16(const void *b, int l, int *d) override { return Write(b, l, d); }
    err::Code Write32(const void *b, int l, int *d) override { return Write(b, l, d); }
    long long FileSize() override { return (long long)bytes.size(); }
    void FileSize(long long) override {}

private:
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

// The engine with its waveform file taken from the input. The file is
// opened by the queue's volume; the volume's close hands it back.
class InputEngine : public RI8 {
public:
    FileBuffer *OpenWaveFile(FileVolume *, int mode) override
    {
        if (mode != FileBuffer::kRead)
            return nullptr;
        return new InputFile(file, fileSize);
    }
    void Queue(FileVolume *volume, const WaveEntry::Span &span)
    {
        QueueWaveEntry(volume, new WaveEntry(span, kSamples, false, WaveEntry::Source::Track));
    }
    void ReadClipboard(int track) { ReadClipBoardWaveEntries(track, "clipboard read failed"); }

    const uint8_t *file = nullptr;
    size_t fileSize = 0;
};

// A volume whose close of the input's file deletes it.
class InputVolume : public HostVolume {
public:
    InputVolume() : HostVolume(14, 5) {}
    err::Code FileClose(FileBuffer *file) override
    {
        delete file;
        return err::NoError;
    }
};

int32_t Int32(const uint8_t *p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Init();
    static WaveFormCache *cache = [] {
        RTXMemory::InstalledMemory(uint64_t(128) << 20);
        auto *c = new WaveFormCache(48);
        if (!c->AllocateTrackBuffers(1000, kClusterBytes, 1))
            std::abort();
        waveFormCache = c;
        return c;
    }();
    static InputEngine *engine = new InputEngine();
    static InputVolume *volume = new InputVolume();
    if (size < 3)
        return 0;
    const int levels = cache->WaveBytesPerCluster();
    const size_t entries = std::min<size_t>(data[0] % 32, (size - 3) / 11);
    const uint8_t *at = data + 1;
    std::vector<WaveEntry::Span> spans;
    for (size_t i = 0; i < entries; ++i, at += 11) {
        WaveEntry::Span span;
        span.id = Int32(at) & 0x0FFFFFFF;  // a cluster of a FAT32 volume
        span.index = Int32(at + 4);        // from a region's position: any
        span.track = at[8] % 48;
        span.offset = at[9] % (levels + 1);
        span.count = at[10] % (levels + 2);
        spans.push_back(span);
    }
    const size_t clipboard = size_t(at[0] | at[1] << 8);
    engine->file = at + 2;
    engine->fileSize = size_t(data + size - (at + 2));

    // The tracks' overviews.
    for (const WaveEntry::Span &span : spans)
        engine->Queue(volume, span);
    engine->ReadWaveEntries();

    // A clipboard's buffer of the size the input gives.
    const int clipTrack = spans.empty() ? 0 : spans.front().track;
    cache->WaveClipboard(clipTrack).assign(clipboard, 0xFF);
    for (const WaveEntry::Span &span : spans)
        engine->Queue(volume, span);
    engine->ReadClipboard(clipTrack);
    cache->WaveClipboard(clipTrack).clear();
    return 0;
}
