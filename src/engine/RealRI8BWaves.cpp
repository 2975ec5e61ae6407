// The hardware engine's slice that makes waveform overview levels from the
// audio itself ("making waves"): every valid cluster of each marked audio
// file (archive bit set) is read and turned into one level per 512 samples
// by the file layer's WaveDownsample, and the levels are written into the
// cluster's slot of its volume's waveform file.
//
// The slot receives the cluster's L = WaveSamplesPerCluster levels (at
// most the slot's size) and 0xFF beyond them, so a 24-bit cluster's slot
// does not end in levels the cluster does not have. A cluster that cannot
// be read gets zero levels. The files are taken in MORVA_waveDither passes
// (a file by its identifier modulo the pass count), so the held buffers
// stay small; each pass writes its slots in cluster order.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineContext.h"
#include "engine/RealRI8B.h"
#include "engine/WaveBackupList.h"
#include "file/CWaveClusterData.h"
#include "filelib/AudioFile.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "grafix/WaveFormCache.h"
#include "model/FileMap.h"
#include "model/OffsetMap.h"
#include "model/Prefs.h"
#include "panel/LongOpBlock.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kWidthByte = 0;  // folder entry byte 14: marked bits per sample

bool IsMarkedFile(const DirEntry *e)
{
    return e && !e->IsEmpty() && !e->IsLongFilename() && !e->IsSubdir() && !e->IsVolume() && e->IsArchive();
}

// The clusters of a file's chain; 0 for a file without one.
unsigned long ChainClusters(FileVolume *volume, Directory *dir, DirEntry *e)
{
    AudioFile file(volume, dir, e);
    const unsigned long first = file.FirstAudioCluster();
    return file.IsValidCluster(first) ? file.ChainCount(first) : 0;
}

}  // namespace

unsigned int RealRI8B::WavePasses() { return (unsigned int)std::max(1, int(MORVA_waveDither)); }

err::Code RealRI8B::MakeWaves(LongOpBlock *block, int lastOnly)
{
    if (!waveFormCache || !waveFormCache->Active())
        return err::NoError;
    if (block)
        block->Printf(" MAKING WAVES...");
    for (unsigned int pass = 0; pass < WavePasses(); ++pass)
        for (int group = 0; group < kGroups; ++group)
            (void)(lastOnly ? CreateLastClusterWaveData(pass, group, block)
                            : CreateWaveClusterData(pass, group, block));
    if (block)
        block->Printf("    WORKING     ");
    (void)ClearMarks();
    (void)UpdateVolumes();
    ResetWaveClusterLists();
    GetWaveData();
    return err::NoError;
}

err::Code RealRI8B::CreateWaveClusterData(unsigned int pass, int group, LongOpBlock *block)
{
    return MakeGroupWaves(pass, group, block, false);
}

err::Code RealRI8B::CreateLastClusterWaveData(unsigned int pass, int group, LongOpBlock *)
{
    return MakeGroupWaves(pass, group, nullptr, true);
}

// The volumes of a group: the group's current volume (the engine's own
// volume answers group 0).
FileVolume *RealRI8B::GroupWaveVolume(int group, int *id) const
{
    const int v = CurrentVolume(group);
    if (v < 0 || v >= kVolumeIDs || !volumes[v] || !audioDirs[v])
        return nullptr;
    // A volume that serves more than one group is done once, by the first.
    for (int g = 0; g < group; ++g)
        if (CurrentVolume(g) == v)
            return nullptr;
    *id = v;
    return volumes[v];
}

