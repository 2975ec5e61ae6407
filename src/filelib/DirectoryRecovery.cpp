// The audio folder's recovery copy and its files: the ".DIR" mirror of the
// folder, the ".HDR" header records and the 48 ".REG" partial region
// lists of the disk's recovery folder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>

#include "file/FileSystem.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/CFTManager.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/RecoveryFiles.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "util/LittleEndian.h"
#include "volume/FileVolume.h"

namespace {
// Keeps a second copy of an audio folder in memory and mirrors it to files, so the folder can be
// compared or rebuilt later. SetUpRecovery comes first and creates the state the other methods
// need; the copy itself is filled by RefreshRecovery or GrowRecovery. Changes set one dirty bit
// per sector, and UpdateRecoveryDir writes the marked sectors, while WriteRecoveryDir writes the
// whole copy. Header records and region lists are appended at remembered positions, which are set
// back to zero to start over. One mutex guards this state; RecoveryEntry and
// RecoveryDirWriteSectors do not take it themselves.
constexpr int kTracks = CFTManager::kTracks;
}  // namespace

// The paths stay empty when the disk has no recovery folder. `units` can be shorter than the
// folder's own list after a failed allocation, so its size must be checked before indexing.
struct Directory::RecoveryParts {
    std::mutex lock;
    std::vector<std::unique_ptr<uint8_t[]>> units;
    DirtyMask dirty;  // one bit per sector of the folder
    std::string dirPath;
    std::string headerPath;
    std::string previousDirPath;
    std::string regionPaths[kTracks];
    // Where the next region of each track is written; 0 starts that list over.
    uint64_t regionOffsets[kTracks] = {};
    // Number of the next record; its file position is this count times the record size.
    int headerCount = 0;
};

// Defined here because RecoveryParts is complete only in this source: deleting needs the full
// type, which users of the header do not have.
void Directory::RecoveryPartsDeleter::operator()(RecoveryParts *parts) const { delete parts; }

void Directory::SetUpRecovery()
{
    if (!CFTManager::RecordRecovery() || !volume || !entry)
        return;
    FAT *fat = Table();
    // CopyRecoveryEntry and GrowRecovery divide by the sector size, so a folder without one gets
    // no recovery state.
    if (!fat || !fat->KeepsRecoveryCopy() || BytesPerSector() == 0)
        return;
    auto parts = std::unique_ptr<RecoveryParts, RecoveryPartsDeleter>(new (std::nothrow) RecoveryParts);
    if (!parts)
        return;
    parts->dirty = DirtyMask(sectorCount);
    std::string disk = recovery::DiskFolder(volume);
    if (!disk.empty()) {
        std::string dirs = disk + "/" + recovery::kDirectories;
        std::string headers = disk + "/" + recovery::kWavHeaders;
        char previous[1024] = "";
        // Looked up before this folder writes its own ".DIR" file, which would otherwise be the
        // most recent one and be compared with itself.
        if (theFileSystem->MostRecentRecoveryFileName(dirs.c_str(), previous) == 0)
            parts->previousDirPath = previous;
        // An old copy that stays only takes room: the new one is written.
        for (const std::string &folder : {dirs, headers})
            if (err::Code rc = theFileSystem->PruneRecoveryDirectory(folder.c_str(), 5))
                RTXDebug::Printf("Recovery: %s not pruned [%s]", folder.c_str(), ErrorText(rc));
        // The folder's first five name characters and a time stamp form one base name for both
        // files, so a ".DIR" and its ".HDR" can be paired.
        std::string name(reinterpret_cast<const char *>(entry->Name()), 5);
        name += "_" + recovery::Stamp();
        parts->dirPath = recovery::NewFilePath(dirs, name, ".DIR");
        parts->headerPath = recovery::NewFilePath(headers, name, ".HDR");
        for (int t = 0; t < kTracks; ++t) {
            char file[64];
            std::snprintf(file, sizeof file, "/PartialRecoveryRegionList%02d.REG", t + 1);
            // File numbers start at 1: track 0 gets "PartialRecoveryRegionList01.REG". The name
            // has no stamp, so a later session meets the same files again.
            parts->regionPaths[t] = disk + "/" + recovery::kProjects + file;
        }
    }
    // Must come before WriteRecoveryWavHeaderFile, which returns at once while recoveryParts is
    // empty. Until here a failure leaves the folder without any recovery state.
    recoveryParts = std::move(parts);
    recoveryFlag = 1;
    recovery::Registry::Add(this);
    if (err::Code rc = WriteRecoveryWavHeaderFile(); rc != err::NoError)
        RTXDebug::Printf("CFT: the header record file could not be started, error %d\n", int(rc));
}

