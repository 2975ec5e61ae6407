// The file system manager's path operations: each resolves the drive
// character of a drive path to its volume and hands the rest of the path to
// the volume's same-named operation, returning its result unchanged.
#include <cstring>

#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/DirEntry.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

// Turns a drive path into a volume and the remaining path, then forwards file, folder, search and
// size requests to that volume. The lookup goes through GetVolume on each call and nothing is
// remembered here between calls. When no volume is found, status calls return err::NoVolume,
// pointer calls null, IsFile false and the size calls -1. FileClose and DirExplorer stand apart:
// they start from an open file and a volume id, so they resolve no path.
FileVolume *FileSystem::Resolve(const char *path, const char **rest, bool mount)
{
    return GetVolume(path, rest, mount);
}

err::Code FileSystem::FileOpen(FileBuffer **out, const char *path, int mode)
{
    // Cleared before the lookup, so a caller that gets err::NoVolume holds null and not a stale
    // pointer.
    if (out)
        *out = nullptr;
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->FileOpen(out, rest, mode, false, false) : err::NoVolume;
}

// Takes ownership only on success: after a zero status the object is deleted and the caller's
// pointer must not be used again. On any other status the object still exists and stays the
// caller's. Null is accepted and counts as closed.
err::Code FileSystem::FileClose(FileBuffer *file)
{
    if (!file)
        return err::NoError;
    err::Code status = file->Close();
    if (status == 0)
        delete file;
    return status;
}

err::Code FileSystem::CreateFile(const char *path, unsigned char attributes)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->CreateFile(rest, attributes) : err::NoVolume;
}

err::Code FileSystem::ReserveFile(const char *path, long long bytes)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->ReserveFile(rest, bytes) : err::NoVolume;
}

err::Code FileSystem::RemoveFile(const char *path)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->RemoveFile(rest) : err::NoVolume;
}

// Only path selects the volume. The new name is passed on as given, and a drive character in it is
// not looked up here.
err::Code FileSystem::RenameFile(const char *path, const char *newName)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->RenameFile(rest, newName) : err::NoVolume;
}

err::Code FileSystem::AttribFile(const char *path, unsigned char attributes, int mode)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->AttribFile(rest, attributes, mode) : err::NoVolume;
}

// Only the destination is resolved; the source is described by dir and entry, which go to the
// destination's volume untouched.
err::Code FileSystem::CopyFile(const char *to, const Directory *dir, const DirEntry *entry, long long offset,
                               long long length, ProgressReporter *reporter)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(to, &rest);
    return v ? v->CopyFile(rest, dir, entry, offset, length, reporter) : err::NoVolume;
}

err::Code FileSystem::CopyFile(const char *to, const Directory *dir, const DirEntry *entry, ProgressReporter *reporter)
{
    // The whole entry: from offset 0 for the entry's size.
    long long length = entry ? (long long)entry->Size() : 0;
    // For an entry of 4096 bytes this asks for offset 0 and length 4096. A null entry gives length
    // 0 and is still passed on, so the volume's CopyFile receives the null.
    return CopyFile(to, dir, entry, 0, length, reporter);
}

err::Code FileSystem::LoadFile(const char *path, unsigned char **data, unsigned long *length)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->LoadFile(rest, data, length) : err::NoVolume;
}

err::Code FileSystem::LoadFile(const char *path, FileImage *image)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->LoadFile(rest, image, 0) : err::NoVolume;
}

err::Code FileSystem::CreateDir(const char *path, int attributes, bool longName)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    err::Code status = v ? v->CreateDir(rest, attributes, longName) : err::NoVolume;
    // Logged on success and failure alike. When the lookup set no remainder the full path is
    // printed, and an empty text if that is null too, since %s must not be given a null pointer.
    RTXDebug::Printf("Create Dir %s rc %d", rest ? rest : (path ? path : ""), status);
    return status;
}

err::Code FileSystem::RemoveDir(const char *path, int mode, bool flag)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->RemoveDir(rest, mode, flag) : err::NoVolume;
}

Directory *FileSystem::LoadDir(const char *path)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->LoadDir(rest) : nullptr;
}

// Without a volume none of the three outputs is written, so they may be read only after checking
// the status.
err::Code FileSystem::CountEntries(const char *path, int *entries, int *second, long long *bytes, int mode)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->CountEntries(rest, entries, second, bytes, mode) : err::NoVolume;
}

// The path buffer is both input and output and must be writable. Once a volume is found, the text
// in front of the volume path is gone, so the same buffer cannot be passed again as a drive path.
// If rest starts two characters into "C:/AB", four bytes move, including the terminator, and the
// buffer holds "/AB". Source and target overlap, which is why memmove is used.
err::Code FileSystem::CountMatches(char *path, int *count)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    if (!v)
        return err::NoVolume;
    // The volume path moves to the start of the caller's buffer.
    memmove(path, rest, strlen(rest) + 1);
    return v->CountMatches(path, count);
}

err::Code FileSystem::InitFindFirst(DirMatch *match, const char *path, unsigned char mask)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->InitFindFirst(match, rest, mask) : err::NoVolume;
}

// False also covers a path whose volume was not found, so it does not prove that the file is
// absent from a reachable volume.
bool FileSystem::IsFile(const char *path, unsigned char mask)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->IsFile(rest, mask) : false;
}

DirEntry *FileSystem::FindFile(const char *path, unsigned char mask)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->FindFile(rest, mask) : nullptr;
}

// An unknown volume gives -1, which keeps it apart from an empty file's 0.
long long FileSystem::FileSize(const char *path)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->FileSize(rest) : -1;
}

// The figure is for the whole volume: the rest of the path is split off but not used, so different
// paths on one drive ask the same question.
long long FileSystem::FreeBytes(const char *path)
{
    const char *rest = nullptr;
    FileVolume *v = Resolve(path, &rest);
    return v ? v->FreeBytes() : -1;
}

long long FileSystem::Capacity(const char *path)
{
    const char *rest = nullptr;
    // Passes false for mount explicitly, where FreeBytes leaves that argument at its default.
    FileVolume *v = Resolve(path, &rest, false);
    return v ? v->Capacity() : -1;
}

MorvaDirExplorer *FileSystem::DirExplorer(int id)
{
    // The range check comes first because id goes straight to the browser table and, in the log
    // line, to VolumeToLetter.
    if (id < 0 || id >= kNumVolumes)
        return nullptr;
    MorvaDirExplorer *e = volumes.Explorer(id);
    // A browser object can exist without belonging to a volume; its id is then -1 and callers get
    // null, as if there were none.
    if (!e || e->VolumeID() == -1) {
        RTXDebug::Printf("FileSystem::DirExplorer(%c) is INVALID!\n", VolumeToLetter(id));
        return nullptr;
    }
    return e;
}
