// HostVolume: the native-entry group. Each operation starts a find through
// the interface (the native kind's path search attaches the folder the path
// names to the match) and works on that folder's entries. The native kind
// takes these bodies as they are; a plain host volume has no native folder
// and answers "not found".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "filelib/Directory.h"
#include "filelib/HostVolume.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "util/NonAnsi.h"
#include "volume/CopyTemporaryName.h"
#include "volume/DirMatch.h"
#include "volume/FileBuffer.h"

namespace {

// A field of a match (blank padded, no terminator) as text.
std::string Field(const char *field, int width)
{
    std::string s(field, size_t(width));
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

bool HasWildcard(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

// The last component of a path ("/" or "\" between folders).
const char *LastPart(const char *path)
{
    const char *last = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            last = p + 1;
    return last;
}

}  // namespace

err::Code HostVolume::CreateNativeFile(const char *path, unsigned char attributes)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!path)
        return err::FileNotFound;
    DirMatch match;
    err::Code status = InitFindFirst(&match, path, 0);
    if (status != 0)
        return status;
    Directory *dir = match.Dir();
    if (!dir)
        return err::FileNotFound;
    if (match.FindFirst(0))
        return err::DuplicateFilename;
    std::string name = Field(match.Name(), DirMatch::kNameWidth);
    std::string ext = Field(match.Ext(), DirMatch::kExtWidth);
    // A pattern names no single file.
    if (name.empty() || HasWildcard(name) || HasWildcard(ext))
        return err::FileNotFound;
    // A name that does not fit 8.3 keeps its whole form as a long name: cut
    // to 8.3 it could not be found again by the name it was made under, and
    // the next create of that name would add a second entry of one short name.
    const char *whole = LastPart(path);
    const char *dot = std::strrchr(whole, '.');
    const size_t baseLength = dot ? size_t(dot - whole) : std::strlen(whole);
    const size_t extLength = dot ? std::strlen(dot + 1) : 0;
    DirEntry *e = nullptr;
    if (baseLength > size_t(DirMatch::kNameWidth) || extLength > size_t(DirMatch::kExtWidth))
        e = dir->CreateLFNEntry(whole, dot ? dot : "", attributes, true);
    else
        e = dir->CreateEntry(name.c_str(), ext.c_str(), attributes, 0);
    if (!e)
        return err::NoMemory;
    return Update(1);
}

err::Code HostVolume::RenameNativeFile(const char *from, const char *to)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!from || !to)
        return err::FileNotFound;
    DirMatch match;
    err::Code status = InitFindFirst(&match, from, 1);
    if (status != 0)
        return status;
    Directory *dir = match.Dir();
    DirEntry *e = dir ? match.FindFirst(0) : nullptr;
    if (!e)
        return err::FileNotFound;
    const char *newName = LastPart(to);
    if (!*newName || std::strpbrk(newName, "*?"))
        return err::FileNotFound;
    int index = match.Index();
    status = dir->RenameEntry(e, newName);
    if (status != 0)
        return status;
    // The old long name no longer belongs to the entry.
    if (index > 0 && dir->Entry(index - 1) && dir->Entry(index - 1)->IsLongFilename())
        dir->RemoveLFNRun(index);
    return Update(1);
}

err::Code HostVolume::MoveFile(const char *from, const char *to)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!HasNativeFolders() || !from || !to)
        return err::FileNotFound;
    DirMatch target;
    err::Code status = InitFindFirst(&target, to, 0);
    if (status != 0)
        return status;
    Directory *destination = target.Dir();
    DirMatch match;
    if ((status = InitFindFirst(&match, from, 1)) != 0)
        return status;
    Directory *source = match.Dir();
    if (!destination || !source)
        return err::FileNotFound;
    int moved = 0;
    for (DirEntry *e = match.FindFirst(0); e; e = match.FindNext(0)) {
        status = destination->MoveEntry(source, e);
        if (status != 0)
            break;
        ++moved;
    }
    if (status == 0 && moved == 0)
        return err::FileNotFound;
    if (moved > 0) {
        err::Code rc = Update(1);
        if (status == 0)
            status = rc;
    }
    return status;
}