// The folder is named to the receiver by its address as an integer. Nothing is posted unless this
// is an audio folder with recovery set up and recording still on.
void Directory::PostRecovery(int code, unsigned long value) const
{
    if (recoveryParts && recoveryFlag && audioFlag && CFTManager::RecordRecovery())
        CFTManager::Post(code, uintptr_t(this), value);
}

void Directory::RefreshRecovery()
{
    if (!recoveryParts)
        return;
    RecoveryParts &r = *recoveryParts;
    std::lock_guard<std::mutex> hold(r.lock);
    // Real entries are what the disk holds, so the copy is taken from them where they exist.
    const auto &from = HasRealEntries() ? realUnits : units;
    r.units.clear();
    for (size_t u = 0; u < from.size() && int(u) < unitCount; ++u) {
        std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size_t(unitSize)]);
        // Stops instead of skipping a unit: the position in the copy must equal the unit number in
        // the folder.
        if (!copy)
            break;
        std::memcpy(copy.get(), from[u].get(), size_t(unitSize));
        r.units.push_back(std::move(copy));
    }
    // The mask starts empty although the file has not seen this copy, so WriteRecoveryDir is
    // needed to bring the file level with it.
    r.dirty = DirtyMask(sectorCount);
}

void Directory::RecoverWrittenSectors(const DirtyMask &written)
{
    if (!recoveryParts || !audioFlag)
        return;
    (void)GrowRecovery(unitCount);  // refused: the copy keeps the units it has
    RecoveryParts &r = *recoveryParts;
    // Taken only after GrowRecovery has returned, because that locks the same std::mutex, which a
    // thread must not lock twice.
    std::lock_guard<std::mutex> hold(r.lock);
    const auto &from = HasRealEntries() ? realUnits : units;
    const unsigned long B = BytesPerSector();
    const unsigned long perUnit = (unsigned long)SectorsPerUnit();
    for (unsigned long s = 0; s < sectorCount; ++s) {
        // With 8 sectors of 512 bytes per unit, sector 19 is in unit 2, 3 sectors or 1536 bytes
        // from its start.
        size_t u = perUnit ? size_t(s / perUnit) : 0;
        if (!written.IsSet(s) || u >= from.size() || u >= r.units.size())
            continue;
        std::memcpy(r.units[u].get() + size_t(s % perUnit) * B, from[u].get() + size_t(s % perUnit) * B, B);
        r.dirty.Set(s);
    }
}

// Returns null outside the copy. With 128 entries per unit, index 300 is entry 44 of unit 2, 1408
// bytes in. No lock is taken, so the caller must hold it while using the pointer.
const DirEntry *Directory::RecoveryEntry(int index) const
{
    if (!recoveryParts || index < 0)
        return nullptr;
    int per = EntriesPerUnit();
    const auto &units = recoveryParts->units;
    if (per <= 0 || size_t(index / per) >= units.size())
        return nullptr;
    return reinterpret_cast<const DirEntry *>(units[size_t(index / per)].get() + size_t(index % per) * DirEntry::kSize);
}

err::Code Directory::CopyRecoveryEntry(const DirEntry *e, int index)
{
    if (!recoveryParts || !e)
        return err::FileNotFound;
    RecoveryParts &r = *recoveryParts;
    std::lock_guard<std::mutex> hold(r.lock);
    auto *target = const_cast<DirEntry *>(RecoveryEntry(index));
    if (!target) {
        RTXDebug::Printf("CFT: Dirty entry index %d outside the folder copy (%d entries)", index,
                         int(r.units.size()) * EntriesPerUnit());
        return err::FileNotFound;
    }
    std::memcpy(target, e, DirEntry::kSize);
    // Marks the sector holding the entry: with 512-byte sectors, index 300 starts at byte 9600, in
    // sector 18.
    r.dirty.Set((unsigned long)(uint64_t(index) * DirEntry::kSize / BytesPerSector()));
    return err::NoError;
}

// Marks the sectors of a whole unit for the next UpdateRecoveryDir without touching their bytes.
void Directory::SetRecoveryDirty(int unit)
{
    if (!recoveryParts)
        return;
    RecoveryParts &r = *recoveryParts;
    std::lock_guard<std::mutex> hold(r.lock);
    if (unit < 0 || size_t(unit) >= r.units.size())
        return;
    r.dirty.Set((unsigned long)(unit * SectorsPerUnit()), (unsigned long)SectorsPerUnit());
}

