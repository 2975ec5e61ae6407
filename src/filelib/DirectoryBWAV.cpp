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
#include "volume/FileVolume.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/UniqueID.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"

namespace {

void Put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t *p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

void Put64(uint8_t *p, uint64_t v)
{
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}

uint32_t Get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void Tag(uint8_t *p, const char *four) { std::memcpy(p, four, 4); }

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
    tm t = LocalTime(now);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", (t.tm_year + 1900) % 10000, t.tm_mon + 1, t.tm_mday);
    std::memcpy(cluster + BwavHeaderInfo::kDate, text, 10);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(cluster + BwavHeaderInfo::kTime, text, 8);
    std::snprintf(text, sizeof text, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(cluster + BwavHeaderInfo::kOriginatorRef + 17, text, 6);
}

// The headers waiting for the next forced update of each volume's audio
// folder; appends and drains take the one lock.
constexpr int kVolumeIDs = 36;
std::mutex pendingLock;
std::vector<std::unique_ptr<BwavHeaderInfo>> pending[kVolumeIDs];

}  // namespace

BwavHeaderInfo::BwavHeaderInfo(unsigned long track_, unsigned long fileNumber_, unsigned long long timeReference_,
                               unsigned long spare_, unsigned long dataLength_, int sampleRate_, int bytesPerSample_,
                               int originatorKind_, const char *description_, unsigned long headerCluster_)
    : track(track_), fileNumber(fileNumber_), timeReference(uint32_t(timeReference_)), spare(spare_),
      dataLength(dataLength_), sampleRate(sampleRate_), bytesPerSample(bytesPerSample_),
      originatorKind(originatorKind_), headerCluster(headerCluster_)
{
    if (description_)
        std::memcpy(description.data(), description_, strnlen(description_, description.size()));
}

void BwavHeaderInfo::Originator(int kind, uint8_t out[32])
{
    const char *suffix = kind == 1 ? " -x" : kind == 2 ? " -f" : " -n";
    char text[64];
    std::snprintf(text, sizeof text, "%.28s%s", wavOriginator, suffix);
    std::memset(out, 0, 32);
    std::memcpy(out, text, std::min<size_t>(std::strlen(text), 32));
}

void BwavHeaderInfo::Build(uint8_t *c, unsigned long bytes, const char *uniqueID, long now) const
{
    const uint32_t C = uint32_t(bytes);
    Tag(c, "RIFF");
    Put32(c + 4, uint32_t(C + dataLength - 8));
    Tag(c + 8, "WAVE");
    Tag(c + 12, "fmt ");
    Put32(c + 16, 16);
    Put16(c + 20, 1);
    Put16(c + 22, 1);
    Put32(c + 24, uint32_t(sampleRate));
    Put32(c + 28, uint32_t(sampleRate * bytesPerSample));
    Put16(c + 32, uint32_t(bytesPerSample));
    Put16(c + 34, uint32_t(bytesPerSample * 8));
    Tag(c + 36, "bext");
    Put32(c + 40, 858);
    std::memcpy(c + kDescription, description.data(), description.size());
    Originator(originatorKind, c + kOriginator);
    std::memcpy(c + kOriginatorRef, wavOriginatorRef, strnlen(wavOriginatorRef, 17));
    if (uniqueID)
        std::memcpy(c + kOriginatorRef + 23, uniqueID, strnlen(uniqueID, 9));
    Stamp(c, now);
    Put64(c + kTimeReference, timeReference);
    Put16(c + 390, 1);
    Tag(c + kFiller, "DUMM");
    Put32(c + kFiller + 4, C - kMinCluster);
    Tag(c + C - 8, "data");
    Put32(c + C - 4, uint32_t(dataLength));
}

// ---------------------------------------------------------------------------
// Directory.

void Directory::AddNewBwavHeaderInfo(BwavHeaderInfo *info)
{
    std::unique_ptr<BwavHeaderInfo> owned(info);
    int id = volume ? volume->VolumeID() : -1;
    if (!owned || id < 0 || id >= kVolumeIDs)
        return;
    std::lock_guard<std::mutex> hold(pendingLock);
    pending[id].push_back(std::move(owned));
}

int Directory::PendingHeaderCount(int volumeID)
{
    if (volumeID < 0 || volumeID >= kVolumeIDs)
        return 0;
    std::lock_guard<std::mutex> hold(pendingLock);
    return int(pending[volumeID].size());
}

int Directory::FlushPendingHeaders()
{
    int id = volume ? volume->VolumeID() : -1;
    if (id < 0 || id >= kVolumeIDs)
        return 0;
    std::vector<std::unique_ptr<BwavHeaderInfo>> work;
    {
        std::lock_guard<std::mutex> hold(pendingLock);
        work.swap(pending[id]);
    }
    FAT *fat = Table();
    for (auto &info : work) {
        if (fat)
            fat->DecrementWaveHDRClusterCount(1);
        InsertWaveHeader(info.get());
    }
    return int(work.size());
}

