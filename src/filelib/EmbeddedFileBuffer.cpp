// EmbeddedFileBuffer: a file of a native FAT volume read and written one
// cluster at a time; FileBuffer::NewBuffer, which picks the kind.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXTime.h"
#include "util/WaveLevels.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

unsigned char EmbeddedFileBuffer::Level(int magnitude)
{
    // The clamp keeps the index inside the table: a magnitude outside the range takes the level of
    // the nearest end.
    return wavelevel::DefaultTable()[size_t(std::clamp(magnitude, 0, wavelevel::kMaxMagnitude))];
}

// ---------------------------------------------------------------------------
// Construction.

FileBuffer *FileBuffer::NewBuffer(Directory *dir, DirEntry *entry, int mode, bool)
{
    if (!dir || !dir->Volume())
        return nullptr;
    FileVolume *volume = dir->Volume();
    // The volume's kind decides the class. Both allocations are nothrow, so the caller must be
    // ready for null here as well as for a missing folder or volume.
    if (volume->FileSysType() == kFat32Volume || volume->IsAudioVolume() || volume->FileSysType() == kAudioVolume)
        return new (std::nothrow) EmbeddedFileBuffer(dir, entry, mode);
    // A folder of any other kind names its entries by host path (the
    // network transfer kind is not part of this build).
    char path[1024] = "";
    dir->MakePathName(path, entry ? dir->EntryIndex(entry) : -1);
    return new (std::nothrow) BeOSFileBuffer(path, mode);
}

// Each member falls back to null or 0 when the object it comes from is null. Nothing is allocated
// or checked here: Open does both and refuses a buffer that lacks one of these parts.
EmbeddedFileBuffer::EmbeddedFileBuffer(Directory *dir, DirEntry *e, int m)
    : FileBuffer(m, e), directory(dir), volume(dir ? dir->Volume() : nullptr), table(volume ? volume->FAT() : nullptr),
      clusterSize(volume ? volume->BytesPerCluster() : 0)
{}

// Only releases memory. Pending bytes reach the disk through WriteOut, so Close or ForceWrite has
// to run before the object is deleted.
EmbeddedFileBuffer::~EmbeddedFileBuffer() { delete[] buffer; }

// ---------------------------------------------------------------------------
// The chain.

unsigned long EmbeddedFileBuffer::Size() const { return entry ? entry->Size() : 0; }

// Finds the cluster that holds the file's piece number `index`, or 0 when the chain ends before
// it. Links run forward only, so the held cluster is a starting point just for pieces at or after
// it: holding piece 5, a request for piece 7 follows two links, while one for piece 3 starts again
// at the first cluster.
unsigned long EmbeddedFileBuffer::ClusterAt(unsigned long index) const
{
    unsigned long c = directory->FirstCluster(entry);
    unsigned long from = 0;
    if (curCluster && clusterStart / clusterSize <= index) {
        c = curCluster;
        from = clusterStart / clusterSize;
    }
    // At most one step per cluster of the table, so a loop cannot hold us.
    for (unsigned long steps = 0; from < index; ++from) {
        if (!table->IsValidCluster(uint32_t(c)) || ++steps > table->NumClusters())
            return 0;
        c = table->NextCluster(uint32_t(c));
    }
    // The walk may have stopped on an end mark. Callers get 0 for it, which MoveTo and WriteOut
    // take to mean that no cluster exists here yet.
    return table->IsValidCluster(uint32_t(c)) ? c : 0;
}

// Returns 0 for an empty chain. WriteOut and WriteBuffer hand that 0 on when they grow the chain,
// then record the new cluster as the entry's first one.
unsigned long EmbeddedFileBuffer::LastCluster() const
{
    unsigned long c = directory->FirstCluster(entry);
    if (!table->IsValidCluster(uint32_t(c)))
        return 0;
    for (unsigned long steps = 0; steps < table->NumClusters(); ++steps) {
        uint32_t next = table->NextCluster(uint32_t(c));
        if (!table->IsValidCluster(next))
            break;
        c = next;
    }
    return c;
}