err::Code HostVolume::AttribFile(const char *path, unsigned char bits, int set)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!HasNativeFolders() || !path)
        return err::FileNotFound;
    DirMatch match;
    err::Code status = InitFindFirst(&match, path, 0);
    if (status != 0)
        return status;
    Directory *dir = match.Dir();
    int changed = 0;
    for (DirEntry *e = dir ? match.FindFirst(0) : nullptr; e; e = match.FindNext(0)) {
        e->Attrib(uint8_t(set ? (e->Attrib() | bits) : (e->Attrib() & ~bits)));
        dir->SetDirty(e);
        ++changed;
    }
    return changed ? Update(1) : err::FileNotFound;
}

DirEntry *HostVolume::FindFile(const char *path, unsigned char attributes)
{
    if (!HasNativeFolders() || !path)
        return nullptr;
    DirMatch match;
    if (InitFindFirst(&match, path, attributes) != 0 || !match.Dir())
        return nullptr;
    return match.FindFirst(0);
}

err::Code HostVolume::LoadFile(const char *path, unsigned char **data, unsigned long *size)
{
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
    if (!data || !size)
        return err::NoMemory;
    DirEntry *e = FindFile(path, 0);
    if (!e)
        return err::FileNotFound;
    RTXDebug::Printf("Loading %c:%s ...\n", driveLetter, path);
    // A whole number of sectors, the bytes after the file's end zeroed.
    const unsigned long length = (unsigned long)e->SectorCount() * 512ul;
    const unsigned long fileSize = e->Size();
    FileBuffer *file = nullptr;
    err::Code status = FileOpen(&file, path, FileBuffer::kRead, false, false);
    // Read in pieces first: a damaged entry may claim far more bytes than
    // its chain holds, and is found out by a short read rather than by an
    // allocation of the size it claims.
    std::vector<unsigned char> bytes;
    constexpr unsigned long kPiece = 1ul << 20;
    while (status == 0 && bytes.size() < fileSize) {
        size_t at = bytes.size();
        unsigned long want = std::min<unsigned long>(kPiece, fileSize - (unsigned long)at);
        bytes.resize(at + want);
        int got = 0;
        if (file->Read(bytes.data() + at, int(want), &got) != 0 || (unsigned long)got != want)
            status = err::FileReadError;
    }
    unsigned char *array = nullptr;
    if (status == 0) {
        array = new (std::nothrow) unsigned char[length ? length : 1]();
        if (!array)
            status = err::NoMemory;
        else if (fileSize)
            std::memcpy(array, bytes.data(), fileSize);
    }
    if (file && FileClose(file) != 0)
        delete file;
    if (status != 0) {
        delete[] array;
        return status;
    }
    *data = array;
    *size = length;
    return err::NoError;
}

Directory *HostVolume::LoadDir(const char *path)
{
    if (!HasNativeFolders() || !path)
        return nullptr;
    if (InitFindFirst(&volumeMatch, path, 0) != 0 || !volumeMatch.Dir())
        return nullptr;
    volumeMatch.Dir()->IncLockCount();
    return volumeMatch.Dir();
}

err::Code HostVolume::RawWaveDataFileName(char *out)
{
    if (!HasNativeFolders())
        return FileVolume::RawWaveDataFileName(out);
    DirMatch match;
    err::Code status = InitFindFirst(&match, "\\WAVEFORM\\WAVE*.RAW", 0);
    if (status != 0)
        return status;
    DirEntry *e = match.Dir() ? match.FindFirst(0) : nullptr;
    if (e && out)
        std::snprintf(out, 32, "\\WAVEFORM\\%s", e->GetFilename().c_str());
    return err::NoError;
}

