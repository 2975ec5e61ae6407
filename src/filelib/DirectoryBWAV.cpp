// Broadcast-wave header clusters: the header record, the cluster image,
// finding or taking a header cluster and linking it in front of the audio,
// the pending headers written at the audio folder's forced update, the
// in-place rewrite and the readers.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/UniqueID.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"
#include "util/LittleEndian.h"
#include "volume/FileVolume.h"

namespace {

using le::Get16;
using le::Get32;
using le::Get64;
using le::Put16;
using le::Put32;
using le::Put64;
using H = BwavHeaderInfo;
// Where the description text the recorder writes holds "TRK" and the track.
constexpr int kDescriptionTrack = 25;

// Copies exactly four bytes with no terminator, so a chunk tag never spills into the size field
// behind it.
void Tag(uint8_t *p, const char *four) { std::memcpy(p, four, 4); }

// The reentrant localtime_r fills a buffer of the caller's own, so threads stamping headers at the
// same time do not share a result.
tm LocalTime(long now)
{
    time_t t = time_t(now);
    tm local{};
    localtime_r(&t, &local);
    return local;
}

// The date, time and six-digit time of writing.
void Stamp(uint8_t *cluster, long now)
{
    // One conversion feeds all three fields, so the date, the time and the six-digit time can't
    // disagree across a second or midnight.
    tm t = LocalTime(now);
    char text[48];
    // The remainder holds the year to four digits, which keeps the text at the ten characters
    // copied below. The fields are fixed width and take no terminator.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", (t.tm_year + 1900) % 10000, t.tm_mon + 1, t.tm_mday);
    std::memcpy(cluster + BwavHeaderInfo::kDate, text, 10);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(cluster + BwavHeaderInfo::kTime, text, 8);
    // The same time without colons, for the reference field: 09:05:07 becomes 090507.
    std::snprintf(text, sizeof text, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(cluster + BwavHeaderInfo::kOriginatorRefTime, text, 6);
}

// The headers waiting for the next forced update of each volume's audio
// folder, each with the volume that queued it (a header only ever goes to
// the volume whose file it names); appends and drains take the one lock.
constexpr int kVolumeIDs = 36;
// The owner pointer is not owned and serves to match entries to their volume; DropPendingHeaders
// removes them by that pointer. The info belongs to the queue until a flush moves it out.
struct PendingHeader {
    const FileVolume *owner;
    std::unique_ptr<BwavHeaderInfo> info;
};
std::mutex pendingLock;
// Indexed by volume ID, 0 to 35; each user checks the range first. Two volumes may share a slot,
// which is why entries are matched by owner as well.
std::vector<PendingHeader> pending[kVolumeIDs];

}  // namespace

// The clock is read here, at construction, so a header that waits in the queue is still stamped
// with the time it was created and not the time it reached the disk.
BwavHeaderInfo::BwavHeaderInfo(unsigned long track_, unsigned long fileNumber_, unsigned long long timeReference_,
                               unsigned long spare_, unsigned long dataLength_, int sampleRate_, int bytesPerSample_,
                               int originatorKind_, const char *description_, unsigned long headerCluster_)
    : track(track_), fileNumber(fileNumber_), timeReference(uint32_t(timeReference_)), spare(spare_),
      dataLength(dataLength_), sampleRate(sampleRate_), bytesPerSample(bytesPerSample_),
      originatorKind(originatorKind_), headerCluster(headerCluster_), recordTime(RTXTime::RealTimeClock())
{
    // Text longer than the field is cut at its size and then has no terminator, so readers must
    // bound their scan.
    if (description_)
        std::memcpy(description.data(), description_, strnlen(description_, description.size()));
}

void BwavHeaderInfo::Originator(int kind, uint8_t out[32])
{
    const char *suffix = kind == 1 ? " -x" : kind == 2 ? " -f" : " -n";
    char text[64];
    // At most 28 characters of the name plus a three-character suffix make 31, so the suffix is
    // never cut off and the 32-byte field keeps at least one zero at its end.
    std::snprintf(text, sizeof text, "%.28s%s", wavOriginator, suffix);
    std::memset(out, 0, 32);
    std::memcpy(out, text, std::min<size_t>(std::strlen(text), 32));
}

// Fills just the fixed front part of the reference field. The unique ID and the time of writing
// are put in separately, so an existing header can have this part renewed without losing them.
void BwavHeaderInfo::ReferencePrefix(uint8_t *c)
{
    uint8_t *prefix = c + kOriginatorRef;
    // Blanks go in first, so a short reference text leaves spaces and no NULs. BWAVHeaderNewInfo
    // takes a NUL here as the sign of a prefix that needs filling out.
    std::memset(prefix, ' ', kOriginatorRefPrefixSize);
    for (int i = 0; i < kOriginatorRefPrefixSize && wavOriginatorRef[i]; ++i) {
        const auto c = uint8_t(wavOriginatorRef[i]);
        // Bytes outside printable ASCII become question marks.
        prefix[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
}

// Lays out a whole cluster in memory and writes nothing to disk. The buffer must be zeroed and at
// least kMinCluster long: gaps and short texts are not cleared here, and a smaller size would make
// the filler length wrap.
void BwavHeaderInfo::Build(uint8_t *c, unsigned long bytes, const char *uniqueID, long now) const
{
    const uint32_t C = uint32_t(bytes);
    Tag(c + kRiffTag, "RIFF");
    Put32(c + kRiffSize, RiffSize(C, uint32_t(dataLength)));
    Tag(c + kWaveTag, "WAVE");
    Tag(c + kFmtTag, "fmt ");
    Put32(c + kFmtSize, kFmtChunkSize);
    Put16(c + kFormatCode, kPCM);
    Put16(c + kChannels, 1);
    Put32(c + kSampleRate, uint32_t(sampleRate));
    // With one channel a frame is one sample: at 48000 Hz and 3 bytes this gives 144000 bytes per
    // second, a block align of 3 and 24 bits.
    Put32(c + kBytesPerSecond, uint32_t(sampleRate * bytesPerSample));
    Put16(c + kBlockAlign, uint32_t(bytesPerSample));
    Put16(c + kBitsPerSample, uint32_t(bytesPerSample * 8));
    Tag(c + kBextTag, "bext");
    Put32(c + kBextSize, kBextChunkSize);
    std::memcpy(c + kDescription, description.data(), description.size());
    Originator(originatorKind, c + kOriginator);
    ReferencePrefix(c);
    if (uniqueID)
        std::memcpy(c + kOriginatorRefID, uniqueID, strnlen(uniqueID, 9));
    Stamp(c, now);
    Put64(c + kTimeReference, timeReference);
    Put16(c + kVersion, kBextVersion);
    Tag(c + kFiller, "DUMM");
    // The filler chunk takes up whatever the cluster has beyond the minimum, which pushes the data
    // tag and size to the cluster's end. The audio can then start on the next cluster and be
    // linked without being moved. A cluster of exactly kMinCluster gets an empty filler.
    Put32(c + kFillerSize, C - kMinCluster);
    Tag(c + C - kDataTagFromEnd, "data");
    Put32(c + C - kDataSizeFromEnd, Padded(uint32_t(dataLength)));
}

// ---------------------------------------------------------------------------
// Directory.

void Directory::AddNewBwavHeaderInfo(BwavHeaderInfo *info)
{
    // Ownership is taken before any check, so a header refused for a missing volume or an ID out
    // of range is freed and not leaked.
    std::unique_ptr<BwavHeaderInfo> owned(info);
    int id = volume ? volume->VolumeID() : -1;
    if (!owned || id < 0 || id >= kVolumeIDs)
        return;
    std::lock_guard<std::mutex> hold(pendingLock);
    pending[id].push_back({volume, std::move(owned)});
}

// Counts the entries of every owner queued under this ID, at the moment of the call.
int Directory::PendingHeaderCount(int volumeID)
{
    if (volumeID < 0 || volumeID >= kVolumeIDs)
        return 0;
    std::lock_guard<std::mutex> hold(pendingLock);
    return int(pending[volumeID].size());
}

// Moves this volume's headers out under the lock and writes them after releasing it. The lock
// isn't recursive, and AddNewBwavHeaderInfo takes it again when a header has to be requeued.
int Directory::FlushPendingHeaders()
{
    int id = volume ? volume->VolumeID() : -1;
    if (id < 0 || id >= kVolumeIDs)
        return 0;
    std::vector<std::unique_ptr<BwavHeaderInfo>> work;
    {
        std::lock_guard<std::mutex> hold(pendingLock);
        std::vector<PendingHeader> &queue = pending[id];
        for (PendingHeader &p : queue)
            if (p.owner == volume)
                work.push_back(std::move(p.info));
        // The moved entries have lost their info but still carry their owner, so the same test
        // finds them. Entries of another volume with the same ID stay queued.
        std::erase_if(queue, [&](const PendingHeader &p) { return p.owner == volume; });
    }
    FAT *fat = Table();
    std::vector<std::unique_ptr<BwavHeaderInfo>> waiting;
    for (auto &info : work) {
        // The header's cluster comes off the count before the write looks for a free one.
        if (fat)
            fat->DecrementWaveHDRClusterCount(1);
        if (WriteBWAVHeader(info.get(), 0) != 0)
            continue;
        // No cluster for it: the take's audio stays reachable, and the
        // header waits for the next update, its cluster counted again.
        if (fat && fat->GetNextFreeCluster(true) == 0 && KeepAudioWithoutHeader(info->fileNumber))
            waiting.push_back(std::move(info));
    }
    // Requeued after the loop, so a header that found no cluster is tried once per flush. Only a
    // non-null table lets a header into this list, so fat needs no check here.
    for (auto &info : waiting) {
        fat->IncrementWaveHDRClusterCount(1);
        AddNewBwavHeaderInfo(info.release());
    }
    // Headers moved on to the waiting list leave null slots in work, so its size is still the
    // number taken: five taken and two requeued give 3.
    return int(work.size() - waiting.size());
}

// Makes the real entry a copy of the plain one, so the audio can be reached without a header in
// front. True tells the flush to keep the header for a later try; false means there is no usable
// entry or the file already has a header cluster.
bool Directory::KeepAudioWithoutHeader(unsigned long n)
{
    FAT *fat = Table();
    DirEntry *e = Entry(int(n));
    DirEntry *r = RealEntry(int(n));
    if (!fat || !e || !r || e->IsEmpty())
        return false;
    // A real entry that is already a WAV with a start cluster leads through its header; copying
    // over it would unlink that cluster.
    if (std::memcmp(r->Ext(), "WAV", 3) == 0 && fat->FirstCluster(r) != 0)
        return false;
    // Comparing the whole entry means a header that waits through several updates marks the folder
    // dirty and logs only when something changed.
    if (std::memcmp(r, e, DirEntry::kSize) != 0) {
        *r = *e;
        SetDirty(e);
        RTXDebug::Printf("BWAV: no cluster for the header of file %08lX: its audio is kept as a plain file\n", n);
    }
    return true;
}

// Searches every slot by owner pointer and not just the slot of the current ID, so no queued entry
// keeps a pointer to this volume.
void Directory::DropPendingHeaders(const FileVolume *owner)
{
    if (!owner)
        return;
    std::lock_guard<std::mutex> hold(pendingLock);
    for (std::vector<PendingHeader> &queue : pending) {
        const size_t dropped = std::erase_if(queue, [&](const PendingHeader &p) { return p.owner == owner; });
        if (dropped)
            RTXDebug::Printf("BWAV: %zu queued header(s) of volume %d dropped with its table\n", dropped,
                             owner->VolumeID());
    }
}

// Writes at once without queueing. The caller keeps ownership of info, and the result is 0
// whatever the write returned.
int Directory::InsertWaveHeader(BwavHeaderInfo *info)
{
    WriteBWAVHeader(info, 0);
    return 0;
}

// Returns the cluster used for the header, or 0 if none could be had or prepared. Updates the
// caller's info with the file's present data length.
unsigned long Directory::WriteBWAVHeader(BwavHeaderInfo *info, int useRecordCluster)
{
    const unsigned long C = BytesPerCluster();
    const unsigned long B = BytesPerSector();
    if (!info || C < unsigned(BwavHeaderInfo::kMinCluster) || B == 0)
        return 0;
    int isNew = 0;
    // With useRecordCluster the cluster named in info is used and the directory is left alone.
    // Otherwise the file's existing header cluster is reused or a free one is found.
    unsigned long cluster = useRecordCluster ? info->headerCluster : GetBWAVHeaderCluster(info->fileNumber, &isNew);
    if (cluster == 0)
        return 0;
    // The parentheses zero the image, which Build relies on.
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[C]());
    if (!image)
        return 0;
    // The data chunk declares what the file holds when the header goes out,
    // whatever length was asked when the header was queued.
    if (const DirEntry *e = Entry(int(info->fileNumber)); e && !e->IsEmpty())
        info->dataLength = BwavHeaderInfo::DataBytes(e->Size(), uint32_t(info->bytesPerSample));
    char id[32] = "";
    (void)GetUniqueID(id, sizeof id);  // cannot fail: the buffer holds 32 bytes
    info->Build(image.get(), C, id, info->recordTime ? info->recordTime : RTXTime::RealTimeClock());
    // Only the sectors that carry fields are written, not the filler between them: with 4096-byte
    // clusters and 512-byte sectors these are sectors 0, 1 and 7.
    int rc = volume->WriteSectors(image.get(), cluster, 0, 2);
    if (rc == 0)
        rc = volume->WriteSectors(image.get() + C - B, cluster, C / B - 1, 1);
    // Linked only after both writes succeed, so the directory never leads to a header that failed
    // to reach the disk. A reused cluster is in the chain already.
    if (rc == 0 && isNew && !useRecordCluster)
        FixDirAndFatForWaveHdr(cluster, info->fileNumber);
    return cluster;
}

// A cluster reported through isNew is merely found here; it belongs to the file once
// FixDirAndFatForWaveHdr links it.
unsigned long Directory::GetBWAVHeaderCluster(unsigned long n, int *isNew)
{
    if (isNew)
        *isNew = 0;
    FAT *fat = Table();
    DirEntry *e = Entry(int(n));
    DirEntry *r = RealEntry(int(n));
    if (!fat || !e)
        return 0;
    if (r && !r->IsEmpty() && std::memcmp(r->Ext(), "WAV", 3) == 0 && fat->FirstCluster(r))
        return fat->FirstCluster(r);
    if (e->IsEmpty())
        return 0;
    unsigned long c = fat->GetNextFreeCluster(false);
    if (c && isNew)
        *isNew = 1;
    return c;
}

// Puts the header in front of the audio in the real entry's view only. With audio starting at
// cluster 500 and the header at 900, the real entry starts at 900, which links to 500, while the
// plain entry still starts at 500.
int Directory::FixDirAndFatForWaveHdr(unsigned long h, unsigned long n)
{
    FAT *fat = Table();
    DirEntry *e = Entry(int(n));
    DirEntry *r = RealEntry(int(n));
    if (!fat || !e || !r)
        return 0;
    *r = *e;
    uint32_t c = fat->FirstCluster(e);
    // A file without audio clusters has nothing to link to, so its real entry stays a plain copy.
    if (c == 0)
        return 0;
    fat->FirstCluster(r, uint32_t(h));
    fat->SetNextCluster(uint32_t(h), c);
    r->Ext("WAV");
    r->Size(BwavHeaderInfo::FileBytes(uint32_t(BytesPerCluster()), e->Size()));
    // The real entry goes out with this update.
    SetDirty(e);
    return 0;
}

// Reads the cluster, changes the lengths, time reference, originator and, if given, the
// description, then writes it all back. The format fields and the unique ID stay as they were.
err::Code Directory::BWAVHeaderNewInfo(unsigned long h, unsigned long fileBytes, unsigned long long t,
                                       const char *description, int kind)
{
    const unsigned long C = BytesPerCluster();
    if (C < unsigned(BwavHeaderInfo::kMinCluster))
        return err::InvalidCluster;
    std::unique_ptr<uint8_t[]> c(new (std::nothrow) uint8_t[C]());
    if (!c)
        return err::NoMemory;
    // Nothing is rebuilt over a header that cannot be read or is none.
    err::Code rc = volume->ReadCluster(c.get(), h);
    if (rc != 0)
        return rc;
    if (std::memcmp(c.get(), "RIFF", 4) != 0)
        return err::DataCorrupted;
    // The frame size comes from the header on disk, so the length fits the format the file was
    // recorded in.
    const uint32_t D = H::DataBytes(uint32_t(fileBytes), Get16(c.get() + H::kBlockAlign));
    Put32(c.get() + H::kRiffSize, H::RiffSize(uint32_t(C), D));
    Put64(c.get() + H::kTimeReference, t);
    // The description is a string of at most the field's size: never read
    // past its end, and the rest of the field is zeros.
    if (description) {
        std::memset(c.get() + H::kDescription, 0, H::kDescriptionSize);
        std::memcpy(c.get() + H::kDescription, description, strnlen(description, H::kDescriptionSize));
    }
    Put32(c.get() + C - H::kDataSizeFromEnd, H::Padded(D));
    // The date and time stay those of the recording's start; a reference
    // text shorter than its place (an older header left NULs there) is
    // filled out.
    BwavHeaderInfo::Originator(kind, c.get() + BwavHeaderInfo::kOriginator);
    if (std::memchr(c.get() + H::kOriginatorRef, 0, H::kOriginatorRefPrefixSize))
        BwavHeaderInfo::ReferencePrefix(c.get());
    return volume->WriteCluster(c.get(), h);
}

// Brings the real entry's size and the header's two length fields into line with the size in e.
// Entries without a header cluster are left alone and count as success.
err::Code Directory::BWAVHeaderLengths(DirEntry *e)
{
    FAT *fat = Table();
    if (!e || !fat || !HasRealEntries())
        return err::NoError;
    DirEntry *r = RealEntry(EntryIndex(e));
    if (!r || r->IsEmpty() || std::memcmp(r->Ext(), "WAV", 3) != 0)
        return err::NoError;
    const unsigned long C = BytesPerCluster();
    const unsigned long B = BytesPerSector();
    const uint32_t h = fat->FirstCluster(r);
    if (!fat->IsValidCluster(h) || B < 64 || C < unsigned(BwavHeaderInfo::kMinCluster))
        return err::NoError;
    // The RIFF size and the block align lie in the first sector, the data
    // size at the end of the last: only those two are read and written.
    std::unique_ptr<uint8_t[]> first(new (std::nothrow) uint8_t[B]);
    std::unique_ptr<uint8_t[]> last(new (std::nothrow) uint8_t[B]);
    if (!first || !last)
        return err::NoMemory;
    err::Code rc = volume->ReadSectors(first.get(), h, 0, 1);
    if (rc == 0)
        rc = volume->ReadSectors(last.get(), h, C / B - 1, 1);
    if (rc != 0)
        return rc;
    // Both marks must be present before anything changes, since these lengths would otherwise
    // overwrite bytes of some other content.
    if (std::memcmp(first.get() + H::kRiffTag, "RIFF", 4) != 0 ||
        std::memcmp(last.get() + B - H::kDataTagFromEnd, "data", 4) != 0)
        return err::NoError;
    // The file ends where its RIFF does: bytes past the last whole frame
    // (and its pad) are no part of it.
    const uint32_t D = H::DataBytes(e->Size(), Get16(first.get() + H::kBlockAlign));
    if (r->Size() != H::FileBytes(uint32_t(C), D)) {
        r->Size(H::FileBytes(uint32_t(C), D));
        SetDirty(e);
    }
    // Lengths that already agree cost no disk write.
    if (Get32(first.get() + H::kRiffSize) == H::RiffSize(uint32_t(C), D) &&
        Get32(last.get() + B - H::kDataSizeFromEnd) == H::Padded(D))
        return err::NoError;
    Put32(first.get() + H::kRiffSize, H::RiffSize(uint32_t(C), D));
    Put32(last.get() + B - H::kDataSizeFromEnd, H::Padded(D));
    rc = volume->WriteSectors(first.get(), h, 0, 1);
    if (rc == 0)
        rc = volume->WriteSectors(last.get(), h, C / B - 1, 1);
    return rc;
}

// The output must hold 1024 bytes. It is zeroed before anything can fail, so the readers below can
// ignore the result and get 0 or empty text from an unreadable header.
bool Directory::ReadBWAVHeader(unsigned long cluster, uint8_t *out) const
{
    std::memset(out, 0, 2 * 512);
    const unsigned long B = BytesPerSector();
    if (B == 0 || B > 2048)
        return false;
    std::unique_ptr<uint8_t[]> two(new (std::nothrow) uint8_t[2 * B]());
    if (!two || volume->ReadSectors(two.get(), cluster, 0, 2) != 0)
        return false;
    // Two sectors are read whatever their size, but only the first 1024 bytes are handed on: of
    // 4096 bytes read with 2048-byte sectors, the rest is dropped.
    std::memcpy(out, two.get(), 2 * 512);
    return true;
}

int Directory::GetBWAVHeaderProjectNumber(unsigned long cluster) const
{
    uint8_t h[1024];
    ReadBWAVHeader(cluster, h);
    char text[8] = "";
    // Seven bytes hold the word and up to three digits, and the eighth stays NUL for sscanf:
    // PROJ012 gives 12. Text of another form gives 0.
    std::memcpy(text, h + BwavHeaderInfo::kDescription, 7);
    int n = 0;
    return std::sscanf(text, "PROJ%d", &n) == 1 ? n : 0;
}

int Directory::GetBWAVHeaderTrackNumber(unsigned long cluster) const
{
    uint8_t h[1024];
    ReadBWAVHeader(cluster, h);
    char text[7] = "";
    // Six bytes from offset 25 of the description: TRK007 gives 7, and anything else gives 0.
    std::memcpy(text, h + BwavHeaderInfo::kDescription + kDescriptionTrack, 6);
    int n = 0;
    return std::sscanf(text, "TRK%d", &n) == 1 ? n : 0;
}

void Directory::GetBWAVHeaderDate(unsigned long cluster, char *out) const
{
    if (!out)
        return;
    uint8_t h[1024];
    ReadBWAVHeader(cluster, h);
    // The caller's buffer must hold 11 bytes, ten characters and the terminator.
    std::memset(out, 0, 11);
    std::memcpy(out, h + BwavHeaderInfo::kDate, 10);
}

void Directory::GetBWAVHeaderTime(unsigned long cluster, char *out) const
{
    if (!out)
        return;
    uint8_t h[1024];
    ReadBWAVHeader(cluster, h);
    // The caller's buffer must hold 9 bytes, eight characters and the terminator.
    std::memset(out, 0, 9);
    std::memcpy(out, h + BwavHeaderInfo::kTime, 8);
}

unsigned long long Directory::GetBWAVHeaderStartSample(unsigned long cluster) const
{
    uint8_t h[1024];
    ReadBWAVHeader(cluster, h);
    return Get64(h + H::kTimeReference);
}

void Directory::DumpBWAVHeader(const unsigned char *h)
{
    if (!h)
        return;
    // The text fields may fill their whole width without a terminator, so each is scanned no
    // further than its own size.
    auto text = [&](int at, int n) {
        return std::string(reinterpret_cast<const char *>(h + at),
                           strnlen(reinterpret_cast<const char *>(h + at), size_t(n)));
    };
    unsigned format = Get16(h + H::kFormatCode);
    RTXDebug::Printf("\nBWAV HEADER\n");
    RTXDebug::Printf("RIFF\n");
    RTXDebug::Printf("%-20s = %08lxH\n", "FileLength", (unsigned long)Get32(h + H::kRiffSize));
    RTXDebug::Printf("WAVE\n");
    RTXDebug::Printf("fmt \n");
    RTXDebug::Printf("%-20s = %08lxH\n", "fmtLength", (unsigned long)Get32(h + H::kFmtSize));
    RTXDebug::Printf("%-20s = %xH %s\n", "FormatCode", format,
                     format == 1      ? "(PCM)"
                     : format == 0x50 ? "(MPEG-1 Audio)"
                                      : "(unknown)");
    RTXDebug::Printf("%-20s = %d\n", "Channels", Get16(h + H::kChannels));
    RTXDebug::Printf("%-20s = %ld\n", "SampleRate", (long)Get32(h + H::kSampleRate));
    RTXDebug::Printf("%-20s = %ld\n", "BytesPerSecond", (long)Get32(h + H::kBytesPerSecond));
    RTXDebug::Printf("%-20s = %04xH\n", "BlockAlign", Get16(h + H::kBlockAlign));
    RTXDebug::Printf("%-20s = %d\n", "BitsPerSample", Get16(h + H::kBitsPerSample));
    RTXDebug::Printf("bext\n");
    RTXDebug::Printf("%-20s = %08lxH\n", "bextLength", (unsigned long)Get32(h + H::kBextSize));
    RTXDebug::Printf("%-20s = %s\n", "Description", text(BwavHeaderInfo::kDescription, 256).c_str());
    RTXDebug::Printf("%-20s = %s\n", "Originator", text(BwavHeaderInfo::kOriginator, 32).c_str());
    RTXDebug::Printf("%-20s = %s\n", "OriginatorRef", text(BwavHeaderInfo::kOriginatorRef, 32).c_str());
    RTXDebug::Printf("%-20s = %s\n", "Date", text(BwavHeaderInfo::kDate, 10).c_str());
    RTXDebug::Printf("%-20s = %s\n", "Time", text(BwavHeaderInfo::kTime, 8).c_str());
    RTXDebug::Printf("%-20s = %09llxH\n", "StartSample", (unsigned long long)Get64(h + H::kTimeReference));
    RTXDebug::Printf("%-20s = %d\n", "Version", Get16(h + H::kVersion));
}
