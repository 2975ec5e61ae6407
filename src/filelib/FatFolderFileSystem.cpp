#include "filelib/FatFolderFileSystem.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/Fat32Volume.h"
#include "filelib/FloppyDevice.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"

namespace {

namespace fsys = std::filesystem;

// The attribute mask of the entries listed: any (hidden and system files
// too); the volume label is passed over by the listing.
constexpr unsigned char kAnyEntry = 0;
// Folders nested deeper than this are not followed (a damaged medium can
// loop).
constexpr int kMaxDepth = 32;
constexpr int kChunk = 32768;

// A FAT volume over the medium, outside the manager's slots: its id names
// no slot, file list or table of the manager, so making and dropping it
// touches none of theirs.
class MediumVolume : public Fat32Volume {
public:
    static constexpr int kVolumeID = 99;
    static_assert(kVolumeID >= FileSystem::kNumFileLists && kVolumeID > FileSystem::kNumVolumes);
    explicit MediumVolume(DiskDevice *device) : Fat32Volume(kVolumeID, 1)
    {
        DeviceID(FileSystem::kFloppyID, device);
        DriveLetter('A');
    }
    ~MediumVolume() override { (void)Unmount(1); }  // Unmount logs a failed write-back
};

// The new medium of a write-back, built in memory beside the old one: the
// medium is written only when the new one is whole. It answers as the
// floppy drive (its id) so the boot sector code reads it without a
// partition table.
class ScratchMedium : public DiskDevice {
public:
    ScratchMedium(std::vector<uint8_t> bytes, unsigned long sectorSize)
        : DiskDevice(unsigned(FileSystem::kFloppyID), "scratch", kTypeDisk, 1), image(std::move(bytes)),
          blockSize(sectorSize)
    {
        writeable = 1;
    }
    const std::vector<uint8_t> &Bytes() const { return image; }
    err::Code GetDriveSize(unsigned long *count, unsigned long *size) override
    {
        if (count)
            *count = (unsigned long)(image.size() / blockSize);
        if (size)
            *size = blockSize;
        return err::NoError;
    }
    err::Code CheckDrive(unsigned long *count, unsigned long *size, int *type, int *tagged) override
    {
        if (type)
            *type = int(kTypeDisk);
        if (tagged)
            *tagged = 0;
        return GetDriveSize(count, size);
    }
    err::Code ReadSectors(void *buffer, unsigned long lba, unsigned short sectorSize, int count) override
    {
        if (!Within(lba, sectorSize, count))
            return err::FileReadError;
        std::memcpy(buffer, image.data() + uint64_t(lba) * sectorSize, size_t(count) * sectorSize);
        return err::NoError;
    }
    err::Code WriteSectors(const void *data, unsigned long lba, unsigned short sectorSize, int count) override
    {
        if (!Within(lba, sectorSize, count))
            return err::FileWriteError;
        std::memcpy(image.data() + uint64_t(lba) * sectorSize, data, size_t(count) * sectorSize);
        return err::NoError;
    }
    int IsWriteProtected() override { return 0; }
    err::Code GetMediaStatus(int, int *) override { return err::NoError; }
    err::Code Lock(int) override { return err::NoError; }

private:
    bool Within(unsigned long lba, unsigned short sectorSize, int count) const
    {
        return count >= 0 && (uint64_t(lba) + uint64_t(count)) * sectorSize <= image.size();
    }
    std::vector<uint8_t> image;
    unsigned long blockSize;
};

struct Entry {
    std::string name;
    bool folder = false;
    uint32_t firstCluster = 0;
    uint32_t size = 0;
};

// What a copy out of the medium has taken: the folders entered (a damaged
// medium can link a folder back into the tree) and the bytes written,
// which never pass the data area of a sound medium.
struct CopyBudget {
    std::set<uint32_t> folders;
    uint64_t bytesLeft = 0;
};

std::string Child(const std::string &folder, const std::string &name) { return folder + "\\" + name; }

// The browsable entries of a native folder ("" the root).
err::Code ListNative(Fat32Volume &vol, const std::string &folder, std::vector<Entry> *out)
{
    DirMatch match;
    std::string pattern = Child(folder, "*.*");
    err::Code rc = vol.InitFindFirst(&match, pattern.c_str(), kAnyEntry);
    if (rc != 0)
        return rc;
    for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
        if (e->IsVolume() || e->IsLongFilename())
            continue;
        // A system file is handed out and replaced like any other: the
        // file operations take plain files only, so its entry reads as one
        // here (a load never writes the medium back; a store rewrites it).
        if (e->IsSystem() && !e->IsSubdir())
            e->Attrib(uint8_t(e->Attrib() & ~DirEntry::kSystem));
        char shortName[20] = "";
        char longName[DirMatch::kLongNameSize] = "";
        // An unreadable long name leaves the short one in its place.
        (void)match.GetFileName(shortName, longName);  // see above
        out->push_back({*longName ? longName : shortName, e->IsSubdir(), match.Dir()->FirstCluster(e), e->Size()});
    }
    return err::NoError;
}