int Directory::InsertWaveHeader(BwavHeaderInfo *info)
{
    WriteBWAVHeader(info, 0);
    return 0;
}

unsigned long Directory::WriteBWAVHeader(BwavHeaderInfo *info, int useRecordCluster)
{
    const unsigned long C = BytesPerCluster();
    const unsigned long B = BytesPerSector();
    if (!info || C < unsigned(BwavHeaderInfo::kMinCluster) || B == 0)
        return 0;
    int isNew = 0;
    unsigned long cluster = useRecordCluster ? info->headerCluster : GetBWAVHeaderCluster(info->fileNumber, &isNew);
    if (cluster == 0)
        return 0;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[C]());
    if (!image)
        return 0;
    char id[32] = "";
    (void)GetUniqueID(id, sizeof id);  // cannot fail: the buffer holds 32 bytes
    info->Build(image.get(), C, id, RTXTime::RealTimeClock());
    int rc = volume->WriteSectors(image.get(), cluster, 0, 2);
    if (rc == 0)
        rc = volume->WriteSectors(image.get() + C - B, cluster, C / B - 1, 1);
    if (rc == 0 && isNew && !useRecordCluster)
        FixDirAndFatForWaveHdr(cluster, info->fileNumber);
    return cluster;
}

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

int Directory::FixDirAndFatForWaveHdr(unsigned long h, unsigned long n)
{
    FAT *fat = Table();
    DirEntry *e = Entry(int(n));
    DirEntry *r = RealEntry(int(n));
    if (!fat || !e || !r)
        return 0;
    *r = *e;
    uint32_t c = fat->FirstCluster(e);
    if (c == 0)
        return 0;
    fat->FirstCluster(r, uint32_t(h));
    fat->SetNextCluster(uint32_t(h), c);
    r->Ext("WAV");
    r->Size(uint32_t(e->Size() + BytesPerCluster()));
    // The real entry goes out with this update.
    SetDirty(e);
    return 0;
}

int Directory::BWAVHeaderNewInfo(unsigned long h, unsigned long D, unsigned long long t, const char *description,
                                 int kind)
{
    const unsigned long C = BytesPerCluster();
    if (C < unsigned(BwavHeaderInfo::kMinCluster))
        return err::InvalidCluster;
    std::unique_ptr<uint8_t[]> c(new (std::nothrow) uint8_t[C]());
    if (!c)
        return err::NoMemory;
    // Nothing is rebuilt over a header that cannot be read or is none.
    int rc = volume->ReadCluster(c.get(), h);
    if (rc != 0)
        return rc;
    if (std::memcmp(c.get(), "RIFF", 4) != 0)
        return err::DataCorrupted;
    Put32(c.get() + 4, uint32_t(C + D - 8));
    Put64(c.get() + BwavHeaderInfo::kTimeReference, t);
    if (description)
        std::memcpy(c.get() + BwavHeaderInfo::kDescription, description, BwavHeaderInfo::kDescriptionSize);
    Put32(c.get() + C - 4, uint32_t(D));
    Stamp(c.get(), RTXTime::RealTimeClock());
    BwavHeaderInfo::Originator(kind, c.get() + BwavHeaderInfo::kOriginator);
    return volume->WriteCluster(c.get(), h);
}

int Directory::BWAVHeaderLengths(DirEntry *e)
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
    if (!fat->IsValidCluster(h) || B < 8 || C < unsigned(BwavHeaderInfo::kMinCluster))
        return err::NoError;
    // The RIFF size lies in the first sector, the data size at the end of
    // the last: only those two are read and written.
    std::unique_ptr<uint8_t[]> first(new (std::nothrow) uint8_t[B]);
    std::unique_ptr<uint8_t[]> last(new (std::nothrow) uint8_t[B]);
    if (!first || !last)
        return err::NoMemory;
    int rc = volume->ReadSectors(first.get(), h, 0, 1);
    if (rc == 0)
        rc = volume->ReadSectors(last.get(), h, C / B - 1, 1);
    if (rc != 0)
        return rc;
    if (std::memcmp(first.get(), "RIFF", 4) != 0 || std::memcmp(last.get() + B - 8, "data", 4) != 0)
        return err::NoError;
    const uint32_t D = e->Size();
    if (Get32(first.get() + 4) == uint32_t(C + D - 8) && Get32(last.get() + B - 4) == D)
        return err::NoError;
    Put32(first.get() + 4, uint32_t(C + D - 8));
    Put32(last.get() + B - 4, D);
    rc = volume->WriteSectors(first.get(), h, 0, 1);
    if (rc == 0)
        rc = volume->WriteSectors(last.get(), h, C / B - 1, 1);
    return rc;
}

