/*
 * Gives the base behaviour of a volume, which each kind overrides where it can do more. Replacing
 * a file and zeroing sectors are real work here, built on the volume's own rename, remove and
 * sector write. The remaining functions keep the label, name and capacity, or give neutral
 * answers: null for absent parts, an error for operations that need an actual volume, and success
 * for steps that may be left out.
 */
#include "volume/FileVolume.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "rtx/ErrorCodes.h"

namespace {
// Copies a text into a fixed field, cut to fit and always terminated.
void CopyField(char *field, size_t size, const char *text)
{
    if (!text)
        text = "";
    // One byte is held back for the terminator, so the field size must be at least 1. A null text
    // empties the field.
    size_t n = strnlen(text, size - 1);
    memcpy(field, text, n);
    field[n] = 0;
}
}  // namespace

FileVolume::FileVolume(int id, int type) : volumeID(id), fileSysType(type) {}

// Renames a finished file over an existing one. The rename is tried first, so the old file is
// removed only when its name is really in the way; any other failure returns with the target
// untouched.
err::Code FileVolume::ReplaceFile(const char *from, const char *to)
{
    if (!from || !to)
        return err::FileNotFound;
    const char *sep = std::strrchr(to, '/');
    // Both separators may occur in one path and the later one wins: "a/b\c.txt" gives the leaf
    // "c.txt".
    if (const char *back = std::strrchr(to, '\\'); back && (!sep || back > sep))
        sep = back;
    const char *leaf = sep ? sep + 1 : to;
    // The rename receives the leaf alone; the folder part of the target matters only to
    // RemoveFile.
    err::Code status = RenameFile(from, leaf);
    if (status == err::DuplicateFilename) {
        // The new file is complete on disk before the old one goes; an old
        // file that cannot be removed keeps its place and says why.
        if (err::Code removed = RemoveFile(to))
            return removed;
        status = RenameFile(from, leaf);
    }
    return status;
}

FileVolume::~FileVolume() = default;

err::Code FileVolume::ZeroSectors(unsigned long sector, unsigned long count, unsigned short sectorSize) const
{
    // Zero would divide by zero below.
    if (sectorSize == 0)
        return err::SectorSize;
    constexpr unsigned long kZeroBytes = 1ul << 20;
    // A write covers at most 1 MiB, which is 2,048 sectors of 512 bytes.
    const unsigned long per = std::max<unsigned long>(1, kZeroBytes / sectorSize);
    // The buffer is no larger than the first write needs: 10 sectors of 512 bytes take 5,120
    // bytes. With a count of 0 it is empty and nothing is written.
    std::vector<char> zeros(size_t(std::min(per, count)) * sectorSize, 0);
    // 5,000 sectors of 512 bytes go out as 2,048, 2,048 and 904.
    while (count > 0) {
        unsigned long n = std::min(per, count);
        // A failed write ends the run at once; sectors written before it stay zeroed.
        err::Code rc = WriteSectors(zeros.data(), sector, (unsigned int)n);
        if (rc != 0)
            return rc;
        sector += n;
        count -= n;
    }
    return err::NoError;
}

void FileVolume::DriveLabel(const char *label) { CopyField(driveLabel, sizeof driveLabel, label); }

void FileVolume::GetVolumeName(char *out) const
{
    // No size is passed, so the caller's buffer must have room for the whole volumeName field.
    if (out)
        memcpy(out, volumeName, strlen(volumeName) + 1);
}

void FileVolume::SetVolumeName(const char *name) { CopyField(volumeName, sizeof volumeName, name); }

long long FileVolume::Capacity() { return capacity; }
void FileVolume::Capacity(long long bytes) { capacity = bytes; }
void FileVolume::BeVol(BVolume *) {}
// Null means the volume has no such part, so code working through the base must test for it before
// use.
BeDirectory *FileVolume::AppDir() { return nullptr; }
BeDirectory *FileVolume::MatchDir() { return nullptr; }
const char *FileVolume::FloppyMountPoint() { return nullptr; }
Directory *FileVolume::RootDir() const { return nullptr; }
class FAT *FileVolume::FAT() const { return nullptr; }
class FAT *FileVolume::GetFAT() const { return nullptr; }
class TrackBuffer *FileVolume::TrackBuffer() const { return nullptr; }
// Validity rests on beID alone; whether the volume is mounted plays no part.
bool FileVolume::IsValid() const { return beID != -1; }
unsigned long FileVolume::BytesPerCluster() const { return kBytesPerCluster; }
unsigned long FileVolume::SamplesPerCluster() const { return kSamplesPerCluster; }
unsigned long FileVolume::UnusedBytesPerCluster() const { return 0; }
bool FileVolume::IsRFSAligned() const { return false; }
bool FileVolume::IsNativeBWAV() const { return false; }
bool FileVolume::HasAudioMegaClusters() const { return false; }
// One cluster per audio cluster, which makes BytesPerAudioCluster equal BytesPerCluster until a
// kind overrides this.
unsigned long FileVolume::AudioMegaCount() const { return 1; }

unsigned long FileVolume::BytesPerAudioCluster() const
{
    // Both through the interface, so a kind that changes either is honoured.
    return BytesPerCluster() * AudioMegaCount();
}

// Succeeds without touching the stored capacity, which changes only through the setter here.
err::Code FileVolume::GetCapacity() { return err::NoError; }
long long FileVolume::FreeBytes() { return err::NoError; }
unsigned long FileVolume::FreeKBytes(int) { return err::NoError; }

void FileVolume::Dump() const {}
err::Code FileVolume::SetMountPath() { return err::NoError; }
// Operations that need an actual volume fail in the base, so a kind lacking one of them refuses it
// instead of seeming to have done it.
err::Code FileVolume::Mount(int) { return err::NoVolume; }
err::Code FileVolume::Initialize(const char *, unsigned short) { return err::NoVolume; }
err::Code FileVolume::TransferSystem(const char *) { return err::NoVolume; }
err::Code FileVolume::TransferSystem(const FileImage *) { return err::NoVolume; }
err::Code FileVolume::Unmount(int) { return err::NoVolume; }
void FileVolume::UnmountFloppy() {}
err::Code FileVolume::Update(int) { return err::NoVolume; }
bool FileVolume::IsDirty() const { return false; }
bool FileVolume::IsMounted() const { return false; }
err::Code FileVolume::CheckIntegrity(Fault *) { return err::NoVolume; }
err::Code FileVolume::GetRootDirectory(BDirectory *) { return err::NoVolume; }

err::Code FileVolume::InitExplorerPath(const char *, int) { return err::NoError; }

// The caller's name buffer is left unwritten, so it must not be read after this failure.
err::Code FileVolume::RawWaveDataFileName(char *) { return err::Failed; }
// The answer stays true whatever CloseForCFT and OpenForCFT are asked, as both do nothing in the
// base.
bool FileVolume::ClosedForCFT(char *) { return true; }
void FileVolume::CloseForCFT() {}
void FileVolume::OpenForCFT() {}
int FileVolume::AudioDirMatch() { return 1; }
// The value is dropped, so the getter keeps answering 1.
void FileVolume::AudioDirMatch(int) {}
err::Code FileVolume::CopyVolWaveFileToRecovery() { return err::Failed; }
void FileVolume::CompareRecoveryDirs() {}
err::Code FileVolume::UpdateRecoveryDirs() { return err::NoError; }
void FileVolume::DeleteRecoveryDirFile() {}