err::Code HostVolume::CopyFile(const char *to, const Directory *dir, const DirEntry *entry, long long offset,
                               long long length, ProgressReporter *reporter)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!HasNativeFolders() || !to || !dir || !entry)
        return err::FileWriteError;
    DirMatch match;
    err::Code status = InitFindFirst(&match, to, 1);
    if (status != 0)
        return status;
    Directory *folder = match.Dir();
    if (!folder)
        return err::FileWriteError;
    DirEntry *e = match.FindFirst(0);
    if (!e) {
        std::string name = Field(match.Name(), DirMatch::kNameWidth);
        std::string ext = Field(match.Ext(), DirMatch::kExtWidth);
        if (name.empty() || HasWildcard(name) || HasWildcard(ext))
            return err::FileWriteError;
        e = folder->CreateEntry(name.c_str(), ext.c_str(), 0, 0);
    }
    if (!e)
        return err::FileWriteError;
    // Copying an entry onto itself would free the very clusters it reads.
    if (e == entry || (dir->Volume() == this && folder->FirstCluster(e) != 0 &&
                       folder->FirstCluster(e) == dir->FirstCluster(entry))) {
        RTXDebug::Printf("Can't copy %s onto itself", entry->GetFilename().c_str());
        return err::DuplicateFilename;
    }
    status = folder->CopyEntry(e, dir, entry, offset, length, reporter, 0, 0);
    err::Code written = Update(1);
    return status ? status : written;
}

err::Code HostVolume::CopyFile(const char *to, const Directory *dir, const DirEntry *entry, ProgressReporter *reporter)
{
    return CopyFile(to, dir, entry, 0, entry ? (long long)entry->Size() : 0, reporter);
}

err::Code HostVolume::CopyMorvaFileToHost(const char *hostPath, const char *volumePath, ProgressReporter *reporter)
{
    RTXSemaphoreBlock hold(FileSystem::SyncSem());
    if (!HasNativeFolders() || !hostPath || !volumePath)
        return err::FileWriteError;
    std::string hostTarget;
    if (err::Code refused = HostPathOf(hostPath, PathUse::Change, hostTarget))
        return refused;
    DirMatch match;
    err::Code status = InitFindFirst(&match, volumePath, 1);
    if (status != 0)
        return status;
    // Only an existing file is copied: an empty one is not made on the
    // source to copy from.
    Directory *folder = match.Dir();
    DirEntry *e = folder ? match.FindFirst(0) : nullptr;
    if (!e)
        return err::FileWriteError;
    std::unique_ptr<FileBuffer> in(new (std::nothrow) EmbeddedFileBuffer(folder, e, FileBuffer::kRead));
    status = in ? in->Open(false) : err::FileOpenError;
    if (status != 0) {
        RTXDebug::Printf("%s open error %d [%s]", e->GetFilename().c_str(), status, ErrorText(status));
        return status;
    }
    // The copy is written under a temporary name beside the destination and
    // takes the destination's name only when whole, so a failed copy never
    // leaves a short file looking like the real one.
    const std::string temp = CopyTemporaryPath(
        hostPath, [](const std::string &p) { return ::access(platform::MapPath(p).c_str(), F_OK) == 0; });
    if (temp.empty())
        return err::FileWriteError;
    std::unique_ptr<FileBuffer> out(new (std::nothrow) BeOSFileBuffer(temp.c_str(), FileBuffer::kWrite));
    status = out ? out->Open(false) : err::FileOpenError;
    if (status != 0) {
        RTXDebug::Printf("%s open error %d [%s]", hostPath, status, ErrorText(status));
        (void)in->Close();  // the source was only read: nothing of it to write back
        return status;
    }
    if (!reporter)
        RTXDebug::Printf("COPY %s [%09llx]", e->GetFilename().c_str(), (unsigned long long)e->Size());
    unsigned char buffer[4096];
    status = Directory::CopyEntry(out.get(), in.get(), 0, e->Size(), buffer, int(sizeof buffer), reporter);
    (void)in->Close();  // the source was only read: nothing of it to write back
    err::Code closed = out->Close();
    if (status == 0)
        status = closed;
    if (status == 0 && std::rename(platform::MapPath(temp).c_str(), platform::MapPath(hostPath).c_str()) != 0)
        status = err::FileWriteError;
    if (status != 0)
        std::remove(platform::MapPath(temp).c_str());
    return status;
}