err::Code RealRI8B::MakeGroupWaves(unsigned int pass, int group, LongOpBlock *block, bool lastOnly)
{
    int id = -1;
    FileVolume *volume = GroupWaveVolume(group, &id);
    if (!volume)
        return err::NoError;
    Directory *dir = audioDirs[id];
    unsigned long total = 0;
    for (int i = 2; i < dir->EntryCount(); ++i)
        if (IsMarkedFile(dir->Entry(i)))
            total += ChainClusters(volume, dir, dir->Entry(i));
    if (total == 0)
        return err::NoError;
    if (!lastOnly)
        Printf("Making waves for %lu clusters\n", total);
    std::vector<ClusterLevels> made;
    unsigned long done = 0;
    for (int i = 2; i < dir->EntryCount(); ++i) {
        DirEntry *e = dir->Entry(i);
        if (!IsMarkedFile(e) || (unsigned int)i % WavePasses() != pass)
            continue;
        FileWaves(volume, dir, e, lastOnly, &made);
        if (block && !lastOnly) {
            done += ChainClusters(volume, dir, e);
            block->Printf(" MAKE WAVES%3lu%% ", std::min(100ul, done * 100 / total));
        }
    }
    std::sort(made.begin(), made.end(),
              [](const ClusterLevels &a, const ClusterLevels &b) { return a.cluster < b.cluster; });
    return WriteClusterLevels(volume, made);
}

// The levels of one file's valid clusters (only its last with lastOnly).
void RealRI8B::FileWaves(FileVolume *volume, Directory *dir, DirEntry *e, bool lastOnly,
                         std::vector<ClusterLevels> *made)
{
    const int b = waveFormCache->WaveBytesPerCluster();
    const unsigned char width = e->Extra(kWidthByte);
    const int bits = lastOnly ? (AudioFormat() == 2 ? 24 : 16) : (width == 0x18 ? 24 : 16);
    const int bytesPerSample = bits == 24 ? 3 : 2;
    const int samples = int(volume->BytesPerCluster() / (unsigned long)bytesPerSample);
    const int levels = std::min(b, WaveFormCache::WaveSamplesPerCluster(samples));
    AudioFile file(volume, dir, e);
    std::unique_ptr<FileBuffer> reader(FileBuffer::NewBuffer(dir, e, FileBuffer::kRead, false));
    const bool open = reader && reader->Open(false) == err::NoError;
    std::vector<unsigned long> clusters;
    for (unsigned long c = file.FirstAudioCluster(); file.IsValidCluster(c); c = file.NextCluster(c, 1)) {
        clusters.push_back(c);
        if (clusters.size() > file.ChainCount(file.FirstAudioCluster()))
            break;  // a chain that loops ends here
    }
    if (lastOnly && clusters.size() > 1)
        clusters.erase(clusters.begin(), clusters.end() - 1);
    // The file layer reads as many samples of a cluster as the file
    // system's sample size gives: set to the file's own while it is read.
    SetFileParameters(1, bits == 24 ? 2 : 0);
    for (unsigned long c : clusters) {
        ClusterLevels one;
        one.cluster = c;
        // Room for everything WaveDownsample writes (a level per block and
        // one more), then cut to the slot.
        one.levels.assign(size_t(std::max(b, levels) + 2), 0xFF);
        const bool read = open && reader->WaveDownsample(bits, one.levels.data(), c,
                                                         waveFormCache->NoiseFloorThreshold(), 0, nullptr) == 0;
        if (!read)
            std::fill(one.levels.begin(), one.levels.begin() + levels, 0);
        std::fill(one.levels.begin() + levels, one.levels.end(), 0xFF);
        one.levels.resize(size_t(b));
        made->push_back(std::move(one));
    }
    SetFileParameters(0, 0);
    if (reader && open)
        (void)reader->Close();
}

err::Code RealRI8B::WriteClusterLevels(FileVolume *volume, const std::vector<ClusterLevels> &made)
{
    if (made.empty())
        return err::NoError;
    const int b = waveFormCache->WaveBytesPerCluster();
    FileBuffer *wave = OpenWaveFile(volume, FileBuffer::kReadWrite);
    if (!wave)
        return err::FileOpenError;
    err::Code rc = err::NoError;
    for (const ClusterLevels &one : made) {
        int done = 0;
        rc = wave->Seek(one.cluster * (unsigned long)b);
        if (rc == err::NoError)
            rc = wave->Write(one.levels.data(), b, &done);
        if (rc == err::NoError && done != b)
            rc = err::FileWriteError;
        if (rc != err::NoError) {
            Printf("WriteWaveClusterData failed\n");
            break;
        }
    }
    CloseWaveFile(volume, wave);
    return rc;
}