// With 4 clusters to a metacluster, metacluster 2 covers real clusters 2 to 5 and metacluster 3
// covers 6 to 9. A file that starts at real cluster 4 maps to metacluster 2, whose first cluster
// is 2 and not 4, so it is refused. Without metaclusters, or for an empty file, there is nothing
// to check.
bool EmbeddedFileBuffer::ChainIsWhole() const
{
    const uint32_t per = table->MetaClusters();
    const uint32_t real = table->FirstRealCluster(entry);
    if (per < 2 || real < 2)
        return true;
    // A chain another system wrote cluster by cluster: the file starts
    // inside a metacluster, or a metacluster's clusters are not linked in
    // order. Read in metaclusters its bytes would come out wrong.
    if (table->MetaToRealCluster(table->RealToMetaCluster(real)) != real)
        return false;
    uint32_t m = table->FirstCluster(entry);
    for (uint32_t steps = 0; table->IsValidCluster(m) && steps <= table->NumClusters(); ++steps) {
        const uint32_t r = table->MetaToRealCluster(m);
        // Only the links inside the metacluster are compared, one fewer than its clusters. The
        // last cluster's link leads to the next metacluster, which NextCluster follows below.
        for (uint32_t k = 0; k + 1 < per; ++k)
            if (table->RealCluster(r + k) != r + k + 1)
                return false;
        m = table->NextCluster(m);
    }
    return true;
}

// Grows the chain until it covers `bytes`, with zeros after the old end. The entry's size is left
// alone; Seek sets it once the clusters exist. With 4096-byte clusters, a size of 5000 and a
// target of 20000, the second cluster is cleared from byte 904 on and three clusters are added,
// since 20000 bytes need five.
err::Code EmbeddedFileBuffer::ZeroExtend(unsigned long bytes)
{
    unsigned long have = 0;
    unsigned long last = 0;
    for (unsigned long c = directory->FirstCluster(entry); table->IsValidCluster(uint32_t(c));
         c = table->NextCluster(uint32_t(c))) {
        last = c;
        // A count above the number of clusters in the table proves that the chain loops.
        if (++have > table->NumClusters())
            return err::InvalidCluster;
    }
    // The bytes of the last cluster after the old end are the file's now.
    unsigned long size = Size();
    if (last && size % clusterSize && size < have * clusterSize) {
        std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[clusterSize]);
        if (!data)
            return err::NoMemory;
        err::Code rc = volume->ReadCluster(data.get(), last);
        if (rc != 0)
            return rc;
        std::memset(data.get() + size % clusterSize, 0, clusterSize - size % clusterSize);
        if ((rc = volume->WriteCluster(data.get(), last)) != 0)
            return rc;
        // The buffer may hold this very cluster; without the copy it would differ from the disk
        // and a later write could bring the old tail back.
        if (last == curCluster)
            std::memcpy(buffer, data.get(), clusterSize);
    }
    unsigned long want = (bytes + clusterSize - 1) / clusterSize;
    if (want <= have)
        return err::NoError;
    std::unique_ptr<unsigned char[]> zeros(new (std::nothrow) unsigned char[clusterSize]());
    if (!zeros)
        return err::NoMemory;
    for (; have < want; ++have) {
        err::Code rc = table->ExtendChain(entry, uint32_t(last), 1);
        if (rc != 0)
            return rc;
        // For a chain that was empty the new cluster is read back from the entry, so ExtendChain
        // must have recorded it there.
        unsigned long c = last ? table->NextCluster(uint32_t(last)) : directory->FirstCluster(entry);
        if (!table->IsValidCluster(uint32_t(c)))
            return err::DiskFull;
        if (!last)
            directory->FirstCluster(entry, c);
        if ((rc = volume->WriteCluster(zeros.get(), c)) != 0)
            return rc;
        last = c;
    }
    directory->EntryDataChanged(entry);
    return err::NoError;
}

// Saves the buffer if it holds unsaved bytes: first a cluster is found for it, then the entry's
// size is raised, then the data goes out. `pending` is cleared only after a successful write, so a
// failed one can be tried again.
err::Code EmbeddedFileBuffer::WriteOut()
{
    if (!pending)
        return err::NoError;
    if (!curCluster) {
        // The buffer lies just past the chain's end: one cluster more.
        unsigned long last = clusterStart ? ClusterAt(clusterStart / clusterSize - 1) : 0;
        if (clusterStart && !last)
            last = LastCluster();
        err::Code rc = table->ExtendChain(entry, uint32_t(last), 1);
        if (rc != 0)
            return rc;
        curCluster = last ? table->NextCluster(uint32_t(last)) : directory->FirstCluster(entry);
        if (!table->IsValidCluster(uint32_t(curCluster))) {
            // Back to 0, so that the next attempt looks for a cluster again instead of writing to
            // an invalid number.
            curCluster = 0;
            return err::DiskFull;
        }
        if (!last)
            directory->FirstCluster(entry, curCluster);
        directory->EntryDataChanged(entry);
    }
    // highWater is the number of buffered bytes that belong to the file. With clusterStart 8192
    // and highWater 100, a size of 8192 becomes 8292. The size can only grow here; making it
    // smaller is left to Truncate.
    if (clusterStart + highWater > Size()) {
        entry->Size(uint32_t(clusterStart + highWater));
        directory->EntryDataChanged(entry);
    }
    err::Code rc = volume->WriteCluster(buffer, curCluster);
    if (rc == 0)
        pending = false;
    return rc;
}