// Copies one native file to a host file.
err::Code CopyOutFile(Fat32Volume &vol, const std::string &from, const fsys::path &to)
{
    FileBuffer *file = nullptr;
    err::Code rc = vol.FileOpen(&file, from.c_str(), FileBuffer::kRead, true, false);
    if (rc != 0) {
        delete file;
        return rc;
    }
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(kChunk);
    int got = 0;
    while ((rc = file->Read(chunk.data(), kChunk, &got)) == 0 && got > 0 && out)
        out.write(chunk.data(), got);
    if (rc == err::EndOfFile)
        rc = err::NoError;
    err::Code closed = vol.FileClose(file);
    if (rc == 0 && !out.flush())
        rc = err::FileWriteError;
    return rc ? rc : closed;
}

err::Code CopyOut(Fat32Volume &vol, const std::string &from, const fsys::path &to, int depth, CopyBudget &budget)
{
    if (depth > kMaxDepth)
        return err::InvalidCluster;
    std::vector<Entry> entries;
    err::Code rc = ListNative(vol, from, &entries);
    for (size_t i = 0; rc == 0 && i < entries.size(); ++i) {
        const Entry &e = entries[i];
        // A name that would leave the folder is no FAT name.
        if (e.name.empty() || e.name == "." || e.name == ".." || e.name.find('/') != std::string::npos)
            return err::DataCorrupted;
        fsys::path target = to / e.name;
        std::error_code ec;
        if (e.folder) {
            if (!budget.folders.insert(e.firstCluster).second)
                return err::InvalidCluster;
            fsys::create_directory(target, ec);
            rc = ec ? err::FileWriteError : CopyOut(vol, Child(from, e.name), target, depth + 1, budget);
        } else {
            if (e.size > budget.bytesLeft)
                return err::DataCorrupted;
            budget.bytesLeft -= e.size;
            rc = CopyOutFile(vol, Child(from, e.name), target);
        }
    }
    return rc;
}

err::Code CopyInFile(Fat32Volume &vol, const fsys::path &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return err::FileReadError;
    FileBuffer *file = nullptr;
    err::Code rc = vol.FileOpen(&file, to.c_str(), FileBuffer::kWrite, true, false);
    if (rc != 0) {
        delete file;
        return rc;
    }
    std::vector<char> chunk(kChunk);
    while (rc == 0 && in) {
        in.read(chunk.data(), kChunk);
        int n = int(in.gcount()), done = 0;
        if (n > 0)
            rc = file->Write(chunk.data(), n, &done);
        if (rc == 0 && done != n)
            rc = err::DiskFull;
    }
    if (rc == 0 && in.bad())
        rc = err::FileReadError;
    err::Code closed = vol.FileClose(file);
    if (closed != 0)
        delete file;  // a close that failed leaves the buffer to its caller
    return rc ? rc : closed;
}

err::Code CopyIn(Fat32Volume &vol, const fsys::path &from, const std::string &to, int depth)
{
    if (depth > kMaxDepth)
        return err::TooManyDirectories;
    std::error_code ec;
    std::vector<fsys::directory_entry> entries;
    for (const auto &e : fsys::directory_iterator(from, ec))
        entries.push_back(e);
    if (ec)
        return err::FileReadError;
    err::Code rc = err::NoError;
    for (size_t i = 0; rc == 0 && i < entries.size(); ++i) {
        const fsys::directory_entry &e = entries[i];
        std::string target = Child(to, e.path().filename().string());
        if (e.is_directory(ec) && !e.is_symlink(ec)) {
            rc = vol.CreateDir(target.c_str(), 0, true);
            if (rc == 0)
                rc = CopyIn(vol, e.path(), target, depth + 1);
        } else if (e.is_regular_file(ec)) {
            rc = CopyInFile(vol, e.path(), target);
        }
    }
    return rc;
}

// Removes every file and folder of the medium but its label.
err::Code Clear(Fat32Volume &vol)
{
    std::vector<Entry> entries;
    err::Code rc = ListNative(vol, "", &entries);
    for (size_t i = 0; rc == 0 && i < entries.size(); ++i) {
        std::string path = Child("", entries[i].name);
        rc = entries[i].folder ? vol.RemoveDir(path.c_str(), 1, false) : vol.RemoveFile(path.c_str());
    }
    return rc;
}