// ---- restore ---------------------------------------------------------------

namespace {

// The whole of a small file of a volume; false when it cannot be read.
bool ReadWhole(FileVolume *volume, const std::string &path, std::vector<uint8_t> *bytes)
{
    FileBuffer *file = nullptr;
    if (volume->FileOpen(&file, path.c_str(), FileBuffer::kRead, false, false) != err::NoError || !file) {
        delete file;
        return false;
    }
    const long long size = file->FileSize();
    bool ok = size >= 0 && size <= (long long)(64u << 20);
    int done = 0;
    if (ok) {
        bytes->assign(size_t(size), 0);
        ok = size == 0 || (file->Read(bytes->data(), int(size), &done) == err::NoError && done == int(size));
    }
    if (volume->FileClose(file) != err::NoError)
        delete file;
    return ok;
}

// The digits of a restore folder's "<prefix>%2x.<ext>" name: high digit the
// group, low digit the disk; false for any other name.
bool GroupDiskOf(const std::string &name, const char *prefix, int *group, int *disk)
{
    const size_t n = std::strlen(prefix);
    if (name.size() < n + 2 || name.compare(0, n, prefix) != 0)
        return false;
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    *group = digit(name[n]);
    *disk = digit(name[n + 1]);
    return *group >= 0 && *disk >= 0;
}

// The names of the restore folder's files that match a pattern.
std::vector<std::string> RestoreNames(FileVolume *volume, const char *pattern)
{
    std::vector<std::string> names;
    DirMatch match;
    if (volume->InitFindFirst(&match, pattern, 0) != err::NoError || !match.Dir())
        return names;
    for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0))
        names.push_back(e->GetFilename());
    return names;
}

}  // namespace

err::Code RealRI8B::RestoreWaveClusterData(unsigned int pass, int group, FileVolume *source, FileMap *map)
{
    if (!source || !waveFormCache || waveFormCache->WaveBytesPerCluster() <= 0)
        return err::NoError;
    std::vector<RestoredLevels> records;
    for (const std::string &name : RestoreNames(source, "\\RESTORE\\PWAVE*.BIN")) {
        int g = -1, disk = -1;
        std::vector<uint8_t> bytes;
        std::vector<wavebackup::Record> list;
        if (!GroupDiskOf(name, "PWAVE", &g, &disk) || g != group)
            continue;
        if (!ReadWhole(source, "\\RESTORE\\" + name, &bytes) ||
            wavebackup::Read(bytes.data(), bytes.size(), &list) != err::NoError) {
            Printf("Skipping %s: not a waveform backup list\n", name.c_str());
            continue;
        }
        for (const wavebackup::Record &r : list)
            if (r.oldFile % WavePasses() == pass)
                records.push_back({r, std::vector<unsigned char>(size_t(waveFormCache->WaveBytesPerCluster()), 0xFF)});
    }
    ReadRestoredLevels(group, source, &records);
    RemapRestoredLevels(map, &records);
    return WriteRestoredLevels(records);
}