// Loads the file's own cluster again after WaveDownsample has read another one into the buffer.
// The offset is saved around the call because MoveTo sets it to 0.
err::Code EmbeddedFileBuffer::Restore()
{
    if (!foreign)
        return err::NoError;
    foreign = false;
    unsigned long at = offset;
    curCluster = 0;
    err::Code rc = MoveTo(clusterStart);
    offset = at;
    return rc;
}

// Makes the cluster at byte `start` the buffered one, after saving the present one. `start` must
// be a multiple of clusterSize. Past the chain's end this still succeeds, with a zeroed buffer and
// curCluster 0; the cluster itself is added by WriteOut once something has been written.
err::Code EmbeddedFileBuffer::MoveTo(unsigned long start)
{
    err::Code rc = WriteOut();
    if (rc != 0)
        return rc;
    unsigned long c = ClusterAt(start / clusterSize);
    std::memset(buffer, 0, clusterSize);
    if (c && (rc = volume->ReadCluster(buffer, c)) != 0)
        return rc;
    curCluster = c;
    clusterStart = start;
    offset = 0;
    unsigned long size = Size();
    // A file of 10000 bytes in 4096-byte clusters gives 4096 at start 0, 1808 at start 8192 and 0
    // at start 12288.
    highWater = size > start ? std::min(clusterSize, size - start) : 0;
    return err::NoError;
}

// ---------------------------------------------------------------------------
// Open and close.

err::Code EmbeddedFileBuffer::Open(bool)
{
    // The folder's lock count rises and `opened` is set only after the first cluster is loaded, so
    // a first open that fails leaves nothing for Close to undo.
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!directory || !volume || !table || !entry || clusterSize == 0)
        return err::FileOpenError;
    if (mode != kRead && entry->IsReadOnly())
        return err::WriteProtected;
    if (!ChainIsWhole())
        return err::InvalidCluster;
    // Read through, a chain must hold the size the entry claims, and end.
    if (mode != kWrite && entry->Size() > 0) {
        const uint32_t first = uint32_t(directory->FirstCluster(entry));
        // The product is taken in 64 bits so that it cannot wrap where unsigned long has 32.
        const unsigned long long holds =
            table->IsValidCluster(first) ? (unsigned long long)table->ChainCount(first) * clusterSize : 0;
        if (entry->Size() > holds)
            return err::InvalidCluster;
    }
    delete[] buffer;
    buffer = new (std::nothrow) unsigned char[clusterSize]();
    if (!buffer)
        return err::NoMemory;
    clusterStart = offset = 0;
    pending = false;
    // Must be cleared before MoveTo: with clusterStart at 0, ClusterAt would otherwise return a
    // cluster left from an earlier use instead of the entry's first.
    curCluster = 0;
    highWater = 0;
    if (mode != kRead) {
        entry->Date(RTXTime::GetDOSDate(nullptr));
        entry->Time(RTXTime::GetDOSTime(nullptr));
        directory->EntryDataChanged(entry);
    }
    err::Code rc = MoveTo(0);
    if (rc != 0) {
        delete[] buffer;
        buffer = nullptr;
        return rc;
    }
    directory->IncLockCount();
    opened = true;
    return err::NoError;
}

// A call on a file that is not open does nothing. After a failure the file stays open and counted
// in the folder, so Close can be called again. The buffer is kept until the next Open or the
// destructor.
err::Code EmbeddedFileBuffer::Close()
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (!opened)
        return err::NoError;
    err::Code rc = err::NoError;
    if (mode != kRead)
        rc = truncateFlag ? Truncate() : WriteOut();
    // A recording's header gives the data's length: it follows the file.
    if (rc == 0 && mode != kRead)
        rc = directory->BWAVHeaderLengths(entry);
    if (rc == 0) {
        directory->DecLockCount();
        opened = false;
    }
    return rc;
}