status_t Status(int rc)
{
    bool damaged = rc == err::InvalidBoot || rc == err::InvalidPartition || rc == err::DataCorrupted ||
                   rc == err::InvalidCluster || rc == err::SectorSize;
    return damaged ? err::BadData : err::IOError;
}

void Trim(std::string *text)
{
    while (!text->empty() && text->back() == ' ')
        text->pop_back();
}

}  // namespace

void FatFolderFileSystem::Register()
{
    static FatFolderFileSystem instance;
    platform::RegisterFolderFileSystem(kFileSystem, &instance);
}

status_t FatFolderFileSystem::Load(const std::string &device, const std::string &folder,
                                   platform::SimulatedVolume *volume)
{
    FloppyDevice medium(device.c_str());
    MediumVolume vol(&medium);
    err::Code rc = vol.Mount(0);
    if (rc == 0 && volume) {
        std::string label = vol.BootSector()->VolumeLabel();
        Trim(&label);
        if (!label.empty() && label != "NO NAME")
            volume->name = label;
        uint64_t bytes = vol.BytesPerCluster();
        volume->capacity = (long long)(vol.NumLogicalClusters() * bytes);
        volume->freeBytes = vol.FreeBytes();
    }
    if (rc == 0) {
        CopyBudget budget;
        budget.bytesLeft = uint64_t(vol.NumLogicalClusters()) * vol.BytesPerCluster();
        rc = CopyOut(vol, "", folder, 0, budget);
    }
    if (rc != 0) {
        RTXDebug::Printf("dos: can't read %s [%s]", device.c_str(), ErrorText(rc));
        return Status(rc);
    }
    return err::NoError;
}

namespace {

// The whole medium; err::NoError or the failure.
err::Code ReadMedium(FloppyDevice &medium, std::vector<uint8_t> *bytes, unsigned long *sectorSize)
{
    unsigned long count = 0;
    err::Code rc = medium.GetDriveSize(&count, sectorSize);
    if (rc != 0)
        return rc;
    if (*sectorSize == 0 || count == 0 || uint64_t(count) * *sectorSize > (64ull << 20))
        return err::InvalidBoot;  // no floppy holds more
    bytes->assign(size_t(count) * *sectorSize, 0);
    for (unsigned long s = 0; s < count && rc == 0; s += 64) {
        int n = int(std::min<unsigned long>(64, count - s));
        rc = medium.ReadSectors(bytes->data() + uint64_t(s) * *sectorSize, s, (unsigned short)*sectorSize, n);
    }
    return rc;
}

// Writes the sectors where `now` differs from `before`; on a failure the
// sectors written so far get their old bytes back (as far as the medium
// takes them) and the failure is answered.
err::Code WriteChanged(FloppyDevice &medium, const std::vector<uint8_t> &before, const std::vector<uint8_t> &now,
                       unsigned long sectorSize)
{
    std::vector<unsigned long> written;
    for (unsigned long s = 0; uint64_t(s + 1) * sectorSize <= now.size(); ++s) {
        size_t at = size_t(s) * sectorSize;
        if (std::memcmp(before.data() + at, now.data() + at, sectorSize) == 0)
            continue;
        err::Code rc = medium.WriteSectors(now.data() + at, s, (unsigned short)sectorSize, 1);
        if (rc != 0) {
            for (unsigned long back : written)
                // Best effort: the first failure is the status
                (void)medium.WriteSectors(before.data() + size_t(back) * sectorSize, back, (unsigned short)sectorSize,
                                          1);
            return rc;
        }
        written.push_back(s);
    }
    return err::NoError;
}

}  // namespace

status_t FatFolderFileSystem::Store(const std::string &device, const std::string &folder)
{
    // The new medium is built beside the old one and written only when
    // whole: a host file that cannot be read or a tree that does not fit
    // leaves the medium as it was.
    FloppyDevice medium(device.c_str());
    std::vector<uint8_t> before;
    unsigned long sectorSize = 512;
    err::Code rc = ReadMedium(medium, &before, &sectorSize);
    std::unique_ptr<ScratchMedium> scratch;
    if (rc == 0) {
        scratch = std::make_unique<ScratchMedium>(before, sectorSize);
        MediumVolume vol(scratch.get());
        rc = vol.Mount(0);
        if (rc == 0)
            rc = Clear(vol);
        if (rc == 0)
            rc = CopyIn(vol, folder, "", 0);
        if (rc == 0)
            rc = vol.Update(1);
    }
    if (rc == 0)
        rc = WriteChanged(medium, before, scratch->Bytes(), sectorSize);
    if (rc != 0) {
        RTXDebug::Printf("dos: can't write %s [%s]", device.c_str(), ErrorText(rc));
        return Status(rc);
    }
    return err::NoError;
}