bool Directory::ReadBWAVHeader(unsigned long cluster, uint8_t *out) const
{
    std::memset(out, 0, 2 * 512);
    const unsigned long B = BytesPerSector();
    if (B == 0 || B > 2048)
        return false;
    std::unique_ptr<uint8_t[]> two(new (std::nothrow) uint8_t[2 * B]());
    if (!two || volume->ReadSectors(two.get(), cluster, 0, 2) != 0)
        return false;
    std::memcpy(out, two.get(), 2 * 512);
    return true;
}

int Directory::GetBWAVHeaderProjectNumber(unsigned long cluster) const
{
    uint8_t h[1024];
    ReadBWAVHeader(cluster, h);
    char text[8] = "";
    std::memcpy(text, h + BwavHeaderInfo::kDescription, 7);
    int n = 0;
    return std::sscanf(text, "PROJ%d", &n) == 1 ? n : 0;
}

int Directory::GetBWAVHeaderTrackNumber(unsigned long cluster) const
{
    uint8_t h[1024];
    ReadBWAVHeader(cluster, h);
    char text[7] = "";
    std::memcpy(text, h + BwavHeaderInfo::kDescription + 25, 6);
    int n = 0;
    return std::sscanf(text, "TRK%d", &n) == 1 ? n : 0;
}

void Directory::GetBWAVHeaderDate(unsigned long cluster, char *out) const
{
    if (!out)
        return;
    uint8_t h[1024];
    ReadBWAVHeader(cluster, h);
    std::memset(out, 0, 11);
    std::memcpy(out, h + BwavHeaderInfo::kDate, 10);
}

void Directory::GetBWAVHeaderTime(unsigned long cluster, char *out) const
{
    if (!out)
        return;
    uint8_t h[1024];
    ReadBWAVHeader(cluster, h);
    std::memset(out, 0, 9);
    std::memcpy(out, h + BwavHeaderInfo::kTime, 8);
}

unsigned long long Directory::GetBWAVHeaderStartSample(unsigned long cluster) const
{
    uint8_t h[1024];
    ReadBWAVHeader(cluster, h);
    return uint64_t(Get32(h + BwavHeaderInfo::kTimeReference)) |
           uint64_t(Get32(h + BwavHeaderInfo::kTimeReference + 4)) << 32;
}

void Directory::DumpBWAVHeader(const unsigned char *h)
{
    if (!h)
        return;
    auto text = [&](int at, int n) { return std::string(reinterpret_cast<const char *>(h + at), strnlen(reinterpret_cast<const char *>(h + at), size_t(n))); };
    unsigned format = h[20] | h[21] << 8;
    RTXDebug::Printf("\nBWAV HEADER\n");
    RTXDebug::Printf("RIFF\n");
    RTXDebug::Printf("%-20s = %08lxH\n", "FileLength", (unsigned long)Get32(h + 4));
    RTXDebug::Printf("WAVE\n");
    RTXDebug::Printf("fmt \n");
    RTXDebug::Printf("%-20s = %08lxH\n", "fmtLength", (unsigned long)Get32(h + 16));
    RTXDebug::Printf("%-20s = %xH %s\n", "FormatCode", format,
                     format == 1 ? "(PCM)" : format == 0x50 ? "(MPEG-1 Audio)" : "(unknown)");
    RTXDebug::Printf("%-20s = %d\n", "Channels", h[22] | h[23] << 8);
    RTXDebug::Printf("%-20s = %ld\n", "SampleRate", (long)Get32(h + 24));
    RTXDebug::Printf("%-20s = %ld\n", "BytesPerSecond", (long)Get32(h + 28));
    RTXDebug::Printf("%-20s = %04xH\n", "BlockAlign", h[32] | h[33] << 8);
    RTXDebug::Printf("%-20s = %d\n", "BitsPerSample", h[34] | h[35] << 8);
    RTXDebug::Printf("bext\n");
    RTXDebug::Printf("%-20s = %08lxH\n", "bextLength", (unsigned long)Get32(h + 40));
    RTXDebug::Printf("%-20s = %s\n", "Description", text(BwavHeaderInfo::kDescription, 256).c_str());
    RTXDebug::Printf("%-20s = %s\n", "Originator", text(BwavHeaderInfo::kOriginator, 32).c_str());
    RTXDebug::Printf("%-20s = %s\n", "OriginatorRef", text(BwavHeaderInfo::kOriginatorRef, 32).c_str());
    RTXDebug::Printf("%-20s = %s\n", "Date", text(BwavHeaderInfo::kDate, 10).c_str());
    RTXDebug::Printf("%-20s = %s\n", "Time", text(BwavHeaderInfo::kTime, 8).c_str());
    RTXDebug::Printf("%-20s = %09llxH\n", "StartSample",
                     (unsigned long long)(uint64_t(Get32(h + 382)) | uint64_t(Get32(h + 386)) << 32));
    RTXDebug::Printf("%-20s = %d\n", "Version", h[390] | h[391] << 8);
}