// Cuts the file at the current position; a position at or past the end changes nothing. Close
// calls this while it already holds the semaphore, so its holder must be able to take it again.
err::Code EmbeddedFileBuffer::Truncate()
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    if (mode == kRead || !buffer)
        return err::NoError;
    // Pending bytes go out first, so that Size() counts them when the position is compared with
    // it.
    err::Code rc = WriteOut();
    if (rc != 0)
        return rc;
    unsigned long position = clusterStart + offset;
    if (position >= Size())
        return err::NoError;
    if (position > 0) {
        // One less than the position is the last byte kept. With 4096-byte clusters, position 8192
        // keeps pieces 0 and 1, while 8193 keeps piece 2 as well.
        unsigned long keep = ClusterAt((position - 1) / clusterSize);
        if (keep)
            table->FreeChainAfter(uint32_t(keep));
        // On a cluster boundary the buffer may hold the first cluster just freed. Forgetting it
        // makes a later write add a new cluster instead of using one that no longer belongs to the
        // file.
        if (position % clusterSize == 0 && curCluster && curCluster != keep)
            curCluster = 0;
    } else {
        table->FreeEntryChain(*entry);
        directory->FirstCluster(entry, 0);
        curCluster = 0;
    }
    entry->Size(uint32_t(position));
    // Buffered bytes after the position have left the file, and Read stops at highWater.
    highWater = offset;
    directory->EntryDataChanged(entry);
    return err::NoError;
}

// ---------------------------------------------------------------------------
// Reading, writing and seeking.

err::Code EmbeddedFileBuffer::Read(void *dst, int length, int *done)
{
    // Reaching the end of the file is not an error: the result is NoError and `done` is less than
    // `length`.
    if (done)
        *done = 0;
    if (!buffer || length < 0)
        return err::FileReadError;
    err::Code rc = Restore();
    if (rc != 0)
        return rc;
    auto *out = static_cast<unsigned char *>(dst);
    int got = 0;
    while (got < length) {
        if (offset >= clusterSize) {
            // Unsaved writes are not in the entry's size yet, so the end is the larger of that
            // size and the end of the buffered bytes. Moving on waits until another byte is
            // wanted, so a read that ends on a boundary leaves offset equal to clusterSize.
            if (clusterStart + clusterSize >= std::max<unsigned long>(Size(), clusterStart + highWater))
                break;
            err::Code rc = MoveTo(clusterStart + clusterSize);
            if (rc != 0) {
                if (done)
                    *done = got;
                return rc;
            }
        }
        // A chain shorter than the size: the file ends where the chain does.
        if ((!curCluster && !pending) || offset >= highWater)
            break;
        unsigned long n = std::min<unsigned long>(highWater - offset, (unsigned long)(length - got));
        std::memcpy(out + got, buffer + offset, n);
        offset += n;
        got += int(n);
    }
    if (done)
        *done = got;
    return err::NoError;
}

// Fills the buffer and writes it out as soon as it is full; a part-filled cluster stays pending
// until the position leaves it or the file is closed or forced out. On an error in the loop `done`
// tells how many bytes were copied into the buffer, those of a cluster that failed to write
// included.
err::Code EmbeddedFileBuffer::Write(const void *src, int length, int *done)
{
    if (done)
        *done = 0;
    if (mode == kRead)
        return err::WriteProtected;
    if (!buffer || length < 0)
        return err::FileWriteError;
    err::Code rc = Restore();
    if (rc != 0)
        return rc;
    auto *in = static_cast<const unsigned char *>(src);
    int put = 0;
    while (put < length) {
        if (offset >= clusterSize) {
            err::Code rc = MoveTo(clusterStart + clusterSize);
            if (rc != 0) {
                if (done)
                    *done = put;
                return rc;
            }
        }
        unsigned long n = std::min<unsigned long>(clusterSize - offset, (unsigned long)(length - put));
        std::memcpy(buffer + offset, in + put, n);
        offset += n;
        put += int(n);
        // Taking the maximum keeps an overwrite in the middle of the cluster from cutting off the
        // bytes after it.
        highWater = std::max(highWater, offset);
        pending = true;
        if (offset >= clusterSize) {
            err::Code rc = WriteOut();
            if (rc != 0) {
                if (done)
                    *done = put;
                return rc;
            }
        }
    }
    if (done)
        *done = put;
    return err::NoError;
}