// Extends the copy to `count` units and does not shrink it: a smaller count returns NoError with
// nothing changed.
err::Code Directory::GrowRecovery(int count)
{
    if (!recoveryParts || unitSize <= 0 || count < 0)
        return err::NoMemory;
    RecoveryParts &r = *recoveryParts;
    std::lock_guard<std::mutex> hold(r.lock);
    if (size_t(count) <= r.units.size())
        return err::NoError;
    // Never more than a folder can hold.
    if (uint64_t(count) * unsigned(unitSize) / DirEntry::kSize > uint64_t(kMaxEntries))
        return err::NoMemory;
    // New units are gathered here first, so running out of memory half way leaves the copy as it
    // was.
    std::vector<std::unique_ptr<uint8_t[]>> added;
    for (size_t u = r.units.size(); u < size_t(count); ++u) {
        std::unique_ptr<uint8_t[]> unit(new (std::nothrow) uint8_t[size_t(unitSize)]);
        if (!unit)
            return err::NoMemory;
        // Memory from this `new` is uninitialised and would otherwise end up in the recovery file.
        ResetUnit(reinterpret_cast<DirEntry *>(unit.get()));
        added.push_back(std::move(unit));
    }
    // The mask grows before the units are added, so no unit in the copy lacks its dirty bits.
    if (r.dirty.Grow((unsigned long)(uint64_t(count) * unsigned(unitSize) / BytesPerSector())) != 0)
        return err::NoMemory;
    for (auto &unit : added)
        r.units.push_back(std::move(unit));
    return err::NoError;
}

// Grows the dirty mask alone and adds no units. Three units of 4096 bytes with 512-byte sectors
// need 24 bits.
err::Code Directory::RecoveryUnitCount(int count)
{
    if (!recoveryParts || count < 0 || uint64_t(count) * unsigned(unitSize) / DirEntry::kSize > uint64_t(kMaxEntries))
        return err::NoMemory;
    std::lock_guard<std::mutex> hold(recoveryParts->lock);
    return recoveryParts->dirty.Grow((unsigned long)(uint64_t(count) * unsigned(unitSize) / BytesPerSector()));
}

// `handle` must be an open recovery::File, and the caller must hold the lock. A sector lands in
// the file at the offset it has in the folder, so single sectors can be rewritten in place. A
// sector past the copy ends the call with FileWriteError, after earlier ones were written.
err::Code Directory::RecoveryDirWriteSectors(void *handle, unsigned long first, unsigned int count) const
{
    auto *file = static_cast<recovery::File *>(handle);
    const unsigned long B = BytesPerSector();
    const unsigned long perUnit = (unsigned long)SectorsPerUnit();
    const auto &units = recoveryParts->units;
    for (unsigned long s = first; s < first + count; ++s) {
        size_t u = perUnit ? size_t(s / perUnit) : 0;
        if (u >= units.size())
            return err::FileWriteError;
        const uint8_t *bytes = units[u].get() + size_t(s % perUnit) * B;
        if (err::Code rc = file->WriteAt(uint64_t(s) * B, bytes, B))
            return rc;
    }
    return err::NoError;
}

err::Code Directory::WriteRecoveryDir()
{
    if (!recoveryParts)
        return err::NoError;
    RecoveryParts &r = *recoveryParts;
    std::lock_guard<std::mutex> hold(r.lock);
    recovery::File file;
    err::Code rc = file.Open(r.dirPath, 1);
    // The copy may hold fewer units than the folder, and asking for more would make
    // RecoveryDirWriteSectors fail.
    unsigned long sectors = std::min<unsigned long>(sectorCount, r.units.size() * (unsigned long)SectorsPerUnit());
    if (rc == 0)
        rc = RecoveryDirWriteSectors(&file, 0, (unsigned int)sectors);
    // Close runs after a failure as well, and its own error counts only if nothing failed before
    // it.
    err::Code closed = file.Close();
    if (rc == 0)
        rc = closed;
    // Cleared only after a good close: on failure the marked sectors stay due for the next update.
    if (rc == 0)
        r.dirty.Reset();
    return rc;
}