// Each record's levels from the slot of its old cluster in the backup's
// waveform file of its disk (old cluster 0: zero levels).
void RealRI8B::ReadRestoredLevels(int group, FileVolume *source, std::vector<RestoredLevels> *records)
{
    const int b = waveFormCache->WaveBytesPerCluster();
    std::sort(records->begin(), records->end(), [](const RestoredLevels &x, const RestoredLevels &y) {
        return x.record.oldCluster < y.record.oldCluster;
    });
    for (const std::string &name : RestoreNames(source, "\\RESTORE\\WAVE*.RAW")) {
        int g = -1, disk = -1;
        if (!GroupDiskOf(name, "WAVE", &g, &disk) || g != group)
            continue;
        Printf("Read %c:%s\n", source->DriveLetter(), name.c_str());
        std::vector<uint8_t> wave;
        if (!ReadWhole(source, "\\RESTORE\\" + name, &wave)) {
            Printf("ReadWaveClusterData failed\n");
            continue;
        }
        for (RestoredLevels &one : *records) {
            if (one.record.disk != (uint32_t)disk)
                continue;
            const size_t at = size_t(one.record.oldCluster) * size_t(b);
            if (one.record.oldCluster == 0)
                std::fill(one.levels.begin(), one.levels.end(), 0);
            else if (at + size_t(b) <= wave.size())
                std::copy(wave.begin() + long(at), wave.begin() + long(at + size_t(b)), one.levels.begin());
        }
    }
}

// Records of a file the map renames take, in their order of position, the
// clusters of the new file's chain.
void RealRI8B::RemapRestoredLevels(FileMap *map, std::vector<RestoredLevels> *records)
{
    std::stable_sort(records->begin(), records->end(), [](const RestoredLevels &x, const RestoredLevels &y) {
        return x.record.oldFile != y.record.oldFile ? x.record.oldFile < y.record.oldFile
                                                    : x.record.position < y.record.position;
    });
    for (size_t i = 0; i < records->size();) {
        size_t j = i;
        while (j < records->size() && (*records)[j].record.oldFile == (*records)[i].record.oldFile)
            ++j;
        unsigned long newFile = 0;
        std::unique_ptr<AudioFile> file;
        if (map && map->Lookup((*records)[i].record.oldFile, &newFile) && newFile != 0)
            file.reset(GetFile(FileID(newFile)));
        unsigned long c = file ? file->FirstAudioCluster() : 0;
        for (size_t k = i; k < j && file && file->IsValidCluster(c); ++k, c = file->NextCluster(c, 1)) {
            (*records)[k].record.newFile = uint32_t(newFile);
            (*records)[k].record.newCluster = uint32_t(c);
            (*records)[k].volume = file->Volume();
        }
        i = j;
    }
}

err::Code RealRI8B::WriteRestoredLevels(const std::vector<RestoredLevels> &records)
{
    std::vector<ClusterLevels> slots;
    FileVolume *volume = nullptr;
    for (const RestoredLevels &one : records) {
        if (one.record.newFile == 0 || one.record.newCluster == 0 || !one.volume)
            continue;
        volume = one.volume;
        slots.push_back({one.record.newCluster, one.levels});
    }
    std::sort(slots.begin(), slots.end(),
              [](const ClusterLevels &a, const ClusterLevels &b) { return a.cluster < b.cluster; });
    return volume ? WriteClusterLevels(volume, slots) : err::NoError;
}

// ---- backup ----------------------------------------------------------------

namespace {

// The archiver's map of the current backup; null until installed.
const OffsetMap *(*backupMapSource)() = nullptr;

// The identifier an audio file's name holds; false when it is not hex.
bool NameIdentifier(const DirEntry *e, unsigned long *id)
{
    char name[9] = {};
    std::memcpy(name, e->Name(), 8);
    char *end = nullptr;
    *id = std::strtoul(name, &end, 16);
    return end && end != name;
}

}  // namespace

void RealRI8B::BackupMapSource(const OffsetMap *(*query)()) { backupMapSource = query; }

int RealRI8B::M_VolumeForGroupDisks(int group, int disk)
{
    const EngineContext *view = EngineContext::Current();
    const Prefs *prefs = view ? view->Prefs() : nullptr;
    return group == 0 && disk == 0 && prefs ? prefs->SingleDiskConfigID() : -1;
}