// When reading, the position is limited to the file's size. When writing, a position past the end
// makes the file that long at once and fills the gap with zeros.
err::Code EmbeddedFileBuffer::Seek(unsigned long position)
{
    if (!buffer)
        return err::FileReadError;
    unsigned long size = Size();
    if (mode == kRead)
        position = std::min(position, size);
    // This may leave `foreign` set; the next Read or Write then loads the file's cluster through
    // Restore.
    if (position == clusterStart + offset)
        return err::NoError;
    // With 4096-byte clusters, position 10000 gives start 8192 and offset 1808.
    unsigned long start = position - position % clusterSize;
    bool reload = foreign;
    if (mode != kRead && position > std::max(size, clusterStart + highWater)) {
        // Unsaved bytes go first, because ZeroExtend works from the entry's size and the chain as
        // they stand.
        err::Code rc = WriteOut();
        if (rc == 0)
            rc = ZeroExtend(position);
        if (rc != 0)
            return rc;
        entry->Size(uint32_t(position));
        directory->EntryDataChanged(entry);
        // The extension may have written zeros into the cluster held.
        reload = true;
    }
    // A move inside the held cluster changes only the offset, and pending bytes stay in the
    // buffer.
    if (reload || start != clusterStart) {
        if (reload)
            curCluster = 0;
        foreign = false;
        err::Code rc = MoveTo(start);
        if (rc != 0)
            return rc;
    }
    offset = position - start;
    return err::NoError;
}

err::Code EmbeddedFileBuffer::SeekToBeginning() { return Seek(0); }

err::Code EmbeddedFileBuffer::SeekToEnd()
{
    // Bytes written but not yet saved count towards the end too.
    unsigned long size = std::max(Size(), buffer ? clusterStart + highWater : 0ul);
    // Reading stands on the last byte; writing at the end, so an append
    // keeps it. An empty file stands at 0.
    if (mode == kRead && size > 0)
        return Seek(size - 1);
    return Seek(size);
}

long EmbeddedFileBuffer::CurPos() const { return long(clusterStart + offset); }
long long EmbeddedFileBuffer::FileSize() { return entry ? (long long)entry->Size() : 0; }
// The size follows from writing, seeking and truncating; a value passed here is ignored.
void EmbeddedFileBuffer::FileSize(long long) {}
void EmbeddedFileBuffer::TruncateFlag(int flag) { truncateFlag = flag; }
err::Code EmbeddedFileBuffer::WriteLine(const void *) const { return err::NoError; }
// This and the next three pass `n` straight on, so it counts bytes, and no sample is converted.
err::Code EmbeddedFileBuffer::Read16(void *b, int n, int *done) { return Read(b, n, done); }
err::Code EmbeddedFileBuffer::Read32(void *b, int n, int *done) { return Read(b, n, done); }
err::Code EmbeddedFileBuffer::Write16(const void *b, int n, int *done) { return Write(b, n, done); }
err::Code EmbeddedFileBuffer::Write32(const void *b, int n, int *done) { return Write(b, n, done); }
unsigned long EmbeddedFileBuffer::CurCluster() { return curCluster; }

// Appends one piece of 1 to clusterSize bytes after the chain's last cluster, whatever the current
// position is.
err::Code EmbeddedFileBuffer::WriteBuffer(const void *src, int length, int *)
{
    if (mode == kRead)
        return err::WriteProtected;
    if (!buffer || length <= 0 || (unsigned long)length > clusterSize)
        return err::FileWriteError;
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    // Whole clusters at the end of a growing file: the chain grows by one
    // after its last cluster.
    err::Code rc = WriteOut();
    if (rc != 0)
        return rc;
    unsigned long last = LastCluster();
    uint32_t c = table->GrowImportChain(entry, uint32_t(last));
    if (!table->IsValidCluster(c))
        return err::DiskFull;
    if (!last)
        directory->FirstCluster(entry, c);
    // Zeros fill the rest of the cluster when the piece is short, so nothing the buffer held
    // before gets to the disk with it.
    std::memset(buffer, 0, clusterSize);
    std::memcpy(buffer, src, size_t(length));
    if ((rc = volume->WriteCluster(buffer, c)) != 0)
        return rc;
    // New data starts on the next cluster boundary. With 4096-byte clusters and a size of 5000,
    // `end` is 8192, and 100 more bytes make the size 8292. Each piece but the last should
    // therefore be a full cluster, or the gap becomes part of the file.
    unsigned long end = last ? (Size() + clusterSize - 1) / clusterSize * clusterSize : 0;
    entry->Size(uint32_t(end + (unsigned long)length));
    directory->EntryDataChanged(entry);
    // The position now stands at the start of a cluster that does not exist yet; curCluster 0
    // tells WriteOut to add it when something is written there.
    curCluster = 0;
    clusterStart = end + clusterSize;
    offset = highWater = 0;
    return err::NoError;
}