err::Code Directory::UpdateRecoveryDir()
{
    if (!recoveryParts)
        return err::NoError;
    RecoveryParts &r = *recoveryParts;
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.dirty.IsDirty())
        return err::NoError;
    recovery::File file;
    err::Code rc = file.Open(r.dirPath, 2);
    unsigned long sectors = r.units.size() * (unsigned long)SectorsPerUnit();
    // Stops at the first error. The mask then stays whole, so sectors already written are written
    // again next time.
    for (unsigned long s = 0; s < sectors && rc == 0; ++s)
        if (r.dirty.IsSet(s))
            rc = RecoveryDirWriteSectors(&file, s, 1);
    err::Code closed = file.Close();
    if (rc == 0)
        rc = closed;
    if (rc == 0)
        r.dirty.Reset();
    return rc;
}

// Compares the copy with the newest file of an earlier session. A result of 0 means a mismatch but
// also that there was nothing to compare, such as no earlier file or one that did not open.
int Directory::CompareRecoveryDir()
{
    if (!recoveryParts || !recovery::HaveSystemVolume())
        return 0;
    RecoveryParts &r = *recoveryParts;
    std::lock_guard<std::mutex> hold(r.lock);
    RTXDebug::Printf("CFT: Open recovery file\n %s ", r.previousDirPath.c_str());
    recovery::File file;
    if (r.previousDirPath.empty() || file.Open(r.previousDirPath, 0) != 0) {
        RTXDebug::Printf("CFT: Open recovery file %s failed", r.previousDirPath.c_str());
        return 0;
    }
    // One entry more than the copy holds is enough to tell a longer file.
    const size_t copyBytes = r.units.size() * size_t(unitSize);
    std::vector<uint8_t> bytes(copyBytes + DirEntry::kSize);
    long got = file.ReadAt(0, bytes.data(), bytes.size());
    int match = 0;
    // A negative count is a read error. With a copy of 4096 bytes the buffer holds 4128, so a
    // 5000-byte file reads as 4128 and is turned down as too long.
    if (got >= 0 && size_t(got) <= copyBytes)
        match = recovery::EntriesMatch(bytes.data(), size_t(got), [&](size_t i) {
            // Runs while the lock is held, which works because RecoveryEntry takes none; it hands
            // on null for an index past the copy.
            const DirEntry *e = RecoveryEntry(int(i));
            return reinterpret_cast<const uint8_t *>(e);
        });
    if (!match)
        RTXDebug::Printf("CFT: missmatch in directory or error matching");
    return match;
}

err::Code Directory::DeleteRecoveryDirFile()
{
    if (!recoveryParts || recoveryParts->dirPath.empty())
        return err::NoError;
    std::error_code ec;
    // A file that is already gone sets no error code, so deleting twice still returns success.
    std::filesystem::remove(platform::MapPath(recoveryParts->dirPath), ec);
    return err::ToCode(ec ? int(platform::StatusFromErrno(ec.value())) : 0);
}

// ---------------------------------------------------------------------------
// Header records and region lists.

err::Code Directory::WriteRecoveryWavHeaderFile()
{
    if (!recoveryParts)
        return err::NoError;
    std::lock_guard<std::mutex> hold(recoveryParts->lock);
    // The count goes back with the file, so the next header becomes record 0.
    recoveryParts->headerCount = 0;
    recovery::File file;
    err::Code rc = file.Open(recoveryParts->headerPath, 1);
    err::Code closed = file.Close();
    return rc ? rc : closed;
}