// The backed-up clusters of one marked file: with the file's range at byte
// a for n bytes, a / C clusters of its chain are skipped and the next
// ceil(n / C) valid ones listed, each with its position in the range.
void RealRI8B::BackupFileClusters(const BackupFile &f, CDList<CWaveClusterData> &list)
{
    AudioFile file(f.volume, f.dir, f.entry);
    const unsigned long bpc = f.volume->BytesPerCluster();
    const unsigned long first = file.FirstAudioCluster();
    if (bpc == 0 || !file.IsValidCluster(first) || f.offset < 0 || f.length <= 0)
        return;
    const unsigned long chain = file.ChainCount(first);
    const unsigned long skip = (unsigned long)(f.offset / (long long)bpc);
    const unsigned long want = (unsigned long)((f.length + (long long)bpc - 1) / (long long)bpc);
    unsigned long position = 0;
    unsigned long c = first;
    for (unsigned long k = 0; k < chain && position < want && file.IsValidCluster(c); ++k, c = file.NextCluster(c, 1))
        if (k >= skip)
            list.addToTail(new CWaveClusterData(f.disk, 0, f.id, 0, c, 0, position++, nullptr));
}

err::Code RealRI8B::MakeBackupClusterList(CDList<CWaveClusterData> &list, int group, int disk)
{
    const OffsetMap *map = backupMapSource ? backupMapSource() : nullptr;
    const int v = M_VolumeForGroupDisks(group, disk);
    if (!map || v < 0 || v >= kVolumeIDs || !volumes[v] || !audioDirs[v])
        return err::NoError;
    Directory *dir = audioDirs[v];
    for (int i = 2; i < dir->EntryCount(); ++i) {
        DirEntry *e = dir->Entry(i);
        unsigned long id = 0;
        long long offset = 0, length = 0;
        if (!IsMarkedFile(e) || !NameIdentifier(e, &id) || !map->Lookup(id, &offset, &length))
            continue;
        BackupFileClusters({volumes[v], dir, e, disk, id, offset, length}, list);
    }
    return err::NoError;
}

// The list as "\BACKUP\PWAVE<group><disk>.BIN" of the group's volume.
err::Code RealRI8B::BackupWaveClusterData(CDList<CWaveClusterData> &list, int group, int disk)
{
    const int v = M_VolumeForGroupDisks(group, disk);
    FileVolume *volume = v >= 0 && v < kVolumeIDs ? volumes[v] : nullptr;
    if (!volume) {
        Printf("Unable to create Wave backup file\n");
        return err::FileOpenError;
    }
    std::vector<wavebackup::Record> records;
    records.reserve(size_t(list.numberOfItems()));
    for (CWaveClusterData *d = list.peekHead(); d; d = list.next(d)) {
        wavebackup::Record r;
        r.disk = uint32_t(d->Disk());
        r.newDisk = uint32_t(d->NewDisk());
        r.oldFile = uint32_t(d->OldFile());
        r.newFile = uint32_t(d->NewFile());
        r.oldCluster = uint32_t(d->OldCluster());
        r.newCluster = uint32_t(d->NewCluster());
        r.position = uint32_t(d->Position());
        records.push_back(r);
    }
    // The count is the records the list holds, so a reader never reads
    // past them.
    const std::vector<uint8_t> bytes = wavebackup::Write(records, uint32_t(records.size()));
    char path[32];
    std::snprintf(path, sizeof path, "\\BACKUP\\PWAVE%1x%1x.BIN", unsigned(group & 0xF), unsigned(disk & 0xF));
    FileBuffer *file = nullptr;
    err::Code rc = volume->FileOpen(&file, path, FileBuffer::kWrite, false, false);
    if (rc != err::NoError || !file) {
        Printf("Unable to create Wave backup file\n");
        delete file;
        return rc != err::NoError ? rc : err::FileOpenError;
    }
    int done = 0;
    rc = file->Write(bytes.data(), int(bytes.size()), &done);
    if (rc == err::NoError && done != int(bytes.size()))
        rc = err::FileWriteError;
    if (volume->FileClose(file) != err::NoError)
        delete file;
    return rc;
}