err::Code EmbeddedFileBuffer::ForceWrite(unsigned long *clusterOut)
{
    RTXSemaphoreBlock lock(FileSystem::SyncSem());
    err::Code rc = WriteOut();
    // The number is handed out even when the write failed; 0 means that the buffer has no cluster.
    if (clusterOut)
        *clusterOut = curCluster;
    return rc;
}

// ---------------------------------------------------------------------------
// Waveform overview.

err::Code EmbeddedFileBuffer::Levels(int bits, unsigned char *levels, const unsigned char *data, unsigned long bytes,
                                     int threshold) const
{
    // Gives one byte for each block of kSamplesPerLevel samples: the block's peak turned into a
    // level, or 0 when the peak does not exceed the threshold. A `bits` value other than 16 is
    // taken as three-byte samples.
    if (!levels || !data)
        return err::NoMemory;
    const unsigned long bytesPerSample = bits == 16 ? 2 : 3;
    // The caller's array needs room for this many bytes, 32 for a cluster of 32768.
    const unsigned long wanted = clusterSize / 1024;
    const unsigned long blockBytes = kSamplesPerLevel * bytesPerSample;
    // The two most significant bytes of a little-endian sample.
    const unsigned long high = bytesPerSample - 2;
    unsigned long written = 0;
    // A short block at the end still gets a level as long as it holds one whole sample.
    for (unsigned long at = 0; at + bytesPerSample <= bytes && written < wanted; at += blockBytes) {
        int peak = 0;
        unsigned long end = std::min(bytes, at + blockBytes);
        for (unsigned long s = at; s + bytesPerSample <= end; s += bytesPerSample) {
            // The three-byte sample 12 34 56 (hex, lowest byte first) is read as 5634H; its lowest
            // byte is dropped.
            int v = int16_t(uint16_t(data[s + high] | data[s + high + 1] << 8));
            // The magnitude 32768 is one more than the largest positive 16-bit sample, so such
            // samples are left out of the peak.
            if (v == -32768)
                continue;
            peak = std::max(peak, v < 0 ? -v : v);
        }
        levels[written++] = peak > threshold ? Level(peak) : 0;
    }
    // One byte more repeats the last level while there is room for it.
    if (written > 0 && written < wanted)
        levels[written] = levels[written - 1];
    return err::NoError;
}

err::Code EmbeddedFileBuffer::WaveDownsample(int bits, unsigned char *levels, unsigned long cluster, int threshold,
                                             int useCurrent, unsigned long *clusterOut)
{
    // With useCurrent, or with cluster 0, the buffer is measured as it stands, unsaved writes
    // included. Otherwise the given cluster is read into the buffer first.
    if (!buffer || !volume)
        return err::NoMemory;
    if (useCurrent) {
        if (clusterOut)
            *clusterOut = curCluster;
    } else if (cluster != 0) {
        RTXSemaphoreBlock lock(FileSystem::SyncSem());
        // The buffer is about to be overwritten, so unsaved bytes must reach the disk before the
        // read.
        err::Code rc = WriteOut();
        if (rc == 0)
            rc = volume->ReadCluster(buffer, cluster);
        if (rc != 0)
            return rc;
        // The buffer no longer holds the file's cluster: the next read,
        // write or seek loads it again.
        foreign = true;
    }
    const unsigned long bytesPerSample = bits == 16 ? 2 : 3;
    // The smaller of the two keeps Levels inside the buffer.
    unsigned long bytes = std::min(clusterSize, volume->SamplesPerCluster() * bytesPerSample);
    return Levels(bits, levels, buffer, bytes, threshold);
}

// Measures samples the caller supplies, which must be kCallerSampleBytes long. Neither the buffer
// nor the file position is involved.
err::Code EmbeddedFileBuffer::WaveDownsample(int bits, unsigned char *levels, unsigned long, int threshold,
                                             unsigned char *samples)
{
    return Levels(bits, levels, samples, kCallerSampleBytes, threshold);
}