// Packs one header into a fixed-size little-endian record, so the file reads the same on any host,
// and writes it behind the records counted so far.
err::Code Directory::AddRecoveryWavHeader(const BwavHeaderInfo *info, int)
{
    if (!recoveryParts || !info)
        return err::FileNotFound;
    if (!recovery::HaveSystemVolume())
        return err::FileOpenError;
    RecoveryParts &r = *recoveryParts;
    std::lock_guard<std::mutex> hold(r.lock);
    uint8_t record[recovery::kHeaderRecordSize] = {};
    le::Put32(record + recovery::kHeaderTrack, uint32_t(info->track));
    le::Put32(record + recovery::kHeaderFileNumber, uint32_t(info->fileNumber));
    le::Put32(record + recovery::kHeaderTimeReference, info->timeReference);
    le::Put32(record + recovery::kHeaderSpare, uint32_t(info->spare));
    le::Put32(record + recovery::kHeaderDataLength, uint32_t(info->dataLength));
    le::Put32(record + recovery::kHeaderSampleRate, uint32_t(info->sampleRate));
    le::Put32(record + recovery::kHeaderBytesPerSample, uint32_t(info->bytesPerSample));
    le::Put32(record + recovery::kHeaderOriginatorKind, uint32_t(info->originatorKind));
    le::Put32(record + recovery::kHeaderCluster, uint32_t(info->headerCluster));
    std::memcpy(record + recovery::kHeaderDescription, info->description.data(), BwavHeaderInfo::kDescriptionSize);
    // Ends the record on a zero byte whatever the description contains.
    record[recovery::kHeaderRecordSize - 1] = 0;
    recovery::File file;
    err::Code rc = file.Open(r.headerPath, 2, true);
    const uint64_t at = uint64_t(r.headerCount) * recovery::kHeaderRecordSize;
    if (rc == 0)
        rc = file.WriteAt(at, record, sizeof record);
    // Records of an earlier write-back past this one are gone.
    if (rc == 0)
        rc = file.Truncate(at + sizeof record);
    ++r.headerCount;
    err::Code closed = file.Close();
    return rc ? rc : closed;
}

// Keeps the file but starts it again with 32 zero bytes at its front, in place of the first
// record's leading fields.
err::Code Directory::DestroyRecoveryWavHeaders()
{
    if (!recoveryParts)
        return err::NoError;
    std::lock_guard<std::mutex> hold(recoveryParts->lock);
    recovery::File file;
    err::Code rc = file.Open(recoveryParts->headerPath, 1);
    if (rc != 0) {
        RTXDebug::Printf("CFT: Error opening recovery wav hdr file");
        return rc;
    }
    static const uint8_t zeros[32] = {};
    rc = file.WriteAt(0, zeros, sizeof zeros);
    err::Code closed = file.Close();
    return rc ? rc : closed;
}

void Directory::TruncateRecoveryWavHeaders()
{
    if (!recoveryParts)
        return;
    std::lock_guard<std::mutex> hold(recoveryParts->lock);
    // Nothing on disk changes yet. The next AddRecoveryWavHeader writes at offset 0 and cuts the
    // file behind that record, so ten old records give way to one new one.
    recoveryParts->headerCount = 0;
}

// Appends raw bytes to the list of one track, counted from 0. An empty block or a track outside
// the range is refused before any file is opened.
err::Code Directory::AddRecoveryRegion(int track, const char *data, int length)
{
    if (!recoveryParts || !data || length <= 0 || track < 0 || track >= kTracks)
        return err::FileNotFound;
    if (!recovery::HaveSystemVolume())
        return err::FileOpenError;
    RecoveryParts &r = *recoveryParts;
    std::lock_guard<std::mutex> hold(r.lock);
    recovery::File file;
    err::Code rc = file.Open(r.regionPaths[track], 2, true);
    const uint64_t at = r.regionOffsets[track];
    if (rc == 0)
        rc = file.WriteAt(at, data, size_t(length));
    if (rc == 0) {
        // Moves on only after a good write, so a failed block leaves no gap and the next one takes
        // its place. At offset 100, 40 bytes bring it to 140, and the file is cut there.
        r.regionOffsets[track] = at + uint64_t(length);
        // A list started again after a write-back holds no older records.
        rc = file.Truncate(r.regionOffsets[track]);
    }
    err::Code closed = file.Close();
    return rc ? rc : closed;
}

void Directory::TruncateRecoveryRegListFiles()
{
    if (!recoveryParts)
        return;
    std::lock_guard<std::mutex> hold(recoveryParts->lock);
    // The files keep their contents until a track gets its next region, which is written at offset
    // 0 and cuts off the rest.
    std::fill(std::begin(recoveryParts->regionOffsets), std::end(recoveryParts->regionOffsets), 0);
}

// The path getters return copies, empty when recovery is not set up. They take no lock: the paths
// are filled in before SetUpRecovery publishes the state and do not change afterwards.
std::string Directory::RecoveryDirPath() const { return recoveryParts ? recoveryParts->dirPath : std::string(); }
std::string Directory::RecoveryHeaderPath() const { return recoveryParts ? recoveryParts->headerPath : std::string(); }
std::string Directory::RecoveryRegionPath(int track) const
{
    return recoveryParts && track >= 0 && track < kTracks ? recoveryParts->regionPaths[track] : std::string();
}
std::string Directory::PreviousRecoveryDirPath() const
{
    return recoveryParts ? recoveryParts->previousDirPath : std::string();
}
